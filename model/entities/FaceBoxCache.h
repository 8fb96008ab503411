#pragma once
// CFaceBoxCache: the boxes of the faces that have one cached, open-addressed by face address.
// The faces of one 4 KB stretch of memory (32 at most: pooled faces lie 128 bytes apart) have
// home slots in one window of the table, in address order, so that a pass over faces in address
// order reads the table in order too. Their homes lie kSpread slots apart: a stretch full of
// faces would fill a window of neighbouring slots whole, and the windows of other stretches that
// overlap it would then push their faces along by up to its width, more often the larger the
// table. Between three eighths and three quarters full: a cached box costs 75 to 150 bytes,
// against about 88 for a node and a bucket in a node-based map, with no allocation per face.
// Addresses are only compared, never read.

#include "BoundingBox3d.h"
#include "LargeBlock.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class CFace;

class CFaceBoxCache {
 public:
  // Null when the face has no box here.
  const kestor::geometry::CBoundingBox3d* Find(const CFace* face) const noexcept {
    if (m_count == 0) return nullptr;
    const Slot& slot = m_slots[SlotOf(face)];
    return slot.face != nullptr ? &slot.box : nullptr;
  }
  void Set(const CFace* face, const kestor::geometry::CBoundingBox3d& box) {
    if ((m_count + 1) * 4 > m_slots.size() * 3) Rehash(std::max<size_t>(64, m_slots.size() * 2));
    size_t at = SlotOf(face);
    if (m_slots[at].face == nullptr) {
      m_slots[at].face = face;
      ++m_count;
    }
    m_slots[at].box = box;
  }
  void Erase(const CFace* face) noexcept {
    if (m_count == 0) return;
    size_t hole = SlotOf(face);
    if (m_slots[hole].face == nullptr) return;
    // Backward shift: each later entry of the run that may sit in the hole moves into it.
    const size_t mask = m_slots.size() - 1;
    for (size_t at = (hole + 1) & mask; m_slots[at].face != nullptr; at = (at + 1) & mask) {
      const size_t home = Home(m_slots[at].face);
      if (((at - home) & mask) >= ((at - hole) & mask)) {
        m_slots[hole] = m_slots[at];
        hole = at;
      }
    }
    m_slots[hole].face = nullptr;
    // The last box gone (a model closed), the table goes too: a cache never shrinks otherwise.
    if (--m_count == 0) {
      kestor::mfc::LargeVector<Slot>().swap(m_slots);
      m_shift = 64;
    }
  }
  // Room for `count` boxes in all without growing: a pass about to cache the boxes of a million
  // faces lays the table out once, at its final size, instead of at every doubling on the way.
  void Reserve(size_t count) {
    if (count * 4 <= m_slots.size() * 3) return;
    Rehash(std::bit_ceil(std::max<size_t>(64, (count * 4 + 2) / 3)));
  }
  std::size_t GetCount() const noexcept { return m_count; }
  std::size_t GetSlotCount() const noexcept { return m_slots.size(); }

 private:
  static constexpr size_t kSpread = 16;
  struct Slot {
    const CFace* face = nullptr;
    kestor::geometry::CBoundingBox3d box;
  };
  size_t Home(const CFace* face) const noexcept {
    const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(face));
    const uint64_t run = m_shift < 64 ? ((address >> 12) * 0x9E3779B97F4A7C15ull) >> m_shift : 0;
    return static_cast<size_t>((run + ((address >> 7) & 31) * kSpread) & (m_slots.size() - 1));
  }
  // The face's slot, or the free slot where it would go; the table is not empty.
  size_t SlotOf(const CFace* face) const noexcept {
    const size_t mask = m_slots.size() - 1;
    size_t at = Home(face);
    while (m_slots[at].face != nullptr && m_slots[at].face != face) at = (at + 1) & mask;
    return at;
  }
  void Rehash(size_t size) {
    kestor::mfc::LargeVector<Slot> old(size);
    old.swap(m_slots);
    m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
    for (const Slot& slot : old) {
      if (slot.face != nullptr) m_slots[SlotOf(slot.face)] = slot;
    }
  }

  kestor::mfc::LargeVector<Slot> m_slots;
  size_t m_count = 0;
  unsigned m_shift = 64;
};

