/*
 * Records that one entity drives another and keeps these directed pairs in a map that can be
 * searched from either end. AddRelationship and RemoveRelationship write undo records while an
 * operation is recording and leave the change of the list itself to Add and Remove. A search by
 * the driving end uses an index of list positions built on demand; a search by the driven end
 * scans the list. Changing the list must drop that map's index, and changing a relationship's ends
 * must raise the shared counter, or a search could follow outdated entries.
 */
#include "Relationship.h"

#include "Archive.h"
#include "DrawingElement.h"
#include "UndoRecording.h"
#include "Validity.h"

#include <algorithm>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CRelationship, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CRelationshipMap, CEntity, kestor::mfc::VersionableSchema(0))

namespace {
// Does nothing when the driving end is null or no drawing element; the IsDrawingElement test is
// what makes the cast valid.
void TellDrivingElement(const CRelationship* relationship) {
  if (CEntity* driving = relationship->GetDriving(); driving != nullptr && driving->IsDrawingElement()) {
    static_cast<CDrawingElement*>(driving)->OnAttachmentsChanged();
  }
}

bool IsEntity(const CEntity* entity) { return entity != nullptr && entity->IsKindOf(&CEntity::s_runtimeClass); }
}  // namespace

namespace relationship_index {
// Counts the changes of any relationship's ends. A relationship does not always know the map that
// holds it (loaded ones have no parent), so every map's index is built against this count.
uint64_t g_endsChanged = 0;
// Marks the last link of a chain. It is the largest 32-bit value, so it cannot be confused with a
// list position as long as a map holds fewer entries than that.
constexpr uint32_t kEndOfChain = ~uint32_t{0};
}  // namespace relationship_index

// --- relationship --------------------------------------------------------------------------------

CEntity* CRelationship::Clone() const { return new CRelationship(*this); }
int32_t CRelationship::GetClassId() const { return kClassRelationship; }

// Raises the count even when the entity is the one already held, so each call makes the indexes of
// all maps outdated, not just that of the holding map.
void CRelationship::SetDriving(CEntity* entity) {
  SetChanged();
  m_driving = entity;
  ++relationship_index::g_endsChanged;
}

void CRelationship::SetDriven(CEntity* entity) {
  SetChanged();
  m_driven = entity;
  ++relationship_index::g_endsChanged;
}

// Swaps the ends instead of copying them: the other relationship is changed too and leaves with
// the ends this one had.
void CRelationship::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* relationship = kestor::mfc::DynamicDowncast<CRelationship>(&other)) {
    std::swap(m_driving, relationship->m_driving);
    std::swap(m_driven, relationship->m_driven);
    ++relationship_index::g_endsChanged;
  }
}

void CRelationship::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(m_driving);
    archive.WriteObject(m_driven);
    return;
  }
  m_driving = static_cast<CEntity*>(archive.ReadObject(&CEntity::s_runtimeClass));
  m_driven = static_cast<CEntity*>(archive.ReadObject(&CEntity::s_runtimeClass));
  // The ends were assigned without the setters, so the count has to be raised here.
  ++relationship_index::g_endsChanged;
}

// The driving end is tested first, so when both ends are bad only that one is reported. A bad end
// that is not null is itself marked severely broken in the cache, along with the result for this
// relationship.
int32_t CRelationship::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CRelationship", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        const auto broken = [&](const char* line, CEntity* pointer) {
          AppendValidityProblem(line, GetDisplayName().c_str());
          if (pointer != nullptr) SetValidityResult(pointer, kSeverelyBroken, cache);
          return kSeverelyBroken;
        };
        if (!IsEntity(m_driving)) return broken("The driving pointer for %s is not valid\n", m_driving);
        if (!IsEntity(m_driven)) return broken("The driven pointer for %s is not valid\n", m_driven);
        return kValid;
      });
}

// --- map -----------------------------------------------------------------------------------------

CEntity* CRelationshipMap::Clone() const { return nullptr; }
int32_t CRelationshipMap::GetClassId() const { return kClassRelationshipMap; }

bool CRelationshipMap::Erase() {
  // A snapshot: an erased relationship's undo record may call back into the map.
  for (CRelationship* relationship : std::vector<CRelationship*>(m_relationships)) {
    if (relationship != nullptr) relationship->Erase();
  }
  return CEntity::Erase();
}

