// The whole-content passes of a component: what runs after every component record is read, what
// the model's load and failed load run, the persistent-id checks of the validity check, and the
// geometry passes and analyses the C interface offers.

#include "Arc3d.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "ComponentPlacementBase.h"
#include "ComponentQueries.h"
#include "DebugOutput.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "FaceEditing.h"
#include "FaceTextureCoords.h"
#include "GeometryFinder.h"
#include "InstancePath.h"
#include "KnownPlanes.h"
#include "LayerBase.h"
#include "Material.h"
#include "MaterialManager.h"
#include "MaterialNotification.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "OctreeBase.h"
#include "PIDManager.h"
#include "PidInterfaces.h"
#include "PlacementBase.h"
#include "Relationship.h"
#include "Validity.h"
#include "Vertex.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

namespace {
using component_queries::PlacedDefinition;

using Entities = OrderedSet<CDrawingElement*>;

constexpr int32_t kMaxDuplicateTries = 1000;
constexpr double kTextureAgreement = 0.01;

bool OnHiddenLayer(const CDrawingElement& element) {
  const CLayerBase* layer = element.GetLayer();
  return layer != nullptr && layer->IsHidden();
}

bool HasTextureCoords(const CFace& face) {
  const CFaceTextureCoords* coords = GetFaceTextureCoords(&face);
  return coords != nullptr && !coords->IsEmpty();
}

// Both faces place their textures alike wherever the first face has a corner.
bool TexturesAgree(IFaceEditing& editing, const CFace& first, const CFace& second) {
  const bool firstHas = HasTextureCoords(first);
  if (firstHas != HasTextureCoords(second)) return false;
  if (!firstHas) return true;
  std::vector<CPoint3d> corners;
  if (CLoop* outer = first.GetOuterLoop()) {
    std::unique_ptr<CEnumVertex> vertices(outer->NewVertexEnumerator());
    for (CVertex* vertex = nullptr; vertices->Next(vertex);) {
      if (vertex != nullptr) corners.push_back(vertex->GetPosition());
    }
  }
  for (const bool front : {true, false}) {
    FaceTextureMapping a;
    FaceTextureMapping b;
    editing.GetTextureMapping(first, front, a);
    editing.GetTextureMapping(second, front, b);
    for (const CPoint3d& corner : corners) {
      const CPoint3d p = ApplyTextureMapping(corner, a);
      const CPoint3d q = ApplyTextureMapping(corner, b);
      if (!(std::fabs(p.x / p.z - q.x / q.z) <= kTextureAgreement)) return false;
      if (!(std::fabs(p.y / p.z - q.y / q.z) <= kTextureAgreement)) return false;
    }
  }
  return true;
}

// One plane through every vertex of both faces: the known plane of one of them, else a
// least-squares fit.
bool FitOnePlane(CFace& first, CFace& second) {
  if (known_planes::ShareKnownPlane(first, second, false)) return true;
  std::vector<CPoint3d> points;
  for (const CFace* face : {&first, &second}) {
    CEnumVertexFace vertices(*face);
    for (CVertex* vertex = nullptr; vertices.Next(vertex);) {
      if (vertex != nullptr) points.push_back(vertex->GetPosition());
    }
  }
  kestor::geometry::CPlane3d plane;
  return plane.FitToPoints(points);
}

// The faces of an edge's first use and of that use's partner.
bool FacesAcross(const CEdge& edge, CFace*& first, CFace*& second) {
  CEdgeUseBase* use = edge.GetFirstEdgeUse();
  CEdgeUseBase* partner = use != nullptr ? use->GetPartner() : nullptr;
  first = use != nullptr ? AsFace(use->GetFace()) : nullptr;
  second = partner != nullptr ? AsFace(partner->GetFace()) : nullptr;
  return first != nullptr && second != nullptr;
}

// Without recording an erased entity is deleted at once and says so through "EntityDeleted":
// the merge candidates hear that too.
class DeletedCandidates final : public kestor::IObserver {
 public:
  explicit DeletedCandidates(IErasureListener& target) : m_target(target) {
    CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
  }
  ~DeletedCandidates() override { CNotificationCenter::Instance().RemoveObserver(this); }
  DeletedCandidates(const DeletedCandidates&) = delete;
  DeletedCandidates& operator=(const DeletedCandidates&) = delete;
  void OnNotification(const char*, void* data) override { m_target.OnErased(static_cast<CEntity*>(data)); }

