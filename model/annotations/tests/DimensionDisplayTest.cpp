// Dimensions in a view: arrow shapes, the line broken around the text, the hiding rules, colours,
// text placement and picking, as recorded calls of the drawing helper.

#include "AnnotationDrawing.h"
#include "ArcCurve.h"
#include "DimensionLinear.h"
#include "DimensionRadial.h"
#include "DimensionStyle.h"
#include "DimensionTestSupport.h"
#include "Edge.h"
#include "Vertex.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace annotation_test {
namespace dimension_display_test {

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::utils::CColor;

class DimensionDisplayTest : public EntityTest {
 protected:
  DimensionDisplayTest() { DisableUndoRecording(); }

  CEdge* AddArcEdge(const CPoint3d& center, double radius) {
    auto* arc = new CArcCurve(center, CVector3d(radius, 0, 0), CVector3d(0, 0, 1), 0.0, 2 * std::numbers::pi);
    const kestor::geometry::CArc3d* geometry = arc->GetArc();
    auto* edge = new CEdge(new CVertex(geometry->StartPoint()), new CVertex(geometry->EndPoint()), false);
    edge->SetCurve(arc);
    arc->SetStartEdge(edge);
    arc->SetEndEdge(edge);
    model.root->Add(edge);
    return edge;
  }

  DimensionModel model;
  ViewDouble view;
};

void ExpectSame(const CPoint3d& a, const CPoint3d& b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST_F(DimensionDisplayTest, ArrowShapes) {
  struct Case {
    int32_t type;
    std::vector<int> primitives;
    std::vector<double> widths;
    std::vector<CPoint3d> vertices;
  };
  const double h = 1.5;
  const Case cases[] = {
      {0, {}, {}, {}},
      {5, {}, {}, {}},
      {1, {1, 1}, {2, 1}, {{-h, -h, 0}, {h, h, 0}, {0, 0, 0}, {-h, 0, 0}}},
      {3, {9}, {}, {{0, 0, 0}, {3, -1, 0}, {3, 1, 0}}},
      {4, {1, 1}, {2, 1}, {{2.25, -2.25, 0}, {0, 0, 0}, {2.25, 2.25, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ViewDouble target;
    CAnnotationDrawer drawer(target);
    drawer.Arrow(c.type, CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 3.0, false);
    EXPECT_EQ(Primitives(target.recording), c.primitives);
    EXPECT_EQ(target.widths, c.widths);
    const std::vector<CPoint3d> v = Vertices(target.recording);
    ASSERT_EQ(v.size(), c.vertices.size());
    for (std::size_t i = 0; i < v.size(); ++i) ExpectSame(v[i], c.vertices[i]);
  }
  // A dot: ten points about the tip at a third of the size.
  ViewDouble target;
  CAnnotationDrawer drawer(target);
  drawer.Arrow(2, CPoint3d(1, 1, 0), CVector3d(0, 2, 0), CVector3d(-1, 0, 0), 3.0, false);
  const std::vector<CPoint3d> dot = Vertices(target.recording);
  ASSERT_EQ(dot.size(), 10u);
  for (const CPoint3d& p : dot) EXPECT_NEAR(p.Distance(CPoint3d(1, 1, 0)), 1.0, 1e-9);
  ExpectSame(dot[0], {1, 2, 0});
  // Seen from behind the slash leans the other way.
  ViewDouble behind;
  CAnnotationDrawer mirrored(behind);
  mirrored.Arrow(1, CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 3.0, true);
  ExpectSame(Vertices(behind.recording)[0], {-h, h, 0});
}

TEST_F(DimensionDisplayTest, TheLineBreaksAroundTheTextBox) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(1, 0, 0)));
  CPdFont* font = dimension.GetFont();
  ASSERT_NE(font, nullptr);
  int32_t w = 0, hgt = 0;
  ASSERT_TRUE(font->GetTextExtent(&view, {u"12.5"}, CPoint3d(), w, hgt));
  struct Case {
    CPoint3d start;
    CPoint3d end;
    std::size_t lines;
  };
  const Case cases[] = {
      {{-2, 0, 0}, {2, 0, 0}, 2},     // through the box
      {{0, 0, 0}, {2, 0, 0}, 0},      // starts inside it
      {{-2, 1, 0}, {2, 1, 0}, 1},     // both ends above it
      {{-2, -1, 0}, {-1, 1, 0}, 1},   // passes beside it
  };
  for (const Case& c : cases) {
    ViewDouble target;
    CAnnotationDrawer drawer(target);
    dimension.DrawBrokenLine(drawer, target, c.start, c.end, CPoint3d(), *font, u"12.5", 4, false);
    EXPECT_EQ(Primitives(target.recording).size(), c.lines) << c.start.x << " " << c.start.y;
    if (c.lines != 2) continue;
    const std::vector<CPoint3d> v = Vertices(target.recording);
    ExpectSame(v[0], c.start);
    ExpectSame(v[3], c.end);
    // Cut at the box grown by 3 pixels, centred on the text point.
    EXPECT_NEAR(v[1].x, -(w / 2.0 + 3) * view.pixel, 1e-6);
    EXPECT_NEAR(v[2].x, (w / 2.0 + 3) * view.pixel, 1e-6);
  }
  // 3D text: the box lies in the frame's plane.
  ViewDouble target;
  CAnnotationDrawer drawer(target);
  dimension.DrawBrokenLine(drawer, target, {-2, 0, 0}, {2, 0, 0}, CPoint3d(), *font, u"12.5", 4, true);
  ASSERT_EQ(Primitives(target.recording).size(), 2u);
  EXPECT_NEAR(Vertices(target.recording)[1].x, -(w / 2.0 + 3) * view.pixel, 1e-6);
}

TEST_F(DimensionDisplayTest, TextScreenShiftByCode) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(1, 0, 0)));
  const CPdFont* font = dimension.GetFont();
  ASSERT_NE(font, nullptr);
  const struct {
    int32_t code;
    double x;
  } cases[] = {{3, 0.16}, {9, 0.16}, {5, -0.16}, {10, -0.16}, {4, 0}, {0, 0}};
  for (const auto& c : cases) {
    const CVector3d shift = dimension.GetTextScreenShift(view, *font, CPoint3d(), c.code);
    EXPECT_NEAR(shift.x, c.x, 1e-12) << c.code;
    EXPECT_EQ(shift.y, 0.0);
  }
}

