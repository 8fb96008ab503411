#pragma once
// CMapPtrToPtr: a map from a pointer (null included) to a pointer-sized unsigned value. Open
// addressing over one array, so that the archive's tables of millions of objects cost one probe
// sequence and no allocation per entry. Iteration order is unspecified.

#include <cstddef>
#include <cstdint>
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
    for (std::size_t i = Home(key);; i = (i + 1) & m_mask) {
      const Slot& slot = m_slots[i];
      if (slot.key == key) {
        value = slot.value;
        return true;
      }
      if (slot.key == nullptr) return false;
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
  struct Slot {
    const void* key = nullptr;  // null marks a free slot; the null key lives apart
    uintptr_t value = 0;
  };
  class Iterator;

  std::size_t Home(const void* key) const noexcept {
    // Fibonacci hashing: addresses share their low bits, so take the high bits of the product.
    return static_cast<std::size_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
  }
  void Rehash(std::size_t slotCount);
  // Index of the first occupied slot at or after `from`, or the slot count.
  std::size_t NextOccupied(std::size_t from) const noexcept;

  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
  unsigned m_shift = 64;
  std::size_t m_nCount = 0;  // occupied slots
  bool m_bHasNull = false;
  uintptr_t m_nullValue = 0;
};

}  // namespace kestor::mfc
