// The merge itself: gathering the new entities and the work set, the order of the steps, the face
// step with its warning, the glue step and the listener side. The vertex and edge steps are in
// EdgeMerging.cpp, the face merging in FaceMerging.cpp.
#include "MergeController.h"

#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Copier.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Entity.h"
#include "Face.h"
#include "FaceEditing.h"
#include "LargeBlock.h"
#include "Loop.h"
#include "Relationship.h"
#include "Tolerance.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <algorithm>
#include <memory>

using kestor::geometry::CBoundingBox3d;

namespace merge_controller_detail {

constexpr double kTol = 0.001;
constexpr const char* kWarnHiddenMerged = "Warn Hidden Merged";

bool IsPlacementClass(int32_t classId) {
  return classId == kClassComponentInstance || classId == kClassGroup || classId == kClassImage;
}

// An iterator over a list of faces, handed to hole placement.
class FaceListIterator final : public IEntityIterator {
 public:
  explicit FaceListIterator(const std::vector<CFace*>& faces) : m_faces(faces) {}
  void Reset() override { m_next = 0; }
  bool Next(CEntity*& entity) override {
    if (m_next >= m_faces.size()) return false;
    entity = m_faces[m_next++];
    return true;
  }

 private:
  const std::vector<CFace*>& m_faces;
  size_t m_next = 0;
};

// The set's elements as they are now, for a walk whose merges erase as it goes: in a large block
// sized once, so that a million-entity set takes no fresh heap pages for it at every merge.
kestor::mfc::LargeVector<CEntity*> Snapshot(const CEntitySet& set) {
  kestor::mfc::LargeVector<CEntity*> entities;
  entities.reserve(set.GetSize());
  for (CEntity* entity : set) entities.push_back(entity);
  return entities;
}

}  // namespace merge_controller_detail

namespace mcd = merge_controller_detail;

CMergeController::CMergeController(CComponent* component, CEntitySet* newEntities)
    : m_component(component), m_newEntities(newEntities) {
  if (auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager())) manager->AddListener(this);
  CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
}

CMergeController::~CMergeController() {
  CNotificationCenter::Instance().RemoveObserver(this);
  if (auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager())) manager->RemoveListener(this);
}

// --- listener ----------------------------------------------------------------------------------------

void CMergeController::OnNotification(const char*, void* data) {
  if (data != nullptr) OnErased(static_cast<CEntity*>(data));
}

void CMergeController::OnErased(CEntity* entity) {
  if (entity == nullptr) return;
  ++m_erasures;
  if (m_trackErasures) m_erasedMeanwhile.Insert(entity);
  if (m_newEntities != nullptr) m_newEntities->Remove(entity);
  const int32_t classId = entity->GetClassId();
  if (entity->IsDrawingElement()) {
    if (auto* element = dynamic_cast<CDrawingElement*>(entity)) m_workSet.Erase(element);
  }
  switch (classId) {
    case kClassEdge: {
      // Always dropped from the touched edges: a fold or a split may erase edges of other steps.
      m_touchedEdges.Erase(static_cast<CEdge*>(entity));
      break;
    }
    case kClassFace:
      if (m_repairFaces != nullptr) std::replace(m_repairFaces->begin(), m_repairFaces->end(), static_cast<CFace*>(entity), static_cast<CFace*>(nullptr));
      if (m_faceIndexBuilt) m_faceIndex.Remove(static_cast<CFace*>(entity));
      break;
    case kClassLoop:
      if (m_repairLoops != nullptr) {
        std::replace(m_repairLoops->begin(), m_repairLoops->end(), static_cast<CLoop*>(entity), static_cast<CLoop*>(nullptr));
      }
      break;
    case kClassEdgeUse:
      if (m_useSlots != nullptr) {
        std::replace(m_useSlots->begin(), m_useSlots->end(), static_cast<CEdgeUse*>(entity), static_cast<CEdgeUse*>(nullptr));
      }
      break;
    case kClassVertex:
      m_mergedVertices.Erase(static_cast<CVertex*>(entity));
      m_crossingVertices.erase(entity);
      if (m_goneVertices != nullptr && (m_goneFilter == nullptr || m_goneFilter->Contains(entity))) {
        m_goneVertices->Insert(entity);
      }
      break;
    case kClassCurve:
    case kClassArcCurve:
      m_liveCurves.erase(entity);
      break;
    default:
      if (mcd::IsPlacementClass(classId)) {
        if (const auto slot = m_placementSlots.find(entity); slot != m_placementSlots.end()) {
          m_placements[slot->second] = nullptr;
          m_placementSlots.erase(slot);
        }
      }
      break;
  }
}

