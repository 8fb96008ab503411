#pragma once
// CFaceTextureCoords: the attribute a face carries when a side has a texture placement, one
// TextureProjection for the front and one for the back; the face texture frame in which
// placements measure plane coordinates; and positioning a material on a face by pins.

#include "Attribute.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "TextureProjection.h"
#include "TexturedFace.h"
#include "Transformation3d.h"

#include <cstdint>

class CMaterial;

class CFaceTextureCoords : public CFaceTextureCoordsBase {
  PD_DECLARE_PERSISTENT_CLASS(CFaceTextureCoords)

 public:
  CFaceTextureCoords();
  // A full copy, the attribute's reference count and save flag included.
  CFaceTextureCoords(const CFaceTextureCoords& other);
  CFaceTextureCoords& operator=(const CFaceTextureCoords&) = delete;
  ~CFaceTextureCoords() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  // A copy whose two records lose their pins.
  CAttribute* CloneAttribute() const override;

  bool IsEmpty() const override { return m_front.IsEmpty() && m_back.IsEmpty(); }
  void CopySideTo(CEntity& face, bool front) const override;
  bool IsSideEmpty(bool front) const override { return (front ? m_front : m_back).IsEmpty(); }
  bool GetSideProjection(bool front, kestor::geometry::CUnitVector3d& direction) const override {
    const TextureProjection& side = GetSide(front);
    if (!side.HasDirection()) return false;
    direction = side.direction;
    return true;
  }
  kestor::geometry::CMatrix3x3 GetSideInverse(bool front) const override { return GetSide(front).inverse; }
  const TextureProjection& GetFront() const noexcept { return m_front; }
  const TextureProjection& GetBack() const noexcept { return m_back; }
  const TextureProjection& GetSide(bool front) const noexcept { return front ? m_front : m_back; }
  void SetFront(const TextureProjection& record);
  void SetBack(const TextureProjection& record);
  void SetFrontMatrix(const kestor::geometry::CMatrix3x3& matrix);
  void SetBackMatrix(const kestor::geometry::CMatrix3x3& matrix);
  void SetFrontDirection(const kestor::geometry::CUnitVector3d& direction, bool on);
  void SetBackDirection(const kestor::geometry::CUnitVector3d& direction, bool on);
  void SetSidePins(bool front, const std::vector<TexturePin>& pins);
  void SwapSides();
  void ResetSide(bool front);
  // Identity matrix and inverse, bit 0 cleared.
  void ResetSideMatrix(bool front);
  // Zero direction, bit 1 cleared.
  void ResetSideDirection(bool front);
  // The direction stored as given, bit 1 by the flag.
  void StoreSideDirection(bool front, const kestor::geometry::CUnitVector3d& direction, bool on);
  // The matrix and inverse stored as given, bit 0 by the flag.
  void StoreSideMatrix(bool front, const kestor::geometry::CMatrix3x3& matrix, const kestor::geometry::CMatrix3x3& inverse,
                       bool on);
  // A non-empty side's matrix followed by `matrix` (an identity changes nothing).
  void ComposeSideMatrix(bool front, const kestor::geometry::CMatrix3x3& matrix);
  // The entity whose attribute container holds this attribute.
  CEntity* GetOwnerFace() const;
  void Transform(const kestor::geometry::CTransformation3d& transformation,
                 const kestor::geometry::CPlane3d& facePlane) override;
  using CFaceTextureCoordsBase::Transform;

 private:
  void SetSideMatrix(TextureProjection& side, const kestor::geometry::CMatrix3x3& matrix);
  void SetSideDirection(TextureProjection& side, const kestor::geometry::CUnitVector3d& direction, bool on);

  TextureProjection m_front;
  TextureProjection m_back;
};

CFaceTextureCoords* GetFaceTextureCoords(const CEntity* face);
void SetFaceTextureCoordsSide(CEntity* face, bool front, const TextureProjection& record);
void ClearFaceTextureCoordsSide(CEntity* face, bool front);

// The frame from model space to face-plane coordinates (x and y of the image): from the plane's
// point closest to the origin along its normal, or, for a side whose textured material has a set
// projection direction, from the origin along that direction.
kestor::geometry::CTransformation3d GetFaceTextureFrame(const kestor::geometry::CPlane3d& plane,
                                                        const CFaceTextureCoords* coords, bool front,
                                                        bool materialHasTexture);

// Places the material's texture on one side by 1 to 4 pins (model points and texture (u, v)
// points); false, nothing changed, when the pins do not give a placement.
bool PositionMaterialOnFace(ITexturedFace* face, CMaterial* material, bool front, int32_t count,
                            const kestor::geometry::CPoint3d* modelPoints, const kestor::geometry::CPoint2d* texturePoints);
