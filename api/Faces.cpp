// Faces: made free-standing from points and loop inputs, holes cut into them, and their loops,
// measures, materials, openings, glued components and UV helpers read.
#include "ApiFrame.h"
#include "Component.h"
#include "Edge.h"
#include "EntityKinds.h"
#include "EntityRoutines.h"
#include "Face.h"
#include "FaceEditing.h"
#include "FaceOpenings.h"
#include "GeometryInput.h"
#include "Loop.h"
#include "Material.h"
#include "OperationScope.h"
#include "Openings.h"
#include "Plane3d.h"
#include "Relationship.h"
#include "TextureRefs.h"
#include "ValueConversion.h"
#include "Vertex.h"
#include "plandrix/PDDrawingElement.h"
#include "plandrix/PDFace.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace plandrix::pdapi::faces_detail {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

// Builds faces and holes from point arrays and loop inputs, and answers questions about a face
// through the C interface. Both building paths make a MadeRing of vertices and edges that belong
// to no component, test that it encloses an area, and erase it again when it does not. A loop
// input is deleted only after the build has succeeded, so after a failure the caller still owns
// it. The queries check the face before the output, and the list queries hand their items one by
// one to a take callback that can end the walk.
constexpr int32_t kCreateOperation = 83;
constexpr int32_t kChangeOperation = 92;

// The cast tests neither null nor kind, so callers run CheckSubject or CheckRelease on the
// reference first.
CFace* FaceOf(PDFaceRef face) noexcept { return static_cast<CFace*>(EntityOf(face)); }

// Fewer than three indices, edge properties that do not pair with them, or a curve naming an
// edge position past them.
bool IsUsable(const LoopInput& loop) {
  const std::size_t n = loop.VertexIndices().size();
  if (n < 3 || loop.EdgeProperties().size() != n) return false;
  for (const std::vector<uint64_t>& run : loop.Curves()) {
    for (uint64_t position : run) {
      // Curves name edge positions, not vertex indices: with n = 4 the positions 0 to 3 pass and 4
      // makes the whole input unusable.
      if (position >= n) return false;
    }
  }
  return true;
}

// The loop input behind *loop: 1 for a null pointer, 2 for an invalid or unusable input.
const LoopInput& CheckLoop(const PDLoopInputRef* loop) {
  CheckInput(loop);
  CheckSubject(*loop);
  return *ObjectOf<LoopInput>(*loop);
}
// Kept apart from CheckLoop so that a caller can check its other arguments in between:
// PDFaceCreate tests the face reference after the loop reference but before the loop's content.
void CheckUsable(const LoopInput& loop) {
  if (!IsUsable(loop)) Fail(PD_ERROR_INVALID_INPUT);
}

// One new vertex per loop position and the loop's edges over them, without a container.
struct MadeRing {
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;

  MadeRing(const LoopInput& loop, const PDPoint3D points[]) {
    vertices.reserve(loop.VertexIndices().size());
    // The loop's indices select the points: indices 4, 7, 9 read points[4], points[7] and
    // points[9] into ring positions 0, 1 and 2.
    for (uint64_t index : loop.VertexIndices()) vertices.push_back(new CVertex(ToCore(points[index])));
    // The null container keeps the edges out of any component, so a rejected ring can be erased
    // without touching a model.
    MakeLoopEdges(loop, vertices, nullptr, edges);
    // MakeLoopEdges leaves null where two neighbouring vertices are one. After this step an edge's
    // index may no longer match its loop position, and there may be fewer edges than vertices, so
    // callers count the edges again: four positions with one null leave three edges, still enough.
    std::erase(edges, nullptr);
  }
  std::vector<CPoint3d> Points() const {
    std::vector<CPoint3d> points;
    points.reserve(vertices.size());
    for (const CVertex* vertex : vertices) points.push_back(vertex->GetPosition());
    return points;
  }
  // Loose vertices first: an edge's erase takes the vertices it leaves without edges.
  void Erase() {
    for (CVertex* vertex : vertices) {
      if (!vertex->HasEdges()) vertex->Erase();
    }
    for (CEdge* edge : edges) edge->Erase();
    vertices.clear();
    edges.clear();
  }
};

