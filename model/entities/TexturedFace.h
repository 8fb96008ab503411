#pragma once
// What texture placement and a face need of each other across the layers: the face answers
// ITexturedFace; the face's texture-coordinates attribute (class id 50) answers
// CFaceTextureCoordsBase, which the face consults when it is transformed.

#include "Attribute.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Transformation3d.h"

class CMaterialBase;

// Its entity (for the attribute), its plane and the material setters of its two sides.
class ITexturedFace {
 public:
  virtual CEntity* GetFaceEntity() = 0;
  virtual kestor::geometry::CPlane3d GetFacePlane() const = 0;
  // The front goes through the drawing element's material setter (use counts), the back through
  // the face's back-material setter.
  virtual void SetSideMaterial(CMaterialBase* material, bool front) = 0;

 protected:
  ~ITexturedFace() = default;
};

class CFaceTextureCoordsBase : public CAttribute {
 public:
  // Moves the placements with the face: `facePlane` is the plane before the transformation.
  virtual void Transform(const kestor::geometry::CTransformation3d& transformation,
                         const kestor::geometry::CPlane3d& facePlane) = 0;
  using CAttribute::Transform;
  virtual bool IsEmpty() const = 0;
  // Gives the face (created when it has none) this side's placement.
  virtual void CopySideTo(CEntity& face, bool front) const = 0;
  // What the face's planar texture mapping reads of one side.
  virtual bool IsSideEmpty(bool front) const = 0;
  // The side's projection direction, when its direction flag is set and the vector is not zero.
  virtual bool GetSideProjection(bool front, kestor::geometry::CUnitVector3d& direction) const = 0;
  // Plane coordinates to texture space: the inverse of the side's placement.
  virtual kestor::geometry::CMatrix3x3 GetSideInverse(bool front) const = 0;

 protected:
  CFaceTextureCoordsBase() = default;
  CFaceTextureCoordsBase(const CFaceTextureCoordsBase&) = default;
};
