// Curve edits: the arc parameter check in the order of its texts, and moving a curve's vertices
// with the faces around them refitted, or triangulated where they no longer fit a plane.
#include "EditingTestSupport.h"
#include "ArcCurve.h"
#include "CurveEditing.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace curve_editing_test {

using namespace editing_test;

class CurveEditingTest : public EditingTest {
 protected:
  static int FacesIn(const CComponent& component) {
    int count = 0;
    for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++count;
    }
    return count;
  }
};

TEST_F(CurveEditingTest, ArcParametersAreRefusedInTheOrderOfTheTexts) {
  const double pi = std::numbers::pi;
  const struct {
    double radius;
    int32_t segments;
    double angle;
    std::string expected;
  } cases[] = {
      {2e9, 1000000, 1e-9, "Radius too large."},  // every other test would fail too
      {std::numeric_limits<double>::quiet_NaN(), 12, pi, "Radius too large."},
      {1e-4, 10, 2 * pi, "Radius is too small or number of segments is too large for given angle."},
      {10, 0, pi, "Radius is too small or number of segments is too large for given angle."},
      {10, 12, std::numeric_limits<double>::infinity(), "Radius is too small or number of segments is too large for given angle."},
      {0.01, 1, 2 * pi, "Radius is too small."},
      {1, 1000, pi / 2, "Number of segments is too large for given angle and radius."},
      {10, 24, pi / 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckArcParameters(c.radius, c.segments, c.angle).ToUtf8(), c.expected) << c.radius << " " << c.segments;
  }
  EXPECT_EQ(LastEdgeLengthMessage().ToUtf8(), "Length of last edge cannot be changed");
}

TEST_F(CurveEditingTest, MovedCurveVerticesRefitOrSplitTheFacesAround) {
  // A square whose top side is a curve of two edges through (5, 10).
  CVertex* a = V(0, 0);
  CVertex* b = V(10, 0);
  CVertex* c = V(10, 10);
  CVertex* m = V(5, 10);
  CVertex* d = V(0, 10);
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = Ring(*root, {a, b, c, m, d});
  edges[2]->SetCurve(curve);
  edges[3]->SetCurve(curve);
  curve->SetStartEdge(edges[2]);
  curve->SetEndEdge(edges[3]);
  Face(*root, edges, CPlane3d(0, 0, 1, 0));
  std::vector<kestor::geometry::CPoint3d> positions = {{10, 10, 0}, {5, 12, 0}, {0, 10, 0}};

  const std::string refused = "Cannot move selected objects!";
  EXPECT_EQ(MoveCurveVertices(curve, {positions[0], positions[1]}).ToUtf8(), refused);
  EXPECT_EQ(MoveCurveVertices(curve, {positions[0], {5, std::nan(""), 0}, positions[2]}).ToUtf8(), refused);
  EXPECT_TRUE(m->GetPosition().IsEqual(CPoint3d(5, 10, 0), 1e-9));

  // Within the plane: the face is refitted and stays one.
  EXPECT_EQ(MoveCurveVertices(curve, positions).ToUtf8(), "");
  EXPECT_TRUE(m->GetPosition().IsEqual(CPoint3d(5, 12, 0), 1e-9));
  EXPECT_EQ(FacesIn(*root), 1);
  // Out of it: the pentagon no longer fits a plane and is triangulated.
  positions[1] = CPoint3d(5, 12, 3);
  EXPECT_EQ(MoveCurveVertices(curve, positions).ToUtf8(), "");
  EXPECT_GT(FacesIn(*root), 1);
}

// An arc of `segments` edges in the root component.
static std::vector<CVertex*> ArcIn(CComponent& component, const CPoint3d& center, const CVector3d& xAxis,
                                   const CVector3d& normal, double sweep, int segments, CArcCurve*& curve) {
  curve = new CArcCurve(center, xAxis, normal, 0, sweep);
  std::vector<CVertex*> vertices;
  for (int i = 0; i <= segments; ++i) vertices.push_back(new CVertex(curve->Arc().PointAt(sweep * i / segments)));
  std::vector<CEdge*> edges;
  for (int i = 0; i < segments; ++i) {
    edges.push_back(new CEdge(vertices[static_cast<size_t>(i)], vertices[static_cast<size_t>(i + 1)], false));
    edges.back()->SetCurve(curve);
    component.Add(edges.back());
  }
  curve->SetStartEdge(edges.front());
  curve->SetEndEdge(edges.back());
  return vertices;
}