// Answers a face that belongs to no component, or leaves through Fail with everything it made
// erased.
CFace* MakeFace(const LoopInput& loop, const PDPoint3D points[]) {
  OperationScope scope(kCreateOperation);
  MadeRing ring(loop, points);
  CPlane3d plane(0, 0, 1, 0);
  // The starting plane is only a placeholder that FitToPoints replaces. Points that no plane can
  // be fitted to end the same way as a ring with fewer than three edges.
  if (ring.edges.size() < 3 || !plane.FitToPoints(ring.Points())) {
    ring.Erase();
    Fail(PD_ERROR_GENERIC);
  }
  // The face's outer loop is the loop the edges make about the plane: without area the face goes
  // again before anybody holds it.
  auto* face = new CFace(static_cast<int32_t>(ring.edges.size()), ring.edges.data(), plane);
  const CLoop* outer = face->GetOuterLoop();
  if (outer == nullptr || !outer->HasNonZeroArea(plane.Normal())) {
    // The face goes before the ring because its loop is built over the ring's edges.
    face->Erase();
    ring.Erase();
    Fail(PD_ERROR_GENERIC);
  }
  return face;
}

PDResult CreateFace(PDFaceRef* face, const PDPoint3D vertices[], const LoopInput& loop) {
  CheckInput(vertices);
  CheckCreate(face);
  CheckUsable(loop);
  face->ptr = MakeFace(loop, vertices);
  return PD_ERROR_NONE;
}

// Face lists: at most len items loop by loop, the slots after them set to null.
template <class ItemRef, class Item>
PDResult ListOfFace(PDFaceRef face, std::size_t len, ItemRef items[], std::size_t* count, Item&& item) {
  const PDResult result = ListOfEntity<CFace>(face, len, items, count, [&](const CFace& f, auto&& take) {
    bool more = true;
    for (const CLoop* loop : f.GetLoops()) {
      if (loop == nullptr) continue;
      // The assignment is also the callback's answer, so a refused item ends the walk of this loop
      // and, through `more`, keeps the loops behind it from being visited.
      loop->ForEachEdgeUse([&](CEdgeUse* use) { return more = take(item(*use)); });
      if (!more) return;
    }
  });
  if (result == PD_ERROR_NONE) {
    // With len 6 and four items found, slots 4 and 5 become null. After a failure neither the
    // count nor the items can be relied on, hence the test of the result above.
    for (std::size_t i = *count; i < len; ++i) items[i] = ItemRef{nullptr};
  }
  return result;
}

std::size_t CountOpenings(const CFace& face) {
  // The enumerator belongs to the caller, so the unique_ptr frees it; a face that gives none
  // counts as having no openings.
  std::unique_ptr<CEnumOpeningLoopFace> openings(face.NewOpeningEnumerator(nullptr));
  return openings ? CountFromCore(openings->GetCount()) : 0;
}

// The component instances, groups and images the face drives, in relationship order.
template <class Take>
void ForEachGlued(const CFace& face, Take&& take) {
  std::vector<CRelationship*> relationships;
  face.GetDrivenEntities(relationships);
  for (const CRelationship* relationship : relationships) {
    const CEntity* driven = relationship != nullptr ? relationship->GetDriven() : nullptr;
    // The kind is tested before take is called, so a driven entity of another kind is skipped
    // without using up a slot or ending the walk.
    if ((IsInstanceOrGroup(driven) || IsImage(driven)) && !take(driven)) return;
  }
}

PDResult SideAffine(PDFaceRef face, bool* affine, bool front) {
  return Run([&] {
    CheckSubject(face);
    CheckOutput(affine);
    const CFace& f = *FaceOf(face);
    // A side without a material has no mapping to judge: the output becomes false and the result
    // is PD_ERROR_NO_DATA, which callers need to tell it from a projective mapping.
    if ((front ? f.GetMaterial() : f.GetBackMaterial()) == nullptr) {
      *affine = false;
      Fail(PD_ERROR_NO_DATA);
    }
    FaceTextureMapping mapping;
    f.GetTextureMapping(front, mapping);
    *affine = !mapping.projective;
  });
}

PDResult MakeUVHelper(PDFaceRef face, bool front, bool back, PDTextureWriterRef writer, int handle,
                      PDUVHelperRef* helper) {
  return Run([&] {
    CheckSubject(face);
    CheckOutput(helper);
    // The unique_ptr owns the helper until Setup has returned, so an exception there frees it and
    // leaves the caller's reference unchanged.
    auto made = std::make_unique<UVHelper>();
    made->Setup(FaceOf(face), front, back, TextureWriterOf(writer), handle);
    helper->ptr = made.release();
  });
}

}  // namespace plandrix::pdapi::faces_detail

// The exported functions stand outside the namespaces, so each takes the names in for its own body
// only. The last line has no semicolon because the place of use supplies it.
#define PD_FACES_USE_FRAME         \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::faces_detail

