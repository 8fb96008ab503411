// Glyph outlines: the polygon records turned into path commands, the flattening into drawers,
// the stacking and alignment of lines, and the drawers over the drawing helper.

#include "../../materials/tests/GLTestSupport.h"
#include "FontOutline.h"
#include "GLTextCache.h"
#include "HostFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace font_outline_test {

using kestor::geometry::CPoint2d;
using kestor::host::HostFixedPoint;
using kestor::host::HostGlyphOutline;

// The host's outlines use 16.16 fixed point, so a coordinate is multiplied by 65536 and rounded: 2
// becomes 131072. The whole part has to fit in 16 signed bits.
HostFixedPoint Fixed(double x, double y) {
  return {static_cast<int32_t>(std::lround(x * 65536)), static_cast<int32_t>(std::lround(y * 65536))};
}

struct Command {
  int32_t code;
  std::vector<CPoint2d> points;
};

std::vector<Command> Commands(const CPdFontOutline& outline) {
  std::vector<Command> commands;
  for (int32_t i = 0; i < outline.GetCommandCount(); ++i) {
    // A cubic needs the most room here, two controls and an end, so three slots are enough; count
    // then says how many were filled.
    CPoint2d points[3];
    int32_t count = 0;
    const int32_t code = outline.GetCommand(i, points, count);
    commands.push_back({code, std::vector<CPoint2d>(points, points + count)});
  }
  return commands;
}

void ExpectPoint(const CPoint2d& p, double x, double y) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
}

// Records what a drawer is sent, as text.
struct RecordingDrawer final : CPdFontOutline::IDrawer {
  void MoveTo(const CPoint2d& p) override { calls.push_back({'M', p}); }
  void LineTo(const CPoint2d& p) override { calls.push_back({'L', p}); }
  void Close(const CPoint2d& p) override { calls.push_back({'C', p}); }
  struct Call {
    char kind;
    CPoint2d point;
  };
  std::vector<Call> calls;
};

// A quadratic record with several controls is a chain of curves joined halfway between
// neighbouring controls. Controls (2, 4) and (6, 4) with the end (8, 0) therefore make two curves,
// and MoveTo, two cubics and Close make the four commands.
TEST(ParseGlyph, AQuadraticRecordGivesCubicsThroughTheMidpoints) {
  HostGlyphOutline glyph;
  glyph.polygons.push_back({kestor::host::kHostPolygonType, Fixed(0, 0),
                            {{kestor::host::kHostCurveQuadratic, {Fixed(2, 4), Fixed(6, 4), Fixed(8, 0)}}}});
  CPdFontOutlinePC outline;
  ASSERT_TRUE(outline.ParseGlyph(glyph, CPoint2d(10, 0)));
  const std::vector<Command> c = Commands(outline);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].code, CPdFontOutline::kMoveTo);
  ExpectPoint(c[0].points[0], 10, 0);
  // A = (0, 0) to mid(B1, B2) = (4, 4), then on to B3 = (8, 0); the pen shifts everything by 10.
  ASSERT_EQ(c[1].code, CPdFontOutline::kCubicTo);
  // Raising a quadratic to a cubic puts each control two thirds of the way from an end point to
  // the quadratic's control. From (0, 0) towards (2, 4) that is (4/3, 8/3); from (4, 4) towards
  // (2, 4) it is (2 2/3, 4).
  ExpectPoint(c[1].points[0], 10 + 4.0 / 3, 8.0 / 3);
  ExpectPoint(c[1].points[1], 10 + 2 + 2.0 / 3, 4);
  ExpectPoint(c[1].points[2], 14, 4);
  ASSERT_EQ(c[2].code, CPdFontOutline::kCubicTo);
  ExpectPoint(c[2].points[0], 14 + 4.0 / 3, 4);
  ExpectPoint(c[2].points[1], 16 + 2.0 / 3, 4 - 4.0 / 3);
  ExpectPoint(c[2].points[2], 18, 0);
  EXPECT_EQ(c[3].code, CPdFontOutline::kClose);
  // Close carries the start of the figure, not the last point (18, 0), so a drawer can return
  // there without remembering it.
  ExpectPoint(c[3].points[0], 10, 0);
}

