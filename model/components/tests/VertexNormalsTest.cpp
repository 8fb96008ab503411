#include "ComponentTestSupport.h"
#include "Edge.h"
#include "Face.h"
#include "Tolerance.h"
#include "Vertex.h"
#include "VertexNormals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace vertex_normals_test {

using namespace entity_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::geometry::Pi;
using kestor::geometry::TwoPi;

// Faces over shared vertices and edges in a component. Each face winds counter-clockwise about
// the outward normal of its points (or against it when flipped); the edges go into the component
// after the faces, so that erasing the component takes the faces first.
class Mesh {
 public:
  explicit Mesh(const std::vector<CPoint3d>& points) {
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
  }
  ~Mesh() {
    if (!added) Finish();
  }

  CFace* Face(const std::vector<int>& ids, bool flipped = false) {
    std::vector<CEdge*> ring;
    CVector3d normal(0, 0, 0);
    for (size_t i = 0; i < ids.size(); ++i) {
      const int a = ids[i];
      const int b = ids[(i + 1) % ids.size()];
      ring.push_back(EdgeBetween(a, b));
      const CPoint3d& p = vertices[static_cast<size_t>(a)]->GetPosition();
      const CPoint3d& q = vertices[static_cast<size_t>(b)]->GetPosition();
      normal += CVector3d((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
    }
    normal.Normalize();
    if (flipped) normal = -normal;
    const CPoint3d& origin = vertices[static_cast<size_t>(ids[0])]->GetPosition();
    const CPlane3d plane(normal.x, normal.y, normal.z, -(normal.x * origin.x + normal.y * origin.y + normal.z * origin.z));
    faces.push_back(new CFace(static_cast<int32_t>(ring.size()), ring.data(), plane));
    return faces.back();
  }
  CEdge* EdgeBetween(int a, int b) {
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    CEdge*& edge = edges[key];
    if (edge == nullptr) edge = new CEdge(vertices[static_cast<size_t>(a)], vertices[static_cast<size_t>(b)], false);
    return edge;
  }
  void Smooth(CEdge* edge, bool smooth = true) {
    edge->SetSoft(true);
    edge->SetSmooth(smooth);
  }
  // Every edge shared by two faces becomes soft and smooth.
  void SmoothShared() {
    for (auto& [key, edge] : edges) {
      if (edge->GetNumFaces() == 2) Smooth(edge);
    }
  }
  CComponent& Finish() {
    added = true;
    for (CFace* face : faces) component->AddEntity(face);
    for (auto& [key, edge] : edges) component->AddEntity(edge);
    return *component;
  }
  // The use of the face that starts at the vertex.
  CEdgeUse* CornerOf(const CFace* face, int vertex) const {
    CEdgeUse* found = nullptr;
    face->GetOuterLoop()->ForEachEdgeUse([&](CEdgeUse* use) {
      if (use->GetStartVertex() == vertices[static_cast<size_t>(vertex)]) found = use;
      return found == nullptr;
    });
    return found;
  }
  VertexNormalCache& Cache() { return *component->GetVertexNormalCache(); }

  std::unique_ptr<CComponent, Erased> component{new CComponent};
  std::vector<CVertex*> vertices;
  std::map<std::pair<int, int>, CEdge*> edges;
  std::vector<CFace*> faces;
  bool added = false;
};

// A ring of `sides` points at height z.
std::vector<CPoint3d> Ring(int sides, double radius, double z) {
  std::vector<CPoint3d> points;
  for (int i = 0; i < sides; ++i) {
    const double angle = TwoPi * i / sides;
    points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), z);
  }
  return points;
}

