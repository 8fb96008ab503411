// How an edge is drawn and picked: bounds, visibility, colour, ray hits and the profile
// (silhouette) test.

#include "Edge.h"

#include "EdgeUse.h"
#include "Tolerance.h"
#include "Vertex.h"
#include "ViewInterfaces.h"

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;
using kestor::utils::CColor;

namespace {

// The candidates of the fold search stay below this.
constexpr double kNoFold = 5.0;

// The plane normal of the use's face, turned for a use that runs against the edge.
bool UseNormal(const CEdgeUseBase* use, CVector3d& normal) {
  const CFaceBase* face = use->GetFace();
  if (face == nullptr) return false;
  normal = face->GetPlane().Normal();
  // A use that is not a CEdgeUse has no direction to read here, so its plane normal is passed on
  // unturned.
  const auto* edgeUse = dynamic_cast<const CEdgeUse*>(use);
  if (edgeUse != nullptr && edgeUse->IsReversed()) normal = -normal;
  return true;
}

CVector3d Unit(CVector3d v) {
  v.Normalize();
  return v;
}

}  // namespace

// GetLine gives an unbounded line, so the measured point can lie beyond either vertex. Both
// outputs get the same value; a parallel eye line leaves them as the caller set them.
bool CEdge::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  const CLine3d eyeLine = eye.GetEyeLine();
  CLine3d line;
  GetLine(line);
  CPoint3d onEye;
  CPoint3d onEdge;
  if (!eyeLine.ClosestPoints(line, onEye, onEdge)) return false;
  nearest = farthest = eyeLine.origin.Distance(onEdge);
  return true;
}

void CEdge::AccumulateBoundsTransformed(const CTransformation3d& transformation, CBoundingBox3d& box) const {
  for (const CVertex* vertex : {m_start, m_end}) {
    if (vertex != nullptr) box.Add(transformation.TransformedPoint(vertex->GetPosition()));
  }
}

void CEdge::AccumulateBounds(CBoundingBox3d& box) const {
  for (const CVertex* vertex : {m_start, m_end}) {
    if (vertex != nullptr) box.Add(vertex->GetPosition());
  }
}

bool CEdge::IsVisibleInContext(const IDrawingContext* context) const {
  if (!CDrawingElement::IsVisibleInContext(context) || m_start == nullptr || m_end == nullptr) return false;
  // Once the base test has passed, selection overrides the display options. Otherwise the edge
  // disappears only when three settings coincide: a render mode above 1, edge display mode 0 and
  // silhouettes switched off.
  if (IsSelected() || context == nullptr) return true;
  const IRenderingSettings& options = context->GetRenderingOptions();
  return !(options.GetRenderMode() > 1 && options.GetEdgeDisplayMode() == 0 && !options.GetDrawSilhouettes());
}

bool CEdge::GetSoft(const IRenderingSettings* options) const {
  return IsSoft() && (options == nullptr || options->GetHonourSoftEdges());
}

int32_t CEdge::Pick(IPicker& picker) {
  // An unselected soft edge can be picked only if something still draws it: hidden drawing, soft
  // edges not honoured, or its being a profile in this view. Without a context it counts as a
  // profile, and picker state 2 lets it through regardless.
  if (!picker.TakesEveryEdge() && !IsSelected() && IsSoft()) {
    const IRenderingSettings& options = picker.GetRenderingOptions();
    if (!options.GetDrawHidden() && options.GetHonourSoftEdges()) {
      const IDrawingContext* context = picker.GetDrawingContext();
      const bool profile = context == nullptr || IsProfileInContext(*context);
      if (!profile && picker.GetState() != 2) return 0;
    }
  }
  if (!picker.AcceptsElement(this) || m_start == nullptr || m_end == nullptr) return 0;
  return picker.TestSegment(m_start->GetPosition(), m_end->GetPosition());
}

bool CEdge::IntersectRay(const CBoundedLine3d& ray, double, CPoint3d& point, CInstancePath&, bool skipHidden) {
  if (skipHidden && IsHiddenInContext(nullptr)) return false;
  if (m_start == nullptr || m_end == nullptr) return false;
  CPoint3d closest;
  if (kestor::geometry::ClosestPointOnSegmentToLine(m_start->GetPosition(), m_end->GetPosition(), ray.origin,
                                                    ray.direction, closest) == 0) {
    // Parallel: the start stands for the segment.
    closest = m_start->GetPosition();
  }
  // The closest point belongs to the ray's infinite line, so it must also pass the range tests
  // below, which allow a hit up to the tolerance outside the ray's ends. The output point is
  // written only on a hit.
  if (!closest.IsOnLine(ray)) return false;
  const double t = ray.Parameter(closest);
  if (t <= -LengthTolerance) return false;
  if (ray.IsEndBounded() && t - ray.tmax >= LengthTolerance) return false;
  point = closest;
  return true;
}

