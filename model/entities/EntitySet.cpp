#include "EntitySet.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

using Less = std::less<const CEntity*>;

// Below this share of the set's size, elements go in or out one at a time; above it, one merge
// of both address orders costs less.
constexpr std::size_t kOneByOneRatio = 16;
// Runs rebuilt from a merge are left with room for a quarter more.
constexpr std::size_t kRebuiltRun = CEntitySet::kRunCapacity * 3 / 4;
// Runs left holding a sixteenth of their room on average (and more of them than this) are laid
// out again in one pass.
constexpr std::size_t kSparseFill = CEntitySet::kRunCapacity / 16;
constexpr std::size_t kFewRuns = 8;

bool OneByOne(std::size_t incoming, std::size_t size) { return incoming * kOneByOneRatio < size || incoming < 32; }

std::vector<CEntity*> SortedUnique(const std::vector<CEntity*>& entities) {
  std::vector<CEntity*> sorted(entities);
  std::sort(sorted.begin(), sorted.end(), Less());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return sorted;
}

}  // namespace

// --- iterator ----------------------------------------------------------------------------------------

CEntitySet::const_iterator::const_iterator(const CEntitySet* set, std::size_t run, std::size_t index) noexcept
    : m_set(set) {
  if (set == nullptr) return;
  // Emptied runs keep their places: the walk passes over them, from the first live run on when
  // it starts at or before it.
  const bool fromFirst = run < set->m_firstLive || (run == set->m_firstLive && index == 0);
  if (fromFirst) {
    run = set->m_firstLive;
    index = 0;
  }
  while (run < set->m_runs.size() && index >= set->m_runs[run].size()) {
    ++run;
    index = 0;
  }
  if (fromFirst) set->m_firstLive = run;
  if (run >= set->m_runs.size()) return;
  const Run& entities = set->m_runs[run];
  m_data = entities.data();
  m_run = run;
  m_index = index;
  m_count = entities.size();
  m_version = set->m_version;
  m_value = entities[index];
  m_atEnd = false;
}

CEntitySet::const_iterator& CEntitySet::const_iterator::Step() {
  if (m_atEnd) return *this;
  if (m_version == m_set->m_version) {
    if (++m_index < m_count) {
      m_value = m_data[m_index];
    } else {
      *this = const_iterator(m_set, m_run + 1, 0);
    }
    return *this;
  }
  // The set changed since the last step: go on from the first element above the current one.
  const std::vector<CEntity*>& lasts = m_set->m_lasts;
  const auto run = static_cast<std::size_t>(std::upper_bound(lasts.begin(), lasts.end(), m_value, Less()) - lasts.begin());
  if (run == lasts.size()) {
    *this = const_iterator();
    return *this;
  }
  const Run& entities = m_set->m_runs[run];
  const auto index = static_cast<std::size_t>(std::upper_bound(entities.begin(), entities.end(), m_value, Less()) - entities.begin());
  *this = const_iterator(m_set, run, index);
  return *this;
}

// --- set ---------------------------------------------------------------------------------------------

CEntitySet& CEntitySet::operator=(const CEntitySet& other) {
  if (this != &other) {
    m_runs = other.m_runs;
    m_lasts = other.m_lasts;
    m_size = other.m_size;
    m_firstLive = other.m_firstLive;
    Changed();
  }
  return *this;
}

IEntityIterator* CEntitySet::NewIterator() const { return new CEntityIterator(*this); }

std::size_t CEntitySet::RunFor(const CEntity* entity) const noexcept {
  return static_cast<std::size_t>(std::lower_bound(m_lasts.begin(), m_lasts.end(), entity, Less()) - m_lasts.begin());
}

bool CEntitySet::Insert(CEntity* entity) {
  std::size_t run = RunFor(entity);
  if (run == m_runs.size()) {
    // Above every element: append, opening a run when the last is full, so that a set filled in
    // address order keeps its runs full.
    if (m_runs.empty() || m_runs.back().size() >= kRunCapacity) {
      m_runs.emplace_back();
      m_runs.back().reserve(m_runs.size() == 1 ? 1 : kRunCapacity);
      m_lasts.push_back(nullptr);
    }
    run = m_runs.size() - 1;
    m_runs[run].push_back(entity);
    m_lasts[run] = entity;
  } else {
    Run& entities = m_runs[run];
    const auto at = std::lower_bound(entities.begin(), entities.end(), entity, Less());
    if (at != entities.end() && *at == entity) return false;
    auto offset = static_cast<std::size_t>(at - entities.begin());
    if (entities.size() >= kRunCapacity) {
      const std::size_t half = entities.size() / 2;
      Run upper(entities.begin() + static_cast<std::ptrdiff_t>(half), entities.end());
      entities.resize(half);
      m_runs.insert(m_runs.begin() + static_cast<std::ptrdiff_t>(run + 1), std::move(upper));
      m_lasts.insert(m_lasts.begin() + static_cast<std::ptrdiff_t>(run + 1), m_runs[run + 1].back());
      m_lasts[run] = m_runs[run].back();
      if (offset > half) {
        ++run;
        offset -= half;
      }
    }
    Run& target = m_runs[run];
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(offset), entity);
    m_lasts[run] = target.back();
  }
  if (run < m_firstLive) m_firstLive = run;
  ++m_size;
  Changed();
  return true;
}

