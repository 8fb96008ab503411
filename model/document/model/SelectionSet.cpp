/*
 * Keeps the set of selected entities, sets or clears the selected flag on drawing elements where
 * the caller asks for it, and answers questions about what the selection holds. Edits go to
 * m_entities, with Touched() marking the change and Notify() carrying it to the observers. While
 * notifications are disabled or the set is suspended, Notify() only records that something
 * changed, and EndBatch(), EnableNotifications() or Resume() can report it later as one batch
 * message. Queries read the same set, and the two lock queries share a cached answer. Where a
 * repeatable order matters, entities are sorted by address.
 */
#include "SelectionSet.h"

#include "ComponentController.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Curve.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "Entity.h"
#include "Face.h"
#include "InstancePath.h"
#include "LayerBase.h"
#include "ModelContext.h"
#include "PresentationModel.h"
#include "RenderingOptions.h"
#include "Text.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace selection_set_detail {

// Gives null both for a null entity and for one that is not a drawing element, so callers test the
// result before touching flags, layers or locks.
CDrawingElement* AsElement(CEntity* entity) noexcept { return dynamic_cast<CDrawingElement*>(entity); }

bool IsPlacement(int32_t classId) noexcept { return classId == kClassComponentInstance || classId == kClassGroup; }
bool IsDimension(int32_t classId) noexcept {
  return classId == kClassDimensionLinear || classId == kClassDimensionRadial;
}

// An instance or group whose definition is a solid.
bool PlacesSolid(const CEntity* entity) {
  const auto* placement = dynamic_cast<const CComponentInstance*>(entity);
  const CComponentDefinition* definition = placement != nullptr ? placement->GetDefinition() : nullptr;
  return definition != nullptr && definition->IsSolid();
}

// Null covers two cases: the entity is not an edge, or it is an edge that has no curve.
const CCurveBase* CurveOf(const CEntity* entity) {
  const auto* edge = dynamic_cast<const CEdge*>(entity);
  return edge != nullptr ? edge->GetCurve() : nullptr;
}

// The entity a text points at, when it is attached to one.
const CDrawingElement* AttachedElement(const CEntity* entity) {
  const auto* text = dynamic_cast<const CText*>(entity);
  if (text == nullptr) return nullptr;
  return dynamic_cast<const CDrawingElement*>(text->GetAnchor().GetLeaf1());
}

// A null element or one without a layer counts as not hidden, so the result of AttachedElement()
// can be passed in unchecked.
bool OnHiddenLayer(const CDrawingElement* element) {
  const CLayerBase* layer = element != nullptr ? element->GetLayer() : nullptr;
  return layer != nullptr && layer->IsHidden();
}

}  // namespace selection_set_detail

namespace ssd = selection_set_detail;

CSelectionSet::CSelectionSet() {
  // Registering is what makes OnNotification() run when rendering options change; the destructor
  // undoes it.
  CNotificationCenter::Instance().AddObserver(kRenderingOptionsChangeNotification, this);
  m_registered = true;
}

// The copy takes the entities and the notification state but not the observer list, and it does
// not register with the notification centre. Nobody is told about changes to the copy until an
// observer is added to it.
CSelectionSet::CSelectionSet(const CSelectionSet& other)
    : kestor::IObserver(other),
      m_entities(other.m_entities),
      m_lastAdded(other.m_lastAdded),
      m_firstAdded(other.m_firstAdded),
      m_notificationsEnabled(other.m_notificationsEnabled),
      m_changePending(other.m_changePending),
      m_suspended(other.m_suspended) {}

CSelectionSet::~CSelectionSet() {
  if (m_registered) CNotificationCenter::Instance().RemoveObserver(this);
}

// --- changing ------------------------------------------------------------------------------------

