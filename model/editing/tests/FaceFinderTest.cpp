// The face finder: loops that new edges close become faces, oriented and placed among the
// coplanar faces; edges across a face split it or join its loops; a cutting definition gets its
// openings and cuts the wall it is exploded on.
#include "ComponentBehavior.h"
#include "EditingTestSupport.h"
#include "FaceFinder.h"
#include "Loop.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PerimeterFinder.h"
#include "PlacementExplode.h"
#include "Relationship.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace face_finder_test {

using namespace editing_test;

class FaceFinderTest : public EditingTest {
 protected:
  CEdge* Edge(CVertex* a, CVertex* b) {
    auto* edge = new CEdge(a, b, false);
    root->Add(edge);
    return edge;
  }
  // The vertices of a strip of n unit squares: its bottom row at y = 0, its top row at y = 1.
  void StripVertices(int n, std::vector<CVertex*>& low, std::vector<CVertex*>& high) {
    for (int i = 0; i <= n; ++i) {
      low.push_back(V(i, 0));
      high.push_back(V(i, 1));
    }
  }
  // Draws the edges one by one, closing faces as they come; answers the faces made.
  std::vector<CFace*> Draw(const std::vector<std::pair<CVertex*, CVertex*>>& edges, bool requireEnclosing = false) {
    std::vector<CFace*> made;
    for (const auto& [a, b] : edges) {
      CEdge* edge = Edge(a, b);
      CFaceFinder finder(root);
      finder.FindFaces(edge, requireEnclosing);
      for (int32_t i = 0; i < finder.GetFaceCount(); ++i) made.push_back(finder.GetFace(i));
      finder.AddFoundFacesTo(root);
    }
    return made;
  }
  static std::vector<CVertex*> Corners(double x0, double y0, double x1, double y1, double z = 0) {
    return {V(x0, y0, z), V(x1, y0, z), V(x1, y1, z), V(x0, y1, z)};
  }
  // A face over a ring of new edges, normal +z.
  CFace* Square(double x0, double y0, double x1, double y1) {
    return Face(*root, Ring(*root, Corners(x0, y0, x1, y1)), CPlane3d(0, 0, 1, 0));
  }
  int FacesInRoot() const {
    int count = 0;
    for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++count;
    }
    return count;
  }
};

TEST_F(FaceFinderTest, TheFourthEdgeOfASquareMakesAFaceDownOnTheGroundUpAbove) {
  for (double z : {0.0, 5.0}) {
    SCOPED_TRACE(z);
    std::vector<CVertex*> c = Corners(10 * z, 0, 10 * z + 1, 1, z);
    std::vector<CFace*> faces = Draw({{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}});
    EXPECT_TRUE(faces.empty()) << "an open chain closes nothing";
    faces = Draw({{c[3], c[0]}});
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0]->GetOuterLoop()->GetNumEdgeUses(), 4);
    EXPECT_EQ(faces[0]->GetNormal().z, z == 0 ? -1.0 : 1.0);
  }
}

TEST_F(FaceFinderTest, EdgesThatCannotCloseAnythingAnswerFalse) {
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CFaceFinder finder(root);
  EXPECT_FALSE(finder.FindFaces(nullptr, false));
  EXPECT_FALSE(finder.FindFaces(Edge(a, b), false)) << "an end with only this edge";
  CVertex* c = V(0, 0.0004);
  Edge(a, V(-1, 0));
  Edge(c, V(-1, 1));
  EXPECT_FALSE(finder.FindFaces(Edge(a, c), false)) << "both ends within the tolerance";
  EXPECT_EQ(finder.GetFaceCount(), 0);
  auto detached = std::make_unique<CEdge>();
  EXPECT_FALSE(finder.FindFaces(detached.get(), false)) << "an edge without vertices";
}

TEST_F(FaceFinderTest, RequireEnclosingFaceMakesFacesOnlyInsideACoplanarFace) {
  // In open space: nothing.
  std::vector<CVertex*> c = Corners(20, 0, 21, 1);
  Draw({{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}}, true);
  CEdge* closing = Edge(c[3], c[0]);
  {
    CFaceFinder finder(root);
    EXPECT_FALSE(finder.FindFaces(closing, true));
    EXPECT_EQ(finder.GetFaceCount(), 0);
  }
  EXPECT_EQ(FacesInRoot(), 0);
  // Strictly inside a face: a new face and a hole.
  CFace* floor = Square(0, 0, 10, 10);
  std::vector<CVertex*> d = Corners(2, 2, 4, 4);
  Draw({{d[0], d[1]}, {d[1], d[2]}, {d[2], d[3]}}, true);
  CEdge* last = Edge(d[3], d[0]);
  CFaceFinder finder(root);
  EXPECT_TRUE(finder.FindFaces(last, true));
  ASSERT_EQ(finder.GetFaceCount(), 1);
  ASSERT_EQ(floor->GetNumLoops(), 2);
  EXPECT_TRUE(last->IsUsedByFace(floor)) << "the hole runs along the new edges";
  EXPECT_EQ(finder.GetFace(0)->GetNormal().z, 1.0) << "the way of the face it lies in";
  finder.AddFoundFacesTo(root);
}

