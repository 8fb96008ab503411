/*
 * Checks the geometric questions a face can answer against small rectangles whose answers can be
 * worked out by hand: where points and loops lie, where lines and planes cut, which faces join
 * smoothly. The fixture builds vertices, edges and faces, keeps raw pointers to the edges and
 * faces, and erases them after each test with undo recording off. Point and loop queries are tried
 * first on the face itself, then on its flattened projection, which answers with different code
 * numbers. Openings come from a process-wide source that a test registers and the fixture clears.
 */
#include "CrossingIntervals.h"
#include "FaceOpenings.h"
#include "FaceProjection.h"
#include "PointProc.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace face_query_test {

using namespace entity_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

class FaceQueryTest : public EntityTest {
 protected:
  // With recording off, Erase deletes at once instead of handing the entity to an undo operation.
  // The EntityTest destructor restores the old setting only after the destructor below has run, so
  // the clean-up is covered too.
  FaceQueryTest() { DisableUndoRecording(); }
  ~FaceQueryTest() override {
    // Faces go before edges, so that no loop of these faces still uses an edge when that edge is
    // erased. Hole loops are in neither list; they are left to the face they were added to.
    for (CFace* face : m_faces) face->Erase();
    for (const auto& edges : m_edges) {
      for (CEdge* edge : edges) edge->Erase();
    }
    // EntityTest does not put the opening source back, and the registered object is a local of the
    // test body, so the pointer must not reach the next test.
    SetFaceOpeningSource(nullptr);
  }

  std::vector<CEdge*>& Rectangle(double x0, double y0, double x1, double y1, double z = 0) {
    // The corners run counter-clockwise seen from above. Edge i starts at corner i, so edge 0 is
    // the side at y0, edge 1 the side at x1, and the modulo leads edge 3 back to corner 0.
    const CPoint3d points[] = {P(x0, y0, z), P(x1, y0, z), P(x1, y1, z), P(x0, y1, z)};
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < 4; ++i) edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % 4], false));
    m_edges.push_back(edges);
    return m_edges.back();
  }
  // A face over the rectangle, erased with the fixture.
  CFace* Face(std::vector<CEdge*>& edges, const CPlane3d& plane = CPlane3d(0, 0, 1, 0)) {
    // A plane is given as the four numbers of ax + by + cz + d = 0: the default is z = 0 facing
    // up, and z = 3 is written (0, 0, 1, -3).
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane);
    m_faces.push_back(face);
    return face;
  }
  static CLoop* Hole(CFace* face, std::vector<CEdge*>& edges) {
    // The loop gets the face's normal and its edges in the same turning direction as the outer
    // loop, so the edges passed in need no reversing.
    auto* loop = new CLoop(face->GetNormal(), static_cast<int32_t>(edges.size()), edges.data());
    face->AddInnerLoop(loop);
    return loop;
  }

  std::vector<CFace*> m_faces;
  std::deque<std::vector<CEdge*>> m_edges;  // stable references
};

// One opening: a loop placed by a transformation.
class OneOpening final : public IFaceOpeningSource {
 public:
  void GetOpenings(const CFace& face, const IDrawingContext*, std::vector<FaceOpeningLoop>& out) const override {
    // The host is matched by address, so other faces, the one lending its loop included, get no
    // opening.
    if (&face == host) out.push_back(FaceOpeningLoop{loop, placement, false});
  }
  // Both pointers are borrowed: the faces behind them belong to the fixture.
  const CFace* host = nullptr;
  const CLoop* loop = nullptr;
  CTransformation3d placement;
};

// --- point classification -------------------------------------------------------------------------

