/*
 * Exercises the functions that build vertices, edges, curves and faces in a component, then reads
 * back what each call left behind. Tests build into root or into a fresh definition, and the
 * fixture's helpers turn the result into something comparable: a list of entities, a count by
 * class id or a set of curves. Points a fraction of a thousandth apart must be taken as one
 * vertex, and refused input must return null without adding edges. Where faces carry materials
 * that live on the stack, the faces are erased before those materials are destroyed.
 */
#include "../../materials/tests/MaterialTestSupport.h"
#include "ArcCurve.h"
#include "EditingTestSupport.h"
#include "FaceTextureCoords.h"
#include "GeometryBuilding.h"
#include "GeometryFinder.h"
#include "Material.h"
#include "PolygonMesh.h"

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace {

using namespace editing_test;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPolygonMesh;

// Shared helpers for the tests below. Count reads root only, so tests that build into a definition
// walk Entities themselves.
class GeometryBuildingTest : public EditingTest {
 protected:
  // Copies the pointers out before the caller touches them, so a caller may remove entities while
  // looping without disturbing a live iterator.
  static std::vector<CEntity*> Entities(CComponent& component) {
    std::vector<CEntity*> all;
    const std::unique_ptr<IEntityIterator> iterator(component.NewIterator());
    CEntity* entity = nullptr;
    while (iterator->Next(entity)) all.push_back(entity);
    return all;
  }
  // A definition the model owns.
  CComponent& Part() {
    // Each call adds another definition under the same name, so a test that loops over cases
    // starts every case with a new component.
    CComponentDefinition* part = CComponentDefinition::Create(kestor_ustring(u"Part"), 0);
    root->GetDefinitionList()->Add(part);
    return *part;
  }
  // Before the materials on the stack go.
  static void EraseFaces(CComponent& component) {
    // The faces store pointers to the materials they were given, while the component lives on in
    // the model after the test's locals are gone. Edges are left in place.
    for (CEntity* entity : Entities(component)) {
      if (auto* face = dynamic_cast<CFace*>(entity)) component.RemoveAndEraseEntity(face);
    }
  }
  // Compares class ids for equality, unlike the dynamic_cast checks elsewhere, which would also
  // accept derived classes.
  int32_t Count(int32_t classId) {
    int32_t n = 0;
    for (CEntity* entity : Entities(*root)) n += entity->GetClassId() == classId ? 1 : 0;
    return n;
  }
  // Comparing the result with a set of one curve proves that all the edges lie on that curve and
  // on no other.
  std::set<CCurveBase*> CurvesOf(const std::vector<CEdge*>& edges) {
    std::set<CCurveBase*> curves;
    for (CEdge* edge : edges) curves.insert(edge->GetCurve());
    return curves;
  }
  // An n x n grid of unit quads in z = 0.
  static CPolygonMesh Grid(int n) {
    CPolygonMesh mesh;
    for (int y = 0; y <= n; ++y) {
      for (int x = 0; x <= n; ++x) mesh.AddPoint(CPoint3d(x, y, 0));
    }
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        // Mesh corners are numbered from 1 and each row holds n + 1 points. For n = 6 the first
        // quad is 1, 2, 9, 8, which runs counterclockwise seen from above, and neighbouring quads
        // name the same points along their common side.
        const int a = y * (n + 1) + x + 1;
        const int quad[4] = {a, a + 1, a + n + 2, a + n + 1};
        mesh.AddPolygon(4, quad);
      }
    }
    return mesh;
  }
};

TEST_F(GeometryBuildingTest, AVertexOnAVertexIsReusedAndOneMidEdgeSplitsTheEdge) {
  CEdge* edge = AddEdgeBetweenPoints(root, CPoint3d(0, 0, 0), CPoint3d(2, 0, 0));
  ASSERT_NE(edge, nullptr);
  // The point is 0.0004 off the start vertex, near enough to be taken as that vertex, so the edge
  // is not split.
  EXPECT_EQ(FindOrCreateVertex(CPoint3d(0, 0.0004, 0), root, false), edge->GetStartVertex());
  EXPECT_EQ(Count(kClassEdge), 1);
  CVertex* middle = FindOrCreateVertex(CPoint3d(1, 0, 0), root, false);
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->GetNumEdges(), 2);
  EXPECT_EQ(Count(kClassEdge), 2);
  // The split keeps the original edge as the first half, now running from 0 to 1. The second half,
  // from 1 to 2, is the added edge.
  EXPECT_EQ(edge->GetEndVertex(), middle);
  // Unsafe points change nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FindOrCreateVertex(CPoint3d(nan, 0, 0), root, false), nullptr);
  EXPECT_EQ(AddEdgeBetweenPoints(root, CPoint3d(0, 0, 0), CPoint3d(0, std::numeric_limits<double>::infinity(), 0)),
            nullptr);
  EXPECT_EQ(Count(kClassEdge), 2);
}

