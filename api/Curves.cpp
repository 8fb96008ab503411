// Curves made from free edges and arc curves made from a centre, two points and a normal: their
// edges and the arc's geometry, and their release with their edges.
#include "ApiFrame.h"
#include "ArcCurve.h"
#include "Curve.h"
#include "Edge.h"
#include "EntityKinds.h"
#include "GeometryInput.h"
#include "OperationScope.h"
#include "Tolerance.h"
#include "ValueConversion.h"
#include "Vertex.h"
#include "plandrix/PDArcCurve.h"
#include "plandrix/PDCurve.h"

#include <unordered_set>
#include <vector>

namespace plandrix::pdapi::curves_detail {

using kestor::geometry::CArc3d;
using kestor::geometry::LengthTolerance;

CEdge* EdgeAt(const PDEdgeRef& edge) noexcept { return static_cast<CEdge*>(EntityOf(edge)); }

// The edges e(1) ... e(n - 1) continue the chain head to tail, none on a face, none twice.
void CheckChain(const PDEdgeRef edges[], std::size_t count) {
  std::unordered_set<const CEdge*> seen{EdgeAt(edges[0])};
  for (std::size_t i = 1; i < count; ++i) {
    const CEdge* edge = EdgeAt(edges[i]);
    if (edge == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    const CEdge* previous = EdgeAt(edges[i - 1]);
    if (edge->GetNumFaces() != 0 || edge->GetStartVertex() == nullptr || previous->GetEndVertex() == nullptr ||
        !edge->GetStartVertex()->GetPosition().IsEqual(previous->GetEndVertex()->GetPosition(), LengthTolerance) ||
        !seen.insert(edge).second) {
      Fail(PD_ERROR_GENERIC);
    }
  }
}

// A curve's own edges that a container holds would be erased under it.
bool IsHeld(const CCurve& curve) {
  std::vector<CEdge*> edges;
  curve.GetEdges(edges);
  for (const CEdge* edge : edges) {
    if (edge->GetParent() != nullptr) return true;
  }
  return false;
}

template <class Ref>
PDResult ReleaseCurve(Ref* reference) {
  return Run([&] {
    CheckRelease(reference);
    auto* curve = static_cast<CCurve*>(EntityOf(*reference));
    if (IsHeld(*curve)) Fail(PD_ERROR_INVALID_INPUT);
    {
      // A free curve has no model to record into: its edges go at once unless the caller has an
      // operation open.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      std::vector<CEdge*> edges;
      curve->GetEdges(edges);
      // The last edge to leave takes the curve with it.
      for (CEdge* edge : edges) edge->Erase();
    }
    reference->ptr = nullptr;
  });
}

// arc 2, out 3; then *out = read(arc).
template <class Out, class Read>
PDResult ReadArc(PDArcCurveRef arc, Out* out, Read&& read) noexcept {
  return ReadOfEntity<CArcCurve>(arc, out, [&](const CArcCurve& a) { return read(*a.GetArc()); });
}

}  // namespace plandrix::pdapi::curves_detail

#define PD_CURVES_USE_FRAME        \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::curves_detail

extern "C" {

PDResult PDCurveCreateWithEdges(PDCurveRef* curve, const PDEdgeRef edges[], size_t count) {
  PD_CURVES_USE_FRAME;
  return Run([&] {
    CheckCreate(curve);
    CheckInput(edges);
    // No edge is read before the count says there is one.
    if (count == 0) Fail(PD_ERROR_OUT_OF_RANGE);
    if (edges[0].ptr == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    if (EdgeAt(edges[0])->GetNumFaces() != 0) Fail(PD_ERROR_GENERIC);
    CheckChain(edges, count);
    // Joining erases the vertices it leaves without edges: free edges have no model to record
    // that into, so they go at once unless the caller has an operation open.
    OperationScope scope = OperationScope::SuspendUndoOnly();
    for (std::size_t i = 1; i < count; ++i) {
      CVertex* start = EdgeAt(edges[i])->GetStartVertex();
      if (start != EdgeAt(edges[i - 1])->GetEndVertex()) EdgeAt(edges[i - 1])->SetEndVertex(start, false);
    }
    CEdge* first = EdgeAt(edges[0]);
    CEdge* last = EdgeAt(edges[count - 1]);
    // Closing onto the first start, unless the last edge would then begin and end there.
    if (first->GetStartVertex() != last->GetEndVertex() && first->GetStartVertex() != last->GetStartVertex() &&
        last->GetEndVertex()->GetPosition().IsEqual(first->GetStartVertex()->GetPosition(), LengthTolerance)) {
      last->SetEndVertex(first->GetStartVertex(), false);
    }
    auto* made = new CCurve;
    made->SetStartEdge(first);
    made->SetEndEdge(last);
    for (std::size_t i = 0; i < count; ++i) {
      CEdge* edge = EdgeAt(edges[i]);
      // The curve it leaves would keep counting it.
      if (edge->GetCurve() != nullptr) edge->DetachFromCurve();
      edge->SetCurve(made);
    }
    *curve = EntityRef<PDCurveRef>(made);
  });
}

PDResult PDCurveGetType(PDCurveRef curve, PDCurveType* type) {
  PD_CURVES_USE_FRAME;
  return ReadOfEntity<CCurve>(curve, type, [](const CCurve& c) {
    return IsArcCurve(&c) ? PDCurveType_Arc : PDCurveType_Plain;
  });
}

PDResult PDCurveGetNumEdges(PDCurveRef curve, size_t* count) {
  PD_CURVES_USE_FRAME;
  return ReadOfEntity<CCurve>(curve, count, [](const CCurve& c) {
    return static_cast<std::size_t>(static_cast<int64_t>(c.GetEdgeCount()));
  });
}

PDResult PDCurveGetEdges(PDCurveRef curve, size_t len, PDEdgeRef edges[], size_t* count) {
  PD_CURVES_USE_FRAME;
  return Run([&] {
    CheckSubject(curve);
    CheckOutput(edges);
    CheckOutput(count);
    std::vector<CEdge*> chain;
    static_cast<const CCurve*>(EntityOf(curve))->GetEdges(chain);
    const std::size_t written = std::min(len, chain.size());
    for (std::size_t i = 0; i < len; ++i) edges[i] = EntityRef<PDEdgeRef>(i < written ? chain[i] : nullptr);
    *count = written;
  });
}

PDResult PDCurveRelease(PDCurveRef* curve) {
  PD_CURVES_USE_FRAME;
  return ReleaseCurve(curve);
}

PDResult PDArcCurveCreate(PDArcCurveRef* arc, const PDPoint3D* center, const PDPoint3D* start, const PDPoint3D* end,
                          const PDVector3D* normal, int32_t num_edges) {
  PD_CURVES_USE_FRAME;
  return Run([&] {
    CheckCreate(arc);
    CheckInput(center);
    CheckInput(start);
    CheckInput(end);
    CheckInput(normal);
    ArcFrame frame;
    if (!MakeArcFrame(ToCore(*center), ToCore(*start), ToCore(*end), ToCore(*normal), frame)) {
      Fail(PD_ERROR_INVALID_ARGUMENT);
    }
    // Without an edge there is no chain, and the division has nothing to divide by.
    if (num_edges < 1) Fail(PD_ERROR_OUT_OF_RANGE);
    std::vector<kestor::geometry::CPoint3d> points(static_cast<std::size_t>(num_edges) + 1);
    kestor::geometry::ArcPoints(ToCore(*center), frame.xAxis, frame.yAxis, frame.radius, frame.sweep,
                                num_edges + 1, points.data());
    kestor::geometry::CVector3d planeNormal = frame.xAxis.CrossProduct(frame.yAxis);
    planeNormal.Normalize();
    auto* made = new CArcCurve(ToCore(*center), frame.xAxis * frame.radius, planeNormal, 0.0, frame.sweep);
    CVertex* previous = new CVertex(points[0]);
    CEdge* first = nullptr;
    CEdge* edge = nullptr;
    for (std::size_t i = 1; i < points.size(); ++i) {
      auto* next = new CVertex(points[i]);
      edge = new CEdge(previous, next, false);
      edge->SetCurve(made);
      if (first == nullptr) first = edge;
      previous = next;
    }
    made->SetStartEdge(first);
    made->SetEndEdge(edge);
    *arc = EntityRef<PDArcCurveRef>(made);
  });
}

PDResult PDArcCurveGetCenter(PDArcCurveRef arc, PDPoint3D* point) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, point, [](const CArc3d& a) { return FromCore(a.center); });
}

PDResult PDArcCurveGetStartPoint(PDArcCurveRef arc, PDPoint3D* point) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, point, [](const CArc3d& a) { return FromCore(a.StartPoint()); });
}

