#pragma once
// CInsertionOrderSet: pointers kept in the order of their first insertion, with a hash index from
// each pointer to its slot.

#include <cstddef>
#include <unordered_map>
#include <vector>

// Pointers in the order they were first inserted; a removed one leaves a null slot, so a walk by
// index may remove as it goes and reaches what is appended meanwhile.
template <class T>
class CInsertionOrderSet {
 public:
  bool Insert(T item) {
    if (item == nullptr || !m_index.emplace(item, m_slots.size()).second) return false;
    m_slots.push_back(item);
    return true;
  }
  bool Erase(const T item) {
    const auto found = m_index.find(item);
    if (found == m_index.end()) return false;
    m_slots[found->second] = nullptr;
    m_index.erase(found);
    return true;
  }
  bool Contains(const T item) const { return m_index.contains(item); }
  void Clear() {
    m_slots.clear();
    m_index.clear();
  }
  size_t GetSlotCount() const noexcept { return m_slots.size(); }
  T GetSlot(size_t slot) const noexcept { return m_slots[slot]; }
  size_t GetSize() const noexcept { return m_index.size(); }
  bool IsEmpty() const noexcept { return m_index.empty(); }
  // The live items in order.
  std::vector<T> ToVector() const {
    std::vector<T> out;
    out.reserve(m_index.size());
    for (T item : m_slots) {
      if (item != nullptr) out.push_back(item);
    }
    return out;
  }

 private:
  std::vector<T> m_slots;
  std::unordered_map<T, size_t> m_index;
};
