// The stretch check and its motion constraint: which neighbouring faces a move keeps planar, the
// refusal texts in the order the checks run, translated curved strips, and the constraint that
// keeps the neighbours planar during a drag.
#include "EditingTestSupport.h"
#include "ArcCurve.h"
#include "Loop.h"
#include "StretchHelper.h"
#include "UndoManager.h"

#include <cmath>
#include <numbers>
#include <string>

namespace stretch_helper_test {

using namespace editing_test;
using kestor::geometry::CMotionConstraintParallelToLine;
using kestor::geometry::CUnitVector3d;

constexpr const char* kHoles = "adjacent face has holes";
constexpr const char* kCorner = "Cannot move face - face touching at corner must be a triangle.";
constexpr const char* kNonPlanar = "Stretch would result in non-planar face";
constexpr const char* kNonParallel = "adjacent face has non-parallel edge";

class StretchHelperTest : public EditingTest {
 protected:
  CEdge* EdgeBetween(CVertex* a, CVertex* b) {
    if (CEdge* edge = a->FindEdgeTo(b)) return edge;
    auto* edge = new CEdge(a, b, false);
    root->Add(edge);
    return edge;
  }
  // A face through the corners in order, its plane oriented by them.
  CFace* Poly(const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> edges;
    std::vector<CPoint3d> points;
    for (size_t i = 0; i < corners.size(); ++i) {
      edges.push_back(EdgeBetween(corners[i], corners[(i + 1) % corners.size()]));
      points.push_back(corners[i]->GetPosition());
    }
    CPlane3d plane;
    EXPECT_TRUE(plane.FitToPoints(points));
    return Face(*root, edges, plane);
  }
  // A unit cube's vertices: 0-3 the bottom counter-clockwise from the origin, 4-7 above them.
  struct Cube {
    std::vector<CVertex*> v;
    CFace* top = nullptr;
  };
  Cube MakeCube() {
    Cube c;
    for (int z = 0; z < 2; ++z) {
      for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) c.v.push_back(V(x, y, z));
    }
    const auto& v = c.v;
    Poly({v[0], v[3], v[2], v[1]});
    c.top = Poly({v[4], v[5], v[6], v[7]});
    for (int i = 0; i < 4; ++i) Poly({v[static_cast<size_t>(i)], v[static_cast<size_t>((i + 1) % 4)], v[static_cast<size_t>((i + 1) % 4 + 4)], v[static_cast<size_t>(i + 4)]});
    return c;
  }
  // A circular arc of `segments` edges about the centre, from angle 0 to `sweep` about the normal.
  std::vector<CVertex*> Arc(const CPoint3d& center, const CVector3d& xAxis, const CVector3d& normal, double sweep,
                            int segments, CArcCurve*& curve) {
    curve = new CArcCurve(center, xAxis, normal, 0, sweep);
    std::vector<CVertex*> vertices;
    for (int i = 0; i <= segments; ++i) vertices.push_back(new CVertex(curve->Arc().PointAt(sweep * i / segments)));
    std::vector<CEdge*> edges;
    for (int i = 0; i < segments; ++i) {
      edges.push_back(EdgeBetween(vertices[static_cast<size_t>(i)], vertices[static_cast<size_t>(i + 1)]));
      edges.back()->SetCurve(curve);
    }
    curve->SetStartEdge(edges.front());
    curve->SetEndEdge(edges.back());
    return vertices;
  }
  static std::string Check(CStretchHelper& helper, const CVector3d& direction) {
    return helper.CheckMove(direction).ToUtf8();
  }
};

TEST_F(StretchHelperTest, ACubesTopMovesUpButOneCornerDoesNot) {
  Cube cube = MakeCube();
  CStretchHelper top;
  EXPECT_TRUE(top.IsStretch());
  top.AddEntity(cube.top);
  EXPECT_EQ(Check(top, CVector3d(0, 0, 1)), "");
  const std::vector<CFace*> sides = top.GetFoldFaces();
  EXPECT_EQ(sides.size(), 4u) << "the side faces are refitted after the move";
  EXPECT_EQ(std::count(sides.begin(), sides.end(), cube.top), 0);

  CStretchHelper corner;
  corner.AddEntity(cube.v[6]);
  EXPECT_EQ(Check(corner, CVector3d(0, 0, 1)), kCorner);
  corner.Reset();
  EXPECT_TRUE(corner.GetMovingEntities().empty());
  EXPECT_TRUE(corner.IsStretch());
  EXPECT_EQ(Check(corner, CVector3d(0, 0, 1)), "");
}