 private:
  IErasureListener& m_target;
};

// The component's pass state for one material recount.
void AddUses(CComponent& component, std::unordered_set<const CComponent*>& visited) {
  if (!visited.insert(&component).second) return;
  if (CMaterialBase* own = component.GetMaterial()) own->AddUse(true);
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == Entities::Marker()) continue;
    if (CMaterialBase* material = element->GetMaterial()) material->AddUse(false);
    if (const CFace* face = AsFace(element)) {
      if (CMaterialBase* back = face->GetBackMaterial()) back->AddUse(false);
    }
  }
  for (CComponentDefinitionBase* definition : component.GetListedDefinitions()) AddUses(*definition, visited);
}

// The persistent-id tests run before the entity's own check, often from another component's
// run (the placements of a definition): their result must not stand in for that check, or a
// placement without a definition passes as long as its id is wrong.
void StoreStandIn(const CEntity* entity, int32_t result, ValidityCache* cache) {
  if (cache != nullptr) cache->StoreStandIn(entity, result);
}

bool SkipsPersistentIdChecks(const CPIDManager* manager, const CEntity* entity, const ValidityCache* cache) {
  if (manager == nullptr || entity == nullptr) return true;
  if (entity->GetEntityId() <= 0 || entity->IsDestroyed() || !entity->SupportsPersistentId()) return true;
  // A result of this run already stands for the entity.
  return cache != nullptr && HoldsValidityResult(entity, *cache);
}

}  // namespace

// --- after each record ---------------------------------------------------------------------------

void CComponent::RemoveDuplicateDictionaries() {
  CAttributeContainer* attributes = GetAttributeContainer();
  if (attributes == nullptr) return;
  static const kestor_ustring kDepot(u"ModelDepot");
  static const kestor_ustring kShadow(u"TempShadowInfo");
  bool depotKept = false;
  bool shadowKept = false;
  std::vector<CAttribute*> duplicates;
  for (int32_t i = static_cast<int32_t>(attributes->GetCount()) - 1; i >= 0; --i) {
    auto* dictionary = dynamic_cast<CAttributeNamed*>(attributes->GetAt(i));
    if (dictionary == nullptr) continue;
    bool* kept = dictionary->GetName() == kDepot ? &depotKept : dictionary->GetName() == kShadow ? &shadowKept : nullptr;
    if (kept == nullptr) continue;
    if (*kept) {
      duplicates.push_back(dictionary);
    } else {
      *kept = true;
    }
  }
  for (CAttribute* duplicate : duplicates) attributes->Remove(duplicate);
}

void CComponent::AddMaterialUses() {
  std::unordered_set<const CComponent*> visited;
  AddUses(*this, visited);
}

void CComponent::CalculateMaterialUseCount(bool notify) {
  if (m_materials == nullptr || m_materials->IsEmpty()) return;
  std::map<CMaterial*, int32_t> before;
  for (CMaterial* material : m_materials->GetMaterials()) before.emplace(material, material->GetUseCount());
  m_materials->ResetUseCounts();
  AddMaterialUses();
  for (const auto& [material, old] : before) {
    const int32_t now = material->GetUseCount();
    if (now == old) continue;
    kestor::utils::TraceNothing("CalculateMaterialUseCount %s: changed from %d to %d\n",
                                material->GetDisplayName().c_str(), old, now);
    if (notify) PostMaterialNotification(kMaterialUseCountChanged, material);
  }
}

// --- the model's load ----------------------------------------------------------------------------

void CComponent::ApplyStoredTransform() {
  const auto apply = [](CComponent& component) {
    if (component.m_storedTransform.IsIdentity()) return;
    component.Transform(component.m_storedTransform);
    component.m_storedTransform.SetIdentity();
  };
  apply(*this);
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) {
    apply(*definition);
    definition->ClearInsertPoint();
  }
}

