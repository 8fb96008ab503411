/*
 * Checks how image sizes are fitted to texture limits, how the process-wide texture settings and
 * drawing helper behave, and what an upload leaves behind in GL. The settings are shared by the
 * whole process, so the tests run on a fixture that puts them back, and each test starts from the
 * unset state. Tests of pure arithmetic need no context and rely on the built-in maximum of 1024.
 * The upload tests derive from the same fixture, add a context, and are skipped when none can be
 * made current.
 */
#include "DrawingHelper.h"
#include "GLTestSupport.h"
#include "ImageTestSupport.h"
#include "NotificationCenter.h"

#include <GL/glew.h>  // before any gl.h
#include <gtest/gtest.h>

#include <memory>

namespace gl = kestor::gl;
namespace iu = kestor::imageutils;
using gl_test::EglContext;
using gl_test::RecordingDrawingHelper;

namespace gl_texture_test {

// Puts the process-wide texture settings back after each test.
class TextureSettings : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early. The test's local objects and a derived fixture's
  // context are already destroyed by then, so these calls have to work without a current GL
  // context. -1 is the "not set" value for both sizes.
  ~TextureSettings() override {
    gl::SetMaxTextureSize(-1);
    gl::SetTextureSizeLimit(-1);
    gl::SetDrawingHelper(nullptr);
  }
};

// Counts posts of the maximum-size notification for as long as it lives. It registers its own
// address, so copying is deleted: a copy would never have been added, yet its destructor would ask
// to be removed.
class PostCounter final : public kestor::IObserver {
 public:
  PostCounter() { CNotificationCenter::Instance().AddObserver(gl::kMaxTextureSizeChangedNotification, this); }
  ~PostCounter() override { CNotificationCenter::Instance().RemoveObserver(this); }
  PostCounter(const PostCounter&) = delete;
  PostCounter& operator=(const PostCounter&) = delete;
  void OnNotification(const char*, void* data) override {
    ++posts;
    // The notification carries no value; an observer has to ask for the new setting itself.
    EXPECT_EQ(data, nullptr);
  }
  int posts = 0;
};

using TextureSizes = TextureSettings;

// Each side is rounded up to a power of two, then both are halved together while the larger
// exceeds 1024. For example 5000 x 10 becomes 8192 x 16, and three halvings give 1024 x 2. The
// return value tells whether the size was changed.
TEST_F(TextureSizes, PowersOfTwoWithinTheMaximum) {
  struct Case {
    int32_t width, height;
    int32_t fittedWidth, fittedHeight;
    bool changed;
  };
  const Case cases[] = {
      {1024, 1024, 1024, 1024, false}, {1000, 600, 1024, 1024, true}, {5000, 10, 1024, 2, true},
      {2048, 1, 1024, 0, true},        {1, 1, 1, 1, false},            {3, 300, 4, 512, true},
      {0, 16, 2, 16, true},            {0x7FFFFFFF, 8, 1 << 28, 1, true},  // no overflow; the halving stops at a side of 1
  };
  for (const Case& c : cases) {
    int32_t w = c.width, h = c.height;
    EXPECT_EQ(gl::GetTextureSizes(w, h), c.changed) << c.width << " x " << c.height;
    EXPECT_EQ(w, c.fittedWidth) << c.width << " x " << c.height;
    EXPECT_EQ(h, c.fittedHeight) << c.width << " x " << c.height;
  }
  // Zero passes as a power of two, so this check alone does not rule out an empty size.
  EXPECT_TRUE(gl::IsPowerOfTwo(0));
  EXPECT_FALSE(gl::IsPowerOfTwo(6));
  EXPECT_EQ(gl::GetMaxTextureSize(), 1024);
}

// The limit triggers at most one extra halving and is not a bound that the result must meet: with
// limit 0, 256 x 64 becomes 128 x 32 and stops there, although 128 is still above 0. The return
// value stays false, so a caller has to read the sizes back.
TEST_F(TextureSizes, TheSizeLimitHalvesOnceMoreWithoutCountingAsAChange) {
  int32_t w = 256, h = 64;
  gl::SetTextureSizeLimit(0);
  EXPECT_FALSE(gl::GetTextureSizes(w, h));
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 32);

  gl::SetTextureSizeLimit(200);
  w = 256, h = 64;
  gl::GetTextureSizes(w, h);
  EXPECT_EQ(w, 128);
  // 128 is already below the limit of 200, so nothing is halved.
  w = 128, h = 64;
  gl::GetTextureSizes(w, h);
  EXPECT_EQ(w, 128);

  gl::SetTextureSizeLimit(-5);  // ignored
  EXPECT_EQ(gl::GetTextureSizeLimit(), 200);
  gl::SetTextureSizeLimit(-1);
  EXPECT_EQ(gl::GetTextureSizeLimit(), -1);
}

