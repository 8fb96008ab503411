#include "SegmentBoxIndex.h"

#include "Edge.h"
#include "Vertex.h"

#include <utility>

CSegmentBoxIndex::CSegmentBoxIndex(const OrderedSet<CDrawingElement*>& set) {
  kestor::mfc::LargeVector<Entry> entries;
  kestor::mfc::LargeVector<double> extents;
  entries.reserve(set.Size());
  extents.reserve(set.Size());
  for (uint64_t slot = 0; slot < set.GetSlotCount(); ++slot) {
    CDrawingElement* element = set.GetSlot(slot);
    CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
    if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) continue;
    const Entry entry{edge, slot, edge->GetStartVertex()->GetPosition(), edge->GetEndVertex()->GetPosition()};
    const double extent = Extent(entry);
    if (!std::isfinite(extent) || !IsFinite(entry.start)) {
      m_loose.push_back(entry);
      continue;
    }
    entries.push_back(entry);
    extents.push_back(extent);
  }
  if (entries.empty()) return;
  // The median extent as the finest cell: most edges then sit in the finest class, a few per
  // cell.
  auto middle = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
  std::nth_element(extents.begin(), middle, extents.end());
  m_cell = std::max(10 * kTol, *middle);
  extents = {};
  kestor::mfc::LargeVector<std::pair<uint64_t, uint32_t>> keyed;
  keyed.reserve(entries.size());
  // The filed entries move down over the loose ones as they go, so that they are numbered
  // 0 to keyed.size() - 1 in the list itself.
  uint32_t filedCount = 0;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const double extent = Extent(entries[i]);
    int level = 0;
    while (level < kLevels && CellSize(level) < extent) ++level;
    const double size = level < kLevels ? CellSize(level) : 0.0;
    const CPoint3d centre = entries[i].start + (entries[i].end - entries[i].start) * 0.5;
    // Wider than every class, or beyond the clamped grid: read by every query.
    if (level == kLevels || std::max({std::abs(centre.x), std::abs(centre.y), std::abs(centre.z)}) / size >= 1.0e15) {
      m_loose.push_back(entries[i]);
      continue;
    }
    const int64_t index[3] = {GridCellIndex(centre.x, size), GridCellIndex(centre.y, size), GridCellIndex(centre.z, size)};
    Level& filed = m_levels[level];
    for (int axis = 0; axis < 3; ++axis) {
      filed.low[axis] = std::min(filed.low[axis], index[axis]);
      filed.high[axis] = std::max(filed.high[axis], index[axis]);
    }
    ++filed.count;
    keyed.emplace_back(RowKey(level, index[1], index[2]) | Rows::XOf(index[0]), filedCount);
    entries[filedCount++] = entries[i];
  }
  entries.resize(filedCount);
  std::sort(keyed.begin(), keyed.end());
  // Laid out in cell order in place, a cycle of the sorted order at a time (a placed entry's
  // number becomes its own place): a second list of every entry would be fresh memory as large
  // as the first.
  for (uint32_t i = 0; i < filedCount; ++i) {
    if (keyed[i].second == i) continue;
    const Entry first = entries[i];
    uint32_t at = i;
    while (keyed[at].second != i) {
      const uint32_t from = keyed[at].second;
      entries[at] = entries[from];
      keyed[at].second = at;
      at = from;
    }
    entries[at] = first;
    keyed[at].second = at;
  }
  m_entries = std::move(entries);
  m_rows.Build(keyed.size(), [&keyed](size_t i) { return keyed[i].first; }, m_firsts);
  // A class's entries are one run: the class is the top of the key.
  for (size_t i = 0, first = 0; i < kLevels; ++i) {
    m_levels[i].first = first;
    first += m_levels[i].count;
  }
}
