#pragma once
// The insertion-ordered entity sets of an undo operation: a vector of slots with a hash index,
// so that membership, insertion and removal cost O(1) and iteration keeps the order in which the
// entities arrived. A removed entity leaves a hole (null) that is squeezed out once holes are the
// majority of a large list.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class CEntity;

class OrderedEntityList {
 public:
  OrderedEntityList() = default;
  OrderedEntityList(const OrderedEntityList&) = delete;
  OrderedEntityList& operator=(const OrderedEntityList&) = delete;

  // Appends an entity that is not yet present; false when it was.
  bool Insert(CEntity* entity) {
    const auto [it, added] = m_index.try_emplace(entity, m_slots.size());
    if (!added) return false;
    try {
      m_slots.push_back(entity);
    } catch (...) {
      m_index.erase(it);
      throw;
    }
    return true;
  }

  // False when the entity was not present.
  bool Erase(const CEntity* entity) noexcept {
    const auto it = m_index.find(const_cast<CEntity*>(entity));
    if (it == m_index.end()) return false;
    m_slots[it->second] = nullptr;
    m_index.erase(it);
    while (!m_slots.empty() && m_slots.back() == nullptr) m_slots.pop_back();
    if (m_index.size() > 100 && m_index.size() * 2 < m_slots.size()) Compact();
    return true;
  }

  bool Contains(const CEntity* entity) const noexcept {
    return m_index.count(const_cast<CEntity*>(entity)) != 0;
  }
  std::size_t GetSize() const noexcept { return m_index.size(); }
  bool IsEmpty() const noexcept { return m_index.empty(); }

  // Calls `visit` for each entity in order. The list must not change meanwhile.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (CEntity* entity : m_slots) {
      if (entity != nullptr) visit(entity);
    }
  }

  // Each list takes the other's entities in their order.
  void Swap(OrderedEntityList& other) noexcept {
    m_slots.swap(other.m_slots);
    m_index.swap(other.m_index);
  }

  void Clear() noexcept {
    m_slots.clear();
    m_index.clear();
  }

 private:
  void Compact() noexcept {
    std::size_t kept = 0;
    for (CEntity* entity : m_slots) {
      if (entity == nullptr) continue;
      m_index.find(entity)->second = kept;
      m_slots[kept++] = entity;
    }
    m_slots.resize(kept);
  }

  std::vector<CEntity*> m_slots;
  std::unordered_map<CEntity*, std::size_t> m_index;
};
