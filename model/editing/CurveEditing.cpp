/*
 * Edits curves and edges that already stand in a model: it gives an arc a new radius, moves a
 * curve's vertices, sets an edge's length and rebuilds an arc with another number of segments.
 * Edits that only shift a curve's vertices finish by repairing the faces around them, so that each
 * is planar again or gets triangulated. Changing a length or a segment count instead hands the
 * edges to a merge controller, provided a component holds them. Messages for the user come back as
 * localized text, an empty string meaning that there is none. Inputs are checked before the
 * geometry is touched.
 */
#include "CurveEditing.h"

#include "ArcCurve.h"
#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "Line3d.h"
#include "Localization.h"
#include "Loop.h"
#include "MergeController.h"
#include "StretchHelper.h"
#include "Transformation3d.h"
#include "TransformSet.h"
#include "Vertex.h"

#include <cmath>
#include <numbers>
#include <unordered_set>
#include <vector>

using kestor::geometry::CArc3d;
using kestor::geometry::CCircle3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::GetLocalizedString;
using kestor::utils::kestor_ustring;

namespace {

// Serves as the lower limit for radii, edge lengths and segment lengths, and in CheckArcParameters
// also for an area.
constexpr double kCurveEditTolerance = 0.001;

// The centre of a circle of radius r through the fixed end that stays tangent to the line the
// other end runs on; false when the line misses the circle.
bool TangentCentre(const CArc3d& arc, const CPoint3d& sliding, const CPoint3d& fixed, double r, CPoint3d& centre) {
  const CUnitVector3d radial = CUnitVector3d::FromPoints(arc.center, sliding);
  // Centres at distance r from the tangent line lie on a line parallel to it through base, and
  // centres at distance r from the fixed end lie on a circle around it; the new centre is where
  // the two meet. With centre (0,0), radius 10, sliding (10,0), fixed (0,10) and r 6, base is
  // (4,0) and the candidates are (4,5.53) and (4,14.47).
  const CPoint3d base = sliding - radial * r;
  const CLine3d locus(base, CUnitVector3d(arc.Normal().CrossProduct(radial)));
  // The x axis carries the radius as its length, so scaling it by r / radius gives a circle of
  // radius r. This relies on the arc still having its old radius.
  const CCircle3d around(fixed, CVector3d(arc.xaxis) * (r / arc.radius), arc.Normal());
  CPoint3d p1, p2;
  const int count = locus.IntersectCircle(around, p1, p2);
  if (count == 0) return false;
  // Of two solutions the one nearer to base wins, as it slides the end the least: (4,5.53) in the
  // example, which takes the sliding end to (10,5.53).
  centre = count == 1 || p1.DistanceSquared(base) <= p2.DistanceSquared(base) ? p1 : p2;
  return true;
}

// Turns the arc's x axis to point at the start point, keeping its radius and normal.
void PointAxisAt(CArc3d& arc, const CPoint3d& start) {
  const CUnitVector3d x = CUnitVector3d::FromPoints(arc.center, start);
  arc.Set(arc.center, x * arc.radius, arc.Normal());
  arc.start = 0.0;
}

}  // namespace

