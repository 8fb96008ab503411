#include "GLDrawingTestSupport.h"  // GLEW before any gl.h

#include "GLDrawing.h"
#include "ShaderProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace gl_rendering_test {

namespace gl = kestor::gl;
using gl_test::EglContext;
using gl_test::Framebuffer;
using gl_test::GLDrawingHelper;
using gl_test::RecordingDrawingHelper;
using gl_test::TestContext;
using kestor::geometry::CPoint3d;

// A perspective camera at the origin looking down -z: near 1, far 10, 90 degrees.
TEST(GLPerspective, RaysEndAtTheFarPlaneOrTheViewsSide) {
  RecordingDrawingHelper helper;
  const double n = 1, f = 10;
  helper.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0};
  // Into the picture: ends where the depth reaches the limit.
  helper.DrawClippedSegment({0.5, 0, -2, 1}, {0, 0, -1, 0});
  // Along the picture plane (w stays 0 in clip coordinates): ends at the side x = -z.
  helper.DrawClippedSegment({0, 0.5, -2, 1}, {1, 0, 0, 0});
  ASSERT_EQ(helper.strips.size(), 2u);
  const double farZ = (-2 * f * n / (f - n)) / (-gl::kDepthClipLimit + (f + n) / (f - n));
  ASSERT_EQ(helper.strips[0].size(), 2u);
  EXPECT_NEAR(helper.strips[0][1][0], 0.5, 1e-5);
  EXPECT_NEAR(helper.strips[0][1][2], farZ, 1e-4);
  ASSERT_EQ(helper.strips[1].size(), 2u);
  EXPECT_NEAR(helper.strips[1][1][0], 2, 1e-5);
  EXPECT_NEAR(helper.strips[1][1][1], 0.5, 1e-5);
  EXPECT_NEAR(helper.strips[1][1][2], -2, 1e-5);
}

// A 64 x 64 framebuffer seen in a top view: model x and y are pixels from the centre.
class GLRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_context.IsCurrent()) GTEST_SKIP() << "no surfaceless EGL context could be made current";
    if (!gl::LoadShaderEntryPoints()) GTEST_SKIP() << "the GL 2.0 entry points did not load";
    m_framebuffer = std::make_unique<Framebuffer>(64, 64);
    ASSERT_TRUE(m_framebuffer->IsComplete());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-32, 32, -32, 32, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_view.onColor = &GLDrawingHelper::ApplyColor;
  }
  void TearDown() override {
    for (int i = 0; i < 6; ++i) glDisable(GLenum(GL_CLIP_PLANE0 + i));
    glDisable(GL_COLOR_LOGIC_OP);
    m_framebuffer.reset();
  }

  const Framebuffer& Pixels() const { return *m_framebuffer; }
  bool IsRed(int x, int y) const {
    const auto p = m_framebuffer->Pixel(x, y);
    return p[0] > 100 && p[1] < 60 && p[2] < 60;
  }
  bool IsGreen(int x, int y) const {
    const auto p = m_framebuffer->Pixel(x, y);
    return p[1] > 100 && p[0] < 60 && p[2] < 60;
  }
  bool IsWhite(int x, int y) const {
    const auto p = m_framebuffer->Pixel(x, y);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
  }

  EglContext m_context;
  std::unique_ptr<Framebuffer> m_framebuffer;
  GLDrawingHelper m_helper;
  TestContext m_view{&m_helper};
};

TEST_F(GLRendering, AxesInThePicturePlaneReachTheEdges) {
  gl::DrawAxes(m_view, {0.5, 0.5, 0}, {0.5, 0.5, 0});
  EXPECT_EQ(m_helper.arraysDrawn, 6);
  for (const int x : {0, 10, 50, 63}) EXPECT_TRUE(IsRed(x, 32)) << "x axis at " << x;
  for (const int y : {0, 10, 50, 63}) EXPECT_TRUE(IsGreen(32, y)) << "y axis at " << y;
  EXPECT_TRUE(Pixels().IsBlack(50, 50));
  EXPECT_TRUE(Pixels().IsBlack(10, 20));
}

TEST_F(GLRendering, NothingIsDrawnPastAClipPlane) {
  const double keepPositiveX[4] = {1, 0, 0, 0};
  glClipPlane(GL_CLIP_PLANE0, keepPositiveX);
  glEnable(GL_CLIP_PLANE0);
  m_view.SetColor(kestor::utils::CColor::FromRGBA(255, 255, 255, 255));
  gl::DrawSegmentClippedByCutPlanes(m_view, {-20, 10.5, 0}, {20, 10.5, 0});
  // Far past the view's sides: the part inside is drawn to the edges.
  gl::DrawSegmentClippedByCutPlanes(m_view, {-1000, -5.5, 0}, {1000, -5.5, 0});
  EXPECT_TRUE(glIsEnabled(GL_CLIP_PLANE0));  // on again after the drawing

  for (int x = 0; x < 31; ++x) {
    EXPECT_TRUE(Pixels().IsBlack(x, 42)) << "past the clip plane at " << x;
    EXPECT_TRUE(Pixels().IsBlack(x, 26)) << "past the clip plane at " << x;
  }
  for (int x = 33; x < 52; ++x) EXPECT_TRUE(IsWhite(x, 42)) << x;
  EXPECT_TRUE(Pixels().IsBlack(54, 42));  // past the segment's end
  for (const int x : {33, 48, 63}) EXPECT_TRUE(IsWhite(x, 26)) << x;
}

TEST_F(GLRendering, MarkersAreDrawnInWindowPixels) {
  gl::DrawPointMarkers(m_view, {{10, -10, 0}}, 8, gl::kMarkerFilledSquare, kestor::utils::CColor::FromRGBA(0, 255, 0, 255));
  // Window (42, 42) from the top left: pixels 38 .. 45 across, 18 .. 25 up.
  for (const int x : {38, 42, 45}) EXPECT_TRUE(IsGreen(x, 22)) << x;
  EXPECT_TRUE(IsGreen(42, 18));
  EXPECT_TRUE(IsGreen(42, 25));
  EXPECT_TRUE(Pixels().IsBlack(47, 22));
  EXPECT_TRUE(Pixels().IsBlack(42, 27));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(GLRendering, TheRubberBandTakesItsOldRectangleAwayWhenACornerMoves) {
  // y from the top: the top edge at row 54, the bottom edge at row 24.
  gl::RubberBandRect band(m_view, {10, 10}, {50, 40}, gl::kSolidLineStipple);
  const auto lit = [&](int x, int row) { return IsWhite(x, row) || IsWhite(x, row - 1); };
  EXPECT_TRUE(lit(30, 54));
  EXPECT_TRUE(lit(30, 24));
  EXPECT_TRUE(IsWhite(9, 40) || IsWhite(10, 40));
  EXPECT_TRUE(Pixels().IsBlack(30, 40));
  EXPECT_EQ(m_helper.drawBuffers, (std::vector<int32_t>{gl::kGLFrontBuffer, gl::kGLBackBuffer}));

  band.MoveSecondCorner({20, 30});  // the bottom edge moves up to row 34
  EXPECT_FALSE(lit(40, 24));
  EXPECT_FALSE(lit(40, 54));  // the top edge beyond the new corner
  EXPECT_TRUE(lit(15, 54));   // drawn again where both rectangles have it
  EXPECT_TRUE(lit(15, 34));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

}  // namespace gl_rendering_test
