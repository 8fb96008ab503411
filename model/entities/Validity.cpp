/*
 * Gathers the problem text of a validity check and keeps the results found for entities. A result
 * goes into the cache's map, with a bit in an address filter that lets most lookups skip the map;
 * a valid result for a vertex can instead stand as a mark in the vertex itself. Lookups for live
 * entities therefore ask the map first and the vertex mark second. Changes that could alter an
 * earlier answer move the cache's generation on.
 */
#include "Validity.h"

#include "Entity.h"
#include "Localization.h"
#include "Vertex.h"

#include <algorithm>
#include <cstdarg>

using kestor::utils::kestor_ustring;

namespace {
// The key is both the lookup key and the English format, so a translation must take the same
// arguments in the same order. The va_list is used up here; the caller ends it.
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
  if (cache != nullptr) cache->Store(entity, result);
  return result;
}

// A first valid result leaves the generation alone, while a first result of 2, or a change from 0
// to 2, moves it on.
void ValidityCache::Store(const CEntity* entity, int32_t result) {
  // A result stored by a check is the entity's own: no stand-in any more.
  if (!m_standIns.empty()) m_standIns.erase(entity);
  auto [held, added] = m_results.try_emplace(entity, result);
  if (added) {
    Admit(entity);
    if (result != kValid) ++m_generation;
  } else if (held->second != result) {
    held->second = result;
    ++m_generation;
  }
}

void ValidityCache::StoreStandIn(const CEntity* entity, int32_t result) {
  Store(entity, result);
  m_standIns.insert(entity);
}

bool ValidityCache::TakeStandIn(const CEntity* entity, int32_t& result) {
  if (m_standIns.empty() || m_standIns.erase(entity) == 0) return false;
  const auto held = m_results.find(entity);
  // Read before the erase below, which invalidates the iterator.
  result = held != m_results.end() ? held->second : kValid;
  erase(entity);
  return true;
}

int32_t& ValidityCache::operator[](const CEntity* entity) {
  auto [held, added] = m_results.try_emplace(entity, kValid);
  if (added) Admit(entity);
  // The caller may write through the reference unseen, so the generation moves even if nothing
  // changes.
  ++m_generation;
  return held->second;
}

std::size_t ValidityCache::erase(const CEntity* entity) {
  // The entity's bit stays: bits answer "perhaps".
  const std::size_t erased = m_results.erase(entity);
  if (erased != 0) ++m_generation;
  if (!m_standIns.empty()) m_standIns.erase(entity);
  return erased;
}

void ValidityCache::clear() noexcept {
  m_results.clear();
  m_standIns.clear();
  m_filter.clear();
  m_mask = 0;
  // With the mark at 0, marks already in vertices no longer match this cache; the next settled
  // vertex makes it take a new one.
  m_settleMark = 0;
  ++m_generation;
}

uint32_t ValidityCache::TakeSettleMark() noexcept {
  if (m_settleMark == 0) m_settleMark = validity_detail::TakeCheckMark();
  return m_settleMark;
}

namespace {
// Only a vertex of the exact class keeps the mark: anything else (a wrongly typed pointer among
// them) goes to the map.
const CVertex* AsSettlingVertex(const CEntity* entity) noexcept {
  return entity->HasRecordOf<CVertex>() ? static_cast<const CVertex*>(entity) : nullptr;
}
}  // namespace

// The map comes first, so a problem stored for a vertex outweighs a valid mark it still carries.
// The result is written only when the answer is true.
bool FindValidityResult(const CEntity* entity, const ValidityCache& cache, int32_t& result) {
  if (validity_detail::LookUp(entity, &cache, result)) return true;
  const CVertex* vertex = AsSettlingVertex(entity);
  if (vertex == nullptr || !vertex->IsSettledIn(cache)) return false;
  result = kValid;
  return true;
}

bool HoldsValidityResult(const CEntity* entity, const ValidityCache& cache) {
  int32_t result = kValid;
  return FindValidityResult(entity, cache, result);
}

void SettleValidityResult(CEntity* entity, ValidityCache& cache) {
  // HoldsValidityResult, with the class asked once.
  int32_t result = kValid;
  // A result already held, even a non-zero one, stays as it is and is not overwritten with a valid
  // one.
  if (validity_detail::LookUp(entity, &cache, result)) return;
  if (AsSettlingVertex(entity) != nullptr) {
    auto* vertex = static_cast<CVertex*>(entity);
    if (vertex->IsSettledIn(cache)) return;
    if (const uint32_t mark = cache.TakeSettleMark(); mark != 0) {
      vertex->Settle(mark);
      return;
    }
  }
  // Reached by entities other than exact vertices, and by vertices once the process has run out of
  // marks.
  cache.Store(entity, kValid);
}

// Must run after the entity is in the map, because a rebuild fills the filter from the map alone
// and returns.
void ValidityCache::Admit(const CEntity* entity) {
  // 64 bits an entry: the array spans 2 GB of addresses before it wraps, so a question for an
  // entity not held seldom passes it.
  constexpr std::size_t kMinBits = 4096;
  const std::size_t wanted = std::max(m_results.size() * 64, kMinBits);
  // Growing only below half the wanted size keeps rebuilds rare: 4096 bits last up to 128 entries,
  // and the 129th wants 8256 and gets 16384. The size stays a power of 2 so that m_mask can cut
  // the hash.
  if (m_filter.empty() || m_mask + 1 < wanted / 2) {
    std::size_t bits = kMinBits;
    while (bits < wanted) bits *= 2;
    m_mask = bits - 1;
    m_filter.assign(bits / 64, 0);
    for (const auto& [held, result] : m_results) {
      const std::size_t bit = Hash(held);
      m_filter[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    return;
  }
  const std::size_t bit = Hash(entity);
  m_filter[bit >> 6] |= uint64_t{1} << (bit & 63);
}

namespace validity_detail {

bool LookUpCached(const CEntity* entity, const ValidityCache& cache, int32_t& result) {
  auto found = cache.find(entity);
  if (found == cache.end()) return false;
  result = found->second;
  return true;
}

int32_t ReportWrongClass(const CEntity* entity, const char* className, ValidityCache* cache) {
  // Both strings are named locals because the variadic call receives bare pointers into them.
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

// The conversion to the base needs the full definition of CEntity, which Validity.h only declares,
// so its check template calls this instead.
const kestor::mfc::CObject* AsObject(const CEntity* entity) noexcept { return entity; }

}  // namespace validity_detail