// Finds a new centre that respects the neighbours, then sets the radius and spreads the vertices
// evenly over the resulting sweep. An end tangent to its neighbour may slide along the tangent
// line, while an end that isn't should stay put. A closed curve keeps its centre. The result is an
// empty string on every path, also when the input is turned down, so it doesn't tell a caller
// whether anything changed.
kestor_ustring SetArcRadius(CArcCurve* curve, double r) {
  if (curve == nullptr || !std::isfinite(r) || !(r >= kCurveEditTolerance)) return {};
  std::vector<CVertex*> vertices;
  curve->GetVertices(vertices);
  if (vertices.size() < 2) return {};
  CArc3d& arc = curve->Arc();
  if (!(arc.radius >= kCurveEditTolerance)) return {};
  curve->SetChanged();
  CVertex* s = vertices.front();
  CVertex* e = vertices.back();
  if (!curve->IsClosed(true)) {
    const bool tangentS = curve->IsTangentAt(s);
    const bool tangentE = curve->IsTangentAt(e);
    const CPoint3d sp = s->GetPosition();
    const CPoint3d ep = e->GetPosition();
    const auto tangentLine = [&](const CPoint3d& p) {
      const CUnitVector3d radial = CUnitVector3d::FromPoints(arc.center, p);
      return CLine3d(p - radial * r, CUnitVector3d(arc.Normal().CrossProduct(radial)));
    };
    // Both ends may slide, so the centre is where the two lines at distance r from the tangents
    // cross. For a quarter arc around (0,0) from (10,0) to (0,10) and r 4, the lines x = 6 and y =
    // 6 give the centre (6,6) and the ends (10,6) and (6,10). The directions to the ends don't
    // change, so the start and end angles stay valid.
    if (tangentS && tangentE) {
      CPoint3d centre;
      if (tangentLine(sp).Intersect(tangentLine(ep), centre)) arc.Set(centre, arc.xaxis, arc.Normal());
    } else if (tangentS) {
      CPoint3d centre;
      if (TangentCentre(arc, sp, ep, r, centre)) {
        // Must be taken before Set replaces the centre, since it is the old direction that keeps
        // the end on its tangent line.
        const CUnitVector3d radial = CUnitVector3d::FromPoints(arc.center, sp);
        arc.Set(centre, arc.xaxis, arc.Normal());
        s->SetPosition(centre + radial * r);
        arc.end = arc.AngleOf(ep);
      }
    } else if (tangentE) {
      CPoint3d centre;
      if (TangentCentre(arc, ep, sp, r, centre)) {
        const CUnitVector3d radial = CUnitVector3d::FromPoints(arc.center, ep);
        arc.Set(centre, arc.xaxis, arc.Normal());
        const CPoint3d moved = centre + radial * r;
        e->SetPosition(moved);
        // Here the start is the fixed end and its direction from the centre has changed, so the
        // axis is turned to it and angles count from 0 again; the end angle can only be measured
        // afterwards.
        PointAxisAt(arc, sp);
        arc.end = arc.AngleOf(moved);
      }
    } else {
      const double half = 0.5 * sp.Distance(ep);
      // No circle of radius r passes through both ends when r is less than half the chord; the
      // centre then stays as it is.
      if (r >= half) {
        const CPoint3d middle = CPoint3d::Combine(0.5, sp, 0.5, ep);
        const CPoint3d arcMiddle = arc.PointAt(0.5 * (arc.start + arc.end));
        CVector3d side = arc.center - arcMiddle;
        // From the arc's middle towards the centre is also the way from the chord to the centre,
        // but only up to a half turn. Beyond that the centre lies on the arc's own side of the
        // chord, so the direction is flipped and a long arc stays long.
        if (arc.end - arc.start > std::numbers::pi) side = -side;
        // Along the bisector: the part of the side direction across the chord.
        const CUnitVector3d chord = CUnitVector3d::FromPoints(sp, ep);
        const CUnitVector3d across(side - chord * chord.Dot(side));
        if (across.IsNonZero()) {
          // Pythagoras on half the chord: ends 6 apart and r 5 put the centre sqrt(25 - 9) = 4
          // from the chord's middle.
          arc.Set(middle + across * std::sqrt(r * r - half * half), arc.xaxis, arc.Normal());
          PointAxisAt(arc, sp);
          arc.end = arc.AngleOf(ep);
        }
      }
    }
  }
  // Comes after the centre is found, because the steps above still scale by the old radius.
  arc.SetRadius(r);
  const double a = arc.start;
  // An end angle of exactly 0 stands for a full turn; otherwise the sweep would collapse or run
  // backwards.
  const double b = arc.end == 0.0 ? 2.0 * std::numbers::pi : arc.end;
  const size_t k = vertices.size();
  // The first and last vertices land on a and b: four vertices over 0 to 90 degrees stand at 0,
  // 30, 60 and 90. The check for at least two vertices keeps k - 1 above zero.
  for (size_t i = 0; i < k; ++i) vertices[i]->SetPosition(arc.PointAt(a + static_cast<double>(i) * (b - a) / static_cast<double>(k - 1)));
  RepairFacesAtVertices(vertices);
  return {};
}