// 3 is not a power of two, 1 is one but is still refused, and so is -2. A refused value leaves the
// old setting in place and posts nothing.
TEST_F(TextureSizes, OnlyAcceptedSettingsAreStoredAndPosted) {
  PostCounter counter;
  gl::SetMaxTextureSize(3);
  gl::SetMaxTextureSize(1);
  gl::SetMaxTextureSize(-2);
  EXPECT_EQ(counter.posts, 0);
  EXPECT_EQ(gl::GetMaxTextureSizeSetting(), -1);
  gl::SetMaxTextureSize(2048);
  EXPECT_EQ(gl::GetMaxTextureSizeSetting(), 2048);
  EXPECT_EQ(gl::GetMaxTextureSize(), 1024);  // no context: GL reports nothing
  gl::SetMaxTextureSize(0);
  // Zero is a valid setting, so 2048 and 0 make two posts.
  EXPECT_EQ(counter.posts, 2);
  {
    // The scope sets 1024 and brings back the former 0 at its end, both without a post, so
    // observers do not react to the temporary value.
    gl::MaxTextureSizeScope scope;
    EXPECT_EQ(gl::GetMaxTextureSizeSetting(), 1024);
  }
  EXPECT_EQ(gl::GetMaxTextureSizeSetting(), 0);
  EXPECT_EQ(counter.posts, 2);
}

TEST_F(TextureSizes, ImagesAreFittedByResampling) {
  // A null image needs no resize, and resizing it does nothing.
  EXPECT_FALSE(gl::NeedsTextureResize(nullptr));
  gl::ResizeImageToTextureLimits(nullptr);
  iu::ImageRep image;
  image_test::MakeGradient(image, 30, 17, iu::kPixelRGB);
  // 30 and 17 both round up to 32, so the picture is stretched and its proportions change.
  EXPECT_TRUE(gl::NeedsTextureResize(&image));
  gl::ResizeImageToTextureLimits(&image);
  EXPECT_EQ(image.GetWidth(), 32);
  EXPECT_EQ(image.GetHeight(), 32);
  EXPECT_FALSE(gl::NeedsTextureResize(&image));
}

TEST_F(TextureSettings, RegistryDeletesThroughTheInstalledHelper) {
  EXPECT_EQ(gl::GetDrawingHelper(), nullptr);
  // With no helper installed the deletion is reported as not done.
  EXPECT_FALSE(gl::DeleteGLTexture(5));
  {
    RecordingDrawingHelper helper;
    gl::SetDrawingHelper(&helper);
    EXPECT_EQ(gl::GetDrawingHelper(), &helper);
    EXPECT_TRUE(gl::DeleteGLTexture(5));
    ASSERT_EQ(helper.calls.size(), 1u);
    EXPECT_EQ(helper.calls[0], (gl_test::Call{"DeleteTexture", {5.0}}));
  }
  EXPECT_EQ(gl::GetDrawingHelper(), nullptr);  // a destroyed helper uninstalls itself
  // Only the installed helper may clear the registry: one that was never installed comes and goes
  // here without disturbing it.
  RecordingDrawingHelper installed, other;
  gl::SetDrawingHelper(&installed);
  { RecordingDrawingHelper passing; }
  EXPECT_EQ(gl::GetDrawingHelper(), &installed);
}

// The two formats differ for colour images, whose bytes lie blue first in memory, and are the same
// for grey.
TEST(GLFormats, ByPixelFormat) {
  iu::ImageRep rgb, rgba, grey;
  rgb.Create(2, 2, iu::kPixelRGB);
  rgba.Create(2, 2, iu::kPixelRGBA);
  grey.Create(2, 2, iu::kPixelGrey);
  EXPECT_EQ(gl::GetGLPixelFormat(rgb), 0x80E0u);
  EXPECT_EQ(gl::GetGLPixelFormat(rgba), 0x80E1u);
  EXPECT_EQ(gl::GetGLPixelFormat(grey), 0x1906u);
  EXPECT_EQ(gl::GetGLInternalFormat(rgb), 0x1907u);
  EXPECT_EQ(gl::GetGLInternalFormat(rgba), 0x1908u);
  EXPECT_EQ(gl::GetGLInternalFormat(grey), 0x1906u);
}

// --- in a GL context ------------------------------------------------------------------------------------

