/*
 * Places a camera, switches it between perspective and parallel views, pans and zooms its 2D view,
 * and stores it in archives. FromDirection, Set, SetDirection and CopyFrom pass through
 * SetOrientation, which may move the target and turn the up vector square to the view; Transform,
 * SetTargetDistance and CopyExact write the fields directly. ReadFromArchive, unless the
 * round-trip switch asks for an exact copy, repeats SetOrientation until the target rests, so that
 * a camera written again reads back as written.
 */
#include "Camera.h"

#include "Archive.h"
#include "Entity.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "Tolerance.h"
#include "VersionMap.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::IsFiniteNumber;
using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CCamera, kestor::mfc::CObject, kestor::mfc::VersionableSchema(5))

namespace {

// Serialize takes version 4 as ending with the image width and version 5 as adding the four 2D
// fields, so a change to that record needs a matching version here.
const kestor::mfc::ClassVersionRegistrar s_cameraVersions{&CCamera::s_runtimeClass, {-1, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}};

constexpr double kTolerance = kestor::geometry::LengthTolerance;
// Enough for a tenfold smaller step each round to fall below a double's rounding.
constexpr int32_t kMaxPlacementRounds = 32;

bool Near(double a, double b) { return std::fabs(a - b) < kTolerance; }

// The up vector that the arbitrary axes of a view direction give.
CUnitVector3d ArbitraryUp(const CVector3d& direction) {
  CUnitVector3d x;
  CUnitVector3d y;
  direction.GetArbitraryAxes(x, y);
  return y;
}

double HalfAngleTangent(double fovDegrees) { return std::tan(fovDegrees * 0.5 * CCamera::kDegreesToRadians); }

}  // namespace

// --- construction and copying ----------------------------------------------------------------------

CCamera::CCamera(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up) {
  SetOrientation(eye, target, up);
  // Taken from the points as passed, not from a target that SetOrientation has pushed out. A field
  // of view of 90 degrees and a distance of 10 give a height of 20.
  m_orthographicHeight = 2.0 * HalfAngleTangent(m_fieldOfView) * eye.Distance(target);
}

CCamera CCamera::FromDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up) {
  CCamera camera;
  camera.SetOrientation(eye, eye + direction, up);
  camera.m_orthographicHeight = 2.0 * HalfAngleTangent(camera.m_fieldOfView);
  return camera;
}

CCamera::CCamera(const CCamera& other) : CObject(other) { CopyFrom(other); }

