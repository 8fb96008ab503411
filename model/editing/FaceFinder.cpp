#include "FaceFinder.h"

#include "Component.h"
#include "Copier.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceProjection.h"
#include "Loop.h"
#include "PerimeterFinder.h"
#include "Tolerance.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace face_finder_detail {

constexpr double kTol = kestor::geometry::LengthTolerance;
constexpr double kTolSquared = kTol * kTol;
// How far outside a face's box the points of a face found inside it may lie: both are on the
// plane within the tolerance, and the containment tests allow it again.
constexpr double kContainmentMargin = 4 * kTol;
constexpr double kTieWindow = 1e-10;
constexpr double kPi = std::numbers::pi;
// Found faces not in the component come after all of its slots.
constexpr uint64_t kFoundOrderBase = uint64_t{1} << 62;

// The angle from `in` to `out` (0 to pi), negative when the turn is clockwise about the normal.
double SignedAngle(const CVector3d& in, const CVector3d& out, const CVector3d& normal) {
  const CVector3d cross = in.CrossProduct(out);
  double angle = std::atan2(cross.Length(), in.Dot(out));
  if (normal.Dot(cross) < 0) angle = -angle;
  return angle;
}

CVector3d Unit(const CVector3d& v) {
  CVector3d u = v;
  u.Normalize();
  return u;
}

bool NormalsDiffer(const CVector3d& a, const CVector3d& b) {
  return std::fabs(a.x - b.x) >= kTol || std::fabs(a.y - b.y) >= kTol || std::fabs(a.z - b.z) >= kTol;
}

CFace* FaceOf(const CEdgeUseBase* use) { return use != nullptr ? static_cast<CFace*>(use->GetFace()) : nullptr; }
CLoop* LoopOfUse(const CEdgeUseBase* use) { return use != nullptr ? static_cast<CLoop*>(use->GetLoop()) : nullptr; }

bool OuterUsable(const CFace* face) {
  const CLoop* outer = face->GetNumLoops() > 0 ? face->GetOuterLoop() : nullptr;
  return outer != nullptr && outer->GetFirstUse() != nullptr;
}

const CPlane3d kGround(0, 0, 1, 0);

// The face's box as GetBoundingBox answers it, without filling the faces' shared box cache for a
// face that has none yet: each entry there is a node in a table of every face.
CBoundingBox3d BoxOf(const CFace* face) {
  if (face->HasCachedBounds()) return face->GetBoundingBox();
  CBoundingBox3d box;
  const CLoop* outer = face->GetOuterLoop();
  if (outer == nullptr) return box;
  outer->ForEachVertexPosition([&](const CPoint3d& p) {
    box.Add(p);
    return true;
  });
  return box;
}

}  // namespace face_finder_detail

namespace ffd = face_finder_detail;

// --- box index -------------------------------------------------------------------------------------

namespace face_box_index_detail {
// Cells of level L are 2^L times this wide.
constexpr double kBaseCell = 0.01;
constexpr int32_t kMaxLevel = 80;

uint64_t PlaneKey(int64_t a, int64_t b, int64_t c, int64_t d) {
  uint64_t h = static_cast<uint64_t>(a) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(b) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(c) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(d) * 0x27D4EB2F165667C5ull + (h << 6) + (h >> 2);
  return h;
}
}  // namespace face_box_index_detail

int32_t CFaceBoxIndex::LevelFor(const CBoundingBox3d& box) {
  const double extent = std::max({box.xmax - box.xmin, box.ymax - box.ymin, box.zmax - box.zmin, 0.0});
  if (!(extent > face_box_index_detail::kBaseCell)) return 0;
  if (!std::isfinite(extent)) return face_box_index_detail::kMaxLevel;
  int exponent = 0;
  std::frexp(extent / face_box_index_detail::kBaseCell, &exponent);
  return std::clamp(exponent, 0, face_box_index_detail::kMaxLevel);
}

double CFaceBoxIndex::CellSize(int32_t level) { return std::ldexp(face_box_index_detail::kBaseCell, level); }

// Eight cells side by side along x share one run of the key table's homes (the key's low 12 bits
// place it within a run, the rest is hashed into the run's place): the cells of one box, and those
// of the next face along a row, are then read from the same few lines instead of from anywhere in a
// table of every cell. Two cells of one key share a chain, which is harmless: queries test the
// stored boxes.
uint64_t CFaceBoxIndex::CellKey(int64_t x, int64_t y, int64_t z) {
  uint64_t h = static_cast<uint64_t>(x >> 3) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= static_cast<uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return h << 12 | (static_cast<uint64_t>(x) & 7) << 4;
}

template <class Visit>
void CFaceBoxIndex::ForEachCell(const CBoundingBox3d& box, int32_t level, Visit&& visit) {
  const double size = CellSize(level);
  auto cell = [size](double v) {
    const double c = std::floor(v / size);
    return static_cast<int64_t>(std::clamp(c, -4.0e18, 4.0e18));
  };
  const int64_t x0 = cell(box.xmin), x1 = cell(box.xmax);
  const int64_t y0 = cell(box.ymin), y1 = cell(box.ymax);
  const int64_t z0 = cell(box.zmin), z1 = cell(box.zmax);
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t z = z0; z <= z1; ++z) {
        if (!visit(CellKey(x, y, z))) return;
      }
    }
  }
}

CFaceBoxIndex::Level* CFaceBoxIndex::FindLevel(int32_t level) {
  for (Level& entry : m_levels) {
    if (entry.level == level) return &entry;
  }
  return nullptr;
}

uint32_t CFaceBoxIndex::NewEntry(const Entry& entry) {
  if (m_freeEntry != CFinderKeyTable::kNone) {
    const uint32_t index = m_freeEntry;
    m_freeEntry = m_entries[index].next;
    m_entries[index] = entry;
    return index;
  }
  if (m_entries.size() >= CFinderKeyTable::kNone) throw std::length_error("face box index: too many entries");
  m_entries.push_back(entry);
  return static_cast<uint32_t>(m_entries.size() - 1);
}

void CFaceBoxIndex::Insert(CFace* face) {
  if (face == nullptr) return;
  if (Contains(face)) Remove(face);
  CBoundingBox3d box = ffd::BoxOf(face);
  if (!(box.xmin <= box.xmax && box.ymin <= box.ymax && box.zmin <= box.zmax)) return;
  if (!std::isfinite(box.xmin + box.xmax + box.ymin + box.ymax + box.zmin + box.zmax)) return;
  const int32_t level = LevelFor(box);
  uint32_t slot = m_freeStored;
  if (slot != CFinderKeyTable::kNone) {
    m_freeStored = m_stored[slot].nextFree;
    m_stored[slot] = Stored{face, box, level, CFinderKeyTable::kNone};
  } else {
    if (m_stored.size() >= CFinderKeyTable::kNone) throw std::length_error("face box index: too many faces");
    slot = static_cast<uint32_t>(m_stored.size());
    m_stored.push_back(Stored{face, box, level, CFinderKeyTable::kNone});
  }
  m_faceSlots.Set(Key(face), slot);
  if (m_planeCell > 0) FilePlane(slot, face->GetPlane());
  Level* cells = FindLevel(level);
  if (cells == nullptr) {
    m_levels.push_back(Level{level, {}, 0});
    cells = &m_levels.back();
  }
  ++cells->members;
  ForEachCell(box, level, [&](uint64_t key) {
    const uint32_t head = cells->cells.Find(key);
    cells->cells.Set(key, NewEntry(Entry{slot, head}));
    return true;
  });
}

void CFaceBoxIndex::Remove(const CFace* face) {
  const uint32_t slot = m_faceSlots.Find(Key(face));
  if (slot == CFinderKeyTable::kNone) return;
  m_faceSlots.Erase(Key(face));
  if (m_planeCell > 0) UnfilePlane(slot);
  const Stored stored = m_stored[slot];
  m_stored[slot] = Stored{nullptr, CBoundingBox3d(), 0, m_freeStored};
  m_freeStored = slot;
  Level* level = FindLevel(stored.level);
  if (level == nullptr) return;
  --level->members;
  ForEachCell(stored.box, stored.level, [&](uint64_t key) {
    const uint32_t head = level->cells.Find(key);
    uint32_t kept = CFinderKeyTable::kNone;
    uint32_t* link = &kept;
    // Rebuilds the chain without the face's entries, in the same order.
    for (uint32_t at = head; at != CFinderKeyTable::kNone;) {
      const uint32_t next = m_entries[at].next;
      if (m_entries[at].slot == slot) {
        m_entries[at].slot = CFinderKeyTable::kNone;
        m_entries[at].next = m_freeEntry;
        m_freeEntry = at;
      } else {
        *link = at;
        link = &m_entries[at].next;
      }
      at = next;
    }
    *link = CFinderKeyTable::kNone;
    if (kept == CFinderKeyTable::kNone) {
      level->cells.Erase(key);
    } else if (kept != head) {
      level->cells.Set(key, kept);
    }
    return true;
  });
  if (level->members == 0) m_levels.erase(m_levels.begin() + (level - m_levels.data()));
}

void CFaceBoxIndex::Clear() {
  m_faceSlots.Clear();
  m_stored.clear();
  m_freeStored = CFinderKeyTable::kNone;
  m_entries.clear();
  m_freeEntry = CFinderKeyTable::kNone;
  m_levels.clear();
  m_planeBuckets.Clear();
  m_buckets.clear();
  m_planeLinks.clear();
}

void CFaceBoxIndex::TrackPlanes(double tolerance) {
  // A coefficient and everything within twice the tolerance of it fall in at most two cells.
  if (tolerance > 0 && std::isfinite(tolerance)) m_planeCell = 4 * tolerance;
}

template <class Visit>
bool CFaceBoxIndex::ForEachNearPlaneBucket(const CPlane3d& plane, Visit&& visit) const {
  const double coefficients[4] = {plane.a, plane.b, plane.c, plane.d};
  int64_t low[2][4];
  int64_t high[2][4];
  for (int i = 0; i < 4; ++i) {
    const double v = coefficients[i];
    // Well inside the range filed, so that every plane near this one was filed.
    if (!(std::fabs(v) < 1e11)) return false;
    // Twice the tolerance: a plane that passes the caller's test within rounding is still met.
    const double margin = m_planeCell / 2;
    low[0][i] = static_cast<int64_t>(std::floor((v - margin) / m_planeCell));
    high[0][i] = static_cast<int64_t>(std::floor((v + margin) / m_planeCell));
    low[1][i] = static_cast<int64_t>(std::floor((-v - margin) / m_planeCell));
    high[1][i] = static_cast<int64_t>(std::floor((-v + margin) / m_planeCell));
  }
  for (int side = 0; side < 2; ++side) {
    for (int64_t a = low[side][0]; a <= high[side][0]; ++a) {
      for (int64_t b = low[side][1]; b <= high[side][1]; ++b) {
        for (int64_t c = low[side][2]; c <= high[side][2]; ++c) {
          for (int64_t d = low[side][3]; d <= high[side][3]; ++d) {
            const uint32_t bucket = m_planeBuckets.Find(face_box_index_detail::PlaneKey(a, b, c, d));
            if (bucket != CFinderKeyTable::kNone) visit(m_buckets[bucket]);
          }
        }
      }
    }
  }
  return true;
}

