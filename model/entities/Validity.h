#pragma once
// The frame that every entity class's validity check shares: modes, results, the result cache,
// the process-wide problem text and the skip switch.

#include "Object.h"
#include "UString.h"

#include <cstdint>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CEntity;

enum ValidityMode : int32_t {
  kValidityReport = 0,          // loading
  kValidityRepair = 1,          // report and repair
  kValidityReportForSave = 2,   // fewer tests (saving)
};

enum ValidityResult : int32_t {
  kValid = 0,             // no problem, or every problem repaired
  kRepairable = 1,        // a problem that mode 1 repairs
  kInvalid = 2,
  kSeverelyBroken = 3,    // wrong class, bad pointer, or an exception during the check
};

// Results of one run of the model check, by entity: the non-zero ones, and the entities whose
// valid result stands without a check (a persistent-id pass met them twice). The check asks it
// for every neighbour of every entity, nearly always for an entity it does not hold: a bit array
// indexed by address answers most of those questions before the map is searched.
//
// A model holds millions of vertices, and the persistent-id pass meets each once per edge: their
// valid results stand in the vertices themselves (SettleValidityResult), as a mark naming the
// cache. The map, its iteration and its size hold only the rest; a live entity's full answer is
// FindValidityResult's.
class ValidityCache {
  using Map = std::unordered_map<const CEntity*, int32_t>;

 public:
  ValidityCache() = default;
  // A copy would share the marks that the vertices keep for this cache.
  ValidityCache(const ValidityCache&) = delete;
  ValidityCache& operator=(const ValidityCache&) = delete;

  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  bool empty() const noexcept { return m_results.empty(); }
  std::size_t size() const noexcept { return m_results.size(); }
  iterator begin() noexcept { return m_results.begin(); }
  iterator end() noexcept { return m_results.end(); }
  const_iterator begin() const noexcept { return m_results.begin(); }
  const_iterator end() const noexcept { return m_results.end(); }

  // No false answer: a cleared bit means the entity has no result.
  bool MayHold(const CEntity* entity) const noexcept {
    if (m_results.empty()) return false;
    const std::size_t bit = Hash(entity);
    return (m_filter[bit >> 6] >> (bit & 63) & 1u) != 0;
  }
  const_iterator find(const CEntity* entity) const { return MayHold(entity) ? m_results.find(entity) : m_results.end(); }
  iterator find(const CEntity* entity) { return MayHold(entity) ? m_results.find(entity) : m_results.end(); }
  std::size_t count(const CEntity* entity) const { return find(entity) != end() ? 1 : 0; }
  bool contains(const CEntity* entity) const { return count(entity) != 0; }
  int32_t at(const CEntity* entity) const { return m_results.at(entity); }

  // Stores (or replaces) the result of an entity.
  void Store(const CEntity* entity, int32_t result);
  // Stores a result that a test made from outside the entity's own check (the persistent-id
  // tests of its component): it answers for the entity only until the entity's own check runs,
  // which then runs in full and adds its result to this one.
  void StoreStandIn(const CEntity* entity, int32_t result);
  // True, with the stand-in result, when the entity's result is a stand-in; the result and the
  // mark are dropped.
  bool TakeStandIn(const CEntity* entity, int32_t& result);
  bool IsStandIn(const CEntity* entity) const { return !m_standIns.empty() && m_standIns.count(entity) != 0; }
  // The mark that vertices holding a valid result of this cache carry; 0 until the first is
  // taken, and again after clear(). Marks are never handed out twice in a process, so a mark
  // left in a vertex by a cache that has gone names nothing.
  uint32_t SettleMark() const noexcept { return m_settleMark; }
  // The mark, taken when there is none yet; 0 once the process ran out of marks.
  uint32_t TakeSettleMark() noexcept;
  // The entry for the entity, made 0 when new. What is written through it counts as a change.
  int32_t& operator[](const CEntity* entity);
  // Only the map's entry: a vertex's valid result stands until clear().
  std::size_t erase(const CEntity* entity);
  // Forgets every result, the vertices' included.
  void clear() noexcept;

  // Moves on whenever a stored result could change what a check answers: a non-zero result
  // added, any result replaced by another or removed. A valid result stored for an entity that
  // had none does not move it: an entity already found valid answers valid either way.
  uint64_t Generation() const noexcept { return m_generation; }

 private:
  // The address itself, in steps of the smallest entity: entities made one after another (and
  // met in that order) share the array's cache lines.
  std::size_t Hash(const CEntity* entity) const noexcept {
    return static_cast<std::size_t>(reinterpret_cast<uintptr_t>(entity) >> 5) & m_mask;
  }
  void Admit(const CEntity* entity);

  Map m_results;
  // The entities whose result is a stand-in (few: only entities with a persistent-id problem).
  std::unordered_set<const CEntity*> m_standIns;
  // m_mask + 1 bits, a power of 2; grown (and filled again) as the map grows.
  std::vector<uint64_t> m_filter;
  std::size_t m_mask = 0;
  uint64_t m_generation = 0;
  uint32_t m_settleMark = 0;
};