void CMergeController::OnModelEvent(CPlandrixModel*) {
  if (m_newEntities != nullptr) m_newEntities->Clear();
  m_mergedVertices.Clear();
}

// --- small operations ---------------------------------------------------------------------------

void CMergeController::ReportProgress(double share, double count) {
  if (m_progress != nullptr && count > 0) m_progress->SetIncrement(share * m_progressScale / (count * 100.0));
}

void CMergeController::CheckCancel() {
  if (m_progress == nullptr) return;
  if (m_progress->IsCancelled()) throw -1;
  m_progress->Step();
}

void CMergeController::DropFromWorkSet(CDrawingElement* element) { m_workSet.Erase(element); }

// --- pointer set ------------------------------------------------------------------------------------

bool CPointerSet::Insert(const void* item) {
  if (m_inTable) {
    if (m_table.Find(Key(item)) != CFinderKeyTable::kNone) return false;
    m_table.Set(Key(item), 0);
    return true;
  }
  if (std::find(m_flat.begin(), m_flat.end(), item) != m_flat.end()) return false;
  if (m_flat.size() < kFlatLimit) {
    m_flat.push_back(item);
    return true;
  }
  SwitchToTable();
  m_table.Set(Key(item), 0);
  return true;
}

void CPointerSet::SwitchToTable() {
  for (const void* kept : m_flat) m_table.Set(Key(kept), 0);
  m_flat.clear();
  m_inTable = true;
}

void CPointerSet::Reserve(size_t count) {
  if (count <= kFlatLimit) return;
  if (!m_inTable) SwitchToTable();
  m_table.Reserve(count);
}

bool CPointerSet::Erase(const void* item) {
  if (m_inTable) {
    if (m_table.Find(Key(item)) == CFinderKeyTable::kNone) return false;
    m_table.Erase(Key(item));
    return true;
  }
  const auto found = std::find(m_flat.begin(), m_flat.end(), item);
  if (found == m_flat.end()) return false;
  m_flat.erase(found);
  return true;
}

bool CPointerSet::Contains(const void* item) const {
  if (m_inTable) return m_table.Find(Key(item)) != CFinderKeyTable::kNone;
  return std::find(m_flat.begin(), m_flat.end(), item) != m_flat.end();
}

void CPointerSet::Clear() noexcept {
  m_flat.clear();
  // The table's storage goes with it: a large set is cleared once.
  if (m_inTable) m_table = CFinderKeyTable();
  m_inTable = false;
}

// --- the merge ------------------------------------------------------------------------------------

void CMergeController::GatherNewEntities(bool withFaceEdges) {
  // The edges at the new faces' vertices, each once (a grid's edges meet four faces at each end),
  // told apart by a mark on each edge listed rather than by a table keyed by address. Room for
  // an edge per two new entities (a grid's vertices, edges and faces) at once, in a large block.
  constexpr uint32_t kListed = CDrawingElement::kTakenMark;
  kestor::mfc::LargeVector<CEdge*> ordered;
  struct ClearMarks {
    kestor::mfc::LargeVector<CEdge*>& edges;
    ~ClearMarks() {
      for (CEdge* edge : edges) edge->SetPassMarks(kListed, 0);
    }
  } clearMarks{ordered};
  if (withFaceEdges) ordered.reserve(m_newEntities->GetSize() / 2);
  m_newFaceCount = 0;
  for (CEntity* entity : *m_newEntities) {
    const int32_t classId = entity->GetClassId();
    if (classId == kClassVertex) {
      m_mergeBox.Add(static_cast<CVertex*>(entity)->GetPosition());
      continue;
    }
    if (!entity->IsDrawingElement()) continue;
    auto* element = dynamic_cast<CDrawingElement*>(entity);
    if (element == nullptr) continue;
    element->AccumulateBounds(m_mergeBox);
    if (classId != kClassFace) continue;
    ++m_newFaceCount;
    if (!withFaceEdges) continue;
    std::unique_ptr<CEnumVertex> vertices(static_cast<CFace*>(element)->NewVertexEnumerator());
    for (CVertex* vertex = nullptr; vertices->Next(vertex);) {
      if (vertex == nullptr) continue;
      for (CEdge* edge : vertex->GetEdgeList()) {
        if (edge == nullptr || (edge->GetPassMarks() & kListed) != 0) continue;
        ordered.push_back(edge);
        edge->SetPassMarks(kListed, kListed);
      }
    }
  }
  for (CEdge* edge : ordered) {
    edge->AccumulateBounds(m_mergeBox);
    m_newEntities->Insert(edge);
  }
  m_mergeBox.Expand(mcd::kTol);
}

