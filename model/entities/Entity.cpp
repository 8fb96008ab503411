/*
 * Holds the behaviour that model entities share: ids, parent walks, change and erase handling,
 * relationships, attributes, archive fields and basic validity tests. A change advances a global
 * generation, then reaches the undo recorder if recording is on, then the observers. Erasing tells
 * the referrers first and then either hands the entity to the recorder or posts the deletion and
 * deletes it. Notification suppression and the back-reference table come from the active model, so
 * those calls depend on which model is active when they run. Derived classes such as CEdgeUse do
 * their own work around these base versions and rely on that order.
 */
#include "Entity.h"
#include "EntityRecord.h"

#include "Archive.h"
#include "Attribute.h"
#include "BackReferenceTable.h"
#include "ComponentBase.h"
#include "Edge.h"
#include "Relationship.h"
#include "EntitySet.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "InstancePath.h"
#include "Localization.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <cstdint>
#include <memory>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;
using entity_construction_detail::g_assignEntityIds;
using entity_construction_detail::g_nextEntityId;
using entity_construction_detail::g_readWithoutRecording;

PD_IMPLEMENT_PERSISTENT_CLASS(CEntity, kestor::mfc::CObject, kestor::mfc::VersionableSchema(5))

namespace {
// Without an active model nothing is suppressed.
bool NotificationsSuppressed() noexcept {
  const CModelContext* model = GetActiveModel();
  return model != nullptr && model->AreNotificationsSuppressed();
}

// Whether a post of one name reaches nobody: nobody listens, or nobody observes the name. Asked
// of the centre again only once the observers change: reading or erasing a model changes and
// erases millions of entities.
class PostAudience {
 public:
  constexpr explicit PostAudience(const char* name) noexcept : m_name(name) {}
  // A quiet centre answers at once and leaves the stored answer alone. Otherwise the stored answer
  // holds while the generations match: with 5 stored and the centre at 5, m_observed is returned
  // as it is; at 6 the centre is asked again and 6 is stored.
  bool IsEmpty() noexcept {
    static CNotificationCenter& center = CNotificationCenter::Instance();
    if (center.IsQuiet()) return true;
    if (const uint64_t generation = center.GetObserverGeneration(); generation != m_generation) {
      m_observed = center.IsObserved(m_name);
      m_generation = generation;
    }
    return !m_observed;
  }

 private:
  const char* m_name;
  uint64_t m_generation = 0;
  // Counts as observed until the centre has been asked, so a centre whose generation is still 0
  // gets a needless post rather than losing one.
  bool m_observed = true;
};

// Constant initialisation makes both usable by entities that change or go away while other files'
// statics are still being constructed.
constinit PostAudience g_deletedAudience{kEntityDeletedNotification};
constinit PostAudience g_changedAudience{kEntityChangedNotification};

// "EntityDeleted", whether or not the active model suppresses notifications.
void PostDeleted(CEntity* entity) {
  if (!g_deletedAudience.IsEmpty()) CNotificationCenter::Instance().PostFixedNotification(kEntityDeletedNotification, entity);
}

// Whether "EntityChanged" reaches nobody: nobody observes it, or the active model suppresses it.
bool EntityChangesReachNobody() noexcept { return g_changedAudience.IsEmpty() || NotificationsSuppressed(); }

// "EntityChanged" unless the active model suppresses it.
void PostChanged(CEntity* entity) {
  if (!EntityChangesReachNobody()) CNotificationCenter::Instance().PostFixedNotification(kEntityChangedNotification, entity);
}

// Null when no model is active, whatever is asked. With create false a missing table stays
// missing, and callers treat that as nothing to do.
CBackReferenceTable* ActiveBackReferences(bool create) {
  CModelContext* model = GetActiveModel();
  if (model == nullptr) return nullptr;
  return create ? &model->GetBackReferenceTable() : model->FindBackReferenceTable();
}
}  // namespace

// --- id assignment -------------------------------------------------------------------------------

