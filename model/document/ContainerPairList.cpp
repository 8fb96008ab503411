/*
 * Pairs live in one vector, and both hash indexes store positions in it, so a slot number holds
 * only until a compaction renumbers the pairs. Appending updates all three structures. Removal
 * erases the entity index entry but leaves the container entry stale until the indexes are
 * rebuilt.
 */
#include "ContainerPairList.h"

#include <limits>
#include <stdexcept>

void ContainerPairList::Append(CEntity* entity, IEntityContainer* container) {
  // Slots are 32-bit and holes use them up too, so the vector's size is limited, not the live
  // count.
  if (m_pairs.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many container pairs");
  const auto slot = static_cast<uint32_t>(m_pairs.size());
  m_pairs.push_back({entity, container});
  try {
    m_byEntity.emplace(entity, slot);
    try {
      // If this throws, the inner handler takes back the entity entry and the outer one the pair;
      // m_live is not yet raised.
      m_byContainer[container].push_back(slot);
    } catch (...) {
      EraseEntityIndex(entity, slot);
      throw;
    }
  } catch (...) {
    m_pairs.pop_back();
    throw;
  }
  ++m_live;
}

bool ContainerPairList::RemoveFirst(CEntity* entity, IEntityContainer* container) {
  const auto [first, last] = m_byEntity.equal_range(entity);
  auto found = last;
  for (auto it = first; it != last; ++it) {
    // Equal keys come in no recording order, so the lowest slot wins: of slots 7 and 3, 3 is
    // dropped.
    if (m_pairs[it->second].container == container && (found == last || it->second < found->second)) found = it;
  }
  if (found == last) return false;
  const uint32_t slot = found->second;
  m_byEntity.erase(found);
  DropSlot(slot);
  CompactIfSparse();
  return true;
}

void ContainerPairList::DropSlot(uint32_t slot) noexcept {
  m_pairs[slot].entity = nullptr;
  --m_live;
}

void ContainerPairList::EraseEntityIndex(CEntity* entity, uint32_t slot) noexcept {
  const auto [first, last] = m_byEntity.equal_range(entity);
  for (auto it = first; it != last; ++it) {
    if (it->second == slot) {
      m_byEntity.erase(it);
      return;
    }
  }
}

void ContainerPairList::CompactIfSparse() {
  // With 64 slots, 32 live pairs stay as they are, while 31 trigger a rebuild.
  if (m_pairs.size() < 64 || m_live * 2 >= m_pairs.size()) return;
  std::vector<Pair> kept;
  kept.reserve(m_live);
  for (const Pair& pair : m_pairs) {
    if (pair.entity != nullptr) kept.push_back(pair);
  }
  // Built aside, then swapped in: a failed allocation leaves the list as it was.
  std::unordered_multimap<CEntity*, uint32_t> byEntity;
  std::unordered_map<IEntityContainer*, std::vector<uint32_t>> byContainer;
  byEntity.reserve(kept.size());
  for (uint32_t slot = 0; slot < kept.size(); ++slot) {
    byEntity.emplace(kept[slot].entity, slot);
    byContainer[kept[slot].container].push_back(slot);
  }
  m_pairs.swap(kept);
  m_byEntity.swap(byEntity);
  m_byContainer.swap(byContainer);
}

void ContainerPairList::Swap(ContainerPairList& other) noexcept {
  m_pairs.swap(other.m_pairs);
  std::swap(m_live, other.m_live);
  m_byEntity.swap(other.m_byEntity);
  m_byContainer.swap(other.m_byContainer);
}
