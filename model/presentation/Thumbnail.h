#pragma once
// CThumbnail: the preview of a component definition: the camera the preview was taken from and
// the preview picture, which the thumbnail owns alone (no reference counting). It sits with the
// camera it holds by value, above the materials layer whose model image it owns.

#include "Camera.h"
#include "Entity.h"

class CDib;

// Posted with the thumbnail as data when its picture is cleared.
inline constexpr const char* kThumbnailClearedNotification = "Thumbnail Cleared";

class CThumbnail : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CThumbnail)

 public:
  // No picture; the camera reset (ResetCamera).
  CThumbnail();
  // A copy of the camera; the picture is adopted.
  CThumbnail(const CCamera& camera, CDib* image);
  // The entity part and the camera; the copy has no picture.
  CThumbnail(const CThumbnail& other);
  CThumbnail& operator=(const CThumbnail&) = delete;
  ~CThumbnail() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // Undo: the entity exchange and the cameras exchanged; this thumbnail's picture is dropped.
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;  // 38

  const CCamera& GetCamera() const noexcept { return m_camera; }
  // Marks the thumbnail changed, then copies the camera.
  void SetCamera(const CCamera& camera);
  // Eye (0, 0, 1) looking along (0, 0, 1), up (0, 1, 0), no clipping, perspective, 30 degrees,
  // orthographic height 1; the eye-to-target distance stays.
  void ResetCamera();
  bool HasClippingRange() const;

  CDib* GetImage() const noexcept { return m_image; }
  // Deletes the current picture and adopts the new one; a null one posts "Thumbnail Cleared".
  void SetImage(CDib* image);
  // The picture, forgotten without being deleted.
  CDib* DetachImage() noexcept;

 private:
  CCamera m_camera;
  CDib* m_image = nullptr;
};