void CMergeController::BuildWorkSet() {
  const OrderedSet<CDrawingElement*>& entities = m_component->GetEntities();
  m_workSet.Reserve(m_workSet.GetSlotCount() + entities.Size());
  // The merge asks for the box of every new face (here and for hole placement): the table that
  // keeps them is laid out once.
  CFace::ReserveCachedBoxes(m_newFaceCount);
  for (CDrawingElement* element : EntitySlots(entities)) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    const CBoundingBox3d box = element->GetBoundingBox();
    if (!box.Intersects(m_mergeBox)) continue;
    if (m_workSet.Insert(element)) {
      m_workBox.Add(box.Min());
      m_workBox.Add(box.Max());
    }
  }
}

bool CMergeController::Merge(bool glue, bool allowFreeFaces, bool intersect, CEntity* extraEntity) {
  SetRepairLists(nullptr, nullptr);
  m_mergeBox = CBoundingBox3d();
  if (m_component == nullptr || m_newEntities == nullptr) return false;
  GatherNewEntities(true);
  BuildWorkSet();
  if (intersect) IntersectNewEdges();
  if (glue) {
    for (CEntity* entity : *m_newEntities) {
      if (!mcd::IsPlacementClass(entity->GetClassId())) continue;
      if (auto* placement = dynamic_cast<CComponentInstance*>(entity)) {
        m_placementSlots.emplace(placement, m_placements.size());
        m_placements.push_back(placement);
      }
    }
  }
  const bool merged = MergeVertices(false);
  if (merged) MergeEdgesAtMergedVertices();
  SplitCurvesAtBranches();
  if (merged) {
    UpdateTouchedFaces();
    MergeFacesAtCollectedEdges();
  }
  ProcessNewFaces();
  const bool faces = m_findFaces && FindFaces(allowFreeFaces);
  const bool glued = glue && !m_placements.empty() && GlueInstances(extraEntity);
  if (intersect) {
    const kestor::mfc::LargeVector<CEntity*> entities = mcd::Snapshot(*m_newEntities);
    const uint64_t erasures = m_erasures;
    for (CEntity* entity : entities) {
      // Membership before the class: an entity a merge erased has left the set.
      if (!IsStillNew(entity, erasures) || entity->GetClassId() != kClassEdge) continue;
      MergeFacesAtEdge(static_cast<CEdge*>(entity));
    }
  }
  EraseUnusedCrossingVertices();
  return faces || !m_mergedVertices.IsEmpty() || glued;
}

bool CMergeController::MergeWithoutFaces() {
  SetRepairLists(nullptr, nullptr);
  m_mergeBox = CBoundingBox3d();
  if (m_component == nullptr || m_newEntities == nullptr) return false;
  GatherNewEntities(false);
  BuildWorkSet();
  const bool merged = MergeVertices(true);
  if (merged) MergeEdgesAtMergedVertices();
  SplitCurvesAtBranches();
  if (merged) UpdateTouchedFaces();
  EraseUnusedCrossingVertices();
  return merged;
}

void CMergeController::EraseUnusedCrossingVertices() {
  // A crossing vertex that no split took has no edge and no parent: nothing else would free it.
  std::vector<CVertex*> unused;
  for (const CEntity* entity : m_crossingVertices) {
    auto* vertex = static_cast<CVertex*>(const_cast<CEntity*>(entity));
    if (!vertex->HasEdges()) unused.push_back(vertex);
  }
  m_crossingVertices.clear();
  for (CVertex* vertex : unused) {
    m_newEntities->Remove(vertex);
    vertex->Erase();
  }
}