void CFaceBoxIndex::FilePlane(uint32_t slot, const CPlane3d& plane) {
  if (m_planeLinks.size() <= slot) m_planeLinks.Append(static_cast<size_t>(slot) + 1 - m_planeLinks.size(), PlaneLink{CFinderKeyTable::kNone, 0, 0});
  PlaneLink& link = m_planeLinks[slot];
  link = PlaneLink{CFinderKeyTable::kNone, CFinderKeyTable::kNone, CFinderKeyTable::kNone};
  const double coefficients[4] = {plane.a, plane.b, plane.c, plane.d};
  int64_t cell[4];
  for (int i = 0; i < 4; ++i) {
    // A face whose plane is not finite equals no plane: it is left out.
    if (!(std::fabs(coefficients[i]) < 1e12)) return;
    cell[i] = static_cast<int64_t>(std::floor(coefficients[i] / m_planeCell));
  }
  const uint32_t bucket = m_planeBuckets.FindOrSet(face_box_index_detail::PlaneKey(cell[0], cell[1], cell[2], cell[3]),
                                                   static_cast<uint32_t>(m_buckets.size()));
  if (bucket == m_buckets.size()) m_buckets.push_back(PlaneBucket{CFinderKeyTable::kNone, 0});
  PlaneBucket& chain = m_buckets[bucket];
  link.bucket = bucket;
  link.next = chain.head;
  if (chain.head != CFinderKeyTable::kNone) m_planeLinks[chain.head].previous = slot;
  chain.head = slot;
  ++chain.count;
}

void CFaceBoxIndex::UnfilePlane(uint32_t slot) {
  if (slot >= m_planeLinks.size()) return;
  PlaneLink& link = m_planeLinks[slot];
  if (link.bucket == CFinderKeyTable::kNone) return;
  PlaneBucket& chain = m_buckets[link.bucket];
  if (link.previous != CFinderKeyTable::kNone) {
    m_planeLinks[link.previous].next = link.next;
  } else {
    chain.head = link.next;
  }
  if (link.next != CFinderKeyTable::kNone) m_planeLinks[link.next].previous = link.previous;
  --chain.count;
  link.bucket = CFinderKeyTable::kNone;
}

double CFaceBoxIndex::CellsSpanned(const CBoundingBox3d& box) const {
  double cells = 0;
  for (const Level& level : m_levels) {
    const double size = CellSize(level.level);
    cells += (std::floor(box.xmax / size) - std::floor(box.xmin / size) + 1) *
             (std::floor(box.ymax / size) - std::floor(box.ymin / size) + 1) *
             (std::floor(box.zmax / size) - std::floor(box.zmin / size) + 1);
  }
  return cells;
}

void CFaceBoxIndex::QueryNearPlane(const CBoundingBox3d& box, const CPlane3d& plane, std::vector<CFace*>& out) const {
  // Below this many cells the grid answers at once.
  constexpr double kFewCells = 64;
  if (!(box.xmin <= box.xmax && box.ymin <= box.ymax && box.zmin <= box.zmax)) return;
  const double cells = m_planeCell > 0 ? CellsSpanned(box) : 0;
  if (!(cells > kFewCells)) return Query(box, out);
  size_t near = 0;
  if (!ForEachNearPlaneBucket(plane, [&](const PlaneBucket& bucket) { near += bucket.count; }) ||
      !(static_cast<double>(near) < cells)) {
    return Query(box, out);
  }
  const size_t first = out.size();
  ForEachNearPlaneBucket(plane, [&](const PlaneBucket& bucket) {
    for (uint32_t slot = bucket.head; slot != CFinderKeyTable::kNone; slot = m_planeLinks[slot].next) {
      const Stored& stored = m_stored[slot];
      if (stored.box.Overlaps(box, 0.0)) out.push_back(stored.face);
    }
  });
  // Two planes may share a bucket key; a face is answered once all the same.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
}

void CFaceBoxIndex::Query(const CBoundingBox3d& box, std::vector<CFace*>& out) const {
  if (!(box.xmin <= box.xmax && box.ymin <= box.ymax && box.zmin <= box.zmax)) return;
  const size_t first = out.size();
  std::vector<int32_t> scanned;
  for (const Level& cells : m_levels) {
    const int32_t level = cells.level;
    const double size = CellSize(level);
    const double spanX = std::floor(box.xmax / size) - std::floor(box.xmin / size) + 1;
    const double spanY = std::floor(box.ymax / size) - std::floor(box.ymin / size) + 1;
    const double spanZ = std::floor(box.zmax / size) - std::floor(box.zmin / size) + 1;
    // More cells than faces: one pass over the faces costs less.
    if (!(spanX * spanY * spanZ <= static_cast<double>(GetSize()))) {
      scanned.push_back(level);
      continue;
    }
    ForEachCell(box, level, [&](uint64_t key) {
      for (uint32_t at = cells.cells.Find(key); at != CFinderKeyTable::kNone; at = m_entries[at].next) {
        const Stored& stored = m_stored[m_entries[at].slot];
        if (stored.box.Overlaps(box, 0.0)) out.push_back(stored.face);
      }
      return true;
    });
  }
  if (!scanned.empty()) {
    for (size_t i = 0; i < m_stored.size(); ++i) {
      const Stored& stored = m_stored[i];
      if (stored.face != nullptr && std::find(scanned.begin(), scanned.end(), stored.level) != scanned.end() &&
          stored.box.Overlaps(box, 0.0)) {
        out.push_back(stored.face);
      }
    }
  }
  // A face in several cells is answered once.
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
}

// --- key table ---------------------------------------------------------------------------------------

// Faces made one after another are looked up one after another: neighbouring addresses (runs of
// 256 units of 16 bytes) keep neighbouring slots and only the run number is scattered, so that a
// million lookups in making order walk the table instead of jumping across it.
size_t CFinderKeyTable::HomeIn(uint64_t key, unsigned shift, size_t size) noexcept {
  const uint64_t unit = key >> 4;
  const uint64_t run = shift < 64 ? ((unit >> 8) * 0x9E3779B97F4A7C15ull) >> shift : 0;
  return static_cast<size_t>(((unit & 0xFF) + run) & (size - 1));
}

size_t CFinderKeyTable::Home(uint64_t key) const noexcept { return HomeIn(key, m_shift, m_slots.size()); }

uint32_t CFinderKeyTable::Find(uint64_t key) const noexcept {
  if (m_count == 0) return kNone;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = Home(key);; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.value == kNone) return kNone;
    if (slot.key == key) return slot.value;
  }
}

CFinderKeyTable::Slot& CFinderKeyTable::Claim(uint64_t key) {
  if ((m_count + 1) * 2 > m_slots.size()) Rehash(std::max<size_t>(16, m_slots.size() * 2));
  const size_t mask = m_slots.size() - 1;
  for (size_t i = Home(key);; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.value == kNone) {
      slot.key = key;
      ++m_count;
      return slot;
    }
    if (slot.key == key) return slot;
  }
}

void CFinderKeyTable::Set(uint64_t key, uint32_t value) { Claim(key).value = value; }

uint32_t CFinderKeyTable::FindOrSet(uint64_t key, uint32_t value) {
  Slot& slot = Claim(key);
  if (slot.value == kNone) slot.value = value;
  return slot.value;
}

void CFinderKeyTable::Erase(uint64_t key) noexcept {
  if (m_count == 0) return;
  const size_t mask = m_slots.size() - 1;
  size_t hole = Home(key);
  for (;; hole = (hole + 1) & mask) {
    if (m_slots[hole].value == kNone) return;
    if (m_slots[hole].key == key) break;
  }
  --m_count;
  // Moves up the entries behind the hole that would no longer be found.
  for (size_t i = (hole + 1) & mask;; i = (i + 1) & mask) {
    const Slot slot = m_slots[i];
    if (slot.value == kNone) break;
    const size_t home = Home(slot.key);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      m_slots[hole] = slot;
      hole = i;
    }
  }
  m_slots[hole].value = kNone;
}

void CFinderKeyTable::Clear() noexcept {
  m_slots.clear();
  m_count = 0;
  m_shift = 64;
}

void CFinderKeyTable::Reserve(size_t count) {
  if (count * 2 > m_slots.size()) Rehash(std::bit_ceil(std::max<size_t>(16, count * 2)));
}

void CFinderKeyTable::Rehash(size_t size) {
  kestor::mfc::LargeVector<Slot> old;
  old.swap(m_slots);
  m_slots.assign(size, Slot{0, kNone});
  m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
  m_count = 0;
  for (const Slot& slot : old) {
    if (slot.value != kNone) Set(slot.key, slot.value);
  }
}

// --- place index -------------------------------------------------------------------------------------

const CFaceFinder::PlaceIndex::Slot* CFaceFinder::PlaceIndex::Find(uint64_t key) const noexcept {
  if (m_count == 0) return nullptr;
  const size_t mask = m_slots.size() - 1;
  for (size_t i = CFinderKeyTable::HomeIn(key, m_shift, m_slots.size());; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.place == CFinderKeyTable::kNone) return nullptr;
    if (slot.key == key) return &slot;
  }
}

void CFaceFinder::PlaceIndex::Set(uint64_t key, uint32_t place, const RunPlace& run) {
  if ((m_count + 1) * 2 > m_slots.size()) Rehash(std::max<size_t>(16, m_slots.size() * 2));
  const size_t mask = m_slots.size() - 1;
  for (size_t i = CFinderKeyTable::HomeIn(key, m_shift, m_slots.size());; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.place == CFinderKeyTable::kNone) {
      ++m_count;
    } else if (slot.key != key) {
      continue;
    }
    slot.key = key;
    slot.place = place;
    slot.run = run;
    return;
  }
}

void CFaceFinder::PlaceIndex::Clear() noexcept {
  m_slots.clear();
  m_count = 0;
  m_shift = 64;
}

void CFaceFinder::PlaceIndex::Rehash(size_t size) {
  kestor::mfc::LargeVector<Slot> old;
  old.swap(m_slots);
  m_slots.assign(size, Slot{0, CFinderKeyTable::kNone, {}});
  m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
  m_count = 0;
  for (const Slot& slot : old) {
    if (slot.place != CFinderKeyTable::kNone) Set(slot.key, slot.place, slot.run);
  }
}

