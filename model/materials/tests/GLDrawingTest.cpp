#include "GLDrawingTestSupport.h"

#include "GLDrawing.h"
#include "ShaderUniforms.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace gl_drawing_test {

namespace gl = kestor::gl;
using gl::HomogeneousPoint;
using gl_test::Call;
using gl_test::RecordingDrawingHelper;
using gl_test::TestContext;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using Strip = std::vector<std::array<double, 3>>;

void ExpectStrip(const Strip& actual, const Strip& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(actual[i][k], expected[i][k], 1e-6) << what << " point " << i;
  }
}

// The stipple pattern in force at each drawn array.
std::vector<double> StipplesAtDraws(const RecordingDrawingHelper& helper) {
  std::vector<double> found;
  double current = gl::kSolidLineStipple.pattern;
  for (const Call& c : helper.calls) {
    if (c.name == "SetLineStipple") current = c.args[1];
    if (c.name == "DrawVertexArray") found.push_back(current);
  }
  return found;
}

HomogeneousPoint P(double x, double y, double z) { return {x, y, z, 1}; }
HomogeneousPoint D(double x, double y, double z) { return {x, y, z, 0}; }

TEST(GLDrawing, ClippedSegmentsBecomeLineStripsInModelCoordinates) {
  struct Case {
    const char* what;
    HomogeneousPoint p, q;
    double projectionScale;  // of x, y and z
    Strip expected;
  };
  const Case cases[] = {
      {"inside", P(-0.5, 0, 0), P(0.5, 0.2, 0), 1, {{-0.5, 0, 0}, {0.5, 0.2, 0}}},
      {"leaving on the right", P(0, 0, 0), P(2, 0, 0), 1, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"crossing the view", P(-3, 0.5, 0), P(3, 0.5, 0), 1, {{-3, 0.5, 0}, {-1, 0.5, 0}, {1, 0.5, 0}, {3, 0.5, 0}}},
      {"beyond the far plane", P(0, 0, 2), P(1, 0, 3), 1, {}},
      {"cut at the far plane", P(0, 0, 0), P(0, 0, 2), 1, {{0, 0, 0}, {0, 0, 0.9999}}},
      {"cut at both depth planes", P(0.5, 0, -2), P(0.5, 0, 2), 1, {{0.5, 0, -0.9999}, {0.5, 0, 0.9999}}},
      {"ray along the view", P(0, 0, 0), D(0, 0, 1), 1, {{0, 0, 0}, {0, 0, 0.9999}}},
      {"ray in the picture plane", P(0, 0.5, 0), D(1, 0, 0), 1, {{0, 0.5, 0}, {1, 0.5, 0}}},
      {"ray, direction first", D(0, -1, 0), P(0.5, 0, 0), 1, {{0.5, 0, 0}, {0.5, -1, 0}}},
      {"two directions", D(0, -1, 0), D(1, 0, 0), 1, {}},
      {"mapped back through the inverse", P(0, 0, 0), P(4, 0, 0), 0.5, {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}}},
      {"singular projection: identity back", P(0, 0, 0), P(0.5, 0, 0), 0, {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    RecordingDrawingHelper helper;
    helper.projection[0] = helper.projection[5] = helper.projection[10] = c.projectionScale;
    helper.DrawClippedSegment(c.p, c.q);
    if (c.expected.empty()) {
      EXPECT_TRUE(helper.strips.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(helper.strips.size(), 1u) << c.what;
    ExpectStrip(helper.strips[0], c.expected, c.what);
    EXPECT_EQ(helper.Named("DrawVertexArray")[0].args[0], gl::kGLLineStrip) << c.what;
  }
}

TEST(GLDrawing, UserClipPlanesCutInSoftwareAndAreOffWhileTheStripIsDrawn) {
  RecordingDrawingHelper helper;
  helper.clipEnabled[0] = true;
  helper.clipPlanes[0] = {1, 0, 0, -0.25};  // x >= 0.25
  helper.clipEnabled[3] = true;
  helper.clipPlanes[3] = {0, 0, -1, 0.5};  // z <= 0.5, not reached
  helper.DrawClippedSegment(P(-0.5, 0, 0), P(0.5, 0, 0));
  ASSERT_EQ(helper.strips.size(), 1u);
  ExpectStrip(helper.strips[0], {{0.25, 0, 0}, {0.5, 0, 0}}, "clipped");

  std::vector<std::vector<double>> switches;
  bool drawnWithPlanesOff = false;
  for (const Call& c : helper.calls) {
    if (c.name == "EnableClipPlane") switches.push_back(c.args);
    if (c.name == "DrawVertexArray") drawnWithPlanesOff = switches.size() == 6 && switches[0][1] == 0 && switches[3][1] == 0;
  }
  EXPECT_TRUE(drawnWithPlanesOff);
  ASSERT_EQ(switches.size(), 12u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(switches[size_t(6 + i)], (std::vector<double>{double(i), double(i == 0 || i == 3)}));

  // Cut away entirely: nothing drawn, nothing switched.
  RecordingDrawingHelper away;
  away.clipEnabled[1] = true;
  away.clipPlanes[1] = {0, 1, 0, -2};  // y >= 2
  away.DrawClippedSegment(P(0, 0, 0), D(1, 0, 0));
  EXPECT_TRUE(away.calls.empty());
}

TEST(GLDrawing, ShaderClipSwitchesAreOffInsideTheScope) {
  gl::Uniform1iArray switches;
  switches.Resize(6);
  const int32_t states[6] = {1, 0, 1, 0, 0, 1};
  for (int32_t i = 0; i < 6; ++i) switches.Set(i, states[i]);
  {
    gl::ClipPlaneDisableScope scope(switches);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(switches.Get(i), 0) << i;
  }
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(switches.Get(i), states[i]) << i;
}

TEST(GLDrawing, AxesRunDashedBehindAndSolidAheadOfASegmentAlongThem) {
  struct Case {
    const char* what;
    CPoint3d a, b;
    std::vector<Strip> strips;
    std::vector<double> stipples;
  };
  const double dashed = gl::kDashedLineStipple.pattern, solid = gl::kSolidLineStipple.pattern;
  const Case cases[] = {
      {"along x",
       {0, 0, 0},
       {0.5, 0, 0},
       {{{0, 0, 0}, {-1, 0, 0}},
        {{0.5, 0, 0}, {1, 0, 0}},
        {{0.5, 0, 0}, {0.5, 1, 0}},
        {{0.5, 0, 0}, {0.5, -1, 0}},
        {{0.5, 0, 0}, {0.5, 0, 0.9999}},
        {{0.5, 0, 0}, {0.5, 0, -0.9999}}},
       {dashed, solid, solid, solid, solid, solid}},
      {"against y",
       {0, 0.5, 0},
       {0, 0, 0},
       {{{0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {-1, 0, 0}},
        {{0, 0, 0}, {0, -1, 0}},
        {{0, 0.5, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 0.9999}},
        {{0, 0, 0}, {0, 0, -0.9999}}},
       {solid, solid, dashed, solid, solid, solid}},
      {"no segment",
       {0.25, 0, 0},
       {0.25, 0, 0},
       {{{0.25, 0, 0}, {1, 0, 0}},
        {{0.25, 0, 0}, {-1, 0, 0}},
        {{0.25, 0, 0}, {0.25, 1, 0}},
        {{0.25, 0, 0}, {0.25, -1, 0}},
        {{0.25, 0, 0}, {0.25, 0, 0.9999}},
        {{0.25, 0, 0}, {0.25, 0, -0.9999}}},
       {solid, solid, solid, solid, solid, solid}},
  };
  for (const Case& c : cases) {
    RecordingDrawingHelper helper;
    TestContext context(&helper);
    gl::DrawAxes(context, c.a, c.b);
    ASSERT_EQ(helper.strips.size(), c.strips.size()) << c.what;
    for (size_t i = 0; i < c.strips.size(); ++i) ExpectStrip(helper.strips[i], c.strips[i], c.what);
    EXPECT_EQ(StipplesAtDraws(helper), c.stipples) << c.what;
    EXPECT_EQ(helper.calls.back().name, "SetLineStipple");  // solid again at the end
    EXPECT_EQ(helper.calls.back().args[1], solid);
  }

  // Each axis in its colour, twice: once for the axis and once for its rays.
  RecordingDrawingHelper helper;
  TestContext context(&helper);
  gl::DrawAxes(context, {0, 0, 0}, {0.5, 0, 0});
  const double intensity = kestor::utils::GetAxisFadeFactor();
  const std::vector<kestor::utils::CColor> colors = {
      kestor::utils::GetAxisColorX(intensity), kestor::utils::GetAxisColorX(intensity), kestor::utils::GetAxisColorX(intensity),
      kestor::utils::GetAxisColorY(intensity), kestor::utils::GetAxisColorY(intensity),
      kestor::utils::GetAxisColorZ(intensity), kestor::utils::GetAxisColorZ(intensity)};
  EXPECT_EQ(context.colors, colors);
  EXPECT_EQ(helper.Named("EnableLighting").size(), 4u);  // once per ray call
}

TEST(GLDrawing, PointMarkersInWindowPixels) {
  struct Case {
    int32_t type;
    int32_t primitive;
    std::vector<std::array<int32_t, 2>> vertices;
  };
  // The point projects to (32, 32); size 8: g 4, star u 2 v 3, triangle m 2 n 4.
  const Case cases[] = {
      {1, gl::kGLLineStrip, {{28, 28}, {28, 36}, {36, 36}, {36, 28}, {28, 28}}},
      {2, gl::kGLQuads, {{28, 28}, {28, 36}, {36, 36}, {36, 28}}},
      {3, gl::kGLLines, {{28, 32}, {36, 32}, {32, 28}, {32, 36}}},
      {4, gl::kGLLines, {{28, 28}, {36, 36}, {36, 28}, {28, 36}}},
      {5, gl::kGLLines, {{28, 32}, {36, 32}, {30, 29}, {34, 35}, {34, 29}, {30, 35}}},
      {6, gl::kGLLineStrip, {{28, 30}, {36, 30}, {32, 36}, {28, 30}}},
      {7, gl::kGLTriangles, {{28, 30}, {36, 30}, {32, 36}}},
      {0, gl::kGLPoints, {{32, 32}}},
      {42, gl::kGLPoints, {{32, 32}}},
  };
  for (const Case& c : cases) {
    RecordingDrawingHelper helper;
    TestContext context(&helper);
    gl::DrawPointMarkers(context, {{100, 0, 0}, {0, 0, 0}}, 8, c.type, kestor::utils::CColor(0xFF00FF00u));
    ASSERT_EQ(helper.Named("Begin").size(), 1u) << c.type;  // the point off the view is skipped
    EXPECT_EQ(helper.Named("Begin")[0].args[0], c.primitive) << c.type;
    std::vector<std::array<int32_t, 2>> vertices;
    for (const Call& v : helper.Named("Vertex2i")) vertices.push_back({int32_t(v.args[0]), int32_t(v.args[1])});
    EXPECT_EQ(vertices, c.vertices) << c.type;
  }

  RecordingDrawingHelper helper;
  TestContext context(&helper);
  gl::DrawPointMarkers(context, {{1, 2, 0}}, 2, gl::kMarkerPoint, kestor::utils::CColor(0xFF0000FFu));
  const std::vector<std::string> frame = {"PushMatrix", "LoadIdentity", "Ortho", "PushMatrix", "LoadIdentity",
                                          "EnableLighting", "EnableDepthTest", "Begin", "Vertex2i", "End",
                                          "EnableDepthTest", "PopMatrix", "PopMatrix"};
  EXPECT_EQ(helper.Names(), frame);
  EXPECT_EQ(helper.Named("Ortho")[0].args, (std::vector<double>{gl::kGLProjection, 0, 64, 0, 64, 0, 1}));
  EXPECT_EQ(helper.Named("Vertex2i")[0].args, (std::vector<double>{33, 34}));
  EXPECT_EQ(helper.Named("PopMatrix")[0].args[0], gl::kGLModelView);
  EXPECT_EQ(context.colors, std::vector<kestor::utils::CColor>{kestor::utils::CColor(0xFF0000FFu)});

  RecordingDrawingHelper idle;
  TestContext idleContext(&idle);
  gl::DrawPointMarkers(idleContext, {}, 8, 1, {});
  EXPECT_TRUE(idle.calls.empty());
}

TEST(GLDrawing, RubberBandDrawsOverThePictureAndPutsTheStateBack) {
  RecordingDrawingHelper helper;
  helper.lineSmoothing = true;
  TestContext context(&helper, 100, 80);
  gl::RubberBandRect band(context, {10, 20}, {30, 50}, gl::kDashedLineStipple);
  const std::vector<Call> expected = {
      {"EnableLighting", {0}},
      {"SetDrawBuffer", {1028}},
      {"EnableXorDrawing", {1}},
      {"EnableDepthTest", {0}},
      {"EnableDepthWrite", {0}},
      {"PushMatrix", {5889}},
      {"LoadIdentity", {5889}},
      {"PushMatrix", {5888}},
      {"LoadIdentity", {5888}},
      {"Ortho", {5889, 0, 100, 0, 80, -1, 1}},
      {"EnableLineSmoothing", {0}},  // left to right: the dashed stipple is not used
      {"BeginLines", {1}},
      {"Vertex2i", {10, 60}},
      {"Vertex2i", {30, 60}},
      {"Vertex2i", {10, 30}},
      {"Vertex2i", {30, 30}},
      {"Vertex2i", {10, 60}},
      {"Vertex2i", {10, 30}},
      {"Vertex2i", {30, 60}},
      {"Vertex2i", {30, 30}},
      {"End", {}},
      {"EnableLineSmoothing", {1}},
      {"PopMatrix", {5888}},
      {"PopMatrix", {5889}},
      {"EnableDepthWrite", {1}},
      {"EnableDepthTest", {1}},
      {"EnableXorDrawing", {0}},
      {"SetDrawBuffer", {1029}},
  };
  EXPECT_EQ(helper.calls, expected);
  EXPECT_EQ(context.colors, std::vector<kestor::utils::CColor>{kestor::utils::CColor::FromRGBA(255, 255, 255, 255)});
  EXPECT_EQ(context.widths, std::vector<double>{1.0});

  // Dragged back past the first corner: the old rectangle again, then the new one, dashed.
  helper.calls.clear();
  band.MoveSecondCorner({5, 50});
  std::vector<std::string> drawing;
  for (const Call& c : helper.calls) {
    if (c.name == "BeginLines" || c.name == "SetLineStipple") drawing.push_back(c.name);
  }
  EXPECT_EQ(drawing, (std::vector<std::string>{"BeginLines", "SetLineStipple", "BeginLines", "SetLineStipple"}));
  const std::vector<Call> stipples = helper.Named("SetLineStipple");
  EXPECT_EQ(stipples[0].args[1], gl::kDashedLineStipple.pattern);
  EXPECT_EQ(stipples[1].args[1], gl::kSolidLineStipple.pattern);
  const std::vector<Call> vertices = helper.Named("Vertex2i");
  ASSERT_EQ(vertices.size(), 16u);
  EXPECT_EQ(vertices[1].args, (std::vector<double>{30, 60}));
  EXPECT_EQ(vertices[9].args, (std::vector<double>{5, 60}));
  EXPECT_EQ(band.GetSecondCorner(), (gl::RubberBandRect::Corner{5, 50}));

  // Equal corners draw no lines.
  helper.calls.clear();
  band.MoveFirstCorner({5, 50});
  band.MoveSecondCorner({5, 50});
  EXPECT_EQ(helper.Named("BeginLines").size(), 1u);  // only the old rectangle, taken away
}

// Keeps x <= 0.
class HalfSpaceCuts final : public ISectionCuts {
 public:
  std::size_t GetEntryCount() const override { return 1; }
  std::size_t GetActiveCount() const override { return active; }
  bool ContainsPoint(const CPoint3d& p) const override { return p.x <= 0; }
  bool ClipBoundedLine(kestor::geometry::CBoundedLine3d&) const override { return true; }
  bool ClipSegment(CPoint3d& a, CPoint3d& b) const override {
    ++clips;
    if (a.x > 0 && b.x > 0) return false;
    CPoint3d& outside = a.x > 0 ? a : b;
    const CPoint3d& inside = a.x > 0 ? b : a;
    if (outside.x > 0) outside = CPoint3d::Combine(outside.x / (outside.x - inside.x), inside, -inside.x / (outside.x - inside.x), outside);
    return true;
  }
  bool ClipPolygon(std::vector<CPoint3d>&) const override { return true; }
  void ClipTriangles(const std::vector<CPoint3d>&, std::vector<CPoint3d>&, bool) const override {}
  bool TestShape(ICutShape&, bool&) const override { return true; }
  uint32_t CoplanarMask(const kestor::geometry::CPlane3d&) const override { return 0; }
  std::size_t active = 1;
  mutable int clips = 0;
};

TEST(GLDrawing, SegmentsAreCutBySectionPlanesFirst) {
  struct Case {
    const char* what;
    CPoint3d p, q;
    bool cutting;
    Strip expected;
  };
  const Case cases[] = {
      {"ends within the tolerance", {0, 0, 0}, {0.0005, 0, 0}, true, {}},
      {"no active cut", {-0.5, 0, 0}, {0.5, 0, 0}, false, {{-0.5, 0, 0}, {0.5, 0, 0}}},
      {"cut in part", {-0.5, 0, 0}, {0.5, 0.5, 0}, true, {{-0.5, 0, 0}, {0, 0.25, 0}}},
      {"cut away", {0.25, 0, 0}, {0.5, 0, 0}, true, {}},
  };
  for (const Case& c : cases) {
    RecordingDrawingHelper helper;
    TestContext context(&helper);
    HalfSpaceCuts cuts;
    cuts.active = c.cutting ? 1 : 0;
    context.cuts = &cuts;
    gl::DrawSegmentClippedByCutPlanes(context, c.p, c.q);
    if (c.expected.empty()) {
      EXPECT_TRUE(helper.strips.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(helper.strips.size(), 1u) << c.what;
    ExpectStrip(helper.strips[0], c.expected, c.what);
    EXPECT_EQ(cuts.clips, c.cutting ? 1 : 0) << c.what;
  }

  // Without a drawing helper nothing happens.
  TestContext bare(nullptr);
  gl::DrawSegmentClippedByCutPlanes(bare, {0, 0, 0}, {1, 0, 0});
  gl::DrawAxes(bare, {0, 0, 0}, {1, 0, 0});
  gl::RubberBandRect band(bare, {1, 1}, {5, 5}, gl::kSolidLineStipple);
  EXPECT_TRUE(bare.colors.empty());
}

TEST(GLDrawing, EndTicksCrossTheSegmentInThePicturePlane) {
  RecordingDrawingHelper helper;
  TestContext context(&helper);
  context.modelLengthOfPixel = 0.01;  // a tick reaches 0.05 to each side
  gl::DrawSegmentWithEndTicks(context, {-0.5, 0, 0}, {0.5, 0.5, 0}, 3.0, gl::kDashedLineStipple, false, true,
                              kestor::utils::CColor(0xFF123456u));
  ASSERT_EQ(helper.strips.size(), 2u);
  ExpectStrip(helper.strips[0], {{-0.5, 0, 0}, {0.5, 0.5, 0}}, "segment");
  // Across (1, 0.5, 0) within the picture plane z = const.
  const double s = 0.05 / std::sqrt(1.25);
  ExpectStrip(helper.strips[1], {{0.5 + 0.5 * s, 0.5 - s, 0}, {0.5 - 0.5 * s, 0.5 + s, 0}}, "tick at b");
  EXPECT_EQ(StipplesAtDraws(helper), (std::vector<double>{gl::kDashedLineStipple.pattern, gl::kSolidLineStipple.pattern}));
  EXPECT_EQ(context.widths, std::vector<double>{3.0});

  // A segment along the view direction takes its ticks across the camera's up axis.
  RecordingDrawingHelper along;
  TestContext alongContext(&along);
  alongContext.modelLengthOfPixel = 0.01;
  gl::DrawSegmentWithEndTicks(alongContext, {0, 0, -0.5}, {0, 0, 0.5}, 1.0, gl::kSolidLineStipple, true, false, {});
  ASSERT_EQ(along.strips.size(), 2u);
  const Strip& tick = along.strips[1];
  EXPECT_NEAR(tick[0][2], -0.5, 1e-6);
  EXPECT_NEAR(std::hypot(tick[1][0] - tick[0][0], tick[1][1] - tick[0][1]), 0.1, 1e-6);
}

}  // namespace gl_drawing_test
