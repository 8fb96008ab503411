/*
 * Keeps the contributor record of a model as two parallel arrays, user ids and nicknames, in an
 * attribute dictionary on the root component, oldest first, so index i of one belongs to index i
 * of the other. The free functions read and create such a dictionary on an entity; the manager
 * applies them to the root and adds an enabled flag, a count of pending operations and
 * notifications. Recording reads the stored arrays, builds new lists with the user at the end and
 * replaces both values with undo recording suspended. The collecting queries walk the pairs
 * backwards and share a set of seen ids, so the root must be collected before the definitions.
 */
#include "ContributorManager.h"

#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "Entity.h"
#include "NotificationCenter.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"

#include <algorithm>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace contributor_manager_detail {

using Values = std::vector<CTypedValue>;

// Gives a pointer into the stored dictionary, not a copy, so callers must finish reading before
// they set or remove that key. A missing dictionary, a missing key and a value that is no array
// all come back as null.
const Values* ArrayOf(const CAttributeNamed* info, const char16_t* key) {
  if (info == nullptr) return nullptr;
  // The dictionary's own value: its payload lives as long as the entry.
  const auto& dictionary = info->GetDictionary();
  auto found = dictionary.find(kestor_ustring(key));
  if (found == dictionary.end() || found->second.GetType() != CTypedValue::kArray) return nullptr;
  return found->second.GetArrayElements();
}

// Leaves the output untouched when the value is no string, which is why callers start with an
// empty string and can return it as it is.
bool TextOf(const CTypedValue& value, kestor_ustring& out) {
  if (value.GetType() != CTypedValue::kString) return false;
  out = value.ToText();
  return true;
}

int32_t CountOf(const Values* values) { return values != nullptr ? static_cast<int32_t>(values->size()) : 0; }

// The last element's text when it is a string.
kestor_ustring LastText(const Values* values) {
  kestor_ustring text;
  if (values != nullptr && !values->empty()) TextOf(values->back(), text);
  return text;
}

// The lists with the user moved to the end; false (nothing made) when the stored lists disagree.
bool BuildLists(const Values* ids, const Values* nicks, const kestor_ustring& userId, const kestor_ustring& nickname,
                Values& newIds, Values& newNicks) {
  const std::size_t idCount = ids != nullptr ? ids->size() : 0;
  const std::size_t nickCount = nicks != nullptr ? nicks->size() : 0;
  // Both lists empty is the normal start for a first contributor. One empty and one filled, such
  // as 2 ids and 0 nicknames, means the pairing is lost, and so does 2 against 3 on the next
  // check.
  if ((idCount == 0) != (nickCount == 0)) return false;
  if (idCount != 0 && idCount != nickCount) return false;
  for (std::size_t i = 0; i < idCount; ++i) {
    kestor_ustring id;
    // Dropping an id drops the nickname at the same index, so the new lists stay parallel. Entries
    // whose id is no text are left out here as well.
    if (!TextOf((*ids)[i], id) || id == userId) continue;
    newIds.push_back((*ids)[i]);
    newNicks.push_back((*nicks)[i]);
  }
  // Appending last makes the end of the list the most recent contributor: ids a, b, c with user a
  // become b, c, a, and a's nickname is the one passed in now.
  newIds.push_back(CTypedValue::FromString(userId));
  newNicks.push_back(CTypedValue::FromString(nickname));
  return true;
}

// The plain definitions of the root's list that hold at least one nickname, in list order.
std::vector<const CComponentDefinition*> DefinitionsWithContributors(const CComponent* root) {
  std::vector<const CComponentDefinition*> out;
  if (root == nullptr) return out;
  for (CComponentDefinitionBase* base : root->GetListedDefinitions()) {
    const auto* definition = dynamic_cast<const CComponentDefinition*>(base);
    // Skips entries that are no CComponentDefinition, and those whose type is not 0.
    if (definition == nullptr || definition->GetType() != 0) continue;
    if (CountOf(GetEntityNicknames(definition)) > 0) out.push_back(definition);
  }
  return out;
}

}  // namespace contributor_manager_detail

namespace cmd = contributor_manager_detail;

// --- per-entity dictionaries ---------------------------------------------------------------------