TEST_F(DimensionDisplayTest, HiddenWhenSmallOrOutOfPlane) {
  // 9 pixels long.
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(0.09, 0, 0)));
  CDimensionStyle* style = model.style.get();
  dimension.Draw(view);
  EXPECT_FALSE(view.recording.calls.empty());
  view.recording.calls.clear();
  view.widths.clear();
  style->SetHideSmall(true);
  style->SetHideSmallValue(10.0);
  EXPECT_EQ(dimension.GetScreenSize(&view), 9);
  dimension.Draw(view);
  EXPECT_TRUE(view.recording.calls.empty());
  view.options.drawHidden = true;
  dimension.Draw(view);
  EXPECT_FALSE(view.recording.calls.empty());
  EXPECT_EQ(view.widths.front(), 1);
  ASSERT_FALSE(view.stipples.empty());
  EXPECT_NE(view.stipples.front(), 0u);
  view.options.drawHidden = false;
  style->SetHideSmall(false);

  // Out of plane: the view meets the plane at a cosine of 0.3, below 1 - 0.6.
  style->SetHideOutOfPlane(true);
  style->SetHideOutOfPlaneValue(0.6);
  EXPECT_FALSE(dimension.IsHiddenByStyle(view));
  view.LookAlong({std::sqrt(1 - 0.09), 0, -0.3}, {-50, 0, 10});
  EXPECT_TRUE(dimension.IsHiddenByStyle(view));
  style->SetHideOutOfPlaneValue(0.8);
  EXPECT_FALSE(dimension.IsHiddenByStyle(view));
}