bool CSelectionSet::Add(CEntity* entity, bool setFlag) {
  // The flag is written even if the entity was already in the set, so a call can bring a stale
  // flag back in line. PostEntityChanged() and Notify() run only when the insert really added
  // something, and after the flag is set, so observers see the new state.
  if (entity == nullptr) return false;
  Touched();
  const bool added = m_entities.insert(entity).second;
  if (setFlag) {
    if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(true);
  }
  if (added) {
    PostEntityChanged(entity);
    Notify(kSelectionAdded, entity);
  }
  return added;
}

// Mirrors Add(): the flag is cleared even for an entity that was not selected, but only a real
// removal is reported.
bool CSelectionSet::Remove(CEntity* entity, bool clearFlag) {
  if (entity == nullptr) return false;
  Touched();
  const bool removed = m_entities.erase(entity) != 0;
  if (clearFlag) {
    if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(false);
  }
  if (removed) {
    PostEntityChanged(entity);
    Notify(kSelectionRemoved, entity);
  }
  return removed;
}

bool CSelectionSet::Toggle(CEntity* entity, bool setFlag) {
  if (entity == nullptr) return false;
  Touched();
  // A failed insert means the entity was already selected, so it is erased instead. One lookup
  // thus decides the direction, and the result is the new state, not whether something changed.
  const bool nowSelected = m_entities.insert(entity).second;
  if (!nowSelected) m_entities.erase(entity);
  if (setFlag) {
    if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(nowSelected);
  }
  PostEntityChanged(entity);
  Notify(nowSelected ? kSelectionAdded : kSelectionRemoved, entity);
  return nowSelected;
}

// The action is -1 to remove, 0 to toggle and 1 to add; other values do nothing. With 0, false can
// mean the entity has just been deselected.
bool CSelectionSet::Select(CEntity* entity, int32_t action, bool flag) {
  switch (action) {
    case -1:
      return Remove(entity, flag);
    case 0:
      return Toggle(entity, flag);
    case 1:
      return Add(entity, flag);
    default:
      return false;
  }
}

void CSelectionSet::Clear(bool clearFlags) {
  Touched();
  if (m_entities.empty()) return;
  if (clearFlags) {
    std::vector<CEntity*> entities;
    // Works on a sorted copy, so the calls below cannot disturb the walk. The set is emptied only
    // afterwards, and observers get one kSelectionCleared rather than a removal for each entity.
    ToVector(entities);
    for (CEntity* entity : entities) {
      if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(false);
      PostEntityChanged(entity);
    }
  }
  m_entities.clear();
  Notify(kSelectionCleared, nullptr);
}

// Takes out the entity with the lowest address. Null does not prove the set was empty: an entity
// that is not a drawing element is removed too, but yields null and no kSelectionRemoved.
CEntity* CSelectionSet::PopFirst() {
  if (m_entities.empty()) return nullptr;
  if (!m_popOrderValid) {
    m_popOrder.assign(m_entities.begin(), m_entities.end());
    // Descending order puts the lowest address at the back, where removal is cheap. Addresses 10,
    // 30 and 20 become 30, 20, 10, so successive calls take 10, then 20, then 30 without sorting
    // again.
    std::sort(m_popOrder.begin(), m_popOrder.end(), std::greater<CEntity*>());
  }
  CEntity* first = m_popOrder.back();
  m_popOrder.pop_back();
  // Must come before m_popOrderValid is set, and that must come before Notify(). Setting the flag
  // later would revive an order that an observer had just dropped by changing the selection.
  Touched();
  m_entities.erase(first);
  // What is left is still in order; an observer that changes the selection drops the order.
  m_popOrderValid = true;
  CEntity* result = nullptr;
  if (CDrawingElement* element = ssd::AsElement(first)) {
    element->SetSelected(false);
    Notify(kSelectionRemoved, first);
    result = first;
  }
  PostEntityChanged(first);
  return result;
}

// Changes the flags only: membership stays the same and observers of the set get no message.
void CSelectionSet::SetSelectedFlags(bool on) {
  std::vector<CEntity*> entities;
  ToVector(entities);
  for (CEntity* entity : entities) {
    if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(on);
    PostEntityChanged(entity);
  }
  Touched();
}