void ResetEntityIdCounter() noexcept { g_nextEntityId = 1; }
// Ids start at 1, because the validity tests reject any id of 0 or below: passing -5 sets the
// counter to 1.
void SetNextEntityId(int32_t id) noexcept { g_nextEntityId = id > 0 ? id : 1; }
int32_t GetNextEntityId() noexcept { return g_nextEntityId; }
void EnableEntityIdAssignment(bool enable) noexcept { g_assignEntityIds = enable; }
bool IsEntityIdAssignmentEnabled() noexcept { return g_assignEntityIds; }
// The answer belongs to the matching RestoreEntityIdAssignment call. Pairs nest: an inner one
// saves false and puts false back, and the outer one then restores the first setting.
bool SaveAndDisableEntityIdAssignment() noexcept {
  const bool saved = g_assignEntityIds;
  g_assignEntityIds = false;
  return saved;
}
void RestoreEntityIdAssignment(bool saved) noexcept { g_assignEntityIds = saved; }

// --- construction --------------------------------------------------------------------------------

CEntity::CEntity(const CEntity& other) : CObject(other), m_attributes(other.m_attributes), m_persistentId(other.m_persistentId) {}

// Paths a caller keeps may name the entity: they must not keep its address.
CEntity::~CEntity() {
  NoteEntityDestroyed(this);
  // The derived destructors have already run, so a virtual call made by the listener reaches
  // CEntity's own versions.
  if (IEntityLifeListener* listener = GetEntityLifeListener()) listener->OnEntityDestroyed(this);
}

// Refused, with the old id kept, unless the class overrides SupportsPersistentId. The new id is
// neither recorded nor posted as a change.
bool CEntity::SetPersistentId(uint64_t id) {
  if (!SupportsPersistentId()) return false;
  m_persistentId = id;
  return true;
}

// An entity with class name CEdge and id 12 gives "CEdge (12)". An exception on the way gives the
// fixed text instead, so a validity message about a damaged entity can still be put together.
kestor_ustring CEntity::GetDisplayName() const {
  try {
    const kestor_ustring className = GetClassName();
    kestor_ustring text;
    text.FormatMessage(u"%s (%d)", className.c_str(), GetEntityId());
    return text;
  } catch (...) {
    return kestor_ustring(u"(Garbage)");
  }
}

// --- virtual operations --------------------------------------------------------------------------

CUndoRecorder* CEntity::GetUndoRecorder() const { return GetOpenUndoOperation(); }

void CEntity::Transform(const kestor::geometry::CTransformation3d&) {}

CEntity* CEntity::Clone() const { return nullptr; }

kestor_ustring CEntity::GetClassName() const { return kestor_ustring::FromUtf8(GetRuntimeClass()->m_lpszClassName); }

// Drops a single leading C: CComponent becomes Component, and a name that starts with another
// letter stays as it is.
kestor_ustring CEntity::GetTypeName() const {
  kestor_ustring name = GetClassName();
  if (!name.empty() && name.front() == u'C') name.erase(0, 1);
  return name;
}

bool CEntity::SupportsPersistentId() const { return false; }

// The question climbs the parents until an override answers it; a chain without one ends in null.
CModelContext* CEntity::GetModel() const { return m_parent != nullptr ? m_parent->GetModel() : nullptr; }

CEntity* CEntity::GetParent() const { return m_parent; }
CComponentBase* CEntity::AsComponentBase() noexcept { return nullptr; }

// Climbs by m_parent and not by GetParent(), so a parent that an override borrows from elsewhere,
// as CEdgeUse does from its edge or loop, does not count at that step.
CEntity* CEntity::GetParentComponent() const {
  if (m_parent == nullptr) return nullptr;
  const int32_t id = m_parent->GetClassId();
  if (id == kClassComponent || id == kClassComponentDefinition) return m_parent;
  return m_parent->GetParentComponent();
}

void CEntity::OnReferencedEntityChanged(int32_t, CEntity*, void*) {}

// Kind 1 attaches and kind 2 detaches; other values do nothing.
void CEntity::UpdateReferences(int32_t kind) {
  if (kind == 1) {
    AttachReferences();
  } else if (kind == 2) {
    DetachReferences();
  }
}

void CEntity::AttachReferences() {}
void CEntity::DetachReferences() {}
bool CEntity::IsDrawingElement() const { return false; }
int32_t CEntity::GetClassId() const { return kClassEntity; }

// --- ancestry ------------------------------------------------------------------------------------

