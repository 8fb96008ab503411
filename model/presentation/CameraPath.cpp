/*
 * Computes the in-between cameras of a move from a start camera to a target camera, with t running
 * from 0 to 1. The constructors do the geometry once and store axes, angles and cylinder
 * coordinates; the getters only interpolate these, so they can be called in any order. GetCamera
 * takes the placement from the virtual GetEye and GetDirection, so a derived path changes the
 * movement while up vector, clipping, field of view and 2D settings are handled alike for each
 * kind. MakeCameraPath picks the linear or helical kind. The helical constructor also reads the
 * active model's bounds, so a later change to the model does not alter an existing path.
 */
#include "CameraPath.h"

#include "BoundingBox3d.h"
#include "ComponentBase.h"
#include "Line3d.h"
#include "ModelContext.h"
#include "Transformation3d.h"

#include <cmath>
#include <numbers>

using kestor::geometry::CBezier3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace camera_path_detail {

// Serves for lengths in model units, for differences between unit vectors and for the tilt angle
// in radians.
constexpr double kTolerance = 0.001;
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDegreesToRadians = 0.0174532925199433;
constexpr double kRadiansToDegrees = 57.29577951308232;

bool IsZero(const CVector3d& v) { return !v.IsNonZero(); }

// A vector has no position, so the rotation is about the origin; the angle is in radians.
CVector3d Turned(const CVector3d& v, const CUnitVector3d& axis, double angle) {
  return CTransformation3d::Rotation(CPoint3d(0, 0, 0), axis, angle).TransformedVector(v);
}

CPoint3d Midpoint(const CPoint3d& a, const CPoint3d& b) {
  return CPoint3d((a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5);
}

CPoint3d Blend(const CPoint3d& a, const CPoint3d& b, double t) {
  return CPoint3d((1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y, (1.0 - t) * a.z + t * b.z);
}

// The bounds of the active model's root component; false without a model or with empty bounds.
bool ActiveModelBounds(CBoundingBox3d& box) {
  CModelContext* model = GetActiveModel();
  if (model == nullptr) return false;
  CComponentBase* root = model->GetRootComponent();
  if (root == nullptr) return false;
  // The box is overwritten before it is tested, so callers may use it only when the result is
  // true.
  box = root->GetBoundingBox();
  return box.IsValid();
}

// The midpoint of the two view-line points nearest the model centre, when the centre lies in
// front of both cameras.
bool ModelMidpoint(const CPoint3d& eA, const CVector3d& dA, const CPoint3d& eB, const CVector3d& dB, CPoint3d& out) {
  CBoundingBox3d box;
  if (!ActiveModelBounds(box)) return false;
  const CPoint3d m = box.Center();
  // The directions are unit vectors, so a and b are depths along the view lines and eA + a * dA is
  // the foot of the perpendicular from the model centre. On failure out stays untouched, which
  // lets callers store their fallback in it first.
  const double a = (m - eA).Dot(dA);
  const double b = (m - eB).Dot(dB);
  if (!(a > 0.0 && b > 0.0)) return false;
  out = Midpoint(eA + a * dA, eB + b * dB);
  return true;
}

}  // namespace camera_path_detail

using namespace camera_path_detail;

// --- linear ------------------------------------------------------------------------------------

CCameraPath::CCameraPath(const CCamera& start, const CCamera& target) : m_start(start), m_target(target) {
  const CUnitVector3d dA = m_start.GetDirection();
  const CUnitVector3d dB = m_target.GetDirection();
  // Parallel directions have no common normal. Equal ones then need no turn, while opposite ones
  // take a half turn about the start's up vector, which is perpendicular to the view and so
  // carries it onto its opposite.
  m_directionAxis = CUnitVector3d(dA.CrossProduct(dB));
  if (!IsZero(m_directionAxis)) {
    m_directionTurns = true;
    m_directionAngle = m_directionAxis.AngleAround(dA, dB);
  } else if (dA.Dot(dB) < 0.0) {
    m_directionTurns = true;
    m_directionAxis = m_start.GetUp();
    m_directionAngle = kPi;
  }
  const CUnitVector3d& uA = m_start.GetUp();
  const CUnitVector3d& uB = m_target.GetUp();
  m_upAxis = CUnitVector3d(uA.CrossProduct(uB));
  if (!IsZero(m_upAxis)) {
    m_upTurns = true;
    m_upAngle = m_upAxis.AngleAround(uA, uB);
  }
}

CPoint3d CCameraPath::GetEye(double t) const { return Blend(m_start.GetEye(), m_target.GetEye(), t); }

CUnitVector3d CCameraPath::GetDirection(double t) const {
  const CUnitVector3d dA = m_start.GetDirection();
  if (!m_directionTurns) return dA;
  return CUnitVector3d(Turned(dA, m_directionAxis, t * m_directionAngle));
}

// The up vector turns independently of the view direction, so between the ends the two need not be
// perpendicular; placing the camera corrects that.
CUnitVector3d CCameraPath::GetUp(double t) const {
  const CUnitVector3d& uA = m_start.GetUp();
  if (!m_upTurns) return uA;
  return CUnitVector3d(Turned(uA, m_upAxis, t * m_upAngle));
}

void CCameraPath::GetCamera(double t, CCamera& camera) const {
  const double s = 1.0 - t;
  const double nearClip = s * m_start.GetNearClip() + t * m_target.GetNearClip();
  const double farClip = s * m_start.GetFarClip() + t * m_target.GetFarClip();
  const double height = s * m_start.GetOrthographicHeight() + t * m_target.GetOrthographicHeight();
  // The projection kind cannot be blended, so the target's applies from t = 0 on.
  const bool perspective = m_target.IsPerspective();
  double fov = m_target.GetFieldOfView();
  if (perspective) {
    // Blending the tangents keeps the picture's scale changing evenly.
    const double a = std::tan(m_start.GetFieldOfView() * kDegreesToRadians / 2.0);
    const double b = std::tan(m_target.GetFieldOfView() * kDegreesToRadians / 2.0);
    // Halfway from 60 to 90 degrees the tangents 0.577 and 1 average to 0.789, giving about 76.5
    // degrees instead of 75.
    fov = 2.0 * std::atan(s * a + t * b) * kRadiansToDegrees;
  }
  camera.SetFromTransformation(GetEye(t), GetDirection(t), GetUp(t), nearClip, farClip, perspective, fov, height);
  camera.Set2D(m_target.Is2D(), s * m_start.GetScale2D() + t * m_target.GetScale2D(),
               s * m_start.GetCenter2DX() + t * m_target.GetCenter2DX(),
               s * m_start.GetCenter2DY() + t * m_target.GetCenter2DY());
  const double aspectA = m_start.GetAspectRatio();
  const double aspectB = m_target.GetAspectRatio();
  // A target without an aspect ratio clears it for the whole path. A start without one offers
  // nothing to blend from, so the target's ratio applies at once.
  if (aspectB > 0.0) {
    camera.SetAspectRatio(aspectA > 0.0 ? s * aspectA + t * aspectB : aspectB);
  } else {
    camera.SetAspectRatio(0.0);
  }
  camera.SetFovIsHeight(m_start.IsFovHeight());
}

// --- helical -----------------------------------------------------------------------------------

CCameraPathHelical::CCameraPathHelical(const CCamera& start, const CCamera& target) : CCameraPath(start, target) {
  const CPoint3d& eA = m_start.GetEye();
  const CPoint3d& eB = m_target.GetEye();
  const CUnitVector3d dA = m_start.GetDirection();
  const CUnitVector3d dB = m_target.GetDirection();
  const CUnitVector3d& uA = m_start.GetUp();
  const CUnitVector3d& uB = m_target.GetUp();

  // Views that are not parallel swing about an axis, and so do opposite views from separate eyes.
  // Otherwise m_helical stays false and the getters fall back to the linear path.
  const CUnitVector3d n(dA.CrossProduct(dB));
  if (!IsZero(n)) {
    CPoint3d pA;
    CPoint3d pB;
    CLine3d(eA, dA).ClosestPoints(CLine3d(eB, dB), pA, pB);
    const double theta = n.AngleAround(dA, dB);
    // The start's up vector carried along the turn from dA to dB; comparing it with uB shows
    // whether one swing about n suits both cameras.
    const CVector3d u = Turned(uA, n, theta);
    m_helical = true;
    if (u.Dot(uB) < 0.0) {
      // The up vectors disagree after the turn: swing about the mean up vector.
      m_z = CUnitVector3d(0.5 * uA + 0.5 * uB);
      // Opposite up vectors cancel in the mean and leave no axis.
      if (IsZero(m_z)) m_z = uA;
      CPoint3d c = Midpoint(pA, pB);
      // The result can be ignored, because c keeps the midpoint of the nearest view-line points on
      // failure.
      ModelMidpoint(eA, dA, eB, dB, c);
      // The axis point level with the start eye, so the start height is 0 and m_x comes out
      // perpendicular to m_z.
      m_centre = CLine3d(c, m_z).ClosestPoint(eA);
      // An eye on the axis has no radial direction, so the frame is built from the view direction
      // flattened against the axis.
      if (eA.IsEqual(m_centre, kTolerance)) {
        m_y = CUnitVector3d(m_z.CrossProduct(dA));
        m_x = CUnitVector3d(m_y.CrossProduct(m_z));
      } else {
        m_x = CUnitVector3d(eA - m_centre);
        m_y = CUnitVector3d(m_z.CrossProduct(m_x));
      }
      m_directionFollows = true;
    } else {
      m_centre = pA;
      CBoundingBox3d box;
      if (ActiveModelBounds(box) && !box.Contains(pA) && !box.Contains(eA) && !box.Contains(eB) &&
          m_start.IsPerspective() && m_target.IsPerspective()) {
        const CPoint3d m = box.Center();
        const double diagonal = box.Diagonal();
        const bool inFront = (m - eA).Dot(dA) > 0.0 && (m - eB).Dot(dB) > 0.0;
        // The extent seen at the model centre's distance: at distance 10 with 60 degrees it is
        // about 11.5, so a diagonal of 11 fits and one of 12 does not.
        const double seenA = 2.0 * (m - eA).Length() * std::tan(m_start.GetFieldOfView() * kDegreesToRadians / 2.0);
        const double seenB = 2.0 * (m - eB).Length() * std::tan(m_target.GetFieldOfView() * kDegreesToRadians / 2.0);
        // The model fits in both views: swing around it.
        if (inFront && seenA > diagonal && seenB > diagonal) m_centre = CLine3d(eA, dA).ClosestPoint(m);
      }
      // The centre lies on the start's view line in either case, so m_x is parallel to dA and
      // already perpendicular to n.
      m_x = CUnitVector3d(eA - m_centre);
      if (IsZero(m_x)) m_x = dA;
      m_z = n;
      m_y = CUnitVector3d(m_z.CrossProduct(m_x));
    }
  } else if (dA.Dot(dB) < 0.0 && !eA.IsEqual(eB, kTolerance)) {
    m_helical = true;
    m_centre = Midpoint(eA, eB);
    ModelMidpoint(eA, dA, eB, dB, m_centre);
    m_x = CUnitVector3d(eA - m_centre);
    // These two products leave m_z as the start's up vector with its part along m_x removed.
    m_y = CUnitVector3d(uA.CrossProduct(m_x));
    m_z = CUnitVector3d(m_x.CrossProduct(m_y));
  }
  if (!m_helical) return;

  // CylinderOf measures in the frame set above, so centre and axes must be final here.
  m_startCoordinates = CylinderOf(eA, dA);
  m_targetCoordinates = CylinderOf(eB, dB);
  double& phiA = m_startCoordinates.phi;
  double& phiB = m_targetCoordinates.phi;
  // Swing the short way round.
  if (std::fabs(phiA - phiB) > kPi) {
    if (phiA < 0.0) {
      phiA += kTwoPi;
    } else if (phiB < 0.0) {
      phiB += kTwoPi;
    } else if (phiA > phiB) {
      phiA -= kTwoPi;
    } else {
      phiB -= kTwoPi;
    }
  }
  const double delta = phiB - phiA;
  if (delta < 0.0) m_directionAngle = -m_directionAngle;

  if (m_directionFollows) {
    m_psi = m_z.AngleAround(dA, dB);
    if (m_psi > kPi) m_psi -= kTwoPi;
    const bool sameSign = (m_psi >= 0.0 && delta >= 0.0) || (m_psi < 0.0 && delta < 0.0);
    if (!sameSign) m_psi = -m_psi;
    // Turning dB back by the final m_psi leaves only what the swing does not cover. The tilt from
    // dA to v makes up that rest, so the view still ends at dB when the sign of m_psi was changed.
    const CUnitVector3d v(Turned(dB, m_z, -m_psi));
    m_tiltAxis = CUnitVector3d(dA.CrossProduct(v));
    m_chi = IsZero(m_tiltAxis) ? 0.0 : m_tiltAxis.AngleAround(dA, v);
  }
}

CCameraPathHelical::CylinderCoordinates CCameraPathHelical::CylinderOf(const CPoint3d& point,
                                                                      const CVector3d& direction) const {
  const CVector3d d = point - m_centre;
  const double x = d.Dot(m_x);
  const double y = d.Dot(m_y);
  CylinderCoordinates c;
  c.h = d.Dot(m_z);
  const double squared = x * x + y * y;
  c.r = squared <= 1e-20 ? 0.0 : std::sqrt(squared);
  // On the axis the position gives no angle, so the reversed view direction supplies it, as if the
  // eye stood slightly back from the axis.
  if (c.r < kTolerance) {
    c.phi = m_z.AngleAround(m_x, -1.0 * direction);
  } else {
    c.phi = std::atan2(y, x);
    if (d.Dot(direction) > 0.0) {
      // The camera looks away from the axis.
      c.r = -c.r;
      c.phi += kPi;
    }
  }
  while (c.phi >= kTwoPi) c.phi -= kTwoPi;
  return c;
}

CPoint3d CCameraPathHelical::GetEye(double t) const {
  if (!m_helical) return CCameraPath::GetEye(t);
  const double s = 1.0 - t;
  const double r = s * m_startCoordinates.r + t * m_targetCoordinates.r;
  const double phi = s * m_startCoordinates.phi + t * m_targetCoordinates.phi;
  const double h = s * m_startCoordinates.h + t * m_targetCoordinates.h;
  // For eyes at (10,0,0) and (0,10,0) looking at the origin with up along z and no active model,
  // phi runs from 0 to 90 degrees at radius 10, so t = 0.5 gives about (7.07, 7.07, 0).
  return m_centre + (r * std::cos(phi)) * m_x + (r * std::sin(phi)) * m_y + h * m_z;
}

CUnitVector3d CCameraPathHelical::GetDirection(double t) const {
  if (!m_directionFollows) return CCameraPath::GetDirection(t);
  const CVector3d direction = Turned(m_start.GetDirection(), m_z, t * m_psi);
  if (m_chi < kTolerance) return CUnitVector3d(direction);
  // The tilt axis was found in the start's frame, so it must swing along with the view before the
  // tilt is applied.
  const CUnitVector3d tilt(Turned(m_tiltAxis, m_z, t * m_psi));
  return CUnitVector3d(Turned(direction, tilt, t * m_chi));
}

// --- cubic -------------------------------------------------------------------------------------

CCameraPathCubic::CCameraPathCubic(const CCamera& start, const CCamera& target) : CCameraPath(start, target) {
  const CPoint3d& eA = m_start.GetEye();
  const CPoint3d& eB = m_target.GetEye();
  CVector3d dA = m_start.GetDirection();
  CVector3d dB = m_target.GetDirection();
  // A start camera looking against the travel would send the curve off the wrong way, so both
  // tangents are flipped here and GetDirection flips the result back.
  if (dA.Dot(eB - eA) < 0.0) {
    dA = -1.0 * dA;
    dB = -1.0 * dB;
    m_reversed = true;
  }
  m_curve = CBezier3d::FromEndsAndTangents(eA, dA, eB, dB);
}

CPoint3d CCameraPathCubic::GetEye(double t) const { return m_curve.PointAt(t); }

CUnitVector3d CCameraPathCubic::GetDirection(double t) const {
  const CUnitVector3d tangent = m_curve.TangentAt(t);
  return m_reversed ? CUnitVector3d(-1.0 * tangent) : tangent;
}

// --- choosing ----------------------------------------------------------------------------------

std::unique_ptr<CCameraPath> MakeCameraPath(const CCamera& start, const CCamera& target) {
  const CPoint3d& eA = start.GetEye();
  const CPoint3d& eB = target.GetEye();
  const CUnitVector3d dA = start.GetDirection();
  const CUnitVector3d dB = target.GetDirection();
  bool helical = false;
  // With the same eye or the same view direction there is nothing to swing around, so the path
  // stays linear.
  if (!eA.IsEqual(eB, kTolerance) && !dA.IsEqual(dB, kTolerance)) {
    const CUnitVector3d m = CUnitVector3d::FromPoints(eA, eB);
    const double a = dA.Dot(m);
    const double b = dB.Dot(m);
    if (std::fabs(a) > 0.9 && std::fabs(b) > 0.9) {
      // Both look nearly along the travel: swing only when the target looks back.
      helical = a >= 0.0 && b < 0.0;
    } else {
      // Only a start looking back combined with a target looking ahead stays linear here. In the
      // quarter swing from (10,0,0) to (0,10,0) a is 0.707 and b is -0.707, so the path is
      // helical.
      helical = !(a < 0.0 && b > 0.0);
    }
  }
  if (helical) return std::make_unique<CCameraPathHelical>(start, target);
  return std::make_unique<CCameraPath>(start, target);
}

CPoint3d CameraPathModelMidpoint(const CCamera& start, const CCamera& target) {
  CPoint3d midpoint = Midpoint(start.GetEye(), target.GetEye());
  ModelMidpoint(start.GetEye(), start.GetDirection(), target.GetEye(), target.GetDirection(), midpoint);
  return midpoint;
}
