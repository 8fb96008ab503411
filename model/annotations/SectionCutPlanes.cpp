/*
 * Keeps a stack of planes and runs geometry through the active ones in turn, so what survives is
 * on the kept side of them all. Push and Pop add and remove section planes, PushTransform and
 * PopTransform follow the instances entered and left, and these pairs must nest. The tests read
 * planes through CurrentPlane, so they expect geometry in the coordinates of the innermost
 * instance. m_off disables the tests, and m_excludeInnermost leaves out the entry pushed last.
 */
#include "SectionCutPlanes.h"

#include "PolygonClip.h"
#include "SectionPlane.h"
#include "Tolerance.h"

#include <cmath>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::LengthTolerance;

namespace {
constexpr std::size_t kReserved = 6;
// The tolerance of the point-set classification.
constexpr double kClassifyTolerance = 1e-6;

bool IsOnPlane(const CPlane3d& plane, const CPoint3d& p) { return plane.Distance(p) < LengthTolerance; }
}  // namespace

CSectionCutPlanes::CSectionCutPlanes() { m_entries.reserve(kReserved); }

std::size_t CSectionCutPlanes::GetActiveCount() const noexcept {
  // The empty check keeps the unsigned subtraction from wrapping round.
  return m_excludeInnermost && !m_entries.empty() ? m_entries.size() - 1 : m_entries.size();
}

// --- upkeep ------------------------------------------------------------------------------------------

void CSectionCutPlanes::Push(const CSectionPlane* sectionPlane) {
  Entry& entry = m_entries.emplace_back();
  // CurrentPlane reads through this pointer whenever no transformed plane is stacked, so the
  // section plane must outlive its entry.
  entry.sectionPlane = sectionPlane;
  entry.transformed.reserve(kReserved);
}

void CSectionCutPlanes::Pop() {
  if (!m_entries.empty()) m_entries.pop_back();
}

void CSectionCutPlanes::PushTransform(const CTransformation3d& instanceTransformation) {
  // Geometry inside an instance is in local coordinates, hence the inverse: for an instance moved
  // by 10 along x, a plane at x = 12 becomes x = 2.
  const CTransformation3d inverse = instanceTransformation.Inverse();
  for (Entry& entry : m_entries) {
    // Starting from the current plane, not the original, makes nested placements add up.
    CPlane3d plane = CurrentPlane(entry);
    inverse.TransformPlane(plane);
    entry.transformed.push_back(plane);
  }
}

void CSectionCutPlanes::PopTransform() {
  for (Entry& entry : m_entries) {
    // An entry pushed inside an instance has fewer transformed planes than the entries before it,
    // perhaps none.
    if (!entry.transformed.empty()) entry.transformed.pop_back();
  }
}

CPlane3d CSectionCutPlanes::CurrentPlane(const Entry& entry) {
  if (!entry.transformed.empty()) return entry.transformed.back();
  return entry.sectionPlane != nullptr ? entry.sectionPlane->GetPlane() : CPlane3d(0.0, 0.0, 1.0, 0.0);
}

// --- tests ----------------------------------------------------------------------------------------------

bool CSectionCutPlanes::ContainsPoint(const CPoint3d& point) const {
  if (m_off) return true;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    if (!IsKeptByPlane(CurrentPlane(m_entries[i]), point)) return false;
  }
  return true;
}

bool ClipBoundedLineByPlane(CBoundedLine3d& line, const CPlane3d& plane) {
  double t = 0.0;
  // With no crossing parameter the line has no single point to be cut at, so its origin decides
  // for all of it.
  if (!plane.IntersectParameter(line, t)) return IsKeptByPlane(plane, line.origin);
  // The line runs towards the kept side, so its start is cut: a range of 0 to 10 with t = 4 leaves
  // 4 to 10. In the other direction 0 to 4 is left.
  if (plane.Normal().Dot(line.direction) > 0.0) {
    if (t > line.tmax) return false;
    if (t > line.tmin) line.tmin = t;
  } else {
    if (t < line.tmin) return false;
    if (t < line.tmax) line.tmax = t;
  }
  return line.tmax - line.tmin >= LengthTolerance;
}

