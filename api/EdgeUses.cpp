// Edge uses: the loop, face and neighbours of one pass over an edge, its partners and the
// smoothed vertex normals at its ends.
#include "ApiFrame.h"
#include "Component.h"
#include "EdgeUse.h"
#include "EntityKinds.h"
#include "Face.h"
#include "ValueConversion.h"
#include "VertexNormals.h"
#include "plandrix/PDEdgeUse.h"

namespace plandrix::pdapi::edge_uses_detail {

// Callers must pass a reference that really holds an edge use: the static cast does no run-time
// check of the class. CheckSubject comes first because the result is a C++ reference and needs an
// entity behind it.
CEdgeUse& CheckedUse(PDEdgeUseRef use) {
  CheckSubject(use);
  return *static_cast<CEdgeUse*>(EntityOf(use));
}

// use 2, out 3; then *out = read(use).
template <class Out, class Read>
PDResult ReadUse(PDEdgeUseRef use, Out* out, Read&& read) noexcept {
  return ReadOfEntity<CEdgeUse>(use, out, read);
}

// The smoothed normal at the start of the use; 2 when its face lies in no component, which keeps
// the normals.
PDResult StartNormal(PDEdgeUseRef use, PDVector3D* normal, bool atEnd) {
  // Both public normal functions end here; `atEnd` alone decides which corner of the face is read.
  return Run([&] {
    CEdgeUse& u = CheckedUse(use);
    CheckOutput(normal);
    // The end of a use is the start of the use that follows it in the loop. For a loop through a,
    // b and c, the end normal of the use from a to b is the start normal of the use from b to c.
    CEdgeUse* corner = atEnd ? u.GetNext() : &u;
    // Each missing link passes a null on to the next step, so a use without a successor, a face or
    // a parent ends at the one test below.
    const CFaceBase* face = corner != nullptr ? corner->GetFace() : nullptr;
    CEntity* parent = face != nullptr ? face->GetParentComponent() : nullptr;
    if (!IsComponentDefinition(parent)) Fail(PD_ERROR_INVALID_INPUT);
    // This static cast rests on the IsComponentDefinition test above and must stay behind it.
    auto& component = *static_cast<CComponent*>(parent);
    VertexNormalCache& cache = *component.GetVertexNormalCache();
    // These calls share the component's cache and go from the whole to the part: build it, compute
    // this one corner, then read that corner.
    BuildVertexNormals(cache, component);
    ComputeUseVertexNormal(cache, *corner);
    kestor::geometry::CVector3d result = GetVertexNormal(cache, *corner);
    // `result` is a local copy, so bringing it to unit length leaves the cached normal as it was.
    result.Normalize();
    *normal = FromCore(result);
  });
}

}  // namespace plandrix::pdapi::edge_uses_detail

// The exported functions stand outside the namespace, so each opens it in its own body; the macro
// is undefined again at the end.
#define PD_EDGE_USES_USE_FRAME     \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::edge_uses_detail

extern "C" {

PDResult PDEdgeUseGetEdge(PDEdgeUseRef edgeuse, PDEdgeRef* edge) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, edge, [](const CEdgeUse& u) { return EntityRef<PDEdgeRef>(u.GetEdge()); });
}

PDResult PDEdgeUseGetLoop(PDEdgeUseRef edgeuse, PDLoopRef* loop) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, loop, [](const CEdgeUse& u) { return EntityRef<PDLoopRef>(u.GetLoop()); });
}

PDResult PDEdgeUseGetNext(PDEdgeUseRef edgeuse, PDEdgeUseRef* next_edgeuse) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, next_edgeuse, [](const CEdgeUse& u) { return EntityRef<PDEdgeUseRef>(u.GetNext()); });
}

PDResult PDEdgeUseGetPrevious(PDEdgeUseRef edgeuse, PDEdgeUseRef* prev_edgeuse) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, prev_edgeuse, [](const CEdgeUse& u) { return EntityRef<PDEdgeUseRef>(u.GetPrevious()); });
}

PDResult PDEdgeUseGetStartVertex(PDEdgeUseRef edgeuse, PDVertexRef* vertex) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, vertex, [](const CEdgeUse& u) { return EntityRef<PDVertexRef>(u.GetStartVertex()); });
}

PDResult PDEdgeUseGetEndVertex(PDEdgeUseRef edgeuse, PDVertexRef* vertex) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, vertex, [](const CEdgeUse& u) { return EntityRef<PDVertexRef>(u.GetEndVertex()); });
}

PDResult PDEdgeUseGetFace(PDEdgeUseRef edgeuse, PDFaceRef* face) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, face, [](const CEdgeUse& u) { return EntityRef<PDFaceRef>(u.GetFace()); });
}

PDResult PDEdgeUseIsReversed(PDEdgeUseRef edgeuse, bool* reversed) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, reversed, [](const CEdgeUse& u) { return u.IsReversed(); });
}

PDResult PDEdgeUseGetNumPartners(PDEdgeUseRef edgeuse, size_t* count) {
  PD_EDGE_USES_USE_FRAME;
  return ReadUse(edgeuse, count, [](const CEdgeUse& u) {
    std::size_t partners = 0;
    // The walk has the same bound as the one in PDEdgeUseGetPartners, so this count is the array
    // length with which that call returns every partner.
    CEnumEdgeUsePartners walk(u);
    CEdgeUseBase* partner = nullptr;
    // A damaged ring that never comes back ends at the walk bound of the edge.
    while (partners < CEdge::kMaxRingWalk && walk.Next(partner)) ++partners;
    return partners;
  });
}

PDResult PDEdgeUseGetPartners(PDEdgeUseRef edgeuse, size_t len, PDEdgeUseRef partners[], size_t* count) {
  PD_EDGE_USES_USE_FRAME;
  return Run([&] {
    const CEdgeUse& u = CheckedUse(edgeuse);
    CheckOutput(partners);
    CheckOutput(count);
    std::size_t written = 0;
    CEnumEdgeUsePartners walk(u);
    CEdgeUseBase* partner = nullptr;
    // Room in the array is tested before the walk advances, so no partner is fetched that could
    // not be stored. With room for 2 on a ring that yields 5, two entries are written and the
    // count is 2; with `len` 0 the count is 0 and nothing is written.
    for (uint32_t steps = 0; written < len && steps < CEdge::kMaxRingWalk && walk.Next(partner); ++steps) partners[written++] = EntityRef<PDEdgeUseRef>(partner);
    *count = written;
  });
}

PDResult PDEdgeUseGetStartVertexNormal(PDEdgeUseRef edgeuse, PDVector3D* normal) {
  PD_EDGE_USES_USE_FRAME;
  return StartNormal(edgeuse, normal, false);
}

PDResult PDEdgeUseGetEndVertexNormal(PDEdgeUseRef edgeuse, PDVector3D* normal) {
  PD_EDGE_USES_USE_FRAME;
  return StartNormal(edgeuse, normal, true);
}

}  // extern "C"

#undef PD_EDGE_USES_USE_FRAME