// --- edge counter ------------------------------------------------------------------------------------

size_t CEdgeCounter::Home(const CEdge* edge) const noexcept {
  const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(edge) >> 4) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(bits >> 32) & (m_table.size() - 1);
}

// The edge's live slot, or the free slot where it would go.
CEdgeCounter::Slot* CEdgeCounter::FindSlot(const CEdge* edge) noexcept {
  const size_t mask = m_table.size() - 1;
  for (size_t i = Home(edge);; i = (i + 1) & mask) {
    Slot& slot = m_table[i];
    if (slot.generation != m_generation || slot.edge == edge) return &slot;
  }
}

void CEdgeCounter::Grow() {
  kestor::mfc::LargeVector<Slot> old;
  old.swap(m_table);
  m_table.assign(std::max<size_t>(256, old.size() * 2), Slot{nullptr, 0, 0});
  for (const Slot& slot : old) {
    if (slot.generation == m_generation) *FindSlot(slot.edge) = slot;
  }
}

int32_t CEdgeCounter::Add(const CEdge* edge, int32_t delta) {
  if (!m_inTable) {
    for (auto& entry : m_flat) {
      if (entry.first != edge) continue;
      entry.second += delta;
      const int32_t count = entry.second;
      if (count <= 0) {
        entry = m_flat.back();
        m_flat.pop_back();
      }
      return count;
    }
    if (delta <= 0) return 0;
    if (m_flat.size() < kFlatLimit) {
      m_flat.emplace_back(edge, delta);
      return delta;
    }
    m_inTable = true;
    if (m_table.empty()) Grow();
    for (const auto& entry : m_flat) {
      *FindSlot(entry.first) = Slot{entry.first, entry.second, m_generation};
      ++m_occupied;
    }
    m_flat.clear();
  }
  Slot* slot = FindSlot(edge);
  const bool live = slot->generation == m_generation;
  if (live && slot->count > 0) {
    // An edge counted down to nothing keeps its slot with a count of 0: an emptied slot would
    // cut the probe runs through it.
    const int32_t count = slot->count + delta;
    slot->count = std::max(count, 0);
    return count;
  }
  if (delta <= 0) return 0;
  if (live) {
    slot->count = delta;
    return delta;
  }
  if ((m_occupied + 1) * 2 > m_table.size()) {
    Grow();
    slot = FindSlot(edge);
  }
  *slot = Slot{edge, delta, m_generation};
  ++m_occupied;
  return delta;
}

bool CEdgeCounter::Contains(const CEdge* edge) const {
  if (!m_inTable) {
    return std::any_of(m_flat.begin(), m_flat.end(), [edge](const auto& entry) { return entry.first == edge; });
  }
  const Slot* slot = const_cast<CEdgeCounter*>(this)->FindSlot(edge);
  return slot->generation == m_generation && slot->count > 0;
}

void CEdgeCounter::Clear() {
  m_flat.clear();
  if (!m_inTable) return;
  m_inTable = false;
  m_occupied = 0;
  if (++m_generation == 0) {
    // Once in four billion clears: no stale slot may carry the new generation.
    std::fill(m_table.begin(), m_table.end(), Slot{nullptr, 0, 0});
    m_generation = 1;
  }
}

// --- loop neighbours -------------------------------------------------------------------------------

CLoopNeighbours::CLoopNeighbours(CLoop* loop) : m_loop(loop) {
  if (loop == nullptr) return;
  const CFace* own = static_cast<const CFace*>(loop->GetFace());
  // Made once the records outgrow a scan: a loop round thousands of faces stays linear.
  std::unordered_set<const CFace*> recorded;
  const auto isNew = [&](const CFace* other) {
    if (m_records.size() < kScanLimit) {
      return std::none_of(m_records.begin(), m_records.end(), [other](const CLoopNeighbour& record) {
        return ffd::FaceOf(record.partner) == other;
      });
    }
    if (recorded.empty()) {
      for (const CLoopNeighbour& record : m_records) recorded.insert(ffd::FaceOf(record.partner));
    }
    return recorded.insert(other).second;
  };
  loop->ForEachEdgeUse([&](CEdgeUse* use) {
    CEnumEdgeUsePartners partners(*use);
    for (CEdgeUseBase* base = nullptr; partners.Next(base);) {
      CFace* other = ffd::FaceOf(base);
      if (other == nullptr || other == own || !isNew(other)) continue;
      const bool coplanar = own != nullptr && other->GetPlane().IsEqual(own->GetPlane(), false, ffd::kTol);
      m_records.push_back(CLoopNeighbour{use, static_cast<CEdgeUse*>(base), coplanar});
      m_anyCoplanar = m_anyCoplanar || coplanar;
    }
    return true;
  });
}

const CLoopNeighbours::CLoopNeighbour* CLoopNeighbours::GetAt(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_records.size() ? &m_records[static_cast<size_t>(index)] : nullptr;
}

bool CLoopNeighbours::CLoopNeighbour::IsConsistent() const {
  if (!coplanar || use == nullptr || partner == nullptr) return false;
  const CLoopBase* mine = use->GetLoop();
  const CLoopBase* theirs = partner->GetLoop();
  const bool sameKind = mine != nullptr && theirs != nullptr && mine->IsOuter() == theirs->IsOuter();
  const bool sameWay = use->IsReversed() == partner->IsReversed();
  return sameKind ? sameWay : !sameWay;
}

// --- the finder ------------------------------------------------------------------------------------

CFaceFinder::CFaceFinder(CComponent* component) : m_component(component) {}
CFaceFinder::CFaceFinder(IEntityIterator* faces) : m_faces(faces) {}

CFaceFinder::~CFaceFinder() {
  if (m_listening) {
    if (auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager())) manager->RemoveListener(this);
  }
  m_records.clear();
}

void CFaceFinder::OnErased(CEntity* entity) {
  if (entity == nullptr) return;
  if (entity == m_currentEdge) m_currentEdge = nullptr;
  CFace* face = AsFace(entity);
  if (face == nullptr) return;
  m_index.Remove(face);
  const uint32_t found = m_foundIndex.Find(reinterpret_cast<uintptr_t>(face));
  if (found != CFinderKeyTable::kNone) {
    m_found[found] = nullptr;
    m_foundIndex.Erase(reinterpret_cast<uintptr_t>(face));
  }
}

CFace* CFaceFinder::GetFace(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_found.size() ? m_found[static_cast<size_t>(index)] : nullptr;
}

void CFaceFinder::AddFoundFacesTo(CComponent* component) {
  if (component == nullptr) return;
  for (size_t i = 0; i < m_found.size(); ++i) {
    if (CFace* face = m_found[i]) component->AddEntity(face);
  }
}

void CFaceFinder::Reset() {
  m_found.clear();
  m_foundIndex.Clear();
  ClearLoopRecords();
  m_placeHoles = true;
}

void CFaceFinder::ResetSearch() {
  ClearLoopRecords();
  m_turning = 0.0;
  m_branched = false;
  m_closingUTurn = false;
}

void CFaceFinder::ClearLoopRecords() {
  m_records.clear();
  m_recordEdges.Clear();
  m_insideCount = 0;
  m_outsideCount = 0;
}

void CFaceFinder::AddFound(CFace* face) {
  if (face == nullptr || m_foundIndex.Find(reinterpret_cast<uintptr_t>(face)) != CFinderKeyTable::kNone) return;
  if (m_found.size() >= CFinderKeyTable::kNone) throw std::length_error("face finder: too many faces found");
  m_foundIndex.Set(reinterpret_cast<uintptr_t>(face), static_cast<uint32_t>(m_found.size()));
  m_found.push_back(face);
  if (m_indexBuilt) m_index.Insert(face);
}

namespace face_finder_detail {
// Registers the finder with the current undo manager for one search.
class ListenScope {
 public:
  ListenScope(CDBListener* listener, bool& flag) : m_listener(listener), m_flag(flag) {
    m_manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager());
    if (m_manager != nullptr) {
      m_manager->AddListener(listener);
      m_flag = true;
    }
  }
  ~ListenScope() {
    if (m_manager != nullptr) m_manager->RemoveListener(m_listener);
    m_flag = false;
  }
  ListenScope(const ListenScope&) = delete;
  ListenScope& operator=(const ListenScope&) = delete;

 private:
  CDBListener* m_listener;
  bool& m_flag;
  CUndoManager* m_manager = nullptr;
};
}  // namespace face_finder_detail

bool CFaceFinder::FindFaces(CEdge* edge, bool requireEnclosingFace) {
  if (edge == nullptr) return false;
  m_currentEdge = edge;
  m_requireEnclosing = requireEnclosingFace;
  CVertex* start = edge->GetStartVertex();
  CVertex* end = edge->GetEndVertex();
  if (start == nullptr || end == nullptr) return false;
  if (start->GetNumEdges() < 2 || end->GetNumEdges() < 2) return false;
  m_startPosition = start->GetPosition();
  m_endPosition = end->GetPosition();
  if (m_startPosition.IsEqual(m_endPosition, ffd::kTol)) return false;
  ffd::ListenScope listen(this, m_listening);
  // The edge's place is read after the chain step: asked for now, it comes meanwhile.
  PrefetchPlaneRun(edge);
  const bool handled = SplitFacesAlongChain();
  if (m_currentEdge != nullptr && (!handled || (start->GetNumEdges() > 3 && end->GetNumEdges() > 3))) SearchAllPlanes();
  return handled || !m_found.empty();
}

bool CFaceFinder::SplitFacesWithEdge(CEdge* edge) {
  if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return false;
  m_currentEdge = edge;
  if (!SplitFacesAlongChain()) return false;
  if (m_component != nullptr) AddFoundFacesTo(m_component);
  return true;
}

// --- chain step ------------------------------------------------------------------------------------

