#pragma once
// CPIDManager: the model's source of persistent ids, the 64-bit numbers that name an entity across
// saves; with the text forms of ids and of id paths (ids of nested placements joined by ".").

#include "PidInterfaces.h"
#include "UString.h"

#include <cstdint>
#include <vector>

class CEntity;
class CModelContext;

inline constexpr const char* kPersistentIdChangedNotification = "PersistentIdChanged";

// The data of "PersistentIdChanged".
struct PersistentIdChange {
  uint64_t oldId;
  uint64_t newId;
  CModelContext* model;
};

// Results of the id-path operations.
enum PidPathResult : int32_t {
  kPidPathOk = 0,
  kPidPathLaterIdNotFound = -1,
  kPidPathEmptyText = -2,
  kPidPathFirstIdNotFound = -3,  // also: empty text to parse
  kPidPathNotPidPath = -4,       // also: no model, an invalid or empty path
};

class CInstancePath;

class CPIDManager {
 public:
  // The model is not owned; id paths start in its root component (IPidModel).
  explicit CPIDManager(CModelContext* model) noexcept : m_model(model) {}
  virtual ~CPIDManager() = default;
  CPIDManager(const CPIDManager&) = delete;
  CPIDManager& operator=(const CPIDManager&) = delete;

  // False, and nothing changes, for null, an entity without ids or one that has an id already.
  bool AssignPid(CEntity* entity);
  // A new id whatever id the entity had; posts "PersistentIdChanged". False for null or an entity
  // without ids.
  bool ReassignPid(CEntity* entity);
  // The next id, raising the counter; at the largest value 0 and the counter stays.
  uint64_t TakeNextId() noexcept;
  void PostPersistentIdChanged(PersistentIdChange& record);

  // Resolves an id path text into the path, starting in the model's root component.
  int32_t ParsePidPath(const kestor::utils::kestor_ustring& text, IPidInstancePath& path) const;
  int32_t ParsePidPath(const kestor::utils::kestor_ustring& text, CInstancePath& path) const;

  // The model keeps the counter across files.
  uint64_t GetNextId() const noexcept { return m_nextId; }
  void SetNextId(uint64_t id) noexcept { m_nextId = id; }
  CModelContext* GetModel() const noexcept { return m_model; }

  // The first id out of range for the validity check: the next id when the model's check began,
  // else the next id. Ids the repair hands out lie above it, so an id that was out of range when
  // the check began stays out of range while the repair raises the counter past it (held beside
  // a new id in another component, it would survive the check and be found by the next one).
  uint64_t GetCheckedRangeEnd() const noexcept { return m_checkedRangeEnd != 0 ? m_checkedRangeEnd : m_nextId; }
  class CheckedRangeScope {
   public:
    explicit CheckedRangeScope(CPIDManager* manager) noexcept
        : m_manager(manager), m_previous(manager != nullptr ? manager->m_checkedRangeEnd : 0) {
      if (m_manager != nullptr && m_previous == 0) m_manager->m_checkedRangeEnd = m_manager->m_nextId;
    }
    ~CheckedRangeScope() {
      if (m_manager != nullptr) m_manager->m_checkedRangeEnd = m_previous;
    }
    CheckedRangeScope(const CheckedRangeScope&) = delete;
    CheckedRangeScope& operator=(const CheckedRangeScope&) = delete;

   private:
    CPIDManager* m_manager;
    uint64_t m_previous;
  };

 private:
  uint64_t m_nextId = 1;
  uint64_t m_checkedRangeEnd = 0;  // 0: no model check runs
  CModelContext* m_model;
};

// "%llu" of the id; empty for null, an entity without ids or id 0.
kestor::utils::kestor_ustring PidToText(const CEntity* entity);
// Non-empty pieces of digits joined by single dots, no piece twice.
bool IsPidPathText(const kestor::utils::kestor_ustring& text);
// The id path text of an instance path; empty for null or an empty path.
kestor::utils::kestor_ustring GetPersistentIdPath(const IPidInstancePath* path);
// Clears the text; kPidPathNotPidPath for null, invalid or empty paths, kPidPathEmptyText when the
// text comes out empty.
int32_t ToPidPathText(const IPidInstancePath* path, kestor::utils::kestor_ustring& text);
// The same over the model's instance paths.
kestor::utils::kestor_ustring GetPersistentIdPath(const CInstancePath& path);
int32_t ToPidPathText(const CInstancePath& path, kestor::utils::kestor_ustring& text);

// Gives every entity of the set (the caller's snapshot, consumed), the content of the definitions
// its placements place (groups too unless `skipGroups`) and the vertices and curve of each edge
// consecutive fresh ids in the order of their old ids; entities with equal ids keep set order, and
// an edge's start vertex, end vertex and curve follow the edge. Linear in the entities.
void MakePersistentIdsUnique(std::vector<CEntity*> entities, CPIDManager* manager, bool skipGroups);
