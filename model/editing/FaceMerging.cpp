// The face steps of the merge: stray holes of new faces and their neighbours, and coincident
// coplanar faces on the same side of an edge, resolved so that the region they share belongs to
// one face, labelled with whether the two agreed.
#include "MergeController.h"

#include "Component.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "Plane3d.h"
#include "Vertex.h"

#include <memory>

using kestor::geometry::CPoint3d;

namespace face_merging_detail {

constexpr double kTol = 0.001;
// Bits 7 to 9 of the flag word.
constexpr uint32_t kLabelShift = 7;
constexpr uint32_t kSameWay = 3;
constexpr uint32_t kOppositeWays = 6;
constexpr int32_t kStrictlyInside = 1;

void SetSolidLabel(CFace* face, uint32_t label) { face->SetCarriedFlags(label << kLabelShift); }

CLoop* LoopOf(const CEdgeUse* use) { return use != nullptr ? dynamic_cast<CLoop*>(use->GetLoop()) : nullptr; }
CFace* FaceOf(const CEdgeUse* use) { return use != nullptr ? dynamic_cast<CFace*>(use->GetFace()) : nullptr; }

// Faces with holes, in the order they were first added. Only they have stray holes to lose, and
// removing holes from one face gives none to another, so the rest are never kept.
class FaceList {
 public:
  void Add(CFace* face) {
    if (face != nullptr && HasHoles(face) && m_seen.Insert(face)) m_faces.push_back(face);
  }
  static bool HasHoles(const CFace* face) noexcept { return face->GetNumLoops() > 1; }
  const std::vector<CFace*>& Get() const noexcept { return m_faces; }

 private:
  std::vector<CFace*> m_faces;
  CPointerSet m_seen;
};

}  // namespace face_merging_detail

namespace fmd = face_merging_detail;

void CMergeController::ProcessNewFaces() {
  fmd::FaceList faces;
  for (CEntity* entity : *m_newEntities) {
    const int32_t classId = entity->GetClassId();
    if (classId == kClassFace) {
      auto* face = static_cast<CFace*>(entity);
      faces.Add(face);
      std::unique_ptr<CEnumEdgeUse> uses(face->NewEdgeUseEnumerator());
      for (CEdgeUseBase* base = nullptr; uses->Next(base);) {
        auto* use = dynamic_cast<CEdgeUse*>(base);
        if (use == nullptr) continue;
        CEnumEdgeUsePartners partners(*use);
        for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
          CFace* other = fmd::FaceOf(dynamic_cast<CEdgeUse*>(partner));
          if (other != nullptr && other != face && fmd::FaceList::HasHoles(other) &&
              other->GetPlane().IsEqual(face->GetPlane(), false, fmd::kTol)) {
            faces.Add(other);
          }
        }
      }
    } else if (classId == kClassEdge) {
      CEnumFaceEdge edgeFaces(*static_cast<CEdge*>(entity));
      for (CFaceBase* base = nullptr; edgeFaces.Next(base);) faces.Add(dynamic_cast<CFace*>(base));
    }
  }
  for (CFace* face : faces.Get()) {
    if (fmd::FaceList::HasHoles(face)) face->RemoveStrayInnerLoops();
  }
}

void CMergeController::MergeFacesAtCollectedEdges() {
  for (size_t slot = 0; slot < m_touchedEdges.GetSlotCount(); ++slot) {
    if (CEdge* edge = m_touchedEdges.GetSlot(slot)) MergeFacesAtEdge(edge);
  }
}

void CMergeController::MergeFacesAtEdge(CEdge* edge) {
  if (edge == nullptr || edge->GetNumFaces() < 2) return;
  std::vector<CEdgeUse*> uses;
  CEnumEdgeUseEdge enumerator(*edge);
  for (CEdgeUseBase* use = nullptr; enumerator.Next(use, true);) {
    if (auto* own = dynamic_cast<CEdgeUse*>(use)) uses.push_back(own);
  }
  // Uses that the merges erase are nulled here as they go.
  std::vector<CEdgeUse*>* savedSlots = m_useSlots;
  m_useSlots = &uses;
  for (size_t i = 0; i < uses.size(); ++i) {
    for (size_t j = i + 1; j < uses.size() && uses[i] != nullptr; ++j) {
      CEdgeUse* ui = uses[i];
      CEdgeUse* uj = uses[j];
      CFace* fi = fmd::FaceOf(ui);
      CFace* fj = fmd::FaceOf(uj);
      if (uj == nullptr || fi == nullptr || fj == nullptr || fi == fj) continue;
      if (!fi->GetPlane().IsEqual(fj->GetPlane(), false, fmd::kTol)) continue;
      const bool agree = fi->GetNormal().Dot(fj->GetNormal()) >= 0;
      // The same side of the edge: agreeing normals with uses running the same way, or opposed
      // normals with uses running opposite ways.
      if ((ui->IsReversed() == uj->IsReversed()) != agree) continue;
      if (m_newEntities->Contains(fi)) {
        MergeFacePair(uses[j], uses[i]);
      } else {
        MergeFacePair(uses[i], uses[j]);
      }
    }
  }
  m_useSlots = savedSlots;
}