TEST_F(CurveEditingTest, AFilletKeepsBothTangenciesAndAFreeArcItsChord) {
  const double quarter = std::numbers::pi / 2;
  // A fillet of radius 2 in the corner between a horizontal and a vertical edge.
  CArcCurve* fillet = nullptr;
  std::vector<CVertex*> f = ArcIn(*root, CPoint3d(2, 2, 0), CVector3d(0, -2, 0), CVector3d(0, 0, -1), quarter, 4, fillet);
  root->Add(new CEdge(V(10, 0), f.front(), false));
  root->Add(new CEdge(f.back(), V(0, 10), false));
  ASSERT_TRUE(fillet->IsTangentAt(f.front()));
  ASSERT_TRUE(fillet->IsTangentAt(f.back()));
  EXPECT_EQ(SetArcRadius(fillet, 4).ToUtf8(), "");
  EXPECT_TRUE(fillet->Arc().center.IsEqual(CPoint3d(4, 4, 0), 1e-9));
  EXPECT_NEAR(fillet->Arc().radius, 4, 1e-9);
  EXPECT_TRUE(f.front()->GetPosition().IsEqual(CPoint3d(4, 0, 0), 1e-9));
  EXPECT_TRUE(f.back()->GetPosition().IsEqual(CPoint3d(0, 4, 0), 1e-9));
  for (CVertex* v : f) EXPECT_NEAR(v->GetPosition().Distance(CPoint3d(4, 4, 0)), 4, 1e-9);
  EXPECT_TRUE(fillet->IsTangentAt(f.front()));
  EXPECT_TRUE(fillet->IsTangentAt(f.back()));

  // Only the start runs on tangentially: it slides along its edge, the free end stays.
  CArcCurve* half = nullptr;
  std::vector<CVertex*> h = ArcIn(*root, CPoint3d(22, 2, 0), CVector3d(0, -2, 0), CVector3d(0, 0, -1), quarter, 4, half);
  root->Add(new CEdge(V(30, 0), h.front(), false));
  EXPECT_EQ(SetArcRadius(half, 4).ToUtf8(), "");
  const CPoint3d moved(20 + std::sqrt(12.0), 0, 0);
  EXPECT_TRUE(h.front()->GetPosition().IsEqual(moved, 1e-9));
  EXPECT_TRUE(h.back()->GetPosition().IsEqual(CPoint3d(20, 2, 0), 1e-9));
  for (CVertex* v : h) EXPECT_NEAR(v->GetPosition().Distance(half->Arc().center), 4, 1e-9);
  EXPECT_TRUE(half->IsTangentAt(h.front()));

  // A free quarter arc keeps its chord and its side of it; below half the chord the centre stays.
  CArcCurve* free = nullptr;
  std::vector<CVertex*> a = ArcIn(*root, CPoint3d(0, 0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), quarter, 3, free);
  EXPECT_EQ(SetArcRadius(free, 20).ToUtf8(), "");
  EXPECT_TRUE(a.front()->GetPosition().IsEqual(CPoint3d(10, 0, 0), 1e-9));
  EXPECT_TRUE(a.back()->GetPosition().IsEqual(CPoint3d(0, 10, 0), 1e-9));
  const CPoint3d center = free->Arc().center;
  EXPECT_LT(center.x, 0.0);
  for (CVertex* v : a) EXPECT_NEAR(v->GetPosition().Distance(center), 20, 1e-9);
  SetArcRadius(free, 5);
  EXPECT_TRUE(free->Arc().center.IsEqual(center, 1e-9));
  for (CVertex* v : a) EXPECT_NEAR(v->GetPosition().Distance(center), 5, 1e-9);
  // Not a radius: nothing changes.
  const CPoint3d before = a[1]->GetPosition();
  for (double bad : {0.0, -3.0, std::nan("")}) EXPECT_EQ(SetArcRadius(free, bad).ToUtf8(), "");
  EXPECT_TRUE(a[1]->GetPosition().IsEqual(before, 0.0 + 1e-12));
  EXPECT_NEAR(free->Arc().radius, 5, 1e-9);
}