extern "C" {

PDResult PDFaceCreate(PDFaceRef* face, const PDPoint3D vertices[], PDLoopInputRef* outer_loop) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckInput(vertices);
    const LoopInput& loop = CheckLoop(outer_loop);
    // The result needs no test: CreateFace reports failure by leaving through Fail, which skips
    // the deletion below and keeps the input with the caller.
    CreateFace(face, vertices, loop);
    delete ObjectOf<LoopInput>(*outer_loop);
    outer_loop->ptr = nullptr;
  });
}

PDResult PDFaceCreateSimple(PDFaceRef* face, const PDPoint3D vertices[], size_t len) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckInput(vertices);
    CheckCreate(face);
    LoopInput loop;
    // Corner i is simply point i. A len of 2 gives only two indices, which CheckUsable rejects.
    for (std::size_t i = 0; i < len; ++i) loop.AddVertexIndex(i);
    CheckUsable(loop);
    face->ptr = MakeFace(loop, vertices);
  });
}

PDResult PDFaceAddInnerLoop(PDFaceRef face, const PDPoint3D vertices[], PDLoopInputRef* loop) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckInput(vertices);
    const LoopInput& input = CheckLoop(loop);
    CheckUsable(input);
    CFace& f = *FaceOf(face);
    {
      OperationScope scope = OperationScope::ForEntity(kChangeOperation, &f);
      MadeRing ring(input, vertices);
      // No plane is fitted for a hole. Its loop is made about the face's own normal, and the area
      // test below uses the same normal.
      auto* hole = ring.edges.size() < 3
                       ? nullptr
                       : new CLoop(static_cast<int32_t>(ring.edges.size()), ring.edges.data(), f.GetNormal());
      if (hole == nullptr || !hole->HasNonZeroArea(f.GetNormal())) {
        if (hole != nullptr) hole->Erase();
        ring.Erase();
        Fail(PD_ERROR_GENERIC);
      }
      // The edges join the face's component only once the hole has passed its tests. A
      // free-standing face has no such parent, so its hole's edges stay loose and PDFaceRelease
      // collects them.
      if (auto* container = dynamic_cast<CComponent*>(f.GetParent())) {
        for (CEdge* edge : ring.edges) container->AddEntity(edge);
      }
      f.AddInnerLoop(hole);
    }
    delete ObjectOf<LoopInput>(*loop);
    loop->ptr = nullptr;
  });
}

PDResult PDFaceGetArea(PDFaceRef face, double* area) {
  PD_FACES_USE_FRAME;
  return ReadOfEntity<CFace>(face, area, [](const CFace& f) { return f.GetArea(); });
}

PDResult PDFaceGetAreaWithTransform(PDFaceRef face, const PDTransformation* t, double* area) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckOutput(area);
    // A missing transformation still sets the area to 0 before the call fails.
    if (t == nullptr) {
      *area = 0;
      Fail(PD_ERROR_NULL_POINTER_INPUT);
    }
    const kestor::geometry::CTransformation3d transformation = ToCore(*t);
    *area = FaceOf(face)->GetArea(&transformation);
  });
}

PDResult PDFaceGetPlane(PDFaceRef face, PDPlane3D* plane) {
  PD_FACES_USE_FRAME;
  return ReadOfEntity<CFace>(face, plane, [](const CFace& f) { return FromCore(f.GetPlane()); });
}

PDResult PDFaceGetNormal(PDFaceRef face, PDVector3D* normal) {
  PD_FACES_USE_FRAME;
  return ReadOfEntity<CFace>(face, normal, [](const CFace& f) { return FromCore(f.GetNormal()); });
}

PDResult PDFaceGetOuterLoop(PDFaceRef face, PDLoopRef* loop) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckCreate(loop);
    *loop = EntityRef<PDLoopRef>(FaceOf(face)->GetOuterLoop());
  });
}

PDResult PDFaceGetInnerLoops(PDFaceRef face, size_t len, PDLoopRef loops[], size_t* count) {
  PD_FACES_USE_FRAME;
  const PDResult result = ListOfEntity<CFace>(face, len, loops, count, [](const CFace& f, auto&& take) {
    // Loop 0 is the outer loop, so a face with three loops lists loops 1 and 2, matching the 3 - 1
    // = 2 of PDFaceGetNumInnerLoops.
    for (int32_t i = 1; i < f.GetNumLoops(); ++i) {
      if (!take(f.GetLoop(i))) return;
    }
  });
  if (result == PD_ERROR_NONE) {
    for (std::size_t i = *count; i < len; ++i) loops[i] = PDLoopRef{nullptr};
  }
  return result;
}