class GLContextTest : public TextureSettings {
 protected:
  // The context is a member, so it exists before this runs. Skipping here keeps the test body from
  // running at all.
  void SetUp() override {
    if (!m_context.IsCurrent()) GTEST_SKIP() << "no surfaceless EGL context";
  }
  EglContext m_context;
};

// Queries go through the bound texture, so the former binding is saved and restored; otherwise
// asking would disturb the state under test.
GLint TextureParameter(GLuint texture, GLenum name) {
  GLint saved = 0, value = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  return value;
}

GLint TextureLevelParameter(GLuint texture, GLint level, GLenum name) {
  GLint saved = 0, value = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  return value;
}

TEST_F(GLContextTest, UploadKeepsPixelsAndTheBinding) {
  iu::ImageRep image;  // rows of 12 bytes
  image_test::MakeGradient(image, 4, 4, iu::kPixelRGB);
  image.SetPixelColor(1, 0, kestor::utils::CColor::FromRGBA(10, 20, 30, 255));
  GLuint previous = 0;
  glGenTextures(1, &previous);
  // A texture of the test's own is bound first, so that a binding reset to 0 by the upload would
  // be noticed.
  glBindTexture(GL_TEXTURE_2D, previous);

  const GLuint texture = gl::CreateGLTexture(&image, false, true, false);
  ASSERT_NE(texture, 0u);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), previous);
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH), 4);

  glBindTexture(GL_TEXTURE_2D, texture);
  // 4 x 4 pixels of 3 bytes make 48 bytes. Pack alignment 1 keeps GL from padding the rows it
  // writes here.
  uint8_t back[4 * 4 * 3] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Reading as GL_BGR gives the image's own byte order, so the data can be compared directly,
  // first row first.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGR, GL_UNSIGNED_BYTE, back);
  glBindTexture(GL_TEXTURE_2D, previous);
  EXPECT_EQ(std::vector<uint8_t>(back, back + sizeof back),
            std::vector<uint8_t>(image.GetData(), image.GetData() + sizeof back));
  // GL holds an error until it is asked for, so this one check covers the calls before it.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl::DeleteGLTextureId(texture);
  glDeleteTextures(1, &previous);
}

TEST_F(GLContextTest, OddRowsAreFittedAndMipmapped) {
  iu::ImageRep image;  // 3 x 5 RGB: rows of 9 bytes, resampled to 4 x 8
  image_test::MakeGradient(image, 3, 5, iu::kPixelRGB);
  GLint alignment = 0;
  const GLuint texture = gl::CreateGLTexture(&image, true, false, true);
  ASSERT_NE(texture, 0u);
  // 4 is GL's initial value; an upload that changes the alignment has to put it back.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_WIDTH), 4);
  EXPECT_EQ(TextureLevelParameter(texture, 0, GL_TEXTURE_HEIGHT), 8);
  // The levels below 4 x 8 are 2 x 4, 1 x 2 and 1 x 1.
  EXPECT_EQ(TextureLevelParameter(texture, 3, GL_TEXTURE_HEIGHT), 1);  // the mipmap chain
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(TextureParameter(texture, GL_TEXTURE_WRAP_T), GL_REPEAT);
  EXPECT_EQ(image.GetWidth(), 3);  // the caller's image is left alone
  gl::DeleteGLTextureId(texture);
  // 0 is never the name of a generated texture, so it can stand for failure.
  EXPECT_EQ(gl::CreateGLTexture(nullptr, false, false, false), 0u);
  iu::ImageRep empty;
  EXPECT_EQ(gl::CreateGLTexture(&empty, false, false, false), 0u);
}

TEST_F(GLContextTest, TheMaximumAsksGLOnlyWhenSet) {
  GLint reported = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &reported);
  ASSERT_GT(reported, 1024);
  // While unset, the maximum stays at 1024 even though GL offers more.
  EXPECT_EQ(gl::GetMaxTextureSize(), 1024);
  gl::SetMaxTextureSize(0);
  EXPECT_EQ(gl::GetMaxTextureSize(), std::min(reported, 4096));
  gl::SetMaxTextureSize(2048);
  EXPECT_EQ(gl::GetMaxTextureSize(), 2048);
  // A setting above what GL reports, or above 4096, is stored but cut down when the maximum is
  // read.
  gl::SetMaxTextureSize(8192);
  EXPECT_EQ(gl::GetMaxTextureSize(), std::min(reported, 4096));
  int32_t w = 3000, h = 10;
  EXPECT_TRUE(gl::GetTextureSizes(w, h));
  EXPECT_EQ(w, std::min(reported, 4096));
}

}  // namespace gl_texture_test