int32_t CRelationshipMap::GetCount() const { return static_cast<int32_t>(m_relationships.size()); }
bool CRelationshipMap::IsEmpty() const { return m_relationships.empty(); }

bool CRelationshipMap::Contains(const CEntity* entity) const {
  return entity != nullptr && std::find(m_relationships.begin(), m_relationships.end(), entity) != m_relationships.end();
}

// Ignores an entity of another class. Neither looks for duplicates nor records undo;
// AddRelationship does both before calling this. The driving element is told last, when the list
// and the parent are already up to date.
void CRelationshipMap::Add(CEntity* entity) {
  auto* relationship = kestor::mfc::DynamicDowncast<CRelationship>(entity);
  if (relationship == nullptr) return;
  m_relationships.push_back(relationship);
  DropDrivingIndex();
  relationship->SetParent(this);
  TellDrivingElement(relationship);
}

bool CRelationshipMap::Remove(CEntity* entity) {
  auto found = std::find(m_relationships.begin(), m_relationships.end(), entity);
  if (found == m_relationships.end()) return false;
  CRelationship* relationship = *found;
  m_relationships.erase(found);
  DropDrivingIndex();
  relationship->SetParent(nullptr);
  CUndoRecorder* operation = GetRecordingUndoOperation();
  // The driving element is told only while an operation is recording that has no record for this
  // relationship yet. One added and removed within the same operation therefore gives no notice on
  // removal.
  if (operation != nullptr && !operation->HasRecordFor(relationship)) TellDrivingElement(relationship);
  return true;
}

// Just empties the list: the relationships are not erased, keep their parent, and neither undo nor
// the driving elements hear of it.
void CRelationshipMap::RemoveAll() {
  m_relationships.clear();
  DropDrivingIndex();
}

CEntity* CRelationshipMap::GetAt(uint32_t index) const {
  return index < m_relationships.size() ? m_relationships[index] : nullptr;
}

IEntityIterator* CRelationshipMap::NewIterator() { return new CRelationshipIterator(*this); }

void CRelationshipMap::AddRelationship(CRelationship* relationship) {
  if (relationship == nullptr) return;
  for (const CRelationship* held : m_relationships) {
    // Direction counts: with A driving B held, another A to B is turned away, but B to A is
    // accepted. A relationship turned away is left as it was, with no parent set and no undo
    // record.
    if (held->GetDriving() == relationship->GetDriving() && held->GetDriven() == relationship->GetDriven()) return;
  }
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordAdd(relationship, this);
  Add(relationship);
}

bool CRelationshipMap::RemoveRelationship(CRelationship* relationship) {
  if (!Remove(relationship)) return false;
  // Recorded after Remove, so that the HasRecordFor test in there sees only what the operation
  // recorded earlier.
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordRemove(relationship, this);
  return true;
}

// Gathers first and removes afterwards, because each removal shifts the list being walked.
void CRelationshipMap::RemoveAllFor(CEntity* entity) {
  std::vector<CRelationship*> found;
  CollectWhereDriving(entity, found);
  for (CRelationship* relationship : m_relationships) {
    // A relationship with the entity at both ends was already collected by its driving end; the
    // second test keeps it from being listed twice.
    if (relationship->GetDriven() == entity && relationship->GetDriving() != entity) found.push_back(relationship);
  }
  for (CRelationship* relationship : found) {
    if (RemoveRelationship(relationship)) relationship->Erase();
  }
}

// Builds a first position for each driving entity and, for each position, the next one with the
// same driving entity. With driving ends A, B, A at positions 0, 1, 2, A starts at 0, position 0
// links to 2, and 2 ends the chain.
void CRelationshipMap::EnsureDrivingIndex() const {
  if (m_indexEpoch == relationship_index::g_endsChanged) return;
  m_firstByDriving.clear();
  m_firstByDriving.reserve(m_relationships.size());
  m_nextSameDriving.assign(m_relationships.size(), relationship_index::kEndOfChain);
  // From the last to the first, so that each chain runs in map order.
  for (size_t i = m_relationships.size(); i-- > 0;) {
    const CRelationship* relationship = m_relationships[i];
    if (relationship == nullptr) continue;
    const auto position = static_cast<uint32_t>(i);
    auto [slot, added] = m_firstByDriving.try_emplace(relationship->GetDriving(), position);
    if (!added) {
      m_nextSameDriving[i] = slot->second;
      slot->second = position;
    }
  }
  m_indexEpoch = relationship_index::g_endsChanged;
}

