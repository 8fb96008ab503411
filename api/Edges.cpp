// Edges: vertices, curve, faces, soft and smooth flags, colour and length; a free edge made
// between two points and released again.
#include "ApiFrame.h"
#include "Edge.h"
#include "EntityRoutines.h"
#include "OperationScope.h"
#include "ValueConversion.h"
#include "Vertex.h"
#include "plandrix/PDEdge.h"

namespace plandrix::pdapi::edges_detail {

// Creating, releasing and colouring an edge open an operation under this number; the soft and
// smooth setters open none here.
constexpr int32_t kEdgeOperation = 92;

// CheckSubject has to come first, since the result is a C++ reference. The static cast trusts the
// caller that the entity is an edge.
CEdge& CheckedEdge(PDEdgeRef edge) {
  CheckSubject(edge);
  return *static_cast<CEdge*>(EntityOf(edge));
}

// edge 2, out 3; then *out = read(edge).
template <class Out, class Read>
PDResult ReadEdge(PDEdgeRef edge, Out* out, Read&& read) noexcept {
  return ReadOfEntity<CEdge>(edge, out, read);
}

}  // namespace plandrix::pdapi::edges_detail

// Opens the namespaces inside each exported function, which itself stands outside them.
#define PD_EDGES_USE_FRAME         \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::edges_detail

extern "C" {

PDResult PDEdgeCreate(PDEdgeRef* edge, const PDPoint3D* start, const PDPoint3D* end) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    CheckInput(start);
    CheckInput(end);
    CheckCreate(edge);
    // The comparison is exact, without a tolerance: ends that differ by 0.000001 in one coordinate
    // still make an edge. It comes before the allocations, so a refusal leaves no vertex behind.
    if (start->x == end->x && start->y == end->y && start->z == end->z) Fail(PD_ERROR_GENERIC);
    OperationScope scope(kEdgeOperation);
    // The edge gets two new vertices of its own and is put into no container here.
    // PDEntitiesAddEdges can add it to one; while it has no parent, PDEdgeRelease accepts it.
    auto* made = new CEdge(new CVertex(ToCore(*start)), new CVertex(ToCore(*end)), false);
    *edge = EntityRef<PDEdgeRef>(made);
  });
}

PDResult PDEdgeRelease(PDEdgeRef* edge) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    CheckRelease(edge);
    auto* own = static_cast<CEdge*>(EntityOf(*edge));
    // The container would keep listing an erased edge, and its faces would lose a side.
    if (own->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The operation is opened while the edge still exists, because it is found through the edge,
      // and the inner block closes it before the caller's reference is cleared.
      OperationScope scope = OperationScope::ForEntity(kEdgeOperation, own);
      ReleaseElementWithMaterial(own);
    }
    // Reached only after the release, so a refused call leaves the caller's reference as it was.
    edge->ptr = nullptr;
  });
}

PDResult PDEdgeGetStartVertex(PDEdgeRef edge, PDVertexRef* vertex) {
  PD_EDGES_USE_FRAME;
  return ReadEdge(edge, vertex, [](const CEdge& e) { return EntityRef<PDVertexRef>(e.GetStartVertex()); });
}

PDResult PDEdgeGetEndVertex(PDEdgeRef edge, PDVertexRef* vertex) {
  PD_EDGES_USE_FRAME;
  return ReadEdge(edge, vertex, [](const CEdge& e) { return EntityRef<PDVertexRef>(e.GetEndVertex()); });
}

PDResult PDEdgeGetCurve(PDEdgeRef edge, PDCurveRef* curve) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    const CEdge& e = CheckedEdge(edge);
    CheckOutput(curve);
    // An edge without a curve is answered with an error and not with a null reference, which is
    // why this getter does not go through ReadEdge. The output stays unwritten in that case.
    if (e.GetCurve() == nullptr) Fail(PD_ERROR_NO_DATA);
    *curve = EntityRef<PDCurveRef>(e.GetCurve());
  });
}