TEST_F(DimensionDisplayTest, VisibilityAndColour) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(1, 0, 0)));
  EXPECT_TRUE(dimension.IsVisibleInContext(&view));
  view.options.displayDims = false;
  EXPECT_FALSE(dimension.IsVisibleInContext(&view));
  view.options.displayDims = true;
  // Edge-on: the eye lies in the dimension's plane.
  view.LookAlong({0, 1, 0}, {0.5, -10, 0});
  EXPECT_FALSE(dimension.IsVisibleInContext(&view));

  // Free points are not attached: the highlight colour when the style highlights them, else the
  // style's colour.
  EXPECT_EQ(dimension.GetDisplayColor(view), model.style->GetColor());
  model.style->SetHighlightNonAssociative(true);
  EXPECT_EQ(dimension.GetDisplayColor(view), model.style->GetHighlightColor());
  dimension.SetSelected(true);
  EXPECT_EQ(dimension.GetDisplayColor(view), view.options.highlight);
}

TEST_F(DimensionDisplayTest, LinearDrawingOfLinesArrowsAndText) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(2, 0, 0)));
  dimension.SetYPosition(0.5);
  dimension.SetArrowType(3);
  dimension.Draw(view);
  const std::vector<int> primitives = Primitives(view.recording);
  // Two extension lines, two arrows, the line in two pieces around the text.
  const std::vector<int> expected{1, 1, 9, 9, 1, 1};
  ASSERT_GE(primitives.size(), expected.size());
  EXPECT_EQ(std::vector<int>(primitives.begin(), primitives.begin() + 6), expected);
  const std::vector<CPoint3d> v = Vertices(view.recording);
  // Extension lines rise from the measured points past the dimension line by the overshoot.
  const double o = 0.25 * 0.16;
  ExpectSame(v[0], {0, o / 2, 0});
  ExpectSame(v[1], {0, 0.5 + o, 0});
  ExpectSame(v[3], {2, 0.5 + o, 0});
  // The arrows' tips at the ends of the line.
  ExpectSame(v[4], {0, 0.5, 0});
  ExpectSame(v[7], {2, 0.5, 0});
  EXPECT_LT(v[11].x, 1.0);
  EXPECT_GT(v[12].x, 1.0);
  EXPECT_EQ(view.pushed.size(), 1u);

  // A context of kind 3 takes the whole line.
  ViewDouble whole;
  whole.kind = 3;
  dimension.Draw(whole);
  const std::vector<int> kinds = Primitives(whole.recording);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 1), 3);
}

TEST_F(DimensionDisplayTest, LinearTextPlacementIn3D) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(2, 0, 0)));
  dimension.SetYPosition(0.5);
  struct Case {
    int32_t vertical;
    int32_t code;
    double offset;
  };
  const double gap = 3 * view.pixel;  // int(0.5 * 1 + 2 + 0.5) pixels
  const Case cases[] = {{1, 4, 0}, {0, 1, gap}, {2, 7, -gap}, {3, 1, gap}, {4, 7, -gap}, {9, 4, 0}};
  for (const Case& c : cases) {
    dimension.SetVerticalAlignment(c.vertical);
    const CDimension::TextPlacement p = dimension.PlaceText(&view, true);
    EXPECT_EQ(p.alignment, c.code) << c.vertical;
    EXPECT_NEAR(p.point.y, 0.5 + c.offset, 1e-9) << c.vertical;
    EXPECT_EQ(p.flag, c.code == 4);
  }
  // 2D text sits on the line, which breaks around it.
  const CDimension::TextPlacement flat = dimension.PlaceText(&view, false);
  EXPECT_EQ(flat.alignment, 4);
  EXPECT_TRUE(flat.flag);
  ExpectSame(flat.point, {1, 0.5, 0});
  // Outside an end: codes by the screen direction from that end.
  dimension.SetXPosition(1);
  EXPECT_EQ(dimension.PlaceText(&view, false).alignment, 3);
  dimension.SetXPosition(-1);
  EXPECT_EQ(dimension.PlaceText(&view, false).alignment, 5);
  EXPECT_FALSE(dimension.PlaceText(&view, false).flag);
}