TEST_F(FaceFinderTest, AnEdgeAcrossAFaceSplitsItAndAnEdgeToAHoleJoinsTheLoops) {
  CFace* floor = Square(0, 0, 10, 10);
  CVertex* a = floor->GetOuterLoop()->GetFirstUse()->GetStartVertex();
  CVertex* opposite = floor->GetOuterLoop()->GetFirstUse()->GetNext()->GetNext()->GetStartVertex();
  CEdge* across = Edge(a, opposite);
  {
    CFaceFinder finder(root);
    EXPECT_TRUE(finder.FindFaces(across, false));
    ASSERT_EQ(finder.GetFaceCount(), 1) << "the split gives one new face";
    EXPECT_EQ(across->GetNumFaces(), 2);
    EXPECT_EQ(floor->GetOuterLoop()->GetNumEdgeUses(), 3);
    EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), 3);
    finder.AddFoundFacesTo(root);
  }

  // A face with a hole; an edge from the hole to the outline makes one loop.
  CFace* wall = Face(*root, Ring(*root, Corners(20, 0, 30, 10)), CPlane3d(0, 0, 1, 0));
  std::vector<CVertex*> h = Corners(24, 4, 26, 6);
  auto* hole = new CLoop(4, Ring(*root, h).data(), wall->GetNormal());
  wall->AddInnerLoop(hole);
  CVertex* outline = wall->GetOuterLoop()->GetFirstUse()->GetStartVertex();
  CEdge* bridge = Edge(outline, h[0]);
  CFaceFinder finder(root);
  EXPECT_TRUE(finder.FindFaces(bridge, false));
  EXPECT_EQ(finder.GetFaceCount(), 0) << "no new face";
  EXPECT_EQ(wall->GetNumLoops(), 1);
  EXPECT_EQ(wall->GetOuterLoop()->GetNumEdgeUses(), 10) << "4 + 4 + the bridge twice";
}

TEST_F(FaceFinderTest, ATiedTurnIsRetriedAndAClockwiseLoopAfterAChoiceIsRefused) {
  // At b two edges leave in exactly the same direction; the first listed ends in nothing.
  {
    std::vector<CVertex*> c = Corners(0, 0, 1, 1);
    Edge(c[0], c[1]);
    Edge(c[1], V(1, 0.5));
    Edge(c[1], c[2]);
    Edge(c[2], c[3]);
    CEdge* closing = Edge(c[3], c[0]);
    CFaceFinder finder(root);
    EXPECT_TRUE(finder.FindFaces(closing, false));
    ASSERT_EQ(finder.GetFaceCount(), 1);
    EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), 4);
    finder.AddFoundFacesTo(root);
  }
  // An L whose closing edge turns into its reflex corner walks clockwise: reversed and kept
  // when nothing was chosen, refused when a junction branched on the way.
  for (bool branch : {false, true}) {
    SCOPED_TRACE(branch);
    const double x = branch ? 10 : 5;
    std::vector<CVertex*> l = {V(x, 0), V(x + 2, 0), V(x + 2, 1), V(x + 1, 1), V(x + 1, 2), V(x, 2)};
    Edge(l[0], l[1]);
    Edge(l[1], l[2]);
    Edge(l[3], l[4]);
    Edge(l[4], l[5]);
    Edge(l[5], l[0]);
    if (branch) Edge(l[0], V(x + 1, 0.5));
    CEdge* closing = Edge(l[2], l[3]);
    CFaceFinder finder(root);
    finder.FindFaces(closing, false);
    if (branch) {
      EXPECT_EQ(finder.GetFaceCount(), 0);
      EXPECT_EQ(closing->GetNumFaces(), 0);
    } else {
      ASSERT_EQ(finder.GetFaceCount(), 1);
      EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), 6);
      EXPECT_NEAR(finder.GetFace(0)->GetArea(), 3.0, 1e-9);
    }
    finder.AddFoundFacesTo(root);
  }
}

TEST_F(FaceFinderTest, ALoopOfFiftyThousandJunctionsIsWalkedWithoutExhaustingTheStack) {
  // The bottom side split into many edges, each inner vertex with a stub hanging outside.
  constexpr int kSplits = 50000;
  CVertex* a = V(0, 0);
  CVertex* previous = a;
  for (int i = 1; i <= kSplits; ++i) {
    CVertex* next = V(i, 0);
    Edge(previous, next);
    Edge(next, V(i, -1));
    previous = next;
  }
  CVertex* b = V(kSplits + 1, 0);
  CVertex* c = V(kSplits + 1, 10);
  CVertex* d = V(0, 10);
  Edge(previous, b);
  Edge(b, c);
  Edge(c, d);
  CEdge* closing = Edge(d, a);
  CFaceFinder finder(root);
  EXPECT_TRUE(finder.FindFaces(closing, false));
  ASSERT_EQ(finder.GetFaceCount(), 1);
  EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), kSplits + 4);
  finder.AddFoundFacesTo(root);
}

