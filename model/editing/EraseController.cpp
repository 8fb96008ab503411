#include "EraseController.h"

#include "DrawingElement.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "LayerBase.h"
#include "PlandrixModel.h"
#include "RenderingOptions.h"
#include "SelectionSet.h"
#include "UndoManager.h"
#include "Vertex.h"

#include <algorithm>
#include <set>
#include <utility>

namespace erase_controller_detail {

// Whether the edge joins the set from this face of the set: every face at it goes, and this one
// is the first of them. An edge between two faces of the set is met from both and taken once,
// from its first face; met from the other it is passed over before any set lookup.
bool JoinsFrom(const CEdge& edge, const CFace& from, const CEntitySet& set) {
  const CFaceBase* const self = &from;
  CEnumFaceEdge faces(edge);
  bool first = true;
  for (CFaceBase* face = nullptr; faces.Next(face);) {
    if (face == nullptr) return false;
    if (std::exchange(first, false) && face != self && AsFace(face) != nullptr) return false;
    if (face != self && !set.Contains(face)) return false;
  }
  return true;
}

// Soft edges of the set's faces (by the display's soft test) whose faces all go join the set.
void AddDependents(CEntitySet& set, const IRenderingSettings* options) {
  std::vector<CEntity*> joining;
  for (CEntity* entity : set) {
    const CFace* face = AsFace(entity);
    if (face == nullptr) continue;
    CEnumEdgeFace edges(*face);
    for (CEdge* edge = nullptr; edges.Next(edge);) {
      if (edge != nullptr && edge->GetSoft(options) && JoinsFrom(*edge, *face, set) && !set.Contains(edge)) {
        joining.push_back(edge);
      }
    }
  }
  set.InsertVector(joining);
}

// The soft edges (by their own flag) outside the set of the faces the set erases or touches.
std::vector<CEdge*> CollectCandidates(const CEntitySet& set) {
  std::set<CEdge*> candidates;
  const auto softEdgesOf = [&](const CFaceBase* base) {
    const CFace* face = AsFace(const_cast<CFaceBase*>(base));
    if (face == nullptr) return;
    CEnumEdgeFace edges(*face);
    for (CEdge* edge = nullptr; edges.Next(edge);) {
      if (edge != nullptr && edge->GetSoft(nullptr) && !set.Contains(edge)) candidates.insert(edge);
    }
  };
  // A face of the set gives its edges itself: it is not walked again from its edges and vertices.
  const auto softEdgesAround = [&](CEnumFace& faces) {
    for (CFaceBase* face = nullptr; faces.Next(face);) {
      if (face != nullptr && !set.Contains(face)) softEdgesOf(face);
    }
  };
  for (CEntity* entity : set) {
    switch (entity->GetClassId()) {
      case kClassFace:
        softEdgesOf(AsFace(entity));
        break;
      case kClassEdge: {
        CEnumFaceEdge faces(*AsEdge(entity));
        softEdgesAround(faces);
        break;
      }
      case kClassVertex: {
        if (const auto* vertex = dynamic_cast<const CVertex*>(entity)) {
          CEnumFaceVertex faces(*vertex);
          softEdgesAround(faces);
        }
        break;
      }
      default:
        break;
    }
  }
  return {candidates.begin(), candidates.end()};
}

// The helper listens to the model's undo manager for the deletions, also when one throws.
class ListeningScope {
 public:
  ListeningScope(CUndoManager* manager, CDBListener& listener) : m_manager(manager), m_listener(listener) {
    if (m_manager != nullptr) m_manager->AddListener(&m_listener);
  }
  ~ListeningScope() {
    if (m_manager != nullptr) m_manager->RemoveListener(&m_listener);
  }
  ListeningScope(const ListeningScope&) = delete;
  ListeningScope& operator=(const ListeningScope&) = delete;