bool CFaceFinder::SplitFacesAlongChain() {
  CEdge* edge = m_currentEdge;
  if (edge == nullptr) return false;
  CVertex* p = edge->GetStartVertex();
  CVertex* q = edge->GetEndVertex();
  if (p == nullptr || q == nullptr) return false;
  CEdge* ep = edge;
  CEdge* eq = edge;
  std::vector<CEdge*> before;  // from the edge towards P
  std::vector<CEdge*> after;   // from the edge towards Q
  while (p->GetNumEdges() == 2 && p != q) {
    CEdge* next = p->GetOtherEdge(ep);
    CVertex* far = next != nullptr ? next->GetOtherVertex(p) : nullptr;
    if (far == nullptr || next == edge) break;
    ep = next;
    p = far;
    before.push_back(next);
  }
  while (q->GetNumEdges() == 2 && q != p) {
    CEdge* next = q->GetOtherEdge(eq);
    CVertex* far = next != nullptr ? next->GetOtherVertex(q) : nullptr;
    if (far == nullptr || next == edge || next == ep) break;
    eq = next;
    q = far;
    after.push_back(next);
  }
  if (p->GetNumEdges() == 1 || q->GetNumEdges() == 1) return true;
  if (p == q) return false;
  std::vector<CEdge*> chain(before.rbegin(), before.rend());
  chain.push_back(edge);
  chain.insert(chain.end(), after.begin(), after.end());

  CEnumLoopVertex loops(*p);
  for (CLoopBase* base = nullptr; loops.Next(base);) {
    auto* loop = static_cast<CLoop*>(base);
    auto* face = loop != nullptr ? static_cast<CFace*>(loop->GetFace()) : nullptr;
    if (face == nullptr) continue;
    auto* qUse = static_cast<CEdgeUse*>(q->FindEdgeUseInFace(face));
    if (qUse == nullptr) continue;
    if (!ChainLiesInFace(face, chain, p)) continue;
    CLoop* qLoop = ffd::LoopOfUse(qUse);
    if (qLoop == loop) {
      CFace* made = face->SplitAlongChain(static_cast<int32_t>(chain.size()), chain.data(), loop);
      if (made != nullptr) AcceptFace(made, false);
    } else {
      face->JoinLoopsAlongChain(p, ep, loop, q, eq, qLoop);
    }
    return true;
  }
  return false;
}

bool CFaceFinder::ChainLiesInFace(CFace* face, const std::vector<CEdge*>& chain, CVertex* p) const {
  const CFaceProjection2d projection(face);
  if (chain.size() == 1) {
    if (chain.front()->IsUsedByFace(face)) return false;
    return projection.ClassifyPoint(chain.front()->GetMidpoint()) == 1;
  }
  CVertex* at = p;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    at = chain[i]->GetOtherVertex(at);
    if (at == nullptr) return false;
    const CPoint3d& position = at->GetPosition();
    if (face->GetPlane().Distance(position) > ffd::kTol) return false;
    if (projection.ClassifyPoint(position) != 1) return false;
  }
  return true;
}

// --- planes ----------------------------------------------------------------------------------------

void CFaceFinder::SearchAllPlanes() {
  m_visited.Clear();
  std::vector<CPlane3d>& planes = m_scratchPlanes;
  planes.clear();
  CollectCandidatePlanes(planes);
  for (const CPlane3d& plane : planes) {
    if (m_currentEdge == nullptr) break;
    m_visited.Clear();
    SearchLoopOnPlane(plane);
  }
}

namespace face_finder_detail {

// What an edge at a vertex of the current edge's line is to the plane search: no plane (skipped),
// a plane through the current edge, or an edge along its line.
enum class Through { kNone, kPlane, kOnLine };

uint64_t DirectedKey(const CEdge* edge, bool reversed) noexcept;

struct LineFrame {
  const CPoint3d& start;
  const CVector3d& along;
};

Through PlaneThrough(const LineFrame& line, CVertex* v, CEdge* e, CPlane3d* plane) {
  CVertex* w = e != nullptr ? e->GetOtherVertex(v) : nullptr;
  if (w == nullptr || w == v) return Through::kNone;
  CVector3d n = line.along.CrossProduct(w->GetPosition() - line.start);
  if (!n.Normalize()) return Through::kOnLine;
  if (plane != nullptr) *plane = CPlane3d(n.x, n.y, n.z, -n.Dot(line.start - CPoint3d(0, 0, 0)));
  return Through::kPlane;
}

// Whether the edge from v, reached from t, goes on along the line beyond v.
bool GoesOn(CVertex* t, CVertex* v, CEdge* e) {
  CVertex* w = e->GetOtherVertex(v);
  return w != nullptr && (w->GetPosition() - v->GetPosition()).Dot(v->GetPosition() - t->GetPosition()) >= kTol;
}

// The one edge at v that goes on along the line when v was reached from t over `incoming`; null
// when none does, `branches` set when more than one does.
CEdge* OnlyContinuation(const LineFrame& line, CVertex* t, CVertex* v, CEdge* incoming, bool& branches) {
  CEdge* found = nullptr;
  branches = false;
  for (uint32_t i = 0; i < v->GetNumEdges(); ++i) {
    CEdge* e = v->GetEdge(i);
    if (e == incoming || e == found) continue;
    if (PlaneThrough(line, v, e, nullptr) != Through::kOnLine || !GoesOn(t, v, e)) continue;
    if (found != nullptr) {
      branches = true;
      return nullptr;
    }
    found = e;
  }
  return found;
}

}  // namespace face_finder_detail

void CFaceFinder::CollectCandidatePlanes(std::vector<CPlane3d>& planes) {
  m_planeWalkVertices = 0;
  if (CollectPlanesFromRun(planes)) return;
  CollectPlanesByWalk(planes);
}

void CFaceFinder::AppendCandidatePlane(std::vector<CPlane3d>& planes, const CPlane3d& plane) {
  for (const CPlane3d& known : planes) {
    if (known.IsEqual(plane, false, ffd::kTol)) return;
  }
  planes.push_back(plane);
}

// The planes through the current edge from its end vertex on: each edge there brings its plane,
// in the vertex's edge order, and an edge that goes on along the line is followed at once to its
// far vertex, as far as the line goes. Depth first without recursion: a line of many collinear
// edges would otherwise overflow the stack.
void CFaceFinder::CollectPlanesByWalk(std::vector<CPlane3d>& planes) {
  CEdge* current = m_currentEdge;
  CVertex* start = current->GetStartVertex();
  CVertex* end = current->GetEndVertex();
  const CVector3d along = m_endPosition - m_startPosition;
  const ffd::LineFrame line{m_startPosition, along};
  struct Frame {
    CVertex* vertex;
    CEdge* incoming;
    uint32_t index;
  };
  m_visited.Clear();
  m_visited.Add(current, 1);
  ++m_planeWalkVertices;
  std::vector<Frame> stack{{end, current, 0}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.index >= frame.vertex->GetNumEdges()) {
      stack.pop_back();
      continue;
    }
    CVertex* v = frame.vertex;
    CEdge* incoming = frame.incoming;
    CEdge* e = v->GetEdge(frame.index++);
    if (e == nullptr || e == incoming || e == current || m_visited.Contains(e)) continue;
    CVertex* w = e->GetOtherVertex(v);
    if (w == nullptr || w == v || w == start || w == end) continue;
    CPlane3d plane;
    const ffd::Through through = ffd::PlaneThrough(line, v, e, &plane);
    if (through == ffd::Through::kPlane) {
      AppendCandidatePlane(planes, plane);
      continue;
    }
    CVertex* t = incoming->GetOtherVertex(v);
    if (t == nullptr || !ffd::GoesOn(t, v, e)) continue;
    m_visited.Add(e, 1);
    ++m_planeWalkVertices;
    stack.push_back({w, e, 0});
  }
}

// Every edge of a long line asks for the same walk along it: the line is laid out once, with the
// planes its vertices bring in the order the walk meets them, and each later edge of it reads its
// own stretch. Kept while no vertex moves and no edge list changes.
bool CFaceFinder::CollectPlanesFromRun(std::vector<CPlane3d>& planes) {
  if (m_runLists != VertexEdgeListGeneration() || m_runPositions != VertexPositionGeneration()) {
    ForgetPlaneRuns();
    m_runLists = VertexEdgeListGeneration();
    m_runPositions = VertexPositionGeneration();
  }
  CEdge* current = m_currentEdge;
  const PlaceIndex::Slot* indexed = m_runIndex.Find(ffd::DirectedKey(current, false));
  if (indexed == nullptr) {
    if (!BuildPlaneRun()) return false;
    indexed = m_runIndex.Find(ffd::DirectedKey(current, false));
    if (indexed == nullptr) return false;
  }
  const uint32_t at = indexed->place;
  const RunPlace here = indexed->run;
  // The last line begun at or before the place.
  const auto after = std::upper_bound(m_runFirstPlaces.begin(), m_runFirstPlaces.end(), at);
  const PlaneRun& run = m_runs[static_cast<size_t>(after - m_runFirstPlaces.begin() - 1)];
  const uint32_t from = here.aBegin;
  const uint32_t to = here.bEnd;
  // The first place of each plane within this edge's stretch, in the walk's order.
  std::vector<uint32_t>& firsts = m_scratchFirsts;
  firsts.clear();
  for (uint32_t c = run.firstClass; c < run.endClass; ++c) {
    const auto spansBegin = m_runSpans.begin() + m_runClasses[c].firstSpan;
    const auto spansEnd = m_runSpans.begin() + m_runClasses[c].endSpan;
    const auto span = std::partition_point(spansBegin, spansEnd, [&](const RunSpan& s) { return s.end <= from; });
    if (span == spansEnd) continue;
    const uint32_t first = std::max(span->begin, from);
    if (first < to) firsts.push_back(first);
  }
  std::sort(firsts.begin(), firsts.end());
  const CVector3d along = m_endPosition - m_startPosition;
  const ffd::LineFrame line{m_startPosition, along};
  for (const uint32_t place : firsts) {
    const RunOccurrence occurrence = place == from ? here.first : m_runOccurrences[place];
    CVertex* v = occurrence.place == at ? current->GetEndVertex() : m_runVertices[occurrence.place];
    CPlane3d plane;
    if (ffd::PlaneThrough(line, v, v->GetEdge(occurrence.edge), &plane) == ffd::Through::kPlane) {
      AppendCandidatePlane(planes, plane);
    }
  }
  return true;
}

void CFaceFinder::PrefetchPlaneRun(const CEdge* edge) const noexcept {
  m_runIndex.Prefetch(ffd::DirectedKey(edge, false));
}

void CFaceFinder::ForgetPlaneRuns() {
  m_runs.clear();
  m_runFirstPlaces.clear();
  m_runPlaceCount = 0;
  m_runVertices.clear();
  m_runOccurrences.clear();
  m_runSpans.clear();
  m_runClasses.clear();
  m_runIndex.Clear();
}