TEST_F(FaceFinderTest, TheWalkRoundAnOuterBoundaryIsMadeOnceUntilTheEdgesChange) {
  // A strip of squares with their faces: the walk outwards from any edge of its boundary goes
  // round the whole boundary and is refused (clockwise after a choice).
  constexpr int n = 60;
  std::vector<CVertex*> low;
  std::vector<CVertex*> high;
  StripVertices(n, low, high);
  std::vector<CEdge*> side;
  std::vector<CEdge*> bottom;
  std::vector<CEdge*> top;
  for (int i = 0; i <= n; ++i) side.push_back(Edge(low[i], high[i]));
  for (int i = 0; i < n; ++i) {
    bottom.push_back(Edge(low[i], low[i + 1]));
    top.push_back(Edge(high[i], high[i + 1]));
  }
  for (int i = 0; i < n; ++i) Face(*root, {bottom[i], side[i + 1], top[i], side[i]}, CPlane3d(0, 0, 1, 0));
  CFaceFinder finder(root);
  for (CEdge* edge : bottom) finder.FindFaces(edge, false);
  for (CEdge* edge : top) finder.FindFaces(edge, false);
  EXPECT_EQ(finder.GetFaceCount(), 0);
  // Once round the boundary (2n junctions), then a few choices for each edge's own square.
  EXPECT_LT(finder.GetJunctionChoiceCount(), 12u * n) << "not once for every edge of it";

  // A roof over the strip: the walk outwards from its top now closes the region under the roof.
  CVertex* left = V(0, 2);
  CVertex* right = V(n, 2);
  Edge(high[0], left);
  Edge(left, right);
  Edge(right, high[n]);
  EXPECT_TRUE(finder.FindFaces(top[n / 2], false));
  ASSERT_EQ(finder.GetFaceCount(), 1);
  EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), n + 3);
  finder.AddFoundFacesTo(root);
}

TEST_F(FaceFinderTest, TheWalkRoundAnOuterBoundaryOutlivesTheFacesFoundAlongItUntilAVertexMoves) {
  // A strip of squares drawn without faces, searched edge by edge with each face added as it is
  // found: the faces found since leave the walk outwards round the boundary refused, so it is
  // not made again for every edge of the boundary.
  constexpr int n = 60;
  std::vector<CVertex*> low;
  std::vector<CVertex*> high;
  StripVertices(n, low, high);
  // Row by row: the edge to the right of each vertex, then the edge above it.
  std::vector<CEdge*> edges;
  std::vector<CEdge*> sides;
  for (int i = 0; i <= n; ++i) {
    if (i < n) edges.push_back(Edge(low[i], low[i + 1]));
    edges.push_back(Edge(low[i], high[i]));
    sides.push_back(edges.back());
  }
  for (int i = 0; i < n; ++i) edges.push_back(Edge(high[i], high[i + 1]));
  CFaceFinder finder(root);
  int32_t added = 0;
  const auto search = [&](CEdge* edge) {
    finder.FindFaces(edge, false);
    for (; added < finder.GetFaceCount(); ++added) root->Add(finder.GetFace(added));
  };
  for (CEdge* edge : edges) search(edge);
  EXPECT_EQ(added, n);
  for (size_t i = 0; i < sides.size(); ++i) EXPECT_EQ(sides[i]->GetNumFaces(), i > 0 && i < n ? 2 : 1) << i;
  const uint64_t choices = finder.GetJunctionChoiceCount();
  // Round the boundary (2n junctions) a few times, and a few choices for each square.
  EXPECT_LT(choices, 20u * n) << "not once for every edge of it";

  // A vertex moved (here to where it was): the walk is made again.
  low[n / 2]->SetPosition(low[n / 2]->GetPosition());
  search(edges.back());
  search(edges.front());
  EXPECT_GE(finder.GetJunctionChoiceCount() - choices, 2u * n);
  EXPECT_LT(finder.GetJunctionChoiceCount() - choices, 5u * n);
  EXPECT_EQ(added, n);
}

TEST_F(FaceFinderTest, TheLineBeyondTheEndVertexIsFollowedToItsFarEnd) {
  // A rectangle whose bottom is split into n collinear edges, the closing edge its first: the
  // plane comes from the far corner however long the line, with or without stubs on the ground
  // at every split (each bringing the ground plane again).
  struct LineCase {
    int splits;
    bool stubs;
  };
  double y = 0;
  for (const LineCase row : {LineCase{1, false}, LineCase{65, false}, LineCase{66, false}, LineCase{100, false},
                             LineCase{100, true}, LineCase{200, true}}) {
    SCOPED_TRACE(::testing::Message() << row.splits << (row.stubs ? " with stubs" : ""));
    y += 100;
    std::vector<CVertex*> line;
    for (int i = 0; i <= row.splits; ++i) line.push_back(V(i, y, 1));
    std::vector<CEdge*> bottom;
    for (int i = 0; i < row.splits; ++i) bottom.push_back(Edge(line[static_cast<size_t>(i)], line[static_cast<size_t>(i) + 1]));
    if (row.stubs) {
      for (int i = 1; i < row.splits; ++i) Edge(line[static_cast<size_t>(i)], V(i, y, 0));
    }
    CVertex* top = V(row.splits, y + 10, 1);
    CVertex* back = V(0, y + 10, 1);
    Edge(line.back(), top);
    Edge(top, back);
    Edge(back, line.front());
    CFaceFinder finder(root);
    EXPECT_TRUE(finder.FindFaces(bottom.front(), false));
    ASSERT_EQ(finder.GetFaceCount(), 1);
    EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), row.splits + 3);
    EXPECT_EQ(std::fabs(finder.GetFace(0)->GetNormal().z), 1.0);
    finder.AddFoundFacesTo(root);
  }
}

