/*
 * Implements guide lines and guide points: editing, bounds, picking, ray hits, archive records and
 * validity checks. Pick clips a copy of the geometry by the picker's section cuts and lets the
 * picker test what is left, while IntersectRay goes through HitPoint, which finds a point on the
 * guide and accepts it only if it lies on the pick line. Setters and transforms call SetChanged
 * before they touch a member. Serialize, CopyFrom and CheckValidity each involve the base class's
 * version, and the order of reads in Serialize has to mirror the order of writes.
 */
#include "ConstructionGeometry.h"

#include "Archive.h"
#include "RenderingOptions.h"
#include "SectionCutPlanes.h"
#include "ViewInterfaces.h"
#include "FileFormatVersion.h"
#include "Tolerance.h"
#include "Transformation3d.h"
#include "VersionMap.h"

#include <algorithm>
#include <utility>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::LengthTolerance;
using kestor::mfc::CArchive;

// The schema number is the class version that files are read by: CConstructionLine has 1 because
// its Serialize still tells an older record, version 0, from the present one.
PD_IMPLEMENT_PERSISTENT_CLASS(CConstructionGeometry, CDrawingElement, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CConstructionLine, CConstructionGeometry, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CConstructionPoint, CConstructionGeometry, kestor::mfc::VersionableSchema(0))

namespace {
// A pick point counts when it lies on the pick line, no farther back than the tolerance and, for a
// pick line bounded above, no farther than the tolerance past its end.
bool IsOnPickLine(const CBoundedLine3d& pick, const CPoint3d& point) {
  if (!point.IsOnLine(pick)) return false;
  const double t = pick.Parameter(point);
  // The back limit is parameter 0, not the pick line's own start bound. With a tolerance of 0.001
  // and tmax = 10, t = -0.0005 and t = 10.0005 pass, while t = 10.002 fails.
  return t > -LengthTolerance && (!pick.IsEndBounded() || t - pick.tmax < LengthTolerance);
}
}  // namespace

// --- CConstructionGeometry --------------------------------------------------------------------------

CConstructionGeometry::~CConstructionGeometry() = default;

// The base part runs first so that a material it has just read is already in place when the test
// below drops it.
void CConstructionGeometry::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  // Guides carry no material, whatever the record says.
  if (GetMaterial() != nullptr) SetMaterial(nullptr);
}

// Does nothing at this level; guide lines and guide points override it with their own move.
void CConstructionGeometry::SetPosition(const CPoint3d&) {}

// The element's own visibility decides first. Without a context, or with options that are not
// CRenderingOptions, there is no hide setting to ask and the guide counts as visible.
bool CConstructionGeometry::IsVisibleInContext(const IDrawingContext* context) const {
  if (!CDrawingElement::IsVisibleInContext(context)) return false;
  if (context == nullptr) return true;
  const auto* options = dynamic_cast<const CRenderingOptions*>(&context->GetRenderingOptions());
  return options == nullptr || !options->GetHideConstructionGeometry();
}

// Passes the base check and this class's own check as two callables; the second finds nothing to
// test here and answers valid.
int32_t CConstructionGeometry::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CConstructionGeometry", cache, false,
      [&] { return CDrawingElement::CheckValidity(mode, cache); }, [] { return static_cast<int32_t>(kValid); });
}

// --- CConstructionLine ---------------------------------------------------------------------------------

CConstructionLine::CConstructionLine() : m_stipple(STIPPLE_SOLID) {}

CConstructionLine::CConstructionLine(const CPoint3d& p, const CPoint3d& q)
    : m_line(CBoundedLine3d::FromPoints(p, q)), m_stipple(STIPPLE_SOLID) {}

// Bounds of minus and plus FarBound are how an unbounded guide is represented; SetLine and the
// reading of old records build the same form.
CConstructionLine::CConstructionLine(const CLine3d& line) : m_line(line, -kestor::geometry::FarBound, kestor::geometry::FarBound), m_stipple(STIPPLE_SOLID) {}