TEST_F(FaceQueryTest, PointsAgainstAFaceWithAHoleAndAnOpening) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  Hole(face, Rectangle(2, 2, 4, 4));
  // The opening's loop lives elsewhere; the placement carries it onto the face.
  CFace* window = Face(Rectangle(0, 0, 1, 1, 50));
  OneOpening openings;
  openings.host = face;
  openings.loop = window->GetOuterLoop();
  // The unit square at z = 50 lands on x and y from 6 to 7 at z = 0, which is why (6.5, 6.5) lies
  // in the opening and (6, 6.5) on its side.
  openings.placement = CTransformation3d::Translation(CVector3d(6, 6, -50));
  SetFaceOpeningSource(&openings);

  struct Case {
    CPoint3d point;
    bool skipOpenings;
    int32_t code;
  };
  // The codes are 1 for inside, 2 for a corner, 4 for a side, 16 for outside and 32 for off the
  // plane. A hole counts as outside, while its border counts as border: (3, 3) gives 16, (2, 2)
  // gives 2 and (3, 2) gives 4. The height 0.002 exceeds the tolerance 0.001, hence 32. Skipping
  // openings turns (6.5, 6.5) from 16 into 1.
  const Case cases[] = {
      {P(1, 1), false, 1},      {P(3, 3), false, 16},     {P(2, 2), false, 2},  {P(3, 2), false, 4},
      {P(0, 5), false, 4},      {P(20, 5), false, 16},    {P(5, 5, 0.002), false, 32},
      {P(6.5, 6.5), false, 16}, {P(6.5, 6.5), true, 1},   {P(6, 6.5), false, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(face->ClassifyPoint(c.point, 0.001, c.skipOpenings), c.code) << c.point.x << ", " << c.point.y << ", " << c.point.z;
  }
  EXPECT_EQ(CFace().ClassifyPoint(P(0, 0), 0.001, false), 0) << "no loops";
  EXPECT_EQ(face->GetDominantAxis(), 0);
  // The answer follows the plane and not the points, which still lie in z = 0. A normal along z
  // gives 0 and one along x gives 1, so the result is not a plain x, y, z index.
  EXPECT_EQ(Face(Rectangle(0, 0, 1, 1), CPlane3d(1, 0, 0, 0))->GetDominantAxis(), 1);
}

TEST_F(FaceQueryTest, LoopsAgainstAFace) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  CFace* small = Face(Rectangle(2, 2, 4, 4));
  CFace* big = Face(Rectangle(-5, -5, 20, 20));
  CFace* across = Face(Rectangle(5, 5, 15, 15));
  CFace* high = Face(Rectangle(2, 2, 4, 4, 1));
  EXPECT_EQ(face->ClassifyLoop(small->GetOuterLoop(), true, nullptr), 1);
  // A loop that surrounds the face counts as outside (16), just as one beside it would not be
  // inside; only a loop that crosses the border, like the square from 5 to 15, gives 64.
  EXPECT_EQ(face->ClassifyLoop(big->GetOuterLoop(), false, nullptr), 16);
  EXPECT_EQ(face->ClassifyLoop(across->GetOuterLoop(), false, nullptr), 64);
  EXPECT_EQ(face->ClassifyLoop(high->GetOuterLoop(), false, nullptr), 32);
  // The transformation is applied to the loop, not to the face: z = 1 becomes 0, and the loop that
  // gave 32 for being off the plane now gives 1.
  const CTransformation3d down = CTransformation3d::Translation(CVector3d(0, 0, -1));
  EXPECT_EQ(face->ClassifyLoop(high->GetOuterLoop(), false, &down), 1) << "placed onto the face";
  EXPECT_EQ(face->ClassifyLoop(nullptr, false, nullptr), 0);
}

TEST_F(FaceQueryTest, PlanesInnerLoopsAndRepeatedVertices) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  EXPECT_TRUE(face->AreVerticesOnPlane());
  EXPECT_TRUE(face->FitsPlane());
  const CPlane3d above(0, 0, 1, -1);
  EXPECT_FALSE(face->FitsPlane(&above));
  EXPECT_FALSE(face->HasRepeatedVertex());

  // A lone triangle fits its plane, not the reversed one.
  auto* a = new CVertex(P(0, 0, 3));
  auto* b = new CVertex(P(1, 0, 3));
  auto* c = new CVertex(P(0, 1, 3));
  // The edges go into the fixture's list so that they are erased with the rest.
  m_edges.push_back({new CEdge(a, b, false), new CEdge(b, c, false), new CEdge(c, a, false)});
  CFace* triangle = Face(m_edges.back(), CPlane3d(0, 0, 1, -3));
  EXPECT_TRUE(triangle->FitsPlane());
  // The points satisfy this plane as well, since -3 + 3 = 0, so only the direction of the normal
  // can make the test fail.
  const CPlane3d reversed(0, 0, -1, 3);
  EXPECT_FALSE(triangle->FitsPlane(&reversed));

  // Two coincident holes: the second is listed as coincident and both stay.
  CLoop* first = Hole(face, Rectangle(2, 2, 4, 4));
  CLoop* second = Hole(face, Rectangle(2, 2, 4, 4));
  CLoop* nested = Hole(face, Rectangle(2.5, 2.5, 3, 3));
  CLoop* stray = Hole(face, Rectangle(20, 20, 21, 21));
  // The first hole shows up in none of the three lists: it is the one the second is measured
  // against. The nested hole lies within both, and the stray one lies beyond the outer loop.
  std::vector<CLoop*> outside, inside, coincident;
  face->ClassifyInnerLoops(outside, inside, coincident, true);
  EXPECT_EQ(outside, std::vector<CLoop*>{stray});
  EXPECT_EQ(inside, std::vector<CLoop*>{nested});
  EXPECT_EQ(coincident, std::vector<CLoop*>{second});
  face->RemoveStrayInnerLoops();
  EXPECT_EQ(face->GetNumLoops(), 3);
  EXPECT_TRUE(face->ContainsLoop(first));
  EXPECT_TRUE(face->ContainsLoop(second));
  EXPECT_FALSE(face->ContainsLoop(stray));
}