CAttributeNamed* FindContributorsInfo(const CEntity* entity) {
  if (entity == nullptr) return nullptr;
  return dynamic_cast<CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, kContributorsInfoName));
}

// Returns null for a null entity alone; otherwise the dictionary is found or made, so a caller
// that has checked its entity can use the result directly.
CAttributeNamed* GetOrCreateContributorsInfo(CEntity* entity) {
  if (entity == nullptr) return nullptr;
  if (CAttributeNamed* found = FindContributorsInfo(entity)) return found;
  // Creating the dictionary is bookkeeping, so it is kept out of the undo recording and does not
  // become something the user can undo.
  UndoRecordingSuspendScope quiet;
  auto* info = new CAttributeNamed(kContributorsInfoName);
  info->SetTagsMapWord(1);
  info->SetValue(kContributorVersionKey, CTypedValue(kContributorsInfoVersion));
  entity->AddAttribute(info);
  return info;
}

const std::vector<CTypedValue>* GetEntityUserIds(const CEntity* entity) {
  return cmd::ArrayOf(FindContributorsInfo(entity), kContributorUserIdsKey);
}

const std::vector<CTypedValue>* GetEntityNicknames(const CEntity* entity) {
  return cmd::ArrayOf(FindContributorsInfo(entity), kContributorNicknamesKey);
}

int32_t GetEntityNicknameCount(const CEntity* entity) { return cmd::CountOf(GetEntityNicknames(entity)); }

// Clears the output before looking for the dictionary, so an entity without one yields an empty
// list and not the caller's old content.
void GetEntityUserIdList(const CEntity* entity, std::vector<kestor_ustring>& out) {
  out.clear();
  const cmd::Values* ids = GetEntityUserIds(entity);
  if (ids == nullptr) return;
  for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
    kestor_ustring id;
    if (cmd::TextOf(*it, id)) out.push_back(id);
  }
}

// --- the manager ---------------------------------------------------------------------------------

CContributorManager::CContributorManager(CPlandrixModel* model) : m_model(model) { ClearLastModifiedBy(false); }

CComponent* CContributorManager::Root() const { return m_model != nullptr ? m_model->GetRoot() : nullptr; }

void CContributorManager::Post(int32_t code) {
  // The record lives on this stack frame, so a listener must copy what it needs and not keep the
  // pointer.
  ContributorNotificationRecord record{code, this};
  CNotificationCenter::Instance().PostNotification(kContributorNotification, &record);
}

bool CContributorManager::SetEnabled(bool enabled) noexcept { return std::exchange(m_enabled, enabled); }

// Posts nothing, even when the count drops from above 0; callers that need listeners told must do
// so themselves.
void CContributorManager::ResetPendingChanges() {
  m_pendingCount = 0;
  ClearLastModifiedBy(false);
}

void CContributorManager::OnEndOperation(int32_t kind, int32_t, uint32_t) {
  if (!m_enabled) return;
  const int32_t old = m_pendingCount;
  if (kind == kDBOperationDone || kind == kDBOperationRedone) {
    // The kind decides the step: done and redone add 1, undone takes 1 away but not below 0, and
    // other kinds leave the count alone.
    m_pendingCount = old + 1;
  } else if (kind == kDBOperationUndone && old > 0) {
    m_pendingCount = old - 1;
  }
  // Announces just the crossing between none and some pending. Going 0 to 1 or 1 to 0 posts, while
  // 1 to 2 stays silent, so listeners are not called for each operation.
  if ((m_pendingCount > 0 && old <= 0) || (old > 0 && m_pendingCount <= 0)) Post(kPendingStateChanged);
}

CAttributeNamed* CContributorManager::FindInfo() const { return FindContributorsInfo(Root()); }

CAttributeNamed* CContributorManager::GetOrCreateInfo() { return GetOrCreateContributorsInfo(Root()); }

void CContributorManager::ClearLastModifiedBy(bool notify) {
  CAttributeNamed* info = FindInfo();
  // Without a dictionary there is nothing to remove, and the lookup does not create one, so no
  // notification goes out either.
  if (info == nullptr) return;
  {
    // The inner block ends the suspension before Post, so listeners run with this scope's hold on
    // undo recording released.
    UndoRecordingSuspendScope quiet;
    info->RemoveValue(kContributorLastModifiedByKey);
  }
  // The value is removed even when the manager is disabled; the flag holds back just the
  // notification.
  if (m_enabled && notify) Post(kLastModifierCleared);
}

