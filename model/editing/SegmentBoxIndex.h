#pragma once
// CSegmentBoxIndex: the edges of a set filed for box queries, each with its ends and its slot in
// the set, so that a query reads neither the edges it meets nor their vertices, nor looks their
// slots up. A loose grid per size class: an edge goes into the class whose cells are at least as
// wide as its box, in the cell of its box centre, so its box lies within half a cell of that
// cell; the entries are laid out in cell order. The edges and their ends must not change while it
// is used. Answers what CEdgeOctree::FindInBox answers: every edge whose box meets the query box
// within the length tolerance, each once per query box.

#include "BoundingBox3d.h"
#include "CellRows.h"
#include "DrawingElement.h"
#include "LargeBlock.h"
#include "OrderedSet.h"
#include "Point3d.h"
#include "Tolerance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class CEdge;

class CSegmentBoxIndex {
 public:
  using CBoundingBox3d = kestor::geometry::CBoundingBox3d;
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  static constexpr double kTol = kestor::geometry::LengthTolerance;
  struct Entry {
    CEdge* edge;
    uint64_t slot;
    CPoint3d start;
    CPoint3d end;
  };

  // Every edge of the set with both ends.
  explicit CSegmentBoxIndex(const OrderedSet<CDrawingElement*>& set);

  // Calls visit(entry) for every edge whose box meets the box within the length tolerance.
  template <class Visit>
  void Query(const CBoundingBox3d& box, Visit&& visit) {
    const auto meets = [&box](const Entry& entry) {
      CBoundingBox3d stored;
      stored.Add(entry.start);
      stored.Add(entry.end);
      return stored.Overlaps(box, kTol);
    };
    for (const Entry& entry : m_loose) {
      if (meets(entry)) visit(entry);
    }
    for (int level = 0; level < kLevels; ++level) {
      const Level& filed = m_levels[level];
      if (filed.count == 0) continue;
      // The box of an entry of cell k lies within [k - 1/2, k + 3/2] cells, and the overlap
      // allows twice the tolerance: cells from ceil((low - 2t) / size - 3/2) to
      // floor((high + 2t) / size + 1/2), widened by a millionth of a cell against rounding.
      const double size = CellSize(level);
      const double margin = 2 * kTol + 1e-6 * size;
      const auto first = [size, margin](double low) { return -GridCellIndex(-(low - margin - 1.5 * size), size); };
      const auto last = [size, margin](double high) { return GridCellIndex(high + margin + 0.5 * size, size); };
      int64_t low[3] = {first(box.xmin), first(box.ymin), first(box.zmin)};
      int64_t high[3] = {last(box.xmax), last(box.ymax), last(box.zmax)};
      double cells = 1;
      for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::max(low[axis], filed.low[axis]);
        high[axis] = std::min(high[axis], filed.high[axis]);
        cells *= high[axis] < low[axis] ? 0.0 : static_cast<double>(high[axis] - low[axis]) + 1;
      }
      if (cells == 0) continue;
      // A query wider than the class's filled cells, or wide enough to meet a key twice, reads
      // the class whole.
      if (cells > static_cast<double>(filed.count) || high[0] - low[0] >= kWrap || high[1] - low[1] >= kWrap ||
          high[2] - low[2] >= kWrap) {
        for (size_t i = filed.first; i < filed.first + filed.count; ++i) {
          if (meets(m_entries[i])) visit(m_entries[i]);
        }
        continue;
      }
      for (int64_t z = low[2]; z <= high[2]; ++z) {
        for (int64_t y = low[1]; y <= high[1]; ++y) {
          m_rows.ForEachInRow(RowKey(level, y, z), low[0], high[0], [&](uint32_t cell) {
            for (uint32_t k = m_firsts[cell]; k < m_firsts[cell + 1]; ++k) {
              if (meets(m_entries[k])) visit(m_entries[k]);
            }
          });
        }
      }
    }
  }

 private:
  static constexpr unsigned kAxisBits = 18;
  static constexpr int64_t kWrap = int64_t{1} << kAxisBits;
  // The class sits above the three axes in the key.
  static constexpr int kLevels = 64;
  using Rows = CCellRows<kAxisBits>;
  struct Level {
    size_t count = 0;
    size_t first = 0;
    int64_t low[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
    int64_t high[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
  };
  static double Extent(const Entry& entry) noexcept {
    const CVector3d d = entry.end - entry.start;
    return std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)});
  }
  static bool IsFinite(const CPoint3d& p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
  double CellSize(int level) const noexcept { return std::ldexp(m_cell, level); }
  static uint64_t RowKey(int level, int64_t y, int64_t z) noexcept {
    constexpr uint64_t mask = (uint64_t{1} << kAxisBits) - 1;
    return (static_cast<uint64_t>(level) << (3 * kAxisBits)) | ((static_cast<uint64_t>(y) & mask) << kAxisBits) |
           ((static_cast<uint64_t>(z) & mask) << (2 * kAxisBits));
  }

  double m_cell = 10 * kTol;
  Rows m_rows;
  kestor::mfc::LargeVector<Entry> m_entries;
  kestor::mfc::LargeVector<uint32_t> m_firsts;
  Level m_levels[kLevels];
  // Edges with a non-finite end, read by every query.
  std::vector<Entry> m_loose;
};
