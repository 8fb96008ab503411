/*
 * Spreads one orientation over each connected group of faces. The first unmarked face met in the
 * entity slots is set unreversed, and a face reached across an edge takes its bit from the face it
 * was reached through. The marks tell which faces are settled, so a face is set once and the walk
 * ends even where faces form a ring.
 */
#include "SolidOrientation.h"

#include "Component.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"

#include <memory>
#include <vector>

namespace solid_orientation_detail {

constexpr uint32_t kMarks = CDrawingElement::kOrientationMarks;
constexpr uint32_t kVisited = CDrawingElement::kOrientationVisited;

bool IsMarked(const CFace& face) noexcept { return (face.GetPassMarks() & kMarks) != 0; }
// Bit 10 set, bits 11 and 12 cleared.
void MarkVisited(CFace& face) noexcept { face.SetPassMarks(kMarks, kVisited); }

// An object whose record is its class's own is of that class: no search through the class tree.
CEdgeUse* AsEdgeUse(CEdgeUseBase* use) {
  if (use == nullptr) return nullptr;
  return use->GetRuntimeClass() == &CEdgeUse::s_runtimeClass ? static_cast<CEdgeUse*>(use) : dynamic_cast<CEdgeUse*>(use);
}
CFace* AsFaceOf(CFaceBase* face) {
  if (face == nullptr) return nullptr;
  return face->GetRuntimeClass() == &CFace::s_runtimeClass ? static_cast<CFace*>(face) : dynamic_cast<CFace*>(face);
}

}  // namespace solid_orientation_detail

void OrientSolidFaces(CComponent& component) {
  using namespace solid_orientation_detail;
  // Has to precede the walk: a face still marked from an earlier pass would be skipped and keep
  // its old bit.
  component.ClearFaceMarks();
  std::vector<CFace*> work;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    CFace* start = AsFace(element);
    if (start == nullptr || IsMarked(*start)) continue;
    MarkVisited(*start);
    start->SetSecondFlag(false);
    work.clear();
    work.push_back(start);
    // The list grows while it is walked.
    for (std::size_t next = 0; next < work.size(); ++next) {
      CFace* face = work[next];
      std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
      for (CEdge* edge = nullptr; edges != nullptr && edges->Next(edge);) {
        if (edge == nullptr) continue;
        CEdgeUse* first = AsEdgeUse(edge->GetFirstEdgeUse());
        if (first == nullptr) continue;
        CEdgeUse* partner = first->GetPartnerUse();
        // With no partner the one use stands in for both, so the neighbour comes out as the face
        // itself, already marked, and is skipped.
        if (partner == nullptr) partner = first;
        CFace* neighbour = AsFaceOf(first->GetFace() == face ? partner->GetFace() : first->GetFace());
        if (neighbour == nullptr || IsMarked(*neighbour)) continue;
        MarkVisited(*neighbour);
        work.push_back(neighbour);
        // Uses running the same way need opposite face bits, uses running opposite ways need equal
        // ones. With both uses and this face unreversed, true != false reverses the neighbour.
        neighbour->SetSecondFlag((first->IsReversed() == partner->IsReversed()) != face->IsReversed());
      }
    }
  }
}