void CSelectionSet::EndBatch() {
  m_notificationsEnabled = true;
  if (m_changePending && !m_suspended) Notify(kSelectionBatchDone, nullptr);
  m_changePending = false;
}

// Also drops a text whose attached element is on this layer or on any hidden layer, even if the
// text itself is elsewhere.
void CSelectionSet::DeselectOnLayer(const CLayerBase* layer) {
  if (m_entities.empty()) return;
  DisableNotifications();
  // Remove() erases from m_entities, so the entities are collected first; removing them inside the
  // loop would invalidate the iterator. However many leave, the batch ends in at most one message.
  std::vector<CEntity*> leaving;
  for (CEntity* entity : m_entities) {
    const CDrawingElement* element = ssd::AsElement(entity);
    if (element == nullptr) continue;
    if (element->GetLayer() == layer) {
      leaving.push_back(entity);
      continue;
    }
    if (const CDrawingElement* attached = ssd::AttachedElement(entity)) {
      if (attached->GetLayer() == layer || ssd::OnHiddenLayer(attached)) leaving.push_back(entity);
    }
  }
  std::sort(leaving.begin(), leaving.end(), std::less<CEntity*>());
  for (CEntity* entity : leaving) Remove(entity, true);
  EndBatch();
}

// Listed entities that are selected become deselected, and listed ones that are not become the
// selection if they pass the visibility tests. With A and B selected and A and C listed, the
// result is C alone. List each entity once: a second entry for a selected one finds it already
// removed and makes it a candidate again.
void CSelectionSet::InvertWithin(const std::vector<CEntity*>& elements) {
  const bool wasEnabled = m_notificationsEnabled;
  if (wasEnabled) DisableNotifications();
  CModelContext* model = GetActiveModel();
  // Without a model or its options the defaults apply: hidden elements and section planes are
  // rejected, construction lines are accepted.
  const IRenderingSettings* settings = model != nullptr ? model->GetRenderingOptions() : nullptr;
  IPresentationModel* presentation = AsPresentationModel(model);
  const CRenderingOptions* options = presentation != nullptr ? presentation->GetModelRenderingOptions() : nullptr;
  const bool drawHidden = settings != nullptr && settings->GetDrawHidden();
  const bool hideConstruction = options != nullptr && options->GetHideConstructionGeometry();
  const int32_t sectionBits = options != nullptr ? options->GetSectionDisplayBits() : 0;
  const auto* controller = dynamic_cast<const IComponentControllerModel*>(model);
  const CInstancePath* editPath = controller != nullptr ? &controller->GetActiveEditPath() : nullptr;

  std::vector<CEntity*> candidates;
  for (CEntity* entity : elements) {
    CDrawingElement* element = ssd::AsElement(entity);
    if (element == nullptr) continue;
    if (Contains(entity)) {
      element->SetSelected(false);
      m_entities.erase(entity);
      Touched();
      PostEntityChanged(entity);
      Notify(kSelectionRemoved, entity);
      continue;
    }
    const CLayerBase* layer = element->GetLayer();
    if (layer == nullptr) continue;
    if (editPath != nullptr) {
      // The walk runs down to index 0 and each placement with a layer overwrites the last, so the
      // lowest index wins. If only indexes 1 and 2 have layers, 2 is taken first and then replaced
      // by 1. The element's own layer counts only if no placement has one.
      for (int32_t i = editPath->GetInstanceCount() - 1; i >= 0; --i) {
        const auto* placement = ssd::AsElement(editPath->GetInstanceAt(i));
        if (placement != nullptr && placement->GetLayer() != nullptr) layer = placement->GetLayer();
      }
    }
    // A hidden layer rules the element out whatever the settings; drawHidden excuses only an
    // element's own hidden state and soft edges.
    if (layer->IsHidden()) continue;
    if (element->IsHidden() && !drawHidden) continue;
    const int32_t classId = element->GetClassId();
    if (classId == kClassSectionPlane) {
      // Both low bits must be set: 3 and 7 pass, 1 and 2 do not.
      if ((sectionBits & 3) != 3) continue;
    } else if (classId == kClassConstructionLine) {
      if (hideConstruction) continue;
    } else {
      if (ssd::OnHiddenLayer(ssd::AttachedElement(entity))) continue;
      if (const auto* edge = dynamic_cast<const CEdge*>(element)) {
        if (edge->GetSoft(settings) && !drawHidden) continue;
      }
    }
    candidates.push_back(entity);
  }
  m_entities.clear();
  Touched();
  for (CEntity* entity : candidates) {
    m_entities.insert(entity);
    if (CDrawingElement* element = ssd::AsElement(entity)) element->SetSelected(true);
    PostEntityChanged(entity);
    Notify(kSelectionAdded, entity);
  }
  EndBatch();
}

