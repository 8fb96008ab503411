#pragma once
// The insertion-ordered entity sets of an undo operation: a vector of slots with a hash index,
// so that membership, insertion and removal cost O(1) and iteration keeps the order in which the
// entities arrived. A removed entity leaves a hole (null) that is squeezed out once holes are the
// majority of a large list.

#include "PointerSlotIndex.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

class CEntity;

class OrderedEntityList {
 public:
  OrderedEntityList() = default;
  OrderedEntityList(const OrderedEntityList&) = delete;
  OrderedEntityList& operator=(const OrderedEntityList&) = delete;

  // Appends an entity that is not yet present; false when it was.
  bool Insert(CEntity* entity) {
    // A hole is a null slot: null is never a member.
    if (entity == nullptr) return false;
    if (m_index.Find(entity, KeyOf{this}) != PointerSlotIndex::kNoSlot) return false;
    if (m_slots.size() >= PointerSlotIndex::kNoSlot) throw std::length_error("too many entities in one undo step");
    const auto slot = static_cast<uint32_t>(m_slots.size());
    m_slots.push_back(entity);
    try {
      m_index.Insert(entity, slot, KeyOf{this});
    } catch (...) {
      m_slots.pop_back();
      throw;
    }
    return true;
  }

  // False when the entity was not present.
  bool Erase(const CEntity* entity) noexcept {
    const uint32_t slot = m_index.Erase(entity, KeyOf{this});
    if (slot == PointerSlotIndex::kNoSlot) return false;
    m_slots[slot] = nullptr;
    while (!m_slots.empty() && m_slots.back() == nullptr) m_slots.pop_back();
    if (m_index.GetSize() > 100 && m_index.GetSize() * 2 < m_slots.size()) Compact();
    return true;
  }

  bool Contains(const CEntity* entity) const noexcept {
    return m_index.Find(entity, KeyOf{this}) != PointerSlotIndex::kNoSlot;
  }
  std::size_t GetSize() const noexcept { return m_index.GetSize(); }
  bool IsEmpty() const noexcept { return m_index.GetSize() == 0; }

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
    m_index.Swap(other.m_index);
  }

  void Clear() noexcept {
    m_slots.clear();
    m_index.Clear();
  }

 private:
  struct KeyOf {
    const OrderedEntityList* list;
    const void* operator()(uint32_t slot) const noexcept { return list->m_slots[slot]; }
  };

  void Compact() noexcept {
    std::size_t kept = 0;
    for (CEntity* entity : m_slots) {
      if (entity != nullptr) m_slots[kept++] = entity;
    }
    m_slots.resize(kept);
    m_index.Reindex(kept, KeyOf{this});
  }

  // Eight bytes a slot, and at most eight bytes of index an entity.
  std::vector<CEntity*> m_slots;
  PointerSlotIndex m_index;
};