kestor_ustring CheckArcParameters(double radius, int32_t segments, double angle) {
  if (!std::isfinite(radius) || radius > 1e9) return GetLocalizedString("Radius too large.");
  // Tests the arc length of one segment, which also turns down a zero or negative radius or angle.
  // Radius 1 over a quarter turn in 2000 segments gives about 0.0008 and is refused.
  if (segments < 1 || !std::isfinite(angle) || radius * angle / segments < kCurveEditTolerance)
    return GetLocalizedString("Radius is too small or number of segments is too large for given angle.");
  if (std::fabs(angle - 2.0 * std::numbers::pi) < kCurveEditTolerance && std::numbers::pi * radius * radius < kCurveEditTolerance)
    return GetLocalizedString("Radius is too small.");
  // Measures how far one segment step departs from the tangent at its beginning, so nearly
  // straight joints are refused. For radius 1 and a quarter turn, 30 segments give about 0.0014
  // and pass, while 40 give about 0.0008 and fail.
  if ((1.0 - std::cos(angle / segments)) * radius <= kCurveEditTolerance)
    return GetLocalizedString("Number of segments is too large for given angle and radius.");
  return {};
}

kestor_ustring LastEdgeLengthMessage() { return GetLocalizedString("Length of last edge cannot be changed"); }

// Call this after the vertices have their new positions. The faces are gathered before the first
// is changed, since triangulating alters the topology being walked, and each is handled once
// however many of the vertices it touches. Null vertices are skipped.
void RepairFacesAtVertices(const std::vector<CVertex*>& vertices) {
  std::vector<CFace*> faces;
  std::unordered_set<const CFace*> seen;
  for (const CVertex* vertex : vertices) {
    if (vertex == nullptr) continue;
    CEnumFaceVertex walk(*vertex);
    for (CFaceBase* base = nullptr; walk.Next(base);) {
      auto* face = dynamic_cast<CFace*>(base);
      if (face != nullptr && seen.insert(face).second) faces.push_back(face);
    }
  }
  if (faces.empty()) return;
  // Taken from the first face and used for all of them, so the vertices should belong to one
  // parent.
  auto* component = dynamic_cast<CComponentBase*>(faces.front()->GetParent());
  for (CFace* face : faces) {
    face->SetChanged();
    for (int32_t i = 0; i < face->GetNumLoops(); ++i) {
      if (CLoop* loop = face->GetLoop(i)) {
        loop->SetChanged();
        loop->UpdateConvexity(face->GetNormal(), false);
      }
    }
    if (face->RecomputePlane(nullptr, true)) {
      face->ResetBounds();
      continue;
    }
    // The moved vertices no longer fit one plane, so the face is split into triangles, which are
    // always flat. If that fails, only its bounds are refreshed.
    std::vector<CFace*> triangles;
    std::vector<CEdge*> edges;
    if (face->Triangulate(component, nullptr, &triangles, &edges, true)) {
      for (CFace* triangle : triangles) {
        triangle->SetChanged();
        triangle->RecomputePlane(nullptr, true);
      }
    } else {
      face->ResetBounds();
    }
  }
}

// Position i goes to vertex i in the order GetVertices lists them, so the counts must match.
// Everything is checked before the first vertex moves, and a refused call leaves the curve as it
// was.
kestor_ustring MoveCurveVertices(CCurve* curve, const std::vector<CPoint3d>& positions) {
  std::vector<CVertex*> vertices;
  if (curve != nullptr) curve->GetVertices(vertices);
  if (curve == nullptr || vertices.size() != positions.size()) return GetLocalizedString("Cannot move selected objects!");
  for (const CPoint3d& p : positions) {
    if (!p.IsValid()) return GetLocalizedString("Cannot move selected objects!");
  }
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i]->SetPosition(positions[i]);
  RepairFacesAtVertices(vertices);
  return {};
}