bool CEntitySet::Contains(const CEntity* entity) const noexcept {
  const std::size_t run = RunFor(entity);
  return run < m_runs.size() && std::binary_search(m_runs[run].begin(), m_runs[run].end(), entity, Less());
}

bool CEntitySet::Remove(const CEntity* entity) {
  const std::size_t run = RunFor(entity);
  if (run == m_runs.size()) return false;
  Run& entities = m_runs[run];
  const auto at = std::lower_bound(entities.begin(), entities.end(), entity, Less());
  if (at == entities.end() || *at != entity) return false;
  entities.erase(at);
  --m_size;
  Changed();
  // An emptied run stays, with its last bound, which still parts its neighbours' ranges: taking
  // it out (or joining thin runs) would shift every run behind it, quadratic over the removals
  // from a large set. Runs grown sparse are laid out again at once instead.
  if (!entities.empty()) m_lasts[run] = entities.back();
  if (m_runs.size() > kFewRuns && m_size < m_runs.size() * kSparseFill) {
    std::vector<CEntity*> all;
    ToVector(all);
    Assign(std::move(all));
  }
  return true;
}

void CEntitySet::Clear() noexcept {
  m_runs.clear();
  m_lasts.clear();
  m_firstLive = 0;
  m_size = 0;
  Changed();
}

void CEntitySet::Assign(std::vector<CEntity*>&& sorted) {
  m_runs.clear();
  m_lasts.clear();
  m_firstLive = 0;
  m_runs.reserve((sorted.size() + kRebuiltRun - 1) / kRebuiltRun);
  for (std::size_t at = 0; at < sorted.size(); at += kRebuiltRun) {
    const std::size_t stop = std::min(sorted.size(), at + kRebuiltRun);
    Run& run = m_runs.emplace_back();
    run.reserve(kRunCapacity);
    run.assign(sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.begin() + static_cast<std::ptrdiff_t>(stop));
    m_lasts.push_back(run.back());
  }
  m_size = sorted.size();
  Changed();
}

void CEntitySet::InsertSet(const CEntitySet& set) {
  if (&set == this || set.IsEmpty()) return;
  if (IsEmpty()) {
    *this = set;
    return;
  }
  if (OneByOne(set.m_size, m_size)) {
    for (CEntity* entity : set) Insert(entity);
    return;
  }
  std::vector<CEntity*> merged;
  merged.reserve(m_size + set.m_size);
  std::set_union(begin(), end(), set.begin(), set.end(), std::back_inserter(merged), Less());
  Assign(std::move(merged));
}

void CEntitySet::InsertVector(const std::vector<CEntity*>& entities) {
  if (OneByOne(entities.size(), m_size)) {
    for (CEntity* entity : entities) Insert(entity);
    return;
  }
  std::vector<CEntity*> sorted = SortedUnique(entities);
  if (IsEmpty()) {
    Assign(std::move(sorted));
    return;
  }
  std::vector<CEntity*> merged;
  merged.reserve(m_size + sorted.size());
  std::set_union(begin(), end(), sorted.begin(), sorted.end(), std::back_inserter(merged), Less());
  Assign(std::move(merged));
}

void CEntitySet::RemoveSet(const CEntitySet& set) {
  if (&set == this) {
    Clear();
    return;
  }
  if (IsEmpty() || set.IsEmpty()) return;
  if (OneByOne(set.m_size, m_size)) {
    for (CEntity* entity : set) Remove(entity);
    return;
  }
  std::vector<CEntity*> kept;
  kept.reserve(m_size);
  std::set_difference(begin(), end(), set.begin(), set.end(), std::back_inserter(kept), Less());
  if (kept.size() != m_size) Assign(std::move(kept));
}

void CEntitySet::RemoveVector(const std::vector<CEntity*>& entities) {
  if (IsEmpty()) return;
  if (OneByOne(entities.size(), m_size)) {
    for (CEntity* entity : entities) Remove(entity);
    return;
  }
  const std::vector<CEntity*> sorted = SortedUnique(entities);
  std::vector<CEntity*> kept;
  kept.reserve(m_size);
  std::set_difference(begin(), end(), sorted.begin(), sorted.end(), std::back_inserter(kept), Less());
  if (kept.size() != m_size) Assign(std::move(kept));
}

std::size_t CEntitySet::ToVector(std::vector<CEntity*>& out) const {
  out.reserve(out.size() + m_size);
  for (const Run& run : m_runs) out.insert(out.end(), run.begin(), run.end());
  return m_size;
}

CEntity* CEntitySet::GetAt(std::size_t n) const noexcept {
  for (std::size_t at = m_firstLive; at < m_runs.size(); ++at) {
    const Run& run = m_runs[at];
    if (n < run.size()) return run[n];
    n -= run.size();
  }
  return nullptr;
}

// --- entity iterator ---------------------------------------------------------------------------------

void CEntityIterator::Reset() {
  m_expectedSize = m_set->GetSize();
  m_position = m_set->begin();
}

bool CEntityIterator::Next(CEntity*& entity) {
  if (m_set->GetSize() != m_expectedSize || m_position == m_set->end()) {
    entity = nullptr;
    return false;
  }
  entity = *m_position;
  ++m_position;
  return true;
}
