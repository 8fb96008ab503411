/*
 * Checks the rows that map a point in space to texture coordinates on a face that has no
 * coordinates of its own, and how an open instance turns them. The fixture gathers the triangles
 * it builds and erases them at the end, faces before edges. The model of the edit tests doubles as
 * the active edit path, whose state is changed between one mapping and the next. A last test
 * covers the evaluation of a point given in a plane frame.
 */
#include "DrawingTestSupport.h"
#include "FaceEditing.h"
#include "FramePoint.h"
#include "ModelContext.h"
#include "PlacementBase.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace face_texture_mapping_test {

using namespace entity_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

// Leaves out the fourth number of the row, the constant offset, which the tests check by itself.
CVector3d Row(const double (&row)[4]) { return {row[0], row[1], row[2]}; }

// An instance of nothing: the edit path only needs one to exist.
class OpenInstance final : public CPlacementBase {
 public:
  CComponentBase* GetPlacedComponent() const override { return nullptr; }
  CTransformation3d GetTransform() const override { return {}; }
  int32_t GetClassId() const override { return kClassComponentInstance; }
};

// The edit path is held in plain public fields, so a test can switch the active component, the
// open instance or the axes by assignment.
class EditingModel final : public TestModel, public IActiveEditPath {
 public:
  CComponentBase* GetActiveComponent() const override { return active; }
  CPlacementBase* GetActiveInstance() const override { return instance; }
  CTransformation3d GetActiveAxesTransform() const override { return axes; }
  CComponentBase* active = nullptr;
  CPlacementBase* instance = nullptr;
  CTransformation3d axes;
};

class FaceTextureMappingTest : public EntityTest {
 protected:
  FaceTextureMappingTest() { DisableUndoRecording(); }
  // Runs even if an assertion ends a test early, so the tests need no clean-up of their own for
  // what Triangle built.
  ~FaceTextureMappingTest() override {
    for (CFace* face : faces) face->Erase();
    for (CEdge* edge : edges) edge->Erase();
  }
  // A triangle with the given corners, its plane through them.
  CFace* Triangle(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c) {
    CVertex* v[3] = {new CVertex(a), new CVertex(b), new CVertex(c)};
    CEdge* ring[3];
    for (int i = 0; i < 3; ++i) edges.push_back(ring[i] = new CEdge(v[i], v[(i + 1) % 3], false));
    CPlane3d plane;
    // The normal is (b - a) x (c - a), so the corners run counter-clockwise about it. Corners on
    // one line would give a zero normal, so the three must span a plane.
    plane.SetPointNormal(a, (b - a).CrossProduct(c - a));
    faces.push_back(new CFace(3, ring, plane));
    return faces.back();
  }
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
};

TEST_F(FaceTextureMappingTest, WithoutCoordinatesTheRowsSpanThePlane) {
  // The plane is tilted, with a normal along (-1, -2, 1), and misses the origin. Rows that simply
  // followed the x and y axes, or an offset taken from the plane, would therefore show up.
  CFace* face = Triangle(P(0, 0, 1), P(1, 0, 2), P(0, 1, 3));
  FaceTextureMapping mapping;
  // Both flags start as true to show that the call clears them rather than leaving them untouched.
  mapping.hasTextureCoords = mapping.projective = true;
  face->GetTextureMapping(true, mapping);
  EXPECT_FALSE(mapping.hasTextureCoords);
  EXPECT_FALSE(mapping.projective);
  EXPECT_EQ(mapping.uRow[3], 0.0);
  EXPECT_EQ(mapping.vRow[3], 0.0);
  const CVector3d u = Row(mapping.uRow);
  const CVector3d v = Row(mapping.vRow);
  const CVector3d normal = face->GetNormal();
  EXPECT_NEAR(u.Dot(normal), 0.0, 1e-12);
  EXPECT_NEAR(v.Dot(normal), 0.0, 1e-12);
  EXPECT_NEAR(u.Dot(v), 0.0, 1e-12);
  EXPECT_NEAR(u.Length(), 1.0, 1e-12);
  EXPECT_NEAR(v.Length(), 1.0, 1e-12);

  // The two points are (u, v, 1) of the rows alone; the back side maps the same way.
  const CPoint3d p(2, -1, 4);
  const CPoint3d uvw = ApplyTextureMapping(p, mapping);
  EXPECT_NEAR(uvw.x, u.Dot(CVector3d(2, -1, 4)), 1e-12);
  EXPECT_NEAR(uvw.y, v.Dot(CVector3d(2, -1, 4)), 1e-12);
  EXPECT_EQ(uvw.z, 1.0);
  FaceTextureMapping back;
  face->GetTextureMapping(false, back);
  EXPECT_TRUE(Row(back.uRow).IsEqual(u, 1e-12));
}