// Replaces the membership with those instances of the definition that are also in source. Selected
// flags are not touched here; SetSelectedFlags() can set them afterwards.
void CSelectionSet::SelectInstancesOf(const CComponentDefinition& definition, const CEntitySet& source) {
  m_entities.clear();
  Touched();
  for (uint32_t i = 0; i < definition.GetInstanceCount(); ++i) {
    CComponentInstance* instance = definition.GetInstanceAt(i);
    if (!source.Contains(instance)) continue;
    if (m_entities.insert(instance).second) {
      PostEntityChanged(instance);
      Notify(kSelectionAdded, instance);
    }
  }
}

// --- queries -------------------------------------------------------------------------------------

void CSelectionSet::ToVector(std::vector<CEntity*>& out) const {
  // Appends to out and sorts only the new part, so whatever the caller already had there keeps its
  // place.
  const std::size_t start = out.size();
  out.insert(out.end(), m_entities.begin(), m_entities.end());
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), std::less<CEntity*>());
}

bool CSelectionSet::IsWholeCurve(const CEntity* first, std::size_t vertices) const {
  const CCurveBase* curve = ssd::CurveOf(first);
  if (curve == nullptr) return false;
  std::vector<CEdge*> edges;
  curve->GetEdges(edges);
  // Equal counts plus every edge being present prove that nothing else is selected. A curve of 4
  // edges with 5 selected vertices needs a set of exactly 9. Vertices are only counted, not
  // matched to the curve.
  if (edges.size() + vertices != m_entities.size()) return false;
  return std::all_of(edges.begin(), edges.end(), [&](const CEdge* edge) { return Contains(edge); });
}

bool CSelectionSet::IsWholeSurface(CEntity* first, std::size_t vertices) const {
  CEntitySet surface;
  CFace::GetSmoothSurface(first, surface);
  if (surface.GetSize() + vertices != m_entities.size()) return false;
  return std::all_of(surface.begin(), surface.end(), [&](const CEntity* face) { return Contains(face); });
}

// Sets kind to 1 for a curve, 2 for a smooth surface and 0 for a single entity without a curve. On
// false, kind is left as it was.
bool CSelectionSet::IsWholeCurveOrSurface(int32_t& kind) const {
  if (m_entities.empty()) return false;
  if (m_entities.size() == 1) {
    kind = ssd::CurveOf(*m_entities.begin()) != nullptr ? 1 : 0;
    return true;
  }
  // The first entity that is not a vertex, by address; with one whole curve or surface every
  // such entity names the same one, so the lowest address is only the rule for the other cases.
  CEntity* first = nullptr;
  std::size_t vertices = 0;
  for (CEntity* entity : m_entities) {
    if (entity->GetClassId() == kClassVertex) {
      ++vertices;
    } else if (first == nullptr || std::less<CEntity*>()(entity, first)) {
      first = entity;
    }
  }
  if (first == nullptr) return false;
  const int32_t classId = first->GetClassId();
  if (classId == kClassEdge && IsWholeCurve(first, vertices)) {
    kind = 1;
    return true;
  }
  if (classId == kClassFace && IsWholeSurface(first, vertices)) {
    kind = 2;
    return true;
  }
  return false;
}