bool CFaceFinder::BuildPlaneRun() {
  CEdge* current = m_currentEdge;
  const CVector3d along = m_endPosition - m_startPosition;
  const ffd::LineFrame line{m_startPosition, along};
  // What the layout needs of each vertex (the planes its other edges bring, each before or after
  // the edge going on) and of each edge (whether it runs along the line) is taken while the walk
  // is at it: a second pass over the vertices of a line across a large model would miss the
  // cache at every one again.
  std::vector<LinePlane>& gathered = m_scratchLinePlanes;
  gathered.clear();
  const auto gather = [&](CVertex* v, CEdge* incoming, CEdge* onward) {
    bool passed = false;
    for (uint32_t j = 0; j < v->GetNumEdges(); ++j) {
      CEdge* e = v->GetEdge(j);
      if (e == nullptr || e == incoming) continue;
      if (e == onward) {
        passed = true;
        continue;
      }
      CPlane3d plane;
      if (ffd::PlaneThrough(line, v, e, &plane) == ffd::Through::kPlane) gathered.push_back(LinePlane{plane, j, passed});
    }
  };
  // Forward from the current edge's end, then back from its start: the vertices and edges of the
  // line in its direction. A line that forks (two edges going on from one vertex) is walked.
  std::vector<CVertex*> ahead{current->GetStartVertex(), current->GetEndVertex()};
  std::vector<CEdge*> aheadEdges{current};
  std::vector<uint8_t> aheadAlong{1};  // the current edge runs from ahead[0] to ahead[1]
  std::vector<uint32_t> aheadFirst;  // of ahead[k], k >= 1: its first gathered plane
  m_visited.Clear();
  m_visited.Add(current, 1);
  for (;;) {
    CVertex* t = ahead[ahead.size() - 2];
    CVertex* v = ahead.back();
    bool branches = false;
    CEdge* next = ffd::OnlyContinuation(line, t, v, aheadEdges.back(), branches);
    ++m_planeWalkVertices;
    if (branches) return false;
    if (next != nullptr && m_visited.Contains(next)) return false;
    aheadFirst.push_back(static_cast<uint32_t>(gathered.size()));
    gather(v, aheadEdges.back(), next);
    if (next == nullptr) break;
    m_visited.Add(next, 1);
    CVertex* w = next->GetOtherVertex(v);
    aheadEdges.push_back(next);
    aheadAlong.push_back(next->GetStartVertex() == v && next->GetEndVertex() == w ? 1 : 0);
    ahead.push_back(w);
  }
  const auto aheadEnd = static_cast<uint32_t>(gathered.size());
  std::vector<CVertex*> behind;  // from the current edge's start backwards
  std::vector<CEdge*> behindEdges;
  std::vector<uint8_t> behindAlong;
  // Of the vertex at which back step s was taken (ahead[0], then behind[s - 1]): its first
  // gathered plane.
  std::vector<uint32_t> behindFirst;
  for (CVertex* v = current->GetStartVertex();;) {
    CEdge* cameFrom = behindEdges.empty() ? current : behindEdges.back();
    CVertex* onward = cameFrom->GetOtherVertex(v);
    // The edge behind v along the line, when there is exactly one.
    CEdge* back = nullptr;
    bool several = false;
    for (uint32_t i = 0; i < v->GetNumEdges(); ++i) {
      CEdge* e = v->GetEdge(i);
      if (e == nullptr || e == cameFrom || e == back || m_visited.Contains(e)) continue;
      if (ffd::PlaneThrough(line, v, e, nullptr) != ffd::Through::kOnLine || !ffd::GoesOn(onward, v, e)) continue;
      if (back != nullptr) several = true;
      back = e;
    }
    if (back == nullptr || several) break;
    CVertex* p = back->GetOtherVertex(v);
    bool branches = false;
    // Reached from p over `back`, v must go on only over the edge the line came back along.
    if (ffd::OnlyContinuation(line, p, v, back, branches) != cameFrom) break;
    m_visited.Add(back, 1);
    behindFirst.push_back(static_cast<uint32_t>(gathered.size()));
    gather(v, back, cameFrom);
    behindEdges.push_back(back);
    behindAlong.push_back(back->GetStartVertex() == p && back->GetEndVertex() == v ? 1 : 0);
    behind.push_back(p);
    v = p;
  }
  m_planeWalkVertices += static_cast<uint32_t>(behind.size());
  const auto behindEnd = static_cast<uint32_t>(gathered.size());

  const size_t back = behind.size();
  const size_t last = back + ahead.size() - 1;
  // The vertex at place i of the line (vertex 0 is the far end behind), and the range of its
  // gathered planes for i >= 1.
  const auto vertexAt = [&](size_t i) { return i < back ? behind[back - 1 - i] : ahead[i - back]; };
  const auto planesOf = [&](size_t i) -> std::pair<uint32_t, uint32_t> {
    if (i > back) {
      const size_t k = i - back - 1;
      return {aheadFirst[k], k + 1 < aheadFirst.size() ? aheadFirst[k + 1] : aheadEnd};
    }
    const size_t s = back - i;
    return {behindFirst[s], s + 1 < behindFirst.size() ? behindFirst[s + 1] : behindEnd};
  };
  // Numbers past the key table's range: the lines kept so far are forgotten and numbering begins
  // again.
  const auto fits = [&] {
    return m_runPlaceCount + last + 1 < CFinderKeyTable::kNone &&
           m_runOccurrences.size() + gathered.size() < CFinderKeyTable::kNone;
  };
  if (!fits()) {
    ForgetPlaneRuns();
    if (!fits()) return false;
  }
  const uint32_t firstPlace = m_runPlaceCount;
  m_runPlaceCount += static_cast<uint32_t>(last + 1);
  std::vector<RunPlace>& laid = m_scratchRunPlaces;
  laid.assign(last + 1, RunPlace{0, 0, {}});
  for (size_t i = 0; i <= last; ++i) m_runVertices.push_back(vertexAt(i));
  const auto places = [&](size_t i) -> RunPlace& { return laid[i]; };
  const auto firstOccurrence = static_cast<uint32_t>(m_runOccurrences.size());
  // The gathered plane of each occurrence laid out, in layout order.
  std::vector<uint32_t>& laidPlanes = m_scratchLaidPlanes;
  laidPlanes.clear();
  // The walk from vertex i meets the planes of i's edges listed before the edge going on, then
  // everything beyond, then the planes of i's edges listed after it. Laid out as the planes
  // before the edge going on of vertex 1, 2, ... up to the far end, then those after it from the
  // far end back to vertex 1, the stretch of vertex i is one range of the layout.
  const auto lay = [&](size_t i, bool afterOnward) {
    const auto [from, to] = planesOf(i);
    for (uint32_t g = from; g < to; ++g) {
      if (gathered[g].afterOnward != afterOnward) continue;
      m_runOccurrences.push_back({firstPlace + static_cast<uint32_t>(i), gathered[g].edge});
      laidPlanes.push_back(g);
    }
  };
  for (size_t i = 1; i <= last; ++i) {
    places(i).aBegin = static_cast<uint32_t>(m_runOccurrences.size());
    lay(i, false);
  }
  for (size_t i = last; i >= 1; --i) {
    lay(i, true);
    places(i).bEnd = static_cast<uint32_t>(m_runOccurrences.size());
  }
  for (size_t i = 1; i <= last; ++i) {
    if (places(i).aBegin < places(i).bEnd) places(i).first = m_runOccurrences[places(i).aBegin];
  }
  // The planes told apart as the walk tells them apart, each with the spans of its places.
  std::vector<CPlane3d> classes;
  std::vector<std::vector<RunSpan>> classSpans;
  for (auto at = firstOccurrence; at < m_runOccurrences.size(); ++at) {
    const CPlane3d& plane = gathered[laidPlanes[at - firstOccurrence]].plane;
    size_t id = 0;
    while (id < classes.size() && !classes[id].IsEqual(plane, false, ffd::kTol)) ++id;
    if (id == classes.size()) {
      classes.push_back(plane);
      classSpans.emplace_back();
    }
    std::vector<RunSpan>& spans = classSpans[id];
    if (!spans.empty() && spans.back().end == at) {
      ++spans.back().end;
    } else {
      spans.push_back(RunSpan{at, at + 1});
    }
  }
  const auto firstClass = static_cast<uint32_t>(m_runClasses.size());
  for (const std::vector<RunSpan>& spans : classSpans) {
    const auto firstSpan = static_cast<uint32_t>(m_runSpans.size());
    m_runSpans.insert(m_runSpans.end(), spans.begin(), spans.end());
    m_runClasses.push_back(RunClass{firstSpan, static_cast<uint32_t>(m_runSpans.size())});
  }
  // Edge i - 1 joins places i - 1 and i; only those running that way are indexed.
  for (size_t i = 1; i <= last; ++i) {
    const bool behindEdge = i <= back;
    CEdge* e = behindEdge ? behindEdges[back - i] : aheadEdges[i - 1 - back];
    if ((behindEdge ? behindAlong[back - i] : aheadAlong[i - 1 - back]) == 0) continue;
    m_runIndex.Set(ffd::DirectedKey(e, false), firstPlace + static_cast<uint32_t>(i), laid[i]);
  }
  m_runFirstPlaces.push_back(firstPlace);
  m_runs.push_back(PlaneRun{firstClass, static_cast<uint32_t>(m_runClasses.size())});
  return true;
}

int32_t CFaceFinder::SearchLoopOnPlane(const CPlane3d& plane) {
  CEdge* edge = m_currentEdge;
  int32_t walks = 0;
  ResetSearch();
  m_target = edge->GetStartVertex();
  bool closed = false;
  if (WalkLoop(plane, edge, edge->GetStartVertex(), closed) != nullptr || closed) ++walks;
  if (m_branched && m_currentEdge != nullptr) {
    ResetSearch();
    m_visited.Clear();
    m_target = edge->GetEndVertex();
    closed = false;
    if (WalkLoop(plane, edge, edge->GetEndVertex(), closed) != nullptr || closed) ++walks;
  }
  return walks;
}

// --- the walk --------------------------------------------------------------------------------------

bool CFaceFinder::AppendLoopRecord(CEdge* edge, bool reversed) {
  CVertex* start = reversed ? edge->GetEndVertex() : edge->GetStartVertex();
  if (!m_records.empty()) {
    const LoopRecord& tail = m_records.back();
    CVertex* tailEnd = tail.reversed ? tail.edge->GetStartVertex() : tail.edge->GetEndVertex();
    if (start != tailEnd) return false;
  }
  m_records.push_back({edge, reversed, nullptr, nullptr});
  m_recordEdges.Add(edge, 1);
  return true;
}

void CFaceFinder::ClassifyLoopRecords(const CPlane3d& plane) {
  const CVector3d normal = plane.Normal();
  m_insideCount = 0;
  m_outsideCount = 0;
  for (LoopRecord& record : m_records) {
    record.inside = nullptr;
    record.outside = nullptr;
    CEnumEdgeUseEdge uses(*record.edge);
    for (CEdgeUseBase* base = nullptr; uses.Next(base);) {
      const CFace* face = ffd::FaceOf(base);
      if (face == nullptr || !face->GetPlane().IsEqual(plane, false, ffd::kTol)) continue;
      auto* use = static_cast<CEdgeUse*>(base);
      const double facing = normal.Dot(face->GetNormal());
      const bool inside = use->IsReversed() == record.reversed ? facing >= 0 : facing < 0;
      if (inside) {
        if (record.inside == nullptr) {
          record.inside = use;
          ++m_insideCount;
        }
      } else if (record.outside == nullptr) {
        record.outside = use;
        ++m_outsideCount;
      }
    }
  }
}

