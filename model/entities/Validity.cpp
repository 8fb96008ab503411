#include "Validity.h"

#include "Entity.h"
#include "Localization.h"

#include <cstdarg>

using kestor::utils::kestor_ustring;

namespace {
void AppendFormatted(const char* key, va_list arguments) {
  kestor_ustring format = kestor::utils::GetLocalizedString(key);
  kestor_ustring line;
  line.FormatMessageV(format.c_str(), arguments);
  validity_detail::ProblemText() += line;
}
}  // namespace

void SetValiditySkipped(bool skip) noexcept { validity_detail::g_skipped = skip; }

void AppendValidityProblem(const char* key, ...) {
  va_list arguments;
  va_start(arguments, key);
  AppendFormatted(key, arguments);
  va_end(arguments);
}

void AppendValidityText(const kestor_ustring& text) { validity_detail::ProblemText() += text; }

void ClearValidityProblems() noexcept { validity_detail::ProblemText().clear(); }

bool ReportValidityFix(const CEntity*, int32_t mode) {
  if (mode != kValidityRepair) return false;
  AppendValidityProblem(" - fixed\n");
  return true;
}

bool ReportValidityFixOrEndLine(const CEntity* entity, int32_t mode) {
  if (ReportValidityFix(entity, mode)) return true;
  validity_detail::ProblemText() += u"\n";
  return false;
}

int32_t SetValidityResult(const CEntity* entity, int32_t result, ValidityCache* cache) {
  if (cache != nullptr) (*cache)[entity] = result;
  return result;
}

namespace validity_detail {

bool LookUpCached(const CEntity* entity, const ValidityCache& cache, int32_t& result) {
  auto found = cache.find(entity);
  if (found == cache.end()) return false;
  result = found->second;
  return true;
}

int32_t ReportWrongClass(const CEntity* entity, const char* className, ValidityCache* cache) {
  const kestor_ustring name = entity->GetDisplayName();
  const kestor_ustring expected = kestor_ustring::FromUtf8(className);
  AppendValidityProblem("Entity %s should be a %s but it is not\n", name.c_str(), expected.c_str());
  return SetValidityResult(entity, kSeverelyBroken, cache);
}

int32_t ReportUnknownError(const CEntity* entity, ValidityCache* cache) {
  const kestor_ustring name = entity->GetDisplayName();
  AppendValidityProblem("Unknown Error while validating %s\n", name.c_str());
  return SetValidityResult(entity, kSeverelyBroken, cache);
}

const kestor::mfc::CObject* AsObject(const CEntity* entity) noexcept { return entity; }

}  // namespace validity_detail