double CComponent::GetLastArcRadius() const {
  for (uint64_t slot = m_entities.GetSlotCount(); slot-- > 0;) {
    CDrawingElement* element = m_entities.GetSlot(slot);
    if (element == Entities::Marker()) continue;
    const CEdge* edge = AsEdge(element);
    const CCurveBase* arc = edge != nullptr ? edge->GetArcCurve() : nullptr;
    if (arc != nullptr && arc->GetArc() != nullptr) return arc->GetArc()->radius;
  }
  return 0.0;
}

void CComponent::DetachCurves() {
  // The links are gathered first, each edge once; a curve is then released once per link found,
  // and never again once its count says it has gone (a damaged count must not free it twice).
  std::unordered_set<const CEdge*> seen;
  std::vector<CEdge*> linked;
  std::unordered_map<CCurveBase*, int32_t> links;
  std::vector<CCurveBase*> curves;
  const auto gather = [&](const CComponent& component) {
    for (CDrawingElement* element : EntitySlots(component.m_entities)) {
      if (element == Entities::Marker()) continue;
      const CEdge* edge = AsEdge(element);
      if (edge == nullptr) continue;
      for (CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        if (vertex == nullptr) continue;
        for (CEdge* atVertex : vertex->GetEdgeList()) {
          if (atVertex == nullptr || atVertex->GetCurve() == nullptr || !seen.insert(atVertex).second) continue;
          linked.push_back(atVertex);
          if (links[atVertex->GetCurve()]++ == 0) curves.push_back(atVertex->GetCurve());
        }
      }
    }
  };
  gather(*this);
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) gather(*definition);
  for (CEdge* edge : linked) edge->SetCurve(nullptr);
  for (CCurveBase* curve : curves) {
    for (int32_t count = links[curve]; count > 0; --count) {
      const bool last = curve->GetEdgeCount() <= 1;
      curve->RemoveEdgeReference();
      if (last) break;
    }
  }
  CurveCheckList::Clear();
}

// --- persistent ids in the validity check --------------------------------------------------------

CPIDManager* CComponent::GetPIDManager() const {
  const auto* model = dynamic_cast<const IPidManagerModel*>(GetModel());
  return model != nullptr ? model->GetPIDManager() : nullptr;
}

void CComponent::CheckPersistentIds(CComponent*, int32_t mode, ValidityCache* cache, CPIDManager* manager,
                                    CEntity* entity) {
  if (SkipsPersistentIdChecks(manager, entity, cache)) return;
  const uint64_t id = entity->GetPersistentId();
  if (id == 0) {
    AppendValidityProblem("Entity %s is missing a persistent id", entity->GetDisplayName().c_str());
  } else if (id >= manager->GetCheckedRangeEnd()) {
    AppendValidityProblem("Entity %s has an out of range persistent id", entity->GetDisplayName().c_str());
  } else {
    return;
  }
  if (ReportValidityFixOrEndLine(entity, mode)) {
    entity->SetChanged();
    manager->ReassignPid(entity);
    StoreStandIn(entity, kValid, cache);
  } else {
    StoreStandIn(entity, kRepairable, cache);
  }
}

void PersistentIdMap::Reserve(uint64_t limit, std::size_t entities) {
  // Ids are handed out from 1 upwards: a table that a damaged file's next id would make much
  // larger than the model stays a hash map.
  constexpr uint64_t kSlack = 1024;
  if (limit > 4 * static_cast<uint64_t>(entities) + kSlack) return;
  m_table.assign(static_cast<std::size_t>(limit), 0);
}

const CEntity* PersistentIdMap::FarHolder(uint64_t id) const noexcept {
  const auto found = m_far.find(id);
  return found != m_far.end() ? found->second : nullptr;
}

inline uint32_t PersistentIdMap::SlotFor(uint64_t id, CEntity* entity) {
  const auto address = reinterpret_cast<uintptr_t>(entity);
  if (!m_hasBase) {
    // The first holder lies in the middle of the span the table reaches.
    const uintptr_t half = (kSteps / 2) * kStep;
    m_base = address > half ? address - half : 0;
    m_base -= m_base % kStep;
    m_hasBase = true;
  }
  if (address >= m_base && (address - m_base) % kStep == 0 && (address - m_base) / kStep < kSteps) {
    return static_cast<uint32_t>(((address - m_base) / kStep + 1) << 1);
  }
  return FarSlot(id, entity);
}

