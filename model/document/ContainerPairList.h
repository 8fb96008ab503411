#pragma once
// The (entity, container) pairs that an undo operation added or removed, in recording order,
// with hash indexes by entity and by container: cancelling a pair and dropping every pair of an
// entity cost what those pairs cost, never a walk over the whole list. A dropped pair leaves a
// hole that is squeezed out once holes are the majority of a large list.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CEntity;
class IEntityContainer;

class ContainerPairList {
 public:
  struct Pair {
    CEntity* entity;
    IEntityContainer* container;
  };

  ContainerPairList() = default;
  ContainerPairList(const ContainerPairList&) = delete;
  ContainerPairList& operator=(const ContainerPairList&) = delete;

  void Append(CEntity* entity, IEntityContainer* container);
  // Drops the first occurrence of exactly this pair; false when there is none.
  bool RemoveFirst(CEntity* entity, IEntityContainer* container);
  // Drops every pair naming the entity as entity, or `asContainer` (when not null) as container.
  // `onDrop` sees each dropped pair first.
  template <class OnDrop>
  void RemoveNaming(CEntity* entity, IEntityContainer* asContainer, OnDrop&& onDrop);

  std::size_t GetSize() const noexcept { return m_live; }
  bool IsEmpty() const noexcept { return m_live == 0; }
  // Calls `visit` (entity, container) for each pair in order. The list must not change meanwhile.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const Pair& pair : m_pairs) {
      if (pair.entity != nullptr) visit(pair.entity, pair.container);
    }
  }
  void Swap(ContainerPairList& other) noexcept;

 private:
  // Leaves a hole; the container index keeps the slot until the next compaction.
  void DropSlot(uint32_t slot) noexcept;
  void EraseEntityIndex(CEntity* entity, uint32_t slot) noexcept;
  void CompactIfSparse();

  std::vector<Pair> m_pairs;
  std::size_t m_live = 0;
  // Exact: one entry per live pair.
  std::unordered_multimap<CEntity*, uint32_t> m_byEntity;
  // The slots of each container, holes included; a slot is checked before it is used.
  std::unordered_map<IEntityContainer*, std::vector<uint32_t>> m_byContainer;
};

template <class OnDrop>
void ContainerPairList::RemoveNaming(CEntity* entity, IEntityContainer* asContainer, OnDrop&& onDrop) {
  const auto [first, last] = m_byEntity.equal_range(entity);
  for (auto it = first; it != last; ++it) {
    onDrop(m_pairs[it->second]);
    DropSlot(it->second);
  }
  m_byEntity.erase(first, last);
  if (asContainer != nullptr) {
    if (auto it = m_byContainer.find(asContainer); it != m_byContainer.end()) {
      const std::vector<uint32_t> slots = std::move(it->second);
      m_byContainer.erase(it);
      for (uint32_t slot : slots) {
        Pair& pair = m_pairs[slot];
        if (pair.entity == nullptr || pair.container != asContainer) continue;
        onDrop(pair);
        EraseEntityIndex(pair.entity, slot);
        DropSlot(slot);
      }
    }
  }
  CompactIfSparse();
}
