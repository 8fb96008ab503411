// Loops: the edge uses, edges and vertices of a face's boundary ring, its face, flags and
// winding; and the openings the face family copies out.
#include "ApiFrame.h"
#include "Edge.h"
#include "Loop.h"
#include "Openings.h"
#include "ValueConversion.h"
#include "plandrix/PDLoop.h"

#include <algorithm>

namespace plandrix::pdapi::loops_detail {

// loop 2, array or count 3; then at most `len` items of the ring, in ring order.
template <class ItemRef, class Item>
PDResult ListOfLoop(PDLoopRef loop, std::size_t len, ItemRef items[], std::size_t* count, Item&& item) {
  // The three ring lists share this body and differ only in `item`, which picks what to list from
  // an edge use. What `take` returns is handed back to the walk over the ring, so the inner return
  // must stay.
  return ListOfEntity<CLoop>(loop, len, items, count, [&](const CLoop& l, auto&& take) {
    l.ForEachEdgeUse([&](CEdgeUse* use) { return take(item(*use)); });
  });
}

// Checks the handle before following it, so callers run it first and a bad opening is reported
// ahead of a bad output.
const Opening& OpeningOf(PDOpeningRef opening) {
  CheckSubject(opening);
  return *ObjectOf<Opening>(opening);
}

}  // namespace plandrix::pdapi::loops_detail

#define PD_LOOPS_USE_FRAME         \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::loops_detail

extern "C" {

PDResult PDLoopGetEdgeUses(PDLoopRef loop, size_t len, PDEdgeUseRef uses[], size_t* count) {
  PD_LOOPS_USE_FRAME;
  // Lists the address of the loop's own edge use, which is why the parameter must be a reference:
  // a copy would be gone when the lambda returns.
  return ListOfLoop(loop, len, uses, count, [](const CEdgeUse& use) { return &use; });
}

PDResult PDLoopGetEdges(PDLoopRef loop, size_t len, PDEdgeRef edges[], size_t* count) {
  PD_LOOPS_USE_FRAME;
  return ListOfLoop(loop, len, edges, count, [](const CEdgeUse& use) { return use.GetEdge(); });
}

PDResult PDLoopGetVertices(PDLoopRef loop, size_t len, PDVertexRef vertices[], size_t* count) {
  PD_LOOPS_USE_FRAME;
  // Taking only the start of each use names each corner of the ring once: four uses give four
  // vertices, not eight ends.
  return ListOfLoop(loop, len, vertices, count, [](const CEdgeUse& use) { return use.GetStartVertex(); });
}

PDResult PDLoopGetNumVertices(PDLoopRef loop, size_t* count) {
  PD_LOOPS_USE_FRAME;
  // A closed ring has as many vertices as edge uses, so the uses are counted. The same number is
  // the array length that holds the full lists of uses, edges or vertices.
  return ReadOfEntity<CLoop>(loop, count, [](const CLoop& l) { return CountFromCore(l.GetNumEdgeUses()); });
}

PDResult PDLoopGetFace(PDLoopRef loop, PDFaceRef* face) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    CheckSubject(loop);
    CheckCreate(face);
    *face = EntityRef<PDFaceRef>(static_cast<const CLoop*>(EntityOf(loop))->GetFace());
  });
}

PDResult PDLoopIsOuterLoop(PDLoopRef loop, bool* outer) {
  PD_LOOPS_USE_FRAME;
  return ReadOfEntity<CLoop>(loop, outer, [](const CLoop& l) { return l.IsOuter(); });
}

PDResult PDLoopIsConvex(PDLoopRef loop, bool* convex) {
  PD_LOOPS_USE_FRAME;
  return ReadOfEntity<CLoop>(loop, convex, [](const CLoop& l) { return l.IsConvex(); });
}

PDResult PDLoopGetWinding(PDLoopRef loop, const PDVector3D* vector, PDLoopWinding* winding) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    CheckSubject(loop);
    CheckInput(vector);
    CheckOutput(winding);
    // The direction is judged against the caller's vector. There are just two results, so whatever
    // the core does not call counterclockwise is reported as clockwise.
    const bool ccw = static_cast<const CLoop*>(EntityOf(loop))->IsCounterClockwise(ToCore(*vector));
    *winding = ccw ? PDLoopWinding_CCW : PDLoopWinding_CW;
  });
}

PDResult PDLoopIsEdgeReversed(PDLoopRef loop, PDEdgeRef edge, bool* reversed) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    CheckSubject(loop);
    CheckSubject(edge);
    CheckOutput(reversed);
    // Reversal belongs to an edge's use in one loop, not to the edge. An edge shared by two faces
    // can run forward in one loop and backward in the other, so the use in this loop is looked up
    // first.
    const auto* use = static_cast<const CEdge*>(EntityOf(edge))->FindEdgeUseInLoop(static_cast<const CLoop*>(EntityOf(loop)));
    // No use means that the edge is not part of this loop; *reversed is then left unwritten.
    if (use == nullptr) Fail(PD_ERROR_GENERIC);
    *reversed = static_cast<const CEdgeUse*>(use)->IsReversed();
  });
}

PDResult PDOpeningGetNumPoints(PDOpeningRef opening, size_t* count) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    const Opening& o = OpeningOf(opening);
    CheckOutput(count);
    *count = o.points.size();
  });
}

PDResult PDOpeningGetPoints(PDOpeningRef opening, size_t len, PDPoint3D points[], size_t* count) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    const Opening& o = OpeningOf(opening);
    CheckOutput(points);
    CheckOutput(count);
    // An opening of 4 points with a len of 3 gives 3 points and a count of 3. A len of 0 copies
    // nothing, but the array must still pass its check.
    const std::size_t written = std::min(len, o.points.size());
    std::copy_n(o.points.begin(), written, points);
    *count = written;
  });
}

PDResult PDOpeningRelease(PDOpeningRef* opening) {
  PD_LOOPS_USE_FRAME;
  return Run([&] {
    CheckRelease(opening);
    // The opening is the caller's own copy, so only that copy is deleted.
    delete ObjectOf<Opening>(*opening);
    opening->ptr = nullptr;
  });
}

}  // extern "C"

#undef PD_LOOPS_USE_FRAME
