// Offsetting edge chains: squares grow or shrink by the sign, a circle stays a concentric arc
// (also read as a polygon), an arc met at a corner becomes a plain curve, the inverted part of an
// inward offset is cut unless raw; the preview and the nearest-edge pick.
#include "../../presentation/tests/StyleTestSupport.h"
#include "EditingTestSupport.h"
#include "ArcCurve.h"
#include "EdgeChain.h"
#include "Material.h"
#include "MaterialManager.h"

#include "../../entities/tests/DrawingTestSupport.h"

#include <cmath>
#include <numbers>

namespace edge_chain_offset_test {

using namespace editing_test;

// Records the segments the drawing passes to the cut planes, and keeps none of them, so that
// nothing reaches the helper's GL side.
class RecordingCuts final : public ISectionCuts {
 public:
  std::size_t GetEntryCount() const override { return 1; }
  std::size_t GetActiveCount() const override { return 1; }
  bool ContainsPoint(const CPoint3d&) const override { return true; }
  bool ClipBoundedLine(kestor::geometry::CBoundedLine3d&) const override { return true; }
  // Keeps x <= limit of the segment; records what it was given.
  bool ClipSegment(CPoint3d& a, CPoint3d& b) const override {
    segments.emplace_back(a, b);
    if (a.x > limit && b.x > limit) return false;
    if (a.x > limit) a = a + (b - a) * ((a.x - limit) / (a.x - b.x));
    if (b.x > limit) b = b + (a - b) * ((b.x - limit) / (b.x - a.x));
    return keep;
  }
  bool ClipPolygon(std::vector<CPoint3d>&) const override { return true; }
  void ClipTriangles(const std::vector<CPoint3d>& triangles, std::vector<CPoint3d>& result, bool) const override {
    result = triangles;
  }
  bool TestShape(ICutShape&, bool&) const override { return true; }
  uint32_t CoplanarMask(const CPlane3d&) const override { return 0; }

  mutable std::vector<std::pair<CPoint3d, CPoint3d>> segments;
  double limit = 1e30;
  bool keep = true;
};

class RecordingView final : public entity_test::QuietDrawingContext {
 public:
  void SetColor(kestor::utils::CColor color) override { colors.push_back(color); }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return &helper; }
  const ISectionCuts* GetSectionCutPlanes() const override { return &cuts; }

  mutable style_test::CountingDrawingHelper helper;
  RecordingCuts cuts;
  std::vector<kestor::utils::CColor> colors;
};

class EdgeChainOffsetTest : public EditingTest {
 protected:
  static CEdgeChain ChainOf(const std::vector<CEdge*>& edges) {
    CEdgeChain chain(static_cast<int32_t>(edges.size()));
    for (CEdge* edge : edges) chain.AddEdge(edge);
    chain.UpdatePlane();
    return chain;
  }
  // The polygon through the corners, closed or open, in the root component.
  std::vector<CEdge*> Polyline(const std::vector<CPoint3d>& points, bool closed) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    const size_t n = closed ? vertices.size() : vertices.size() - 1;
    for (size_t i = 0; i < n; ++i) {
      edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
      root->Add(edges.back());
    }
    return edges;
  }
  // A closed arc curve of n edges, radius r about the origin in z = 0.
  std::vector<CEdge*> Circle(int n, double r, CArcCurve*& curve) {
    std::vector<CPoint3d> points;
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * std::numbers::pi * i / n;
      points.emplace_back(r * std::cos(a), r * std::sin(a), 0);
    }
    std::vector<CEdge*> edges = Polyline(points, true);
    curve = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(r, 0, 0), CVector3d(0, 0, 1), 0, 2 * std::numbers::pi);
    for (CEdge* edge : edges) edge->SetCurve(curve);
    curve->SetStartEdge(edges.front());
    curve->SetEndEdge(edges.back());
    return edges;
  }
  // The new edges go into the component, which then owns them.
  void Keep(const std::vector<CEdge*>& edges) {
    for (CEdge* edge : edges) root->Add(edge);
  }
};

