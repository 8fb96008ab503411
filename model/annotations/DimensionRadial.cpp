/*
 * Measures a circular arc edge as a radius or diameter and works out where its leader runs.
 * Geometry questions go through GetArc, which refreshes the stored arc from the edge for as long
 * as the edge is a circular arc, so the plane, the text, the leader and the bounds still have an
 * arc to work on once the edge is gone. The leader is held as an angle and a ratio:
 * SetLeaderBreakPoint turns a point into that pair and GetLeaderPoints turns the pair back into
 * points. The back reference table has to match the edge pointer, so SetArcEdge, DropArcEdge and
 * CopyFrom detach before they change the pointer and attach afterwards.
 */
#include "DimensionRadial.h"

#include "ArcCurve.h"
#include "Archive.h"
#include "BackReferenceTable.h"
#include "DimensionStyle.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Localization.h"
#include "ModelContext.h"
#include "Transformation3d.h"
#include "UnitsOptions.h"
#include "Validity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

using kestor::geometry::CArc3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// The schema number is what Serialize compares on loading: from version 2 on, a stand-alone arc is
// read with the second argument of SerializeArc3d set.
PD_IMPLEMENT_PERSISTENT_CLASS(CDimensionRadial, CDimension, kestor::mfc::VersionableSchema(2))

namespace dimension_radial_detail {

// Serves as radians in GetLeaderPoints and, through Near, as the tolerance for scale factors and
// the components of a normal.
constexpr double kAngleTolerance = 0.001;
constexpr double kPi = std::numbers::pi;

// The edge's arc when its curve is an arc curve with a circular arc.
const CArc3d* CircularArcOf(const CEdge* edge) {
  // Each step may come back null, and an arc that is not circular counts as none, so callers need
  // only one null test.
  const CCurveBase* curve = edge != nullptr ? edge->GetArcCurve() : nullptr;
  const CArc3d* arc = curve != nullptr ? curve->GetArc() : nullptr;
  return arc != nullptr && arc->IsCircular() ? arc : nullptr;
}

bool Near(double a, double b) { return std::fabs(a - b) < kAngleTolerance; }

bool NormalIs(const CVector3d& n, double x, double y, double z) { return Near(n.x, x) && Near(n.y, y) && Near(n.z, z); }

}  // namespace dimension_radial_detail

namespace drd = dimension_radial_detail;

// --- construction --------------------------------------------------------------------------------

CDimensionRadial::CDimensionRadial(CEdge* edge) : m_edge(edge) { AddEdgeReference(); }

// The arc is left out because GetArc fills it from the edge pointer at the first question.
CDimensionRadial::CDimensionRadial(const CDimensionRadial& other)
    : CDimension(other),
      m_edge(other.m_edge),
      m_leaderAngle(other.m_leaderAngle),
      m_leaderRatio(other.m_leaderRatio),
      m_diameter(other.m_diameter) {}

// --- edge and arc ----------------------------------------------------------------------------------

void CDimensionRadial::AddEdgeReference() {
  // Does nothing without an edge, which lets SetArcEdge, DropArcEdge and Serialize attach without
  // testing first.
  if (m_edge != nullptr) AddBackReference(m_edge, this);
}

void CDimensionRadial::RemoveEdgeReference() {
  // The table is looked up in the active model, and a missing or disabled table makes this a
  // no-op. m_edge must still be the old edge at this point, since it is the key of the entry to
  // remove.
  CModelContext* model = GetActiveModel();
  CBackReferenceTable* table = model != nullptr ? model->FindBackReferenceTable() : nullptr;
  if (m_edge != nullptr && table != nullptr && table->IsEnabled()) table->RemoveReferrer(m_edge, this);
}

// Passing null leaves the arc as GetArc last stored it; DropArcEdge is the call that refreshes the
// copy before letting go.
void CDimensionRadial::SetArcEdge(CEdge* edge) {
  if (edge == m_edge) return;
  DetachReferences();
  SetChanged();
  m_edge = edge;
  AttachReferences();
}