CCamera& CCamera::operator=(const CCamera& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Covers the fields other than eye, target and up. CopyFrom and CopyExact both depend on it, so a
// new field left out here is lost when copying.
void CCamera::CopyFieldsFrom(const CCamera& other) {
  m_nearClip = other.m_nearClip;
  m_farClip = other.m_farClip;
  m_perspective = other.m_perspective;
  m_fieldOfView = other.m_fieldOfView;
  m_orthographicHeight = other.m_orthographicHeight;
  m_aspectRatio = other.m_aspectRatio;
  m_extraPoint = other.m_extraPoint;
  m_fovIsHeight = other.m_fovIsHeight;
  m_auxFlag = other.m_auxFlag;
  m_description = other.m_description;
  m_imageWidth = other.m_imageWidth;
  m_is2D = other.m_is2D;
  m_scale2D = other.m_scale2D;
  m_center2DX = other.m_center2DX;
  m_center2DY = other.m_center2DY;
}

void CCamera::CopyFrom(const CCamera& other) {
  if (this == &other) return;
  SetOrientation(other.m_eye, other.m_target, other.m_up);
  CopyFieldsFrom(other);
}

void CCamera::CopyExact(const CCamera& other) {
  if (this == &other) return;
  m_eye = other.m_eye;
  m_target = other.m_target;
  m_up = other.m_up;
  CopyFieldsFrom(other);
}

void CCamera::Copy2DFrom(const CCamera& other) {
  m_is2D = other.m_is2D;
  m_scale2D = other.m_scale2D;
  m_center2DX = other.m_center2DX;
  m_center2DY = other.m_center2DY;
}

// Clip distances, the extra point, m_auxFlag, the description and the image width do not count.
// The orthographic height matters just for parallel cameras, and the 2D scale and centre just when
// the 2D view is on.
bool CCamera::operator==(const CCamera& other) const {
  if (!m_eye.IsEqual(other.m_eye, kTolerance) || !m_target.IsEqual(other.m_target, kTolerance)) return false;
  if (!Near(m_up.x, other.m_up.x) || !Near(m_up.y, other.m_up.y) || !Near(m_up.z, other.m_up.z)) return false;
  if (m_perspective != other.m_perspective || !Near(m_aspectRatio, other.m_aspectRatio) ||
      !Near(m_fieldOfView, other.m_fieldOfView) || m_fovIsHeight != other.m_fovIsHeight) {
    return false;
  }
  if (!m_perspective && !Near(m_orthographicHeight, other.m_orthographicHeight)) return false;
  if (m_is2D != other.m_is2D) return false;
  return !m_is2D || (Near(m_scale2D, other.m_scale2D) && Near(m_center2DX, other.m_center2DX) &&
                     Near(m_center2DY, other.m_center2DY));
}

int32_t CCamera::GetClassId() const { return kClassCamera; }

// --- placing ---------------------------------------------------------------------------------------

void CCamera::SetOrientation(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up) {
  // Read before both points are overwritten; it is the step that parts the new eye and target if
  // they coincide.
  CVector3d v = m_eye - m_target;
  m_eye = eye;
  m_target = target;
  if (m_target.IsEqual(m_eye, kTolerance)) {
    if (v.LengthSquared() < kTolerance) v = CVector3d(0.0, 0.0, 1.0);
    // Far from the origin a small step is lost in rounding. With an eye at z = 1e20 and a first
    // step of 1 along z, 10000 is the first step to move the target.
    while (m_target.IsEqual(m_eye, kTolerance)) {
      m_target = m_eye + v;
      v *= 10.0;
    }
  }
  const CPoint3d origin;
  // The target is kept away from the eye by at least a tenth of the larger distance from the
  // origin. An eye at x = 100 and a target at x = 99 give r = 10, and the target moves to x = 90.
  const double r = 0.1 * std::max(m_eye.Distance(origin), m_target.Distance(origin));
  if (r > m_eye.Distance(m_target)) {
    // Coordinates near the largest double overflow here: the target then stays where it is.
    const CPoint3d moved = m_eye + CVector3d(CUnitVector3d(m_target - m_eye)) * r;
    if (moved.IsValid()) m_target = moved;
  }

  // An up of unit length is kept bit for bit, as a read keeps it: normalising it again may move
  // it by a rounding step, and every read of the camera would move it once more.
  if (!m_up.SetIfUnit(up.x, up.y, up.z)) m_up = CUnitVector3d(up);
  const CUnitVector3d d(m_target - m_eye);
  if (std::fabs(d.Dot(m_up)) < kTolerance) return;
  // q points sideways, and crossing it with d leaves the part of the up that is square to the
  // view: d = (0, 1, 0) and up = (0, 0.6, 0.8) give q = (1, 0, 0) and the new up (0, 0, 1).
  const CUnitVector3d q(d.CrossProduct(m_up));
  if (q.IsValid()) {
    m_up = CUnitVector3d(q.CrossProduct(d));
  } else {
    m_up = ArbitraryUp(d);
  }
}

void CCamera::Set(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up, double nearClip, double farClip,
                  bool perspective, double fieldOfView, double height) {
  SetOrientation(eye, target, up);
  m_nearClip = nearClip;
  m_farClip = farClip;
  m_perspective = perspective;
  m_fieldOfView = fieldOfView;
  m_orthographicHeight = height;
  m_auxFlag = false;
}

// Keeps the current distance to the target; the length of direction does not count.
void CCamera::SetDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up) {
  const double distance = GetDistance();
  SetOrientation(eye, eye + CVector3d(CUnitVector3d(direction)) * distance, up);
}

void CCamera::SetFromTransformation(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up,
                                    double nearClip, double farClip, bool perspective, double fieldOfView,
                                    double height) {
  SetDirection(eye, direction, up);
  m_nearClip = nearClip;
  m_farClip = farClip;
  m_perspective = perspective;
  m_fieldOfView = fieldOfView;
  m_orthographicHeight = height;
  m_auxFlag = false;
}