 private:
  CUndoManager* m_manager;
  CDBListener& m_listener;
};

// An edge whose faces all go with it takes them first. Erased first itself, the edge would merge
// its coplanar faces into one that is erased a moment later: wasted work that, in the order of
// the addresses, can grow one face across a whole grid and merge it again and again. Locked faces
// and faces on hidden layers keep the edge's own rules.
void EraseFacesGoingWith(const CEdge& edge, CEntitySet& set, CPlandrixModel& model) {
  // More than two faces at an edge are rare: those keep the edge's own rules too.
  CFace* faces[2] = {nullptr, nullptr};
  size_t count = 0;
  CEnumFaceEdge around(edge);
  for (CFaceBase* base = nullptr; around.Next(base);) {
    CFace* face = AsFace(base);
    if (face == nullptr || !set.Contains(face) || face->IsLocked()) return;
    if (const CLayerBase* layer = face->GetLayer(); layer != nullptr && layer->IsHidden()) return;
    if (std::find(faces, faces + count, face) != faces + count) continue;
    if (count == 2) return;
    faces[count++] = face;
  }
  for (size_t i = 0; i < count; ++i) {
    set.Remove(faces[i]);
    model.DeleteEntity(faces[i]);
  }
}

// Erases the set (emptied) with its dependents; its locked elements go into `kept` instead.
void Erase(CEntitySet& set, CPlandrixModel& model, CEntitySet& kept) {
  const CRenderingOptions* options = model.GetRenderingOptions();
  AddDependents(set, options);
  CDeleteHelper helper(&set, CollectCandidates(set));
  helper.SetModel(&model);
  ListeningScope listening(model.GetUndoManager(), helper);
  while (!set.IsEmpty()) {
    CEntity* first = set.GetFirst();
    set.Remove(first);
    // A vertex goes with its last edge.
    if (!first->IsDrawingElement()) continue;
    auto* element = static_cast<CDrawingElement*>(first);
    if (element->IsLocked()) {
      kept.Insert(element);
    } else {
      if (const CEdge* edge = AsEdge(element)) EraseFacesGoingWith(*edge, set, model);
      model.DeleteEntity(element);
    }
  }
  const std::vector<CEdge*>& candidates = helper.GetCandidates();
  for (size_t i = 0; i < candidates.size(); ++i) {
    // Read afresh: a deletion may null later slots.
    CEdge* edge = candidates[i];
    if (edge != nullptr && edge->GetNumFaces() == 0) model.DeleteEntity(edge);
  }
}

}  // namespace erase_controller_detail

CDeleteHelper::CDeleteHelper(CEntitySet* entities, const std::vector<CEdge*>& candidates)
    : m_entities(entities), m_candidates(candidates) {
  m_slots.reserve(m_candidates.size());
  for (size_t i = 0; i < m_candidates.size(); ++i) m_slots.emplace(m_candidates[i], i);
  CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
}

CDeleteHelper::~CDeleteHelper() { CNotificationCenter::Instance().RemoveObserver(this); }

void CDeleteHelper::OnNotification(const char*, void* data) {
  if (data != nullptr) OnErased(static_cast<CEntity*>(data));
}

void CDeleteHelper::OnErased(CEntity* entity) {
  if (entity == nullptr) return;
  // Compared, never read: whatever the set holds leaves it.
  if (m_entities != nullptr) m_entities->Remove(entity);
  const auto slot = m_slots.find(entity);
  if (slot == m_slots.end()) return;
  m_candidates[slot->second] = nullptr;
  m_slots.erase(slot);
}

void EraseEntities(CEraseController*, CEntitySet& entities, CPlandrixModel* model) {
  if (entities.IsEmpty() || model == nullptr) return;
  CEntitySet kept;
  erase_controller_detail::Erase(entities, *model, kept);
}

void EraseEntities(CEraseController*, CSelectionSet& selection, CPlandrixModel* model) {
  if (selection.IsEmpty() || model == nullptr || selection.IsAllLocked()) return;
  CEntitySet entities;
  for (CEntity* entity : selection.GetEntities()) entities.Insert(entity);
  // Emptied first: it must not name what is erased.
  selection.Clear(false);
  CEntitySet kept;
  erase_controller_detail::Erase(entities, *model, kept);
  for (CEntity* entity : kept) selection.Add(entity, true);
  selection.SetSelectedFlags(true);
}