TEST_F(StretchHelperTest, TheNeighbourOfMovingEdgesStaysPlanarOnlyAsAParallelStrip) {
  // Moved up out of the face in z = 0; the moving edges are the face's edges named.
  const struct {
    std::vector<CPoint3d> corners;
    std::vector<int> moving;  // edge i joins corner i to corner i + 1
    const char* expected;
  } cases[] = {
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}, {1}, ""},                 // rectangle
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {2, 5, 0}}, {1}, kNonParallel},       // trapezoid
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}}, {0, 1}, kNonPlanar},      // two moving edges
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}}, {0, 1}, ""},                         // a triangle always
      {{{0, 0, 0}, {10, 0, 0}, {10, 5, 0}, {5, 8, 0}, {0, 5, 0}}, {1}, kNonParallel},  // a bent far side
  };
  for (const auto& c : cases) {
    std::vector<CVertex*> corners;
    for (const CPoint3d& p : c.corners) corners.push_back(new CVertex(p));
    Poly(corners);
    CStretchHelper helper;
    for (int i : c.moving) helper.AddEntity(corners[static_cast<size_t>(i)]->FindEdgeTo(corners[static_cast<size_t>(i + 1) % corners.size()]));
    EXPECT_EQ(Check(helper, CVector3d(0, 0, 1)), c.expected) << c.corners.size() << " corners";
    // Moving within the face's plane never bends it.
    EXPECT_EQ(Check(helper, CVector3d(3, 4, 0)), "");
  }
}

TEST_F(StretchHelperTest, AWallWhoseWindowHasRevealsRefusesAMoveOutOfItsPlane) {
  for (const bool reveals : {true, false}) {
    // The wall in y = 0, its window from (4, 4) to (6, 6); the reveals run one inch into y.
    std::vector<CVertex*> wall = {V(0, 0, 0), V(10, 0, 0), V(10, 0, 10), V(0, 0, 10)};
    CFace* face = Poly(wall);
    std::vector<CVertex*> hole = {V(4, 0, 4), V(4, 0, 6), V(6, 0, 6), V(6, 0, 4)};
    std::vector<CEdge*> holeEdges;
    for (size_t i = 0; i < 4; ++i) holeEdges.push_back(EdgeBetween(hole[i], hole[(i + 1) % 4]));
    face->AddInnerLoop(new CLoop(4, holeEdges.data(), face->GetNormal()));
    if (reveals) {
      std::vector<CVertex*> back;
      for (CVertex* h : hole) back.push_back(V(h->GetPosition().x, 1, h->GetPosition().z));
      for (size_t i = 0; i < 4; ++i) Poly({hole[i], hole[(i + 1) % 4], back[(i + 1) % 4], back[i]});
    }
    EXPECT_EQ(CStretchHelper::CheckHoles(face), !reveals);
    CStretchHelper helper;
    helper.AddEntity(wall[2]->FindEdgeTo(wall[3]));
    EXPECT_EQ(Check(helper, CVector3d(0, 1, 0)), reveals ? kHoles : "");
  }
}

TEST_F(StretchHelperTest, ACurvedStripBetweenTranslatedArcsPassesInBothArcDirections) {
  const double quarter = std::numbers::pi / 2;
  const CVector3d across = CVector3d(1, 1, 0) * (1 / std::sqrt(2.0));
  const struct {
    bool reversed;     // the upper arc runs the other way
    double upperRadius;
    CVector3d direction;
    const char* expected;
  } cases[] = {
      {false, 10, across, ""},
      {true, 10, across, ""},
      {false, 10, CVector3d(1, 1, 1), kCorner},  // not across the arcs' normal
      {true, 10, CVector3d(1, 1, 1), kCorner},
      {false, 11, across, kCorner},  // the upper arc is no translate
  };
  for (const auto& c : cases) {
    CArcCurve* lower = nullptr;
    CArcCurve* upper = nullptr;
    std::vector<CVertex*> a = Arc(CPoint3d(0, 0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), quarter, 2, lower);
    std::vector<CVertex*> b;
    if (c.reversed) {
      b = Arc(CPoint3d(0, 0, 2), CVector3d(0, c.upperRadius, 0), CVector3d(0, 0, -1), quarter, 2, upper);
      std::reverse(b.begin(), b.end());
    } else {
      b = Arc(CPoint3d(0, 0, 2), CVector3d(c.upperRadius, 0, 0), CVector3d(0, 0, 1), quarter, 2, upper);
    }
    Poly({a[0], a[1], b[1], b[0]});
    Poly({a[1], a[2], b[2], b[1]});
    CStretchHelper helper;
    helper.AddEntity(a[0]);
    EXPECT_EQ(Check(helper, c.direction), c.expected) << c.reversed << " " << c.upperRadius;
    if (*c.expected == '\0') {
      EXPECT_EQ(helper.GetFoldFaces().size(), 2u);
    }
  }
}