void CCamera::SetTargetDistance(double distance) {
  CVector3d view = m_target - m_eye;
  if (view.Length() < kestor::geometry::MinLength) return;
  view.SetLength(distance);
  m_target = m_eye + view;
}

void CCamera::Transform(const CTransformation3d& transformation) {
  // Taken before the points move. The double cross product below removes the part of the
  // transformed up that lies along the view, as a skewing transformation would leave, and a
  // mirroring one does not flip the result.
  CVector3d direction(GetDirection());
  transformation.TransformPoint(m_eye);
  transformation.TransformPoint(m_target);
  CVector3d up(m_up);
  transformation.TransformVector(up);
  transformation.TransformVector(direction);
  m_up = CUnitVector3d(direction.CrossProduct(up).CrossProduct(direction));
}

void CCamera::Scale(double factor) {
  if (std::fabs(factor) < kTolerance) return;
  Transform(CTransformation3d::Scaling(factor, factor, factor));
}

void CCamera::ScaleAbout(double factor, const CPoint3d& point) {
  if (std::fabs(factor) < kTolerance) return;
  Transform(CTransformation3d::ScalingAboutPoint(point, factor, factor, factor));
}

// --- projection ------------------------------------------------------------------------------------

void CCamera::SetPerspective(bool on) {
  if (on == m_perspective) return;
  // The height becomes what the perspective view shows at the target's distance, so objects there
  // keep their size.
  if (!on) m_orthographicHeight = GetDistance() * 2.0 * HalfAngleTangent(m_fieldOfView);
  m_perspective = on;
}

double CCamera::GetFocalLength() const { return m_perspective ? FocalLengthFromFov(m_fieldOfView) : 1000.0; }

double CCamera::FocalLengthFromFov(double fov) const {
  if (fov >= 180.0) return 0.0;
  return EffectiveImageWidth() * 0.5 / HalfAngleTangent(fov);
}

void CCamera::SetFocalLength(double focalLength) {
  if (!m_perspective) return;
  // Avoids dividing by 0; the other branch is the inverse of FocalLengthFromFov. For an effective
  // width of 36, a focal length of 18 gives 2 * atan(1), which is 90 degrees.
  if (focalLength < 1e-6) {
    m_fieldOfView = 180.0;
  } else {
    m_fieldOfView = 2.0 * std::atan(EffectiveImageWidth() * 0.5 / focalLength) * kRadiansToDegrees;
  }
}

double CCamera::GetVerticalFov(double viewportAspect) const {
  double h = HalfAngleTangent(m_fieldOfView);
  const double c = m_aspectRatio;
  if (m_fovIsHeight) {
    // The viewport is narrower than the picture, so the width must fit and the height grows: 90
    // degrees with ratio 2 in a square viewport gives 2 * atan(2), about 127 degrees.
    if (c > 0.0 && viewportAspect < c) return 2.0 * std::atan(h * c / viewportAspect) * kRadiansToDegrees;
    return m_fieldOfView;
  }
  // Here the angle spans the width: 90 degrees with ratio 2 in a viewport of ratio 4 gives 2 *
  // atan(1 / 2), about 53 degrees.
  h /= c > 0.0 && viewportAspect >= c ? c : viewportAspect;
  return 2.0 * std::atan(h) * kRadiansToDegrees;
}

// The rows are the right, up and backward axes, and the translation brings the eye or the target
// to the origin. Seen from an eye at (0, 0, 10), a target at the origin lands at (0, 0, -10).
// Returns the distance, or -1 with out untouched when there is no sideways axis.
double CCamera::GetViewTransformation(CTransformation3d& out, bool fromEye) const {
  CVector3d z = m_eye - m_target;
  double distance = 0.0;
  z.NormalizeGetLength(distance);
  CVector3d x = m_up.CrossProduct(z);
  if (!x.Normalize()) return -1.0;
  const CVector3d y = z.CrossProduct(x);
  const CPoint3d& c = fromEye ? m_eye : m_target;
  const CVector3d cv(c.x, c.y, c.z);
  const double matrix[3][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}};
  const double translation[3] = {-x.Dot(cv), -y.Dot(cv), -z.Dot(cv)};
  out.SetParts(matrix, translation, 1.0);
  return m_eye.Distance(m_target);
}

