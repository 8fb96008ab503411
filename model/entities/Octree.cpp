/*
 * Files vertices by position in a hash table of grid cells, so that a point can be resolved to a
 * vertex already stored near it. A slot of the table holds the index of a cell's newest node, and
 * nodes of one cell are chained through their next index. Lookups go through Search, and additions
 * through Search and then Insert, which claims the slot. Nodes are never moved to another cell, so
 * a vertex must keep its position while the tree holds it. Erasure reports put a new vertex in the
 * node of the erased one. A registry at the end owns one tree per key entity until FreeAllOctrees.
 */
#include "Octree.h"

#include "BoundingBox3d.h"
#include "Entity.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace octree_grid_detail {

// Ten times the tolerance: the points within the tolerance of a point span at most two cells per
// axis, and two only for a point within the tolerance of a cell's side (one search in five).
// Cells are centred on the multiples of their width, so that round coordinates, the common case,
// search one cell rather than the eight around a corner.
constexpr double kCellSize = 10 * LengthTolerance;
// Coordinates past this many cells share the outermost cell (positions are still compared exactly).
constexpr double kCellLimit = 4.0e15;

// Rounds to the nearest multiple of the cell width: with tolerance t the width is 10t, so 4t gives
// floor(0.4 + 0.5) = 0 and 6t gives floor(0.6 + 0.5) = 1. NaN and values outside the integer range
// have no defined conversion to int64_t, hence the early return and the clamp.
int64_t CellIndex(double coordinate) noexcept {
  if (std::isnan(coordinate)) return 0;
  const double cell = std::floor(coordinate / kCellSize + 0.5);
  return static_cast<int64_t>(std::clamp(cell, -kCellLimit, kCellLimit));
}

// The steps are reversible, so different inputs keep different results. The shifts carry high bits
// down to the low ones, which are what the table mask reads.
uint64_t Mix(uint64_t value) noexcept {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

}  // namespace octree_grid_detail

// Mixing between the coordinates makes their order count, so cells such as (1, 0, 0) and (0, 1, 0)
// do not systematically collide.
std::size_t COctree::HashOf(const Cell& cell) noexcept {
  using octree_grid_detail::Mix;
  return static_cast<std::size_t>(Mix(Mix(Mix(static_cast<uint64_t>(cell.x)) ^ static_cast<uint64_t>(cell.y)) ^
                                      static_cast<uint64_t>(cell.z)));
}

uint32_t COctree::HeadOf(const Cell& cell) const noexcept {
  // Without this the mask below would wrap round to all ones and index an empty table.
  if (m_cells.empty()) return kNone;
  const std::size_t mask = m_cells.size() - 1;
  for (std::size_t i = HashOf(cell) & mask;; i = (i + 1) & mask) {
    const Slot& slot = m_cells[i];
    // Slots are not freed one by one, so the first free slot on the probe path proves the cell
    // absent. The table is at most half full, so the loop reaches one.
    if (slot.head == kNone) return kNone;
    if (slot.cell == cell) return slot.head;
  }
}

// The size must be a power of two, for the mask, and leave free slots for the probing. Heads are
// node indices, so the chains survive the move untouched, but references to slots do not.
void COctree::Rehash(std::size_t size) {
  kestor::mfc::LargeVector<Slot> old(size);
  old.swap(m_cells);
  const std::size_t mask = m_cells.size() - 1;
  for (const Slot& slot : old) {
    if (slot.head == kNone) continue;
    std::size_t i = HashOf(slot.cell) & mask;
    while (m_cells[i].head != kNone) i = (i + 1) & mask;
    m_cells[i] = slot;
  }
}

void COctree::Reserve(std::size_t cells) {
  // Filled to at most half; a large table grown by doubling would be laid out again many times.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(64, 2 * std::min<std::size_t>(cells, std::size_t{1} << 40)));
  // Only grows: 1000 cells ask for 2000 slots, rounded up to 2048, and a table already that large
  // is left alone.
  if (size > m_cells.size()) Rehash(size);
}

COctree::Slot& COctree::Claim(const Cell& cell) {
  // Grows before probing, so the returned reference stays good until the next growth. With 64
  // slots the 32nd cell still fits (64 > 64 is false), while the 33rd makes it 128.
  if ((m_cellCount + 1) * 2 > m_cells.size()) Rehash(std::max<std::size_t>(64, m_cells.size() * 2));
  const std::size_t mask = m_cells.size() - 1;
  for (std::size_t i = HashOf(cell) & mask;; i = (i + 1) & mask) {
    Slot& slot = m_cells[i];
    if (slot.head == kNone) {
      slot.cell = cell;
      // The cell is counted here, yet the slot reads as free until the caller sets its head, so
      // the caller must do that before the table is used again.
      ++m_cellCount;
      return slot;
    }
    if (slot.cell == cell) return slot;
  }
}