void ExpectNear(const CVector3d& a, const CVector3d& b, double tolerance = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// The side of a prism over a regular polygon: vertex i on the bottom ring, sides + i on the top.
struct Cylinder {
  explicit Cylinder(int n, std::vector<bool> flipped = {}) : sides(n), mesh(Points(n)) {
    flipped.resize(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      mesh.Face({i, j, n + j, n + i}, flipped[static_cast<size_t>(i)]);
    }
    mesh.SmoothShared();
  }
  static std::vector<CPoint3d> Points(int n) {
    std::vector<CPoint3d> points = Ring(n, 1, 0);
    for (const CPoint3d& p : Ring(n, 1, 1)) points.push_back(p);
    return points;
  }
  CVector3d Radial(int i) const {
    const double angle = TwoPi * (i % sides) / sides;
    return {std::cos(angle), std::sin(angle), 0};
  }
  int sides;
  Mesh mesh;
};

// A cone of `sides` triangles around the apex (the last point) over a ring of radius 1.
struct Cone {
  Cone(int n, double height) : mesh(Points(n, height)) {
    for (int i = 0; i < n; ++i) mesh.Face({i, (i + 1) % n, n});
    mesh.SmoothShared();
  }
  static std::vector<CPoint3d> Points(int n, double height) {
    std::vector<CPoint3d> points = Ring(n, 1, 0);
    points.emplace_back(0, 0, height);
    return points;
  }
  Mesh mesh;
};

using VertexNormalsTest = EntityTest;

TEST_F(VertexNormalsTest, HardAndCoplanarCornersKeepTheFaceNormal) {
  // Two unit squares side by side in z = 0 and a third standing on the far edge of the second.
  Mesh mesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 1}, {2, 1, 1}});
  CFace* left = mesh.Face({0, 1, 4, 5});
  CFace* right = mesh.Face({1, 2, 3, 4});
  CFace* wall = mesh.Face({3, 2, 6, 7});
  mesh.Smooth(mesh.EdgeBetween(1, 4));
  CComponent& component = mesh.Finish();
  VertexNormalCache& cache = mesh.Cache();
  EXPECT_FALSE(cache.valid) << "nothing is built before it is asked for";

  BuildVertexNormals(cache, component);
  EXPECT_TRUE(cache.valid);
  EXPECT_TRUE(cache.normals.empty()) << "coplanar faces need no entry";
  for (CFace* face : {left, right, wall}) {
    EXPECT_FALSE(face->HasVertexNormalMark());
    face->GetOuterLoop()->ForEachEdgeUse([&](CEdgeUse* use) {
      EXPECT_LE(use->GetVertexNormalIndex(), 0);
      ExpectNear(GetVertexNormal(cache, *use), face->GetNormal());
      ExpectNear(face->GetNormalAtEdgeUse(*use), face->GetNormal());
      return true;
    });
  }
  EXPECT_EQ(mesh.CornerOf(left, 1)->GetVertexNormalIndex(), -1);
  EXPECT_EQ(mesh.CornerOf(wall, 2)->GetVertexNormalIndex(), 0) << "a face without smooth edges is not walked";

  // Without any smooth edge the build only resets the marks.
  mesh.Smooth(mesh.EdgeBetween(1, 4), false);
  cache.valid = false;
  EXPECT_FALSE(component.ResetEdgeMarks());
  BuildVertexNormals(cache, component);
  EXPECT_EQ(mesh.CornerOf(left, 1)->GetVertexNormalIndex(), 0);
}

TEST_F(VertexNormalsTest, ASmoothCylinderSharesOneNormalPerVertex) {
  Cylinder cylinder(8);
  CComponent& component = cylinder.mesh.Finish();
  const auto& faces = cylinder.mesh.faces;
  // First request through the face: the component builds its cache then.
  EXPECT_FALSE(cylinder.mesh.Cache().valid);
  ExpectNear(faces[0]->GetNormalAtEdgeUse(*cylinder.mesh.CornerOf(faces[0], 1)), cylinder.Radial(1));
  const VertexNormalCache& cache = cylinder.mesh.Cache();
  EXPECT_TRUE(cache.valid);
  EXPECT_EQ(component.GetVertexNormals(), &cache);
  EXPECT_EQ(cache.normals.size(), 16u) << "one entry per vertex of the side";

  VertexFan fan;
  EXPECT_EQ(WalkVertexFan(*cylinder.mesh.CornerOf(faces[0], 1), fan), kFanOpen) << "bounded by the hard cap edges";
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_EQ(fan[0].use, cylinder.mesh.CornerOf(faces[1], 1));
  EXPECT_EQ(fan[1].use, cylinder.mesh.CornerOf(faces[0], 1));
  for (int i = 0; i < 8; ++i) {
    CFace* face = faces[static_cast<size_t>(i)];
    EXPECT_TRUE(face->HasVertexNormalMark());
    for (int v : {i, (i + 1) % 8, 8 + i, 8 + (i + 1) % 8}) {
      const CEdgeUse* use = cylinder.mesh.CornerOf(face, v);
      EXPECT_GT(use->GetVertexNormalIndex(), 0);
      ExpectNear(GetVertexNormal(cache, *use), cylinder.Radial(v));
    }
  }
  EXPECT_EQ(cylinder.mesh.CornerOf(faces[0], 1)->GetVertexNormalIndex(),
            cylinder.mesh.CornerOf(faces[1], 1)->GetVertexNormalIndex());
  // A rebuild gives the same cache.
  const std::vector<CVector3d> first = cache.normals;
  cylinder.mesh.Cache().valid = false;
  component.GetVertexNormals();
  ASSERT_EQ(cache.normals.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) ExpectNear(cache.normals[i], first[i], 0);
}