void PersistentIdMap::Take(uint32_t& slot, uint64_t id, CEntity* entity) { slot = SlotFor(id, entity); }

uint32_t PersistentIdMap::FarSlot(uint64_t id, CEntity* entity) {
  m_far[id] = entity;
  return kFar;
}

std::pair<CEntity*, bool> PersistentIdMap::emplace(uint64_t id, CEntity* entity) {
  if (id < m_table.size()) {
    uint32_t& slot = m_table[static_cast<std::size_t>(id)];
    if (slot != 0) return {const_cast<CEntity*>(HolderOf(id, slot)), false};
    slot = SlotFor(id, entity);
    return {entity, true};
  }
  auto [held, inserted] = m_others.emplace(id, entity);
  return {held->second, inserted};
}

CEntity* PersistentIdMap::at(uint64_t id) const {
  if (id < m_table.size() && m_table[static_cast<std::size_t>(id)] != 0) {
    return const_cast<CEntity*>(HolderOf(id, m_table[static_cast<std::size_t>(id)]));
  }
  return m_others.at(id);
}

namespace {

// The duplicate test of an entity that passed the skip rules: its id goes into the map, and
// another entity holding it makes the entity in hand a duplicate.
void TakePersistentId(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids, CEntity* entity) {
  auto [held, inserted] = ids.emplace(entity->GetPersistentId(), entity);
  if (inserted) return;
  if (held == entity) {
    if (cache != nullptr) SettleValidityResult(entity, *cache);
    return;
  }
  AppendValidityProblem("Entity %s has a duplicated persistent id", entity->GetDisplayName().c_str());
  if (!ReportValidityFixOrEndLine(entity, mode)) {
    StoreStandIn(entity, kRepairable, cache);
    return;
  }
  for (int32_t tries = 0; tries < kMaxDuplicateTries; ++tries) {
    entity->SetChanged();
    manager->ReassignPid(entity);
    if (ids.emplace(entity->GetPersistentId(), entity).second) {
      StoreStandIn(entity, kValid, cache);
      return;
    }
  }
}

}  // namespace

namespace {

// What a valid model's entities nearly never need: a duplicate, or an id missing or out of range.
[[gnu::noinline]] void MeetUncommonId(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                                      CEntity* entity, uint64_t id) {
  if (id != 0 && id < manager->GetCheckedRangeEnd()) {
    TakePersistentId(mode, cache, manager, ids, entity);
    return;
  }
  CComponent::CheckPersistentIds(nullptr, mode, cache, manager, entity);
  if (entity->GetPersistentId() != id) {
    // A new id from the manager, which an entity met later may hold already (an id out of range
    // when the check began comes into range as the next id grows): that one is the duplicate.
    ids.emplace(entity->GetPersistentId(), entity);
    return;
  }
  CComponent::ComputePersistentIdDuplicates(nullptr, mode, cache, manager, ids, entity);
}

// CComponent::CheckPersistentIdsOfMet, inline where the check meets an edge with its vertices.
inline void MeetPersistentId(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                             CEntity* entity, bool notVertex) {
  // The skip rules of both tests, asked once: neither test changes what they answer for an entity
  // whose id is in range. A vertex of the exact class supports ids.
  if (manager == nullptr || entity == nullptr || entity->GetEntityId() <= 0 || entity->IsDestroyed()) return;
  const CVertex* vertex =
      !notVertex && entity->GetRuntimeClass() == &CVertex::s_runtimeClass ? static_cast<const CVertex*>(entity) : nullptr;
  if (vertex == nullptr && !entity->SupportsPersistentId()) return;
  const uint64_t id = entity->GetPersistentId();
  if (cache != nullptr && vertex != nullptr && vertex->IsSettledIn(*cache)) {
    // A vertex settled in the cache holds a result: every answer of the table for it ends here
    // too, so the table is not asked (a vertex is met once per edge, and settled from its second
    // meeting on).
    return;
  }
  uint32_t* slot = ids.SlotOf(id);
  if (cache != nullptr) {
    // With a cache, an entity held under its id passed both tests when it was met first (a
    // problem found stores a result, and an entity with a result is not taken into the table):
    // met again, it takes a valid result unless it has one, and is settled from then on.
    switch (ids.MeetAt(slot, id, entity)) {
      case PersistentIdMap::kSettled:
        return;
      case PersistentIdMap::kHeld:
        SettleValidityResult(entity, *cache);
        ids.Settle(id);
        return;
      case PersistentIdMap::kNotHeld:
        break;
    }
    // What HoldsValidityResult answers: only a vertex of the exact class keeps its result in
    // itself, and this one is not settled.
    int32_t held = kValid;
    if (validity_detail::LookUp(entity, cache, held)) return;
  }
  // An id in range on a free slot is what the duplicate test's look-up would find.
  if (slot != nullptr && *slot == 0 && id != 0 && id < manager->GetCheckedRangeEnd()) {
    ids.Take(*slot, id, entity);
    return;
  }
  MeetUncommonId(mode, cache, manager, ids, entity, id);
}

}  // namespace