// --- face step ------------------------------------------------------------------------------------

bool CMergeController::FindFaces(bool allowFreeFaces) {
  const bool merged = !m_mergedVertices.IsEmpty();
  const double items = merged ? static_cast<double>(m_newEntities->GetSize() + m_touchedEdges.GetSize())
                              : 2.0 * static_cast<double>(m_newEntities->GetSize());
  ReportProgress(30.0, items);

  CFaceFinder finder(m_component);
  finder.SetIncludeFoundFaces(m_recordFoundFaces);
  if (merged) {
    // The pending edges are the touched edges live now; nothing adds to them meanwhile, and an
    // erased one leaves its slot empty.
    kestor::mfc::LargeVector<uint32_t> pending;
    pending.reserve(m_touchedEdges.GetSize());
    for (size_t slot = 0; slot < m_touchedEdges.GetSlotCount(); ++slot) {
      if (m_touchedEdges.GetSlot(slot) != nullptr) pending.push_back(static_cast<uint32_t>(slot));
    }
    for (const uint32_t slot : pending) {
      if (CEdge* edge = m_touchedEdges.GetSlot(slot); edge != nullptr && (edge->GetNumFaces() == 0 || m_newEntities->Contains(edge))) {
        finder.SetPlaceHoles(true);
        finder.FindFaces(edge, !allowFreeFaces);
      }
      CheckCancel();
    }
  } else {
    const kestor::mfc::LargeVector<CEntity*> entities = mcd::Snapshot(*m_newEntities);
    const uint64_t erasures = m_erasures;
    for (CEntity* entity : entities) {
      if (IsStillNew(entity, erasures) && entity->GetClassId() == kClassEdge) {
        auto* edge = static_cast<CEdge*>(entity);
        if (edge->GetNumFaces() == 0) {
          finder.SetPlaceHoles(true);
          finder.FindFaces(edge, !allowFreeFaces);
        }
      }
      CheckCancel();
    }
  }

  bool hidden = false;
  bool hiddenLayer = false;
  for (int32_t i = 0; i < finder.GetFaceCount(); ++i) {
    CFace* face = finder.GetFace(i);
    if (face == nullptr) continue;
    hidden = hidden || face->IsHidden();
    hiddenLayer = hiddenLayer || face->IsLayerHidden(nullptr);
    m_component->AddEntity(face);
    if (m_recordFoundFaces) {
      m_newEntities->Insert(face);
      if (m_workSet.Insert(face) && m_faceIndexBuilt) m_faceIndex.Insert(face);
    }
  }
  if (hidden || hiddenLayer) {
    uint8_t warning[2] = {static_cast<uint8_t>(hidden ? 1 : 0), static_cast<uint8_t>(hiddenLayer ? 1 : 0)};
    CNotificationCenter::Instance().PostNotification(mcd::kWarnHiddenMerged, warning);
  }
  bool placed = false;
  PlaceNewFacesAsHoles(finder, placed);
  return finder.GetFaceCount() > 0 || placed;
}

void CMergeController::IndexWorkSetFaces() {
  if (m_faceIndexBuilt) return;
  m_faceIndexBuilt = true;
  for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
    CDrawingElement* element = m_workSet.GetSlot(slot);
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    if (CFace* face = AsFace(element)) m_faceIndex.Insert(face);
  }
}