CEntity* CEntity::GetRoot() {
  CEntity* entity = this;
  while (entity->GetParent() != nullptr) entity = entity->GetParent();
  return entity;
}

// The walk starts at the parent, so an entity is not its own descendant. A null argument gives
// false.
bool CEntity::IsDescendantOf(const CEntity* entity) const {
  for (const CEntity* p = GetParent(); p != nullptr; p = p->GetParent()) {
    if (p == entity) return true;
  }
  return false;
}

bool CEntity::IsAncestorOf(const CEntity* entity) const { return entity != nullptr && entity->IsDescendantOf(this); }

// Finds the entity on the argument's parent chain, itself included, that has the same parent as
// this one. With this entity in P and the argument in G, where G is also in P, the answer is G. If
// this entity has no parent, the root of the argument's chain matches.
CEntity* CEntity::GetSiblingAncestor(CEntity* entity) const {
  const CEntity* parent = GetParent();
  for (CEntity* e = entity; e != nullptr; e = e->GetParent()) {
    if (e->GetParent() == parent) return e;
  }
  return nullptr;
}

// The first entity may itself be the answer, but the search tests against the second one's parent.
// With a in G1, b in G2 and both groups in P, a and G1 fail and P is found as an ancestor of G2. A
// b without a parent gives null.
CEntity* CEntity::GetCommonAncestor(CEntity* a, CEntity* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  const CEntity* bParent = b->GetParent();
  if (bParent == nullptr) return nullptr;
  for (CEntity* e = a; e != nullptr; e = e->GetParent()) {
    if (e == bParent || e->IsAncestorOf(bParent)) return e;
  }
  return nullptr;
}

// --- changes and erasure -------------------------------------------------------------------------

void CEntity::SetChanged(bool recordState) {
  // Counted whether or not anyone records or listens, and before either is called.
  ++entity_change_detail::g_changeGeneration;
  // The setters of CEdgeUse call this before they assign, so the recorder receives the entity with
  // its old values. A setter that assigned first would have the new value recorded as the old one.
  if (IsUndoRecordingOn()) {
    if (CUndoRecorder* operation = GetUndoRecorder()) operation->RecordChange(this, recordState);
  }
  PostChanged(this);
}

void PostEntityChanged(CEntity* entity) { PostChanged(entity); }

// The scope's flag spares asking for a recorder again, while the observers are asked about on
// every call. CEdgeUseLinkBatch postpones its links only when this holds.
bool CEntity::ReadChangesAreQuiet() noexcept {
  return (g_readWithoutRecording || GetRecordingUndoOperation() == nullptr) && EntityChangesReachNobody();
}

// The answer is taken once for the whole scope: a recording operation opened inside it would go
// unnoticed by ReadChangesAreQuiet, so it has to be open before. Nested scopes ask again and put
// the outer answer back.
EntityReadScope::EntityReadScope() noexcept : m_saved(g_readWithoutRecording) {
  g_readWithoutRecording = GetRecordingUndoOperation() == nullptr;
}

EntityReadScope::~EntityReadScope() { g_readWithoutRecording = m_saved; }

// Silent while recording, just as Erase is on its recording path.
void PostEntityDeleted(CEntity* entity) {
  if (!IsUndoRecordingOn()) PostDeleted(entity);
}

// Referrers are told while the entity's address is still valid. Without recording the object no
// longer exists on return, so an override must finish its own unlinking before it calls this, as
// CEdgeUse::Erase does, and must not touch members afterwards.
bool CEntity::Erase() {
  // The pointer stays: an undo record may still swap it back.
  if (m_attributes != nullptr) m_attributes->Erase();
  DetachReferences();
  NotifyBackReferences(this, kBackRefErased, nullptr);
  if (IsUndoRecordingOn()) {
    // While recording, the object is not deleted here and the recorder's answer is passed on. With
    // no recorder for this entity the answer is false and the object stays.
    CUndoRecorder* operation = GetUndoRecorder();
    return operation != nullptr && operation->RecordErase(this);
  }
  PostDeleted(this);
  delete this;
  return true;
}