// Check the result before using code: for a mixed selection it returns false while code still
// holds the class id of one member.
bool CSelectionSet::GetSelectionKind(int32_t& code) const {
  if (m_entities.empty()) {
    code = kSelectionEmpty;
    return false;
  }
  if (m_entities.size() == 1) {
    const CEntity* entity = *m_entities.begin();
    code = entity->GetClassId();
    if (const CCurveBase* curve = ssd::CurveOf(entity)) {
      code = curve->IsCircularArc() ? kSelectionArcCurve : kSelectionCurve;
    } else if (ssd::IsPlacement(code) && ssd::PlacesSolid(entity)) {
      code = code == kClassGroup ? kSelectionSolidGroups : kSelectionSolidInstances;
    }
    return true;
  }
  int32_t kind = 0;
  if (IsWholeCurveOrSurface(kind)) {
    // More than one entity is selected here, so kind is 1 or 2, never 0. The loop repeats the
    // lowest-address choice of IsWholeCurveOrSurface(), which lands on the edge whose curve was
    // checked, so CurveOf() cannot be null below.
    if (kind == 1) {
      const CEntity* first = nullptr;
      for (const CEntity* entity : m_entities) {
        if (entity->GetClassId() == kClassVertex) continue;
        if (first == nullptr || std::less<const CEntity*>()(entity, first)) first = entity;
      }
      code = ssd::CurveOf(first)->IsCircularArc() ? kSelectionArcCurve : kSelectionCurve;
    } else {
      code = kSelectionSmoothSurface;
    }
    return true;
  }
  // One pass; the answer does not depend on the order of the walk.
  enum class Mode { kPlain, kDimensions, kPlacements };
  const CEntity* first = *m_entities.begin();
  code = first->GetClassId();
  Mode mode = ssd::IsDimension(code) ? Mode::kDimensions : ssd::IsPlacement(code) ? Mode::kPlacements : Mode::kPlain;
  bool solid = mode == Mode::kPlacements && ssd::PlacesSolid(first);
  bool mixed = false;
  // Different classes are tolerated only within one family. Linear plus radial dimensions, or
  // instances plus groups, carry on as mixed; an edge plus a face falls to kPlain and fails at
  // once. Entities of one class keep that class id as the code.
  for (const CEntity* entity : m_entities) {
    if (entity == first) continue;
    const int32_t classId = entity->GetClassId();
    if (classId == code) {
      if (mode == Mode::kPlacements) solid = solid && ssd::PlacesSolid(entity);
      continue;
    }
    mixed = true;
    if (mode == Mode::kDimensions && !ssd::IsDimension(classId)) mode = Mode::kPlain;
    if (mode == Mode::kPlacements) {
      if (ssd::IsPlacement(classId)) {
        solid = solid && ssd::PlacesSolid(entity);
      } else {
        mode = Mode::kPlain;
      }
    }
    if (mode == Mode::kPlain) return false;
  }
  if (mixed) {
    code = mode == Mode::kDimensions ? kSelectionMixedDimensions : kSelectionMixedPlacements;
    return true;
  }
  // Reached only when all entities share one class; solid is still true only if every placement
  // places a solid.
  if (solid) code = code == kClassGroup ? kSelectionSolidGroups : kSelectionSolidInstances;
  return true;
}

// An entity that is not a drawing element counts as unlocked. The walk stops once both kinds have
// been seen, since nothing further can change either answer.
void CSelectionSet::FillLockCache() const {
  if (m_lockCacheValid) return;
  m_hasLocked = false;
  m_hasUnlocked = false;
  for (CEntity* entity : m_entities) {
    const CDrawingElement* element = ssd::AsElement(entity);
    if (element != nullptr && element->IsLocked()) {
      m_hasLocked = true;
    } else {
      m_hasUnlocked = true;
    }
    if (m_hasLocked && m_hasUnlocked) break;
  }
  m_lockCacheValid = true;
}

