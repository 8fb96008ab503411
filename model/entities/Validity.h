#pragma once
// The frame that every entity class's validity check shares: modes, results, the result cache,
// the process-wide problem text and the skip switch.

#include "Object.h"
#include "UString.h"

#include <cstdint>
#include <unordered_map>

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

// Non-zero results of one run of the model check, by entity.
using ValidityCache = std::unordered_map<const CEntity*, int32_t>;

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
// The cache of a valid model stays empty.
inline bool LookUp(const CEntity* entity, const ValidityCache* cache, int32_t& result) {
  return cache != nullptr && !cache->empty() && LookUpCached(entity, *cache, result);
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