TEST_F(FaceFinderTest, AWallOnASplitFloorLineGetsItsFaceWhicheverWayItsClosingEdgeIsDrawn) {
  // The wall x in [0, 3] of the plane y = 0 stands on a floor line that floor edges in z = 0
  // split at x = 1 and x = 2. Its closing edge runs along the floor line between x = 0 and 1.
  for (const bool forwards : {true, false}) {
    SCOPED_TRACE(forwards ? "from (0,0,0)" : "to (0,0,0)");
    const double z = forwards ? 0 : 10;
    CVertex* p0 = V(0, 0, z);
    CVertex* p1 = V(1, 0, z);
    CVertex* p2 = V(2, 0, z);
    CVertex* p3 = V(3, 0, z);
    Edge(p1, p2);
    Edge(p2, p3);
    Edge(p1, V(1, -1, z));
    Edge(p2, V(2, -1, z));
    CVertex* high3 = V(3, 0, z + 1);
    CVertex* high0 = V(0, 0, z + 1);
    Edge(p3, high3);
    Edge(high3, high0);
    Edge(high0, p0);
    CEdge* closing = forwards ? Edge(p0, p1) : Edge(p1, p0);
    CFaceFinder finder(root);
    EXPECT_TRUE(finder.FindFaces(closing, false));
    ASSERT_EQ(finder.GetFaceCount(), 1);
    EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), 6);
    EXPECT_EQ(std::fabs(finder.GetFace(0)->GetNormal().y), 1.0);
    finder.AddFoundFacesTo(root);
  }
}

TEST_F(FaceFinderTest, PlanesComeInTheOrderTheWalkAlongTheLineMeetsThem) {
  // At the end vertex the edge straight on is listed before the edge that brings the vertex's own
  // plane (a triangle standing up): the walk follows the line first, so the plane the vertex
  // beyond brings (a quad on the ground) comes first, and the faces are found in that order.
  CVertex* s = V(0, 0, 5);
  CVertex* v = V(1, 0, 5);
  CVertex* w = V(2, 0, 5);
  CVertex* up = V(1, 0, 6);
  CVertex* side = V(2, 1, 5);
  CEdge* current = Edge(s, v);
  Edge(v, w);
  Edge(v, up);
  Edge(up, s);
  Edge(w, side);
  Edge(side, s);
  CFaceFinder finder(root);
  EXPECT_TRUE(finder.FindFaces(current, false));
  ASSERT_EQ(finder.GetFaceCount(), 2);
  EXPECT_EQ(finder.GetFace(0)->GetOuterLoop()->GetNumEdgeUses(), 4);
  EXPECT_EQ(std::fabs(finder.GetFace(0)->GetNormal().z), 1.0);
  EXPECT_EQ(finder.GetFace(1)->GetOuterLoop()->GetNumEdgeUses(), 3);
  EXPECT_EQ(std::fabs(finder.GetFace(1)->GetNormal().y), 1.0);
  finder.AddFoundFacesTo(root);
}

TEST_F(FaceFinderTest, ALongLineIsLaidOutOnceForAllItsEdges) {
  // Every edge of a long line with a stub at each split: the line is walked for the first edge,
  // and each later edge reads its own stretch of it, also after faces were added.
  const int n = 300;
  std::vector<CVertex*> line;
  for (int i = 0; i <= n; ++i) line.push_back(V(i, 0));
  std::vector<CEdge*> edges;
  for (int i = 0; i < n; ++i) edges.push_back(Edge(line[static_cast<size_t>(i)], line[static_cast<size_t>(i) + 1]));
  for (int i = 0; i <= n; ++i) Edge(line[static_cast<size_t>(i)], V(i, 1));
  CFaceFinder finder(root);
  const auto walkAll = [&] {
    uint64_t walked = 0;
    for (CEdge* edge : edges) {
      finder.FindFaces(edge, false);
      walked += finder.GetPlaneWalkVertexCount();
    }
    return walked;
  };
  const uint64_t first = walkAll();
  EXPECT_GE(first, static_cast<uint64_t>(n) / 2) << "the line was walked";
  EXPECT_LT(first, 4u * n) << "not the rest of the line for every edge";
  // A vertex moved: the line is laid out again, once.
  line[n / 2]->SetPosition(line[n / 2]->GetPosition());
  const uint64_t again = walkAll();
  EXPECT_GE(again, static_cast<uint64_t>(n) / 2);
  EXPECT_LT(again, 4u * n);
}