CColor CEdge::GetDisplayColor(const IDrawingContext& context) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  switch (options.GetEdgeColorMode()) {
    case 1:
      return options.GetForegroundColor();
    case 2: {
      const CPoint3d a = m_start != nullptr ? m_start->GetPosition() : CPoint3d();
      const CPoint3d b = m_end != nullptr ? m_end->GetPosition() : CPoint3d();
      return context.GetAxisColor(b - a);
    }
    default:
      return CDrawingElement::GetDisplayColor(context);
  }
}

bool CEdge::UsesHighlightColors() const { return false; }

int32_t CEdge::ComputeProfileNormals(CVector3d& first, CVector3d& second) const {
  std::vector<const CEdgeUseBase*> uses;
  ForEachUse([&](const CEdgeUseBase* use) {
    uses.push_back(use);
    return true;
  });
  if (uses.size() < 2) return 2;
  const CPoint3d a = m_start != nullptr ? m_start->GetPosition() : CPoint3d();
  const CPoint3d b = m_end != nullptr ? m_end->GetPosition() : CPoint3d();
  const CVector3d d = Unit(b - a);
  for (const CEdgeUseBase* use : uses) {
    CVector3d nU;
    if (!UseNormal(use, nU)) continue;
    double best = kNoFold;
    CVector3d bestSecond;
    for (const CEdgeUseBase* other : uses) {
      CVector3d nD;
      if (other == use || !UseNormal(other, nD)) continue;
      const double t = nU.Dot(nD);
      // With unit normals, t is the cosine between them. One turning sense about the edge gives 0
      // to 2, the other 2 to 4, so the two never mix: perpendicular normals give 1 or 3. The
      // smallest candidate wins.
      const double candidate = d.Dot(nU.CrossProduct(nD)) >= 0.0 ? 1.0 - t : t + 3.0;
      if (candidate < best) {
        best = candidate;
        bestSecond = Unit(nD);
      }
      // One partner on the low side already rules this normal out, since a fold needs a best value
      // above 2. An untouched best of 5 means that no other use had a face.
      if (candidate <= 2.0) break;
    }
    if (best > 2.0 && best < kNoFold) {
      first = Unit(nU);
      second = bestSecond;
      return 1;
    }
  }
  return 3;
}

bool CEdge::IsProfileForDirection(const CVector3d& v) {
  if (GetProfileClass() == 0) {
    CVector3d first(0, 0, 1);
    CVector3d second(0, 0, 1);
    const int32_t profileClass = ComputeProfileNormals(first, second);
    if (profileClass == 1) SetFoldNormals(first, second);
    SetProfileClass(profileClass);
  }
  switch (GetProfileClass()) {
    case 2:
      return true;
    case 1: {
      CVector3d first;
      CVector3d second;
      GetFoldNormals(first, second);
      // Scaling by the squared length of v makes the edge-on test independent of how long the
      // direction is. A face seen edge-on makes the edge a profile.
      const double e = v.Dot(v) * LengthTolerance * LengthTolerance;
      const double f = v.Dot(first);
      const double g = v.Dot(second);
      if (f * f < e || g * g < e) return true;
      // The normal of a reversed use was turned, so for two opposed uses equal signs mean one face
      // looks towards the viewer and one away. With stored normals (0,0,1) and (-1,0,0), v =
      // (1,0,-1) gives -1 and -1, a profile; v = (-1,0,-1) gives -1 and 1, none.
      return f * g > 0.0;
    }
    default:
      return false;
  }
}

bool CEdge::IsProfileInContext(const IDrawingContext& context) {
  if (GetNumFaces() < 2) return true;
  const CVector3d direction =
      context.IsPerspective() ? CVector3d(GetMidpoint() - context.GetEyePoint()) : context.GetViewDirection();
  // Clearing the class forces the normals to be derived again from the present faces; otherwise a
  // pair stored before a face moved would decide the answer.
  SetProfileClass(0);
  return IsProfileForDirection(direction);
}