COctree::COctree() { CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this); }

COctree::~COctree() {
  // Unsubscribes first, so that erasures made by Clear are not reported back to a tree being
  // destroyed.
  CNotificationCenter::Instance().RemoveObserver(this);
  Clear(true);
}

COctree::Cell COctree::CellOf(const CPoint3d& point) noexcept {
  using octree_grid_detail::CellIndex;
  return {CellIndex(point.x), CellIndex(point.y), CellIndex(point.z)};
}

CVertex* COctree::FindOrAddVertex(const CPoint3d& point) {
  const uint32_t found = Search(point, nullptr);
  return m_nodes[found != kNone ? found : Insert(point, nullptr)].vertex;
}

// The result may be another vertex, stored earlier within the tolerance; the one passed in is then
// not filed, and the caller must go on with the result.
CVertex* COctree::FindOrAddVertex(CVertex* vertex) {
  if (vertex == nullptr) return nullptr;
  const CPoint3d point = vertex->GetPosition();
  const uint32_t found = Search(point, nullptr);
  return m_nodes[found != kNone ? found : Insert(point, vertex)].vertex;
}

CVertex* COctree::FindVertex(const CPoint3d& point) {
  const uint32_t node = Search(point, nullptr);
  return node == kNone ? nullptr : m_nodes[node].vertex;
}

CVertex* COctree::FindVertex(const CVertex* vertex) {
  return vertex == nullptr ? nullptr : FindVertex(vertex->GetPosition());
}

uint32_t COctree::Search(const CPoint3d& point, const CVertex* exact) const {
  if (m_nodes.empty()) return kNone;
  using octree_grid_detail::CellIndex;
  // The range reaches one tolerance to either side. With cells 10t wide, a point at 3t spans 2t to
  // 4t, cell 0 alone; one at 4.5t spans 3.5t to 5.5t, cells 0 and 1. At worst that makes eight
  // cells over the three axes.
  const int64_t low[3] = {CellIndex(point.x - LengthTolerance), CellIndex(point.y - LengthTolerance),
                          CellIndex(point.z - LengthTolerance)};
  const int64_t high[3] = {CellIndex(point.x + LengthTolerance), CellIndex(point.y + LengthTolerance),
                           CellIndex(point.z + LengthTolerance)};
  uint32_t best = kNone;
  for (int64_t x = low[0]; x <= high[0]; ++x) {
    for (int64_t y = low[1]; y <= high[1]; ++y) {
      for (int64_t z = low[2]; z <= high[2]; ++z) {
        for (uint32_t n = HeadOf(Cell{x, y, z}); n != kNone; n = m_nodes[n].next) {
          const Node& node = m_nodes[n];
          const bool match =
              exact != nullptr ? node.vertex == exact : node.vertex->GetPosition().IsEqual(point, LengthTolerance);
          // The smallest index is the vertex stored first. Chains run from newest to oldest and
          // several cells may match, so the search cannot stop at a hit; kNone, the largest value,
          // loses to any real index.
          if (match && n < best) best = n;
        }
      }
    }
  }
  return best;
}

// Does not look for a vertex already there: callers search first, or one location would get two
// nodes. A null vertex means one is made at the point.
uint32_t COctree::Insert(const CPoint3d& point, CVertex* vertex) {
  Node node;
  if (vertex == nullptr) {
    vertex = new CVertex(point);
    node.madeHere = true;
  }
  node.vertex = vertex;
  const auto index = static_cast<uint32_t>(m_nodes.size());
  Slot& slot = Claim(CellOf(point));
  // The new node goes to the front of its cell's chain; for a newly claimed cell the old head is
  // kNone, which ends the chain.
  node.next = slot.head;
  slot.head = index;
  m_nodes.push_back(node);
  return index;
}