void CFaceFinder::TruncateLoopRecords(size_t count) {
  while (m_records.size() > count) {
    m_recordEdges.Add(m_records.back().edge, -1);
    m_records.pop_back();
  }
}

void CFaceFinder::ReverseLoopRecords() {
  std::reverse(m_records.begin(), m_records.end());
  for (LoopRecord& record : m_records) {
    record.reversed = !record.reversed;
    std::swap(record.inside, record.outside);
  }
  std::swap(m_insideCount, m_outsideCount);
  m_turning = -m_turning;
}

double CFaceFinder::LoopArea(const CVector3d& normal) const {
  auto startOf = [](const LoopRecord& r) {
    return (r.reversed ? r.edge->GetEndVertex() : r.edge->GetStartVertex())->GetPosition();
  };
  const CPoint3d p0 = startOf(m_records.front());
  double area = 0;
  for (size_t i = 1; i + 1 < m_records.size(); ++i) {
    area += 0.5 * normal.Dot((startOf(m_records[i]) - p0).CrossProduct(startOf(m_records[i + 1]) - p0));
  }
  return area;
}

CFaceFinder::Step CFaceFinder::Advance(const CPlane3d& plane, CEdge*& edge, CVertex* from, CVertex*& arrival) {
  CVertex* r = edge->GetOtherVertex(from);
  if (r == nullptr || from == nullptr) return Step::kFailed;
  if (!AppendLoopRecord(edge, r == edge->GetStartVertex())) return Step::kFailed;
  const CVector3d normal = plane.Normal();
  CVertex* previous = from;
  while (r != m_target && r->GetNumEdges() == 2) {
    CEdge* next = r->GetOtherEdge(edge);
    if (next == nullptr) return Step::kFailed;
    CVertex* n = next->GetOtherVertex(r);
    if (n == nullptr || plane.Distance(n->GetPosition()) >= ffd::kTol) return Step::kFailed;
    // A chain that ran into its own loop would go round for ever.
    if (m_recordEdges.Contains(next)) return Step::kFailed;
    if (!AppendLoopRecord(next, n == next->GetStartVertex())) return Step::kFailed;
    m_turning += ffd::SignedAngle(r->GetPosition() - previous->GetPosition(), n->GetPosition() - r->GetPosition(), normal);
    previous = r;
    edge = next;
    r = n;
  }
  arrival = r;
  return r == m_target ? Step::kTarget : Step::kJunction;
}

CFace* CFaceFinder::WalkLoop(const CPlane3d& plane, CEdge* edge, CVertex* from, bool& closed) {
  closed = false;
  // The junctions of the walk, innermost last: a failed walk goes back to the innermost one
  // that still has a tied candidate. Kept on the heap, so a loop of tens of thousands of
  // junctions does not exhaust the stack, and kept by the finder, so that the walk round a long
  // outer boundary does not allocate it again for every edge.
  std::vector<Junction>& junctions = m_junctions;
  junctions.clear();
  m_walkTied = false;
  if (RecallRefusedWalk(plane, edge, from)) return nullptr;
  CVertex* arrival = nullptr;
  Step step = Advance(plane, edge, from, arrival);
  for (;;) {
    if (step == Step::kTarget) {
      CFace* face = CloseLoop(plane, edge, arrival, closed);
      if (closed || face != nullptr) return face;
      step = Step::kFailed;
    }
    if (step == Step::kJunction) {
      junctions.push_back({edge, arrival, m_records.size(), m_turning, 0, false});
    } else {
      while (!junctions.empty() && junctions.back().tie == -1) junctions.pop_back();
      if (junctions.empty()) return nullptr;
      TruncateLoopRecords(junctions.back().tail);
      m_turning = junctions.back().turning;
    }
    Junction& junction = junctions.back();
    CEdge* next = ChooseNextEdge(junction.incoming, junction.vertex, plane, junction.tie);
    junction.branched = m_choiceBranched;
    if (next == nullptr || m_visited.Add(next, 1) > 1 || m_recordEdges.Contains(next)) {
      junctions.pop_back();
      step = Step::kFailed;
      continue;
    }
    edge = next;
    step = Advance(plane, edge, junction.vertex, arrival);
  }
}

CEdge* CFaceFinder::ChooseNextEdge(CEdge* incoming, CVertex* junction, const CPlane3d& plane, int32_t& tie) {
  ++m_junctionChoices;
  if (junction->GetNumEdges() < 2) return nullptr;
  CVertex* far = incoming->GetOtherVertex(junction);
  if (far == nullptr) return nullptr;
  const CVector3d normal = plane.Normal();
  const CVector3d in = ffd::Unit(junction->GetPosition() - far->GetPosition());
  double best = -ffd::kPi;
  double lowest = ffd::kPi;
  int32_t ties = -1;
  CEdge* result = nullptr;
  for (uint32_t i = 0; i < junction->GetNumEdges(); ++i) {
    CEdge* e = junction->GetEdge(i);
    if (e == nullptr || e == incoming) continue;
    CVertex* w = e->GetOtherVertex(junction);
    if (w == nullptr || w == junction) continue;
    if (plane.Distance(w->GetPosition()) >= ffd::kTol) continue;
    if (w->GetPosition().IsEqual(far->GetPosition(), ffd::kTol)) continue;
    const CVector3d out = ffd::Unit(w->GetPosition() - junction->GetPosition());
    const double angle = ffd::SignedAngle(in, out, normal);
    if (std::fabs(std::fabs(angle) - ffd::kPi) <= ffd::kTol) continue;
    if (ties >= 0 && std::fabs(angle - best) <= ffd::kTieWindow) {
      ++ties;
      if (ties == tie) result = e;
    } else if (angle > best) {
      best = angle;
      ties = 0;
      result = e;
    }
    lowest = std::min(lowest, angle);
  }
  m_choiceBranched = result != nullptr && std::fabs(best - lowest) > ffd::kTol;
  if (result != nullptr) m_turning += best;
  if (m_choiceBranched) m_branched = true;
  if (ties > 0) m_walkTied = true;
  tie = tie < ties ? tie + 1 : -1;
  return result;
}

// --- refused loops ---------------------------------------------------------------------------------

namespace face_finder_detail {
uint64_t DirectedKey(const CEdge* edge, bool reversed) noexcept {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(edge)) | (reversed ? 1u : 0u);
}
CVertex* StartOf(const CEdge* edge, bool reversed) { return reversed ? edge->GetEndVertex() : edge->GetStartVertex(); }
CVertex* EndOf(const CEdge* edge, bool reversed) { return reversed ? edge->GetStartVertex() : edge->GetEndVertex(); }
}  // namespace face_finder_detail

void CFaceFinder::SyncRefusedLoops() {
  // A walk reads edge lists and positions alone: faces added along a refused loop leave it refused.
  if (m_refusedLists == VertexEdgeListGeneration() && m_refusedPositions == VertexPositionGeneration()) return;
  m_refusedLoops.clear();
  m_refusedStarts.Clear();
  m_refusedLists = VertexEdgeListGeneration();
  m_refusedPositions = VertexPositionGeneration();
}

bool CFaceFinder::RecallRefusedWalk(const CPlane3d& plane, CEdge* edge, CVertex* from) {
  if (m_refusedLoops.empty()) return false;
  SyncRefusedLoops();
  if (m_refusedLoops.empty() || edge == nullptr || from == nullptr) return false;
  const CVertex* far = edge->GetOtherVertex(from);
  if (far == nullptr) return false;
  const uint32_t entry = m_refusedStarts.Find(ffd::DirectedKey(edge, far == edge->GetStartVertex()));
  if (entry == CFinderKeyTable::kNone) return false;
  const RefusedLoop& loop = m_refusedLoops[entry >> 1];
  if (loop.a != plane.a || loop.b != plane.b || loop.c != plane.c || loop.d != plane.d) return false;
  // The walk would choose at every junction of the loop but its own start.
  const bool branched = loop.branched > (entry & 1u);
  if (!loop.always && !branched) return false;
  ClearLoopRecords();
  m_branched = branched;
  return true;
}

void CFaceFinder::RememberRefusedLoop(const CPlane3d& plane, double turning) {
  const size_t count = m_records.size();
  if (count < 3) return;
  const CVector3d normal = plane.Normal();
  std::vector<CVertex*> starts(count);
  for (size_t i = 0; i < count; ++i) starts[i] = ffd::StartOf(m_records[i].edge, m_records[i].reversed);
  // The turn at each start as the walk from there would close it, and how far a sum of the turns
  // taken in another order may stray.
  std::vector<uint8_t> usable(count, 1);
  double turns = 2 * ffd::kPi;
  for (size_t i = 0; i < count; ++i) {
    const CVertex* previous = starts[(i + count - 1) % count];
    const CVertex* end = ffd::EndOf(m_records[i].edge, m_records[i].reversed);
    const double closing = ffd::SignedAngle(starts[i]->GetPosition() - previous->GetPosition(),
                                            end->GetPosition() - starts[i]->GetPosition(), normal);
    if (std::fabs(std::fabs(closing) - ffd::kPi) <= ffd::kTol) usable[i] = 0;
    turns += std::fabs(closing);
  }
  const double margin = 1e-9 + 8.0 * static_cast<double>(count) * std::numeric_limits<double>::epsilon() * turns;
  const double excess = std::fabs(std::fabs(turning) - 2 * ffd::kPi);
  bool always = false;
  if (excess > ffd::kTol + margin) {
    always = true;
  } else if (!(excess < ffd::kTol - margin && turning < 0)) {
    return;
  }
  std::vector<uint8_t> branchedAt(count, 0);
  for (const Junction& junction : m_junctions) {
    if (junction.tail < count) branchedAt[junction.tail] = junction.branched ? 1 : 0;
  }
  // The walk left its start without choosing: from the last edge, the choice there has to lead
  // on to the first.
  CEdge* first = m_records.front().edge;
  CEdge* last = m_records.back().edge;
  CVertex* start = starts.front();
  if (start->GetNumEdges() == 2) {
    const CVertex* end = ffd::EndOf(first, m_records.front().reversed);
    if (start->GetOtherEdge(last) != first || plane.Distance(end->GetPosition()) >= ffd::kTol) return;
  } else {
    const double turningBefore = m_turning;
    const bool branchedBefore = m_branched;
    int32_t tie = 0;
    const bool consistent = ChooseNextEdge(last, start, plane, tie) == first && !m_walkTied;
    branchedAt[0] = m_choiceBranched ? 1 : 0;
    m_turning = turningBefore;
    m_branched = branchedBefore;
    m_walkTied = false;
    if (!consistent) return;
  }
  // A walk from a vertex the loop passes twice would stop at its first return.
  std::vector<CVertex*> sorted(starts);
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < count; ++i) {
    const auto [low, high] = std::equal_range(sorted.begin(), sorted.end(), starts[i]);
    if (high - low > 1) usable[i] = 0;
  }
  SyncRefusedLoops();
  if (m_refusedLoops.size() >= CFinderKeyTable::kNone / 2) return;
  const auto index = static_cast<uint32_t>(m_refusedLoops.size());
  uint32_t branched = 0;
  for (const uint8_t flag : branchedAt) branched += flag;
  m_refusedLoops.push_back({plane.a, plane.b, plane.c, plane.d, always, branched});
  for (size_t i = 0; i < count; ++i) {
    if (usable[i] != 0) m_refusedStarts.Set(ffd::DirectedKey(m_records[i].edge, m_records[i].reversed), index * 2 + branchedAt[i]);
  }
}