TEST_F(GeometryBuildingTest, AddEdgeReturnsAnExistingEdgeAndRefusesCoincidentVertices) {
  CVertex* a = FindOrCreateVertex(CPoint3d(0, 0, 0), root, false);
  CVertex* b = FindOrCreateVertex(CPoint3d(1, 0, 0), root, false);
  CEdge* edge = AddEdge(root, a, b);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(AddEdge(root, a, b), edge);
  // Asking in the opposite direction must find the same edge, not lay a second one over it.
  EXPECT_EQ(AddEdge(root, b, a), edge);
  EXPECT_EQ(AddEdge(root, a, a), nullptr);
  // A different vertex object at almost the same place is refused just as the same vertex twice
  // is. It lives on the stack, so no edge may be left holding it.
  CVertex near(CPoint3d(0.0005, 0, 0));
  EXPECT_EQ(AddEdge(root, a, &near), nullptr);
  EXPECT_EQ(AddEdgeBetweenVertices(root, a, b), edge);
  // An edge of another component is not reused.
  CComponent& other = Part();
  auto* foreign = new CEdge(V(5, 0, 0), V(6, 0, 0), false);
  other.Add(foreign);
  // The two vertices are already joined, but by an edge whose parent is the other component. Root
  // must get its own, so the vertices end up with two edges between them.
  CEdge* own = AddEdgeBetweenVertices(root, foreign->GetStartVertex(), foreign->GetEndVertex());
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, foreign);
  EXPECT_EQ(own->GetParent(), root);
}