void CContributorManager::AfterLoad() {
  // An empty last modifier makes IsModifiedBy answer true for any user id. A version 6 file
  // without the key therefore counts as modified by whoever asks, while a version 7 file is left
  // as read.
  if (m_model != nullptr && m_model->GetVersion().GetMajor() < 7 && GetLastModifiedBy().IsEmpty() && m_enabled) {
    if (CAttributeNamed* info = GetOrCreateInfo()) {
      UndoRecordingSuspendScope quiet;
      info->SetValue(kContributorLastModifiedByKey, CTypedValue::FromString(kestor_ustring()));
      Post(kLastModifierSet);
    }
  }
  if (CAttributeNamed* info = FindInfo()) info->SetTagsMapWord(1);
  // Operations counted up to the end of loading are not changes by the user, so counting starts
  // again from 0.
  m_pendingCount = 0;
}

void CContributorManager::SyncModelProperties() {
  if (!m_enabled || m_model == nullptr) return;
  CAttributeNamed* info = FindInfo();
  if (info == nullptr) return;
  // Holds the value in a local because the element pointer below is taken from it and must not
  // outlive it.
  const CTypedValue nicknames = info->GetValue(kContributorNicknamesKey);
  const cmd::Values* elements = nicknames.GetArrayElements();
  // An empty or missing nickname list returns early, leaving a contributors entry already in the
  // model properties as it was.
  if (nicknames.GetType() != CTypedValue::kArray || elements == nullptr || elements->empty()) return;
  CAttributeNamed* properties = m_model->FindModelProperties();
  if (properties == nullptr) return;
  UndoRecordingSuspendScope quiet;
  properties->SetValue(kModelContributorsKey, nicknames);
}

bool CContributorManager::AddContributor(const kestor_ustring& userId, const kestor_ustring& nickname) {
  if (!m_enabled) return false;
  const cmd::Values* ids = GetUserIds();
  kestor_ustring lastId;
  // A user who is already last needs no new lists, so the arrays stay as stored and
  // kContributorRecorded is not posted. The pending count and last modifier are still cleared
  // below.
  const bool isLast = ids != nullptr && !ids->empty() && cmd::TextOf(ids->back(), lastId) && lastId == userId;
  if (!isLast) {
    cmd::Values newIds;
    cmd::Values newNicks;
    // Runs before any write: the new lists are copied out of the stored arrays, which the SetValue
    // calls below replace. On false nothing has changed, the pending count included.
    if (!cmd::BuildLists(ids, GetNicknames(), userId, nickname, newIds, newNicks)) return false;
    {
      UndoRecordingSuspendScope quiet;
      CAttributeNamed* info = GetOrCreateInfo();
      // Also covers a null model, since the root and so the dictionary are then null; m_model can
      // be used without a check below.
      if (info == nullptr) return false;
      const CTypedValue nickArray = CTypedValue::FromArray(std::move(newNicks));
      info->SetValue(kContributorUserIdsKey, CTypedValue::FromArray(std::move(newIds)));
      info->SetValue(kContributorNicknamesKey, nickArray);
      if (CAttributeNamed* properties = m_model->FindModelProperties()) {
        // Mirrors the same nickname array into the model properties when they exist, so they match
        // without waiting for SyncModelProperties.
        properties->SetValue(kModelContributorsKey, nickArray);
      }
    }
    Post(kContributorRecorded);
  }
  // Recording the contributor settles the pending operations, so the count goes to 0 and the last
  // modifier, which stood for unrecorded work, is removed with a notification.
  m_pendingCount = 0;
  ClearLastModifiedBy(true);
  return true;
}