TEST_F(StretchHelperTest, TheConstraintKeepsTheNeighboursPlanar) {
  // Nothing to move, a cube's top (its sides stay parallel strips whatever the direction), one
  // corner of the cube (held by three planes).
  CStretchHelper none;
  EXPECT_EQ(none.GetConstraint()->GetDegreesOfFreedom(), 3);
  Cube cube = MakeCube();
  CStretchHelper top;
  top.AddEntity(cube.top);
  EXPECT_EQ(top.GetConstraint()->GetDegreesOfFreedom(), 3);
  CStretchHelper corner;
  corner.AddEntity(cube.v[6]);
  const auto held = corner.GetConstraint();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetDegreesOfFreedom(), 0);
  EXPECT_EQ(corner.GetFoldFaces().size(), 3u);
}

TEST_F(StretchHelperTest, AnArcsMiddleVertexMovesAlongItsRadiusOnly) {
  const double quarter = std::numbers::pi / 2;
  const CUnitVector3d radial(CVector3d(1, 1, 0));
  for (const bool withFace : {false, true}) {
    CArcCurve* curve = nullptr;
    std::vector<CVertex*> arc = Arc(CPoint3d(0, 0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), quarter, 4, curve);
    if (withFace) {
      std::vector<CVertex*> sector = {V(0, 0)};
      sector.insert(sector.end(), arc.begin(), arc.end());
      Poly(sector);
    }
    CStretchHelper helper;
    helper.AddEntity(arc[2]);
    const auto constraint = helper.GetConstraint();
    const auto* line = dynamic_cast<const CMotionConstraintParallelToLine*>(constraint.get());
    ASSERT_NE(line, nullptr) << withFace;
    EXPECT_TRUE(line->direction.IsParallel(radial));
    EXPECT_EQ(helper.GetFoldFaces().size(), withFace ? 1u : 0u);
  }

  // The hint of an arc edge gives the radial direction at the arc's middle angle.
  CArcCurve* curve = nullptr;
  std::vector<CVertex*> arc = Arc(CPoint3d(0, 0, 0), CVector3d(0, 10, 0), CVector3d(0, 0, 1), quarter, 3, curve);
  CStretchHelper hinted;
  hinted.AddEntity(EdgeBetween(V(50, 50), V(51, 50))->GetStartVertex());
  hinted.SetHint(arc[0]->FindEdgeTo(arc[1]), nullptr, 1, 0);
  const auto constraint = hinted.GetConstraint();
  const auto* line = dynamic_cast<const CMotionConstraintParallelToLine*>(constraint.get());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->direction.IsParallel(CUnitVector3d(CVector3d(-1, 1, 0))));
}

TEST_F(StretchHelperTest, AStretchIsAnAutoFoldThatNeverSplitsAndHearsErasures) {
  CUndoHistory* previous = GetCurrentUndoManager();
  CUndoManager* undo = model->GetUndoManager();
  SetCurrentUndoManager(undo);
  const size_t listeners = undo->GetListeners().GetCount();
  Cube cube = MakeCube();
  {
    CStretchHelper top;
    EXPECT_EQ(undo->GetListeners().GetCount(), listeners + 1) << "registered once, by the auto-fold";
    top.AddEntity(cube.top);
    ASSERT_EQ(Check(top, CVector3d(0, 0, 1)), "");
    top.Prepare(root, nullptr);
    top.Finish(root, nullptr);
    EXPECT_EQ(top.GetFoldFaces().size(), 4u) << "the stretch flag keeps the split away";
    EXPECT_TRUE(top.GetNewFaces().empty());
    EXPECT_EQ(InRoot<CFace>(kClassFace).size(), 6u);
    // An erased side face leaves the fold faces before the refit could reach it.
    CFace* side = top.GetFoldFaces().front();
    root->RemoveAndEraseEntity(side);
    const std::vector<CFace*> left = top.GetFoldFaces();
    EXPECT_EQ(left.size(), 3u);
    EXPECT_EQ(std::count(left.begin(), left.end(), side), 0);

    // An arc's middle vertex left alone in the moving set after the edge before it was erased
    // is the one moving entity again.
    CArcCurve* curve = nullptr;
    std::vector<CVertex*> arc = Arc(CPoint3d(40, 0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), std::numbers::pi / 2, 4, curve);
    CStretchHelper middle;
    CEdge* loose = EdgeBetween(V(90, 90), V(91, 90));
    middle.AddEntity(loose);
    middle.AddEntity(arc[2]);
    root->RemoveAndEraseEntity(loose);
    EXPECT_EQ(middle.GetMovingEntities(), std::vector<CEntity*>{arc[2]});
    const auto constraint = middle.GetConstraint();
    const auto* line = dynamic_cast<const CMotionConstraintParallelToLine*>(constraint.get());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->direction.IsParallel(CUnitVector3d(CVector3d(1, 1, 0))));
  }
  EXPECT_EQ(undo->GetListeners().GetCount(), listeners);
  SetCurrentUndoManager(previous);
}

}  // namespace stretch_helper_test