TEST_F(FaceQueryTest, CrossingsNearestElementsAndDistances) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  Hole(face, Rectangle(4, 0.5, 6, 9.5));
  kestor::geometry::CCrossingIntervals crossings;
  const kestor::geometry::CLine3d across(P(-5, 5), kestor::geometry::CUnitVector3d(1, 0, 0));
  ASSERT_TRUE(face->GetLineCrossings(across, crossings));
  std::vector<CPoint3d> points;
  ASSERT_TRUE(crossings.GetPoints(points));
  // The line y = 5 meets x = 0, 4, 6 and 10, which gives the stretches 0 to 4 and 6 to 10. The
  // second point is therefore where the line enters the hole.
  ASSERT_EQ(points.size(), 4u) << "two stretches either side of the hole";
  EXPECT_TRUE(points[1].IsEqual(P(4, 5), 1e-9));
  kestor::geometry::CCrossingIntervals unused;
  // A line at z = 1 runs parallel to the face and never meets it, so the call reports failure.
  EXPECT_FALSE(face->GetLineCrossings(kestor::geometry::CLine3d(P(0, 0, 1), kestor::geometry::CUnitVector3d(1, 0, 0)), unused));

  EXPECT_EQ(face->FindNearestVertexOrEdge(P(2, 5)), face) << "the middle of the face";
  // The point is 0.0005 from the corner and equally far from the two sides that end there; the
  // vertex wins over the edges.
  CEntity* corner = face->FindNearestVertexOrEdge(P(10.0005, 10));
  ASSERT_NE(kestor::mfc::DynamicDowncast<CVertex>(corner), nullptr);
  CEntity* side = face->FindNearestVertexOrEdge(P(10.0005, 3));
  auto* edge = kestor::mfc::DynamicDowncast<CEdge>(side);
  ASSERT_NE(edge, nullptr);
  EXPECT_DOUBLE_EQ(face->DistanceToVertexOrEdge(kestor::geometry::CLine3d(P(20, 3, 0), kestor::geometry::CUnitVector3d(0, 0, 1)), edge), 10.0);
  // This line passes straight through the corner, yet 5 is expected: the distance is counted from
  // the line's own point at z = 5, not perpendicular to the line.
  EXPECT_DOUBLE_EQ(face->DistanceToVertexOrEdge(kestor::geometry::CLine3d(P(10, 10, 5), kestor::geometry::CUnitVector3d(0, 0, 1)), corner), 5.0);
  // The edge lies on x = 10, and the farthest corners are at x = 0.
  EXPECT_DOUBLE_EQ(face->GetMaxDistanceFromEdgeLine(edge), 10.0);
}

TEST_F(FaceQueryTest, PointProceduresGatherWithoutCollecting) {
  CFace* face = Face(Rectangle(1, 2, 4, 8));
  kestor::geometry::CBoundingBox3d box;
  const CTransformation3d up = CTransformation3d::Translation(CVector3d(0, 0, 5));
  CAccumulateExtents extents(&box, &up);
  CCornersProc corners(CVector3d(1, 0, 0), CVector3d(0, 1, 0));
  // One pass feeds both procedures, and the corners see a vertex only if the extents returned true
  // for it. Only the extents apply the transformation, so zmin becomes 5, while width 4 - 1 = 3
  // and height 8 - 2 = 6 come from the unmoved points.
  face->GetOuterLoop()->ForEachVertexPosition([&](const CPoint3d& p) { return extents.Apply(p) && corners.Apply(p); });
  EXPECT_EQ(box.zmin, 5.0);
  EXPECT_EQ(box.xmax, 4.0);
  EXPECT_EQ(corners.GetWidth(), 3.0);
  EXPECT_EQ(corners.GetHeight(), 6.0);
}

