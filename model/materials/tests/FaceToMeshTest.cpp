#include "ComponentBase.h"
#include "FaceProjection.h"
#include "FaceTextureCoords.h"
#include "FaceToMesh.h"
#include "MeshTestSupport.h"
#include "TextureWriter.h"
#include "UVHelper.h"

#include <gtest/gtest.h>

#include <cmath>

namespace face_to_mesh_test {

using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;
using kestor::geometry::CVector3d;
using namespace material_test;

constexpr int kAll = CPolygonMesh::kFrontTextureCoords | CPolygonMesh::kBackTextureCoords | CPolygonMesh::kNormals;

class FaceToMeshTest : public FaceFixture {
 protected:
  // The plane coordinates of a point of the face, as the frame gives them.
  static CPoint2d Plane(const CFace& face, const CPoint3d& p) {
    const CPoint3d q = GetFaceTextureFrame(face.GetPlane(), nullptr, true, false).TransformedPoint(p);
    return {q.x, q.y};
  }
  static void ExpectNear(const CPoint3d& a, const CPoint3d& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.z, b.z, 1e-9) << what;
  }
};

// A component that keeps a normal per corner of its faces.
class NormalsComponent final : public CComponentBase, public IVertexNormals {
 public:
  bool RemoveAndEraseEntity(CDrawingElement*) override { return false; }
  CRelationshipMap* GetRelationshipMap() const override { return nullptr; }
  void AddEntity(CDrawingElement*) override {}
  int64_t GetEntityCount() const override { return 0; }
  IEntityIterator* NewIterator() override { return nullptr; }
  void GetComponentDefinitions(std::vector<CComponentBase*>&) const override {}
  CComponentBase* GetPlacedDefinition(const CDrawingElement*) const override { return nullptr; }
  int32_t GetClassId() const override { return kClassComponent; }
  const IVertexNormals* GetVertexNormals() override { return this; }
  CVector3d GetVertexNormal(const CEdgeUse& use, const CVector3d& fallback) const override {
    const CVertex* start = use.GetStartVertex();
    // Corners on the left lean left; the others keep none.
    return start != nullptr && start->GetPosition().x < 1 ? CVector3d(-0.6, 0, 0.8) : fallback;
  }
};

TEST_F(FaceToMeshTest, TrianglesSharedPointsAndBoundarySigns) {
  CPolygonMesh square(0);
  CFaceToMesh toSquare(Face(Rectangle(0, 0, 10, 10)), square, nullptr, 0);
  ASSERT_TRUE(toSquare.Tesselate(nullptr, false, false));
  EXPECT_EQ(square.PointCount(), 4);
  ASSERT_EQ(square.PolygonCount(), 2);
  // Each triangle has two boundary sides and the diagonal: one negative index each.
  for (int t = 1; t <= 2; ++t) {
    int negative = 0;
    for (int j = 1; j <= 3; ++j) negative += square.PolygonPointIndex(t, j) < 0 ? 1 : 0;
    EXPECT_EQ(negative, 1) << "triangle " << t;
  }

  CFace* holed = Face(Rectangle(0, 0, 10, 10));
  Hole(holed, Rectangle(3, 3, 7, 7));
  CPolygonMesh ring(0);
  CFaceToMesh toRing(holed, ring, nullptr, 0);
  ASSERT_TRUE(toRing.Tesselate(nullptr, false, false));
  EXPECT_EQ(ring.PointCount(), 8);
  EXPECT_EQ(ring.PolygonCount(), 8);
}