// Moves one end along the edge and holds the other. A negative length passes the check and carries
// the moving end through to the far side of the held one.
kestor_ustring SetEdgeLength(CEdge* edge, double length) {
  const kestor_ustring zero = GetLocalizedString("Rejecting zero length segment");
  if (edge == nullptr || !std::isfinite(length) || std::fabs(length) < kCurveEditTolerance) return zero;
  CVertex* p = edge->GetEndVertex();
  CVertex* q = edge->GetStartVertex();
  if (p == nullptr || q == nullptr) return zero;
  // p is the end that moves. It is the end vertex by default, but the start vertex is preferred
  // when only that one has no other edges, as moving it disturbs no neighbour.
  if (p->GetEdgeList().GetCount() > 1 && q->GetEdgeList().GetCount() == 1) std::swap(p, q);
  const double current = q->GetPosition().Distance(p->GetPosition());
  // Without a direction there is no end to move along it.
  if (!(current >= kCurveEditTolerance)) return zero;
  CVector3d v = CUnitVector3d::FromPoints(q->GetPosition(), p->GetPosition());

  CStretchHelper stretch;
  stretch.AddEntity(p);
  kestor_ustring refusal = stretch.CheckMove(v);
  if (!refusal.IsEmpty()) {
    // The first choice can't move this way, so the opposite end is tried in the opposite
    // direction. Only if that is refused too does the caller get a message, the one from the
    // second try.
    v = -v;
    stretch.Reset();
    std::swap(p, q);
    stretch.AddEntity(p);
    refusal = stretch.CheckMove(v);
  }
  if (!refusal.IsEmpty()) return refusal;

  CTransformSet moved(static_cast<CEntity*>(p));
  // v has length 1 and points away from the held end: going from 10 to 4 shifts p by -6 along it.
  moved.Transform(kestor::geometry::CTransformation3d::Translation(v * (length - current)));
  stretch.Refit(v);
  if (auto* component = dynamic_cast<CComponent*>(edge->GetParent())) {
    CEntitySet entities;
    entities.Insert(edge);
    CMergeController merge(component, &entities);
    merge.Merge(false, false, true, nullptr);
  }
  return {};
}

namespace {

// A loop through the curve: the use its run of the curve follows (null when the loop is the
// curve alone) and whether the loop runs against the curve.
struct CurveRun {
  CLoop* loop = nullptr;
  CEdgeUse* before = nullptr;
  bool reversed = false;
};

}  // namespace