// A grid of lines, searched edge by edge in rows as one would draw it: each edge is looked up in
// the line it lies on among all the lines laid out so far (rows and columns, in no order of the
// lookups), so that every line is walked once and every square gets its face.
TEST_F(FaceFinderTest, EachEdgeOfAGridFindsItsOwnLineAmongAllLaidOut) {
  const int m = 12;
  std::vector<CVertex*> grid;
  for (int j = 0; j <= m; ++j) {
    for (int i = 0; i <= m; ++i) grid.push_back(V(i, j));
  }
  const auto at = [&](int i, int j) { return grid[static_cast<size_t>(j * (m + 1) + i)]; };
  std::vector<CEdge*> edges;
  for (int j = 0; j <= m; ++j) {
    for (int i = 0; i <= m; ++i) {
      if (i < m) edges.push_back(Edge(at(i, j), at(i + 1, j)));
      if (j < m) edges.push_back(Edge(at(i, j), at(i, j + 1)));
    }
  }
  CFaceFinder finder(root);
  uint64_t walked = 0;
  int32_t added = 0;
  for (CEdge* edge : edges) {
    finder.FindFaces(edge, false);
    walked += finder.GetPlaneWalkVertexCount();
    for (; added < finder.GetFaceCount(); ++added) root->Add(finder.GetFace(added));
  }
  EXPECT_EQ(added, m * m);
  EXPECT_EQ(FacesInRoot(), m * m);
  // Each of the 2 (m + 1) lines has m + 1 vertices; an edge that missed its line would walk it again.
  EXPECT_LE(walked, 2u * 2 * (m + 1) * (m + 1));
}

TEST_F(FaceFinderTest, ACubeClosedEdgeByEdgeGivesSixConsistentlyOrientedFaces) {
  std::vector<CVertex*> v;
  for (int i = 0; i < 8; ++i) v.push_back(V(i & 1, (i >> 1) & 1, (i >> 2) & 1));
  const std::vector<std::pair<int, int>> order = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                                  {7, 6}, {6, 4}, {0, 4}, {1, 5}, {3, 7}, {2, 6}};
  std::vector<std::pair<CVertex*, CVertex*>> edges;
  for (auto [a, b] : order) edges.emplace_back(v[static_cast<size_t>(a)], v[static_cast<size_t>(b)]);
  std::vector<CFace*> faces = Draw(edges);
  ASSERT_EQ(faces.size(), 6u);
  for (CFace* face : faces) EXPECT_EQ(face->GetOuterLoop()->GetNumEdgeUses(), 4);
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    CEdge* edge = AsEdge(element);
    if (edge == nullptr) continue;
    ASSERT_EQ(edge->GetNumFaces(), 2);
    auto* first = static_cast<CEdgeUse*>(edge->GetFirstEdgeUse());
    EXPECT_NE(first->IsReversed(), first->GetPartnerUse()->IsReversed()) << "run both ways";
  }
}

TEST_F(FaceFinderTest, HolePlacementTakesFacesInAndGivesHolesAway) {
  // Around a smaller face: it becomes a hole and gives its materials.
  auto* glass = new CMaterial;
  root->GetMaterialManager()->AddMaterial(glass);
  CFace* pane = Square(2, 2, 4, 4);
  pane->SetMaterial(glass);
  pane->SetBackMaterial(glass);
  std::vector<CVertex*> c = Corners(0, 0, 6, 6);
  std::vector<CFace*> made = Draw({{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}, {c[3], c[0]}});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->GetNumLoops(), 2);
  EXPECT_EQ(made[0]->GetMaterial(), glass);
  EXPECT_EQ(made[0]->GetBackMaterial(), glass);
  EXPECT_EQ(made[0]->GetNormal().z, 1.0) << "the way of the face it took in";

  // A face with a hole, without and then with a face filling it exactly.
  for (bool filled : {false, true}) {
    SCOPED_TRACE(filled);
    const double x = filled ? 40 : 20;
    CFace* wall = Square(x, 0, x + 10, 10);
    std::vector<CEdge*> holeEdges = Ring(*root, Corners(x + 3, 3, x + 7, 7));
    auto* hole = new CLoop(4, holeEdges.data(), wall->GetNormal());
    wall->AddInnerLoop(hole);
    if (filled) Face(*root, holeEdges, CPlane3d(0, 0, 1, 0));
    CFaceFinder finder(root);
    // Inside the hole: no face takes it.
    auto* inHole = new CFace(4, Ring(*root, Corners(x + 4, 4, x + 5, 5)).data(), CPlane3d(0, 0, 1, 0));
    if (!filled) {
      EXPECT_EQ(finder.PlaceNewFace(inHole), 0);
    }
    EXPECT_EQ(wall->GetNumLoops(), 2);
    inHole->Erase();
    // Around the hole: the wall takes the new face; the hole moves over, or goes when filled.
    auto* around = new CFace(4, Ring(*root, Corners(x + 2, 2, x + 8, 8)).data(), CPlane3d(0, 0, 1, 0));
    EXPECT_EQ(finder.PlaceNewFace(around), 1);
    ASSERT_EQ(wall->GetNumLoops(), 2);
    EXPECT_FALSE(holeEdges[0]->IsUsedByFace(wall)) << "the old hole left the wall";
    ASSERT_EQ(around->GetNumLoops(), 2);
    EXPECT_TRUE(holeEdges[0]->IsUsedByFace(around));
    EXPECT_EQ(around->GetLoop(1) == hole, !filled)
        << "the hole itself moves over; a filled one goes and the filling face becomes the hole";
    root->Add(around);
  }
}