TEST_F(CurveEditingTest, AnEdgeTakesItsLengthAtTheEndThatMayMove) {
  const std::string corner = "Cannot move face - face touching at corner must be a triangle.";
  // The edge runs along x from `from` to `to`; each end may sit on the corner of a square lying in
  // z = 0 (the move stays in its plane) or standing in x = const (the move would bend it).
  enum End { kFree, kLying, kStanding };
  const struct {
    End from, to;
    double length;
    bool fromMoves, toMoves;
    std::string expected;
  } cases[] = {
      {kFree, kLying, 14, true, false, ""},        // the free start, though it is not the end vertex
      {kLying, kFree, 14, false, true, ""},
      {kLying, kStanding, 14, true, false, ""},    // the end may not move: the start does
      {kStanding, kLying, 6, false, true, ""},
      {kStanding, kStanding, 14, false, false, corner},
      {kFree, kFree, 0.0005, false, false, "Rejecting zero length segment"},
      {kFree, kFree, std::nan(""), false, false, "Rejecting zero length segment"},
  };
  double x = 0;
  for (const auto& c : cases) {
    x += 100;
    CVertex* from = V(x, 0);
    CVertex* to = V(x + 10, 0);
    const auto square = [&](CVertex* at, End end, double away) {
      const CPoint3d o = at->GetPosition();
      if (end == kLying) {
        Face(*root, Ring(*root, {at, V(o.x, 10), V(o.x + away, 10), V(o.x + away, 0)}), CPlane3d(0, 0, 1, 0));
      } else if (end == kStanding) {
        Face(*root, Ring(*root, {at, V(o.x, 10), V(o.x, 10, 10), V(o.x, 0, 10)}), CPlane3d(1, 0, 0, -o.x));
      }
    };
    square(from, c.from, -10);
    square(to, c.to, 10);
    auto* edge = new CEdge(from, to, false);
    root->Add(edge);
    EXPECT_EQ(SetEdgeLength(edge, c.length).ToUtf8(), c.expected) << x;
    const double length = c.expected.empty() ? c.length : 10;
    EXPECT_NEAR(edge->GetStartVertex()->GetPosition().x, c.fromMoves ? x + 10 - length : x, 1e-9) << x;
    EXPECT_NEAR(edge->GetEndVertex()->GetPosition().x, c.toMoves ? x + length : x + 10, 1e-9) << x;
  }
  EXPECT_EQ(SetEdgeLength(nullptr, 5).ToUtf8(), "Rejecting zero length segment");
}