// Replaces the edges of an arc curve by a new chain of count edges and threads that chain into
// every loop that ran through the old one. The present count is refused as well as anything below
// 1. The loops have to be recorded first, because their uses of the old edges are lost once those
// edges are erased.
kestor_ustring SetCurveSegmentCount(CCurve* curve, int32_t count) {
  const kestor_ustring refused = GetLocalizedString("This should never happen - contact tech support, please");
  if (curve == nullptr || count < 1 || count == curve->GetEdgeCount()) return refused;
  const CArc3d* arc = curve->GetArc();
  CEdge* startEdge = curve->GetStartEdge();
  CEdge* endEdge = curve->GetEndEdge();
  CVertex* startVertex = curve->GetStartVertex();
  CVertex* endVertex = curve->GetEndVertex();
  auto* component = startEdge != nullptr ? dynamic_cast<CComponent*>(startEdge->GetParent()) : nullptr;
  if (arc == nullptr || endEdge == nullptr || startVertex == nullptr || endVertex == nullptr || component == nullptr)
    return refused;
  std::vector<CEdge*> old;
  curve->GetEdges(old);
  const std::unordered_set<const CEdge*> onCurve(old.begin(), old.end());
  const bool closed = curve->IsClosed(true);

  for (CEdge* edge : old) {
    CEnumFaceEdge faces(*edge);
    for (CFaceBase* face = nullptr; faces.Next(face);) {
      if (face != nullptr) face->ResetBounds();
    }
  }
  std::vector<CurveRun> runs;
  std::vector<CEdgeUseBase*> startUses;
  CEnumEdgeUseEdge walk(*startEdge);
  for (CEdgeUseBase* base = nullptr; walk.Next(base);) startUses.push_back(base);
  for (CEdgeUseBase* base : startUses) {
    auto* use = dynamic_cast<CEdgeUse*>(base);
    auto* loop = use != nullptr ? dynamic_cast<CLoop*>(use->GetLoop()) : nullptr;
    if (loop == nullptr) continue;
    CurveRun run{loop, nullptr, false};
    CEdgeUse* previous = use->GetPrevious();
    if (closed) {
      // A loop that follows a closed curve reaches the start edge from the end edge; coming from
      // elsewhere means it runs against the curve.
      run.reversed = previous == nullptr || previous->GetEdge() != endEdge;
    } else {
      // For curve edges A, B, C, a loop X, A, B, C, Y has X before A and runs along the curve. In
      // Y, C, B, A, X the use before A is B, so it runs against it, and the walk back over B and C
      // finds Y. That use lies off the curve, so its edge is not among those erased below. The
      // step limit ends the walk if the links never lead off the curve.
      run.reversed = previous != nullptr && onCurve.count(previous->GetEdge()) != 0;
      CEdgeUse* before = previous;
      for (size_t steps = 0; before != nullptr && before != use && onCurve.count(before->GetEdge()) != 0 && steps <= old.size(); ++steps)
        before = before->GetPrevious();
      run.before = before != nullptr && before != use && onCurve.count(before->GetEdge()) == 0 ? before : nullptr;
    }
    runs.push_back(run);
  }

  // The new chain is joined to the curve before the old one leaves it, so the curve never runs
  // out of edges and is not erased with them.
  const CPoint3d startPosition = startVertex->GetPosition();
  const CPoint3d endPosition = endVertex->GetPosition();
  const double step = (closed ? 2.0 * std::numbers::pi : arc->end - arc->start) / count;
  std::vector<CVertex*> vertices;
  // The outer vertices take the exact old end positions rather than points computed from the arc,
  // so they coincide with those of the neighbouring edges for the merge at the end.
  vertices.push_back(new CVertex(startPosition));
  for (int32_t i = 1; i < count; ++i) vertices.push_back(new CVertex(arc->PointAt(arc->start + i * step)));
  vertices.push_back(new CVertex(endPosition));
  std::vector<CEdge*> edges;
  for (int32_t i = 0; i < count; ++i) {
    auto* edge = new CEdge(vertices[static_cast<size_t>(i)], vertices[static_cast<size_t>(i) + 1], false);
    // Reads the old start edge, so it has to happen before the old edges are erased.
    edge->CopyDrawingPropertiesFrom(*startEdge);
    component->Add(edge);
    edges.push_back(edge);
  }
  for (CEdge* edge : edges) edge->SetCurve(curve);
  curve->SetStartEdge(edges.front());
  curve->SetEndEdge(edges.back());
  for (CEdge* edge : old) component->RemoveAndEraseEntity(edge);
  curve->SetParent(component);

  for (const CurveRun& run : runs) {
    CEdgeUse* after = run.before;
    for (size_t i = 0; i < edges.size(); ++i) {
      // Each new use is linked after the previous one, so a loop against the curve takes the edges
      // last to first: after Y come the third, second and first. A null start means the chain
      // makes up the whole loop.
      CEdge* edge = run.reversed ? edges[edges.size() - 1 - i] : edges[i];
      after = new CEdgeUse(edge, run.reversed, after, run.loop);
    }
    run.loop->SetChanged();
    run.loop->UpdateConvexity(curve->GetNormal(), false);
  }

  CEntitySet merged;
  for (CEdge* edge : edges) merged.Insert(edge);
  CMergeController merge(component, &merged);
  merge.Merge(false, false, true, nullptr);
  return {};
}
