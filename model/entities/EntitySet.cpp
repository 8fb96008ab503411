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
// Pages rebuilt from a merge are left with room for a quarter more runs.
constexpr std::size_t kRebuiltPage = CEntitySet::kPageRuns * 3 / 4;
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

CEntitySet::const_iterator::const_iterator(const CEntitySet* set, std::size_t page, std::size_t run,
                                           std::size_t index) noexcept
    : m_set(set) {
  if (set == nullptr) return;
  // Emptied runs keep their places: the walk passes over them, from the first live run on when
  // it starts at or before it.
  const bool fromFirst = page < set->m_firstPage ||
                         (page == set->m_firstPage && (run < set->m_firstRun || (run == set->m_firstRun && index == 0)));
  if (fromFirst) {
    page = set->m_firstPage;
    run = set->m_firstRun;
    index = 0;
  }
  const std::vector<Page>& pages = set->m_pages;
  for (; page < pages.size(); ++page, run = 0, index = 0) {
    const Page& at = pages[page];
    if (at.size == 0) continue;
    while (run < at.runs.size() && index >= at.runs[run].size()) {
      ++run;
      index = 0;
    }
    if (run < at.runs.size()) break;
  }
  if (page >= pages.size()) run = 0;
  if (fromFirst) {
    set->m_firstPage = page;
    set->m_firstRun = run;
  }
  if (page >= pages.size()) return;
  const Run& entities = pages[page].runs[run];
  m_data = entities.data();
  m_page = page;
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
      *this = const_iterator(m_set, m_page, m_run + 1, 0);
    }
    return *this;
  }
  // The set changed since the last step: go on from the first element above the current one.
  const std::vector<CEntity*>& pageLasts = m_set->m_pageLasts;
  const auto page =
      static_cast<std::size_t>(std::upper_bound(pageLasts.begin(), pageLasts.end(), m_value, Less()) - pageLasts.begin());
  if (page == pageLasts.size()) {
    *this = const_iterator();
    return *this;
  }
  const Page& at = m_set->m_pages[page];
  const auto run =
      static_cast<std::size_t>(std::upper_bound(at.lasts.begin(), at.lasts.end(), m_value, Less()) - at.lasts.begin());
  const Run& entities = at.runs[run];
  const auto index =
      static_cast<std::size_t>(std::upper_bound(entities.begin(), entities.end(), m_value, Less()) - entities.begin());
  *this = const_iterator(m_set, page, run, index);
  return *this;
}

// --- set ---------------------------------------------------------------------------------------------

CEntitySet& CEntitySet::operator=(const CEntitySet& other) {
  if (this != &other) {
    m_pages = other.m_pages;
    m_pageLasts = other.m_pageLasts;
    m_runCount = other.m_runCount;
    m_size = other.m_size;
    m_firstPage = other.m_firstPage;
    m_firstRun = other.m_firstRun;
    Changed();
  }
  return *this;
}

IEntityIterator* CEntitySet::NewIterator() const { return new CEntityIterator(*this); }

std::size_t CEntitySet::PageFor(const CEntity* entity) const noexcept {
  return static_cast<std::size_t>(std::lower_bound(m_pageLasts.begin(), m_pageLasts.end(), entity, Less()) -
                                  m_pageLasts.begin());
}

std::size_t CEntitySet::RunFor(const Page& page, const CEntity* entity) noexcept {
  return static_cast<std::size_t>(std::lower_bound(page.lasts.begin(), page.lasts.end(), entity, Less()) -
                                  page.lasts.begin());
}

void CEntitySet::AppendRun() {
  if (m_pages.empty() || m_pages.back().runs.size() >= kPageRuns) {
    m_pages.emplace_back();
    m_pageLasts.push_back(nullptr);
  }
  Page& page = m_pages.back();
  page.runs.emplace_back().reserve(m_runCount == 0 ? 1 : kRunCapacity);
  page.lasts.push_back(nullptr);
  ++m_runCount;
}

void CEntitySet::SplitPage(std::size_t page) {
  Page upper;
  Page& lower = m_pages[page];
  const std::size_t half = lower.runs.size() / 2;
  upper.runs.reserve(kPageRuns);
  upper.lasts.reserve(kPageRuns);
  for (std::size_t run = half; run < lower.runs.size(); ++run) {
    upper.size += lower.runs[run].size();
    upper.runs.push_back(std::move(lower.runs[run]));
    upper.lasts.push_back(lower.lasts[run]);
  }
  lower.runs.resize(half);
  lower.lasts.resize(half);
  lower.size -= upper.size;
  m_pageLasts[page] = lower.lasts.back();
  if (m_firstPage == page && m_firstRun >= half) {
    ++m_firstPage;
    m_firstRun -= half;
  } else if (m_firstPage > page) {
    ++m_firstPage;
  }
  m_pageLasts.insert(m_pageLasts.begin() + static_cast<std::ptrdiff_t>(page + 1), upper.lasts.back());
  m_pages.insert(m_pages.begin() + static_cast<std::ptrdiff_t>(page + 1), std::move(upper));
}

