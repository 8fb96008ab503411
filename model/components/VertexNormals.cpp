#include "VertexNormals.h"

#include "Component.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Tolerance.h"
#include "UnitVector3d.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace {

// Face normals closer to a tip's average than this keep the tip smoothed.
constexpr double kTipAngle = kestor::geometry::Pi / 8;
constexpr double kTipCornerTolerance = 0.001;
constexpr double kSameNormalTolerance = 1e-6;

CVector3d FaceNormalOf(const CEdgeUse& use) {
  const CFaceBase* face = use.GetFace();
  return face != nullptr ? face->GetPlane().Normal() : CVector3d(0, 0, 1);
}

// A smooth edge with exactly two different uses, each the other's partner, both in faces.
bool CanCross(const CEdgeUse* use) {
  if (use == nullptr || use->GetFace() == nullptr) return false;
  const CEdge* edge = use->GetEdge();
  if (edge == nullptr || !edge->IsSmooth()) return false;
  const CEdgeUse* partner = use->GetPartnerUse();
  return partner != nullptr && partner != use && partner->GetPartner() == use && partner->GetEdge() == edge &&
         partner->GetFace() != nullptr;
}

// Forward, a corner oriented like the start crosses the edge arriving at the vertex; going back
// it crosses the edge leaving it; a flipped corner the other way round.
CEdgeUse* CrossedUse(const VertexFanEntry& entry, bool forward) {
  return entry.same == forward ? entry.use->GetPrevious() : entry.use;
}

// The corner at `vertex` on the far side of the crossed use's edge.
bool StepAcross(const CEdgeUse* crossed, const CVertex* vertex, VertexFanEntry& entry) {
  CEdgeUse* partner = crossed->GetPartnerUse();
  CEdgeUse* corner = partner->GetStartVertex() == vertex ? partner : partner->GetNext();
  if (corner == nullptr) return false;
  // Two uses running the same way along the edge belong to faces oriented against each other.
  const bool same = partner->IsReversed() == crossed->IsReversed() ? !entry.same : entry.same;
  entry = {corner, same};
  return true;
}

// The angle of the face at the use's corner: about the face's own normal, from the use's
// direction to the reversed direction of the previous use.
double CornerAngle(const CEdgeUse& use, const CVector3d& faceNormal) {
  const CEdgeUse* previous = use.GetPrevious();
  const CVertex* start = use.GetStartVertex();
  const CVertex* end = use.GetEndVertex();
  const CVertex* before = previous != nullptr ? previous->GetStartVertex() : nullptr;
  if (start == nullptr || end == nullptr || before == nullptr) return 0.0;
  const CUnitVector3d axis(faceNormal);
  if (!axis.IsNonZero()) return 0.0;
  return axis.AngleAround(end->GetPosition() - start->GetPosition(), before->GetPosition() - start->GetPosition());
}

int32_t VertexCount(const CEdgeUse& use) {
  const auto* face = dynamic_cast<const CFace*>(use.GetFace());
  return face != nullptr ? face->GetNumVertices() : 0;
}

bool HasSmoothEdge(const CFace& face) {
  for (const CLoop* loop : face.GetLoops()) {
    if (loop == nullptr) continue;
    bool found = false;
    loop->ForEachEdge([&](const CEdge* edge) {
      found = edge != nullptr && edge->IsSmooth();
      return !found;
    });
    if (found) return true;
  }
  return false;
}

void ComputeFaceVertexNormals(VertexNormalCache& cache, CFace& face, VertexFan& fan) {
  for (const CLoop* loop : face.GetLoops()) {
    if (loop == nullptr) continue;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      if (use->GetVertexNormalIndex() == 0) ComputeFanNormal(cache, fan, WalkVertexFan(*use, fan));
      return true;
    });
  }
}

}  // namespace

CVector3d VertexNormalCache::GetVertexNormal(const CEdgeUse& use, const CVector3d& fallback) const {
  return ::GetVertexNormal(*this, use, fallback);
}

CVector3d GetVertexNormal(const VertexNormalCache& cache, const CEdgeUse& use, const CVector3d& fallback) {
  const int32_t index = use.GetVertexNormalIndex();
  if (index <= 0 || static_cast<size_t>(index) > cache.normals.size()) return fallback;
  const CVector3d& normal = cache.normals[static_cast<size_t>(index) - 1];
  return normal.Dot(fallback) < 0 ? -normal : normal;
}

CVector3d GetVertexNormal(const VertexNormalCache& cache, const CEdgeUse& use) {
  return GetVertexNormal(cache, use, FaceNormalOf(use));
}