PDResult PDEdgeGetSoft(PDEdgeRef edge, bool* soft) {
  PD_EDGES_USE_FRAME;
  return ReadEdge(edge, soft, [](const CEdge& e) { return e.IsSoft(); });
}

PDResult PDEdgeGetSmooth(PDEdgeRef edge, bool* smooth) {
  PD_EDGES_USE_FRAME;
  return ReadEdge(edge, smooth, [](const CEdge& e) { return e.IsSmooth(); });
}

PDResult PDEdgeSetSoft(PDEdgeRef edge, bool soft) {
  PD_EDGES_USE_FRAME;
  return Run([&] { CheckedEdge(edge).SetSoft(soft); });
}

PDResult PDEdgeSetSmooth(PDEdgeRef edge, bool smooth) {
  PD_EDGES_USE_FRAME;
  return Run([&] { CheckedEdge(edge).SetSmooth(smooth); });
}

PDResult PDEdgeGetColor(PDEdgeRef edge, PDColor* color) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    const CEdge& e = CheckedEdge(edge);
    CheckOutput(color);
    // Without a material the call fails but still writes zeros, so a caller that ignores the
    // result reads a defined colour.
    if (e.GetMaterial() == nullptr) {
      *color = PDColor{0, 0, 0, 0};
      Fail(PD_ERROR_NO_DATA);
    }
    *color = FromCore(e.GetMaterialColor());
  });
}

PDResult PDEdgeSetColor(PDEdgeRef edge, const PDColor* color) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    CEdge& e = CheckedEdge(edge);
    CheckInput(color);
    // The operation opens after both checks, so a call with bad arguments starts none.
    OperationScope scope = OperationScope::ForEntity(kEdgeOperation, &e);
    SetElementColor(&e, ToCore(*color));
  });
}

PDResult PDEdgeGetLengthWithTransform(PDEdgeRef edge, const PDTransformation* transformation, double* length) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    const CEdge& e = CheckedEdge(edge);
    CheckInput(transformation);
    CheckOutput(length);
    const CVertex* start = e.GetStartVertex();
    const CVertex* end = e.GetEndVertex();
    // Both ends are needed to measure; an edge that lacks one fails before the output is written.
    if (start == nullptr || end == nullptr) Fail(PD_ERROR_GENERIC);
    // The ends are moved first and measured afterwards, because a scale that differs by axis
    // changes a length by its direction. Under a scale of 2 along x only, an edge from (0,0,0) to
    // (1,0,0) measures 2, while one from (0,0,0) to (0,1,0) still measures 1.
    const kestor::geometry::CTransformation3d t = ToCore(*transformation);
    *length = t.TransformedPoint(start->GetPosition()).Distance(t.TransformedPoint(end->GetPosition()));
  });
}

PDResult PDEdgeGetNumFaces(PDEdgeRef edge, size_t* count) {
  PD_EDGES_USE_FRAME;
  return ReadEdge(edge, count, [](const CEdge& e) { return CountFromCore(e.GetNumFaces()); });
}

PDResult PDEdgeGetFaces(PDEdgeRef edge, size_t len, PDFaceRef faces[], size_t* count) {
  PD_EDGES_USE_FRAME;
  return Run([&] {
    const CEdge& e = CheckedEdge(edge);
    CheckOutput(faces);
    CheckOutput(count);
    std::size_t written = 0;
    CEnumFaceEdge walk(e);
    CFaceBase* face = nullptr;
    // Room is tested before the walk advances. A null face is passed over without taking a slot,
    // so the entries written have no gaps and the count covers real faces only; `len` 0 gives a
    // count of 0.
    while (written < len && walk.Next(face)) {
      if (face != nullptr) faces[written++] = EntityRef<PDFaceRef>(face);
    }
    *count = written;
  });
}

}  // extern "C"

#undef PD_EDGES_USE_FRAME