bool CSectionCutPlanes::ClipBoundedLine(CBoundedLine3d& line) const {
  if (m_off) return true;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    if (!ClipBoundedLineByPlane(line, CurrentPlane(m_entries[i]))) return false;
  }
  return true;
}

bool CSectionCutPlanes::ClipSegment(CPoint3d& a, CPoint3d& b) const {
  if (m_off) return true;
  // Clipping a separate line leaves a and b unchanged when the answer is false.
  CBoundedLine3d line = CBoundedLine3d::FromPoints(a, b);
  if (line.IsDegenerate() || !ClipBoundedLine(line)) return false;
  line.StartPoint(a);
  line.EndPoint(b);
  return true;
}

bool CSectionCutPlanes::ClipPolygon(std::vector<CPoint3d>& polygon) const {
  if (m_off) return true;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    if (!ClipClosedPolygonByPlane(polygon, CurrentPlane(m_entries[i]))) return false;
  }
  return true;
}

bool CSectionCutPlanes::TestShape(ICutShape& shape, bool& cut) const {
  cut = false;
  if (m_off) return true;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    bool planeCut = false;
    const bool left = shape.ClipByPlane(CurrentPlane(m_entries[i]), planeCut);
    // Recorded before the early return, so a cut by the plane that leaves nothing is still
    // reported.
    cut = cut || planeCut;
    if (!left) return false;
  }
  return true;
}

int32_t CSectionCutPlanes::ClassifyPoints(const std::vector<CPoint3d>& points) const {
  if (m_off) return kAllKept;
  int32_t result = kAllKept;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    const CPlane3d plane = CurrentPlane(m_entries[i]);
    std::size_t kept = 0;
    for (const CPoint3d& p : points) kept += plane.Value(p) > -kClassifyTolerance ? 1 : 0;
    // Each plane is judged alone: if one drops the first of two points and another the second, the
    // result is kSomeKept. An empty list gives kAllRemoved as soon as one plane is active.
    if (kept == 0) return kAllRemoved;
    if (kept < points.size()) result = kSomeKept;
  }
  return result;
}

void CSectionCutPlanes::ClipTriangles(const std::vector<CPoint3d>& triangles, std::vector<CPoint3d>& result,
                                      bool shifted) const {
  result = triangles;
  if (m_off) return;
  std::vector<CPoint3d> clipped;
  for (std::size_t i = 0, n = GetActiveCount(); i < n; ++i) {
    CPlane3d plane = CurrentPlane(m_entries[i]);
    // Lowering d lowers the value at every point by 0.001, so a point lying in the plane gets a
    // negative value and falls on the removed side.
    if (shifted) plane.d -= LengthTolerance;
    clipped.clear();
    ClipTrianglesByPlane(result, plane, clipped);
    // The output becomes the next plane's input, and the swap lets both buffers be reused.
    result.swap(clipped);
  }
}

// --- masks -------------------------------------------------------------------------------------------------

template <class Test>
uint32_t CSectionCutPlanes::Mask(Test&& test) const {
  if (m_off) return 0;
  uint32_t mask = 0;
  const std::size_t n = std::min<std::size_t>(GetActiveCount(), kMaskEntries);
  for (std::size_t i = 0; i < n; ++i) {
    // Bit i stands for entry i: matches at entries 0 and 2 give 1 + 4 = 5.
    if (test(CurrentPlane(m_entries[i]))) mask |= 1u << i;
  }
  return mask;
}

uint32_t CSectionCutPlanes::CoplanarMask(const CPlane3d& plane) const {
  return Mask([&](const CPlane3d& p) { return p.IsEqual(plane, false, LengthTolerance); });
}

uint32_t CSectionCutPlanes::SegmentOnPlaneMask(const CPoint3d& a, const CPoint3d& b) const {
  // Both ends on a plane put the whole segment on it, so testing the ends is enough.
  return Mask([&](const CPlane3d& p) { return IsOnPlane(p, a) && IsOnPlane(p, b); });
}

uint32_t CSectionCutPlanes::PointOnPlaneMask(const CPoint3d& point) const {
  return Mask([&](const CPlane3d& p) { return IsOnPlane(p, point); });
}

uint32_t CSectionCutPlanes::LineOnPlaneMask(const CLine3d& line) const {
  return Mask([&](const CPlane3d& p) { return line.IsOnPlane(p); });
}