// Erase would answer false and keep an entity that nobody records for while recording is on.
// Suspending the recording for this one call takes it down the path that posts and deletes.
bool EraseUnheld(CEntity* entity) {
  if (entity == nullptr) return false;
  if (IsUndoRecordingOn() && entity->GetUndoRecorder() == nullptr) {
    const UndoRecordingSuspendScope quiet;
    return entity->Erase();
  }
  return entity->Erase();
}

// The attribute containers change places, which is why the source is not const, while the
// persistent id is copied one way. Posting directly, not through SetChanged, keeps the exchange
// from being recorded or counted as a new generation.
void CEntity::CopyFrom(CEntity& other) {
  SwapAttributeContainer(other);
  m_persistentId = other.m_persistentId;
  PostEntityChanged(this);
}

void CEntity::SwapAttributeContainer(CEntity& other) noexcept { std::swap(m_attributes, other.m_attributes); }

namespace {
// The relationship maps of the enclosing components, innermost first.
template <class Visit>
void ForEnclosingMaps(const CEntity* entity, Visit&& visit) {
  // The entity's own map is not visited, even if it is a component. A component without a map is
  // passed over, but the first ancestor that is not a component ends the walk, whatever lies above
  // it.
  for (CEntity* p = entity->GetParent(); p != nullptr; p = p->GetParent()) {
    auto* component = dynamic_cast<CComponentBase*>(p);
    if (component == nullptr) break;
    if (CRelationshipMap* map = component->GetRelationshipMap()) visit(*map);
  }
}
}  // namespace

// Collects relationships, not entities: those in which this entity is the driven side. Two found
// in the inner component's map and one in the outer's give 3.
int32_t CEntity::GetDrivingEntities(std::vector<CRelationship*>& out) const {
  int32_t count = 0;
  ForEnclosingMaps(this, [&](CRelationshipMap& map) { count += map.CollectWhereDriven(this, out); });
  return count;
}

int32_t CEntity::GetDrivenEntities(std::vector<CRelationship*>& out) const {
  int32_t count = 0;
  ForEnclosingMaps(this, [&](CRelationshipMap& map) { count += map.CollectWhereDriving(this, out); });
  return count;
}

// Unlike the two collectors above, this looks only at the direct parent's map.
void CEntity::ReplaceInRelationships(CEntity* replacement) {
  if (auto* component = dynamic_cast<CComponentBase*>(m_parent)) {
    if (CRelationshipMap* map = component->GetRelationshipMap()) map->ReplaceEntity(this, replacement);
  }
}

void CEntity::SetParent(CEntity* parent) noexcept {
  m_parent = parent;
  // An edge's curve follows the edge to its new parent. Clearing the edge's parent leaves the
  // curve's as it was. The cast relies on the class id, so kClassEdge must be answered by CEdge
  // objects alone.
  if (parent != nullptr && GetClassId() == kClassEdge) {
    if (CCurveBase* curve = static_cast<CEdge*>(this)->GetCurve()) curve->SetParent(parent);
  }
}

bool CEntity::GatherRelated(CEntitySet& set) {
  // False means already gathered. CEdgeUse::GatherRelated uses this to stop once its walk around
  // the loop comes back to a use it has added.
  if (set.Contains(this)) return false;
  // What this entity drives travels with it: the sibling (or the sibling ancestor) that holds it.
  std::vector<CRelationship*> relationships;
  GetDrivenEntities(relationships);
  for (CRelationship* relationship : relationships) {
    CEntity* driven = relationship->GetDriven();
    if (driven == nullptr) continue;
    // A driven entity beside this one travels itself; one deeper down is represented by its
    // ancestor beside this one. The result is null when the driven entity lies outside this
    // parent, and this entity itself when it lies inside it; neither adds anything.
    CEntity* traveller = driven->GetParent() == m_parent ? driven : GetSiblingAncestor(driven->GetParent());
    if (traveller != nullptr && traveller != this) {
      set.Insert(relationship);
      traveller->GatherRelated(set);
    }
  }
  set.Insert(this);
  if (CBackReferenceTable* table = ActiveBackReferences(false)) {
    auto found = table->GetEntries().find(this);
    if (found != table->GetEntries().end()) {
      // A referrer's gathering may change the table; walk a copy.
      const std::vector<CEntity*> referrers = found->second.referrers;
      for (CEntity* referrer : referrers) {
        if (referrer != nullptr) referrer->GatherRelated(set);
      }
    }
  }
  if (m_attributes != nullptr) m_attributes->GatherRelated(set);
  return true;
}

