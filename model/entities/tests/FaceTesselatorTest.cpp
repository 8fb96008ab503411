/*
 * Runs the tessellator on faces of known area and checks the triangles it delivers. A collecting
 * subclass receives the callbacks and stores points, edge flags and data vectors, from which the
 * tests derive triangle count, area and winding. Shapes range from a plain square to holes, a
 * comb, a tilted plane and openings supplied by a process-wide source. As edges and faces are raw
 * pointers, the fixture erases them itself, with undo recording off.
 */
#include "FaceOpenings.h"
#include "FaceTesselator.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace face_tesselator_test {

using namespace entity_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

// Triangles as delivered, with each vertex's data vector and edge flag.
class Collector final : public CFaceTesselator {
 public:
  using CFaceTesselator::CFaceTesselator;
  void Begin(unsigned int) override { ++begins; }
  void VertexData(const double d[3]) override { data.emplace_back(d[0], d[1], d[2]); }
  // The flag is a state: it holds for the vertices that follow until the next call changes it, so
  // each vertex stores the value current at that moment.
  void EdgeFlag(bool boundary) override { flag = boundary; }
  void Vertex(const double p[3]) override {
    points.emplace_back(p[0], p[1], p[2]);
    flags.push_back(flag);
  }

  double Area() const {
    double area = 0;
    for (size_t i = 0; i + 2 < points.size(); i += 3)
      area += (points[i + 1] - points[i]).CrossProduct(points[i + 2] - points[i]).Length() / 2;
    return area;
  }
  size_t Triangles() const { return points.size() / 3; }

  int begins = 0;
  bool flag = true;
  std::vector<CPoint3d> points;
  std::vector<CVector3d> data;
  std::vector<bool> flags;
};

class OneOpening final : public IFaceOpeningSource {
 public:
  void GetOpenings(const CFace& face, const IDrawingContext*, std::vector<FaceOpeningLoop>& out) const override {
    // The direction is read at each query, so a test can change it after registering the source.
    if (&face == host) out.push_back(FaceOpeningLoop{loop, placement, reversed});
  }
  const CFace* host = nullptr;
  const CLoop* loop = nullptr;
  CTransformation3d placement;
  bool reversed = false;
};

class FaceTesselatorTest : public EntityTest {
 protected:
  FaceTesselatorTest() { DisableUndoRecording(); }
  ~FaceTesselatorTest() override {
    // Faces are erased while their edges still exist, and the opening source is cleared because
    // the base fixture does not reset it.
    for (CFace* face : m_faces) face->Erase();
    for (const auto& edges : m_edges) {
      for (CEdge* edge : edges) edge->Erase();
    }
    SetFaceOpeningSource(nullptr);
  }

  std::vector<CEdge*>& Ring(const std::vector<CPoint3d>& points) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < vertices.size(); ++i)
      edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
    m_edges.push_back(edges);
    return m_edges.back();
  }
  std::vector<CEdge*>& Rectangle(double x0, double y0, double x1, double y1, double z = 0) {
    return Ring({P(x0, y0, z), P(x1, y0, z), P(x1, y1, z), P(x0, y1, z)});
  }
  CFace* Face(std::vector<CEdge*>& edges, const CPlane3d& plane = CPlane3d(0, 0, 1, 0)) {
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane);
    m_faces.push_back(face);
    return face;
  }
  static void Hole(CFace* face, std::vector<CEdge*>& edges) {
    face->AddInnerLoop(new CLoop(face->GetNormal(), static_cast<int32_t>(edges.size()), edges.data()));
  }

  std::vector<CFace*> m_faces;
  std::deque<std::vector<CEdge*>> m_edges;
};

TEST_F(FaceTesselatorTest, SquareGivesTwoBoundedTriangles) {
  Collector out(Face(Rectangle(0, 0, 10, 10)));
  ASSERT_TRUE(out.Tesselate(nullptr, false, false));
  EXPECT_EQ(out.begins, 1);
  ASSERT_EQ(out.Triangles(), 2u);
  EXPECT_DOUBLE_EQ(out.Area(), 100.0);
  // The diagonal is interior: exactly one vertex per triangle leaves on it.
  int interior = 0;
  for (bool f : out.flags) interior += f ? 0 : 1;
  EXPECT_EQ(interior, 2);
  EXPECT_TRUE(out.data.empty()) << "no data asked";
  // Counter-clockwise about the normal, like the face.
  const CVector3d n = (out.points[1] - out.points[0]).CrossProduct(out.points[2] - out.points[0]);
  // The cross product of the first triangle's sides points along +z, the normal of the default
  // plane.
  EXPECT_GT(n.z, 0);
}