// For a live entity (never a dead or dangling pointer: the answer reads the entity): the result
// the cache holds for it, a vertex's settled result included.
bool FindValidityResult(const CEntity* entity, const ValidityCache& cache, int32_t& result);
bool HoldsValidityResult(const CEntity* entity, const ValidityCache& cache);
// For a live entity that a pass of the check met again: a valid result when the cache holds none
// for it, as SetValidityResult stores it (no generation moves). A vertex keeps it in its mark.
void SettleValidityResult(CEntity* entity, ValidityCache& cache);

namespace validity_detail {
inline bool g_skipped = true;
inline kestor::utils::kestor_ustring& ProblemText() noexcept {
  static kestor::utils::kestor_ustring text;
  return text;
}
}  // namespace validity_detail

// Initially on: every class check except CEntity's answers 0 at once. The model check clears it
// for its run. Inline, as the problem text is: every check of millions asks both.
inline bool IsValiditySkipped() noexcept { return validity_detail::g_skipped; }
void SetValiditySkipped(bool skip) noexcept;

// Appends one problem line: the English key through the localisation lookup, then formatted
// with the wide printf rules ("%s" takes a UTF-16 string).
void AppendValidityProblem(const char* key, ...);
// Appends text that is already localised and formatted.
void AppendValidityText(const kestor::utils::kestor_ustring& text);
inline const kestor::utils::kestor_ustring& GetValidityProblems() noexcept { return validity_detail::ProblemText(); }
void ClearValidityProblems() noexcept;

// Mode 1: appends " - fixed\n" and answers true, so that the caller repairs; otherwise false.
bool ReportValidityFix(const CEntity* entity, int32_t mode);
// For a problem line without its own line end: as ReportValidityFix, and in the other modes the
// line is ended with "\n".
bool ReportValidityFixOrEndLine(const CEntity* entity, int32_t mode);
// Stores the result in the cache when there is one, and returns it.
int32_t SetValidityResult(const CEntity* entity, int32_t result, ValidityCache* cache);
// The worse of two results.
constexpr int32_t CombineValidityResults(int32_t a, int32_t b) noexcept { return a > b ? a : b; }

// Wraps a child's result into the running result of its owner: 2 or 3 are final (cached for the
// owner by the frame), 1 makes the running result 1. Answers true when the result is final.
inline bool MergeChildValidity(int32_t child, int32_t& running) noexcept {
  if (child >= kInvalid) {
    running = child;
    return true;
  }
  if (child == kRepairable) running = CombineValidityResults(running, kRepairable);
  return false;
}

namespace validity_detail {
bool LookUpCached(const CEntity* entity, const ValidityCache& cache, int32_t& result);
inline bool LookUp(const CEntity* entity, const ValidityCache* cache, int32_t& result) {
  return cache != nullptr && cache->MayHold(entity) && LookUpCached(entity, *cache, result);
}
int32_t ReportWrongClass(const CEntity* entity, const char* className, ValidityCache* cache);
// The next mark of the process-wide series that check runs take theirs from (ValidityRun.h); 0
// once it ran out.
uint32_t TakeCheckMark() noexcept;
int32_t ReportUnknownError(const CEntity* entity, ValidityCache* cache);
const kestor::mfc::CObject* AsObject(const CEntity* entity) noexcept;
}  // namespace validity_detail

// The frame of a base class's tests when a derived class's check runs them: that check already
// passed the skip switch, asked the cache and tested the class (which derives from this one), so
// only the tests and the guard remain. A non-zero result is cached as the full frame caches it.
template <class BaseTests, class OwnTests>
int32_t RunBaseValidityTests(const CEntity* entity, ValidityCache* cache, BaseTests&& baseTests, OwnTests&& ownTests) {
  int32_t result = kValid;
  try {
    result = baseTests();
    if (result == kValid) result = ownTests();
  } catch (...) {
    return validity_detail::ReportUnknownError(entity, cache);
  }
  return result == kValid ? kValid : SetValidityResult(entity, result, cache);
}

// The common frame of a class check: the skip switch (unless `alwaysRun`), the cache, the class
// test, the base class's check and then `ownTests`, all under a guard that turns any exception
// into result 3. `baseCheck` and `ownTests` answer a result; a non-zero result is cached.
template <class BaseCheck, class OwnTests>
int32_t RunValidityCheck(const CEntity* entity, const kestor::mfc::CRuntimeClass* checkingClass,
                         const char* className, ValidityCache* cache, bool alwaysRun,
                         BaseCheck&& baseCheck, OwnTests&& ownTests) {
  if (!alwaysRun && IsValiditySkipped()) return kValid;
  int32_t result = kValid;
  // A stand-in result does not stand for the entity's own tests: they run, and both count.
  int32_t standIn = kValid;
  bool hadStandIn = false;
  if (validity_detail::LookUp(entity, cache, result)) {
    if (!cache->TakeStandIn(entity, standIn)) return result;
    hadStandIn = true;
  }
  try {
    if (!validity_detail::AsObject(entity)->IsKindOf(checkingClass)) {
      return validity_detail::ReportWrongClass(entity, className, cache);
    }
    result = baseCheck();
    if (result == kValid) result = ownTests();
  } catch (...) {
    return validity_detail::ReportUnknownError(entity, cache);
  }
  result = CombineValidityResults(result, standIn);
  // After a stand-in the entity keeps a result, a valid one too: its tests were all made.
  return result == kValid && !hadStandIn ? kValid : SetValidityResult(entity, result, cache);
}