TEST_F(FaceFinderTest, AFaceFoundLongAfterTheFinderWasMadeStillSeesNewFaces) {
  // The finder's box index takes in faces added after it was built and forgets erased ones.
  CFaceFinder finder(root);
  auto* first = new CFace(4, Ring(*root, Corners(50, 0, 51, 1)).data(), CPlane3d(0, 0, 1, 0));
  EXPECT_EQ(finder.PlaceNewFace(first), 0);
  root->Add(first);
  CFace* big = Square(40, -10, 60, 10);
  auto* second = new CFace(4, Ring(*root, Corners(52, 0, 53, 1)).data(), CPlane3d(0, 0, 1, 0));
  EXPECT_EQ(finder.PlaceNewFace(second), 1) << "the face added after the first placement";
  EXPECT_EQ(big->GetNumLoops(), 2);
  root->Add(second);
}

TEST_F(FaceFinderTest, AWindowGetsItsOpeningAndCutsTheWallItIsExplodedOn) {
  ASSERT_NE(GetFaceFinderFactory(), nullptr) << "installed by the editing layer";
  // The window: its pane outline with a frame ring around it, on its glue plane.
  CComponentDefinition* window = CComponentDefinition::Create(kestor_ustring(u"Window"), 0);
  root->GetDefinitionList()->Add(window);
  window->GetBehavior()->SetCutsOpening(true);
  Ring(*window, Corners(0, 0, 1, 1));
  Ring(*window, Corners(-0.2, -0.2, 1.2, 1.2));
  auto* finder = window->GetPerimeterFinder();
  ASSERT_NE(finder, nullptr);
  ASSERT_EQ(finder->GetNumOpenings(), 1);
  EXPECT_EQ(finder->GetOpeningNumVertices(0), 4);

  // A box whose top is the wall.
  std::vector<CVertex*> bottom = Corners(0, 0, 4, 4, 0);
  std::vector<CVertex*> top = Corners(0, 0, 4, 4, 3);
  std::vector<std::pair<CVertex*, CVertex*>> edges;
  for (size_t i = 0; i < 4; ++i) {
    edges.emplace_back(bottom[i], bottom[(i + 1) % 4]);
    edges.emplace_back(top[i], top[(i + 1) % 4]);
    edges.emplace_back(bottom[i], top[i]);
  }
  ASSERT_EQ(Draw(edges).size(), 6u);
  CFace* wall = nullptr;
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    CFace* face = AsFace(element);
    if (face != nullptr && face->GetPlane().Distance(CPoint3d(2, 2, 3)) < 1e-9) wall = face;
  }
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(wall->GetNormal().z, 1.0) << "the box faces out";

  auto* placement = new CComponentInstance;
  placement->SetDefinition(window);
  window->AddInstance(placement);
  placement->SetTransform(CTransformation3d::Translation(CVector3d(1.5, 1.5, 3)));
  root->Add(placement);
  auto* glue = new CRelationship;
  glue->SetDriving(wall);
  glue->SetDriven(placement);
  root->GetRelationshipMap()->Add(glue);
  ASSERT_TRUE(placement->IsGlued());

  CEntitySet out;
  ASSERT_TRUE(placement->Explode(nullptr, &out, false, true, true));
  ASSERT_EQ(wall->GetNumLoops(), 2) << "the window cut its wall";
  EXPECT_EQ(wall->GetLoop(1)->GetNumEdgeUses(), 4);
}

