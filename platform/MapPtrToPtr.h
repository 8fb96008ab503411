#pragma once
// CMapPtrToPtr: a map from a pointer (null included) to a pointer-sized unsigned value. Open
// addressing over one array of compact slots, so that the archive's tables of millions of objects
// cost a short probe sequence and no allocation per entry. Iteration order is unspecified.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace kestor::mfc {

// A reference-counted position of an iteration; freed by the last Release.
class CPositionIterator {
 public:
  CPositionIterator() noexcept = default;
  CPositionIterator(const CPositionIterator&) = delete;
  CPositionIterator& operator=(const CPositionIterator&) = delete;

  void AddRef() noexcept { ++m_nRefs; }
  void Release() noexcept {
    if (--m_nRefs == 0) delete this;
  }

 protected:
  virtual ~CPositionIterator() = default;

 private:
  uint32_t m_nRefs = 1;
};

using POSITION = CPositionIterator*;

class CMapPtrToPtr {
 public:
  CMapPtrToPtr() noexcept = default;

  bool Lookup(const void* key, uintptr_t& value) const noexcept {
    if (key == nullptr) {
      if (m_bHasNull) value = m_nullValue;
      return m_bHasNull;
    }
    if (m_slots.empty()) return false;
    const auto bits = reinterpret_cast<uintptr_t>(key);
    for (std::size_t i = Home(bits);; i = (i + 1) & m_mask) {
      const Slot& slot = m_slots[i];
      const uintptr_t stored = slot.Key();
      if (stored == bits) {
        value = slot.value != kBigValue ? slot.value : BigValue(key);
        return true;
      }
      if (stored == 0) return false;
    }
  }
  // Inserts or replaces.
  void SetAt(const void* key, uintptr_t value);

  std::size_t GetCount() const noexcept { return m_nCount + (m_bHasNull ? 1 : 0); }
  bool IsEmpty() const noexcept { return GetCount() == 0; }
  void RemoveAll() noexcept;
  // Room for `count` entries without rehashing (the size is a hint).
  void InitHashTable(std::size_t count);

  // A new iterator at the first entry, or null for an empty map. Each GetNextAssoc delivers the
  // entry at the position and advances; after the last entry the iterator is released and the
  // position becomes null, so callers loop `while (pos != nullptr)`. The map must not change
  // while a position is held; a caller that stops early calls Release on the position.
  POSITION GetStartPosition() const;
  // False (and nothing delivered) only for a null position.
  bool GetNextAssoc(POSITION& position, const void*& key, uintptr_t& value) const;

 private:
  // 12 bytes: the table of an archive of millions of objects is streamed through the cache, so
  // its size is its speed. Values that do not fit 32 bits (never an archive index) live apart.
  struct Slot {
    unsigned char key[sizeof(uintptr_t)] = {};  // 0 marks a free slot; the null key lives apart
    uint32_t value = 0;

    uintptr_t Key() const noexcept {
      uintptr_t bits;
      std::memcpy(&bits, key, sizeof bits);
      return bits;
    }
    void SetKey(uintptr_t bits) noexcept { std::memcpy(key, &bits, sizeof bits); }
  };
  static_assert(sizeof(Slot) == 12);
  static constexpr uint32_t kBigValue = 0xFFFFFFFFu;
  class Iterator;

  // Objects allocated one after another are looked up one after another: runs of 256 neighbouring
  // 16-byte units of address (4 KB) keep neighbouring slots, so a pass over them walks the table
  // instead of missing the cache at every key. The run number is scattered over the whole table
  // (Fibonacci hashing, the high bits of the product), so power-of-two strides do not pile up.
  static constexpr unsigned kRunBits = 8;
  std::size_t Home(uintptr_t key) const noexcept {
    const uintptr_t unit = key >> 4;
    const uintptr_t run = (unit >> kRunBits) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(((unit & ((uintptr_t{1} << kRunBits) - 1)) + (run >> m_shift)) & m_mask);
  }
  void Rehash(std::size_t slotCount);
  uintptr_t BigValue(const void* key) const noexcept;
  void StoreValue(Slot& slot, const void* key, uintptr_t value);
  // Index of the first occupied slot at or after `from`, or the slot count.
  std::size_t NextOccupied(std::size_t from) const noexcept;

  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
  unsigned m_shift = 64;
  std::size_t m_nCount = 0;  // occupied slots
  std::unordered_map<const void*, uintptr_t> m_bigValues;
  bool m_bHasNull = false;
  uintptr_t m_nullValue = 0;
};

}  // namespace kestor::mfc