TEST_F(VertexNormalsTest, AFlippedFaceCountsWithItsNormalTurned) {
  Cylinder plain(6);
  Cylinder flipped(6, {false, true});
  BuildVertexNormals(plain.mesh.Cache(), plain.mesh.Finish());
  BuildVertexNormals(flipped.mesh.Cache(), flipped.mesh.Finish());
  VertexFan fan;
  EXPECT_EQ(WalkVertexFan(*flipped.mesh.CornerOf(flipped.mesh.faces[0], 1), fan), kFanOpen);
  ASSERT_EQ(fan.size(), 2u);
  EXPECT_FALSE(fan[0].same) << "the flipped neighbour";
  EXPECT_TRUE(fan[1].same);
  // The shared normals are those of the plain cylinder (each face weighs its own corner angle),
  // and each corner gets them on the front side of its own face.
  ASSERT_EQ(flipped.mesh.Cache().normals.size(), plain.mesh.Cache().normals.size());
  const CFace* turned = flipped.mesh.faces[1];
  for (int v : {1, 2, 7, 8}) {
    SCOPED_TRACE(v);
    ASSERT_LT(turned->GetNormal().Dot(flipped.Radial(v)), 0);
    ExpectNear(GetVertexNormal(flipped.mesh.Cache(), *flipped.mesh.CornerOf(turned, v)), -flipped.Radial(v));
  }
  for (int v : {1, 7}) {
    ExpectNear(GetVertexNormal(flipped.mesh.Cache(), *flipped.mesh.CornerOf(flipped.mesh.faces[0], v)), flipped.Radial(v));
  }
}

TEST_F(VertexNormalsTest, ConeTips) {
  struct Case {
    int sides;
    double height;
    bool tip;
  };
  // Steep with 8 triangles: a tip. Flat: the face normals lie within pi/8 of the axis. Five
  // triangles are too few.
  const Case cases[] = {{8, 10, true}, {8, 0.1, false}, {5, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sides << " sides, height " << c.height);
    Cone cone(c.sides, c.height);
    CComponent& component = cone.mesh.Finish();
    VertexNormalCache& cache = cone.mesh.Cache();
    const int apex = c.sides;
    VertexFan fan;
    EXPECT_EQ(WalkVertexFan(*cone.mesh.CornerOf(cone.mesh.faces[0], apex), fan), kFanClosed);
    EXPECT_EQ(fan.size(), static_cast<size_t>(c.sides));

    // The apex alone first: its fan sets the marks of the faces by itself.
    component.ResetEdgeMarks();
    ComputeUseVertexNormal(cache, *cone.mesh.CornerOf(cone.mesh.faces[0], apex));
    for (const CFace* face : cone.mesh.faces) {
      EXPECT_TRUE(face->HasVertexNormalMark());
      const int32_t index = cone.mesh.CornerOf(face, apex)->GetVertexNormalIndex();
      if (c.tip) {
        EXPECT_EQ(index, -1);
        ExpectNear(GetVertexNormal(cache, *cone.mesh.CornerOf(face, apex)), face->GetNormal());
      } else {
        EXPECT_EQ(index, 1);
        ExpectNear(GetVertexNormal(cache, *cone.mesh.CornerOf(face, apex)), CVector3d(0, 0, 1));
      }
    }
    EXPECT_EQ(cache.normals.size(), c.tip ? 0u : 1u);
  }
}

TEST_F(VertexNormalsTest, ASoftEdgeThatIsNotSmoothOpensTheFan) {
  // Six triangles around the apex of a pyramid steep enough to be a tip; the edge from the apex
  // to ring point 0 is soft only.
  Cone cone(6, 0.5);
  const int apex = 6;
  cone.mesh.Smooth(cone.mesh.EdgeBetween(0, apex), false);
  CComponent& component = cone.mesh.Finish();
  const auto corner = [&](int face, int vertex) { return cone.mesh.CornerOf(cone.mesh.faces[static_cast<size_t>(face)], vertex); };
  VertexFan fan;
  // Triangle k runs from ring point k to k + 1: from triangle 2 the walk goes on through 3, 4 and
  // 5 to the soft edge, then back through 1 and 0; the list runs from the far end of the way back
  // to the far end of the way forward.
  EXPECT_EQ(WalkVertexFan(*corner(2, apex), fan), kFanOpen);
  std::vector<CEdgeUse*> order;
  for (const VertexFanEntry& entry : fan) order.push_back(entry.use);
  std::vector<CEdgeUse*> expected;
  for (int k = 0; k < 6; ++k) expected.push_back(corner(k, apex));
  EXPECT_EQ(order, expected);

  BuildVertexNormals(cone.mesh.Cache(), component);
  // An open fan is no tip: the apex corners share the average.
  EXPECT_GT(corner(0, apex)->GetVertexNormalIndex(), 0);
  for (CEdgeUse* use : expected) EXPECT_EQ(use->GetVertexNormalIndex(), corner(0, apex)->GetVertexNormalIndex());
  ExpectNear(GetVertexNormal(cone.mesh.Cache(), *corner(3, apex)), CVector3d(0, 0, 1));
  // The two faces at the soft edge's ring end keep their own normals; across a smooth spoke they
  // share one.
  EXPECT_EQ(corner(0, 0)->GetVertexNormalIndex(), -1);
  EXPECT_EQ(corner(5, 0)->GetVertexNormalIndex(), -1);
  EXPECT_GT(corner(0, 1)->GetVertexNormalIndex(), 0);
  EXPECT_EQ(corner(0, 1)->GetVertexNormalIndex(), corner(1, 1)->GetVertexNormalIndex());

  // With the edge smooth too the closed fan is a tip.
  cone.mesh.Smooth(cone.mesh.EdgeBetween(0, apex));
  cone.mesh.Cache().valid = false;
  component.GetVertexNormals();
  for (CEdgeUse* use : expected) EXPECT_EQ(use->GetVertexNormalIndex(), -1);
}