int32_t WalkVertexFan(CEdgeUse& use, VertexFan& fan) {
  fan.clear();
  fan.push_back({&use, true});
  const CVertex* vertex = use.GetStartVertex();
  uint32_t steps = 0;
  for (;;) {
    if (steps++ == kMaxVertexFanSteps) return kFanClosed;
    VertexFanEntry next = fan.back();
    const CEdgeUse* crossed = CrossedUse(next, true);
    if (!CanCross(crossed) || !StepAcross(crossed, vertex, next)) break;
    if (next.use == &use && next.same) return kFanClosed;
    fan.push_back(next);
  }
  // Open on the forward side: the rest of the fan lies behind the start.
  std::reverse(fan.begin(), fan.end());
  VertexFanEntry current{&use, true};
  int32_t end = kFanGuardedBack;
  while (steps++ < kMaxVertexFanSteps) {
    const CEdgeUse* crossed = CrossedUse(current, false);
    if (!CanCross(crossed) || !StepAcross(crossed, vertex, current)) {
      end = kFanOpen;
      break;
    }
    fan.push_back(current);
  }
  std::reverse(fan.begin(), fan.end());
  return end;
}

void ComputeFanNormal(VertexNormalCache& cache, const VertexFan& fan, int32_t end) {
  if (fan.empty()) return;
  const auto normalOf = [](const VertexFanEntry& entry) {
    const CVector3d normal = FaceNormalOf(*entry.use);
    return entry.same ? normal : -normal;
  };
  const auto angleOf = [](const VertexFanEntry& entry) { return CornerAngle(*entry.use, FaceNormalOf(*entry.use)); };

  CVector3d sum(0, 0, 0);
  double total = 0;
  for (size_t i = 0; i < fan.size(); ++i) {
    double weight = angleOf(fan[i]);
    if (end == kFanGuardedBack && (i == 0 || i + 1 == fan.size())) weight *= 0.5;
    sum += normalOf(fan[i]) * weight;
    total += weight;
  }
  if (!(total > 0)) return;
  CVector3d average = sum / total;
  if (!average.Normalize()) return;

  // The tip of a steep cone of equal triangles keeps its face normals: one average there would
  // point along the axis and shade every side alike.
  bool tip = end == kFanClosed && fan.size() >= 6;
  if (tip) {
    const double first = angleOf(fan.front());
    const CUnitVector3d axis(average);
    for (const VertexFanEntry& entry : fan) {
      if (VertexCount(*entry.use) != 3 || std::fabs(angleOf(entry) - first) > kTipCornerTolerance ||
          axis.AngleTo(CUnitVector3d(normalOf(entry))) <= kTipAngle) {
        tip = false;
        break;
      }
    }
  }

  int32_t index = 0;
  for (const VertexFanEntry& entry : fan) {
    const CVector3d own = FaceNormalOf(*entry.use);
    if (own.IsEqual(average, kSameNormalTolerance) || own.IsEqual(-average, kSameNormalTolerance)) {
      entry.use->SetVertexNormalIndex(-1);
      continue;
    }
    if (auto* face = dynamic_cast<CFace*>(entry.use->GetFace())) face->SetVertexNormalMark(true);
    if (tip) {
      entry.use->SetVertexNormalIndex(-1);
      continue;
    }
    if (index == 0) {
      cache.normals.push_back(average);
      index = static_cast<int32_t>(cache.normals.size());
    }
    entry.use->SetVertexNormalIndex(index);
  }
}

void ComputeFaceVertexNormals(VertexNormalCache& cache, CFace& face) {
  VertexFan fan;
  ComputeFaceVertexNormals(cache, face, fan);
}

void ComputeUseVertexNormal(VertexNormalCache& cache, CEdgeUse& use) {
  if (use.GetVertexNormalIndex() != 0) return;
  VertexFan fan;
  ComputeFanNormal(cache, fan, WalkVertexFan(use, fan));
}

void BuildVertexNormals(VertexNormalCache& cache, CComponent& component) {
  if (cache.valid) return;
  cache.normals.clear();
  if (component.ResetEdgeMarks()) {
    VertexFan fan;
    const auto& entities = component.GetEntities();
    for (uint64_t slot = entities.NextLive(0); slot < entities.GetSlotCount(); slot = entities.NextLive(slot + 1)) {
      auto* face = dynamic_cast<CFace*>(entities.GetSlot(slot));
      if (face != nullptr && HasSmoothEdge(*face)) ComputeFaceVertexNormals(cache, *face, fan);
    }
  }
  if (!cache.hold) cache.valid = true;
}
