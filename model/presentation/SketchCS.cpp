/*
 * Keeps an origin and three unit axes as one coordinate system and derives transformations, the XY
 * plane and pick points from them. The setters, Reset, Offset and an accepted Transform call
 * SetChanged before they store. CopyAxes, CopyFrom and the repairs in CheckValidity write the
 * members directly and leave the entity unmarked. Loading goes through Serialize, which puts the
 * world axes in place of unusable ones and strips material and layer. Nothing here checks that the
 * axes are perpendicular, so callers must supply a proper frame.
 */
#include "SketchCS.h"

#include "Archive.h"
#include "Line3d.h"
#include "PresentationValidity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <utility>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CSketchCS, CDrawingElement, kestor::mfc::VersionableSchema(0))

namespace {

const kestor::mfc::ClassVersionRegistrar s_sketchCSVersions{&CSketchCS::s_runtimeClass, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// In radians and compared with the absolute angle: a turn of 0.001 or -0.001 is carried out, one
// of 0.0009 is skipped.
constexpr double kTurnTolerance = 0.001;

// Rotates the vector about an axis through the origin (a direction needs no point).
void Turn(CUnitVector3d& vector, const CUnitVector3d& axis, double angle) {
  CTransformation3d rotation;
  rotation.SetRotation(CPoint3d(), axis, angle);
  rotation.TransformUnitVector(vector);
}

}  // namespace

CSketchCS::CSketchCS() {
  // The axes belong to no layer, not even the current one.
  if (GetLayerField() != nullptr) SetLayer(nullptr);
}

// The vectors are normalised as they become unit vectors, so their lengths are lost. The owning
// model stays null until SetOwningModel is called.
CSketchCS::CSketchCS(const CPoint3d& origin, const CVector3d& x, const CVector3d& y, const CVector3d& z)
    : m_origin(origin), m_xAxis(x), m_yAxis(y), m_zAxis(z) {
  if (GetLayerField() != nullptr) SetLayer(nullptr);
}

// m_model is left out on purpose of the list and stays null, so a copy asks the drawing element
// for its model.
CSketchCS::CSketchCS(const CSketchCS& other)
    : CDrawingElement(other),
      m_origin(other.m_origin),
      m_xAxis(other.m_xAxis),
      m_yAxis(other.m_yAxis),
      m_zAxis(other.m_zAxis) {}

CSketchCS::~CSketchCS() = default;

CEntity* CSketchCS::Clone() const { return new CSketchCS(*this); }

int32_t CSketchCS::GetClassId() const { return kClassSketchCS; }

// The owning model, when set, takes precedence over whatever the drawing element would answer.
CModelContext* CSketchCS::GetModel() const { return m_model != nullptr ? m_model : CDrawingElement::GetModel(); }

bool CSketchCS::IsHiddenInContext(const IDrawingContext*) const { return IsHidden(); }

bool CSketchCS::CanHaveMaterial() const { return false; }

bool CSketchCS::RemoveFromComponent(CComponentBase*) { return false; }

// This is an exchange, not a copy: the other object ends up with the values this one had, so a
// second call with the same object brings the axes back. With an entity of another class only the
// drawing-element part is handled. The owning model stays with each object.
void CSketchCS::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  auto* axes = kestor::mfc::DynamicDowncast<CSketchCS>(&other);
  if (axes == nullptr) return;
  std::swap(m_origin, axes->m_origin);
  std::swap(m_xAxis, axes->m_xAxis);
  std::swap(m_yAxis, axes->m_yAxis);
  std::swap(m_zAxis, axes->m_zAxis);
}

// --- axes --------------------------------------------------------------------------------------------

const CUnitVector3d& CSketchCS::GetAxis(int32_t index) const noexcept {
  if (index == 1) return m_yAxis;
  if (index == 2) return m_zAxis;
  return m_xAxis;
}

void CSketchCS::CopyAxes(const CSketchCS& other) {
  m_origin = other.m_origin;
  m_xAxis = other.m_xAxis;
  m_yAxis = other.m_yAxis;
  m_zAxis = other.m_zAxis;
}