CConstructionLine::CConstructionLine(const CBoundedLine3d& line) : m_line(line), m_stipple(STIPPLE_SOLID) {}

CConstructionLine::CConstructionLine(const CConstructionLine& other)
    : CConstructionGeometry(other), ILineProvider(other), m_line(other.m_line), m_stipple(other.m_stipple) {}

CConstructionLine::~CConstructionLine() = default;

void CConstructionLine::SetLine(const CLine3d& line) {
  SetChanged();
  m_line = CBoundedLine3d(line, -kestor::geometry::FarBound, kestor::geometry::FarBound);
}

void CConstructionLine::SetStipple(const CStippleBits& stipple) {
  // Setting the pattern already in use returns early, so the guide is not marked changed for
  // nothing.
  if (m_stipple == stipple) return;
  SetChanged();
  m_stipple = stipple;
}

void CConstructionLine::SetPosition(const CPoint3d& position) {
  SetChanged();
  // Only the origin moves. Direction and bounds are kept, so a finite guide shifts parallel to
  // itself.
  m_line.origin = position;
}

void CConstructionLine::Transform(const CTransformation3d& transformation) {
  SetChanged();
  // The qualified call transforms just the CLine3d part, origin and direction, and leaves tmin and
  // tmax as they are.
  m_line.CLine3d::Transform(transformation);
}

CEntity* CConstructionLine::Clone() const { return new CConstructionLine(*this); }

// Swaps rather than copies: `other` is left holding this guide's former line and pattern. If
// `other` is not a guide line, only the base class part takes effect.
void CConstructionLine::CopyFrom(CEntity& other) {
  CConstructionGeometry::CopyFrom(other);
  if (auto* line = kestor::mfc::DynamicDowncast<CConstructionLine>(&other)) {
    std::swap(m_line, line->m_line);
    std::swap(m_stipple, line->m_stipple);
  }
}

// First finds the guide's point nearest the pick line, then tests whether that point lies on the
// pick line. `point` is written only on a hit, so a caller's value survives a miss.
bool CConstructionLine::HitPoint(const CBoundedLine3d& pick, CPoint3d& point) const {
  CPoint3d candidate;
  if (m_line.IsStartBounded() && m_line.IsEndBounded()) {
    CPoint3d start;
    CPoint3d end;
    m_line.StartPoint(start);
    m_line.EndPoint(end);
    kestor::geometry::ClosestPointOnSegmentToLine(start, end, pick.origin, pick.direction, candidate);
  } else {
    // An unbounded guide: the nearest point of the line, held within its one bounded side.
    double s = 0.0;
    double t = 0.0;
    kestor::geometry::LineLineParameters(m_line.origin, m_line.direction, pick.origin, pick.direction, s, t);
    // s is the parameter along the guide; t, along the pick line, is not used. For a guide with
    // tmin = 0 and no upper bound, s = -4 becomes 0 and the candidate is the guide's start.
    candidate = m_line.PointAt(std::clamp(s, m_line.tmin, m_line.tmax));
  }
  if (!IsOnPickLine(pick, candidate)) return false;
  point = candidate;
  return true;
}

void CConstructionLine::AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                                    kestor::geometry::CBoundingBox3d& box) const {
  CPoint3d start;
  CPoint3d end;
  // Far ends would swell the box beyond use, so a guide missing either bound, even just one,
  // contributes its origin alone.
  if (m_line.StartPoint(start) && m_line.EndPoint(end)) {
    box.Add(transformation.TransformedPoint(start));
    box.Add(transformation.TransformedPoint(end));
  } else {
    box.Add(transformation.TransformedPoint(m_line.origin));
  }
}

void CConstructionLine::AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const {
  AccumulateBoundsTransformed(CTransformation3d(), box);
}

// The distance is measured along the eye line, from its origin to its point nearest the guide, and
// serves as both limits. On false neither output has been written.
bool CConstructionLine::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  const CLine3d ray = eye.GetEyeLine();
  CPoint3d onRay;
  CPoint3d onGuide;
  if (!ray.ClosestPoints(m_line, onRay, onGuide)) return false;
  nearest = farthest = ray.origin.Distance(onRay);
  return true;
}