void CDimensionRadial::DropArcEdge() {
  if (m_edge == nullptr) return;
  DetachReferences();
  SetChanged();
  // Called for its side effect: it copies the edge's arc into m_arc while the edge can still be
  // reached. Without it the dimension would stand alone on an older arc, or on the default one.
  GetArc();
  m_edge = nullptr;
  AttachReferences();
}

const CArc3d& CDimensionRadial::GetArc() const {
  // Writes the mutable copy even though the method is const. The returned reference is to m_arc
  // itself, so a caller holding it sees later refreshes. When the edge's curve is no longer a
  // circular arc, the last copy stays and is returned.
  if (const CArc3d* arc = drd::CircularArcOf(m_edge)) m_arc = *arc;
  return m_arc;
}

CArcCurve* CDimensionRadial::GetArcCurve() const {
  // Unlike GetArc, this gives the curve whether or not its arc is circular, and null without an
  // edge.
  return m_edge != nullptr ? kestor::mfc::DynamicDowncast<CArcCurve>(m_edge->GetArcCurve()) : nullptr;
}

void CDimensionRadial::SetDiameter(bool diameter) {
  if (diameter == m_diameter) return;
  SetChanged();
  m_diameter = diameter;
}

void CDimensionRadial::SetLeaderAngle(double angle) {
  if (angle == m_leaderAngle) return;
  SetChanged();
  m_leaderAngle = angle;
}

void CDimensionRadial::SetLeaderRatio(double ratio) {
  if (ratio == m_leaderRatio) return;
  SetChanged();
  m_leaderRatio = ratio;
}

void CDimensionRadial::SetLeaderBreakPoint(const CPoint3d& point, bool fixedRatio, bool keepInside) {
  const CArc3d& arc = GetArc();
  const double angle = arc.AngleOf(point);
  const double distance = (point - arc.center).Length();
  // A zero radius would divide by zero, so the ratio falls back to 0, which puts the break point
  // at the centre.
  double ratio = arc.radius > 0.0 ? distance / arc.radius : 0.0;
  if (fixedRatio) ratio = m_diameter ? 0.0 : 1.5;
  // A point beyond the circle is stored as a negative distance instead of a ratio. With radius 10
  // and a point 15 from the centre, 1.5 becomes -5.
  if (!keepInside && ratio >= 1.0) ratio = -(distance - arc.radius);
  SetLeaderAngle(angle);
  SetLeaderRatio(ratio);
}

void CDimensionRadial::GetLeaderPoints(CPoint3d& breakPoint, CPoint3d& arrowPoint, CPoint3d& oppositePoint) const {
  const CArc3d& arc = GetArc();
  const CPoint3d& c = arc.center;
  const double r = arc.radius;
  const double theta = m_leaderAngle;
  CVector3d u = arc.PointAt(theta) - c;
  u.Normalize();
  // A ratio from 0 up scales with the radius, while a negative one is a fixed length past the
  // circle. With radius 10, both 1.5 and -5 give a point 15 from the centre; if the radius grows
  // to 20, they give 30 and 25.
  breakPoint = m_leaderRatio >= 0.0 ? c.Offset(m_leaderRatio * r, u) : c.Offset(r + std::fabs(m_leaderRatio), u);
  arrowPoint = c.Offset(r, u);
  oppositePoint = c.Offset(-r, u);
  // Only a radius on an open arc needs the arrow moved. A closed arc is there at every angle, and
  // a diameter keeps its two opposite points as they are.
  if (m_diameter || arc.IsClosed(true)) return;
  const double s = arc.start;
  const double e = arc.end;
  if (theta < e + drd::kAngleTolerance) return;
  // The leader points past the arc's end: the arrow moves to where the arc is.
  if (e - drd::kPi > -drd::kAngleTolerance ||
      (theta - (s + drd::kPi) > -drd::kAngleTolerance && theta - (e + drd::kPi) < drd::kAngleTolerance)) {
    // For an arc from 0 to pi/2 and a leader at 1.25 pi, the angle lies between pi and 1.5 pi, so
    // the opposite point at 0.25 pi is on the arc and takes the arrow.
    std::swap(arrowPoint, oppositePoint);
    return;
  }
  // What remains is a leader whose line misses the arc on both sides, so the arrow has to go to
  // one of the arc's two ends.
  const CPoint3d startPoint = arc.StartPoint();
  const CPoint3d endPoint = arc.EndPoint();
  // The normal crossed with the chord points from the centre towards the middle of the arc. For a
  // start at (1, 0), an end at (0, 1) and a normal along z, it is (0.707, 0.707).
  CVector3d w = arc.Normal().CrossProduct(startPoint - endPoint);
  w.Normalize();
  // Equals w.Dot(breakPoint - c): positive when the break point is on the arc's side of the
  // centre.
  const double side = w.Dot(breakPoint - CPoint3d()) - w.Dot(c - CPoint3d());
  // Tells the gap just after the arc's end from the one before its start, because the meaning of
  // the side flips between them. For an arc from 0 to pi/2, a leader at 0.6 pi has a positive side
  // and takes the end point; at 0.9 pi the side is negative and the start point is taken. At 1.9
  // pi the side is positive again, but this is the other gap, so the start point is taken.
  const bool first = theta - e >= drd::kAngleTolerance && theta - (s + drd::kPi) <= -drd::kAngleTolerance;
  const bool toEnd = first ? side > 0.0 : !(side > 0.0);
  arrowPoint = toEnd ? endPoint : startPoint;
  oppositePoint = arc.PointAt((toEnd ? e : s) + drd::kPi);
  CVector3d along = arrowPoint - c;
  // Projects the break point onto the line through the centre and the chosen end, which keeps the
  // leader straight. With the end at 0.5 pi, a break point 15 out at 0.6 pi lands about 14.3 along
  // that line. The dot product may be negative, and then the break point lies across the centre
  // from the arrow.
  if (along.Normalize()) breakPoint = c.Offset((breakPoint - c).Dot(along), along);
}