TEST_F(GeometryBuildingTest, ACubeDrawnEdgeByEdgeGetsItsSixFaces) {
  const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const int pairs[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Only edges are drawn; the faces must come from loops closing. The bottom ring closes on the
  // 4th edge, the top on the 8th, then one side each on the 10th and 11th, and the last upright
  // closes two: six in all.
  for (const auto& p : pairs) {
    ASSERT_NE(AddEdgeBetweenPoints(root, CPoint3d(c[p[0]][0], c[p[0]][1], c[p[0]][2]),
                                   CPoint3d(c[p[1]][0], c[p[1]][1], c[p[1]][2])),
              nullptr);
  }
  EXPECT_EQ(Count(kClassEdge), 12);
  EXPECT_EQ(Count(kClassFace), 6);
}

TEST_F(GeometryBuildingTest, PolylinesSkipRepeatedPointsAndBreakAtABranch) {
  std::vector<CEdge*> edges;
  // Of the five points, the exact repeat and the one 0.0002 away fall onto (1, 0, 0). That leaves
  // two edges, of length 1 and about 1.41; a sliver between the near points would fail the length
  // check.
  CCurve* curve = AddPolylineCurve({CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(1, 0, 0), CPoint3d(1, 0.0002, 0),
                                    CPoint3d(2, 1, 0)},
                                   root, edges);
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(edges.size(), 2u);
  for (CEdge* edge : edges) EXPECT_GT(edge->GetLength(), 0.5);
  EXPECT_EQ(CurvesOf(edges), std::set<CCurveBase*>{curve});

  // A stub at (5, 0) makes it a vertex of three edges for the polyline through it.
  ASSERT_NE(AddEdgeBetweenPoints(root, CPoint3d(5, 0, 0), CPoint3d(5, -1, 0)), nullptr);
  ASSERT_NE(AddEdgeBetweenPoints(root, CPoint3d(5, 0, 0), CPoint3d(5, 1, 0)), nullptr);
  std::vector<CEdge*> through;
  // The curve stops at (5, 0) and a new one starts there, so edges 0 and 1 share one curve and
  // edges 2 and 3 another. The return value is only the last curve; the edge list covers both.
  CCurve* last = AddPolylineCurve({CPoint3d(3, 0, 0), CPoint3d(4, 0, 0), CPoint3d(5, 0, 0), CPoint3d(6, 0, 0),
                                   CPoint3d(7, 0.5, 0)},
                                  root, through);
  ASSERT_EQ(through.size(), 4u);
  EXPECT_EQ(CurvesOf(through).size(), 2u);
  EXPECT_EQ(through[0]->GetCurve(), through[1]->GetCurve());
  EXPECT_EQ(through[2]->GetCurve(), last);
  EXPECT_EQ(through[3]->GetCurve(), last);

  std::vector<CEdge*> none;
  EXPECT_EQ(AddPolylineCurve({CPoint3d(9, 9, 9)}, root, none), nullptr);
  // These points are 0.0001 apart, so they collapse to one and leave nothing to draw, as with the
  // single point above.
  EXPECT_EQ(AddPolylineCurve({CPoint3d(9, 9, 9), CPoint3d(9, 9, 9.0001)}, root, none), nullptr);
  EXPECT_TRUE(none.empty());
}

TEST_F(GeometryBuildingTest, ArcsAreCutToOneTurnAndAClosedCircleIsOneCurve) {
  struct Case {
    double start, end;
    int32_t segments;
    bool closed;
  };
  // Seven radians is more than a full turn of about 6.283, so the first case must be cut back to
  // close, still with all 12 segments. The quarter turn must stay open.
  const Case cases[] = {{0, 7, 12, true}, {0, 2 * std::numbers::pi, 24, true}, {0, std::numbers::pi / 2, 6, false}};
  double z = 0;
  for (const Case& c : cases) {
    std::vector<CEdge*> edges;
    CCurve* curve = MakeArcCurve(CPoint3d(0, 0, z), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 2.0, c.start, c.end,
                                 c.segments, root, false, edges);
    // Raising each arc by one keeps the cases from sharing vertices, which would disturb the
    // counts.
    z += 1;
    ASSERT_NE(curve, nullptr);
    EXPECT_TRUE(curve->IsArcCurve());
    ASSERT_EQ(edges.size(), static_cast<std::size_t>(c.segments));
    EXPECT_EQ(CurvesOf(edges), std::set<CCurveBase*>{curve});
    // Compares vertex pointers, not positions: a closed run must reuse its first vertex as its
    // last.
    EXPECT_EQ(edges.front()->GetStartVertex() == edges.back()->GetEndVertex(), c.closed);
    if (c.closed) {
      // Equal angles: every chord alike.
      for (CEdge* edge : edges) EXPECT_NEAR(edge->GetLength(), edges.front()->GetLength(), 1e-9);
    }
  }
  std::vector<CEdge*> edges;
  ASSERT_NE(MakeCircle(CPoint3d(10, 0, 0), CVector3d(0, 1, 0), 1.0, 8, root, true, edges), nullptr);
  EXPECT_EQ(edges.size(), 8u);
  EXPECT_EQ(edges.front()->GetStartVertex(), edges.back()->GetEndVertex());
  // Each closed run closes its face.
  EXPECT_EQ(Count(kClassFace), 3);

  const int32_t before = Count(kClassEdge);
  std::vector<CEdge*> refused;
  // The refusals in turn: a zero normal, two segments, no segments, a sweep of 0.0005 at radius 1,
  // and a start direction parallel to the normal. The edge count at the end shows that none left a
  // partial run behind.
  EXPECT_EQ(MakeCircle(CPoint3d(20, 0, 0), CVector3d(0, 0, 0), 1.0, 8, root, false, refused), nullptr);
  EXPECT_EQ(MakeCircle(CPoint3d(20, 0, 0), CVector3d(0, 0, 1), 1.0, 2, root, false, refused), nullptr);
  EXPECT_EQ(MakeArcCurve(CPoint3d(20, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 1.0, 0, 1, 0, root, false, refused),
            nullptr);
  EXPECT_EQ(MakeArcCurve(CPoint3d(20, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 1.0, 1, 1.0005, 4, root, false,
                         refused),
            nullptr);
  EXPECT_EQ(MakeArcCurve(CPoint3d(20, 0, 0), CVector3d(1, 0, 0), CVector3d(1, 0, 0), 1.0, 0, 1, 4, root, false, refused),
            nullptr);
  EXPECT_EQ(Count(kClassEdge), before);
}

TEST_F(GeometryBuildingTest, MeshEdgesTakeTheFlagsAndFacesBothMaterials) {
  struct Case {
    uint32_t flags;
    bool hidden, soft, smooth, sharedSoft;
  };
  // Hiding wins over softening when both are asked for: the third row expects hidden and smooth
  // but not soft. The last row needs no mark, since softening there depends on two faces sharing
  // the edge.
  const Case cases[] = {
      {0, false, false, false, false},
      {kMeshHideMarkedEdges, true, false, false, false},
      {kMeshHideMarkedEdges | kMeshSoftenMarkedEdges | kMeshSmoothTouchedEdges, true, false, true, false},
      {kMeshSoftenMarkedEdges, false, true, false, false},
      {kMeshSoftenSharedEdges | kMeshSmoothTouchedEdges, false, false, false, true},
  };
  for (const Case& c : cases) {
    CMaterial front, back;
    CComponent& component = Part();
    // Two quads sharing the edge from (1, 0) to (1, 1); the first marks the edge from corner 2.
    CPolygonMesh mesh;
    for (const CPoint3d& p : {CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(1, 1, 0), CPoint3d(0, 1, 0),
                              CPoint3d(2, 0, 0), CPoint3d(2, 1, 0)}) {
      mesh.AddPoint(p);
    }
    // A negative corner marks the edge that leaves it, here from point 2 to point 3. Numbering
    // from 1 makes this possible, as zero could not carry a sign.
    const int first[4] = {1, -2, 3, 4};
    const int second[4] = {2, 5, 6, 3};
    mesh.AddPolygon(4, first);
    mesh.AddPolygon(4, second);
    AddPolygonMeshToComponent(mesh, &component, c.flags, &front, &back);
    int32_t faces = 0;
    int32_t edges = 0;
    for (CEntity* element : Entities(component)) {
      if (auto* face = dynamic_cast<CFace*>(element)) {
        ++faces;
        EXPECT_EQ(face->GetMaterial(), &front);
        EXPECT_EQ(face->GetBackMaterial(), &back);
      }
      auto* edge = dynamic_cast<CEdge*>(element);
      if (edge == nullptr) continue;
      ++edges;
      const bool marked = edge->GetNumFaces() == 2;  // the shared edge is also the marked one
      EXPECT_EQ(edge->IsHidden(), marked && c.hidden) << c.flags;
      EXPECT_EQ(edge->IsSoft(), marked && (c.soft || c.sharedSoft)) << c.flags;
      EXPECT_EQ(edge->IsSmooth(), marked && (c.smooth || c.sharedSoft)) << c.flags;
    }
    EXPECT_EQ(faces, 2);
    // Two quads have eight sides, and the shared one counts once. The other six edges must stay
    // plain under every flag.
    EXPECT_EQ(edges, 7);
    EraseFaces(component);
  }
}

TEST_F(GeometryBuildingTest, AQuadTakesItsTextureByPinsAndAPentagonPlainly) {
  CPolygonMesh mesh(CPolygonMesh::kFrontTextureCoords);
  mesh.Allocate(5, 2);
  const CPoint3d points[5] = {CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), CPoint3d(2, 2, 0), CPoint3d(0, 2, 0),
                              CPoint3d(-1, 1, 0)};
  for (const CPoint3d& p : points) mesh.AddPoint(p);
  // The coordinates are half the position, so the corner at (2, 2) gets (1, 1). Mesh indices start
  // at 1 and the array at 0, hence the i - 1.
  for (int i = 1; i <= 5; ++i) mesh.SetFrontSTQ(i, CPoint3d(points[i - 1].x * 0.5, points[i - 1].y * 0.5, 1));
  const int quad[4] = {1, 2, 3, 4};
  mesh.AddPolygon(4, quad);
  const int pentagon[5] = {1, 2, 3, 4, 5};
  mesh.AddPolygon(5, pentagon);
  CMaterial textured;
  textured.SetTexture(material_test::PictureTexture());
  textured.SetType(kMaterialTextured);
  CComponent& component = Part();
  CFace* quadFace = Face(component, Ring(component, {V(0, 0), V(2, 0), V(2, 2), V(0, 2)}), CPlane3d(0, 0, 1, 0));
  EXPECT_TRUE(SetFaceMaterialFromMesh(quadFace, mesh, 1, 4, &textured, true));
  EXPECT_EQ(quadFace->GetMaterial(), &textured);
  EXPECT_NE(GetFaceTextureCoords(quadFace), nullptr);
  CFace* plain = Face(component, Ring(component, {V(0, 0, 1), V(2, 0, 1), V(2, 2, 1), V(0, 2, 1), V(-1, 1, 1)}),
                      CPlane3d(0, 0, 1, -1));
  EXPECT_TRUE(SetFaceMaterialFromMesh(plain, mesh, 2, 5, &textured, true));
  EXPECT_EQ(plain->GetMaterial(), &textured);
  // The pentagon still takes the material, but no coordinates are stored on the face.
  EXPECT_EQ(GetFaceTextureCoords(plain), nullptr);
  EXPECT_FALSE(SetFaceMaterialFromMesh(plain, mesh, 2, 5, nullptr, true));
  EraseFaces(component);
}

TEST_F(GeometryBuildingTest, TheIndexAnswersAsTheScanInTheSameOrder) {
  AddPolygonMeshToComponent(Grid(6), root, 0, nullptr, nullptr);
  std::vector<CEdge*> loose;
  AddPolylineCurve({CPoint3d(0, 0, 0), CPoint3d(6, 6, 0), CPoint3d(3, 3, 1)}, root, loose);
  EXPECT_EQ(Count(kClassFace), 36);
  std::vector<CPoint3d> probes;
  for (double y = -0.5; y <= 6.5; y += 0.25) {
    for (double x = -0.5; x <= 6.5; x += 0.25) probes.emplace_back(x, y, 0);
  }
  // The midpoint of the sloping edge from (6, 6, 0) to (3, 3, 1), so one probe hits geometry off
  // the plane of the grid.
  probes.emplace_back(4.5, 4.5, 0.5);
  std::vector<std::vector<CVertex*>> scanVertices;
  std::vector<std::vector<CEdge*>> scanEdges;
  // The plain scan has to be recorded before the index below exists, because both passes make the
  // same call on root.
  for (const CPoint3d& p : probes) {
    scanVertices.emplace_back();
    scanEdges.emplace_back();
    root->FindGeometryAt(p, &scanVertices.back(), &scanEdges.back(), nullptr);
  }
  CBoundingBox3d extent;
  const CGeometryAtIndex index(*root, extent);
  std::size_t hits = 0;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    std::vector<CVertex*> vertices;
    std::vector<CEdge*> edges;
    root->FindGeometryAt(probes[i], &vertices, &edges, nullptr);
    // Vector equality checks the order as well as the contents, so the index may not return the
    // same hits in another sequence.
    EXPECT_EQ(vertices, scanVertices[i]);
    EXPECT_EQ(edges, scanEdges[i]);
    hits += edges.size();
  }
  // Two empty lists also compare equal, so this makes sure the probes really found edges.
  EXPECT_GT(hits, 100u);
}

TEST_F(GeometryBuildingTest, AMeshGridJoinsIntoOneSheet) {
  AddPolygonMeshToComponent(Grid(10), root, kMeshSoftenSharedEdges, nullptr, nullptr);
  EXPECT_EQ(Count(kClassFace), 100);
  // Eleven lines of ten edges in each direction give 220. Quads that did not share sides would
  // give 400.
  EXPECT_EQ(Count(kClassEdge), 2 * 10 * 11);
  // No index may stay attached to root once the mesh is built.
  EXPECT_EQ(root->GetGeometryIndex(), nullptr);
  // A second copy of the same mesh reuses every edge.
  AddPolygonMeshToComponent(Grid(10), root, 0, nullptr, nullptr);
  EXPECT_EQ(Count(kClassEdge), 2 * 10 * 11);
}

}  // namespace