PDResult PDArcCurveGetEndPoint(PDArcCurveRef arc, PDPoint3D* point) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, point, [](const CArc3d& a) { return FromCore(a.EndPoint()); });
}

PDResult PDArcCurveGetXAxis(PDArcCurveRef arc, PDVector3D* axis) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, axis, [](const CArc3d& a) { return FromCore(a.xaxis); });
}

PDResult PDArcCurveGetYAxis(PDArcCurveRef arc, PDVector3D* axis) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, axis, [](const CArc3d& a) { return FromCore(a.yaxis); });
}

PDResult PDArcCurveGetNormal(PDArcCurveRef arc, PDVector3D* normal) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, normal, [](const CArc3d& a) { return FromCore(a.Normal()); });
}

PDResult PDArcCurveGetRadius(PDArcCurveRef arc, double* radius) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, radius, [](const CArc3d& a) { return a.radius; });
}

PDResult PDArcCurveGetStartAngle(PDArcCurveRef arc, double* angle) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, angle, [](const CArc3d& a) { return a.start; });
}

PDResult PDArcCurveGetEndAngle(PDArcCurveRef arc, double* angle) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, angle, [](const CArc3d& a) { return a.end; });
}

PDResult PDArcCurveGetIsFullCircle(PDArcCurveRef arc, bool* full) {
  PD_CURVES_USE_FRAME;
  return ReadArc(arc, full, [](const CArc3d& a) { return a.IsClosed(true); });
}

PDResult PDArcCurveRelease(PDArcCurveRef* arc) {
  PD_CURVES_USE_FRAME;
  return ReleaseCurve(arc);
}

}  // extern "C"

#undef PD_CURVES_USE_FRAME