// SetChanged comes first, so whatever it does still sees the old origin and axes. The single
// setters keep the same order.
void CSketchCS::Set(const CPoint3d& origin, const CVector3d& x, const CVector3d& y, const CVector3d& z) {
  SetChanged();
  m_origin = origin;
  m_xAxis = x;
  m_yAxis = y;
  m_zAxis = z;
}

void CSketchCS::SetOrigin(const CPoint3d& origin) {
  SetChanged();
  m_origin = origin;
}

void CSketchCS::SetXAxis(const CVector3d& axis) {
  SetChanged();
  m_xAxis = axis;
}

void CSketchCS::SetYAxis(const CVector3d& axis) {
  SetChanged();
  m_yAxis = axis;
}

void CSketchCS::SetZAxis(const CVector3d& axis) {
  SetChanged();
  m_zAxis = axis;
}

void CSketchCS::SetFromTransformation(const CTransformation3d& t) { Set(t.Origin(), t.XAxis(), t.YAxis(), t.ZAxis()); }

void CSketchCS::Reset() { Set(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1)); }

void CSketchCS::Offset(double dx, double dy, double dz, double rx, double ry, double rz) {
  SetChanged();
  // The shift uses the axes as they are before any turn. With an X axis of (0, 1, 0), dx = 2 moves
  // the origin by (0, 2, 0).
  m_origin += CVector3d(m_xAxis) * dx + CVector3d(m_yAxis) * dy + CVector3d(m_zAxis) * dz;
  if (std::fabs(rx) >= kTurnTolerance) {
    const CUnitVector3d axis = m_xAxis;
    Turn(m_yAxis, axis, rx);
    Turn(m_zAxis, axis, rx);
  }
  // The Y axis used here has already been turned by rx, and the Z axis below by both rx and ry.
  // The turns therefore build on each other, and changing their order gives a different result.
  if (std::fabs(ry) >= kTurnTolerance) {
    const CUnitVector3d axis = m_yAxis;
    Turn(m_xAxis, axis, ry);
    Turn(m_zAxis, axis, ry);
  }
  if (std::fabs(rz) >= kTurnTolerance) {
    const CUnitVector3d axis = m_zAxis;
    Turn(m_xAxis, axis, rz);
    Turn(m_yAxis, axis, rz);
  }
}

void CSketchCS::Transform(const CTransformation3d& transformation) {
  // Scaling or shearing would spoil the unit, perpendicular axes, and mirroring would flip their
  // handedness. Such a transformation is ignored without marking a change.
  if (!transformation.IsOrthonormal() || transformation.IsMirrored()) return;
  SetChanged();
  transformation.TransformPoint(m_origin);
  transformation.TransformUnitVector(m_xAxis);
  transformation.TransformUnitVector(m_yAxis);
  transformation.TransformUnitVector(m_zAxis);
}

CTransformation3d CSketchCS::GetTransformation() const { return GetTransformationAt(m_origin); }

CTransformation3d CSketchCS::GetTransformationAt(const CPoint3d& point) const {
  return CTransformation3d::FromAxes(m_xAxis, m_yAxis, m_zAxis, point);
}

CTransformation3d CSketchCS::GetTransformationForNormal(const CPoint3d& point, const CVector3d& normal) const {
  const CUnitVector3d n(normal);
  // The cross product of parallel vectors is zero and gives no direction, hence the switch to the
  // Y axis. With world axes, n = (1, 0, 0) takes Z and yields x = (0, 1, 0), y = (0, 0, 1); n =
  // (0, 0, 1) takes Y and yields the world axes again.
  const CUnitVector3d& a = n.IsParallel(m_zAxis) ? m_yAxis : m_zAxis;
  const CUnitVector3d x(a.CrossProduct(n));
  const CUnitVector3d y(n.CrossProduct(x));
  return CTransformation3d::FromAxes(x, y, n, point);
}

CPlane3d CSketchCS::GetXYPlane() const {
  CPlane3d plane;
  plane.a = m_zAxis.x;
  plane.b = m_zAxis.y;
  plane.c = m_zAxis.z;
  // Chosen so that a*x + b*y + c*z + d is zero at the origin. For origin (0, 0, 5) and Z axis (0,
  // 0, 1), d is -5.
  plane.d = -m_zAxis.Dot(CVector3d(m_origin.x, m_origin.y, m_origin.z));
  return plane;
}