PDResult PDFaceGetNumInnerLoops(PDFaceRef face, size_t* count) {
  PD_FACES_USE_FRAME;
  // A face without any loop has no inner loop either, not one less than none.
  return ReadOfEntity<CFace>(face, count, [](const CFace& f) { return CountFromCore(f.GetNumLoops() - 1); });
}

PDResult PDFaceGetEdges(PDFaceRef face, size_t len, PDEdgeRef edges[], size_t* count) {
  PD_FACES_USE_FRAME;
  // There is one item per edge use, so a seam edge, used twice by the face, is listed twice.
  return ListOfFace(face, len, edges, count, [](const CEdgeUse& use) { return use.GetEdge(); });
}

PDResult PDFaceGetEdgeUses(PDFaceRef face, size_t len, PDEdgeUseRef uses[], size_t* count) {
  PD_FACES_USE_FRAME;
  return ListOfFace(face, len, uses, count, [](const CEdgeUse& use) { return &use; });
}

PDResult PDFaceGetVertices(PDFaceRef face, size_t len, PDVertexRef vertices[], size_t* count) {
  PD_FACES_USE_FRAME;
  // Taking only the start vertex of each use keeps a corner shared by two consecutive edges from
  // being listed for both.
  return ListOfFace(face, len, vertices, count, [](const CEdgeUse& use) { return use.GetStartVertex(); });
}

PDResult PDFaceGetNumEdges(PDFaceRef face, size_t* count) {
  PD_FACES_USE_FRAME;
  // The edge, edge use and vertex counts all answer this one number, since the other two functions
  // forward here.
  return ReadOfEntity<CFace>(face, count, [](const CFace& f) { return CountFromCore(f.GetNumVertices()); });
}

PDResult PDFaceGetNumEdgeUses(PDFaceRef face, size_t* count) { return PDFaceGetNumEdges(face, count); }

PDResult PDFaceGetNumVertices(PDFaceRef face, size_t* count) { return PDFaceGetNumEdges(face, count); }

PDResult PDFaceGetNumOpenings(PDFaceRef face, size_t* count) {
  PD_FACES_USE_FRAME;
  return ReadOfEntity<CFace>(face, count, [](const CFace& f) { return CountOpenings(f); });
}

PDResult PDFaceGetOpenings(PDFaceRef face, size_t len, PDOpeningRef openings[], size_t* count) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckOutput(openings);
    CheckOutput(count);
    std::unique_ptr<CEnumOpeningLoopFace> found(FaceOf(face)->NewOpeningEnumerator(nullptr));
    // The openings stay owned here until all are built, so an exception halfway frees them and
    // leaves the caller's array unwritten.
    std::vector<std::unique_ptr<Opening>> made;
    std::vector<double> coordinates;
    const COpeningLoop* loop = nullptr;
    // The size is tested before Next, so the enumerator does not move past the last opening that
    // fits. An opening without a loop still takes a slot, with no points.
    while (found && made.size() < len && found->Next(loop)) {
      auto opening = std::make_unique<Opening>();
      if (loop != nullptr && loop->GetLoop() != nullptr) {
        const std::size_t n = CountFromCore(loop->GetLoop()->GetNumEdgeUses());
        // Three doubles per edge use: four uses need 12, and point 2 is read from positions 6, 7
        // and 8.
        coordinates.assign(3 * n, 0.0);
        loop->GetPoints(coordinates.data(), false);
        opening->points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          opening->points.push_back(PDPoint3D{coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]});
        }
      }
      made.push_back(std::move(opening));
    }
    // Ownership passes to the caller here; slots from made.size() on are not written.
    for (std::size_t i = 0; i < made.size(); ++i) openings[i] = PDOpeningRef{made[i].release()};
    *count = made.size();
  });
}

PDResult PDFaceIsComplex(PDFaceRef face, bool* complex) {
  PD_FACES_USE_FRAME;
  // A face without any loop also counts as complex. The openings are enumerated only when the loop
  // count has not already decided.
  return ReadOfEntity<CFace>(face, complex, [](const CFace& f) { return f.GetNumLoops() != 1 || CountOpenings(f) > 0; });
}

PDResult PDFaceGetFrontMaterial(PDFaceRef face, PDMaterialRef* material) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    // The front material is the one the face carries as a drawing element, so the general function
    // serves it; the back material has its own slot in the face.
    return PDDrawingElementGetMaterial(PDDrawingElementRef{face.ptr}, material);
  });
}