bool CMergeController::PathInsideFace(CEdgeUse* first, CEdgeUse* last, const CFace* face) {
  if (first == nullptr || last == nullptr || face == nullptr) return false;
  if (first == last) {
    const CEdge* edge = first->GetEdge();
    return edge != nullptr && face->ClassifyPoint(edge->GetMidpoint(), fmd::kTol, false) == fmd::kStrictlyInside;
  }
  const auto* loop = fmd::LoopOf(first);
  const int32_t limit = loop != nullptr ? loop->GetNumEdgeUses() : 0;
  int32_t steps = 0;
  for (CEdgeUse* use = first; use != last; use = use->GetNext()) {
    if (use == nullptr || ++steps > limit) return false;
    const CVertex* vertex = use->GetEndVertex();
    if (vertex == nullptr || face->ClassifyPoint(vertex->GetPosition(), fmd::kTol, false) != fmd::kStrictlyInside) return false;
  }
  return true;
}

bool CMergeController::MergeFacePair(CEdgeUse*& slotA, CEdgeUse*& slotB) {
  CEdgeUse* useA = slotA;
  CEdgeUse* useB = slotB;
  CLoop* loopA = fmd::LoopOf(useA);
  CLoop* loopB = fmd::LoopOf(useB);
  CFace* faceA = fmd::FaceOf(useA);
  CFace* faceB = fmd::FaceOf(useB);
  if (loopA == nullptr || loopB == nullptr || faceA == nullptr || faceB == nullptr || faceA == faceB) return false;
  const bool effectiveA = useA->IsEffectivelyReversed();
  const bool effectiveB = useB->IsEffectivelyReversed();
  const bool flipped = useA->IsReversed() != useB->IsReversed();
  // Both loops then run the same way along the edge.
  if (flipped) faceB->Reverse();

  CEdgeUse* a1 = useA;
  CEdgeUse* b1 = useB;
  CEdgeUse* a2 = nullptr;
  CEdgeUse* b2 = nullptr;
  const int32_t run = CEdgeUse::GetCommonRun(a1, b1, a2, b2);
  const uint32_t label = effectiveA == effectiveB ? fmd::kSameWay : fmd::kOppositeWays;
  const int32_t countA = loopA->GetNumEdgeUses();
  const int32_t countB = loopB->GetNumEdgeUses();
  if (run > 0 && run == countA) {
    m_newEntities->Remove(faceA);
    faceA->RemoveFromComponent(m_component);
    slotA = nullptr;
    if (flipped) faceB->Reverse();
    fmd::SetSolidLabel(faceB, label);
    return true;
  }
  if (run > 0 && run == countB) {
    m_newEntities->Remove(faceB);
    faceB->RemoveFromComponent(m_component);
    slotB = nullptr;
    fmd::SetSolidLabel(faceA, label);
    return true;
  }
  if (run > 0 && PathInsideFace(a2->GetNext(), a1->GetPrevious(), faceB)) {
    // FB gives up the shared region: its run is replaced by the rest of FA, walked back.
    loopB->ReplaceRun(b1, b2, a1->GetPrevious(), a2->GetNext());
    fmd::SetSolidLabel(faceA, label);
    slotB = nullptr;
    faceB->ResetBounds();
    if (flipped) {
      faceA->Reverse();
      faceB->Reverse();
    }
    return true;
  }
  if (run > 0 && PathInsideFace(b2->GetNext(), b1->GetPrevious(), faceA)) {
    loopA->ReplaceRun(a1, a2, b1->GetPrevious(), b2->GetNext());
    fmd::SetSolidLabel(faceB, label);
    slotA = nullptr;
    faceA->ResetBounds();
    return true;
  }
  if (flipped) faceB->Reverse();
  return false;
}