// --- 2D pan and zoom -------------------------------------------------------------------------------

void CCamera::Set2D(bool on, double scale, double x, double y) {
  m_is2D = on;
  m_scale2D = scale;
  m_center2DX = x;
  m_center2DY = y;
}

void CCamera::SetCenter2D(double x, double y) {
  m_center2DX = x;
  m_center2DY = y;
}

void CCamera::Pan2D(double dx, double dy) {
  m_center2DX += m_scale2D * dx;
  m_center2DY += m_scale2D * dy;
}

void CCamera::Zoom2DAbout(double x, double y, double factor) {
  const double s = m_scale2D;
  m_scale2D = s * (1.0 + factor);
  m_center2DX -= s * factor * x;
  m_center2DY -= s * factor * y;
}

// Unlike in Zoom2DAbout, factor multiplies the scale directly, and the shift is measured in the
// old scale.
void CCamera::ScaleAndPan2D(double x, double y, double factor) {
  const double s = m_scale2D;
  m_scale2D = s * factor;
  m_center2DX += s * x;
  m_center2DY += s * y;
}

bool CCamera::Is2DIdentity() const {
  return m_is2D && Near(m_scale2D, 1.0) && Near(m_center2DX, 0.0) && Near(m_center2DY, 0.0);
}

// --- checks ----------------------------------------------------------------------------------------

bool CCamera::IsValid() const {
  return m_eye.IsValid() && m_target.IsValid() && m_extraPoint.IsValid() && m_up.IsValid() &&
         IsFiniteNumber(m_nearClip) && IsFiniteNumber(m_farClip) && IsFiniteNumber(m_fieldOfView) &&
         IsFiniteNumber(m_orthographicHeight) && IsFiniteNumber(m_aspectRatio) && IsFiniteNumber(m_imageWidth);
}

// Returns true when nothing had to change. The target is parted from the eye first because the
// test of the up needs a direction.
bool CCamera::Repair() {
  bool sound = true;
  if (m_eye.Distance(m_target) < kTolerance) {
    // With a vertical up the camera looks along y, since looking down would make the two parallel.
    const bool upDown = m_up.IsParallel(CVector3d(0.0, 0.0, -1.0));
    m_target = m_eye + (upDown ? CVector3d(0.0, 1.0, 0.0) : CVector3d(0.0, 0.0, -1.0));
    sound = false;
  }
  const CUnitVector3d d = GetDirection();
  if (!m_up.IsValid() || !m_up.IsNonZero() || m_up.IsParallel(d)) {
    m_up = ArbitraryUp(d);
    sound = false;
  }
  // A target or an up that is no number would be written so and read back otherwise.
  if (!m_eye.IsValid() || !m_target.IsValid() || !m_up.IsValid()) {
    m_eye = CPoint3d(0.0, 0.0, 1.0);
    m_target = CPoint3d(0.0, 0.0, 0.0);
    m_up = CUnitVector3d(0.0, 1.0, 0.0);
    sound = false;
  }
  return sound;
}

// --- archive ---------------------------------------------------------------------------------------