TEST_F(FaceQueryTest, SmoothSurfacesFollowSoftEdgesOfTwoFaces) {
  auto& left = Rectangle(0, 0, 1, 1);
  // The right face shares the left face's edge from (1, 0) to (1, 1).
  auto* b = left[1]->GetStartVertex();
  auto* c = left[1]->GetEndVertex();
  auto* f = new CVertex(P(2, 0));
  auto* g = new CVertex(P(2, 1));
  // Only the three new edges are listed here. The shared one already stands in the left
  // rectangle's list and must be erased only once.
  m_edges.push_back({new CEdge(b, f, false), new CEdge(f, g, false), new CEdge(g, c, false)});
  // The ring runs (1, 0), (2, 0), (2, 1), (1, 1) and closes along the shared edge, which this face
  // uses against its direction.
  std::vector<CEdge*> rightEdges{m_edges.back()[0], m_edges.back()[1], m_edges.back()[2], left[1]};
  CFace* l = Face(left);
  CFace* r = Face(rightEdges);
  TestModel model;
  TestSettings options;
  model.options = &options;
  TestComponent component;
  component.model = &model;
  // The faces reach the drawing options through their parent and its model, so both need the
  // component before the first query.
  l->SetParent(&component);
  r->SetParent(&component);
  CEntitySet set;
  EXPECT_EQ(CFace::GetSmoothSurface(l, set), 1u) << "a hard edge between them";
  EXPECT_FALSE(l->IsOnSmoothSurface());
  left[1]->SetSoft(true);
  // The set is filled by the call, so it is emptied before each new one to count from nothing.
  set.Clear();
  EXPECT_EQ(CFace::GetSmoothSurface(l, set), 2u);
  EXPECT_TRUE(r->IsOnSmoothSurface());
  options.drawHidden = true;
  set.Clear();
  EXPECT_EQ(CFace::GetSmoothSurface(l, set), 1u) << "DrawHidden: only the start";
  EXPECT_FALSE(r->IsOnSmoothSurface());
  // The component is a local and ends with the test body, whereas the faces live until the
  // fixture's destructor, so they must let go of it first.
  l->SetParent(nullptr);
  r->SetParent(nullptr);
}

// --- projections ----------------------------------------------------------------------------------

TEST_F(FaceQueryTest, ProjectionsClassifyPointsAndFaces) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  Hole(face, Rectangle(2, 2, 4, 4));
  CFaceProjection2d projection(face);
  EXPECT_EQ(projection.GetPoints().size(), 8u);
  // The projection has its own codes: 1 inside, 4 at a corner and 8 outside, where the face's own
  // query gives 1, 2 and 16. The two must not be mixed.
  EXPECT_EQ(projection.ClassifyPoint(P(3, 3)), 8) << "inside the hole";
  const int32_t onHole = projection.ClassifyPoint(P(2, 3));
  // Either border code is accepted for a point in the middle of a hole's side.
  EXPECT_TRUE(onHole == 2 || onHole == 4);
  EXPECT_EQ(projection.ClassifyPoint(P(2, 2)), 4);
  EXPECT_EQ(projection.ClassifyPoint(P(5, 5)), 1);
  EXPECT_EQ(projection.ClassifyPoint(P(50, 5)), 8);
  // The same point gave 8 above; against the outer loop alone the hole does not count.
  EXPECT_EQ(projection.ClassifyPointOuter(P(3, 3)), 1);
  EXPECT_EQ(CFaceProjection2d().ClassifyPoint(P(0, 0)), 0);

  CFace* small = Face(Rectangle(5, 5, 6, 6));
  CFace* far = Face(Rectangle(100, 100, 101, 101));
  CFace* flipped = Face(Rectangle(5, 5, 6, 6), CPlane3d(0, 0, -1, 0));
  const CFaceProjection2d smallProjection(small);
  // For two faces, 5 means apart, 1 that the other lies inside this one and 2 the reverse, so
  // swapping the two sides swaps 1 and 2.
  EXPECT_EQ(projection.ClassifyFace(far), 5);
  EXPECT_EQ(projection.ClassifyFace(small), 1);
  EXPECT_EQ(smallProjection.ClassifyFace(face), 2);
  EXPECT_EQ(projection.ClassifyFace(flipped), 1) << "one frame for either orientation";
  EXPECT_TRUE(small->IsInsideFace(face));
  EXPECT_FALSE(face->IsInsideFace(small));

  // Loops are numbered differently again: 2 for a loop inside, 3 for one that surrounds the face
  // and 4 for one that crosses its border.
  EXPECT_EQ(projection.ClassifyLoop(smallProjection, small->GetOuterLoop(), false), 2);
  EXPECT_EQ(projection.ClassifyLoop3d(small->GetOuterLoop(), nullptr), 2);
  CFace* big = Face(Rectangle(-5, -5, 20, 20));
  EXPECT_EQ(projection.ClassifyLoop3d(big->GetOuterLoop(), nullptr), 3);
  CFace* across = Face(Rectangle(5, 5, 15, 15));
  EXPECT_EQ(projection.ClassifyLoop3d(across->GetOuterLoop(), nullptr), 4);
  EXPECT_EQ(projection.ClassifyLoop(smallProjection, face->GetOuterLoop(), false), 0) << "not a loop of that projection";

  // Rebuilding after a change reuses the arrays.
  const CPoint2d* before = projection.GetPoints().data();
  projection.Rebuild();
  EXPECT_EQ(projection.GetPoints().data(), before);
}