int32_t COctree::FindVerticesInBox(const CBoundingBox3d& box, std::vector<CVertex*>& found) const {
  found.clear();
  if (m_nodes.empty() || box.xmax < box.xmin || box.ymax < box.ymin || box.zmax < box.zmin) return 0;
  auto inside = [&box](const CPoint3d& v) {
    return v.x >= box.xmin && v.x <= box.xmax && v.y >= box.ymin && v.y <= box.ymax && v.z >= box.zmin &&
           v.z <= box.zmax;
  };
  using octree_grid_detail::CellIndex;
  const int64_t low[3] = {CellIndex(box.xmin), CellIndex(box.ymin), CellIndex(box.zmin)};
  const int64_t high[3] = {CellIndex(box.xmax), CellIndex(box.ymax), CellIndex(box.zmax)};
  // The cells of the box, when there are fewer of them than filed cells; else every node.
  double cells = 1;
  // Counted in double, since the product for a huge box would overflow an integer. A box spanning
  // 3, 4 and 5 cells gives 60, and the grid is walked only if at least 60 cells are filled.
  for (int axis = 0; axis < 3; ++axis) cells *= static_cast<double>(high[axis] - low[axis]) + 1;
  std::vector<uint32_t> hits;
  if (cells <= static_cast<double>(m_cellCount)) {
    for (int64_t x = low[0]; x <= high[0]; ++x) {
      for (int64_t y = low[1]; y <= high[1]; ++y) {
        for (int64_t z = low[2]; z <= high[2]; ++z) {
          for (uint32_t n = HeadOf(Cell{x, y, z}); n != kNone; n = m_nodes[n].next) {
            if (inside(m_nodes[n].vertex->GetPosition())) hits.push_back(n);
          }
        }
      }
    }
    // Cells are visited in grid order; sorting the indices restores insertion order, so both
    // branches give the same result.
    std::sort(hits.begin(), hits.end());
  } else {
    for (uint32_t n = 0; n < m_nodes.size(); ++n) {
      if (inside(m_nodes[n].vertex->GetPosition())) hits.push_back(n);
    }
  }
  found.reserve(hits.size());
  for (uint32_t n : hits) found.push_back(m_nodes[n].vertex);
  return static_cast<int32_t>(found.size());
}

void COctree::Clear(bool keepEdgeless) {
  if (m_nodes.empty()) return;
  // Erasing below reports back through the erasure paths; those must not refill the tree.
  m_clearing = true;
  const bool recording = IsUndoRecordingOn();
  const bool eraseAll = !keepEdgeless || recording;
  for (Node& node : m_nodes) {
    CVertex* vertex = node.vertex;
    // A vertex with edges is still in use by the geometry; the tree just forgets it.
    if (vertex == nullptr || vertex->HasEdges()) continue;
    if (eraseAll || node.madeHere) vertex->Erase();
  }
  m_nodes.clear();
  // Heads are indices into the nodes, so the table and its count must be emptied together with
  // them.
  m_cells.clear();
  m_cellCount = 0;
  m_clearing = false;
}

void COctree::OnErased(CEntity* entity) {
  if (m_clearing || m_nodes.empty()) return;
  if (auto* vertex = kestor::mfc::DynamicDowncast<CVertex>(entity)) ReplaceErased(vertex);
}

// The name goes unread because the constructor subscribes to the deletion notification alone.
void COctree::OnNotification(const char*, void* data) { OnErased(static_cast<CEntity*>(data)); }

void COctree::ReplaceErased(CVertex* vertex) {
  const CPoint3d point = vertex->GetPosition();
  // Searches for this very vertex, as another stored one may lie within the tolerance. A second
  // report of the same erasure finds no node and changes nothing.
  const uint32_t node = Search(point, vertex);
  if (node == kNone) return;
  // The node keeps its index and its place in the chain, so the replacement keeps the old one's
  // precedence; the equal position keeps it in the right cell.
  m_nodes[node].vertex = new CVertex(point);
  m_nodes[node].madeHere = true;
}

// --- registry --------------------------------------------------------------------------------------

namespace {

// The entries own the trees and the map only points at them. The trees live on the heap, so these
// pointers hold when the vector grows.
struct Registry {
  std::vector<std::pair<std::unique_ptr<COctree>, CEntity*>> entries;
  std::unordered_map<const CEntity*, COctree*> byKey;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

COctree* GetOctreeFor(CEntity* key) {
  Registry& registry = TheRegistry();
  if (auto it = registry.byKey.find(key); it != registry.byKey.end()) return it->second;
  auto octree = std::make_unique<COctree>();
  COctree* result = octree.get();
  registry.entries.emplace_back(std::move(octree), key);
  registry.byKey.emplace(key, result);
  // Only the undo manager current at this moment is told; without one the tree hears just the
  // deletion notifications.
  if (CUndoHistory* undo = GetCurrentUndoManager()) undo->AddErasureListener(result);
  return result;
}

void FreeAllOctrees() {
  Registry& registry = TheRegistry();
  // Taken out first: erasures made while the trees clear must not find a half-freed registry.
  auto entries = std::move(registry.entries);
  registry.entries.clear();
  registry.byKey.clear();
  CUndoHistory* undo = GetCurrentUndoManager();
  for (auto& entry : entries) {
    // Must come before the deletion, or the undo manager would keep a pointer to a dead listener.
    if (undo != nullptr) undo->RemoveErasureListener(entry.first.get());
    entry.first.reset();
  }
}