TEST_F(FaceToMeshTest, UVQBySideMaterialPlacementAndFallback) {
  CFace* face = Face(Rectangle(0, 0, 48, 24));
  // Front: no material, plane coordinates. Back: a 24 by 12 texture moved by a placement.
  CMaterial* back = Textured("brick.png", 24, 12);
  face->SetBackMaterial(back);
  TextureProjection placement;
  placement.SetMatrix(CMatrix3x3::Translation(12, 0));  // texture origin at plane x = 12
  SetFaceTextureCoordsSide(face, false, placement);

  CPolygonMesh mesh(kAll);
  CFaceToMesh toMesh(face, mesh, nullptr, 0);
  ASSERT_TRUE(toMesh.Tesselate(nullptr, false, false));
  ASSERT_EQ(mesh.PointCount(), 4);
  for (int i = 1; i <= mesh.PointCount(); ++i) {
    const CPoint3d p = mesh.Point(i);
    const CPoint2d xy = Plane(*face, p);
    ExpectNear(mesh.FrontSTQ(i), CPoint3d(xy.x, xy.y, 1), "front: plane coordinates");
    const CPoint3d b = GetFaceTextureFrame(face->GetPlane(), GetFaceTextureCoords(face), false, true).TransformedPoint(p);
    ExpectNear(mesh.BackSTQ(i), CPoint3d((b.x - 12) / 24, b.y / 12, 1), "back: placed, then scaled");
    EXPECT_NEAR((mesh.Normal(i) - CVector3d(0, 0, 1)).Length(), 0, 1e-12);
  }

  // A fallback material stands in for the missing front one.
  CPolygonMesh fallback(CPolygonMesh::kFrontTextureCoords);
  CFaceToMesh withFallback(face, fallback, Textured("tile.png", 24, 12));
  ASSERT_TRUE(withFallback.Tesselate(nullptr, false, false));
  for (int i = 1; i <= fallback.PointCount(); ++i) {
    const CPoint2d xy = Plane(*face, fallback.Point(i));
    ExpectNear(fallback.FrontSTQ(i), CPoint3d(xy.x / 24, xy.y / 12, 1), "fallback");
  }

  // A side that was not set up: identity frame and matrix.
  UVHelper unset;
  ExpectNear(unset.GetFrontUVQ(P(3, 4, 5)), CPoint3d(3, 4, 1), "not set up");
}

TEST_F(FaceToMeshTest, APointKeepsWhatItGotFirst) {
  // Two faces over one mesh meet along x = 10; the second face's material would scale the shared
  // points differently.
  CFace* left = Face(Rectangle(0, 0, 10, 10));
  CFace* right = Face(Rectangle(10, 0, 20, 10));
  right->SetMaterial(Textured("big.png", 100, 100));
  CPolygonMesh mesh(CPolygonMesh::kFrontTextureCoords);
  CFaceToMesh first(left, mesh, nullptr, 0);
  ASSERT_TRUE(first.Tesselate(nullptr, false, false));
  CFaceToMesh second(right, mesh, nullptr, 0);
  ASSERT_TRUE(second.Tesselate(nullptr, false, false));
  EXPECT_EQ(mesh.PointCount(), 6);
  EXPECT_EQ(mesh.PolygonCount(), 4);
  for (int i = 1; i <= mesh.PointCount(); ++i) {
    const CPoint3d p = mesh.Point(i);
    const CPoint2d xy = Plane(*left, p);
    const double k = p.x > 10.5 ? 100 : 1;  // only the right face's own corners are scaled
    ExpectNear(mesh.FrontSTQ(i), CPoint3d(xy.x / k, xy.y / k, 1), "shared points keep the first face's");
  }
}

TEST_F(FaceToMeshTest, NormalsComeFromTheComponentWhereItKeepsThem) {
  NormalsComponent component;
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  face->SetParent(&component);
  CPolygonMesh mesh(CPolygonMesh::kNormals);
  CFaceToMesh toMesh(face, mesh, static_cast<const CMaterial*>(nullptr));
  ASSERT_TRUE(toMesh.Tesselate(nullptr, false, false));
  ASSERT_EQ(mesh.PointCount(), 4);
  for (int i = 1; i <= 4; ++i) {
    const CVector3d expected = mesh.Point(i).x < 1 ? CVector3d(-0.6, 0, 0.8) : CVector3d(0, 0, 1);
    EXPECT_NEAR((mesh.Normal(i) - expected).Length(), 0, 1e-12) << i;
  }
  face->SetParent(nullptr);

  // Many corners: found by position, not by walking the face for each point.
  std::vector<CPoint3d> circle;
  for (int k = 0; k < 400; ++k) circle.push_back(P(5 + 5 * std::cos(k * 0.0157079632679), 5 + 5 * std::sin(k * 0.0157079632679)));
  CFace* round = Face(Ring(circle));
  round->SetParent(&component);
  CPolygonMesh roundMesh(CPolygonMesh::kNormals);
  CFaceToMesh toRound(round, roundMesh, nullptr, 0);
  ASSERT_TRUE(toRound.Tesselate(nullptr, false, false));
  ASSERT_EQ(roundMesh.PointCount(), 400);
  EXPECT_EQ(roundMesh.PolygonCount(), 398);
  for (int i = 1; i <= roundMesh.PointCount(); ++i) {
    const CVector3d expected = roundMesh.Point(i).x < 1 ? CVector3d(-0.6, 0, 0.8) : CVector3d(0, 0, 1);
    EXPECT_NEAR((roundMesh.Normal(i) - expected).Length(), 0, 1e-12) << i;
  }
  round->SetParent(nullptr);
}