int32_t CConstructionLine::Pick(IPicker& picker) {
  if (!picker.AcceptsElement(this)) return 0;
  // Clipping shortens the line it is given, so it works on a copy and the guide keeps its full
  // extent. A null cuts pointer means nothing is clipped, and a guide with no part left reports
  // kPickCutAway instead of a plain miss.
  CBoundedLine3d line = m_line;
  if (const ISectionCuts* cuts = picker.GetSectionCutPlanes(); cuts != nullptr && !cuts->ClipBoundedLine(line)) {
    return kPickCutAway;
  }
  return picker.TestLine(line);
}

// The ray is bounded anew from 0 to FarBound, so an end bound it came with no longer limits the
// hit: a ray with tmax = 1000 can still hit a guide at 2000. The path is left untouched.
bool CConstructionLine::IntersectRay(const CBoundedLine3d& ray, double, CPoint3d& point, CInstancePath&, bool skipHidden) {
  if (skipHidden && IsHiddenInContext(nullptr)) return false;
  return HitPoint(CBoundedLine3d(ray, 0.0, kestor::geometry::FarBound), point);
}

void CConstructionLine::Serialize(CArchive& archive) {
  CConstructionGeometry::Serialize(archive);
  if (archive.IsStoring()) {
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    // Targets before this format get the ray record alone, with no stipple code after it, and the
    // early return keeps the two layouts apart.
    if (!kestor::mfc::IsFileFormatAtLeast4000(target)) {
      archive.WriteRay3d(m_line);
      return;
    }
    archive.WriteLine3d(m_line);
    const bool solid = m_stipple == STIPPLE_SOLID;
    // Solid is normally written as 0, which the reader turns back into STIPPLE_SOLID. Where
    // IsFileFormat19000 holds, the pattern's real code is written even for solid.
    const uint16_t code = kestor::mfc::IsFileFormat19000(target) || !solid ? m_stipple.GetCode() : 0;
    archive.WriteInt32(code);
    return;
  }
  if (kestor::mfc::GetFileClassVersion(&s_runtimeClass) >= 1) {
    archive.ReadLine3d(m_line);
    int32_t code = 0;
    archive.ReadInt32(code);
    // The code is stored in 32 bits but only the low 16 carry the pattern, hence the mask.
    m_stipple = code == 0 ? STIPPLE_SOLID : CStippleBits(static_cast<uint16_t>(code & 0xFFFF));
  } else {
    CLine3d line;
    archive.ReadRay3d(line);
    // The old record yields only an origin and a direction, so the guide becomes infinite both
    // ways and solid.
    m_line = CBoundedLine3d(line, -kestor::geometry::FarBound, kestor::geometry::FarBound);
    m_stipple = STIPPLE_SOLID;
  }
}

int32_t CConstructionLine::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CConstructionLine", cache, false,
      [&] { return CConstructionGeometry::CheckValidity(mode, cache); },
      [&] {
        // In report-for-save mode the line itself is not tested and this part answers valid; the
        // base class check still receives the mode.
        if (mode == kValidityReportForSave || m_line.IsValid()) return static_cast<int32_t>(kValid);
        AppendValidityProblem("The line for %s is not valid\n", GetDisplayName().c_str());
        return static_cast<int32_t>(kInvalid);
      });
}

// --- CConstructionPoint -----------------------------------------------------------------------------------

CConstructionPoint::CConstructionPoint(const CConstructionPoint& other)
    : CConstructionGeometry(other),
      m_position(other.m_position),
      m_fromPosition(other.m_fromPosition),
      m_displayAsLine(other.m_displayAsLine) {}

CConstructionPoint::~CConstructionPoint() = default;

// The from position stays where it is, so a guide drawn as a line changes its length or direction.
void CConstructionPoint::SetPosition(const CPoint3d& position) {
  SetChanged();
  m_position = position;
}