// A failed parse does not roll back. The line to (1, 0) is already stored when the cubic is
// refused, so MoveTo and LineTo remain without a Close, and only the return value tells the caller
// that the glyph is incomplete.
TEST(ParseGlyph, OtherRecordsStopTheGlyphAndKeepWhatCameBefore) {
  HostGlyphOutline cubic;
  cubic.polygons.push_back({kestor::host::kHostPolygonType, Fixed(0, 0),
                            {{kestor::host::kHostCurveLine, {Fixed(1, 0)}},
                             {kestor::host::kHostCurveCubic, {Fixed(1, 1), Fixed(2, 1), Fixed(2, 0)}}}});
  CPdFontOutlinePC outline;
  EXPECT_FALSE(outline.ParseGlyph(cubic, CPoint2d()));
  const std::vector<Command> c = Commands(outline);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].code, CPdFontOutline::kMoveTo);
  EXPECT_EQ(c[1].code, CPdFontOutline::kLineTo);

  HostGlyphOutline other;
  // The refusal comes before the start point is used, so not even a MoveTo is left behind.
  other.polygons.push_back({25, Fixed(0, 0), {}});
  CPdFontOutlinePC empty;
  EXPECT_FALSE(empty.ParseGlyph(other, CPoint2d()));
  EXPECT_EQ(empty.GetCommandCount(), 0);
}

TEST(OutlineCommands, BadIndicesBoundsAndScale) {
  CPdFontOutlinePC outline;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // With no points the limits stay inverted, minimum above maximum, and a caller has to expect
  // that pair from an empty outline.
  outline.GetBounds(xmin, xmax, ymin, ymax);
  EXPECT_EQ(xmin, 1e30);
  EXPECT_EQ(xmax, -1e30);
  outline.ClosePath();  // no figure yet
  EXPECT_EQ(outline.GetCommandCount(), 0);
  outline.MoveTo({1, 2});
  outline.LineTo({3, -1});
  outline.ClosePath();
  CPoint2d points[3];
  int32_t count = 7;
  for (const int32_t index : {-1, 3, 100}) {
    // A bad index answers kClose just as a real close does, but with no points, while a real close
    // reports its start. The preset 7 shows that count is written in this case too.
    EXPECT_EQ(outline.GetCommand(index, points, count), CPdFontOutline::kClose);
    EXPECT_EQ(count, 0);
  }
  outline.Scale(2.0);
  outline.GetBounds(xmin, xmax, ymin, ymax);
  EXPECT_EQ(xmin, 2);
  EXPECT_EQ(xmax, 6);
  EXPECT_EQ(ymin, -2);
  EXPECT_EQ(ymax, 4);
  CPdFontOutlinePC copy;
  copy.MoveTo({2, 4});
  // Off by 0.0005 in one coordinate, which lies between the two tolerances compared below.
  copy.LineTo({6, -2.0005});
  copy.ClosePath();
  EXPECT_TRUE(outline.IsEqual(copy, 0.001));
  EXPECT_FALSE(outline.IsEqual(copy, 0.0001));
  outline.Clear();
  EXPECT_EQ(outline.GetCommandCount(), 0);
  EXPECT_TRUE(outline.GetPoints().empty());
}