TEST_F(EdgeChainOffsetTest, ASquareGrowsOrShrinksByTheSignAndAnOpenRunGetsOneEdgeLess) {
  const std::vector<CPoint3d> square = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  auto* paint = new CMaterial;
  root->GetMaterialManager()->AddMaterial(paint);
  const struct {
    double distance;
    double side;
  } cases[] = {{1.0, 8.0}, {-1.0, 12.0}};
  for (const auto& c : cases) {
    std::vector<CEdge*> sides = Polyline(square, true);
    sides[2]->SetMaterial(paint);
    const CEdgeChain chain = ChainOf(sides);
    std::vector<CEdge*> made;
    EXPECT_EQ(chain.OffsetChain(c.distance, made, false), 4);
    ASSERT_EQ(made.size(), 4u);
    Keep(made);
    int painted = 0;
    for (CEdge* edge : made) {
      EXPECT_NEAR(edge->GetLength(), c.side, 1e-9);
      EXPECT_EQ(edge->GetCurve(), nullptr);
      EXPECT_EQ(edge->GetStartVertex()->GetPosition().z, 0.0);
      painted += edge->GetMaterial() == paint ? 1 : 0;
    }
    EXPECT_EQ(painted, 1) << "each new edge takes its source edge's material";
    EXPECT_EQ(made[0]->GetEndVertex(), made[1]->GetStartVertex());
    EXPECT_EQ(made[3]->GetEndVertex(), made[0]->GetStartVertex());
    CPoint3d start, end;
    chain.GetOffsetSegment(3, c.distance, start, end);
    EXPECT_TRUE(end.IsEqual(made[0]->GetStartVertex()->GetPosition(), 1e-9)) << "segment 3 closes the polygon";
  }

  const CEdgeChain open = ChainOf(Polyline(square, false));
  std::vector<CEdge*> made;
  EXPECT_EQ(open.OffsetChain(1.0, made, false), 4);
  EXPECT_EQ(made.size(), 3u);
  Keep(made);
}

TEST_F(EdgeChainOffsetTest, ACircleStaysAConcentricArcAlsoReadAsAPolygon) {
  const double half = std::numbers::pi / 24;
  const struct {
    bool polygon;
    double radius;
  } cases[] = {{false, 11.0}, {true, 10.0 + 1.0 / std::cos(half)}};
  for (const auto& c : cases) {
    CArcCurve* source = nullptr;
    std::vector<CEdge*> circle = Circle(24, 10.0, source);
    source->SetPolygonFlag(c.polygon);
    const CEdgeChain chain = ChainOf(circle);
    ASSERT_TRUE(chain.IsPlanar());
    EXPECT_TRUE(chain.CanOffsetAsArc(source, false));
    EXPECT_TRUE(chain.CanOffsetAsArc(source, true));
    std::vector<CEdge*> made;
    chain.OffsetChain(-1.0, made, false);  // outward: the circle runs counter-clockwise
    ASSERT_EQ(made.size(), 24u);
    Keep(made);
    auto* arc = dynamic_cast<CArcCurve*>(made[0]->GetCurve());
    ASSERT_NE(arc, nullptr);
    EXPECT_NEAR(arc->Arc().radius, c.radius, 1e-9);
    EXPECT_EQ(arc->GetPolygonFlag(), c.polygon);
    EXPECT_EQ(arc->GetEdgeCount(), 24);
    EXPECT_EQ(arc->GetStartEdge(), made.front());
    EXPECT_EQ(arc->GetEndEdge(), made.back());
    for (CEdge* edge : made) {
      EXPECT_EQ(edge->GetCurve(), arc);
      EXPECT_NEAR(edge->GetStartVertex()->GetPosition().Distance(CPoint3d(0, 0, 0)), c.radius, 1e-9);
      EXPECT_NEAR(edge->GetLength(), 2 * c.radius * std::sin(half), 1e-9) << "evenly spaced";
      EXPECT_EQ(edge->GetDirectionInCurve(), 1u);
    }
    EXPECT_DOUBLE_EQ(CEdgeChain::ScaleOffsetForPolygon(circle[0], 1.0), 1.0 / std::cos(half));
  }
  // An edge of no arc keeps the distance.
  EXPECT_EQ(CEdgeChain::ScaleOffsetForPolygon(Polyline({{0, 0, 0}, {1, 0, 0}}, false)[0], 2.0), 2.0);
}