// --- dimension operations ----------------------------------------------------------------------------

CPlane3d CDimensionRadial::GetPlane() const { return GetArc().plane; }

CPoint3d CDimensionRadial::GetMidpoint() const { return GetArc().center; }

bool CDimensionRadial::IsAttached() const { return drd::CircularArcOf(m_edge) != nullptr; }

// The null test keeps a dimension without an edge from claiming that it refers to null.
bool CDimensionRadial::ReferencesEntity(const CEntity* entity) const { return entity != nullptr && entity == m_edge; }

void CDimensionRadial::CollectReferencedInstances(CEntitySet& set, bool outermost) const {
  if (outermost && m_edge != nullptr) set.Insert(m_edge);
}

void CDimensionRadial::ReplaceReferencedEntity(CEntity* old, CEntity* replacement) {
  if (old == nullptr) return;
  if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(replacement)) {
    m_edge = edge;
  } else if (m_edge != nullptr) {
    DropArcEdge();
  }
}

void CDimensionRadial::OnEntitiesErased(const CEntitySet& set, bool markOnly) {
  if (m_edge != nullptr && set.Contains(m_edge)) return;
  if (markOnly) {
    m_detached = true;
  } else {
    DropArcEdge();
  }
}

void CDimensionRadial::OnEntitiesMovedIntoInstance(const CEntitySet& set, CEntity*) {
  // The dimension holds no instance path, so it cannot follow an edge into an instance and goes on
  // with its arc copy.
  if (m_edge != nullptr && set.Contains(m_edge)) DropArcEdge();
}

kestor_ustring CDimensionRadial::GetMeasuredTextThrough(const CTransformation3d& path) const {
  const CArc3d& arc = GetArc();
  const double x = path.XScale();
  const double y = path.YScale();
  const double z = path.ZScale();
  double scale = x;
  // All three pairs are compared because closeness within a tolerance does not carry over from two
  // pairs to the third.
  if (!drd::Near(x, y) || !drd::Near(x, z) || !drd::Near(y, z)) {
    // Uneven scales leave a circle a circle only across the plane they keep.
    const CVector3d n = arc.Normal();
    // With scales 2, 2 and 1 and a normal along z, a radius of 5 reads as 10 and a diameter as 20.
    // With a normal along x the circle would be stretched by 2 and 1, so the text is "?".
    if (drd::NormalIs(n, 0, 0, 1) && drd::Near(x, y)) {
      scale = x;
    } else if (drd::NormalIs(n, 0, 1, 0) && drd::Near(x, z)) {
      scale = x;
    } else if (drd::NormalIs(n, 1, 0, 0) && drd::Near(y, z)) {
      scale = y;
    } else {
      return u"?";
    }
  }
  const double value = (m_diameter ? 2.0 : 1.0) * scale * arc.radius;
  kestor_ustring text = TrimLengthText(GetModelUnitsInfo(GetModel()).FormatLength(value));
  const CDimensionStyle* style = GetStyle();
  if (style != nullptr && style->GetShowRadialPrefix()) {
    text = kestor::utils::GetLocalizedString(m_diameter ? "DIA " : "R") + text;
  }
  return text;
}