// --- picking -----------------------------------------------------------------------------------------

bool CSketchCS::DistanceToRay(const IEyeProvider& view, double& distance, double& sameDistance) const {
  const CLine3d ray = view.GetEyeLine();
  bool found = false;
  double best = 0.0;
  for (const CUnitVector3d* axis : {&m_xAxis, &m_yAxis, &m_zAxis}) {
    CPoint3d onAxis;
    CPoint3d onRay;
    // An axis parallel to the ray has no single nearest point and is left out.
    if (!CLine3d(m_origin, *axis).ClosestPoints(ray, onAxis, onRay)) continue;
    // Measured from the eye to the point on the axis, not across the gap between the two lines.
    const double d = ray.origin.Distance(onAxis);
    if (!found || d < best) best = d;
    found = true;
  }
  distance = sameDistance = found ? best : 0.0;
  return found;
}

// The first axis that hits ends the search, so X wins where several are in reach, as near the
// origin. Without a hit the answer is that of the last axis tested, which may carry bits other
// than kPickHit.
int32_t CSketchCS::Pick(IPicker& picker) {
  if (!picker.AcceptsElement(this) || picker.GetPickMode() != kPickPoint) return 0;
  const CLine3d ray = picker.GetPickRay();
  int32_t answer = 0;
  for (const CUnitVector3d* axis : {&m_xAxis, &m_yAxis, &m_zAxis}) {
    CPoint3d onAxis;
    CPoint3d onRay;
    if (!CLine3d(m_origin, *axis).ClosestPoints(ray, onAxis, onRay)) continue;
    answer = picker.TestPoint(onAxis);
    if ((answer & kPickHit) != 0) return answer;
  }
  return answer;
}

// --- archive -----------------------------------------------------------------------------------------

void CSketchCS::DropMaterialAndLayer() {
  if (GetMaterial() != nullptr) SetMaterial(nullptr);
  if (GetLayerField() != nullptr) SetLayer(nullptr);
}

void CSketchCS::Serialize(CArchive& ar) {
  try {
    // The drawing-element part comes first in the record, then origin, X, Y and Z. Writing and
    // reading must keep this same order.
    CDrawingElement::Serialize(ar);
  } catch (...) {
    // Reading on would take the axes from the wrong place: repair and let the failure go on.
    if (ar.IsLoading()) {
      Reset();
      DropMaterialAndLayer();
    }
    throw;
  }
  if (ar.IsStoring()) {
    ar.WritePoint3d(m_origin).WriteUnitVector3d(m_xAxis).WriteUnitVector3d(m_yAxis).WriteUnitVector3d(m_zAxis);
    return;
  }
  ar.ReadPoint3d(m_origin).ReadUnitVector3d(m_xAxis).ReadUnitVector3d(m_yAxis).ReadUnitVector3d(m_zAxis);
  // One zero axis is enough to discard all three and the origin, since the remainder defines no
  // coordinate system.
  if (!m_xAxis.IsNonZero() || !m_yAxis.IsNonZero() || !m_zAxis.IsNonZero()) Reset();
  DropMaterialAndLayer();
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CSketchCS::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CSketchCS", cache, false, [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&] {
        // When reporting for a save, the axes are neither checked nor repaired.
        if (mode == kValidityReportForSave) return int32_t{kValid};
        ValidityProblems problems(this, mode);
        // Report is reached only for an invalid value, and its answer decides whether the value is
        // replaced. Each member is repaired on its own.
        if (!m_origin.IsValid() && problems.Report("The origin for %s is not valid")) m_origin = CPoint3d();
        if (!m_xAxis.IsValid() && problems.Report("The X axis for %s is not valid")) {
          m_xAxis = CUnitVector3d(1, 0, 0);
        }
        if (!m_yAxis.IsValid() && problems.Report("The Y axis for %s is not valid")) {
          m_yAxis = CUnitVector3d(0, 1, 0);
        }
        if (!m_zAxis.IsValid() && problems.Report("The Z axis for %s is not valid")) {
          m_zAxis = CUnitVector3d(0, 0, 1);
        }
        return problems.Result();
      });
}