void CComponent::CheckPersistentIdsOfMet(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                                         CEntity* entity, bool notVertex) {
  MeetPersistentId(mode, cache, manager, ids, entity, notVertex);
}

void CComponent::CheckPersistentIdsOfEdge(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                                          CEdge& edge) {
  MeetPersistentId(mode, cache, manager, ids, &edge, true);
  MeetPersistentId(mode, cache, manager, ids, edge.GetStartVertex(), false);
  MeetPersistentId(mode, cache, manager, ids, edge.GetEndVertex(), false);
  if (CEntity* curve = edge.GetCurve()) MeetPersistentId(mode, cache, manager, ids, curve, false);
}

void CComponent::ComputePersistentIdDuplicates(CComponent*, int32_t mode, ValidityCache* cache, CPIDManager* manager,
                                               PersistentIdMap& ids, CEntity* entity) {
  if (SkipsPersistentIdChecks(manager, entity, cache)) return;
  TakePersistentId(mode, cache, manager, ids, entity);
}

// --- geometry passes -----------------------------------------------------------------------------

std::vector<CComponent*> CComponent::RecursionTargets(bool viaList) const {
  std::vector<CComponent*> targets;
  if (viaList) {
    for (CComponentDefinitionBase* definition : GetListedDefinitions()) targets.push_back(definition);
    return targets;
  }
  // The definitions placed here, directly and nested, each once.
  std::unordered_set<const CComponent*> collected;
  std::vector<const CComponent*> pending{this};
  while (!pending.empty()) {
    const CComponent* component = pending.back();
    pending.pop_back();
    for (CDrawingElement* element : EntitySlots(component->m_entities)) {
      if (element == Entities::Marker()) continue;
      CComponentDefinitionBase* definition = PlacedDefinition(element);
      if (definition == nullptr || !collected.insert(definition).second) continue;
      targets.push_back(definition);
      pending.push_back(definition);
    }
  }
  return targets;
}

void CComponent::ClearMergeCandidates() {
  m_mergeCandidates.clear();
  m_mergeCandidatesErased.clear();
}

void CComponent::OnErased(CEntity* entity) {
  // Only a candidate still waiting for its turn carries the mark; the entity is still whole here.
  CEdge* edge = AsEdge(entity);
  if (edge == nullptr || (edge->GetPassMarks() & CDrawingElement::kMergeCandidateMark) == 0) return;
  edge->SetPassMarks(CDrawingElement::kMergeCandidateMark, 0);
  m_mergeCandidatesErased.insert(edge);
}