// An empty selection gives false, because no locked entity was found.
bool CSelectionSet::IsAllLocked() const {
  FillLockCache();
  return m_hasLocked && !m_hasUnlocked;
}

bool CSelectionSet::IsAnyLocked() const {
  FillLockCache();
  return m_hasLocked;
}

void CSelectionSet::GetLocked(CEntitySet& out) const {
  for (CEntity* entity : m_entities) {
    const CDrawingElement* element = ssd::AsElement(entity);
    if (element != nullptr && element->IsLocked()) out.Insert(entity);
  }
}

// Adds to out without clearing it. Together with GetLocked() it covers each member exactly once,
// entities that are not drawing elements landing here.
void CSelectionSet::GetUnlocked(CEntitySet& out) const {
  for (CEntity* entity : m_entities) {
    const CDrawingElement* element = ssd::AsElement(entity);
    if (element == nullptr || !element->IsLocked()) out.Insert(entity);
  }
}

// An empty list gives true, a null one false.
bool CSelectionSet::ContainsAll(const std::vector<CEntity*>* instances) const {
  if (instances == nullptr) return false;
  return std::all_of(instances->begin(), instances->end(), [&](const CEntity* entity) { return Contains(entity); });
}

// --- observers -----------------------------------------------------------------------------------

void CSelectionSet::AddObserver(ISelectionObserver* observer) {
  if (observer == nullptr) return;
  if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end()) m_observers.push_back(observer);
}

void CSelectionSet::RemoveObserver(ISelectionObserver* observer) {
  auto found = std::find(m_observers.begin(), m_observers.end(), observer);
  if (found != m_observers.end()) m_observers.erase(found);
}

void CSelectionSet::Notify(int32_t code, CEntity* entity) {
  if (m_notificationsEnabled && !m_suspended) {
    // A copy: an observer may remove itself.
    const std::vector<ISelectionObserver*> observers = m_observers;
    for (ISelectionObserver* observer : observers) observer->OnSelectionChanged(*this, code, entity);
  } else {
    m_changePending = true;
  }
  // Runs after the observers, and also while they are muted. Adding A then B leaves A as first and
  // B as last; removing either resets both to null. A batch message leaves them alone, as it
  // stands for changes already recorded.
  if (code == kSelectionAdded && entity != nullptr) {
    m_lastAdded = entity;
    if (m_firstAdded == nullptr) m_firstAdded = entity;
  } else if (!(code == kSelectionBatchDone && entity == nullptr)) {
    m_lastAdded = nullptr;
    m_firstAdded = nullptr;
  }
}

// With sendPending false, changes held back so far are forgotten without a message.
void CSelectionSet::EnableNotifications(bool sendPending) {
  m_notificationsEnabled = true;
  if (m_changePending && sendPending && !m_suspended) {
    m_changePending = false;
    Notify(kSelectionBatchDone, nullptr);
  }
  m_changePending = false;
}

void CSelectionSet::Resume() {
  m_suspended = false;
  // If notifications are still disabled the pending mark stays, so the call that enables them can
  // report the change.
  if (m_changePending && m_notificationsEnabled) {
    m_changePending = false;
    Notify(kSelectionBatchDone, nullptr);
  }
}

void CSelectionSet::OnNotification(const char* name, void* data) {
  if (name == nullptr || data == nullptr) return;
  if (std::strcmp(name, kRenderingOptionsChangeNotification) != 0) return;
  // The name must be checked first, since only this notification's data may be read as
  // RenderingOptionsChange.
  if (static_cast<const RenderingOptionsChange*>(data)->code != kRoSectionPlanesHidden) return;
  DisableNotifications();
  std::vector<CEntity*> planes;
  for (CEntity* entity : m_entities) {
    if (entity->GetClassId() == kClassSectionPlane) planes.push_back(entity);
  }
  std::sort(planes.begin(), planes.end(), std::less<CEntity*>());
  for (CEntity* plane : planes) Remove(plane, true);
  // Sends one batch message if removals were held back, instead of one for each plane.
  EnableNotifications(true);
}