// --- loop polygons ----------------------------------------------------------------------------------

TEST_F(FaceQueryTest, LoopPolygonsAreClippedByPlanes) {
  auto& square = Rectangle(0, 0, 2, 2);
  CFace* face = Face(square);
  CFaceLoopPolygons polygons(face, nullptr, false);
  ASSERT_EQ(polygons.GetNumLoops(), 1u);
  EXPECT_EQ(polygons.GetNumVertices(0), 4u);
  EXPECT_TRUE(polygons.IsConvex());
  EXPECT_EQ(polygons.SideOfPlane(CPlane3d(0, 0, 1, 0)), 0) << "lying in the plane";
  // The plane x = 1 runs through the middle of the square.
  EXPECT_EQ(polygons.SideOfPlane(CPlane3d(1, 0, 0, -1)), 1);
  // Each record's edge runs from the record before it.
  for (size_t j = 0; j < 4; ++j) {
    CPoint3d from, to;
    CEdge* edge = polygons.GetSide(0, j, from, to);
    ASSERT_NE(edge, nullptr);
    // Both directions are accepted, because a loop may use an edge against the way it was built.
    EXPECT_TRUE((edge->GetStartVertex()->GetPosition().IsEqual(from, 1e-12) && edge->GetEndVertex()->GetPosition().IsEqual(to, 1e-12)) ||
                (edge->GetStartVertex()->GetPosition().IsEqual(to, 1e-12) && edge->GetEndVertex()->GetPosition().IsEqual(from, 1e-12)));
  }

  // Through the midpoints of two sides: a rectangle with two new points, one without an edge.
  bool cut = false;
  ASSERT_TRUE(polygons.ClipByPlane(CPlane3d(1, 0, 0, -1), cut));
  EXPECT_TRUE(cut);
  // The side x >= 1 is kept: (2, 0) and (2, 2) stay, and (1, 0) and (1, 2) replace the two corners
  // at x = 0, so the count is four again. The side joining the two new points runs along the cut
  // and has no edge of the face behind it.
  ASSERT_EQ(polygons.GetNumVertices(0), 4u);
  int withoutEdge = 0;
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_GE(polygons.GetRecord(0, j).position.x, 1.0 - 1e-12);
    withoutEdge += polygons.GetEdge(0, j) == nullptr ? 1 : 0;
  }
  EXPECT_EQ(withoutEdge, 1);

  // Entirely on the negative side.
  CFaceLoopPolygons again(face, nullptr, true);
  // At x = 5 the square is wholly on the negative side, with x - 5 between -5 and -3. The call
  // then returns false and leaves the polygon as it was, so a caller must check the result before
  // using the vertices.
  EXPECT_FALSE(again.ClipByPlane(CPlane3d(1, 0, 0, -5), cut));
  EXPECT_EQ(again.GetNumVertices(0), 4u) << "unchanged";

  CFacePlaneSection section;
  ASSERT_TRUE(section.IntersectFace(face, CPlane3d(0, 1, 0, -1), nullptr));
  // The plane y = 1 meets the square from (0, 1) to (2, 1), a single segment of length 2.
  ASSERT_EQ(section.GetNumSegments(), 1u);
  EXPECT_NEAR(section.GetSegment(0).first.Distance(section.GetSegment(0).second), 2.0, 1e-9);
  EXPECT_FALSE(section.IntersectFace(face, CPlane3d(0, 0, 1, -1), nullptr)) << "parallel planes";
  // A new set of polygons is needed because the first one was cut down to half the square. The
  // section object is used again, and the count of 1 shows that earlier segments are not carried
  // over.
  CFaceLoopPolygons whole(face, nullptr, false);
  ASSERT_TRUE(section.IntersectLoopPolygons(whole, CPlane3d(0, 1, 0, -1)));
  EXPECT_EQ(section.GetNumSegments(), 1u);
}

}  // namespace face_query_test
