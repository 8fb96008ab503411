// Vertices: position, and the edges, faces and loops that meet at a vertex.
#include "ApiFrame.h"
#include "Edge.h"
#include "ValueConversion.h"
#include "Vertex.h"
#include "plandrix/PDVertex.h"

namespace plandrix::pdapi::vertices_detail {

// vertex 2, array or count 3; then at most `len` items of the walk, in its order.
template <class ItemRef, class Walk>
PDResult ListOfVertex(PDVertexRef vertex, std::size_t len, ItemRef items[], std::size_t* count, Walk&& walk) {
  // Naming CVertex here fixes the type handed to the walk, so the three list functions below
  // differ only in the enumerator they build.
  return ListOfEntity<CVertex>(vertex, len, items, count, walk);
}

// Calls `take` for each item of the enumerator until it answers false.
template <class Enumerator, class Item, class Take>
void Walk(Enumerator& enumerator, Take&& take) {
  // Item appears in no parameter, so it cannot be deduced and callers must name it; it has to be a
  // pointer type, since null marks an entry to pass over.
  Item item = nullptr;
  while (enumerator.Next(item)) {
    // A null entry is skipped without being offered and does not end the walk; only a refusal
    // does. For A, null, B with a `take` that refuses its second item, A is taken, null passed
    // over, and B refused, which returns.
    if (item != nullptr && !take(item)) return;
  }
}

}  // namespace plandrix::pdapi::vertices_detail

// The exported functions stand at global scope, so each body opens the namespaces for itself and
// the names do not spill into the rest of the file.
#define PD_VERTICES_USE_FRAME      \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::vertices_detail

extern "C" {

PDResult PDVertexGetPosition(PDVertexRef vertex, PDPoint3D* position) {
  PD_VERTICES_USE_FRAME;
  return ReadOfEntity<CVertex>(vertex, position, [](const CVertex& v) { return FromCore(v.GetPosition()); });
}

PDResult PDVertexSetPosition(PDVertexRef vertex, const PDPoint3D* position) {
  PD_VERTICES_USE_FRAME;
  return Run([&] {
    CheckSubject(vertex);
    CheckInput(position);
    // Both checks must come first: the cast verifies nothing at run time, and `position` is
    // dereferenced here. Coordinates go in unfiltered, NaN included.
    static_cast<CVertex*>(EntityOf(vertex))->SetPosition(ToCore(*position));
  });
}

PDResult PDVertexGetNumEdges(PDVertexRef vertex, size_t* count) {
  PD_VERTICES_USE_FRAME;
  return ReadOfEntity<CVertex>(vertex, count, [](const CVertex& v) { return static_cast<std::size_t>(v.GetNumEdges()); });
}

PDResult PDVertexGetNumFaces(PDVertexRef vertex, size_t* count) {
  PD_VERTICES_USE_FRAME;
  // A negative count reports 0; a plain cast would turn -1 into the largest size_t.
  return ReadOfEntity<CVertex>(vertex, count, [](const CVertex& v) { return CountFromCore(v.GetNumFaces()); });
}

PDResult PDVertexGetNumLoops(PDVertexRef vertex, size_t* count) {
  PD_VERTICES_USE_FRAME;
  return ReadOfEntity<CVertex>(vertex, count, [](const CVertex& v) { return CountFromCore(v.GetNumLoops()); });
}

PDResult PDVertexGetEdges(PDVertexRef vertex, size_t len, PDEdgeRef edges[], size_t* count) {
  PD_VERTICES_USE_FRAME;
  return ListOfVertex(vertex, len, edges, count, [](const CVertex& v, auto&& take) {
    // A named local, because Walk advances the enumerator through a non-const reference; each call
    // starts a new one.
    CEnumEdgeArray walk(v.GetEdgeList());
    Walk<CEnumEdgeArray, CEdge*>(walk, take);
  });
}

PDResult PDVertexGetFaces(PDVertexRef vertex, size_t len, PDFaceRef faces[], size_t* count) {
  PD_VERTICES_USE_FRAME;
  return ListOfVertex(vertex, len, faces, count, [](const CVertex& v, auto&& take) {
    CEnumFaceVertex walk(v);
    Walk<CEnumFaceVertex, CFaceBase*>(walk, take);
  });
}

PDResult PDVertexGetLoops(PDVertexRef vertex, size_t len, PDLoopRef loops[], size_t* count) {
  PD_VERTICES_USE_FRAME;
  return ListOfVertex(vertex, len, loops, count, [](const CVertex& v, auto&& take) {
    // Built from the vertex itself, not from a list as for edges.
    CEnumLoopVertex walk(v);
    Walk<CEnumLoopVertex, CLoopBase*>(walk, take);
  });
}

}  // extern "C"

#undef PD_VERTICES_USE_FRAME