CFace* CFaceFinder::CloseLoop(const CPlane3d& plane, CEdge* last, CVertex* arrival, bool& closed) {
  const CVector3d normal = plane.Normal();
  if (m_records.size() < 3) return nullptr;
  CVertex* previous = last->GetOtherVertex(arrival);
  const LoopRecord& first = m_records.front();
  CVertex* firstStart = first.reversed ? first.edge->GetEndVertex() : first.edge->GetStartVertex();
  CVertex* firstEnd = first.edge->GetOtherVertex(firstStart);
  if (previous == nullptr || firstStart == nullptr || firstEnd == nullptr) return nullptr;
  const double closing = ffd::SignedAngle(arrival->GetPosition() - previous->GetPosition(),
                                     firstEnd->GetPosition() - firstStart->GetPosition(), normal);
  const double turning = m_turning + closing;
  const bool uTurn = std::fabs(std::fabs(closing) - ffd::kPi) <= ffd::kTol;
  const bool refused = std::fabs(std::fabs(turning) - 2 * ffd::kPi) > ffd::kTol || (turning < 0 && m_branched);
  // The area pass reads every vertex of the loop again: skip it for a loop refused anyway, such
  // as the walk round an outer boundary (the turning total of a refused walk is restored from
  // its junction or thrown away; only a closing U-turn is remembered, and only past the area).
  if (refused && !uTurn) {
    // Without ties the walk ends here; a walk from another edge of the loop would go round it again.
    if (!m_walkTied) RememberRefusedLoop(plane, turning);
    return nullptr;
  }
  if (std::fabs(LoopArea(normal)) < ffd::kTolSquared) return nullptr;
  m_turning = turning;
  if (uTurn) m_closingUTurn = true;
  if (refused) return nullptr;
  // The uses are classified only for a loop that closed: the walk of an outer boundary, refused
  // above, would otherwise read every face along it.
  ClassifyLoopRecords(plane);
  if (m_turning < 0) ReverseLoopRecords();
  closed = true;
  const int32_t count = static_cast<int32_t>(m_records.size());
  if (m_insideCount < count) {
    if (m_insideCount == 0) return AcceptFace(MakeFaceFromLoop(plane), true);
    CFace* split = SplitFaceAlongRecords();
    if (split == nullptr) return nullptr;
    m_placeHoles = false;
    return AcceptFace(split, false);
  }
  CFace* existing = ffd::FaceOf(m_records.front().inside);
  if (m_outsideCount == 0 && existing != nullptr) PlaceNewFace(existing);
  return existing;
}

CFace* CFaceFinder::MakeFaceFromLoop(const CPlane3d& plane) {
  if (m_records.size() < 3) return nullptr;
  const CVector3d normal = plane.Normal();
  auto* loop = new CLoop();
  CEdgeUse* previous = nullptr;
  for (const LoopRecord& record : m_records) previous = new CEdgeUse(record.edge, record.reversed, previous, loop);
  loop->UpdateConvexity(normal, false);
  if (!loop->IsCounterClockwise(normal)) loop->Reverse();
  auto* face = new CFace(plane, loop);
  face->RecomputePlane(nullptr, true);
  if (m_closingUTurn && m_component != nullptr && !RemoveLoopSpikes(*face, m_component)) {
    face->Erase();
    return nullptr;
  }
  OrientNewFace(face);
  return face;
}

CFace* CFaceFinder::SplitFaceAlongRecords() {
  const size_t count = m_records.size();
  CLoop* loop = nullptr;
  CFace* face = nullptr;
  size_t start = count;
  bool seenInside = false;
  for (size_t i = 0; i < 2 * count; ++i) {
    const LoopRecord& record = m_records[i % count];
    if (record.inside != nullptr) {
      loop = ffd::LoopOfUse(record.inside);
      face = ffd::FaceOf(record.inside);
      seenInside = true;
    } else if (seenInside) {
      start = i;
      break;
    }
  }
  if (start == count * 2 || !seenInside || loop == nullptr || face == nullptr || !loop->IsOuter()) return nullptr;
  std::vector<CEdge*> edges;
  const size_t limit = count - static_cast<size_t>(m_insideCount);
  size_t i = start;
  for (; edges.size() < limit && m_records[i % count].inside == nullptr; ++i) edges.push_back(m_records[i % count].edge);
  const LoopRecord& end = m_records[i % count];
  if (end.inside == nullptr || ffd::FaceOf(end.inside) != face) return nullptr;
  return face->SplitAlongChain(static_cast<int32_t>(edges.size()), edges.data(), loop);
}

CFace* CFaceFinder::AcceptFace(CFace* face, bool fromScratch) {
  if (face == nullptr) return nullptr;
  const int32_t taken = m_placeHoles ? PlaceNewFace(face) : 0;
  if (fromScratch && m_requireEnclosing && taken == 0) {
    face->Erase();
    return nullptr;
  }
  AddFound(face);
  return face;
}

// --- orientation -----------------------------------------------------------------------------------