// Works like AddContributor but on the entity's own dictionary: no notification, no mirroring into
// the model properties, and the pending count and last modifier stay as they are.
bool CContributorManager::AddContributorToEntity(const kestor_ustring& userId, const kestor_ustring& nickname,
                                                 CEntity* entity) {
  if (!m_enabled || entity == nullptr) return false;
  const cmd::Values* ids = GetEntityUserIds(entity);
  kestor_ustring lastId;
  if (ids != nullptr && !ids->empty() && cmd::TextOf(ids->back(), lastId) && lastId == userId) return true;
  cmd::Values newIds;
  cmd::Values newNicks;
  if (!cmd::BuildLists(ids, GetEntityNicknames(entity), userId, nickname, newIds, newNicks)) return false;
  UndoRecordingSuspendScope quiet;
  CAttributeNamed* info = GetOrCreateContributorsInfo(entity);
  info->SetValue(kContributorUserIdsKey, CTypedValue::FromArray(std::move(newIds)));
  info->SetValue(kContributorNicknamesKey, CTypedValue::FromArray(std::move(newNicks)));
  return true;
}

void CContributorManager::SetLastModifiedBy(const kestor_ustring& userId) {
  if (!m_enabled) return;
  {
    UndoRecordingSuspendScope quiet;
    CAttributeNamed* info = GetOrCreateInfo();
    if (info == nullptr) return;
    info->SetValue(kContributorLastModifiedByKey, CTypedValue::FromString(userId));
  }
  Post(kLastModifierSet);
}

void CContributorManager::SetLastModifiedByIfPending(const kestor_ustring& userId) {
  if (m_pendingCount > 0) SetLastModifiedBy(userId);
}

void CContributorManager::ClearContributors() {
  if (!m_enabled) return;
  {
    UndoRecordingSuspendScope quiet;
    CComponent* root = Root();
    // Removes the root's whole dictionary, so the last modifier and version go with the lists.
    // Dictionaries on definitions and the pending count are not touched.
    if (CAttributeNamed* info = FindInfo(); info != nullptr && root != nullptr) root->RemoveAttribute(info);
    if (CAttributeNamed* properties = m_model != nullptr ? m_model->FindModelProperties() : nullptr) {
      properties->RemoveValue(kModelContributorsKey);
    }
  }
  Post(kContributorsCleared);
}

// --- queries -------------------------------------------------------------------------------------

kestor_ustring CContributorManager::GetLastModifiedBy() const {
  kestor_ustring text;
  if (!m_enabled) return text;
  if (const CAttributeNamed* info = FindInfo()) cmd::TextOf(info->GetValue(kContributorLastModifiedByKey), text);
  return text;
}

// Tells a stored empty text from no text at all, which GetLastModifiedBy cannot, as it returns an
// empty string for both.
bool CContributorManager::HasLastModifiedBy() const {
  const CAttributeNamed* info = FindInfo();
  return m_enabled && info != nullptr &&
         info->GetValue(kContributorLastModifiedByKey).GetType() == CTypedValue::kString;
}

bool CContributorManager::IsModifiedBy(const kestor_ustring& userId) const {
  if (!m_enabled) return false;
  // Pending operations have no user attached yet, so they count as a change by whichever user is
  // asked about.
  if (m_pendingCount > 0) return true;
  kestor_ustring text;
  const CAttributeNamed* info = FindInfo();
  if (info == nullptr || !cmd::TextOf(info->GetValue(kContributorLastModifiedByKey), text)) return false;
  return text == userId || text.IsEmpty();
}

const std::vector<CTypedValue>* CContributorManager::GetUserIds() const { return GetEntityUserIds(Root()); }
const std::vector<CTypedValue>* CContributorManager::GetNicknames() const { return GetEntityNicknames(Root()); }

kestor_ustring CContributorManager::GetLastUserId() const { return m_enabled ? cmd::LastText(GetUserIds()) : kestor_ustring(); }
kestor_ustring CContributorManager::GetLastNickname() const {
  return m_enabled ? cmd::LastText(GetNicknames()) : kestor_ustring();
}

kestor_ustring CContributorManager::GetNicknameAt(int32_t index) const {
  kestor_ustring text;
  const cmd::Values* nicks = GetNicknames();
  if (!m_enabled || nicks == nullptr || index < 0 || index >= cmd::CountOf(nicks)) return text;
  cmd::TextOf((*nicks)[static_cast<std::size_t>(index)], text);
  return text;
}