// The box index against a pass over its faces: unit squares and larger faces (other size
// classes), some removed again (their cells shared with kept faces) and one put back.
TEST_F(FaceFinderTest, TheBoxIndexAnswersWhatAPassOverItsFacesFinds) {
  std::vector<CFace*> faces;
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) faces.push_back(Square(i, j, i + 1, j + 1));
  }
  faces.push_back(Square(0.5, 0.5, 4.5, 2.5));
  faces.push_back(Square(-20, -20, 30, 30));
  faces.push_back(Square(2.25, 2.25, 2.5, 2.5));
  CFaceBoxIndex index;
  for (CFace* face : faces) index.Insert(face);
  std::vector<CFace*> live;
  for (size_t i = 0; i < faces.size(); ++i) {
    if (i % 3 == 1) {
      index.Remove(faces[i]);
      index.Remove(faces[i]);
    } else {
      live.push_back(faces[i]);
    }
  }
  index.Insert(faces[4]);
  live.push_back(faces[4]);
  index.Insert(faces[0]);  // again: moved, not doubled
  EXPECT_EQ(index.GetSize(), live.size());
  EXPECT_FALSE(index.Contains(faces[1]));
  EXPECT_TRUE(index.Contains(faces[4]));
  using kestor::geometry::CBoundingBox3d;
  // x0, x1, y0, y1, z0, z1
  const std::vector<CBoundingBox3d> queries = {
      {0.2, 0.3, 0.2, 0.3, 0, 0},      {1, 1, 1, 1, 0, 0},     {2.3, 2.4, 2.3, 2.4, -1, 1},
      {-5, 3.5, -5, 0.5, 0, 0},        {40, 41, 40, 41, 0, 0}, {-1e6, 1e6, -1e6, 1e6, -1, 1},
  };
  for (const CBoundingBox3d& box : queries) {
    SCOPED_TRACE(::testing::Message() << box.xmin << " " << box.ymin << " " << box.xmax << " " << box.ymax);
    std::vector<CFace*> expected;
    for (CFace* face : live) {
      if (face->GetBoundingBox().Overlaps(box, 0.0)) expected.push_back(face);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<CFace*> got;
    index.Query(box, got);
    EXPECT_EQ(got, expected);
  }
}

// A box across many cells is answered from the faces filed near the plane: every face in the
// plane either way round (or within the tolerance of it) that a query finds, and none of the
// faces in another plane under the box; a small box is answered as a query answers it.
TEST_F(FaceFinderTest, TheBoxIndexNearAPlaneAnswersTheCoplanarFacesAQueryFinds) {
  using kestor::geometry::CBoundingBox3d;
  std::vector<CFace*> ground;
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) ground.push_back(Square(i, j, i + 1, j + 1));
  }
  const auto at = [&](double x0, double x1, double z, const CPlane3d& plane) {
    return Face(*root, Ring(*root, Corners(x0, 0, x1, 1, z)), plane);
  };
  CFace* big = at(-20, 30, 5, CPlane3d(0, 0, 1, -5));
  CFace* reversed = at(2, 3, 5, CPlane3d(0, 0, -1, 5));
  CFace* near = at(4, 5, 5.0005, CPlane3d(0, 0, 1, -5.0005));
  CFace* apart = at(6, 7, 5.01, CPlane3d(0, 0, 1, -5.01));
  CFace* outside = at(40, 41, 5, CPlane3d(0, 0, 1, -5));
  CFaceBoxIndex index;
  index.TrackPlanes(0.001);
  for (CFace* face : ground) index.Insert(face);
  for (CFace* face : {big, reversed, near, apart, outside}) index.Insert(face);
  index.Remove(ground[0]);
  index.Insert(reversed);  // again: filed once

  const CPlane3d level(0, 0, 1, -5);
  const CBoundingBox3d across(-1, 11, -1, 11, -1, 6);
  std::vector<CFace*> got;
  index.QueryNearPlane(across, level, got);
  std::vector<CFace*> expected{big, reversed, near};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  got.clear();
  index.QueryNearPlane(across, CPlane3d(0, 0, -1, 5), got);
  EXPECT_EQ(got, expected) << "the plane the other way round";

  index.Remove(reversed);
  got.clear();
  index.QueryNearPlane(across, level, got);
  EXPECT_EQ(std::count(got.begin(), got.end(), reversed), 0);

  const CBoundingBox3d small(2.2, 2.4, 0.2, 0.4, -1, 6);
  std::vector<CFace*> queried;
  index.Query(small, queried);
  got.clear();
  index.QueryNearPlane(small, level, got);
  EXPECT_EQ(got, queried);
  EXPECT_EQ(queried.size(), 2u) << "a ground face and the big one";
}

// A loop drawn across a field of small faces in another plane is placed in the face it lies in,
// whichever way that face is turned.
TEST_F(FaceFinderTest, ALargeLoopAmongManySmallFacesIsPlacedInItsCoplanarFace) {
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 30; ++j) Square(i, j, i + 1, j + 1);
  }
  for (bool turned : {false, true}) {
    SCOPED_TRACE(turned);
    const double z = turned ? 20 : 10;
    CFace* floor = Face(*root, Ring(*root, Corners(-10, -10, 40, 40, z)), turned ? CPlane3d(0, 0, -1, z) : CPlane3d(0, 0, 1, -z));
    std::vector<CVertex*> c = Corners(2, 2, 28, 28, z);
    std::vector<CFace*> made = Draw({{c[0], c[1]}, {c[1], c[2]}, {c[2], c[3]}, {c[3], c[0]}}, true);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(floor->GetNumLoops(), 2) << "the floor took the new face as a hole";
    EXPECT_EQ(made[0]->GetNormal().z, floor->GetNormal().z);
  }
}

