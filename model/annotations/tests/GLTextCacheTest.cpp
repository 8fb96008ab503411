// Text caches (built once per key, rebuilt on a change), their kinds, and the font's heights and
// placement of text boxes in a view.

#include "../../materials/tests/GLTestSupport.h"
#include "AnnotationTestSupport.h"
#include "GLTextCache.h"
#include "PdFont.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace annotation_test {
namespace gl_text_cache_test {

using gl_test::RecordingDrawingHelper;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

PdFontDescription Tahoma(int32_t height, bool bold = false) { return {u"Tahoma", bold, false, height}; }

std::size_t Uploads(const RecordingDrawingHelper& helper) { return helper.Named("CreateTexture").size(); }

TEST(GLTextCache, BuildsOnceAndAgainOnlyWhenTheKeyChanges) {
  CGLTiledTextImageCache cache;
  RecordingDrawingHelper helper;
  cache.Update(&helper, u"Label", 0, Tahoma(16));
  const std::size_t first = Uploads(helper);
  EXPECT_GT(first, 0u);
  cache.Update(&helper, u"Label", 0, Tahoma(16));
  EXPECT_EQ(Uploads(helper), first);
  EXPECT_TRUE(helper.Named("DeleteTexture").empty());

  struct Change {
    const char16_t* text;
    int32_t alignment;
    PdFontDescription description;
  };
  const Change changes[] = {
      {u"Label", 0, Tahoma(16, true)},  // bold
      {u"Label", 2, Tahoma(16, true)},  // alignment
      {u"Label2", 2, Tahoma(16, true)},
      {u"Label2", 2, Tahoma(17, true)},
      {u"Label2", 2, {u"Arial", true, false, 17}},
  };
  std::size_t uploads = first;
  for (const Change& c : changes) {
    const std::size_t deleted = helper.Named("DeleteTexture").size();
    cache.Update(&helper, c.text, c.alignment, c.description);
    EXPECT_GT(helper.Named("DeleteTexture").size(), deleted);
    EXPECT_GT(Uploads(helper), uploads);
    uploads = Uploads(helper);
    EXPECT_EQ(cache.GetDescription(), c.description);
  }
  // An empty text builds nothing but is the key from then on.
  cache.Update(&helper, u"", 0, Tahoma(16));
  EXPECT_EQ(Uploads(helper), uploads);
  EXPECT_FALSE(cache.GetImage().IsLoaded());
  EXPECT_EQ(cache.GetDescription(), Tahoma(16));
  cache.Update(&helper, u"", 0, Tahoma(16));
  EXPECT_EQ(Uploads(helper), uploads);
}

TEST(GLTextCache, ImageSizeValidityAndImageMode) {
  CGLTiledTextImageCache cache;
  RecordingDrawingHelper helper;
  EXPECT_TRUE(cache.IsValid());  // nothing to show yet
  cache.Update(&helper, u"Sized", 0, Tahoma(0));
  EXPECT_FALSE(cache.IsValid());  // a text without its image
  cache.Update(&helper, u"Sized", 0, Tahoma(20));
  EXPECT_TRUE(cache.IsValid());
  EXPECT_EQ(cache.GetWidth() % 4, 0);
  EXPECT_GT(cache.GetHeight(), 15);
  EXPECT_EQ(cache.GetKind(), 0);

  // A change of mode drops the image so that the next update builds again.
  cache.SetImageMode(true);
  EXPECT_FALSE(cache.GetImage().IsLoaded());
  const std::size_t uploads = Uploads(helper);
  cache.Update(&helper, u"Sized", 0, Tahoma(20));
  EXPECT_GT(Uploads(helper), uploads);
  cache.SetImageMode(true);
  EXPECT_TRUE(cache.GetImage().IsLoaded());

  cache.Release(&helper);
  EXPECT_TRUE(cache.GetText().empty());
  EXPECT_EQ(cache.GetWidth(), 0);

  // Without a helper nothing is loaded.
  CGLTextImageCache single;
  single.Update(nullptr, u"Sized", 0, Tahoma(20));
  EXPECT_FALSE(single.GetImage().IsLoaded());
}

TEST(GLTextCache, KindsAndTheFontsChoice) {
  EXPECT_EQ(CreateGLTextCache(0)->GetKind(), 0);
  EXPECT_NE(dynamic_cast<CGLTiledTextImageCache*>(CreateGLTextCache(0).get()), nullptr);
  EXPECT_EQ(CreateGLTextCache(1)->GetKind(), 1);
  EXPECT_EQ(CreateGLTextCache(2)->GetKind(), 2);
  EXPECT_EQ(CreateGLTextCache(3), nullptr);
  EXPECT_EQ(CreateGLTextCache(-1), nullptr);

  CPdFont font;
  font.SetCacheKind(kFontCacheOutline);
  std::unique_ptr<IGLTextCache> kept = CreateGLTextCache(1);
  IGLTextCache* same = kept.get();
  kept = font.EnsureTextCache(std::move(kept));
  EXPECT_EQ(kept.get(), same);
  kept = font.EnsureTextCache(CreateGLTextCache(0));
  EXPECT_EQ(kept->GetKind(), 1);
  EXPECT_EQ(font.EnsureTextCache(nullptr)->GetKind(), 1);
}

TEST(GLTextCache, UploadsInAHeadlessContext) {
  gl_test::EglContext context;
  if (!context.IsCurrent()) GTEST_SKIP() << "no EGL context";
  RecordingDrawingHelper helper(true);
  CGLTiledTextImageCache cache;
  cache.Update(&helper, u"On the GPU", 0, Tahoma(24));
  ASSERT_TRUE(cache.GetImage().IsLoaded());
  for (const gl_test::Call& call : helper.Named("CreateTexture")) EXPECT_GT(call.args[0], 0);
  // The mask holds ink where the text is.
  ASSERT_FALSE(helper.uploads.empty());
  bool ink = false;
  for (const uint8_t v : helper.uploads[0].pixels) ink = ink || v > 200;
  EXPECT_TRUE(ink);
  cache.Release(&helper);
  EXPECT_EQ(helper.Named("DeleteTexture").size(), helper.Named("CreateTexture").size());
}

// --- the font in a view ------------------------------------------------------------------------

TEST(PdFontInView, PixelAndModelHeights) {
  ViewDouble view;
  CPdFont font;
  font.SetFaceName(u"Tahoma");
  font.SetPointSize(12);
  const CPoint3d at(0, 0, 0);
  EXPECT_EQ(font.GetPixelHeight(&view, at), 16);  // 12 points at 96 dots per inch
  EXPECT_NEAR(font.GetModelHeight(&view, at), 0.16, 1e-12);
  EXPECT_EQ(font.GetModelHeight(nullptr, at), 0.0);
  font.SetUseWorldSize(true);
  font.SetWorldSize(2.0);
  EXPECT_EQ(font.GetPixelHeight(&view, at), 200);
  EXPECT_EQ(font.GetModelHeight(&view, at), 2.0);
  EXPECT_EQ(font.GetModelHeight(nullptr, at), 2.0);
}

TEST(PdFontInView, PlacementCodes) {
  ViewDouble view;
  CPdFont font;
  font.SetFaceName(u"Tahoma");
  font.SetPointSize(12);
  const CPoint3d at(1, 2, 0);
  // Code 4 centres the box on the point in both directions.
  const kestor::geometry::CBoundingBox3d box = font.GetTextBox(view, u"Centred", at, 4);
  EXPECT_NEAR((box.xmin + box.xmax) / 2, at.x, 1e-9);
  EXPECT_NEAR((box.ymin + box.ymax) / 2, at.y, 1e-9);
  EXPECT_GT(box.xmax - box.xmin, 0.1);
  // Code 0 starts at the point; code 2 ends there; code 6 hangs below it.
  const kestor::geometry::CBoundingBox3d start = font.GetTextBox(view, u"Centred", at, 0);
  EXPECT_NEAR(start.xmin, at.x, 1e-9);
  EXPECT_NEAR(start.ymin, at.y, 1e-9);
  EXPECT_NEAR(font.GetTextBox(view, u"Centred", at, 2).xmax, at.x, 1e-9);
  EXPECT_NEAR(font.GetTextBox(view, u"Centred", at, 6).ymax, at.y, 1e-9);

  // Code 9 with three lines: the middle of the first line at the point.
  const CVector3d x(30, 0, 0);
  const CVector3d y(0, 60, 0);
  const CVector3d offset = font.GetPlacementOffset(9, x, y, 3);
  const double top = offset.y + 60;
  EXPECT_NEAR(top - 60.0 / 6, 0.0, 1e-12);
  EXPECT_EQ(offset.x, 0.0);
  EXPECT_NEAR(font.GetPlacementOffset(10, x, y, 1).y, -30.0, 1e-12);
  EXPECT_NEAR(font.GetPlacementOffset(10, x, y, 1).x, -30.0, 1e-12);
}

TEST(PdFontInView, DrawTextPushesThePlacedRectangleAndDrawsTheCache) {
  ViewDouble view;
  CPdFont font;
  font.SetFaceName(u"Tahoma");
  font.SetPointSize(12);
  const kestor::utils::CColor red = kestor::utils::CColor::FromRGBA(255, 0, 0, 255);
  CGLTiledTextImageCache cache;
  font.DrawText(view, CPoint3d(0, 0, 0), u"Frame", 0, 0, &red, true, true, true, nullptr, false, &cache);
  ASSERT_EQ(view.pushed.size(), 1u);
  EXPECT_EQ(view.pops, 1);
  ASSERT_EQ(view.colors.size(), 1u);
  EXPECT_EQ(view.colors[0], red);
  // The frame is a loop around the cache's rectangle, in pixels of the pushed transformation.
  const std::vector<int> primitives = Primitives(view.recording);
  ASSERT_FALSE(primitives.empty());
  EXPECT_EQ(primitives[0], 2);
  const std::vector<CPoint3d> frame = Vertices(view.recording);
  EXPECT_EQ(frame[2].x, cache.GetWidth());
  EXPECT_EQ(frame[2].y, cache.GetHeight());
  // One pixel of the view is one unit of the rectangle.
  const CPoint3d corner = view.pushed[0].TransformedPoint(CPoint3d(cache.GetWidth(), 0, 0));
  EXPECT_NEAR(corner.x, cache.GetWidth() * view.pixel, 1e-9);
  EXPECT_FALSE(view.recording.Named("EnableAlphaTest").empty());
  EXPECT_TRUE(cache.GetImage().IsLoaded());
}

}  // namespace gl_text_cache_test
}  // namespace annotation_test