TEST_F(CurveEditingTest, ACirclesHoleTakesANewSegmentCountAndStaysAHole) {
  // A square with a circular hole of eight edges about (5, 5).
  Face(*root, Ring(*root, {V(0, 0), V(10, 0), V(10, 10), V(0, 10)}), CPlane3d(0, 0, 1, 0));
  CFace* face = InRoot<CFace>(kClassFace).front();
  auto* circle = new CArcCurve(CPoint3d(5, 5, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, 2 * std::numbers::pi);
  std::vector<CVertex*> rim;
  for (int i = 0; i < 8; ++i) rim.push_back(new CVertex(circle->Arc().PointAt(2 * std::numbers::pi * i / 8)));
  std::vector<CEdge*> edges = Ring(*root, rim);
  for (CEdge* edge : edges) edge->SetCurve(circle);
  circle->SetStartEdge(edges.front());
  circle->SetEndEdge(edges.back());
  face->AddInnerLoop(new CLoop(8, edges.data(), face->GetNormal()));

  const std::string refused = "This should never happen - contact tech support, please";
  for (int32_t bad : {8, 0, -3}) EXPECT_EQ(SetCurveSegmentCount(circle, bad).ToUtf8(), refused) << bad;
  EXPECT_EQ(circle->GetEdgeCount(), 8);

  EXPECT_EQ(SetCurveSegmentCount(circle, 12).ToUtf8(), "");
  ASSERT_EQ(InRoot<CFace>(kClassFace).size(), 1u);
  face = InRoot<CFace>(kClassFace).front();
  ASSERT_EQ(face->GetNumLoops(), 2);
  const CLoop* hole = face->GetLoop(0)->IsOuter() ? face->GetLoop(1) : face->GetLoop(0);
  EXPECT_EQ(hole->GetNumEdgeUses(), 12);
  EXPECT_EQ(circle->GetEdgeCount(), 12);
  EXPECT_EQ(InRoot<CEdge>(kClassEdge).size(), 16u);
  std::vector<CVertex*> vertices;
  circle->GetVertices(vertices);
  EXPECT_EQ(vertices.front(), vertices.back()) << "the ends are joined";
  hole->ForEachEdge([&](CEdge* edge) {
    EXPECT_EQ(edge->GetCurve(), circle);
    EXPECT_NEAR(edge->GetStartVertex()->GetPosition().Distance(CPoint3d(5, 5, 0)), 2, 1e-9);
    return true;
  });
  EXPECT_NEAR(face->GetArea(), 100 - 12 * 0.5 * 4 * std::sin(2 * std::numbers::pi / 12), 1e-6);
}

TEST_F(CurveEditingTest, AnArcBetweenTwoFacesIsReSegmentedInBothLoops) {
  // A quarter arc of four edges about the origin, between its sector and the rest of the square
  // (10, 10): the sector runs along the arc, the rest against it.
  auto* arc = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), 0, std::numbers::pi / 2);
  std::vector<CVertex*> rim;
  for (int i = 0; i <= 4; ++i) rim.push_back(new CVertex(arc->Arc().PointAt(std::numbers::pi / 2 * i / 4)));
  std::vector<CEdge*> arcEdges;
  for (size_t i = 0; i < 4; ++i) {
    arcEdges.push_back(new CEdge(rim[i], rim[i + 1], false));
    arcEdges.back()->SetCurve(arc);
    root->Add(arcEdges.back());
  }
  arc->SetStartEdge(arcEdges.front());
  arc->SetEndEdge(arcEdges.back());
  CVertex* origin = V(0, 0);
  CVertex* corner = V(10, 10);
  const auto straight = [&](CVertex* a, CVertex* b) {
    auto* edge = new CEdge(a, b, false);
    root->Add(edge);
    return edge;
  };
  std::vector<CEdge*> sector = {straight(origin, rim.front())};
  sector.insert(sector.end(), arcEdges.begin(), arcEdges.end());
  sector.push_back(straight(rim.back(), origin));
  std::vector<CEdge*> rest = {straight(rim.front(), corner), straight(corner, rim.back())};
  rest.insert(rest.end(), arcEdges.rbegin(), arcEdges.rend());
  Face(*root, sector, CPlane3d(0, 0, 1, 0));
  Face(*root, rest, CPlane3d(0, 0, 1, 0));

  EXPECT_EQ(SetCurveSegmentCount(arc, 6).ToUtf8(), "");
  EXPECT_EQ(arc->GetEdgeCount(), 6);
  const std::vector<CFace*> faces = InRoot<CFace>(kClassFace);
  ASSERT_EQ(faces.size(), 2u);
  const double chords = 6 * 0.5 * 100 * std::sin(std::numbers::pi / 12);
  double total = 0;
  for (CFace* face : faces) {
    ASSERT_EQ(face->GetNumLoops(), 1);
    EXPECT_EQ(face->GetOuterLoop()->GetNumEdgeUses(), face->GetNumVertices());
    total += face->GetArea();
    const double area = face->GetArea();
    EXPECT_TRUE(std::fabs(area - chords) < 1e-6 || std::fabs(area - (100 - chords)) < 1e-6) << area;
  }
  EXPECT_NEAR(total, 100, 1e-6);
  EXPECT_EQ(InRoot<CEdge>(kClassEdge).size(), 10u);
}

}  // namespace curve_editing_test