PDResult PDFaceGetBackMaterial(PDFaceRef face, PDMaterialRef* material) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckOutput(material);
    const CMaterialBase* back = FaceOf(face)->GetBackMaterial();
    if (back == nullptr) Fail(PD_ERROR_NO_DATA);
    *material = EntityRef<PDMaterialRef>(back);
  });
}

PDResult PDFaceSetFrontMaterial(PDFaceRef face, PDMaterialRef material) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    return PDDrawingElementSetMaterial(PDDrawingElementRef{face.ptr}, material);
  });
}

PDResult PDFaceSetBackMaterial(PDFaceRef face, PDMaterialRef material) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    auto* chosen = static_cast<CMaterialBase*>(EntityOf(material));
    // A material owned by a layer or an image is refused before the face is changed.
    if (chosen != nullptr && IsEntityOwnedMaterial(chosen)) Fail(PD_ERROR_INVALID_ARGUMENT);
    CFace* f = FaceOf(face);
    f->SetBackMaterial(chosen);
    // Adoption may rename the material when the manager already uses its name. It does nothing for
    // a face outside any model.
    if (chosen != nullptr) AdoptElementMaterial(f, chosen);
  });
}

PDResult PDFaceIsFrontMaterialAffine(PDFaceRef face, bool* affine) {
  PD_FACES_USE_FRAME;
  return SideAffine(face, affine, true);
}

PDResult PDFaceIsBackMaterialAffine(PDFaceRef face, bool* affine) {
  PD_FACES_USE_FRAME;
  return SideAffine(face, affine, false);
}

PDResult PDFaceGetAttachedDrawingElements(PDFaceRef face, size_t len, PDDrawingElementRef elements[], size_t* count) {
  PD_FACES_USE_FRAME;
  return ListOfEntity<CFace>(face, len, elements, count, [](const CFace& f, auto&& take) { ForEachGlued(f, take); });
}

PDResult PDFaceGetNumAttachedDrawingElements(PDFaceRef face, size_t* count) {
  PD_FACES_USE_FRAME;
  return ReadOfEntity<CFace>(face, count, [](const CFace& f) {
    std::size_t n = 0;
    // The comma expression counts the entity and then answers true, so the walk runs to its end.
    ForEachGlued(f, [&](const CEntity*) { return ++n, true; });
    return n;
  });
}

PDResult PDFaceGetUVHelper(PDFaceRef face, bool front, bool back, PDTextureWriterRef writer, PDUVHelperRef* helper) {
  PD_FACES_USE_FRAME;
  return MakeUVHelper(face, front, back, writer, 0, helper);
}

PDResult PDFaceGetUVHelperWithTextureHandle(PDFaceRef face, bool front, bool back, PDTextureWriterRef writer,
                                            int texture_handle, PDUVHelperRef* helper) {
  PD_FACES_USE_FRAME;
  return MakeUVHelper(face, front, back, writer, texture_handle, helper);
}

PDResult PDFaceReverse(PDFaceRef face) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    FaceOf(face)->Reverse();
  });
}

PDResult PDFaceRelease(PDFaceRef* face) {
  PD_FACES_USE_FRAME;
  return Run([&] {
    CheckRelease(face);
    CFace* f = FaceOf(*face);
    {
      OperationScope scope = OperationScope::ForEntity(kChangeOperation, f);
      // A free-standing face's edges have nobody else to release them. A seam edge is used twice
      // but erased once.
      std::vector<CEdge*> edges;
      // This must happen before DeleteElement, as the loops that lead to the edges belong to the
      // face. Inside a model the list stays empty and the edges remain in their component.
      if (f->GetModel() == nullptr) {
        std::unordered_set<const CEdge*> seen;
        for (const CLoop* loop : f->GetLoops()) {
          if (loop == nullptr) continue;
          loop->ForEachEdgeUse([&](CEdgeUse* use) {
            CEdge* edge = use->GetEdge();
            // The set only filters repeats; the vector keeps the order of first use, so the edges
            // are erased in loop order.
            if (edge != nullptr && seen.insert(edge).second) edges.push_back(edge);
            return true;
          });
        }
      }
      DeleteElement(*f);
      for (CEdge* edge : edges) {
        // An edge that has a parent component is left to it. The others go together with their own
        // material when nothing else uses that.
        if (edge->GetParent() == nullptr) ReleaseElementWithMaterial(edge);
      }
    }
    face->ptr = nullptr;
  });
}

}  // extern "C"

#undef PD_FACES_USE_FRAME
