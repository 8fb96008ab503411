#pragma once
// CInsertionOrderSet: pointers kept in the order of their first insertion, with an open-addressing
// index from each pointer to its slot (one array, no node per element).

#include "FaceFinder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Pointers in the order they were first inserted; a removed one leaves a null slot, so a walk by
// index may remove as it goes and reaches what is appended meanwhile.
template <class T>
class CInsertionOrderSet {
 public:
  bool Insert(T item) {
    if (item == nullptr || m_index.Find(Key(item)) != CFinderKeyTable::kNone) return false;
    if (m_slots.size() >= CFinderKeyTable::kNone) throw std::length_error("insertion order set: too many items");
    m_index.Set(Key(item), static_cast<uint32_t>(m_slots.size()));
    m_slots.push_back(item);
    return true;
  }
  bool Erase(const T item) {
    const uint32_t slot = m_index.Find(Key(item));
    if (slot == CFinderKeyTable::kNone) return false;
    m_slots[slot] = nullptr;
    m_index.Erase(Key(item));
    return true;
  }
  bool Contains(const T item) const { return m_index.Find(Key(item)) != CFinderKeyTable::kNone; }
  // A hint ahead of a lookup of the item.
  void Prefetch(const T item) const noexcept { m_index.Prefetch(Key(item)); }
  // Room for `count` items without growing; asked again and again by small steps, it still grows
  // by doubling.
  void Reserve(size_t count) {
    if (count > m_slots.capacity()) m_slots.reserve(std::max(count, 2 * m_slots.capacity()));
    m_index.Reserve(count);
  }
  void Clear() {
    m_slots.clear();
    m_index.Clear();
    m_first = 0;
  }
  // The earliest live item; null when empty. Removed slots never come back to life, so the ones
  // in front are skipped once.
  T GetFirst() const noexcept {
    while (m_first < m_slots.size() && m_slots[m_first] == nullptr) ++m_first;
    return m_first < m_slots.size() ? m_slots[m_first] : nullptr;
  }
  size_t GetSlotCount() const noexcept { return m_slots.size(); }
  T GetSlot(size_t slot) const noexcept { return m_slots[slot]; }
  size_t GetSize() const noexcept { return m_index.GetCount(); }
  bool IsEmpty() const noexcept { return m_index.GetCount() == 0; }
  // The live items in order.
  std::vector<T> ToVector() const {
    std::vector<T> out;
    out.reserve(GetSize());
    for (T item : m_slots) {
      if (item != nullptr) out.push_back(item);
    }
    return out;
  }

 private:
  static uint64_t Key(const T item) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item)); }

  kestor::mfc::LargeVector<T> m_slots;
  // The item's slot.
  CFinderKeyTable m_index;
  // No live item lies before this slot.
  mutable size_t m_first = 0;
};