TEST(OutlineDraw, AClosedCurveSendsNoDuplicateBeforeTheClose) {
  CPdFontOutlinePC outline;
  outline.MoveTo({0, 0});
  outline.CubicTo({0, 10}, {10, 10}, {10, 0});
  // This curve ends where the figure began, and Close already supplies (0, 0). Sending the
  // flattened end point as well would give the drawer a last edge of no length.
  outline.CubicTo({10, -10}, {0, -10}, {0, 0});
  outline.ClosePath();
  RecordingDrawer drawer;
  outline.Draw(&drawer, 0.5);
  ASSERT_GE(drawer.calls.size(), 4u);
  EXPECT_EQ(drawer.calls.front().kind, 'M');
  EXPECT_EQ(drawer.calls.back().kind, 'C');
  const CPoint2d last = drawer.calls[drawer.calls.size() - 2].point;
  EXPECT_FALSE(last.IsEqual(CPoint2d(0, 0), 0.001));
  for (std::size_t i = 1; i + 1 < drawer.calls.size(); ++i) {
    EXPECT_FALSE(drawer.calls[i].point.IsEqual(drawer.calls[i - 1].point, 0.001)) << i;
  }
  bool passedEnd = false;
  // Flattening may place its inner points as it likes, but the joint of the two curves has to come
  // out exactly, not merely within the 0.5 passed to Draw.
  for (const auto& call : drawer.calls) passedEnd = passedEnd || call.point.IsEqual(CPoint2d(10, 0), 1e-9);
  EXPECT_TRUE(passedEnd);
  outline.Draw(nullptr, 0.5);  // nothing without a drawer
}

// --- built from the installed faces --------------------------------------------------------------

PdFontDescription Arial12() { return {u"Arial", false, false, 12}; }

// The face that outlines built from Arial12 are compared with: 12 points at 96 pixels per inch are
// 12 * 96 / 72 = 16 pixels.
std::unique_ptr<kestor::host::HostFont> Arial16() { return kestor::host::HostFont::Open("Arial", false, false, 16); }

TEST(OutlineBuild, LinesStackDownByTheLineHeight) {
  CPdFontOutlinePC one;
  CPdFontOutlinePC two;
  ASSERT_TRUE(one.Build(u"H", 0, Arial12()));
  ASSERT_TRUE(two.Build(u"H\nH", 0, Arial12()));
  const auto font = Arial16();
  const kestor::host::HostFontMetrics m = font->GetMetrics();
  // The descent is negative, so subtracting it adds the part below the baseline.
  const double lineHeight = m.internalLeading + m.ascent - m.descent + m.lineGap;
  const std::vector<CPoint2d>& single = one.GetPoints();
  const std::vector<CPoint2d>& both = two.GetPoints();
  ASSERT_EQ(both.size(), 2 * single.size());
  double lowest = 1e30;
  for (const CPoint2d& p : both) lowest = std::min(lowest, p.y);
  // H stands on its baseline, so this puts the baseline of the last line at y = 0; the line before
  // it is raised.
  EXPECT_EQ(lowest, 0.0);
  for (std::size_t i = 0; i < single.size(); ++i) {
    EXPECT_NEAR(both[i].x, both[i + single.size()].x, 1e-9);
    EXPECT_NEAR(both[i].y - both[i + single.size()].y, lineHeight, 1e-9);
  }
}

TEST(OutlineBuild, CentreAlignmentMovesTheShorterLineByHalfTheDifference) {
  CPdFontOutlinePC left;
  CPdFontOutlinePC centred;
  ASSERT_TRUE(left.Build(u"HH\nH", 0, Arial12()));
  ASSERT_TRUE(centred.Build(u"HH\nH", 1, Arial12()));
  const auto width = [](const std::vector<CPoint2d>& p, std::size_t begin, std::size_t end) {
    double low = 1e30, high = -1e30;
    for (std::size_t i = begin; i < end; ++i) {
      low = std::min(low, p[i].x);
      high = std::max(high, p[i].x);
    }
    return high - low;
  };
  const std::vector<CPoint2d>& a = left.GetPoints();
  const std::vector<CPoint2d>& b = centred.GetPoints();
  ASSERT_EQ(a.size(), b.size());
  const std::size_t split = a.size() * 2 / 3;
  // Three equal letters share the points equally, so the first two thirds are HH and the rest is
  // H. HH is one advance wider than H, in ink as in line width, so half the ink difference is the
  // expected shift. The left-aligned lines start together, hence the full range measures HH.
  const double shift = (width(a, 0, a.size()) - width(a, split, a.size())) / 2;
  EXPECT_GT(shift, 1.0);
  for (std::size_t i = 0; i < split; ++i) EXPECT_NEAR(b[i].x, a[i].x, 1e-9);
  for (std::size_t i = split; i < a.size(); ++i) EXPECT_NEAR(b[i].x - a[i].x, shift, 1e-9);

  CPdFontOutlinePC single;
  CPdFontOutlinePC singleCentred;
  ASSERT_TRUE(single.Build(u"HH", 0, Arial12()));
  ASSERT_TRUE(singleCentred.Build(u"HH", 1, Arial12()));
  // Centring is relative to the widest line, so a single line must not move at all, not even by a
  // rounding error.
  EXPECT_TRUE(single.IsEqual(singleCentred, 0.0));
}

