#pragma once
// CImage: a picture placed in the model. It places a definition of type 2 whose content is one
// rectangle painted on both sides with a textured material; the texture holds the picture at one
// model unit per pixel, and the placement's transformation scales, rotates and positions it.

#include "ComponentInstance.h"
#include "UString.h"

#include <cstdint>

class CFace;
class CMaterial;
class CTexture;

class CImage : public CComponentInstance {
  PD_DECLARE_PERSISTENT_CLASS(CImage)

 public:
  // A new GUID, and no shadows cast.
  CImage();
  CImage(const CImage& other) = default;
  CImage& operator=(const CImage&) = delete;

  // --- slots ------------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  bool CanHaveMaterial() const override;
  bool CanExplode() const override;
  void OrthonormalizeTransform() override;

  // --- queries (0, null or empty without face, material or texture) ------------------------------
  // The first face of the definition's content.
  CFace* GetImageFace() const;
  CMaterial* GetFaceMaterial() const;
  CTexture* GetTexture() const;
  kestor::utils::kestor_ustring GetFileName() const;
  int32_t GetPixelWidth() const;
  int32_t GetPixelHeight() const;
  // Model units: pixels times the scale.
  double GetWidth() const;
  double GetHeight() const;
  double GetXScale() const;
  double GetYScale() const;
  // About the placement's z axis.
  double GetRotation() const;
  kestor::geometry::CVector3d GetNormal() const;
  kestor::geometry::CPoint3d GetOrigin() const;
  bool IsBorderHidden() const;

  // --- changes ----------------------------------------------------------------------------------
  void SetPlacement(const kestor::geometry::CPoint3d& origin, const kestor::geometry::CVector3d& normal, double rotation,
                    double xScale, double yScale);
  // Nothing happens within the length tolerance of the current size.
  void SetSize(double width, double height);
  void SetOrigin(const kestor::geometry::CPoint3d& origin);
  void SetNormal(const kestor::geometry::CVector3d& normal);
  void SetBorderHidden(bool hidden);

  // --- explode ----------------------------------------------------------------------------------
  // Into plain geometry in the parent, painted with a material of its own that later explodes of
  // the same picture share; `out` (may be null) receives the exploded entities.
  void ExplodeSlot(IDrawingContext* context, CEntitySet* out) override;
  // In the image material's manager, the first material whose texture holds this picture.
  CMaterial* FindImageMaterial() const;
  // A new material in that manager with the picture at its placed size, named after the file.
  CMaterial* MakeImageMaterial();
};

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CImage*& image);

// The scaling (x, y, 1).
kestor::geometry::CTransformation3d MakeScaling(double x, double y);

struct ImageFileInfo {
  kestor::utils::kestor_ustring path;
  bool exists = false;
  int64_t modifiedTime = 0;  // seconds since 1970-01-01 UTC, when the file exists
};
void ReadImageFileInfo(const kestor::utils::kestor_ustring& path, ImageFileInfo& info);