int32_t CDimensionRadial::GetScreenSize(const IDrawingContext* context) const {
  if (context == nullptr) return 0;
  const CArc3d& arc = GetArc();
  const CPoint3d at = context->GetInstancePathTransform().TransformedPoint(arc.center);
  const double pixel = context->GetModelLengthOfPixels(at, 1.0);
  // Written as a negated test so that a NaN pixel length gives 0 as well. With a radius of 10 and
  // 0.5 model units to the pixel, the result is 20, or 40 for a diameter.
  if (!(pixel > 0.0)) return 0;
  return static_cast<int32_t>((m_diameter ? 2.0 : 1.0) * arc.radius / pixel);
}

void CDimensionRadial::TransformWithMode(const CTransformation3d& transformation, int32_t, int32_t followMode) {
  // The break point is taken on the arc before it moves: taken after, it would move twice.
  CPoint3d breakPoint, arrowPoint, oppositePoint;
  GetLeaderPoints(breakPoint, arrowPoint, oppositePoint);
  // Only a stand-alone arc is moved here; with an edge, GetArc takes the arc from the edge.
  if (m_edge == nullptr) {
    SetChanged();
    m_arc.Transform(transformation);
  }
  if (followMode != 2) return;
  // A positive ratio stays a ratio even beyond the circle, and a negative one is stored again as a
  // distance.
  SetLeaderBreakPoint(transformation.TransformedPoint(breakPoint), false, m_leaderRatio > 0.0);
}

void CDimensionRadial::AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                                   kestor::geometry::CBoundingBox3d& box) const {
  CPoint3d breakPoint, arrowPoint, oppositePoint;
  GetLeaderPoints(breakPoint, arrowPoint, oppositePoint);
  box.Add(transformation.TransformedPoint(breakPoint));
  box.Add(transformation.TransformedPoint(arrowPoint));
  if (m_diameter) box.Add(transformation.TransformedPoint(oppositePoint));
}

// --- entity operations ---------------------------------------------------------------------------------

bool CDimensionRadial::GatherRelated(CEntitySet& set) {
  if (set.Contains(this)) return false;
  // The edge has to be in the set already; until then the dimension declines, and a later call can
  // still succeed.
  if (m_edge != nullptr && !set.Contains(m_edge)) return false;
  return CDrawingElement::GatherRelated(set);
}

CEntity* CDimensionRadial::Clone() const { return new CDimensionRadial(*this); }

void CDimensionRadial::CopyFrom(CEntity& other) {
  auto* radial = kestor::mfc::DynamicDowncast<CDimensionRadial>(&other);
  CDimension::CopyFrom(other);
  if (radial == nullptr) return;
  // Must run before the swap, while m_edge still names the edge this dimension is registered with.
  // The swap leaves the old values in the other object, and m_detached is not exchanged.
  DetachReferences();
  std::swap(m_edge, radial->m_edge);
  std::swap(m_arc, radial->m_arc);
  std::swap(m_leaderAngle, radial->m_leaderAngle);
  std::swap(m_leaderRatio, radial->m_leaderRatio);
  std::swap(m_diameter, radial->m_diameter);
  AttachReferences();
}

void CDimensionRadial::AttachReferences() { AddEdgeReference(); }

void CDimensionRadial::DetachReferences() { RemoveEdgeReference(); }

