#pragma once
// UVHelper: texture coordinates (u, v, q) of points of one face, per side: the side's face
// texture frame takes a model point to plane coordinates, and the side's matrix takes those to
// texture repeats, or, for a projective texture-writer entry, to the unit square of the entry's
// written picture.

#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Transformation3d.h"

#include <cstdint>

class CFace;
class CMaterial;
class TextureWriter;

class UVHelper {
 public:
  // Identity frames and matrices.
  UVHelper() = default;

  // Fills the asked sides. With a writer, a side registered on it takes the entry's mapping; a
  // side not registered takes the scale of the writer's texture `textureIndex` (1-based) when
  // one is given, else its own material's.
  void Setup(const CFace* face, bool front, bool back, const TextureWriter* writer, int32_t textureIndex);
  // The same without a writer; `fallback` stands in for a side without a material.
  void SetupWithFallback(const CFace* face, bool front, bool back, const CMaterial* fallback);

  // matrix x (x, y, 1) of the point's plane coordinates, not divided by q.
  kestor::geometry::CPoint3d GetFrontUVQ(const kestor::geometry::CPoint3d& point) const;
  kestor::geometry::CPoint3d GetBackUVQ(const kestor::geometry::CPoint3d& point) const;
  kestor::geometry::CPoint3d GetUVQ(const kestor::geometry::CPoint3d& point, bool front) const;
  // (u / q, v / q); the zero point where q vanishes.
  kestor::geometry::CPoint2d GetUV(const kestor::geometry::CPoint3d& point, bool front) const;
  // The plane coordinates that the side maps to (u, v); the zero point when there are none.
  kestor::geometry::CPoint2d GetPlanePointAtUV(double u, double v, bool front);

  const kestor::geometry::CTransformation3d& GetFrame(bool front) const { return front ? m_frontFrame : m_backFrame; }
  const kestor::geometry::CMatrix3x3& GetMatrix(bool front) const { return front ? m_frontMatrix : m_backMatrix; }

 private:
  void SetupSide(const CFace& face, bool front, const TextureWriter* writer, int32_t textureIndex,
                 const CMaterial* fallback);

  kestor::geometry::CTransformation3d m_frontFrame;
  kestor::geometry::CTransformation3d m_backFrame;
  kestor::geometry::CMatrix3x3 m_frontMatrix;
  kestor::geometry::CMatrix3x3 m_backMatrix;
  // The plane w = 1 seen in the side's (u, v, q) space, made on first use; zero until then.
  kestor::geometry::CPlane3d m_frontUVQPlane;
  kestor::geometry::CPlane3d m_backUVQPlane;
};

// Plane coordinates to texture repeats for one side: the inverse of the side's placement, then
// the texture's size; the identity for a side whose material has no texture. `fallback` (may be
// null) gives the size for a side without a material.
kestor::geometry::CMatrix3x3 GetSideTextureMatrix(const CFace& face, bool front, const CMaterial* fallback);
// diag(1 / xSize, 1 / ySize, 1); a size that is zero or not finite scales by 1.
kestor::geometry::CMatrix3x3 TextureScaleMatrix(double xSize, double ySize);
