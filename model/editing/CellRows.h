#pragma once
// CCellRows: the filled cells of a grid, sorted by key, for box queries that go along rows. A key
// packs a cell's x in its low `XBits` bits under whatever the caller puts above (y, z, a level);
// the cells of one row (one key without x) are then a run in x order. A query finds its rows in a
// small table of rows and its cells by a search in each row that starts where the row's last one
// ended: queries that go along a row read the run the last one read, not one slot at random in a
// table of every cell.

#include "LargeBlock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The grid index of a coordinate for cells of the width, clamped far inside the range of the keys'
// arithmetic.
inline int64_t GridCellIndex(double coordinate, double cell) noexcept {
  return static_cast<int64_t>(std::clamp(std::floor(coordinate / cell), -4.0e15, 4.0e15));
}

template <unsigned XBits>
class CCellRows {
 public:
  static constexpr uint64_t kXMask = (uint64_t{1} << XBits) - 1;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  static uint64_t RowOf(uint64_t key) noexcept { return key & ~kXMask; }
  static uint64_t XOf(int64_t x) noexcept { return static_cast<uint64_t>(x) & kXMask; }

  // The keys of `count` items in ascending order, keyAt(i) the i-th; equal keys are one cell.
  // Answers in `firsts` where each cell's run of items starts, and the count after the last.
  template <class KeyAt, class Firsts>
  void Build(size_t count, KeyAt&& keyAt, Firsts& firsts) {
    m_keys.clear();
    m_rows.clear();
    firsts.clear();
    for (size_t i = 0; i < count; ++i) {
      const uint64_t key = keyAt(i);
      if (!m_keys.empty() && m_keys.back() == key) continue;
      if (m_rows.empty() || m_rows.back().key != RowOf(key)) {
        m_rows.push_back({RowOf(key), static_cast<uint32_t>(m_keys.size()), 0, 0});
      }
      m_keys.push_back(key);
      m_rows.back().last = static_cast<uint32_t>(m_keys.size());
      firsts.push_back(static_cast<uint32_t>(i));
    }
    firsts.push_back(static_cast<uint32_t>(count));
    const size_t size = std::bit_ceil(std::max<size_t>(16, 2 * m_rows.size()));
    m_rowSlots.assign(size, kNone);
    m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
    for (uint32_t row = 0; row < m_rows.size(); ++row) {
      size_t at = Home(m_rows[row].key);
      while (m_rowSlots[at] != kNone) at = (at + 1) & (size - 1);
      m_rowSlots[at] = row;
    }
  }
  size_t GetCellCount() const noexcept { return m_keys.size(); }

  // Calls visit(cell) for each filled cell of the row with x in [low, high], in x order. The
  // range spans fewer than 2^XBits cells (wider ones would meet their own keys again).
  template <class Visit>
  void ForEachInRow(uint64_t row, int64_t low, int64_t high, Visit&& visit) {
    const uint32_t found = FindRow(row);
    if (found == kNone) return;
    Row& entry = m_rows[found];
    const uint64_t* begin = m_keys.data() + entry.first;
    const uint64_t* end = m_keys.data() + entry.last;
    for (int64_t x = low; x <= high; ++x) {
      const uint64_t key = row | XOf(x);
      const uint64_t* at = Seek(begin, end, begin + entry.cursor, key);
      entry.cursor = static_cast<uint32_t>(at - begin);
      if (at != end && *at == key) visit(static_cast<uint32_t>(at - m_keys.data()));
    }
  }

 private:
  struct Row {
    uint64_t key;
    uint32_t first;
    uint32_t last;
    uint32_t cursor;  // where the last search in the row ended, from `first`
  };
  // The first key of [begin, end) not below `key`, searched from where the row's last search
  // ended: the next query along a row asks for the next cell, a step or two on.
  static const uint64_t* Seek(const uint64_t* begin, const uint64_t* end, const uint64_t* hint, uint64_t key) noexcept {
    if (hint != end && *hint < key) {
      for (int step = 0; step < 4; ++step) {
        if (++hint == end || *hint >= key) return hint;
      }
      return std::lower_bound(hint, end, key);
    }
    if (hint == begin || *(hint - 1) < key) return hint;
    return std::lower_bound(begin, hint, key);
  }
  size_t Home(uint64_t row) const noexcept { return static_cast<size_t>(((row >> XBits) * 0x9E3779B97F4A7C15ull) >> m_shift); }
  uint32_t FindRow(uint64_t row) const noexcept {
    for (size_t at = Home(row);; at = (at + 1) & (m_rowSlots.size() - 1)) {
      const uint32_t found = m_rowSlots[at];
      if (found == kNone || m_rows[found].key == row) return found;
    }
  }

  // The filled cells' keys, ascending.
  kestor::mfc::LargeVector<uint64_t> m_keys;
  std::vector<Row> m_rows;
  // A row's key to its entry of m_rows; at most half full.
  std::vector<uint32_t> m_rowSlots;
  unsigned m_shift = 64;
};