bool CEntitySet::Insert(CEntity* entity) {
  std::size_t page = PageFor(entity);
  std::size_t run = 0;
  if (page == m_pages.size()) {
    // Above every element: append, opening a run when the last is full, so that a set filled in
    // address order keeps its runs and pages full.
    if (m_pages.empty() || m_pages.back().runs.back().size() >= kRunCapacity) AppendRun();
    page = m_pages.size() - 1;
    Page& last = m_pages[page];
    run = last.runs.size() - 1;
    last.runs[run].push_back(entity);
    last.lasts[run] = entity;
    m_pageLasts[page] = entity;
    ++last.size;
  } else {
    Page& at = m_pages[page];
    run = RunFor(at, entity);
    Run& entities = at.runs[run];
    const auto found = std::lower_bound(entities.begin(), entities.end(), entity, Less());
    if (found != entities.end() && *found == entity) return false;
    auto offset = static_cast<std::size_t>(found - entities.begin());
    if (entities.size() >= kRunCapacity) {
      // Only the runs of this page shift. The run splits in half, or at the new element when that
      // comes in its upper half, which then ends the lower run: elements brought in ascending
      // order, as several streams at once (a gathering of faces, edges and vertices), leave full
      // runs behind them instead of half-full ones. The element is below the run's last, so the
      // upper run is never empty.
      const std::size_t half = entities.size() / 2;
      const std::size_t cut = offset > half && offset < entities.size() ? offset : half;
      Run upper;
      upper.reserve(kRunCapacity);
      upper.assign(entities.begin() + static_cast<std::ptrdiff_t>(cut), entities.end());
      entities.resize(cut);
      at.runs.insert(at.runs.begin() + static_cast<std::ptrdiff_t>(run + 1), std::move(upper));
      at.lasts.insert(at.lasts.begin() + static_cast<std::ptrdiff_t>(run + 1), at.runs[run + 1].back());
      at.lasts[run] = at.runs[run].back();
      ++m_runCount;
      if (m_firstPage == page && m_firstRun > run) ++m_firstRun;
    }
    Run& target = at.runs[run];
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(offset), entity);
    at.lasts[run] = target.back();
    m_pageLasts[page] = at.lasts.back();
    ++at.size;
  }
  if (page < m_firstPage || (page == m_firstPage && run < m_firstRun)) {
    m_firstPage = page;
    m_firstRun = run;
  }
  if (m_pages[page].runs.size() > kPageRuns) SplitPage(page);
  ++m_size;
  Changed();
  return true;
}

bool CEntitySet::Contains(const CEntity* entity) const noexcept {
  const std::size_t page = PageFor(entity);
  if (page == m_pages.size()) return false;
  const Page& at = m_pages[page];
  const Run& entities = at.runs[RunFor(at, entity)];
  return std::binary_search(entities.begin(), entities.end(), entity, Less());
}

bool CEntitySet::Remove(const CEntity* entity) {
  const std::size_t page = PageFor(entity);
  if (page == m_pages.size()) return false;
  Page& at = m_pages[page];
  const std::size_t run = RunFor(at, entity);
  Run& entities = at.runs[run];
  const auto found = std::lower_bound(entities.begin(), entities.end(), entity, Less());
  if (found == entities.end() || *found != entity) return false;
  entities.erase(found);
  --at.size;
  --m_size;
  Changed();
  // An emptied run stays, with its last bound, which still parts its neighbours' ranges: taking
  // it out (or joining thin runs) would shift the runs behind it, quadratic over the removals
  // from a large set. Runs grown sparse are laid out again at once instead.
  if (!entities.empty()) {
    at.lasts[run] = entities.back();
    m_pageLasts[page] = at.lasts.back();
  }
  if (m_runCount > kFewRuns && m_size < m_runCount * kSparseFill) {
    std::vector<CEntity*> all;
    ToVector(all);
    Assign(std::move(all));
  }
  return true;
}

void CEntitySet::Clear() noexcept {
  m_pages.clear();
  m_pageLasts.clear();
  m_runCount = 0;
  m_firstPage = 0;
  m_firstRun = 0;
  m_size = 0;
  Changed();
}

void CEntitySet::Assign(std::vector<CEntity*>&& sorted) {
  Clear();
  const std::size_t runs = (sorted.size() + kRebuiltRun - 1) / kRebuiltRun;
  m_pages.reserve((runs + kRebuiltPage - 1) / kRebuiltPage);
  m_pageLasts.reserve(m_pages.capacity());
  for (std::size_t at = 0; at < sorted.size(); at += kRebuiltRun) {
    if (m_pages.empty() || m_pages.back().runs.size() >= kRebuiltPage) {
      Page& added = m_pages.emplace_back();
      added.runs.reserve(kPageRuns);
      added.lasts.reserve(kPageRuns);
      m_pageLasts.push_back(nullptr);
    }
    Page& page = m_pages.back();
    const std::size_t stop = std::min(sorted.size(), at + kRebuiltRun);
    Run& run = page.runs.emplace_back();
    run.reserve(kRunCapacity);
    run.assign(sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.begin() + static_cast<std::ptrdiff_t>(stop));
    page.lasts.push_back(run.back());
    page.size += run.size();
    m_pageLasts.back() = run.back();
    ++m_runCount;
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
  for (const Page& page : m_pages) {
    for (const Run& run : page.runs) out.insert(out.end(), run.begin(), run.end());
  }
  return m_size;
}

CEntity* CEntitySet::GetAt(std::size_t n) const noexcept {
  for (std::size_t at = m_firstPage; at < m_pages.size(); ++at) {
    const Page& page = m_pages[at];
    if (n >= page.size) {
      n -= page.size;
      continue;
    }
    for (const Run& run : page.runs) {
      if (n < run.size()) return run[n];
      n -= run.size();
    }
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