TEST_F(FaceTextureMappingTest, InsideAnOpenInstanceTheAxesFollowTheEditedDefinition) {
  EditingModel model;
  TestComponent definition;
  TestComponent other;
  definition.model = &model;
  CFace* face = Triangle(P(0, 0), P(1, 0), P(0, 1));
  definition.AddEntity(face);
  OpenInstance instance;
  const double angle = std::numbers::pi / 6;
  // A turn by 30 degrees about z and a shift of 5 along x. Only the turn may reach the rows: u
  // becomes about (0.866, 0.5, 0) and v about (-0.5, 0.866, 0).
  model.axes = CTransformation3d::Translation(CVector3d(5, 0, 0)) *
               CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), angle);
  const CVector3d plainU(1, 0, 0);
  const CVector3d turnedU(std::cos(angle), std::sin(angle), 0);
  const CVector3d turnedV(-std::sin(angle), std::cos(angle), 0);

  // The rows turn only if an instance is open and the active component is the one that holds the
  // face. The first two cases each lack one of these conditions.
  struct Case {
    const char* what;
    CComponentBase* active;
    CPlacementBase* open;
    bool turned;
  } cases[] = {
      {"at the root", &definition, nullptr, false},
      {"another definition open", &other, &instance, false},
      {"its definition open", &definition, &instance, true},
  };
  for (const Case& c : cases) {
    model.active = c.active;
    model.instance = c.open;
    FaceTextureMapping mapping;
    face->GetTextureMapping(true, mapping);
    EXPECT_TRUE(Row(mapping.uRow).IsEqual(c.turned ? turnedU : plainU, 1e-9)) << c.what;
    if (c.turned) {
      EXPECT_TRUE(Row(mapping.vRow).IsEqual(turnedV, 1e-9)) << c.what;
    }
    // The translation of the axes moves no row off the origin.
    EXPECT_EQ(mapping.uRow[3], 0.0) << c.what;
    EXPECT_FALSE(mapping.hasTextureCoords) << c.what;
  }
  // The definition is a local and is gone before the fixture erases the face, so the face must not
  // keep it as its parent.
  face->SetParent(nullptr);
}

TEST(FramePoint, OriginPlusUAndVAlongTheAxes) {
  const PlaneFrame frame{CPoint3d(1, 2, 3), CVector3d(0, 2, 0), CVector3d(0, 0, -1)};
  // (1, 2, 3) + 0.5 * (0, 2, 0) + 4 * (0, 0, -1) = (1, 3, -1). The axes count with their full
  // length: half of the u axis moves the point by 1.
  EXPECT_TRUE(EvaluateFramePoint(frame, 0.5, 4).IsEqual(CPoint3d(1, 3, -1), 1e-12));
  EXPECT_TRUE(EvaluateFramePoint(FramePoint{frame, CPoint2d(-1, 0)}).IsEqual(CPoint3d(1, 0, 3), 1e-12));
}

}  // namespace face_texture_mapping_test
