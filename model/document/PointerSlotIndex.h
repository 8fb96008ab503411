#pragma once
// A hash index from pointers to the slot numbers of an array its owner keeps: linear probing, at
// most half full, four bytes an entry and no key of its own (the owner tells the pointer of a
// slot through `keyOf`). An undo operation of a million-face erasure holds millions of entries:
// a hash node per entry would cost an allocation and a cache miss each.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class PointerSlotIndex {
 public:
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

  // The slot holding `key`, or kNoSlot.
  template <class KeyOf>
  uint32_t Find(const void* key, KeyOf&& keyOf) const noexcept {
    const std::size_t entry = FindEntry(key, keyOf);
    return entry == kNoEntry ? kNoSlot : m_table[entry];
  }

  // Indexes a key that is not in the index yet; keyOf(slot) must already answer it. On a failed
  // allocation the index is as it was.
  template <class KeyOf>
  void Insert(const void* key, uint32_t slot, KeyOf&& keyOf) {
    if ((m_count + 1) * 2 > m_table.size()) Resize(m_table.empty() ? kMinTable : m_table.size() * 2, keyOf);
    Place(key, slot);
    ++m_count;
  }

  // The slot that held `key` (kNoSlot when none); keyOf must still answer the slots it holds.
  template <class KeyOf>
  uint32_t Erase(const void* key, KeyOf&& keyOf) noexcept {
    std::size_t hole = FindEntry(key, keyOf);
    if (hole == kNoEntry) return kNoSlot;
    const uint32_t slot = m_table[hole];
    --m_count;
    // Moves up the entries behind the hole that would no longer be found.
    for (std::size_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask) {
      const uint32_t held = m_table[i];
      if (held == kNoSlot) break;
      const std::size_t home = Home(keyOf(held));
      if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
        m_table[hole] = held;
        hole = i;
      }
    }
    m_table[hole] = kNoSlot;
    return slot;
  }

  // Indexes anew the `slots` slots whose keyOf is not null, in the table it has: for an owner that
  // renumbered its slots without gaining any. Allocates nothing.
  template <class KeyOf>
  void Reindex(std::size_t slots, KeyOf&& keyOf) noexcept {
    std::fill(m_table.begin(), m_table.end(), kNoSlot);
    m_count = 0;
    if (m_table.empty()) return;
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (const void* key = keyOf(static_cast<uint32_t>(slot))) {
        Place(key, static_cast<uint32_t>(slot));
        ++m_count;
      }
    }
  }

  std::size_t GetSize() const noexcept { return m_count; }
  void Clear() noexcept {
    m_table.clear();
    m_count = 0;
    m_mask = 0;
    m_shift = 64;
  }
  void Swap(PointerSlotIndex& other) noexcept {
    m_table.swap(other.m_table);
    std::swap(m_count, other.m_count);
    std::swap(m_mask, other.m_mask);
    std::swap(m_shift, other.m_shift);
  }
  // Bytes held, for the owner's accounting.
  std::size_t GetTableBytes() const noexcept { return m_table.capacity() * sizeof(uint32_t); }

 private:
  static constexpr std::size_t kNoEntry = ~std::size_t{0};
  static constexpr std::size_t kMinTable = 16;

  // Entities made one after another are recorded one after another: neighbouring addresses (runs
  // of 256 units of 16 bytes) keep neighbouring entries, and the run number is scattered over the
  // table (Fibonacci hashing).
  std::size_t Home(const void* key) const noexcept {
    const uintptr_t unit = reinterpret_cast<uintptr_t>(key) >> 4;
    const uintptr_t run = (unit >> 8) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(((unit & 0xFF) + (run >> m_shift)) & m_mask);
  }
  template <class KeyOf>
  std::size_t FindEntry(const void* key, KeyOf& keyOf) const noexcept {
    if (m_count == 0) return kNoEntry;
    for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
      const uint32_t slot = m_table[i];
      if (slot == kNoSlot) return kNoEntry;
      if (keyOf(slot) == key) return i;
    }
  }
  void Place(const void* key, uint32_t slot) noexcept {
    std::size_t i = Home(key);
    while (m_table[i] != kNoSlot) i = (i + 1) & m_mask;
    m_table[i] = slot;
  }
  template <class KeyOf>
  void Resize(std::size_t size, KeyOf& keyOf) {
    std::vector<uint32_t> table(size, kNoSlot);
    table.swap(m_table);
    m_mask = size - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
    for (uint32_t slot : table) {
      if (slot != kNoSlot) Place(keyOf(slot), slot);
    }
  }

  std::vector<uint32_t> m_table;
  std::size_t m_count = 0;
  std::size_t m_mask = 0;
  unsigned m_shift = 64;
};