bool CComponent::MergeCoplanarFaces(bool viaList, bool recurse) {
  IFaceEditing* editing = GetFaceEditing();
  if (editing == nullptr) return false;
  ClearMergeCandidates();
  std::vector<CDrawingElement*> live;
  m_entities.CopyTo(live);
  // Marks left on faces by an earlier pass (faces given back by undo) say nothing now.
  const auto forgetPlanes = [](const std::vector<CDrawingElement*>& elements) {
    for (CDrawingElement* element : elements) {
      if (CFace* face = AsFace(element)) known_planes::Forget(*face);
    }
  };
  forgetPlanes(live);
  known_planes::Scope knownPlanes;
  for (CDrawingElement* element : live) {
    CEdge* edge = AsEdge(element);
    if (edge == nullptr || edge->GetNumFaces() != 2) continue;
    CFace* kept = nullptr;
    CFace* absorbed = nullptr;
    if (!editing->FindCoplanarFacePair(*edge, kept, absorbed, true) || kept == nullptr || absorbed == nullptr) continue;
    if (kept->GetBackMaterial() != absorbed->GetBackMaterial() || kept->GetMaterial() != absorbed->GetMaterial()) continue;
    edge->SetPassMarks(CDrawingElement::kMergeCandidateMark, CDrawingElement::kMergeCandidateMark);
    m_mergeCandidates.push_back(edge);
  }
  CUndoHistory* undo = GetCurrentUndoManager();
  if (undo != nullptr) undo->AddErasureListener(this);
  {
    DeletedCandidates deleted(*this);
    for (size_t i = 0; i < m_mergeCandidates.size(); ++i) {
      CEdge* edge = m_mergeCandidates[i];
      if (!m_mergeCandidatesErased.empty() && m_mergeCandidatesErased.contains(edge)) continue;
      edge->SetPassMarks(CDrawingElement::kMergeCandidateMark, 0);
      CFace* first = nullptr;
      CFace* second = nullptr;
      if (edge->GetNumFaces() != 2 || !FacesAcross(*edge, first, second)) {
        editing->EraseMergingFaces(*edge, this, true, true);
        continue;
      }
      // Earlier merges may have turned the pair out of one plane; erasing the edge then would
      // take both faces with it.
      CFace* kept = nullptr;
      CFace* absorbed = nullptr;
      if (!editing->FindCoplanarFacePair(*edge, kept, absorbed, true) || kept == nullptr || absorbed == nullptr) continue;
      if (TexturesAgree(*editing, *first, *second) && !OnHiddenLayer(*first) && !OnHiddenLayer(*second) &&
          FitOnePlane(*first, *second)) {
        editing->EraseMergingFaces(*edge, this, true, true);
      }
    }
  }
  if (undo != nullptr) undo->RemoveErasureListener(this);
  ClearMergeCandidates();
  live.clear();
  m_entities.CopyTo(live);
  forgetPlanes(live);
  if (recurse) {
    for (CComponent* definition : RecursionTargets(viaList)) definition->MergeCoplanarFaces(false, false);
  }
  return true;
}

bool CComponent::OrientFacesConsistently(bool viaList, bool recurse) {
  std::vector<CFace*> faces;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    if (CFace* face = AsFace(element)) {
      face->SetPassMarks(CDrawingElement::kOrientationMarks, 0);
      faces.push_back(face);
    }
  }
  std::vector<CFace*> work;
  for (CFace* face : faces) {
    if ((face->GetPassMarks() & CDrawingElement::kOrientationMarks) == CDrawingElement::kOrientationVisited) continue;
    work.push_back(face);
    while (!work.empty()) {
      CFace* next = work.back();
      work.pop_back();
      next->OrientNeighbours(work);
    }
  }
  if (recurse) {
    for (CComponent* definition : RecursionTargets(viaList)) definition->OrientFacesConsistently(false, false);
  }
  return true;
}

// --- analyses ------------------------------------------------------------------------------------

bool CComponent::IsSolid() const {
  int64_t edges = 0;
  int64_t faces = 0;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    const int32_t classId = element->GetClassId();
    if (IsPlacementClassId(classId)) return false;
    if (const CEdge* edge = AsEdge(element)) {
      if (edge->GetNumFaces() != 2) return false;
      ++edges;
    } else if (classId == kClassFace) {
      ++faces;
    }
  }
  return edges >= 6 && faces >= 4;
}

void CComponent::ClearFaceMarks() {
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker() && element->GetClassId() == kClassFace) {
      element->SetPassMarks(CDrawingElement::kOrientationMarks, 0);
    }
  }
}

void CComponent::FlipFaceReversedBits() {
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker() && element->GetClassId() == kClassFace) {
      element->SetSecondFlag(!element->GetSecondFlag());
    }
  }
}