// --- back references -----------------------------------------------------------------------------

void NotifyBackReferences(CEntity* target, int32_t code, void* data) {
  if (CBackReferenceTable* table = ActiveBackReferences(false)) table->Notify(target, code, data);
}

// Creates the table if needed, unlike notifying and removing. Adding and removing must run with
// the same model active, or the removal looks in another table.
void AddBackReference(CEntity* target, CEntity* referrer) {
  if (CBackReferenceTable* table = ActiveBackReferences(true)) table->Add(target, referrer);
}

void RemoveBackReference(CEntity* target, CEntity* referrer) {
  if (CBackReferenceTable* table = ActiveBackReferences(false)) table->RemoveReferrer(target, referrer);
}

// --- attributes ----------------------------------------------------------------------------------

void CEntity::AddAttribute(CAttribute* attribute) {
  // The entity is marked changed while the pointer is still null, so the recorder sees it without
  // a container. Once a container exists, only the container is called.
  if (m_attributes == nullptr) {
    SetChanged();
    auto container = std::make_unique<CAttributeContainer>();
    container->SetParent(this);
    m_attributes = container.release();
  }
  m_attributes->Add(attribute);
}

void CEntity::RemoveAttribute(CAttribute* attribute) {
  if (m_attributes == nullptr) return;
  m_attributes->Remove(attribute);
  if (m_attributes->GetCount() == 0) {
    SetChanged();
    // The pointer is cleared before the empty container is erased, since erasing may delete it and
    // would leave the entity pointing at freed memory.
    CAttributeContainer* container = std::exchange(m_attributes, nullptr);
    container->Erase();
  }
}

// With share the same attribute objects are added here; otherwise each is duplicated, and one
// whose duplicate is null is left out.
void CEntity::CopyAttributesFrom(const CEntity& other, bool share) {
  const CAttributeContainer* source = other.m_attributes;
  if (source == nullptr) return;
  // A snapshot: the two entities may share one container.
  for (CAttribute* attribute : std::vector<CAttribute*>(source->begin(), source->end())) {
    CAttribute* added = attribute == nullptr ? nullptr : share ? attribute : attribute->Duplicate();
    if (added != nullptr) AddAttribute(added);
  }
}

void CEntity::AdoptAttributesFrom(CEntity& other) {
  // The copy constructor copies the container pointer, so both entities may hold the same one. It
  // must not be emptied then; its attributes are only given their parent again.
  if (CAttributeContainer* old = other.m_attributes; old != nullptr && old != m_attributes) {
    old->ReleaseSharedAndEmpty();
  }
  if (m_attributes == nullptr) return;
  for (CAttribute* attribute : *m_attributes) {
    if (attribute != nullptr) attribute->SetParent(m_attributes);
  }
}

CAttribute* CEntity::FindAttribute(int32_t classId, const kestor_ustring& name) const {
  return m_attributes != nullptr ? m_attributes->Find(classId, name) : nullptr;
}

CAttribute* CEntity::FindAttributeByClassId(int32_t classId) const {
  return m_attributes != nullptr ? m_attributes->FindByClassId(classId) : nullptr;
}

// --- archive -------------------------------------------------------------------------------------

