#pragma once
// CCamera: from where and how a model is viewed (eye, target, up; perspective or orthographic
// frustum; clipping; aspect ratio; focal-length image width; description; a 2D pan and zoom after
// projection). A value object copied by its owners; every placement goes through SetOrientation,
// which keeps eye and target apart and the up vector perpendicular to the view direction.

#include "Object.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UString.h"
#include "UnitVector3d.h"

#include <cstdint>

namespace kestor::mfc {
class CArchive;
}

class CCamera : public kestor::mfc::CObject {
  PD_DECLARE_PERSISTENT_CLASS(CCamera)

 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  using CUnitVector3d = kestor::geometry::CUnitVector3d;
  using CTransformation3d = kestor::geometry::CTransformation3d;

  static constexpr double kDegreesToRadians = 0.0174532925199433;
  static constexpr double kRadiansToDegrees = 57.29577951308232;

  CCamera() = default;
  // OrthographicHeight shows at the target what the perspective view shows.
  CCamera(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up);
  static CCamera FromDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up);
  CCamera(const CCamera& other);
  CCamera& operator=(const CCamera& other);
  ~CCamera() override = default;

  void Serialize(kestor::mfc::CArchive& archive) override;
  virtual int32_t GetClassId() const;

  // SetOrientation with the other's eye, target and up, then every other field as it is.
  void CopyFrom(const CCamera& other);
  // Every field as it is.
  void CopyExact(const CCamera& other);
  void Copy2DFrom(const CCamera& other);
  // Clipping, ExtraPoint, AuxFlag, Description and ImageWidth are not compared.
  bool operator==(const CCamera& other) const;

  // --- placing --------------------------------------------------------------------------------
  void SetOrientation(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up);
  void Set(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up, double nearClip, double farClip,
           bool perspective, double fieldOfView, double height);
  void SetDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up);
  void SetFromTransformation(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up, double nearClip,
                             double farClip, bool perspective, double fieldOfView, double height);
  void SetTargetDistance(double distance);
  void Transform(const CTransformation3d& transformation);
  void Scale(double factor);
  void ScaleAbout(double factor, const CPoint3d& point);

  // --- projection -----------------------------------------------------------------------------
  void SetPerspective(bool on);
  double GetFocalLength() const;
  double FocalLengthFromFov(double fov) const;
  void SetFocalLength(double focalLength);
  double GetVerticalFov(double viewportAspect) const;
  CUnitVector3d GetDirection() const { return CUnitVector3d::FromPoints(m_eye, m_target); }
  double GetDistance() const { return m_eye.Distance(m_target); }
  // The distance from eye to target, or -1 (nothing written) when up is along the view.
  double GetViewTransformation(CTransformation3d& out, bool fromEye) const;

  // --- 2D pan and zoom ------------------------------------------------------------------------
  void Set2D(bool on, double scale, double x, double y);
  void SetCenter2D(double x, double y);
  void Pan2D(double dx, double dy);
  void Zoom2DAbout(double x, double y, double factor);
  void ScaleAndPan2D(double x, double y, double factor);
  bool Is2DIdentity() const;

  // --- checks and persistence -----------------------------------------------------------------
  bool IsValid() const;
  // True when the camera was already sound.
  bool Repair();
  // Inline: the oldest form, in place. Otherwise a camera object, copied in and left to the
  // archive; a null reference changes nothing.
  void ReadFromArchive(kestor::mfc::CArchive& archive, bool inlineForm);

  // --- fields ---------------------------------------------------------------------------------
  const CPoint3d& GetEye() const noexcept { return m_eye; }
  const CPoint3d& GetTarget() const noexcept { return m_target; }
  const CUnitVector3d& GetUp() const noexcept { return m_up; }
  double GetNearClip() const noexcept { return m_nearClip; }
  double GetFarClip() const noexcept { return m_farClip; }
  void SetClipping(double nearClip, double farClip) noexcept {
    m_nearClip = nearClip;
    m_farClip = farClip;
  }
  bool IsPerspective() const noexcept { return m_perspective; }
  double GetFieldOfView() const noexcept { return m_fieldOfView; }
  void SetFieldOfView(double fov) noexcept { m_fieldOfView = fov; }
  double GetOrthographicHeight() const noexcept { return m_orthographicHeight; }
  void SetOrthographicHeight(double height) noexcept { m_orthographicHeight = height; }
  double GetAspectRatio() const noexcept { return m_aspectRatio; }
  void SetAspectRatio(double ratio) noexcept { m_aspectRatio = ratio; }
  const CPoint3d& GetExtraPoint() const noexcept { return m_extraPoint; }
  void SetExtraPoint(const CPoint3d& point) noexcept { m_extraPoint = point; }
  bool IsFovHeight() const noexcept { return m_fovIsHeight; }
  void SetFovIsHeight(bool on) noexcept { m_fovIsHeight = on; }
  bool GetAuxFlag() const noexcept { return m_auxFlag; }
  void SetAuxFlag(bool on) noexcept { m_auxFlag = on; }
  const kestor::utils::kestor_ustring& GetDescription() const noexcept { return m_description; }
  void SetDescription(const kestor::utils::kestor_ustring& text) { m_description = text; }
  double GetImageWidth() const noexcept { return m_imageWidth; }
  void SetImageWidth(double width) noexcept { m_imageWidth = width; }
  bool Is2D() const noexcept { return m_is2D; }
  double GetScale2D() const noexcept { return m_scale2D; }
  double GetCenter2DX() const noexcept { return m_center2DX; }
  double GetCenter2DY() const noexcept { return m_center2DY; }

 private:
  void CopyFieldsFrom(const CCamera& other);
  void ReadInline(kestor::mfc::CArchive& archive);
  // After a read: the placement again until the target stays. A target moved out to a tenth of
  // the larger distance from the origin may then lie farther from it, and the placement of the
  // next read would move it again; a camera as read is written as read.
  void SettlePlacement();
  void WriteInline(kestor::mfc::CArchive& archive) const;
  // ImageWidth, or 36 below 0.1.
  double EffectiveImageWidth() const { return m_imageWidth < 0.1 ? 36.0 : m_imageWidth; }

  CPoint3d m_eye{0.0, 0.0, 1.0};
  CPoint3d m_target{0.0, 0.0, 0.0};
  CUnitVector3d m_up{0.0, 1.0, 0.0};
  double m_nearClip = 0.1;
  double m_farClip = 2.0;
  bool m_perspective = true;
  double m_fieldOfView = 30.0;
  double m_orthographicHeight = 1.0;
  double m_aspectRatio = 0.0;
  CPoint3d m_extraPoint{0.0, 0.0, 0.0};
  bool m_fovIsHeight = true;
  bool m_auxFlag = false;
  kestor::utils::kestor_ustring m_description;
  double m_imageWidth = 0.0;
  bool m_is2D = false;
  double m_scale2D = 1.0;
  double m_center2DX = 0.0;
  double m_center2DY = 0.0;
};