void CComponent::ReverseAllFaces() {
  std::vector<CFace*> faces;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    if (CFace* face = AsFace(element)) faces.push_back(face);
  }
  for (CFace* face : faces) face->Reverse();
}

void CComponent::SetFaceSolidLabels(uint32_t label) {
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker() && element->GetClassId() == kClassFace) {
      element->SetCarriedFlags((label & 7u) << 7);
    }
  }
}

void CComponent::FindGeometryAt(const CPoint3d& point, std::vector<CVertex*>* vertices, std::vector<CEdge*>* edges,
                                std::vector<CFace*>* faces) {
  // Faces are not indexed: asked for, the whole scan answers.
  if (m_geometryIndex != nullptr && faces == nullptr) {
    m_geometryIndex->Find(point, vertices, edges);
    return;
  }
  CGeometryFinder::FindAtPointInComponent(*this, point, vertices, edges, faces);
}

void CComponent::FindPathsAtPoint(const CPoint3d& point, std::vector<CInstancePath>& paths) {
  CGeometryFinder::CollectPathsAtInComponent(*this, point, paths);
}

bool CComponent::ResetEdgeMarks() {
  uint64_t smooth = 0;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    if (CFace* face = AsFace(element)) {
      face->SetVertexNormalMark(false);
      for (const CLoop* loop : face->GetLoops()) {
        if (loop == nullptr) continue;
        loop->ForEachEdgeUse([](CEdgeUse* use) {
          use->SetVertexNormalIndex(0);
          return true;
        });
      }
    } else if (const CEdge* edge = AsEdge(element); edge != nullptr && edge->IsSmooth()) {
      ++smooth;
    }
  }
  return smooth > 0;
}

// --- further passes ------------------------------------------------------------------------------

bool CComponent::SplitNonPlanarFaces() {
  IFaceEditing* editing = GetFaceEditing();
  if (editing == nullptr) return false;
  std::vector<CFace*> nonPlanar;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    CFace* face = AsFace(element);
    if (face != nullptr && face->GetNumVertices() > 3 && !face->FitsPlane()) nonPlanar.push_back(face);
  }
  bool split = false;
  for (CFace* face : nonPlanar) {
    const kestor_ustring name = face->GetDisplayName();
    std::vector<CFace*> newFaces;
    std::vector<CEdge*> newEdges;
    if (!editing->Triangulate(*face, this, nullptr, newFaces, newEdges, false)) continue;
    split = true;
    AppendValidityProblem("Non planar %s split into %d faces and %d edges\n", name.c_str(),
                          static_cast<int>(newFaces.size()), static_cast<int>(newEdges.size()));
    for (CFace* made : newFaces) {
      if (made != nullptr) made->RecomputePlane(nullptr, true);
    }
  }
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) {
    if (definition->SplitNonPlanarFaces()) split = true;
  }
  return split;
}

bool CComponent::CleanUpRelationships() {
  bool clean = true;
  if (m_relationships != nullptr) {
    const std::vector<CRelationship*> held = m_relationships->GetRelationships();
    for (CRelationship* relationship : held) {
      if (relationship == nullptr) continue;
      const CEntity* driving = relationship->GetDriving();
      const CEntity* driven = relationship->GetDriven();
      if (driving != nullptr && driven != nullptr && driving->GetParent() == this && driven->GetParent() == this) continue;
      RemoveRelationship(relationship);
      clean = false;
    }
  }
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) {
    if (!definition->CleanUpRelationships()) clean = false;
  }
  return clean;
}

double CComponent::GetFaceAreaSum(const CTransformation3d& transformation, CEntitySet* limit) const {
  double area = 0.0;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element == Entities::Marker()) continue;
    const int32_t classId = element->GetClassId();
    if (const CFace* face = AsFace(element)) {
      if (limit == nullptr || limit->Contains(face)) area += face->GetArea(&transformation);
    } else if (classId == kClassComponentInstance || classId == kClassGroup) {
      const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element);
      CComponentDefinitionBase* definition = placement != nullptr ? placement->GetDefinition() : nullptr;
      if (definition == nullptr) continue;
      // A placement met again while it is being walked is a cycle of a damaged model.
      if (limit != nullptr && !limit->Insert(element)) continue;
      area += definition->GetFaceAreaSum(transformation * placement->GetTransform(), limit);
      if (limit != nullptr) limit->Remove(element);
    }
  }
  return area;
}