// Counts the stored elements whatever their type and, unlike most queries here, does not look at
// the enabled flag.
int32_t CContributorManager::GetUserIdCount() const { return cmd::CountOf(GetUserIds()); }
int32_t CContributorManager::GetNicknameCount() const { return cmd::CountOf(GetNicknames()); }

bool CContributorManager::ContainsUserId(const kestor_ustring& userId) const {
  const cmd::Values* ids = GetUserIds();
  if (!m_enabled || ids == nullptr) return false;
  return std::any_of(ids->begin(), ids->end(), [&](const CTypedValue& value) {
    kestor_ustring id;
    return cmd::TextOf(value, id) && id == userId;
  });
}

namespace contributor_manager_detail {
// The pairs of id and nickname, the last first; `take` answers whether the nickname goes out.
template <class Take>
void EachContributorPair(const cmd::Values* ids, const cmd::Values* nicks, Take&& take) {
  // The shorter list sets the limit, so unequal lists are never read past their end: 3 ids and 2
  // nicknames visit indices 1 and 0. A null list counts as 0.
  const int32_t count = std::min(cmd::CountOf(ids), cmd::CountOf(nicks));
  for (int32_t i = count - 1; i >= 0; --i) {
    kestor_ustring id;
    kestor_ustring nick;
    if (cmd::TextOf((*ids)[static_cast<std::size_t>(i)], id) && cmd::TextOf((*nicks)[static_cast<std::size_t>(i)], nick)) {
      take(id, nick);
    }
  }
}
}  // namespace contributor_manager_detail

void CContributorManager::CollectModelContributors(std::vector<kestor_ustring>& out, SeenIds& seen) const {
  cmd::EachContributorPair(GetUserIds(), GetNicknames(), [&](const kestor_ustring& id, const kestor_ustring& nick) {
    // Adds each nickname without testing the set; the ids are noted for the definitions collected
    // afterwards.
    out.push_back(nick);
    seen.insert(id);
  });
}

void CContributorManager::CollectComponentContributors(std::vector<kestor_ustring>& out, SeenIds& seen) const {
  // Ordered by name without case; of equal names the later definition goes first (each was put
  // before the first whose name is not smaller).
  std::vector<const CComponentDefinition*> ordered = cmd::DefinitionsWithContributors(Root());
  // Reversing before a stable sort puts the later of two equal names first: list order b, A, B
  // becomes B, A, b and then A, B, b.
  std::reverse(ordered.begin(), ordered.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const CComponentDefinition* a, const CComponentDefinition* b) {
    return a->GetName().CompareNoCase(b->GetName()) < 0;
  });
  for (const CComponentDefinition* definition : ordered) {
    cmd::EachContributorPair(GetEntityUserIds(definition), GetEntityNicknames(definition),
                             [&](const kestor_ustring& id, const kestor_ustring& nick) {
                               // An id goes out once, with the nickname from the first place it is
                               // met. The same nickname under two ids appears twice.
                               if (seen.insert(id).second) out.push_back(nick);
                             });
  }
}

void CContributorManager::GetModelContributors(std::vector<kestor_ustring>* out) const {
  if (out == nullptr || !m_enabled) return;
  out->clear();
  SeenIds seen;
  CollectModelContributors(*out, seen);
}

void CContributorManager::GetComponentContributors(std::vector<kestor_ustring>* out) const {
  if (out == nullptr || !m_enabled) return;
  out->clear();
  SeenIds seen;
  CollectComponentContributors(*out, seen);
}

void CContributorManager::GetAllContributors(std::vector<kestor_ustring>* out) const {
  if (out == nullptr || !m_enabled) return;
  out->clear();
  // One set serves both calls, so a user recorded on the root is not listed again for a
  // definition.
  SeenIds seen;
  CollectModelContributors(*out, seen);
  CollectComponentContributors(*out, seen);
}

int32_t CContributorManager::CountComponentsWithContributors() const {
  if (!m_enabled) return 0;
  return static_cast<int32_t>(cmd::DefinitionsWithContributors(Root()).size());
}

bool CContributorManager::HasContributors() const {
  if (!m_enabled) return false;
  // The root's last id is tested first, and the definitions are walked just when it is empty or no
  // text.
  return !GetLastUserId().IsEmpty() || !cmd::DefinitionsWithContributors(Root()).empty();
}