// A loop's neighbours: each face across its edges once, also when there are more of them than
// a scan tells apart.
TEST_F(FaceFinderTest, ALoopsNeighboursAreEachFaceAcrossItsEdgesOnce) {
  for (int n : {3, 40}) {
    SCOPED_TRACE(n);
    // A strip 0..n x 0..1 whose bottom and top are split into unit edges: a square below each
    // bottom edge, and one face above sharing every top edge.
    std::vector<CVertex*> low, high;
    StripVertices(n, low, high);
    std::vector<CEdge*> bottom, top;
    for (int i = 0; i < n; ++i) {
      bottom.push_back(Edge(low[static_cast<size_t>(i)], low[static_cast<size_t>(i) + 1]));
      top.push_back(Edge(high[static_cast<size_t>(i)], high[static_cast<size_t>(i) + 1]));
    }
    CEdge* right = Edge(low.back(), high.back());
    CEdge* left = Edge(high.front(), low.front());
    std::vector<CEdge*> strip = bottom;
    strip.push_back(right);
    strip.insert(strip.end(), top.rbegin(), top.rend());
    strip.push_back(left);
    // The loop starts halfway along the top: the face above is met first and again last.
    std::rotate(strip.begin(), strip.begin() + n + 1 + n / 2, strip.end());
    CFace* middle = Face(*root, strip, CPlane3d(0, 0, 1, 0));
    std::vector<CFace*> below;
    for (int i = 0; i < n; ++i) {
      CVertex* a = V(i, -1);
      CVertex* b = V(i + 1, -1);
      below.push_back(Face(*root, {Edge(a, b), Edge(b, low[static_cast<size_t>(i) + 1]), bottom[static_cast<size_t>(i)],
                                   Edge(low[static_cast<size_t>(i)], a)},
                           CPlane3d(0, 0, 1, 0)));
    }
    CVertex* c = V(n, 2);
    CVertex* d = V(0, 2);
    std::vector<CEdge*> over = top;
    over.push_back(Edge(high.back(), c));
    over.push_back(Edge(c, d));
    over.push_back(Edge(d, high.front()));
    CFace* above = Face(*root, over, CPlane3d(0, 0, 1, 0));

    CLoopNeighbours neighbours(middle->GetOuterLoop());
    ASSERT_EQ(neighbours.GetCount(), n + 1);
    std::vector<CFace*> seen;
    for (int32_t i = 0; i < neighbours.GetCount(); ++i) {
      const auto* record = neighbours.GetAt(i);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->use->GetLoop(), middle->GetOuterLoop());
      EXPECT_TRUE(record->coplanar);
      seen.push_back(static_cast<CFace*>(record->partner->GetFace()));
    }
    EXPECT_EQ(neighbours.GetAt(neighbours.GetCount()), nullptr);
    std::vector<CFace*> expected = below;
    expected.push_back(above);
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
  }
}

// The walk's edge counts: a short list, then a table that outlives each clear.
TEST(EdgeCounterTest, CountsAreKeptAcrossTheSwitchToTheTableAndForgottenOnClear) {
  std::vector<std::max_align_t> storage(1500);
  // Only compared, never read.
  auto edge = [&](size_t i) { return reinterpret_cast<const CEdge*>(&storage[i]); };
  CEdgeCounter counter;
  for (size_t size : {5u, 33u, 1000u, 40u, 1500u}) {
    SCOPED_TRACE(size);
    counter.Clear();
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(counter.Add(edge(i), 1), 1);
    for (size_t i = 0; i < size; i += 2) EXPECT_EQ(counter.Add(edge(i), 1), 2);
    for (size_t i = 1; i < size; i += 2) EXPECT_EQ(counter.Add(edge(i), -1), 0);
    for (size_t i = 0; i < size; ++i) EXPECT_EQ(counter.Contains(edge(i)), i % 2 == 0) << i;
    // Counted down to nothing is absent: taking away more counts nothing, adding counts anew.
    EXPECT_EQ(counter.Add(edge(1), -1), 0);
    EXPECT_EQ(counter.Add(edge(1), 1), 1);
    EXPECT_EQ(counter.Add(edge(0), -2), 0);
    EXPECT_FALSE(counter.Contains(edge(0)));
  }
  counter.Clear();
  for (size_t i = 0; i < storage.size(); ++i) EXPECT_FALSE(counter.Contains(edge(i))) << i;
  EXPECT_EQ(counter.Add(edge(7), 1), 1);
}

// Records of 64 bytes fill a chunk at 32,768: an array over several chunks answers every record
// where it was put, also after a clear refilled it.
TEST(FinderArrayTest, RecordsStayInPlaceAcrossChunksAndARefillAfterClear) {
  struct Record {
    uint64_t number;
    double filler[7];
  };
  CFinderArray<Record> records;
  for (const size_t count : {size_t{40}, size_t{100000}, size_t{70000}}) {
    SCOPED_TRACE(count);
    records.clear();
    EXPECT_TRUE(records.empty());
    records.Append(3, Record{7, {}});
    for (size_t i = 3; i < count; ++i) records.push_back(Record{i * 3 + count, {}});
    ASSERT_EQ(records.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(records[i].number, i < 3 ? 7 : i * 3 + count) << i;
  }
}

}  // namespace face_finder_test