TEST_F(DimensionDisplayTest, RadialPlacementAndDrawing) {
  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0);
  CDimensionRadial radial(edge);
  radial.SetDiameter(true);
  radial.SetLeaderRatio(0.5);
  const CDimension::TextPlacement inside = radial.GetTextPlacement(&view);
  EXPECT_EQ(inside.alignment, 4);
  EXPECT_FALSE(inside.flag);
  ExpectSame(inside.point, {0.5, 0, 0});

  radial.SetDiameter(false);
  radial.SetLeaderRatio(1.5);
  CDimension::TextPlacement right = radial.GetTextPlacement(&view);
  EXPECT_EQ(right.alignment, 3);
  EXPECT_TRUE(right.flag);
  ExpectSame(right.point, {1.5 + 0.16, 0, 0});
  radial.SetLeaderAngle(std::numbers::pi);
  CDimension::TextPlacement left = radial.GetTextPlacement(&view);
  EXPECT_EQ(left.alignment, 5);
  ExpectSame(left.point, {-1.5 - 0.16, 0, 0});

  // A radius: the line from the break point to the arrow point, the arrow, the leader.
  radial.SetArrowType(4);
  radial.Draw(view);
  const std::vector<int> primitives = Primitives(view.recording);
  ASSERT_GE(primitives.size(), 4u);
  const std::vector<CPoint3d> v = Vertices(view.recording);
  ExpectSame(v[0], {-1.5, 0, 0});
  ExpectSame(v[1], {-1, 0, 0});
  ExpectSame(v[3], {-1, 0, 0});  // the open arrow's first stroke ends at the tip
  ExpectSame(v[6], {-1.5, 0, 0});
  ExpectSame(v[7], {-1.66, 0, 0});
  radial.DetachReferences();
}

TEST_F(DimensionDisplayTest, PickingBySegmentsAndCuts) {
  CDimensionLinear dimension(AnchorPoint(CPoint3d(0, 0, 0)), AnchorPoint(CPoint3d(2, 0, 0)));
  dimension.SetYPosition(0.5);
  ViewPicker picker(view);
  picker.answers = {0, kPickHit};
  EXPECT_EQ(dimension.Pick(picker), kPickHit);
  ASSERT_EQ(picker.segments.size(), 2u);
  ExpectSame(picker.segments[1].first, {0, 0.5, 0});
  ExpectSame(picker.segments[1].second, {2, 0.5, 0});
  // No segment: the text answers.
  ViewPicker text(view);
  text.boxAnswer = kPickHit;
  EXPECT_EQ(dimension.Pick(text), kPickHit);
  EXPECT_EQ(text.segments.size(), 3u);
  EXPECT_EQ(text.boxes, 1);

  CEdge* edge = AddArcEdge({0, 0, 0}, 1.0);
  CDimensionRadial radial(edge);
  radial.SetLeaderRatio(1.5);
  ViewPicker round(view);
  round.answers = {kPickHit};
  EXPECT_EQ(radial.Pick(round), kPickHit);
  ExpectSame(round.segments[0].first, {1.5, 0, 0});
  radial.DetachReferences();

  double nearest = 0, farthest = 0;
  EXPECT_TRUE(dimension.GetDistanceRange(view, nearest, farthest));
  EXPECT_NEAR(nearest, 100.0, 1e-9);
  EXPECT_EQ(farthest, nearest);
}

}  // namespace dimension_display_test
}  // namespace annotation_test