void CCamera::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    const int32_t f = kestor::mfc::GetFileFormatVersion();
    if (!kestor::mfc::IsFileFormatAtLeast4000(f)) {
      WriteInline(ar);
      return;
    }
    const bool before6000 = !kestor::mfc::IsFileFormatAtLeast6000(f);
    ar.WritePoint3d(m_eye).WritePoint3d(m_target).WriteUnitVector3d(m_up);
    ar.WriteDouble(m_nearClip).WriteDouble(m_farClip).WriteBool(m_perspective);
    ar.WriteDouble(m_fieldOfView).WriteDouble(m_orthographicHeight).WritePoint3d(m_extraPoint);
    // Files without the 2D fields cannot say that the ratio belongs to a 2D view.
    ar.WriteDouble(before6000 && m_is2D ? 0.0 : m_aspectRatio);
    ar.WriteBool(m_fovIsHeight).WriteBool(m_auxFlag).WriteString(m_description).WriteDouble(m_imageWidth);
    if (!before6000) {
      ar.WriteBool(m_is2D).WriteDouble(m_scale2D).WriteDouble(m_center2DX).WriteDouble(m_center2DY);
    }
    return;
  }
  const int32_t b = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  ar.ReadPoint3d(m_eye).ReadPoint3d(m_target).ReadUnitVector3d(m_up);
  ar.ReadDouble(m_nearClip).ReadDouble(m_farClip).ReadBool(m_perspective);
  ar.ReadDouble(m_fieldOfView).ReadDouble(m_orthographicHeight).ReadPoint3d(m_extraPoint);
  ar.ReadDouble(m_aspectRatio).ReadBool(m_fovIsHeight);
  if (b >= 2) {
    ar.ReadBool(m_auxFlag);
  } else {
    m_auxFlag = false;
  }
  // Fields that an older version lacks keep the object's present values, apart from m_auxFlag
  // above.
  if (b >= 3) ar.ReadString(m_description);
  if (b >= 4) ar.ReadDouble(m_imageWidth);
  if (b >= 5) ar.ReadBool(m_is2D).ReadDouble(m_scale2D).ReadDouble(m_center2DX).ReadDouble(m_center2DY);
  Repair();
}

void CCamera::WriteInline(CArchive& ar) const {
  ar.WritePoint3d(m_eye).WriteUnitVector3d(GetDirection()).WriteUnitVector3d(m_up);
  ar.WriteDouble(m_nearClip).WriteDouble(m_farClip).WriteBool(m_perspective);
  ar.WriteDouble(m_fieldOfView).WriteDouble(m_orthographicHeight).WritePoint3d(m_extraPoint);
}

void CCamera::ReadInline(CArchive& ar) {
  CUnitVector3d direction;
  ar.ReadPoint3d(m_eye).ReadUnitVector3d(direction).ReadUnitVector3d(m_up);
  ar.ReadDouble(m_nearClip).ReadDouble(m_farClip).ReadBool(m_perspective);
  ar.ReadDouble(m_fieldOfView).ReadDouble(m_orthographicHeight).ReadPoint3d(m_extraPoint);
  // The inline form holds a unit direction instead of a target, so the distance is lost and the
  // target goes one unit ahead.
  m_target = m_eye + direction;
  // The fields that the inline form lacks are reset, so a camera that is read into again keeps
  // nothing old.
  m_aspectRatio = 0.0;
  m_fovIsHeight = true;
  m_auxFlag = false;
  m_description.clear();
  m_imageWidth = 0.0;
  m_scale2D = 1.0;
  m_is2D = false;
  m_center2DX = m_center2DY = 0.0;
  Repair();
}

void CCamera::ReadFromArchive(CArchive& ar, bool inlineForm) {
  if (inlineForm) {
    // The old form keeps no distance. The repaired camera is placed as a read of the current form
    // places it (its record repaired, then copied through the placement), so that the current
    // form written from it reads back as written: the placement moves a target one unit ahead,
    // and it parts a target from an eye so far from the origin that the repair's step of one
    // unit left them equal.
    ReadInline(ar);
    SettlePlacement();
    return;
  }
  auto* read = static_cast<CCamera*>(ar.ReadObject(&s_runtimeClass));
  if (read == nullptr) return;
  if (kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kVFFRoundTripTest)) {
    CopyExact(*read);
  } else {
    CopyFrom(*read);
    SettlePlacement();
  }
  ar.AdoptObject(read);
}

void CCamera::SettlePlacement() {
  // With the eye at x = 99 and the target at x = 100, the target goes to 109, then 109.9, then
  // 109.99 and on towards 110, since each move raises the tenth that SetOrientation asks for.
  for (int32_t round = 0; round < kMaxPlacementRounds; ++round) {
    // Copies, because SetOrientation takes references and overwrites these members as it works;
    // the target's copy also serves the comparison below.
    const CPoint3d eye = m_eye;
    const CPoint3d target = m_target;
    const CVector3d up = m_up;
    SetOrientation(eye, target, up);
    if (m_target.x == target.x && m_target.y == target.y && m_target.z == target.z) return;
  }
}
