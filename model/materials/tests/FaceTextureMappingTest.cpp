#include "FaceEditing.h"
#include "FaceTextureCoords.h"
#include "MeshTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace face_texture_mapping_test {

using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using namespace material_test;

CVector3d Row(const double (&row)[4]) { return {row[0], row[1], row[2]}; }

class FaceTextureMappingTest : public FaceFixture {
 protected:
  CFaceTextureCoords& CoordsOf(CFace* face) {
    SetFaceTextureCoordsSide(face, true, TextureProjection());
    return *GetFaceTextureCoords(face);
  }
  static CMatrix3x3 Matrix(std::initializer_list<double> entries) {
    CMatrix3x3 m;
    std::copy(entries.begin(), entries.end(), m.m);
    return m;
  }
};

TEST_F(FaceTextureMappingTest, TheSidesInverseIsNormalisedOnlyWhenAffine) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  CFaceTextureCoords& coords = CoordsOf(face);
  const CMatrix3x3 affine = Matrix({2, 0, 0, 0, 4, 0, 6, 8, 2});
  const CMatrix3x3 projective = Matrix({2, 0, 0.5, 0, 4, 0, 6, 8, 2});

  coords.StoreSideMatrix(true, CMatrix3x3(), affine, true);
  FaceTextureMapping mapping;
  face->GetTextureMapping(true, mapping);
  EXPECT_TRUE(mapping.hasTextureCoords);
  EXPECT_FALSE(mapping.projective);
  EXPECT_TRUE(mapping.matrix.IsEqual(Matrix({1, 0, 0, 0, 2, 0, 3, 4, 1}), 1e-12));
  // (3, 5) in the plane, then the matrix.
  EXPECT_TRUE(ApplyTextureMapping(CPoint3d(3, 5, 0), mapping).IsEqual(CPoint3d(6, 14, 1), 1e-12));
  FaceTextureMapping back;
  face->GetTextureMapping(false, back);
  EXPECT_FALSE(back.hasTextureCoords) << "only the front has coordinates";

  coords.StoreSideMatrix(true, CMatrix3x3(), projective, true);
  face->GetTextureMapping(true, mapping);
  EXPECT_TRUE(mapping.hasTextureCoords);
  EXPECT_TRUE(mapping.projective);
  EXPECT_TRUE(mapping.matrix.IsEqual(projective, 0.0));
  EXPECT_TRUE(ApplyTextureMapping(CPoint3d(3, 5, 0), mapping).IsEqual(CPoint3d(12, 28, 3.5), 1e-12));
}

TEST_F(FaceTextureMappingTest, ASetProjectionDirectionReplacesTheNormal) {
  CFace* face = Face(Rectangle(0, 0, 10, 10));
  CFaceTextureCoords& coords = CoordsOf(face);
  const CUnitVector3d slanted(0, 1, 1);
  struct Case {
    const char* what;
    bool on;
    CVector3d across;
  } cases[] = {{"direction set", true, slanted}, {"direction stored but off", false, CVector3d(0, 0, 1)}};
  for (const Case& c : cases) {
    coords.StoreSideDirection(true, slanted, c.on);
    FaceTextureMapping mapping;
    face->GetTextureMapping(true, mapping);
    EXPECT_TRUE(mapping.hasTextureCoords) << c.what;
    EXPECT_NEAR(Row(mapping.uRow).Dot(c.across), 0.0, 1e-12) << c.what;
    EXPECT_NEAR(Row(mapping.vRow).Dot(c.across), 0.0, 1e-12) << c.what;
    EXPECT_NEAR(Row(mapping.vRow).Length(), 1.0, 1e-12) << c.what;
  }
}

}  // namespace face_texture_mapping_test