void CDimensionRadial::OnReferencedEntityChanged(int32_t code, CEntity*, void* data) {
  if (code == kBackRefErased) {
    DropArcEdge();
  } else if (code == kBackRefCurveChanged) {
    const auto* curve = static_cast<CEntity*>(data);
    const auto* arcCurve = kestor::mfc::DynamicDowncast<CArcCurve>(const_cast<CEntity*>(curve));
    const CArc3d* arc = arcCurve != nullptr ? arcCurve->GetArc() : nullptr;
    // The new curve arrives in data. The edge is kept as long as that curve is still a circular
    // arc, whatever its new radius or centre.
    if (arc == nullptr || !arc->IsCircular()) DropArcEdge();
  }
}

// --- archive --------------------------------------------------------------------------------------------

void CDimensionRadial::Serialize(CArchive& archive) {
  CDimension::Serialize(archive);
  if (archive.IsStoring()) {
    // A dimension marked detached is written as if it had no edge, while m_edge itself is left
    // alone. The mark lasts for one write.
    CEdge* edge = m_detached ? nullptr : m_edge;
    if (edge == nullptr) GetArc();
    archive.WriteObject(edge);
    archive.WriteDouble(m_leaderAngle).WriteDouble(m_leaderRatio).WriteBool(m_diameter);
    if (edge == nullptr) archive.SerializeArc3d(m_arc, true);
    m_detached = false;
    return;
  }
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  archive >> m_edge;
  archive.ReadDouble(m_leaderAngle).ReadDouble(m_leaderRatio).ReadBool(m_diameter);
  // The arc is in the file only when the edge was written as null, so this test has to mirror the
  // one on the storing side.
  if (m_edge == nullptr) archive.SerializeArc3d(m_arc, v >= 2);
  AttachReferences();
}

// --- validity -----------------------------------------------------------------------------------------------

int32_t CDimensionRadial::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CDimensionRadial", cache, false, [&] { return CDimension::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring name = GetDisplayName();
        if (m_edge != nullptr && !m_edge->IsKindOf(&CEdge::s_runtimeClass)) {
          AppendValidityProblem("The arc edge for %s is not valid\n", name.c_str());
          // The edge itself is recorded as broken too, not just the dimension that points to it.
          SetValidityResult(m_edge, kSeverelyBroken, cache);
          return static_cast<int32_t>(kSeverelyBroken);
        }
        if (cache != nullptr) {
          CModelContext* model = GetModel();
          if (model == nullptr) {
            AppendValidityProblem("The model pointer (accessed from %s) is not valid\n", name.c_str());
            return static_cast<int32_t>(kSeverelyBroken);
          }
          CBackReferenceTable* table = model->FindBackReferenceTable();
          if (table == nullptr) {
            AppendValidityProblem("The back reference manager (accessed from %s) is not valid \n", name.c_str());
            return static_cast<int32_t>(kSeverelyBroken);
          }
          // A check for saving stops here, before anything that would report or repair the back
          // reference.
          if (mode == kValidityReportForSave) return result;
          if (m_edge != nullptr && !IsAnchorHeld(*table)) {
            AppendValidityProblem("The back reference to the arc edge for %s is not valid", name.c_str());
            if (ReportValidityFixOrEndLine(this, mode)) {
              SetChanged();
              // Only the table entry is missing, since the edge passed its test above, so adding
              // the entry is the whole repair.
              table->Add(m_edge, this);
            } else {
              result = kRepairable;
            }
          }
        }
        // There is no repair for a non-finite angle or ratio, in fix mode either; the result is
        // kInvalid.
        if (mode != kValidityReportForSave && (!std::isfinite(m_leaderAngle) || !std::isfinite(m_leaderRatio))) {
          AppendValidityProblem("The ratio value for %s is not valid\n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return result;
      });
}

bool CDimensionRadial::IsAnchorHeld(const CBackReferenceTable& table) const {
  // The iterator is owned here and freed on every return. The caller makes sure that m_edge is not
  // null.
  const std::unique_ptr<IEntityIterator> it(table.NewIterator(m_edge));
  if (!it) return false;
  for (CEntity* referrer = nullptr; it->Next(referrer);) {
    if (referrer == this) return true;
  }
  return false;
}