TEST_F(VertexNormalsTest, TheWalkEndsAtItsGuard) {
  // 1100 thin triangles around the origin; closed, and open at the edge to point 0.
  const int n = 1100;
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    std::vector<CPoint3d> points = Ring(n, 1, 0);
    points.emplace_back(0, 0, 0.01);
    Mesh mesh(points);
    for (int i = 0; i < n; ++i) mesh.Face({i, (i + 1) % n, n});
    mesh.SmoothShared();
    if (open) mesh.Smooth(mesh.EdgeBetween(0, n), false);
    CComponent& component = mesh.Finish();
    VertexFan fan;
    CEdgeUse* start = mesh.CornerOf(mesh.faces[600], n);
    const int32_t end = WalkVertexFan(*start, fan);
    EXPECT_EQ(end, open ? kFanGuardedBack : kFanClosed);
    EXPECT_EQ(fan.size(), open ? 1000u : 1001u);
    EXPECT_TRUE(std::any_of(fan.begin(), fan.end(), [&](const VertexFanEntry& e) { return e.use == start; }));
    BuildVertexNormals(mesh.Cache(), component);
    EXPECT_TRUE(mesh.Cache().valid);
    EXPECT_NE(start->GetVertexNormalIndex(), 0);
  }
}

TEST_F(VertexNormalsTest, ResetOrEraseInvalidatesTheCacheAndHoldKeepsItInvalid) {
  Cylinder cylinder(6);
  CComponent& component = cylinder.mesh.Finish();
  VertexNormalCache& cache = cylinder.mesh.Cache();
  cache.hold = true;
  component.GetVertexNormals();
  EXPECT_FALSE(cache.valid);
  EXPECT_EQ(cache.normals.size(), 12u);
  cache.hold = false;
  component.GetVertexNormals();
  EXPECT_TRUE(cache.valid);
  EXPECT_EQ(cache.normals.size(), 12u);

  // The marks go back with the reset of the marks.
  CFace* face = cylinder.mesh.faces[0];
  EXPECT_TRUE(component.ResetEdgeMarks());
  EXPECT_FALSE(face->HasVertexNormalMark());
  EXPECT_EQ(cylinder.mesh.CornerOf(face, 0)->GetVertexNormalIndex(), 0);

  // Erasing frees the component: the cache is looked at as its deletion is posted.
  component.GetVertexNormals();
  ASSERT_TRUE(cache.valid);
  struct AtDeletion final : kestor::IObserver {
    explicit AtDeletion(const CComponent* c) : component(c) {
      CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
    }
    ~AtDeletion() override { CNotificationCenter::Instance().RemoveObserver(this); }
    void OnNotification(const char*, void* data) override {
      if (data != component) return;
      seen = true;
      valid = cache->valid;
      entries = cache->normals.size();
    }
    const CComponent* component;
    const VertexNormalCache* cache = nullptr;
    bool seen = false;
    bool valid = true;
    size_t entries = 0;
  } deletion(&component);
  deletion.cache = &cache;
  cylinder.mesh.component.reset();
  EXPECT_TRUE(deletion.seen);
  EXPECT_FALSE(deletion.valid);
  EXPECT_EQ(deletion.entries, 0u);

  Cylinder other(6);
  CComponent& reset = other.mesh.Finish();
  reset.GetVertexNormals();
  EXPECT_TRUE(other.mesh.Cache().valid);
  {
    UndoRecordingSuspendScope suspend;
    reset.EraseContents();
  }
  EXPECT_FALSE(other.mesh.Cache().valid) << "the model's reset frees the cache";
  EXPECT_TRUE(other.mesh.Cache().normals.empty());
}

}  // namespace vertex_normals_test
