#pragma once
// CContributorManager: who has contributed to a model. User ids and nicknames live as two
// parallel arrays in the dictionary "VPD_ContributorsInfo" of the root component (definitions may
// carry their own), so that they travel with the file; the manager counts the operations committed
// since the last reset through the undo manager and announces its changes by
// "ContributorNotification". The library records nobody by itself: the host names its user.

#include "DBListener.h"
#include "Object.h"
#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <set>
#include <vector>

class CAttributeNamed;
class CComponent;
class CEntity;
class CPlandrixModel;

inline constexpr const char* kContributorNotification = "ContributorNotification";
inline constexpr const char16_t* kContributorsInfoName = u"VPD_ContributorsInfo";
inline constexpr const char16_t* kContributorVersionKey = u"VersionKey";
inline constexpr const char16_t* kContributorUserIdsKey = u"UserIdsKey";
inline constexpr const char16_t* kContributorNicknamesKey = u"NicknamesKey";
inline constexpr const char16_t* kContributorLastModifiedByKey = u"LastModifiedByKey";
inline constexpr int32_t kContributorsInfoVersion = 1000;

class CContributorManager;

enum ContributorNotificationCode : int32_t {
  kContributorRecorded = 0,
  kContributorsCleared = 1,
  kLastModifierSet = 2,
  kLastModifierCleared = 3,
  kPendingStateChanged = 4,
};

// The data of "ContributorNotification".
struct ContributorNotificationRecord {
  int32_t code;
  CContributorManager* manager;
};

// The root component's contributors dictionary of the entity, created (tags word 1, "VersionKey"
// 1000) when missing.
CAttributeNamed* GetOrCreateContributorsInfo(CEntity* entity);
// Null when the entity carries none.
CAttributeNamed* FindContributorsInfo(const CEntity* entity);
// The entity's arrays (none when missing); the per-entity queries do not look at the manager.
const std::vector<kestor::utils::CTypedValue>* GetEntityUserIds(const CEntity* entity);
const std::vector<kestor::utils::CTypedValue>* GetEntityNicknames(const CEntity* entity);
int32_t GetEntityNicknameCount(const CEntity* entity);
// The entity's user ids that are texts, most recent first.
void GetEntityUserIdList(const CEntity* entity, std::vector<kestor::utils::kestor_ustring>& out);

class CContributorManager : public kestor::mfc::CObject, public CDBListener {
 public:
  // Enabled, nothing pending; a stale "LastModifiedByKey" goes.
  explicit CContributorManager(CPlandrixModel* model);
  ~CContributorManager() override = default;
  CContributorManager(const CContributorManager&) = delete;
  CContributorManager& operator=(const CContributorManager&) = delete;

  // Answers the previous value.
  bool SetEnabled(bool enabled) noexcept;
  bool IsEnabled() const noexcept { return m_enabled; }
  int32_t GetPendingCount() const noexcept { return m_pendingCount; }
  void ResetPendingChanges();
  // After a model file was read: files before major version 7 get an empty last modifier.
  void AfterLoad();
  // Before a store: the nicknames into "Contributors" of an existing "ModelProperties".
  void SyncModelProperties();
  // Committed and redone operations count up, undone ones down.
  void OnEndOperation(int32_t kind, int32_t operationId, uint32_t flags) override;

  // --- recording ---------------------------------------------------------------------------------
  // False when disabled or when the stored lists disagree; a returning user moves to the end.
  bool AddContributor(const kestor::utils::kestor_ustring& userId, const kestor::utils::kestor_ustring& nickname);
  bool AddContributorToEntity(const kestor::utils::kestor_ustring& userId,
                              const kestor::utils::kestor_ustring& nickname, CEntity* entity);
  void SetLastModifiedBy(const kestor::utils::kestor_ustring& userId);
  void SetLastModifiedByIfPending(const kestor::utils::kestor_ustring& userId);
  void ClearLastModifiedBy(bool notify);
  void ClearContributors();

  // --- queries -----------------------------------------------------------------------------------
  kestor::utils::kestor_ustring GetLastModifiedBy() const;
  bool HasLastModifiedBy() const;
  bool IsModifiedBy(const kestor::utils::kestor_ustring& userId) const;
  const std::vector<kestor::utils::CTypedValue>* GetUserIds() const;
  const std::vector<kestor::utils::CTypedValue>* GetNicknames() const;
  kestor::utils::kestor_ustring GetLastUserId() const;
  kestor::utils::kestor_ustring GetLastNickname() const;
  // 0 is the oldest.
  kestor::utils::kestor_ustring GetNicknameAt(int32_t index) const;
  int32_t GetUserIdCount() const;
  int32_t GetNicknameCount() const;
  bool ContainsUserId(const kestor::utils::kestor_ustring& userId) const;
  // Most recent first; each empties the list first and does nothing for null or when disabled.
  void GetModelContributors(std::vector<kestor::utils::kestor_ustring>* out) const;
  void GetComponentContributors(std::vector<kestor::utils::kestor_ustring>* out) const;
  void GetAllContributors(std::vector<kestor::utils::kestor_ustring>* out) const;
  int32_t CountComponentsWithContributors() const;
  bool HasContributors() const;

  // --- dictionary --------------------------------------------------------------------------------
  CAttributeNamed* FindInfo() const;
  CAttributeNamed* GetOrCreateInfo();

 private:
  CComponent* Root() const;
  void Post(int32_t code);
  using SeenIds = std::set<kestor::utils::kestor_ustring>;
  void CollectModelContributors(std::vector<kestor::utils::kestor_ustring>& out, SeenIds& seen) const;
  void CollectComponentContributors(std::vector<kestor::utils::kestor_ustring>& out, SeenIds& seen) const;

  CPlandrixModel* m_model;
  bool m_enabled = true;
  int32_t m_pendingCount = 0;
};