void CFaceFinder::OrientNewFace(CFace* face) {
  if (face == nullptr) return;
  CLoopNeighbours neighbours(face->GetOuterLoop());
  const int32_t count = neighbours.GetCount();
  if (count == 0) {
    if (face->GetPlane().IsEqual(ffd::kGround, false, ffd::kTol) && !ffd::NormalsDiffer(face->GetNormal(), CVector3d(0, 0, 1))) {
      face->Reverse();
    }
    return;
  }
  if (neighbours.HasCoplanar()) {
    for (int32_t i = 0; i < count; ++i) {
      const auto* record = neighbours.GetAt(i);
      if (!record->coplanar) continue;
      if (ffd::NormalsDiffer(face->GetNormal(), ffd::FaceOf(record->partner)->GetNormal())) face->Reverse();
      return;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const auto* record = neighbours.GetAt(i);
    if (record->use->GetEdge()->GetNumFaces() == 2) {
      OrientAgainstNeighbour(face, *record);
      return;
    }
  }
  CVector3d average(0, 0, 0);
  for (int32_t i = 0; i < count; ++i) {
    const CVector3d n = ffd::FaceOf(neighbours.GetAt(i)->partner)->GetNormal();
    average = CVector3d(average.x + n.x, average.y + n.y, average.z + n.z);
  }
  if (face->GetNormal().Dot(average) < 0) face->Reverse();
}

void CFaceFinder::OrientAgainstNeighbour(CFace* face, const CLoopNeighbours::CLoopNeighbour& record) {
  const CVector3d mine = face->GetNormal();
  const CVector3d theirs = ffd::FaceOf(record.partner)->GetNormal();
  if (!ffd::NormalsDiffer(mine, theirs)) return;
  const bool opposite = !ffd::NormalsDiffer(mine, CVector3d(-theirs.x, -theirs.y, -theirs.z));
  if (opposite || record.use->IsReversed() == record.partner->IsReversed()) face->Reverse();
}

// --- hole placement --------------------------------------------------------------------------------

CFace* CFaceFinder::NextCandidateFace(IEntityIterator& iterator) {
  for (CEntity* entity = nullptr; iterator.Next(entity);) {
    if (CFace* face = AsFace(entity)) return face;
  }
  while (m_includeFound && m_candidateIndex < m_found.size()) {
    if (CFace* face = m_found[m_candidateIndex++]) return face;
  }
  return nullptr;
}

int32_t CFaceFinder::PlaceAmongCoplanarFaces(CFace* face, IEntityIterator& candidates) {
  if (face == nullptr) return 0;
  candidates.Reset();
  m_candidateIndex = 0;
  std::vector<CFace*> list;
  for (CFace* candidate = nullptr; (candidate = NextCandidateFace(candidates)) != nullptr;) list.push_back(candidate);
  return PlaceAmong(face, list, false);
}

int32_t CFaceFinder::PlaceNewFace(CFace* face) {
  if (face == nullptr) return 0;
  if (m_faces != nullptr) return PlaceAmongCoplanarFaces(face, *m_faces);
  if (m_component == nullptr) return 0;
  m_candidateIndex = 0;
  std::vector<CFace*>& list = m_scratchCandidates;
  list.clear();
  CollectComponentCandidates(face, list);
  return PlaceAmong(face, list, true);
}

void CFaceFinder::SyncComponentIndex() {
  const OrderedSet<CDrawingElement*>& entities = m_component->GetEntities();
  if (!m_indexBuilt || entities.GetCompactionCount() != m_indexedCompactions || entities.GetSlotCount() < m_indexedSlots) {
    m_index.Clear();
    m_index.TrackPlanes(ffd::kTol);
    m_indexedSlots = 0;
    m_indexedCompactions = entities.GetCompactionCount();
    m_indexBuilt = true;
    for (size_t i = 0; i < m_found.size(); ++i) {
      if (CFace* found = m_found[i]) m_index.Insert(found);
    }
  }
  const uint64_t slots = entities.GetSlotCount();
  for (uint64_t slot = m_indexedSlots; slot < slots; ++slot) {
    CDrawingElement* element = entities.GetSlot(slot);
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    // A found face added since is already in.
    if (CFace* face = AsFace(element); face != nullptr && !m_index.Contains(face)) m_index.Insert(face);
  }
  m_indexedSlots = slots;
}

void CFaceFinder::CollectComponentCandidates(CFace* face, std::vector<CFace*>& out) {
  SyncComponentIndex();
  CBoundingBox3d box = ffd::BoxOf(face);
  box.Expand(ffd::kTol);
  std::vector<CFace*>& hits = m_scratchHits;
  hits.clear();
  // Placement takes only faces in the face's plane.
  m_index.QueryNearPlane(box, face->GetPlane(), hits);
  const OrderedSet<CDrawingElement*>& entities = m_component->GetEntities();
  std::vector<std::pair<uint64_t, CFace*>>& ordered = m_scratchOrdered;
  ordered.clear();
  for (CFace* hit : hits) {
    // Compared before it is read: a face erased unheard may be gone.
    const uint64_t slot = entities.IndexOf(hit);
    if (slot != OrderedSet<CDrawingElement*>::kNoIndex) {
      ordered.emplace_back(slot, hit);
    } else if (m_includeFound) {
      const uint32_t found = m_foundIndex.Find(reinterpret_cast<uintptr_t>(hit));
      if (found != CFinderKeyTable::kNone) ordered.emplace_back(ffd::kFoundOrderBase + found, hit);
    }
  }
  std::sort(ordered.begin(), ordered.end());
  for (const auto& entry : ordered) out.push_back(entry.second);
}

bool CFaceFinder::BoxesMayNest(const CBoundingBox3d& a, const CBoundingBox3d& b) {
  CBoundingBox3d grownA = a;
  grownA.Expand(ffd::kContainmentMargin);
  CBoundingBox3d grownB = b;
  grownB.Expand(ffd::kContainmentMargin);
  return grownA.ContainsBox(b) || grownB.ContainsBox(a);
}

int32_t CFaceFinder::PlaceAmong(CFace* face, const std::vector<CFace*>& candidates, bool boxesChecked) {
  // Made for the first candidate that can contain the face or lie in it.
  std::optional<CFaceProjection2d> projection;
  const CBoundingBox3d box = ffd::BoxOf(face);
  const CPlane3d& plane = face->GetPlane();
  std::vector<CFace*> contained;
  std::vector<CFace*> containers;
  std::unordered_set<const CFace*> seen;
  for (CFace* candidate : candidates) {
    // A found face already in the source is offered once.
    if (candidate == face || (m_includeFound && !seen.insert(candidate).second)) continue;
    // One face inside the other has its box inside the other's: neighbours that only touch (the
    // faces round a grid's face) are passed over without projecting either. Every test here only
    // reads, so the cheapest goes first: a box at hand before the candidate's loops and plane.
    CBoundingBox3d candidateBox;
    if (!boxesChecked) {
      candidateBox = candidate->GetBoundingBox();
      if (!candidateBox.Overlaps(box, ffd::kTol) || !BoxesMayNest(box, candidateBox)) continue;
    }
    if (!ffd::OuterUsable(candidate)) continue;
    if (!candidate->GetPlane().IsEqual(plane, false, ffd::kTol)) continue;
    if (face->FindSharedEdge(candidate) != nullptr) continue;
    if (boxesChecked) {
      // Where the caller compared the boxes, the candidate's is read only now, without caching it.
      candidateBox = ffd::BoxOf(candidate);
      if (!BoxesMayNest(box, candidateBox)) continue;
    }
    if (!projection) projection.emplace(face);
    const CFaceProjection2d other(candidate);
    int32_t answer = projection->ClassifyProjection(other, false);
    if (answer == 3 || answer == 4) answer = projection->ClassifyProjection(other, true);
    if (answer == 1) {
      contained.push_back(candidate);
    } else if (answer == 2) {
      containers.push_back(candidate);
    }
  }
  if (contained.empty() && containers.empty()) return 0;

  const CFace* reference = !containers.empty() ? containers.front() : contained.front();
  if (face->GetNormal().Dot(reference->GetNormal()) < 0) {
    face->Reverse();
    projection->Rebuild();
  }
  FilterPlacementLists(face, contained, containers);

  int32_t holes = 0;
  for (CFace* inner : contained) {
    face->AddInnerLoop(inner->GetOuterLoop());
    if (contained.size() == 1 && containers.empty()) {
      if (face->GetBackMaterial() == nullptr) face->SetBackMaterial(inner->GetBackMaterial());
      if (face->GetMaterial() == nullptr && inner->GetMaterial() != nullptr) face->SetMaterial(inner->GetMaterial());
    }
    ++holes;
  }
  if (!contained.empty() && !containers.empty()) projection->Rebuild();

  int32_t taken = 0;
  for (CFace* container : containers) {
    bool takes = true;
    if (container->GetNumLoops() > 1) {
      const CFaceProjection2d containerProjection(container);
      std::vector<CLoop*> inner;
      for (int32_t i = 1; i < container->GetNumLoops(); ++i) {
        if (CLoop* loop = container->GetLoop(i)) inner.push_back(loop);
      }
      for (CLoop* loop : inner) {
        const int32_t answer = projection->ClassifyLoop(containerProjection, loop, true);
        if (answer == 2) {
          if (loop->FindFillingFace() != nullptr) {
            container->RemoveLoop(loop, true);
          } else {
            container->RemoveLoop(loop, false);
            face->AddInnerLoop(loop);
            ++holes;
            projection->Rebuild();
          }
        } else if (answer == 3) {
          takes = false;
        }
      }
    }
    if (takes) {
      container->AddInnerLoop(face->GetOuterLoop());
      ++taken;
    }
  }
  if (holes > 1) face->JoinTouchingLoops();
  return taken;
}

void CFaceFinder::FilterPlacementLists(CFace* face, std::vector<CFace*>& contained, std::vector<CFace*>& containers) {
  if (contained.size() >= 2) {
    std::unordered_set<const CFace*> members(contained.begin(), contained.end());
    std::unordered_set<const CFace*> drop;
    for (CFace* inner : contained) {
      for (int32_t i = 0; i < inner->GetNumLoops(); ++i) {
        const CLoop* loop = inner->GetLoop(i);
        const auto* filling = loop != nullptr ? static_cast<const CFace*>(loop->FindFillingFace()) : nullptr;
        if (filling != nullptr && filling != inner && members.contains(filling)) drop.insert(filling);
      }
    }
    std::erase_if(contained, [&](const CFace* f) { return drop.contains(f); });
  }
  if (contained.size() >= 2) {
    // Pairs are taken from a box index of the contained faces: a face inside another has its box
    // inside the other's.
    CFaceBoxIndex index;
    for (CFace* inner : contained) index.Insert(inner);
    std::vector<std::unique_ptr<CFaceProjection2d>> projections;
    std::unordered_map<const CFace*, size_t> slot;
    for (CFace* inner : contained) {
      slot.emplace(inner, projections.size());
      projections.push_back(std::make_unique<CFaceProjection2d>(inner));
    }
    std::unordered_set<const CFace*> drop;
    std::vector<CFace*> hits;
    for (CFace* inner : contained) {
      hits.clear();
      index.Query(inner->GetBoundingBox(), hits);
      for (CFace* other : hits) {
        if (other == inner || !slot.contains(other)) continue;
        // 2: `inner` lies inside `other`.
        if (projections[slot[inner]]->ClassifyProjection(*projections[slot[other]], true) == 2) {
          drop.insert(inner);
          break;
        }
      }
    }
    std::erase_if(contained, [&](const CFace* f) { return drop.contains(f); });
  }
  if (containers.size() >= 2) {
    std::unordered_set<const CFace*> drop;
    for (CFace* container : containers) {
      const CLoop* hole = container->FindEnclosingLoop();
      if (hole != nullptr) drop.insert(static_cast<const CFace*>(hole->GetFace()));
    }
    std::erase_if(containers, [&](const CFace* f) { return drop.contains(f); });
  }
  if (!contained.empty()) {
    const CFaceProjection2d own(face);
    std::vector<CFace*> kept;
    for (CFace* container : containers) {
      if (contained.empty() || container->GetNumLoops() <= 1) {
        kept.push_back(container);
        continue;
      }
      const CFaceProjection2d projection(container);
      if (projection.ClassifyProjection(own, false) == 5) continue;
      kept.push_back(container);
      std::erase_if(contained, [&](const CFace* f) { return projection.ClassifyFace(f) == 5; });
    }
    containers.swap(kept);
  }
}

// --- faces from a list of edges ---------------------------------------------------------------------

int32_t CFaceFinder::MakeFaceFromEdges(int32_t count, CEdge** edges, CFace*& face, CComponent* owner) {
  face = nullptr;
  if (count < 3 || edges == nullptr) return 3;
  for (int32_t i = 0; i < count; ++i) {
    if (edges[i] == nullptr || edges[i]->GetStartVertex() == nullptr || edges[i]->GetEndVertex() == nullptr) return 2;
  }
  auto* common = static_cast<CFace*>(edges[0]->GetCommonFace(edges[1]));
  for (int32_t i = 1; common != nullptr && i < count; ++i) {
    if (!edges[i]->IsUsedByFace(common)) common = nullptr;
  }
  if (common != nullptr && owner != nullptr && common->GetParent() == static_cast<CEntity*>(owner)) {
    face = common;
    return 4;
  }
  CEdge* first = edges[0];
  std::vector<CEdge*> chain{first};
  std::vector<CPoint3d> points{first->GetStartVertex()->GetPosition()};
  CVertex* at = first->GetEndVertex();
  edges[0] = nullptr;
  for (int32_t taken = 1; taken < count; ++taken) {
    points.push_back(at->GetPosition());
    int32_t link = -1;
    for (int32_t i = 1; i < count && link < 0; ++i) {
      if (edges[i] != nullptr && edges[i]->UsesVertex(at)) link = i;
    }
    if (link < 0) return 2;
    CEdge* next = edges[link];
    edges[link] = nullptr;
    chain.push_back(next);
    at = next->GetOtherVertex(at);
  }
  if (at != first->GetStartVertex()) return 2;
  CPlane3d plane;
  if (!plane.FitToPoints(points)) return 1;
  face = new CFace(static_cast<int32_t>(chain.size()), chain.data(), plane);
  if (owner != nullptr) {
    std::unique_ptr<IEntityIterator> iterator(owner->NewIterator());
    if (iterator != nullptr) PlaceAmongCoplanarFaces(face, *iterator);
  } else {
    PlaceNewFace(face);
  }
  OrientNewFace(face);
  return 0;
}

// --- the perimeter finder's finder -------------------------------------------------------------------

namespace face_finder_detail {
class PerimeterFaceFinder final : public IFaceFinder {
 public:
  explicit PerimeterFaceFinder(IEntityIterator& faces) : m_finder(&faces) {}
  bool FindFaces(CEdge* edge) override { return m_finder.FindFaces(edge, false); }
  int32_t GetFaceCount() const override { return m_finder.GetFaceCount(); }
  CFace* GetFace(int32_t index) const override { return m_finder.GetFace(index); }

 private:
  CFaceFinder m_finder;
};
}  // namespace face_finder_detail

IFaceFinder* NewPerimeterFaceFinder(IEntityIterator& faces, std::vector<CEdge*>& /*edges*/) {
  return new ffd::PerimeterFaceFinder(faces);
}
