#pragma once
// CEntitySet: the set of entity pointers that gathering, erasing, copying and selection use,
// ordered by address; it does not own its entities.
//
// The elements sit in address-ordered runs of at most kRunCapacity pointers, the runs in pages of
// at most kPageRuns, each found through its last element. A full run splits within its page and a
// full page among the pages, so that an element coming in out of address order shifts a page's
// runs at most, never every run of a large set. A run emptied by removals keeps its place until
// the runs have grown sparse, when they are laid out again in one pass. A walk then reads memory
// in order, at 8 to 16 bytes an element, where a node per element would cost about 48 and a cache
// miss each on a large set.
//
// Iterators stay usable while the set changes under them: an iterator whose set changed since
// its last step goes on from the first element above the one it stands on. Elements inserted
// behind it are not visited, those inserted ahead of it are, and removing any element (the
// current one too) is safe.

#include "EntityInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class CEntitySet {
  using Run = std::vector<CEntity*>;

 public:
  static constexpr std::size_t kRunCapacity = 256;
  static constexpr std::size_t kPageRuns = 64;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = CEntity*;
    using difference_type = std::ptrdiff_t;
    using pointer = CEntity* const*;
    using reference = CEntity* const&;

    const_iterator() = default;
    reference operator*() const noexcept { return m_value; }
    pointer operator->() const noexcept { return &m_value; }
    const_iterator& operator++() {
      if (!m_atEnd && m_version == m_set->m_version && m_index + 1 < m_count) {
        m_value = m_data[++m_index];
        return *this;
      }
      return Step();
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.m_atEnd == b.m_atEnd && (a.m_atEnd || a.m_value == b.m_value);
    }

   private:
    friend class CEntitySet;
    // At position `index` of run `run` of page `page`, or at the first element after it, or at
    // the end when there is none.
    const_iterator(const CEntitySet* set, std::size_t page, std::size_t run, std::size_t index) noexcept;
    // The step to the next run, past the end, or after the set changed.
    const_iterator& Step();

    const CEntitySet* m_set = nullptr;
    CEntity* const* m_data = nullptr;  // the current run, valid while the version holds
    std::size_t m_page = 0;
    std::size_t m_run = 0;
    std::size_t m_index = 0;
    std::size_t m_count = 0;
    std::uint64_t m_version = 0;
    CEntity* m_value = nullptr;
    bool m_atEnd = true;
  };

  CEntitySet() = default;
  CEntitySet(const CEntitySet& other) = default;
  CEntitySet& operator=(const CEntitySet& other);
  virtual ~CEntitySet() = default;

  // A new iterator at the first element; owned by the caller.
  virtual IEntityIterator* NewIterator() const;

  // True when the entity was not yet in the set.
  bool Insert(CEntity* entity);
  void InsertSet(const CEntitySet& set);
  void InsertVector(const std::vector<CEntity*>& entities);
  bool Contains(const CEntity* entity) const noexcept;
  // True when it was in the set.
  bool Remove(const CEntity* entity);
  void RemoveSet(const CEntitySet& set);
  void RemoveVector(const std::vector<CEntity*>& entities);
  void Clear() noexcept;

  std::size_t GetSize() const noexcept { return m_size; }
  bool IsEmpty() const noexcept { return m_size == 0; }
  // Runs holding the elements: with the size, how much room the set takes.
  std::size_t GetRunCount() const noexcept { return m_runCount; }
  // The lowest address; null when empty.
  CEntity* GetFirst() const noexcept { return m_size == 0 ? nullptr : *begin(); }
  // Appends the elements in address order; answers the set's size.
  std::size_t ToVector(std::vector<CEntity*>& out) const;
  // The element n places after the first in address order; null when n is not below the size.
  CEntity* GetAt(std::size_t n) const noexcept;

  const_iterator begin() const noexcept { return const_iterator(this, 0, 0, 0); }
  const_iterator end() const noexcept { return const_iterator(); }

 private:
  struct Page {
    std::vector<Run> runs;
    // lasts[i] == runs[i].back(); an emptied run keeps the last it had.
    std::vector<CEntity*> lasts;
    std::size_t size = 0;
  };

  // The first page whose last element is not below the entity; the page count when none is.
  std::size_t PageFor(const CEntity* entity) const noexcept;
  // In that page, the first run whose last element is not below the entity.
  static std::size_t RunFor(const Page& page, const CEntity* entity) noexcept;
  // Opens an empty run at the end, in a new page when the last page is full.
  void AppendRun();
  // Splits page `page` in two halves of its runs.
  void SplitPage(std::size_t page);
  // Replaces the content by a sorted vector without repeats.
  void Assign(std::vector<CEntity*>&& sorted);
  void Changed() noexcept { ++m_version; }

  std::vector<Page> m_pages;
  // m_pageLasts[p] == m_pages[p].lasts.back().
  std::vector<CEntity*> m_pageLasts;
  std::size_t m_runCount = 0;
  std::size_t m_size = 0;
  std::uint64_t m_version = 0;
  // Every run before it is empty: a set emptied from its lowest address on (an erase taking its
  // first element again and again) finds its first element without passing them all each time.
  mutable std::size_t m_firstPage = 0;
  mutable std::size_t m_firstRun = 0;
};

// Stops (answers false) once the set has grown or shrunk since it was made or last reset.
class CEntityIterator final : public IEntityIterator {
 public:
  explicit CEntityIterator(const CEntitySet& set) : m_set(&set) { Reset(); }
  void Reset() override;
  bool Next(CEntity*& entity) override;

 private:
  std::size_t m_expectedSize = 0;
  const CEntitySet* m_set;
  CEntitySet::const_iterator m_position;
};