TEST_F(EdgeChainOffsetTest, AnArcBetweenTangentEdgesStaysAnArcOfTheNewRadius) {
  // Along +x to (10, 0), a quarter arc about (10, 10) up to (20, 10), then up to (20, 20): the
  // arc meets both straight edges tangentially. Offset by 1 to the left the arc keeps its centre
  // and runs 9 from it.
  std::vector<CPoint3d> points = {{0, 0, 0}, {10, 0, 0}};
  for (int i = 1; i <= 4; ++i) {
    const double a = i * std::numbers::pi / 8;
    points.emplace_back(10 + 10 * std::sin(a), 10 - 10 * std::cos(a), 0);
  }
  points.emplace_back(20, 20, 0);
  std::vector<CEdge*> edges = Polyline(points, false);
  auto* source = new CArcCurve(CPoint3d(10, 10, 0), CVector3d(0, -10, 0), CVector3d(0, 0, 1), 0, std::numbers::pi / 2);
  for (size_t i = 1; i <= 4; ++i) edges[i]->SetCurve(source);
  source->SetStartEdge(edges[1]);
  source->SetEndEdge(edges[4]);
  const CEdgeChain chain = ChainOf(edges);
  ASSERT_TRUE(chain.IsPlanar());
  EXPECT_TRUE(chain.CanOffsetAsArc(source, false));
  std::vector<CEdge*> made;
  chain.OffsetChain(1.0, made, false);
  ASSERT_EQ(made.size(), edges.size());
  Keep(made);
  EXPECT_EQ(made.front()->GetCurve(), nullptr);
  EXPECT_EQ(made.back()->GetCurve(), nullptr);
  EXPECT_NEAR(made.front()->GetStartVertex()->GetPosition().y, 1, 1e-9);
  EXPECT_NEAR(made.back()->GetEndVertex()->GetPosition().x, 19, 1e-9);
  auto* arc = dynamic_cast<CArcCurve*>(made[1]->GetCurve());
  ASSERT_NE(arc, nullptr);
  EXPECT_NEAR(arc->Arc().radius, 9, 1e-9);
  EXPECT_TRUE(arc->Arc().center.IsEqual(CPoint3d(10, 10, 0), 1e-9));
  EXPECT_EQ(arc->GetEdgeCount(), 4);
  for (size_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(made[i]->GetCurve(), arc);
    EXPECT_NEAR(made[i]->GetStartVertex()->GetPosition().Distance(CPoint3d(10, 10, 0)), 9, 1e-9);
    EXPECT_NEAR(made[i]->GetEndVertex()->GetPosition().Distance(CPoint3d(10, 10, 0)), 9, 1e-9);
  }
}

TEST_F(EdgeChainOffsetTest, AnArcMetAtACornerBecomesAPlainCurve) {
  // A straight edge to (10, 0), then a quarter arc about (20, 0) up to (20, 10): the arc leaves
  // the edge at a right angle.
  std::vector<CPoint3d> points = {{0, 0, 0}, {10, 0, 0}};
  for (int i = 1; i <= 4; ++i) {
    const double a = std::numbers::pi - i * std::numbers::pi / 8;
    points.emplace_back(20 + 10 * std::cos(a), 10 * std::sin(a), 0);
  }
  std::vector<CEdge*> edges = Polyline(points, false);
  // The arc runs counter-clockwise from (20, 10) to (10, 0): its edges in reverse chain order.
  auto* source = new CArcCurve(CPoint3d(20, 0, 0), CVector3d(0, 10, 0), CVector3d(0, 0, 1), 0, std::numbers::pi / 2);
  for (size_t i = 1; i < edges.size(); ++i) edges[i]->SetCurve(source);
  source->SetStartEdge(edges.back());
  source->SetEndEdge(edges[1]);
  const CEdgeChain chain = ChainOf(edges);
  ASSERT_TRUE(chain.IsPlanar());
  EXPECT_EQ(chain.FindNeighbourEdge(source, false), edges[0]);
  EXPECT_EQ(chain.FindNeighbourEdge(source, true), nullptr);
  EXPECT_FALSE(chain.CanOffsetAsArc(source, false));
  std::vector<CEdge*> made;
  EXPECT_EQ(chain.OffsetChain(0.5, made, false), 6);
  ASSERT_EQ(made.size(), 5u);
  Keep(made);
  EXPECT_EQ(made[0]->GetCurve(), nullptr);
  CCurveBase* curve = made[1]->GetCurve();
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->GetClassId(), kClassCurve);
  EXPECT_EQ(curve->GetEdgeCount(), 4);
  EXPECT_EQ(curve->GetStartEdge(), made[1]);
  EXPECT_EQ(curve->GetEndEdge(), made[4]);
  EXPECT_FALSE(chain.CanOffsetAsArc(nullptr, false));
}

