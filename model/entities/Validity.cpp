#include "Validity.h"

#include "Entity.h"
#include "Localization.h"

#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <vector>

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
  if (cache != nullptr) cache->Set(entity, result);
  return result;
}

// --- the result cache ----------------------------------------------------------------------------

namespace {
uint32_t* SlotOf(const CEntity* entity) noexcept { return entity->CEntity::GetArchiveIndexSlot(); }
}  // namespace

ValidityCache::ValidityCache() : m_ownsSlots(kestor::mfc::ClaimObjectIndexSlots(this)) {
  if (m_ownsSlots) m_entries.push_back({nullptr, 0});
}

ValidityCache::~ValidityCache() {
  if (m_ownsSlots) kestor::mfc::ReleaseObjectIndexSlots(this);
}

bool ValidityCache::Find(const CEntity* entity, int32_t& result) const {
  if (m_ownsSlots) {
    const uint32_t index = *SlotOf(entity);
    if (index < m_entries.size() && m_entries[index].entity == entity) {
      result = m_entries[index].result;
      return true;
    }
  }
  if (m_others.empty()) return false;
  auto found = m_others.find(entity);
  if (found == m_others.end()) return false;
  result = found->second;
  return true;
}

void ValidityCache::Set(const CEntity* entity, int32_t result) {
  if (m_ownsSlots) {
    uint32_t* slot = SlotOf(entity);
    if (*slot < m_entries.size() && m_entries[*slot].entity == entity) {
      m_entries[*slot].result = result;
      return;
    }
    if (m_others.empty() && m_entries.size() < UINT32_MAX) {
      *slot = static_cast<uint32_t>(m_entries.size());
      m_entries.push_back({entity, result});
      ++m_size;
      return;
    }
  }
  if (m_others.insert_or_assign(entity, result).second) ++m_size;
}

void ValidityCache::erase(const CEntity* entity) {
  if (m_ownsSlots) {
    const uint32_t index = *SlotOf(entity);
    if (index < m_entries.size() && m_entries[index].entity == entity) {
      m_entries[index].entity = nullptr;
      --m_size;
      return;
    }
  }
  if (m_others.erase(entity) != 0) --m_size;
}

void ValidityCache::clear() {
  // Slots that name old entries name entries of other entities, or none, afterwards.
  if (m_ownsSlots) m_entries.assign(1, {nullptr, 0});
  m_size = 0;
  m_others.clear();
}

int32_t ValidityCache::at(const CEntity* entity) const {
  int32_t result = 0;
  if (!Find(entity, result)) throw std::out_of_range("ValidityCache::at");
  return result;
}

namespace validity_detail {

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