namespace {

// The side's material: a textured material positioned by its pairs, else set as it is.
void ApplyBuildMaterial(CFace& face, const FaceBuildMaterial& side, bool front) {
  if (side.material == nullptr) return;
  auto* material = dynamic_cast<CMaterial*>(side.material);
  if (material != nullptr && material->HasTexture() && side.pairCount >= 1 && side.pairCount <= 4 &&
      PositionMaterialOnFace(&face, material, front, side.pairCount, side.modelPoints, side.texturePoints)) {
    return;
  }
  if (front) {
    face.SetMaterial(side.material);
  } else {
    face.SetBackMaterial(side.material);
  }
}

}  // namespace

bool CComponent::BuildFacesFromPoints(const std::vector<CPoint3d>& points, const std::vector<FaceBuildPolygon>& polygons,
                                      COctreeBase* merging) {
  if (!m_entities.IsEmpty()) return false;
  for (const FaceBuildPolygon& polygon : polygons) {
    for (const int32_t index : polygon.corners) {
      if (index < 0 || static_cast<size_t>(index) >= points.size()) return false;
    }
  }
  std::vector<CVertex*> vertices;
  vertices.reserve(points.size());
  std::vector<CVertex*> made;
  for (const CPoint3d& point : points) {
    CVertex* vertex = merging != nullptr ? merging->FindOrAddVertex(point) : new CVertex(point);
    if (merging == nullptr) made.push_back(vertex);
    vertices.push_back(vertex);
  }
  for (const FaceBuildPolygon& polygon : polygons) {
    const size_t count = polygon.corners.size();
    std::vector<CEdge*> ring;
    std::vector<CPoint3d> corners;
    for (size_t i = 0; i < count; ++i) {
      CVertex* from = vertices[static_cast<size_t>(polygon.corners[i])];
      CVertex* to = vertices[static_cast<size_t>(polygon.corners[(i + 1) % count])];
      corners.push_back(from->GetPosition());
      if (from == to) continue;
      CEdge* edge = from->FindEdgeTo(to);
      if (edge == nullptr || edge->GetParent() != this) {
        edge = new CEdge(from, to, false);
        if (i < polygon.edges.size()) {
          const FaceBuildPolygon::EdgeProperties& properties = polygon.edges[i];
          edge->SetSoft(properties.soft != 0);
          edge->SetSmooth(properties.smooth != 0);
          edge->SetHidden(properties.hidden != 0);
          if (properties.layer != nullptr && m_layers != nullptr && m_layers->Contains(properties.layer)) {
            edge->SetLayer(properties.layer);
          }
        }
        AddEntity(edge);
      }
      ring.push_back(edge);
    }
    if (ring.size() < 3) continue;
    kestor::geometry::CPlane3d plane;
    if (!plane.FitToPoints(corners)) continue;
    // The face runs the way the polygon lists its corners.
    CVector3d winding(0, 0, 0);
    for (size_t i = 0; i < corners.size(); ++i) {
      const CPoint3d& p = corners[i];
      const CPoint3d& q = corners[(i + 1) % corners.size()];
      winding += CVector3d((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
    }
    if (plane.Normal().Dot(winding) < 0) plane.Reverse();
    auto* face = new CFace(static_cast<int32_t>(ring.size()), ring.data(), plane);
    if (polygon.reverse) face->Reverse();
    if (polygon.layer != nullptr && m_layers != nullptr && m_layers->Contains(polygon.layer)) face->SetLayer(polygon.layer);
    ApplyBuildMaterial(*face, polygon.front, true);
    ApplyBuildMaterial(*face, polygon.back, false);
    AddEntity(face);
  }
  for (CVertex* vertex : made) {
    if (!vertex->HasEdges()) vertex->Erase();
  }
  return true;
}

void CComponent::SnapshotEntities(std::vector<CEntity*>& out) const {
  out.reserve(out.size() + m_entities.Size());
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker()) out.push_back(element);
  }
}