void CEntity::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    using namespace entity_record_detail;
    // The choice of fields is kept until the target format changes, so saving many entities makes
    // it once. Between the two thresholds the container is written without the id.
    if (const int32_t target = kestor::mfc::GetFileFormatVersion(); target != g_fieldsTarget) {
      g_fields = !kestor::mfc::IsFileFormatAtLeast4000(target)    ? kNoFields
                 : !kestor::mfc::IsFileFormatAtLeast17000(target) ? kAttributes
                                                                  : kAttributesAndId;
      g_fieldsTarget = target;
    }
    if (g_fields == kNoFields) return;
    // Reading takes the container first and the id second, so this order is part of the format.
    archive.WriteObject(m_attributes);
    if (g_fields == kAttributesAndId) archive.WritePackedIdValue(m_persistentId);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // Cleared before the early returns, so a record too old to hold a container leaves none behind.
  m_attributes = nullptr;
  // The value is unused but has to be consumed, or whatever follows would be read four bytes too
  // early.
  if (version == 1) {
    uint32_t skipped = 0;
    archive.ReadInt32(skipped);
    return;
  }
  // Versions 0 and 2 have nothing to read here. Version 3 holds the container alone, version 4
  // adds the id as a plain 64-bit value, and from 5 on the id is packed. Below 4 the persistent id
  // keeps its value.
  if (version < 3) return;
  auto* container = static_cast<CAttributeContainer*>(archive.ReadObject(&CAttributeContainer::s_runtimeClass));
  if (container != nullptr) {
    // A damaged file may give one container to two entities, to the model and an entity, or to
    // an entity that it holds itself: either would be released twice, and a cycle never ends a walk.
    bool claimed = container->GetParent() != nullptr || container->IsHeldByModel();
    // Starts at this entity and not at its parent, because a container is an entity too and its
    // record may name itself.
    for (const CEntity* e = this; e != nullptr && !claimed; e = e->GetParent()) claimed = e == container;
    if (claimed) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    // This also stakes the claim: a later record naming the same container finds its parent set
    // and throws.
    container->SetParent(this);
    m_attributes = container;
  }
  if (version == 4) {
    uint64_t raw = 0;
    archive.ReadInt64(raw);
    m_persistentId = raw;
  } else if (version >= 5) {
    archive.ReadPackedIdValue(m_persistentId);
  }
}

// --- validity ------------------------------------------------------------------------------------

int32_t CEntity::CheckValidity(int32_t mode, ValidityCache* cache) {
  int32_t cached = kValid;
  if (validity_detail::LookUp(this, cache, cached)) return cached;
  try {
    // The class is tested before anything else is asked of the object, and an exception from the
    // test becomes a validity result instead of escaping to the caller.
    if (!IsKindOf(&s_runtimeClass)) {
      AppendValidityProblem("This entity (%d) should be a CEntity but it is not\n", GetEntityId());
      return SetValidityResult(this, kSeverelyBroken, cache);
    }
  } catch (...) {
    return validity_detail::ReportUnknownError(this, cache);
  }
  return CheckEntityTests(mode, cache);
}

int32_t CEntity::CheckEntityTestsInFull(int32_t mode, ValidityCache* cache) {
  int32_t result = kValid;
  try {
    if (m_attributes != nullptr) {
      if (!m_attributes->IsKindOf(&CAttributeContainer::s_runtimeClass)) {
        const kestor_ustring name = GetDisplayName();
        // Nothing repairs it, so the line ends here.
        AppendValidityProblem("The attribute pointer for %s is not valid", name.c_str());
        AppendValidityText(kestor_ustring(u"\n"));
        SetValidityResult(m_attributes, kSeverelyBroken, cache);
        return SetValidityResult(this, kSeverelyBroken, cache);
      }
      // Without a cache only the container's class is tested, not its contents. A merged result
      // that is final ends the check here; a lesser one is kept while the id is still tested.
      if (cache != nullptr && MergeChildValidity(m_attributes->CheckValidity(mode, cache), result)) {
        return SetValidityResult(this, result, cache);
      }
    }
    // A check for saving leaves out the id and the destroyed flag. In other modes a failure here
    // answers kInvalid in place of what the attributes gave.
    if (mode != kValidityReportForSave && (GetEntityId() <= 0 || m_destroyed)) {
      // The address goes out in full, not cut to 32 bits as "%x" would.
      kestor_ustring format = kestor::utils::GetLocalizedString("The entity at address %x has an invalid id (%d)  destroyed (%d)\n");
      // Replaced only after the lookup, so that the text is still looked up by its spelling with
      // %x.
      format.Replace(u"%x", u"%p");
      kestor_ustring line;
      line.FormatMessage(format.c_str(), static_cast<const void*>(this), GetEntityId(), m_destroyed ? 1 : 0);
      AppendValidityText(line);
      return SetValidityResult(this, kInvalid, cache);
    }
  } catch (...) {
    return validity_detail::ReportUnknownError(this, cache);
  }
  // A valid result is returned without being stored; only problems go through SetValidityResult.
  return result == kValid ? kValid : SetValidityResult(this, result, cache);
}