TEST_F(FaceToMeshTest, ProjectiveWriterEntriesMapOntoTheirPicture) {
  CFace* face = Face(Rectangle(2, 3, 12, 8));
  face->SetMaterial(Textured());
  // A rectangle of texture onto a trapezoid of the plane: projective.
  const TexturePin pins[4] = {{CPoint2d(0, 0), CPoint2d(0, 0)},
                              {CPoint2d(24, 0), CPoint2d(20, 0)},
                              {CPoint2d(0, 12), CPoint2d(4, 10)},
                              {CPoint2d(24, 12), CPoint2d(16, 10)}};
  CMatrix3x3 matrix;
  ASSERT_TRUE(SolvePinMatrix(pins, 4, 1e-10, matrix));
  TextureProjection placement;
  placement.SetMatrix(matrix);
  SetFaceTextureCoordsSide(face, true, placement);

  TextureWriter writer;
  const int32_t id = writer.LoadFace(face, true);
  ASSERT_EQ(id, 1);
  ASSERT_FALSE(writer.IsTextureAffine(id));
  CPolygonMesh mesh(CPolygonMesh::kFrontTextureCoords);
  CFaceToMesh toMesh(face, mesh, &writer, 0);
  ASSERT_TRUE(toMesh.Tesselate(nullptr, false, false));
  double uLow = 1, uHigh = 0, vLow = 1, vHigh = 0;
  for (int i = 1; i <= mesh.PointCount(); ++i) {
    const CPoint3d uvq = mesh.FrontSTQ(i);
    EXPECT_NEAR(uvq.z, 1, 1e-12);
    uLow = std::min(uLow, uvq.x), uHigh = std::max(uHigh, uvq.x);
    vLow = std::min(vLow, uvq.y), vHigh = std::max(vHigh, uvq.y);
  }
  EXPECT_NEAR(uLow, 0, 1e-9);
  EXPECT_NEAR(uHigh, 1, 1e-9);
  EXPECT_NEAR(vLow, 0, 1e-9);
  EXPECT_NEAR(vHigh, 1, 1e-9);

  // Without the writer the side's own mapping is projective: (u / q, v / q) and back.
  UVHelper helper;
  helper.Setup(face, true, false, nullptr, 0);
  const CPoint3d corner = P(12, 8);
  const CPoint3d uvq = helper.GetFrontUVQ(corner);
  EXPECT_GT(std::fabs(uvq.z - 1), 1e-3) << "projective";
  const CPoint2d uv = helper.GetUV(corner, true);
  EXPECT_NEAR(uv.x, uvq.x / uvq.z, 1e-12);
  const CPoint2d back = helper.GetPlanePointAtUV(uv.x, uv.y, true);
  const CPoint3d expected = helper.GetFrame(true).TransformedPoint(corner);
  EXPECT_NEAR(back.x, expected.x, 1e-9);
  EXPECT_NEAR(back.y, expected.y, 1e-9);

  // A registered side that the writer does not hold takes the scale of the given texture.
  TextureWriter other;
  EXPECT_EQ(other.LoadFace(Face(Rectangle(0, 0, 1, 1)), true), 0);
  CFace* plain = Face(Rectangle(0, 0, 1, 1));
  plain->SetMaterial(Textured("p.png", 4, 2));
  ASSERT_EQ(other.LoadFace(plain, true), 1);
  UVHelper indexed;
  indexed.Setup(Face(Rectangle(0, 0, 1, 1)), true, false, &other, 1);
  const CPoint3d a = indexed.GetFrontUVQ(P(0, 0)), b = indexed.GetFrontUVQ(P(1, 1));
  EXPECT_NEAR(std::fabs(b.x - a.x), 0.25, 1e-12);
  EXPECT_NEAR(std::fabs(b.y - a.y), 0.5, 1e-12);
}

}  // namespace face_to_mesh_test