TEST_F(FaceTesselatorTest, HolesConcaveLoopsAndTiltedPlanes) {
  // A square with a square hole: 8 triangles, the hole left empty.
  CFace* holed = Face(Rectangle(0, 0, 10, 10));
  Hole(holed, Rectangle(3, 3, 7, 7));
  Collector ring(holed);
  ASSERT_TRUE(ring.Tesselate(nullptr, false, false));
  // Cutting a polygon with holes takes corners + 2 x holes - 2 triangles, here 8 + 2 - 2 = 8.
  EXPECT_EQ(ring.Triangles(), 8u);
  EXPECT_NEAR(ring.Area(), 100.0 - 16.0, 1e-9);

  // A comb: concave, its area kept, nothing outside its notches.
  std::vector<CPoint3d> comb = {P(0, 0), P(20, 0)};
  // The top edge is walked from right to left: (20, 5), (19, 1), (18, 5) and so on down to (2, 5),
  // (1, 1). The last notch is then swapped for the corner (0, 5), which leaves 22 points and nine
  // notches of area 4, so the area is 100 - 36 = 64.
  for (int i = 9; i >= 0; --i) {
    comb.push_back(P(2 * i + 2, 5));
    comb.push_back(P(2 * i + 1, 1));
  }
  comb.pop_back();
  comb.push_back(P(0, 5));
  Collector teeth(Face(Ring(comb)));
  ASSERT_TRUE(teeth.Tesselate(nullptr, false, false));
  double expected = 0;  // shoelace
  for (size_t i = 0; i < comb.size(); ++i) {
    const CPoint3d& a = comb[i];
    const CPoint3d& b = comb[(i + 1) % comb.size()];
    // The sum is signed and comes out positive because the comb runs counter-clockwise, so it can
    // be compared with the unsigned triangle area.
    expected += (a.x * b.y - b.x * a.y) / 2;
  }
  EXPECT_NEAR(teeth.Area(), expected, 1e-9);
  // A simple polygon without holes splits into two triangles fewer than it has corners, here 20.
  EXPECT_EQ(teeth.Triangles(), comb.size() - 2);

  // Off the axis planes: the normal decides the winding, not the z component.
  CVector3d n(1, 1, 1), u(1, -1, 0);
  n.Normalize();
  u.Normalize();
  // u, v and the normal form a right-handed set of unit vectors, so the corners run
  // counter-clockwise about the normal and the 4 by 3 rectangle keeps its area of 12 in space.
  const CVector3d v = n.CrossProduct(u);
  std::vector<CPoint3d> tilted;
  for (const auto& [a, b] : std::vector<std::pair<double, double>>{{0, 0}, {4, 0}, {4, 3}, {0, 3}})
    tilted.push_back(CPoint3d(0, 0, 0) + u * a + v * b);
  Collector slanted(Face(Ring(tilted), CPlane3d(n.x, n.y, n.z, 0)));
  ASSERT_TRUE(slanted.Tesselate(nullptr, false, true));
  EXPECT_NEAR(slanted.Area(), 12.0, 1e-9);
  // The last argument asked for data, so there must be one vector for each vertex.
  ASSERT_EQ(slanted.data.size(), slanted.points.size());
  for (const CVector3d& d : slanted.data) EXPECT_NEAR((d - n).Length(), 0, 1e-12) << "the face normal without a component";
}

TEST_F(FaceTesselatorTest, OpeningsAreHolesOnlyWhenAsked) {
  CFace* wall = Face(Rectangle(0, 0, 10, 10));
  CFace* window = Face(Rectangle(0, 0, 2, 2, 50));
  OneOpening openings;
  openings.host = wall;
  openings.loop = window->GetOuterLoop();
  // The window lands on x and y from 4 to 6 at z = 0, clear of the wall's border.
  openings.placement = CTransformation3d::Translation(CVector3d(4, 4, -50));
  SetFaceOpeningSource(&openings);

  struct Case {
    bool withOpenings;
    bool reversed;
    double area;
  };
  // An opening loop winding with the face must be walked backwards to cut; a wrongly oriented one
  // adds to the winding and leaves the face whole.
  for (const Case c : {Case{false, true, 100.0}, Case{true, true, 96.0}, Case{true, false, 100.0}}) {
    openings.reversed = c.reversed;
    Collector out(wall);
    ASSERT_TRUE(out.Tesselate(nullptr, c.withOpenings, true));
    EXPECT_NEAR(out.Area(), c.area, 1e-9) << c.withOpenings << c.reversed;
    EXPECT_EQ(out.data.size(), out.points.size());
  }
}

TEST_F(FaceTesselatorTest, NothingWithoutAFace) {
  Collector none(nullptr);
  EXPECT_FALSE(none.Tesselate(nullptr, true, true));
  // Without a face the call fails before any callback is made, so a receiver has nothing to undo.
  EXPECT_EQ(none.begins, 0);
  Collector empty(Face(Rectangle(0, 0, 1, 1)));
  EXPECT_TRUE(empty.Tesselate(nullptr, false, false));
}

}  // namespace face_tesselator_test