void CConstructionPoint::Transform(const CTransformation3d& transformation) {
  SetChanged();
  transformation.TransformPoint(m_position);
  // Both points are transformed, even when no line is drawn, so that they stay in step.
  transformation.TransformPoint(m_fromPosition);
}

CEntity* CConstructionPoint::Clone() const { return new CConstructionPoint(*this); }

// Exchanges the members with `other`, as the guide line's version does, so `other` is modified
// too.
void CConstructionPoint::CopyFrom(CEntity& other) {
  CConstructionGeometry::CopyFrom(other);
  if (auto* point = kestor::mfc::DynamicDowncast<CConstructionPoint>(&other)) {
    std::swap(m_position, point->m_position);
    std::swap(m_fromPosition, point->m_fromPosition);
    std::swap(m_displayAsLine, point->m_displayAsLine);
  }
}

void CConstructionPoint::AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                                     kestor::geometry::CBoundingBox3d& box) const {
  box.Add(transformation.TransformedPoint(m_position));
}

void CConstructionPoint::AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const { box.Add(m_position); }

bool CConstructionPoint::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  // The two limits coincide because a point has no depth. Unlike a guide line, this cannot fail.
  nearest = farthest = eye.GetEyeLine().origin.Distance(m_position);
  return true;
}

int32_t CConstructionPoint::Pick(IPicker& picker) {
  if (!picker.AcceptsElement(this)) return 0;
  const ISectionCuts* cuts = picker.GetSectionCutPlanes();
  // A from position within the tolerance of the point would give a segment without usable
  // direction. At a distance of 0.0005 the guide is therefore picked as a point, even with the
  // line flag set.
  if (m_displayAsLine && m_fromPosition.Distance(m_position) > LengthTolerance) {
    CPoint3d from = m_fromPosition;
    CPoint3d to = m_position;
    // The clip may move the ends, so it gets local copies and the stored positions stay intact.
    if (cuts != nullptr && !cuts->ClipSegment(from, to)) return kPickCutAway;
    return picker.TestSegment(from, to);
  }
  if (cuts != nullptr && !cuts->ContainsPoint(m_position)) return kPickCutAway;
  return picker.TestPoint(m_position);
}

// Tests the position alone; the line drawn from the from position cannot be hit here.
bool CConstructionPoint::HitPoint(const CBoundedLine3d& pick, CPoint3d& point) const {
  if (!IsOnPickLine(pick, m_position)) return false;
  point = m_position;
  return true;
}

bool CConstructionPoint::IntersectRay(const CBoundedLine3d& ray, double, CPoint3d& point, CInstancePath&, bool skipHidden) {
  if (skipHidden && IsHiddenInContext(nullptr)) return false;
  return HitPoint(CBoundedLine3d(ray, 0.0, kestor::geometry::FarBound), point);
}

void CConstructionPoint::Serialize(CArchive& archive) {
  CConstructionGeometry::Serialize(archive);
  if (archive.IsStoring()) {
    // These three values form the whole record after the base part, with no version branch, so any
    // change of order or type must be made in the read below as well.
    archive.WritePoint3d(m_position).WritePoint3d(m_fromPosition).WriteBool(m_displayAsLine);
  } else {
    archive.ReadPoint3d(m_position).ReadPoint3d(m_fromPosition).ReadBool(m_displayAsLine);
  }
}

int32_t CConstructionPoint::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CConstructionPoint", cache, false,
      [&] { return CConstructionGeometry::CheckValidity(mode, cache); },
      [&] {
        // Saving skips both position tests, in the same way as for guide lines.
        if (mode == kValidityReportForSave) return static_cast<int32_t>(kValid);
        if (!m_position.IsValid()) {
          AppendValidityProblem("The position for %s is not valid.\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        // The from position is checked even if the guide is not displayed as a line. The first
        // invalid point ends the check, so at most one problem is reported here.
        if (!m_fromPosition.IsValid()) {
          AppendValidityProblem("The from position for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return static_cast<int32_t>(kValid);
      });
}
