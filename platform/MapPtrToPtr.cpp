/*
 * Stores pointer keys in a power-of-two array of slots, probing linearly from Home until the key
 * or a free slot turns up. A slot holds a 32-bit value; larger ones go to m_bigValues, with
 * kBigValue in the slot as the marker. The null key has its own fields, because a zero key marks a
 * free slot.
 */
#include "MapPtrToPtr.h"

#include <algorithm>
#include <bit>

namespace kestor::mfc {

namespace {
constexpr std::size_t kMinSlots = 16;
}  // namespace

// Positions: slot indexes, with the null key first (index -1 of the walk).
class CMapPtrToPtr::Iterator final : public CPositionIterator {
 public:
  explicit Iterator(std::ptrdiff_t index) noexcept : m_index(index) {}
  std::ptrdiff_t m_index;
};

void CMapPtrToPtr::SetAt(const void* key, uintptr_t value) {
  if (key == nullptr) {
    m_bHasNull = true;
    m_nullValue = value;
    return;
  }
  // At most half full: probe sequences stay short.
  if ((m_nCount + 1) * 2 > m_slots.size()) Rehash(m_slots.empty() ? kMinSlots : m_slots.size() * 2);
  const auto bits = reinterpret_cast<uintptr_t>(key);
  for (std::size_t i = Home(bits);; i = (i + 1) & m_mask) {
    Slot& slot = m_slots[i];
    const uintptr_t stored = slot.Key();
    if (stored == bits) {
      StoreValue(slot, key, value);
      return;
    }
    if (stored == 0) {
      StoreValue(slot, key, value);  // first: the slot stays free when the side table throws
      slot.SetKey(bits);
      ++m_nCount;
      return;
    }
  }
}

void CMapPtrToPtr::StoreValue(Slot& slot, const void* key, uintptr_t value) {
  // The value 0xFFFFFFFF itself also goes to the side table, since in a slot it would read as the
  // marker.
  if (value < kBigValue) {
    // A small value replacing a big one must drop the side entry, or it would linger there unused.
    if (slot.value == kBigValue) m_bigValues.erase(key);
    slot.value = static_cast<uint32_t>(value);
  } else {
    m_bigValues[key] = value;
    slot.value = kBigValue;
  }
}

// Only for a key whose slot holds kBigValue: the find result is dereferenced unchecked.
uintptr_t CMapPtrToPtr::BigValue(const void* key) const noexcept { return m_bigValues.find(key)->second; }

void CMapPtrToPtr::RemoveAll() noexcept {
  m_slots.clear();
  m_slots.shrink_to_fit();
  m_bigValues.clear();
  m_mask = 0;
  m_shift = 64;
  m_nCount = 0;
  m_bHasNull = false;
  m_nullValue = 0;
}

void CMapPtrToPtr::InitHashTable(std::size_t count) {
  // A count of 100 asks for 200 slots and gets 256, within the half-full limit of SetAt. A smaller
  // wish never shrinks the table.
  const std::size_t wanted = std::bit_ceil(std::max(kMinSlots, count * 2));
  if (wanted > m_slots.size()) Rehash(wanted);
}

void CMapPtrToPtr::Rehash(std::size_t slotCount) {
  // Allocated before any member changes, so a failed allocation leaves the map as it was.
  std::vector<Slot> old(slotCount);
  old.swap(m_slots);
  m_mask = slotCount - 1;
  // Home keeps the top bits of the product: 16 slots give a shift of 60, which leaves 4 bits, the
  // indexes 0 to 15.
  m_shift = static_cast<unsigned>(64 - std::countr_zero(slotCount));
  for (const Slot& slot : old) {
    const uintptr_t key = slot.Key();
    if (key == 0) continue;
    std::size_t i = Home(key);
    while (m_slots[i].Key() != 0) i = (i + 1) & m_mask;
    m_slots[i] = slot;
  }
}

std::size_t CMapPtrToPtr::NextOccupied(std::size_t from) const noexcept {
  while (from < m_slots.size() && m_slots[from].Key() == 0) ++from;
  return from;
}

POSITION CMapPtrToPtr::GetStartPosition() const {
  if (IsEmpty()) return nullptr;
  return new Iterator(m_bHasNull ? -1 : static_cast<std::ptrdiff_t>(NextOccupied(0)));
}

bool CMapPtrToPtr::GetNextAssoc(POSITION& position, const void*& key, uintptr_t& value) const {
  if (position == nullptr) return false;
  auto* it = static_cast<Iterator*>(position);
  if (it->m_index < 0) {
    key = nullptr;
    value = m_nullValue;
  } else {
    const Slot& slot = m_slots[static_cast<std::size_t>(it->m_index)];
    key = reinterpret_cast<const void*>(slot.Key());
    value = slot.value != kBigValue ? slot.value : BigValue(key);
  }
  // From the null key's index -1 this starts at slot 0, so the walk goes on with the table.
  const std::size_t next = NextOccupied(static_cast<std::size_t>(it->m_index + 1));
  if (next >= m_slots.size()) {
    it->Release();
    position = nullptr;
  } else {
    it->m_index = static_cast<std::ptrdiff_t>(next);
  }
  return true;
}

}  // namespace kestor::mfc