TEST(OutlineBuild, ASpaceAdvancesWithoutPoints) {
  CPdFontOutlinePC glyph;
  CPdFontOutlinePC spaced;
  ASSERT_TRUE(glyph.Build(u"H", 0, Arial12()));
  ASSERT_TRUE(spaced.Build(u" H", 0, Arial12()));
  ASSERT_EQ(spaced.GetPoints().size(), glyph.GetPoints().size());
  const double advance = Arial16()->GetAdvance(U' ');
  EXPECT_GT(advance, 0.0);
  for (std::size_t i = 0; i < glyph.GetPoints().size(); ++i) {
    EXPECT_NEAR(spaced.GetPoints()[i].x - glyph.GetPoints()[i].x, advance, 1e-9);
  }
}

TEST(OutlineBuild, ScaledOutlinesMakeTheAscentTheHeight) {
  CPdFontOutlinePC scaled;
  ASSERT_TRUE(scaled.BuildScaled(u"Hg", 0, Arial12(), 1.0));
  auto big = kestor::host::HostFont::Open("Arial", false, false, 2048);
  CPdFontOutlinePC reference;
  ASSERT_TRUE(reference.BuildFromFont(*big, u"Hg", 0));
  // Dividing by the ascent makes the ascent exactly one unit, the size asked of BuildScaled above.
  // The reference must come from the height 2048 for the two outlines to agree this closely.
  reference.Scale(1.0 / big->GetMetrics().ascent);
  EXPECT_TRUE(scaled.IsEqual(reference, 1e-9));
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  scaled.GetBounds(xmin, xmax, ymin, ymax);
  EXPECT_LT(ymax - ymin, 1.5);
  EXPECT_GT(ymax - ymin, 0.5);
}

TEST(OutlineCaches, LinesAndFilledTrianglesThroughTheHelper) {
  const PdFontDescription description = Arial12();
  CGLFontOutlineCache lines;
  lines.Update(nullptr, u"HO", 0, description);
  EXPECT_GT(lines.GetWidth(), 0);
  EXPECT_GT(lines.GetHeight(), 0);
  gl_test::RecordingDrawingHelper helper;
  lines.Draw(&helper);
  int depth = 0;
  for (const gl_test::Call& call : helper.calls) {
    if (call.name == "Begin") {
      EXPECT_EQ(call.args[0], 3);
      // The depth before the call must be 0, since OpenGL does not allow a Begin inside an open
      // Begin; the matching End brings it back to 0.
      EXPECT_EQ(depth++, 0);
    } else if (call.name == "End") {
      EXPECT_EQ(--depth, 0);
    }
  }
  EXPECT_EQ(depth, 0);
  // "H" has one figure and "O" two.
  EXPECT_EQ(helper.Named("Begin").size(), 3u);

  CGLFontFilledOutlineCache filled;
  filled.Update(nullptr, u"HO", 0, description);
  gl_test::RecordingDrawingHelper fill;
  filled.Draw(&fill);
  ASSERT_FALSE(fill.Named("Begin").empty());
  for (const gl_test::Call& call : fill.Named("Begin")) EXPECT_EQ(call.args[0], 4);
  // Separate triangles take three vertices apiece, so a remainder would mean an incomplete one.
  EXPECT_EQ(fill.Named("Vertex3d").size() % 3, 0u);
  EXPECT_GT(fill.Named("Vertex3d").size(), 6u);

  lines.Release(nullptr);
  EXPECT_EQ(lines.GetWidth(), 0);
  EXPECT_TRUE(lines.GetOutline().GetPoints().empty());
  EXPECT_TRUE(lines.GetText().empty());
}

}  // namespace font_outline_test
