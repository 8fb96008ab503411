#pragma once
// The frame that every entity class's validity check shares: modes, results, the result cache,
// the process-wide problem text and the skip switch.

#include "Object.h"
#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

// The results stored by one run of the model check, by entity. A check asks it for every
// neighbour of every entity, so the entity itself keeps where its result is: while the cache
// holds the objects' index slots (the ones a storing archive uses, one owner at a time), an
// entity's slot names its entry in the cache's table, and the entry names the entity back, so
// that whatever a slot held before is never taken for an entry. A cache that cannot have the
// slots (another cache or a storing archive holds them) keeps a hash map instead.
class ValidityCache {
 public:
  ValidityCache();
  ~ValidityCache();
  ValidityCache(const ValidityCache&) = delete;
  ValidityCache& operator=(const ValidityCache&) = delete;

  // The stored result, when there is one.
  bool Find(const CEntity* entity, int32_t& result) const;
  void Set(const CEntity* entity, int32_t result);
  void erase(const CEntity* entity);
  void clear();
  std::size_t count(const CEntity* entity) const {
    int32_t result = 0;
    return Find(entity, result) ? 1 : 0;
  }
  // Throws std::out_of_range without an entry.
  int32_t at(const CEntity* entity) const;
  // `cache[entity] = result` stores; reading answers 0 without an entry (and stores nothing).
  class Entry {
   public:
    Entry(ValidityCache& cache, const CEntity* entity) noexcept : m_cache(cache), m_entity(entity) {}
    Entry& operator=(int32_t result) {
      m_cache.Set(m_entity, result);
      return *this;
    }
    operator int32_t() const {  // NOLINT(google-explicit-constructor)
      int32_t result = 0;
      m_cache.Find(m_entity, result);
      return result;
    }

   private:
    ValidityCache& m_cache;
    const CEntity* m_entity;
  };
  Entry operator[](const CEntity* entity) noexcept { return {*this, entity}; }
  // Entries stored (an entry set again counts once).
  std::size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }

 private:
  struct Stored {
    const CEntity* entity;
    int32_t result;
  };
  bool m_ownsSlots = false;
  // Entry 0 names no entity: a slot that never named an entry holds 0.
  std::vector<Stored> m_entries;
  std::size_t m_size = 0;
  std::unordered_map<const CEntity*, int32_t> m_others;
};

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
// The cache of a valid model stays empty.
inline bool LookUp(const CEntity* entity, const ValidityCache* cache, int32_t& result) {
  return cache != nullptr && !cache->empty() && cache->Find(entity, result);
}
int32_t ReportWrongClass(const CEntity* entity, const char* className, ValidityCache* cache);
int32_t ReportUnknownError(const CEntity* entity, ValidityCache* cache);
const kestor::mfc::CObject* AsObject(const CEntity* entity) noexcept;
}  // namespace validity_detail

// The common frame of a class check: the skip switch (unless `alwaysRun`), the cache, the class
// test, the base class's check and then `ownTests`, all under a guard that turns any exception
// into result 3. `baseCheck` and `ownTests` answer a result; a non-zero result is cached.
template <class BaseCheck, class OwnTests>
int32_t RunValidityCheck(const CEntity* entity, const kestor::mfc::CRuntimeClass* checkingClass,
                         const char* className, ValidityCache* cache, bool alwaysRun,
                         BaseCheck&& baseCheck, OwnTests&& ownTests) {
  if (!alwaysRun && IsValiditySkipped()) return kValid;
  int32_t result = kValid;
  if (validity_detail::LookUp(entity, cache, result)) return result;
  try {
    if (!validity_detail::AsObject(entity)->IsKindOf(checkingClass)) {
      return validity_detail::ReportWrongClass(entity, className, cache);
    }
    result = baseCheck();
    if (result == kValid) result = ownTests();
  } catch (...) {
    return validity_detail::ReportUnknownError(entity, cache);
  }
  return result == kValid ? kValid : SetValidityResult(entity, result, cache);
}
