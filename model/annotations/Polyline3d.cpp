/*
 * Stores a chain of points and answers bounds, pick, depth and validity queries by walking the
 * points or their consecutive pairs. AddPoint, SetLastPoint, Clear and Transform call SetChanged
 * before they alter the list, while Pick clips a copy. Segments exist only as neighbours in the
 * list, so fewer than two points give nothing to pick and no depth. ExplodeInto makes real edges
 * and needs a parent that can create them.
 */
#include "Polyline3d.h"

#include "Archive.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Line3d.h"
#include "SectionCutPlanes.h"
#include "Tolerance.h"
#include "Transformation3d.h"
#include "ViewInterfaces.h"

#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CPolyline3d, CDrawingElement, kestor::mfc::VersionableSchema(0))

namespace {
// The size of one stored point, used when Serialize checks a count it has read.
constexpr uint64_t kPointBytes = 24;
}  // namespace

CPolyline3d::CPolyline3d(std::size_t capacity) { m_points.reserve(capacity); }

CPolyline3d::CPolyline3d(const CPolyline3d& other) : CDrawingElement(other), m_points(other.m_points) {}

CPolyline3d::~CPolyline3d() = default;

void CPolyline3d::AddPoint(const CPoint3d& point) {
  SetChanged();
  m_points.push_back(point);
}

void CPolyline3d::SetLastPoint(const CPoint3d& point) {
  SetChanged();
  if (m_points.empty()) {
    m_points.push_back(point);
  } else {
    m_points.back() = point;
  }
}

void CPolyline3d::Clear() {
  SetChanged();
  m_points.clear();
}

void CPolyline3d::Transform(const CTransformation3d& transformation) {
  SetChanged();
  for (CPoint3d& p : m_points) transformation.TransformPoint(p);
}

CEntity* CPolyline3d::Clone() const { return new CPolyline3d(*this); }

void CPolyline3d::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  // The swap takes the other polyline's points and leaves it with this one's old list, so the
  // source is not intact afterwards. From an entity that is no polyline only the base part is
  // taken.
  if (auto* polyline = kestor::mfc::DynamicDowncast<CPolyline3d>(&other)) m_points.swap(polyline->m_points);
}

void CPolyline3d::AccumulateBoundsTransformed(const CTransformation3d& transformation, CBoundingBox3d& box) const {
  // Mapping each point, rather than a finished box, keeps the bounds tight under rotation.
  for (const CPoint3d& p : m_points) box.Add(transformation.TransformedPoint(p));
}

void CPolyline3d::AccumulateBounds(CBoundingBox3d& box) const {
  for (const CPoint3d& p : m_points) box.Add(p);
}

bool CPolyline3d::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  nearest = 0.0;
  farthest = 0.0;
  const kestor::geometry::CLine3d ray = eye.GetEyeLine();
  bool found = false;
  double best = 0.0;
  for (std::size_t i = 1; i < m_points.size(); ++i) {
    const CPoint3d& p = m_points[i - 1];
    const CPoint3d& q = m_points[i];
    // A chain made only of such short segments reports no range, and both outputs stay 0.
    if (p.IsEqual(q, kestor::geometry::LengthTolerance)) continue;
    // The point of the segment nearest the eye line, measured along the eye line.
    CPoint3d onSegment;
    kestor::geometry::ClosestPointOnSegmentToLine(p, q, ray.origin, ray.direction, onSegment);
    const double distance = ray.origin.Distance(ray.ClosestPoint(onSegment));
    if (!found || distance < best) best = distance;
    found = true;
  }
  if (!found) return false;
  // Both outputs get the smallest distance: segments at 5 and 8 along the eye line give 5 and 5.
  nearest = best;
  farthest = best;
  return true;
}

int32_t CPolyline3d::Pick(IPicker& picker) {
  if (m_points.size() < 2 || !picker.AcceptsElement(this)) return 0;
  const int32_t mode = picker.GetPickMode();
  if (mode == kPickPoint) {
    for (std::size_t i = 1; i < m_points.size(); ++i) {
      if ((picker.TestSegment(m_points[i - 1], m_points[i]) & kPickHit) != 0) return kPickHit;
    }
    return 0;
  }
  if (mode != kPickWindow && mode != kPickWindowNoBoxTest) return 0;
  // The clip rewrites its argument, so it gets a copy and the stored points stay whole.
  std::vector<CPoint3d> points = m_points;
  if (const ISectionCuts* cuts = picker.GetSectionCutPlanes(); cuts != nullptr && !cuts->ClipPolygon(points)) {
    return kPickCutAway;
  }
  int32_t answer = 0;
  for (const CPoint3d& p : points) {
    answer = picker.TestPoint(p);
    // A kPickWindow pick stops at the first covered point; the other mode tests every point and
    // returns the answer for the last one.
    if (mode == kPickWindow && (answer & kPickCovered) != 0) break;
  }
  return answer;
}

void CPolyline3d::Explode(IDrawingContext*) { ExplodeInto(nullptr); }

void CPolyline3d::ExplodeInto(CEntitySet* result) {
  auto* target = dynamic_cast<IPolylineExplodeTarget*>(GetParent());
  // Without a parent that can create edges the call does nothing and leaves `result` untouched.
  if (target == nullptr) return;
  CEntitySet created;
  CEntity* previous = nullptr;
  for (const CPoint3d& point : m_points) {
    CEntity* vertex = target->NewVertex(point);
    created.Insert(vertex);
    // The first point has no predecessor, so four points give four vertices and three edges.
    if (previous != nullptr) {
      CDrawingElement* edge = target->NewEdge(previous, vertex);
      edge->CopyDrawingPropertiesFrom(*this);
      target->AddEntity(edge);
      created.Insert(edge);
    }
    previous = vertex;
  }
  target->MergeNewEntities(created);
  // Filled only after the merge, so the caller gets the set as MergeNewEntities left it.
  if (result != nullptr) result->InsertSet(created);
}

void CPolyline3d::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteInt32(static_cast<uint32_t>(m_points.size()));
    for (const CPoint3d& p : m_points) archive.WritePoint3d(p);
    return;
  }
  int32_t count = 0;
  archive.ReadInt32(count);
  // A negative count would become a huge size in the unsigned casts below, so it is rejected
  // first.
  if (count < 0) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
  archive.CheckReadCount(static_cast<uint64_t>(count), kPointBytes);
  // Points read are appended to those already present. The reservation relies on the count, so it
  // has to follow both checks.
  m_points.reserve(m_points.size() + static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    CPoint3d p;
    archive.ReadPoint3d(p);
    m_points.push_back(p);
  }
}

int32_t CPolyline3d::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CPolyline3d", cache, false, [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&] {
        if (mode == kValidityReportForSave) return static_cast<int32_t>(kValid);
        // The test reads i before the decrement, so the unsigned index ends cleanly after 0. With
        // points 2 and 5 invalid, only 5 is reported.
        for (std::size_t i = m_points.size(); i-- > 0;) {
          if (m_points[i].IsValid()) continue;
          AppendValidityProblem("Point %d for %s is not valid\n", static_cast<int32_t>(i), GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return static_cast<int32_t>(kValid);
      });
}