TEST_F(EdgeChainOffsetTest, TheInvertedPartOfAnInwardOffsetIsCutUnlessRaw) {
  // A body with a tab one inch wide on top; inset by 0.8 the tab's walls cross and its top turns over.
  const std::vector<CPoint3d> outline = {{0, 0, 0},    {10, 0, 0},  {10, 6, 0},  {5.5, 6, 0},
                                         {5.5, 10, 0}, {4.5, 10, 0}, {4.5, 5, 0}, {0, 5, 0}};
  const CEdgeChain chain = ChainOf(Polyline(outline, true));
  std::vector<bool> flags;
  std::vector<CPoint3d> points;
  EXPECT_EQ(chain.GetOffsetPoints(0.8, points, flags), 8);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1);

  std::vector<CEdge*> cut;
  EXPECT_EQ(chain.OffsetChain(0.8, cut, false), 8);
  Keep(cut);
  EXPECT_EQ(cut.size(), 6u);
  for (CEdge* edge : cut) EXPECT_LE(edge->GetStartVertex()->GetPosition().y, 5.2 + 1e-9);

  std::vector<CEdge*> raw;
  EXPECT_EQ(chain.OffsetChain(0.8, raw, true), 8);
  Keep(raw);
  ASSERT_EQ(raw.size(), 8u);
  EXPECT_NEAR(raw[4]->GetStartVertex()->GetPosition().y, 9.2, 1e-9);

  // The preview draws the same pieces in the edge colour; segments shorter than 0.001 are skipped.
  RecordingView view;
  view.options.foreground = kestor::utils::CColor(0xFF1E140Au);
  view.cuts.keep = false;
  chain.DrawOffsetPreview(0.8, view, false);
  ASSERT_EQ(view.colors.size(), 1u);
  EXPECT_EQ(view.colors[0], view.options.foreground);
  ASSERT_EQ(view.cuts.segments.size(), 6u);
  for (size_t i = 0; i < cut.size(); ++i) {
    EXPECT_TRUE(view.cuts.segments[i].first.IsEqual(cut[i]->GetStartVertex()->GetPosition(), 1e-9));
    EXPECT_TRUE(view.cuts.segments[i].second.IsEqual(cut[i]->GetEndVertex()->GetPosition(), 1e-9));
  }
  view.cuts.segments.clear();
  chain.DrawOffsetPreview(0.8, view, true);
  EXPECT_EQ(view.cuts.segments.size(), 8u);
  view.cuts.segments.clear();
  chain.DrawOffsetPreview(0.5, view, true);  // the tab's walls meet: its top has no length
  EXPECT_EQ(view.cuts.segments.size(), 7u);

  // A chain that is not planar draws nothing and picks nothing.
  CEdgeChain line = ChainOf(Polyline({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false));
  view.cuts.segments.clear();
  line.DrawOffsetPreview(1.0, view, false);
  EXPECT_TRUE(view.cuts.segments.empty());
  CPoint3d nearest;
  EXPECT_EQ(line.FindNearestEdge(CPoint3d(0, 0, 0), nearest, nullptr), -1);
}

TEST_F(EdgeChainOffsetTest, TheNearestEdgeIsPickedOnThePlaneAndClippedByTheView) {
  const CEdgeChain square = ChainOf(Polyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true));
  CPoint3d nearest;
  // Above the plane, nearest to edge 1 (x = 10).
  EXPECT_EQ(square.FindNearestEdge(CPoint3d(9, 5, 7), nearest, nullptr), 1);
  EXPECT_TRUE(nearest.IsEqual(CPoint3d(10, 5, 0), 1e-9));
  // A corner is as near to edges 0 and 1: the first wins.
  EXPECT_EQ(square.FindNearestEdge(CPoint3d(11, -1, 0), nearest, nullptr), 0);
  EXPECT_TRUE(nearest.IsEqual(CPoint3d(10, 0, 0), 1e-9));
  // The view's section planes keep x <= 4: edge 1 is cut away, edges 0 and 2 end at x = 4.
  RecordingView view;
  view.cuts.limit = 4;
  EXPECT_EQ(square.FindNearestEdge(CPoint3d(9, 5, 0), nearest, &view), 0);
  EXPECT_TRUE(nearest.IsEqual(CPoint3d(4, 0, 0), 1e-9));
}

}  // namespace edge_chain_offset_test