// Appends to the output without clearing it and returns only the number added here. A null entity
// finds the relationships whose driving end is null.
int32_t CRelationshipMap::CollectWhereDriving(const CEntity* entity, std::vector<CRelationship*>& out) const {
  if (m_relationships.empty()) return 0;
  EnsureDrivingIndex();
  const auto found = m_firstByDriving.find(entity);
  if (found == m_firstByDriving.end()) return 0;
  int32_t count = 0;
  for (uint32_t i = found->second; i != relationship_index::kEndOfChain; i = m_nextSameDriving[i]) {
    out.push_back(m_relationships[i]);
    ++count;
  }
  return count;
}

int32_t CRelationshipMap::CollectWhereDriven(const CEntity* entity, std::vector<CRelationship*>& out) const {
  int32_t count = 0;
  for (CRelationship* relationship : m_relationships) {
    if (relationship->GetDriven() == entity) {
      out.push_back(relationship);
      ++count;
    }
  }
  return count;
}

void CRelationshipMap::ReplaceEntity(CEntity* oldEntity, CEntity* newEntity) {
  for (CRelationship* relationship : m_relationships) {
    // The two ends are tested independently, so a relationship with the old entity at both ends
    // has both replaced.
    if (relationship->GetDriving() == oldEntity) relationship->SetDriving(newEntity);
    if (relationship->GetDriven() == oldEntity) relationship->SetDriven(newEntity);
  }
}

// With empty false the erased relationships stay in the list. The walk runs over a copy, so the
// list may change while they are erased.
void CRelationshipMap::EraseAll(bool empty) {
  for (CRelationship* relationship : std::vector<CRelationship*>(m_relationships)) relationship->Erase();
  if (empty) {
    m_relationships.clear();
    DropDrivingIndex();
  }
}

void CRelationshipMap::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteInt32(static_cast<uint32_t>(m_relationships.size()));
    for (const CRelationship* relationship : m_relationships) archive.WriteObject(relationship);
    return;
  }
  int32_t count = 0;
  archive.ReadInt32(count);
  m_relationships.clear();
  DropDrivingIndex();
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t before = archive.GetMapCount();
    auto* relationship = static_cast<CRelationship*>(archive.ReadObject(&CRelationship::s_runtimeClass));
    if (relationship == nullptr) continue;
    // Equal ends, two nulls included, are not taken into the map, so the list can end up shorter
    // than the stored count.
    if (relationship->GetDriving() != relationship->GetDriven()) {
      m_relationships.push_back(relationship);
    } else if (archive.GetMapCount() > before) {
      // Dropped and first read here: the archive frees it (a later reference still finds it).
      archive.AdoptObject(relationship);
    }
  }
  // The list has grown since the drop before the loop, and an index built in between would lack
  // the later positions.
  DropDrivingIndex();
}

int32_t CRelationshipMap::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CRelationshipMap", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        for (size_t i = m_relationships.size(); i-- > 0;) {
          CRelationship* relationship = m_relationships[i];
          if (relationship == nullptr || !relationship->IsKindOf(&CRelationship::s_runtimeClass)) {
            AppendValidityProblem("Relationship %d for %s is not valid\n", static_cast<int32_t>(i),
                                  GetDisplayName().c_str());
            if (relationship != nullptr) SetValidityResult(relationship, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          // Without a cache only null entries and wrong classes are found; the relationships' own
          // checks are skipped.
          if (cache == nullptr) continue;
          const int32_t child = relationship->CheckValidity(mode, nullptr);
          // An invalid or worse result ends the walk at once and is noted for that relationship. A
          // repairable one is remembered while the walk goes on, since an earlier entry may still
          // be worse.
          if (child >= kInvalid) {
            SetValidityResult(relationship, child, cache);
            return child;
          }
          if (child == kRepairable) result = kRepairable;
        }
        return result;
      });
}

bool CRelationshipIterator::Next(CEntity*& entity) {
  if (m_index >= m_map->GetRelationships().size()) {
    entity = nullptr;
    return false;
  }
  // The index already points past the entry handed out. If the caller then removes that entry from
  // the map, the following one moves into its place and is skipped.
  entity = m_map->GetRelationships()[m_index++];
  return true;
}