void CMergeController::PlaceNewFacesAsHoles(CFaceFinder& finder, bool& placed) {
  // Room for every new entity at once, in a large block: a million new faces grow no list by
  // copying, and only the pages the faces fill are touched.
  kestor::mfc::LargeVector<CFace*> newFaces;
  newFaces.reserve(m_newEntities->GetSize());
  for (CEntity* entity : *m_newEntities) {
    if (entity->GetClassId() == kClassFace) newFaces.push_back(static_cast<CFace*>(entity));
  }
  if (newFaces.empty()) return;
  // The work set's faces whose boxes meet the face's, in work-set order: every other face of the
  // work set is passed over by hole placement at its box test anyway.
  IndexWorkSetFaces();
  std::vector<CFace*> hits;
  std::vector<std::pair<uint64_t, CFace*>> ordered;
  std::vector<CFace*> candidates;
  mcd::FaceListIterator iterator(candidates);
  const uint64_t erasures = m_erasures;
  for (CFace* face : newFaces) {
    if (!IsStillNew(face, erasures)) continue;
    const CBoundingBox3d faceBox = face->GetBoundingBox();
    CBoundingBox3d box = faceBox;
    box.Expand(mcd::kTol);
    hits.clear();
    m_faceIndex.Query(box, hits);
    ordered.clear();
    for (CFace* hit : hits) {
      // The index drops erased faces. Placement passes over the face itself and faces whose boxes
      // cannot nest with its box (a grid's neighbours), so those are not ordered.
      if (hit == face || !CFaceFinder::BoxesMayNest(faceBox, hit->GetBoundingBox())) continue;
      const uint64_t slot = m_workSet.IndexOf(hit);
      if (slot != OrderedSet<CDrawingElement*>::kNoIndex) ordered.emplace_back(slot, hit);
    }
    if (!ordered.empty()) {
      std::sort(ordered.begin(), ordered.end());
      candidates.clear();
      for (const auto& entry : ordered) candidates.push_back(entry.second);
      if (finder.PlaceAmongCoplanarFaces(face, iterator) > 0) placed = true;
    }
    CheckCancel();
  }
}

// --- glue step ------------------------------------------------------------------------------------

bool CMergeController::GlueInstances(CEntity* extraEntity) {
  CEntitySet exclusion(*m_newEntities);
  if (extraEntity != nullptr) exclusion.Insert(extraEntity);
  bool glued = false;
  for (size_t i = 0; i < m_placements.size(); ++i) {
    CComponentInstance* placement = m_placements[i];
    if (placement == nullptr) continue;
    CComponentDefinition* definition = placement->GetDefinition();
    const CComponentBehavior* behavior = definition != nullptr ? definition->GetBehavior() : nullptr;
    if (behavior == nullptr || !behavior->GetSnapsTo()) continue;
    std::vector<CRelationship*> driving;
    if (placement->GetDrivingEntities(driving) > 0) continue;
    CEntity* target = FindGlueFace(*placement, *m_component, exclusion, true);
    if (target == nullptr) continue;
    CRelationshipMap* map = m_component->GetRelationshipMap();
    if (map == nullptr) continue;
    auto* relationship = new CRelationship();
    relationship->SetDriving(target);
    relationship->SetDriven(placement);
    map->AddRelationship(relationship);
    glued = true;
  }
  return glued;
}

// --- edge erase set -------------------------------------------------------------------------------

CEdgeEraseSet::CEdgeEraseSet(CComponent* component) : m_component(component) {
  CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
}

CEdgeEraseSet::~CEdgeEraseSet() {
  CNotificationCenter::Instance().RemoveObserver(this);
  if (auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager())) manager->RemoveListener(this);
}

void CEdgeEraseSet::OnNotification(const char*, void* data) {
  if (data != nullptr) OnErased(static_cast<CEntity*>(data));
}

void CEdgeEraseSet::OnErased(CEntity* entity) {
  // Compared before it is read.
  if (entity != nullptr && Contains(entity) && entity->GetClassId() == kClassEdge) Remove(entity);
}

void CEdgeEraseSet::MergeCoplanarFaces() {
  IFaceEditing* editing = GetFaceEditing();
  if (editing == nullptr) return;
  // One walk in set order: an edge examined without a coplanar pair is not examined again after
  // each merge (the set would be scanned once per merged edge).
  std::vector<CEntity*> edges;
  ToVector(edges);
  for (CEntity* entity : edges) {
    if (!Contains(entity)) continue;
    CEdge* edge = AsEdge(entity);
    if (edge == nullptr) continue;
    CFace* kept = nullptr;
    CFace* absorbed = nullptr;
    if (!editing->FindCoplanarFacePair(*edge, kept, absorbed, false)) continue;
    const bool merged = editing->EraseMergingFaces(*edge, m_component, false, false);
    if (!merged) return;
    // Only compared: the merge erased it.
    Remove(edge);
  }
}
