#include "PolygonMesh.h"

#include "Plane3d.h"
#include "Transformation3d.h"

#include <algorithm>
#include <cmath>

namespace kestor::geometry {

namespace {

// Wide enough that the box P +- tolerance mostly stays within one cell, narrow enough that dense
// meshes keep short cell lists.
constexpr double kCellSize = 16.0 * LengthTolerance;
constexpr double kCellsPerUnit = 1.0 / kCellSize;
// Far coordinates share the outermost cells; the candidates are still compared exactly.
constexpr double kCellLimit = 4.0e18;

// Any monotone map from coordinate to cell keeps the search exact: a coordinate within the
// tolerance of v lies between v - tol and v + tol, so its cell lies between theirs.
int64_t CellOf(double v)
{
  double c = v * kCellsPerUnit;
  if (c > kCellLimit) c = kCellLimit;
  if (c < -kCellLimit) c = -kCellLimit;
  const int64_t t = static_cast<int64_t>(c);
  return t - (static_cast<double>(t) > c);  // floor, without a library call
}

uint32_t CellKey(int64_t x, int64_t y, int64_t z)
{
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full +
               static_cast<uint64_t>(z) * 0x165667B19E3779B1ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<uint32_t>(h >> 32);
}

bool IsFinitePoint(const CPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

constexpr int32_t kNoPoint = -1;

// Room for `needed` entries in all. Growth doubles: a mesh filled face by face asks
// for a little more many times, and an exact reserve would copy the whole array each time.
template <typename T>
void ReserveTotal(std::vector<T>& v, std::size_t needed)
{
  if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

}  // namespace

void CPolygonMesh::Allocate(int pointCount, int polygonCount)
{
  const std::size_t np = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  const std::size_t nf = polygonCount > 0 ? static_cast<std::size_t>(polygonCount) : 0;
  ReserveTotal(previous_, points_.size() + np);
  ReserveTotal(points_, points_.size() + np);
  ReserveTotal(polygonStarts_, polygonStarts_.size() + nf);
  ReserveTotal(indices_, indices_.size() + 3 * nf);
  GrowCells(2 * (usedCells_ + np));
  if (flags_ & kFrontTextureCoords) frontSTQ_.resize(frontSTQ_.size() + np);
  if (flags_ & kBackTextureCoords) backSTQ_.resize(backSTQ_.size() + np);
  if (flags_ & kNormals) normals_.resize(normals_.size() + np);
}

std::size_t CPolygonMesh::HomeLine(int64_t x, int64_t y, int64_t z) const
{
  return CellKey(x >> blockShift_, y >> blockShift_, z >> blockShift_) >> lineShift_;
}

int32_t CPolygonMesh::NewestInCell(uint32_t key, std::size_t line) const
{
  const std::size_t mask = cells_.size() - 1;
  for (;; line = (line + 1) & mask) {
    for (unsigned k = 0; k < kSlotsPerLine; ++k) {
      const CellSlot& slot = cells_[line].slots[(key + k) % kSlotsPerLine];
      if (slot.newest < 0 || slot.key == key) return slot.newest;
    }
  }
}

void CPolygonMesh::GrowCells(std::size_t minimumSlots)
{
  if (minimumSlots <= cells_.size() * kSlotsPerLine) return;
  std::size_t lines = cells_.empty() ? 8 : cells_.size();
  int shift = cells_.empty() ? 32 - 3 : lineShift_;
  while (lines * kSlotsPerLine < minimumSlots && shift > 0) {  // 2^35 slots stay half empty for any int32 point count
    lines *= 2;
    --shift;
  }
  cells_.resize(lines);
  lineShift_ = shift;
  RebuildIndex();
}

// False when the blocks are too dense for their lines: many new cells find their line crowded (a
// probe for an absent cell there scans much of it) or spill past it, or one probe runs far.
bool CPolygonMesh::IndexPoint(int32_t index)
{
  const CPoint3d& p = points_[static_cast<std::size_t>(index)];
  if (!IsFinitePoint(p)) {  // equal to nothing, so never looked up
    previous_.push_back(kNoPoint);
    return true;
  }
  const int64_t x = CellOf(p.x), y = CellOf(p.y), z = CellOf(p.z);
  const uint32_t key = CellKey(x, y, z);
  const std::size_t mask = cells_.size() - 1;
  std::size_t line = HomeLine(x, y, z);
  for (int probed = 0;; ++probed, line = (line + 1) & mask) {
    for (unsigned k = 0; k < kSlotsPerLine; ++k) {
      CellSlot& slot = cells_[line].slots[(key + k) % kSlotsPerLine];
      if (slot.newest >= 0 && slot.key != key) continue;
      const bool newCell = slot.newest < 0;
      previous_.push_back(slot.newest);
      slot = {key, index};
      if (!newCell) return true;
      ++usedCells_;
      if (probed > 0 || k >= kSlotsPerLine / 4) ++crowdedCells_;
      return probed < 8 && 8 * crowdedCells_ <= usedCells_ + 64;
    }
  }
}

void CPolygonMesh::RebuildIndex()
{
  for (;;) {
    std::fill(cells_.begin(), cells_.end(), CellLine());
    usedCells_ = 0;
    crowdedCells_ = 0;
    previous_.clear();
    bool shortProbes = true;
    for (std::size_t i = 0; i < points_.size() && (shortProbes || blockShift_ == 0); ++i)
      shortProbes = IndexPoint(static_cast<int32_t>(i));
    if (shortProbes || blockShift_ == 0) return;
    --blockShift_;
  }
}

int CPolygonMesh::FindPoint(const CPoint3d& p) const
{
  if (cells_.empty() || !IsFinitePoint(p)) return 0;
  constexpr double tol = LengthTolerance;
  const int64_t x0 = CellOf(p.x - tol), x1 = CellOf(p.x + tol);
  const int64_t y0 = CellOf(p.y - tol), y1 = CellOf(p.y + tol);
  const int64_t z0 = CellOf(p.z - tol), z1 = CellOf(p.z + tol);
  int32_t best = INT32_MAX;
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t z = z0; z <= z1; ++z) {
        // Newest first, and a list may hold several cells: the smallest match wins.
        const int32_t newest = NewestInCell(CellKey(x, y, z), HomeLine(x, y, z));
        for (int32_t i = newest; i >= 0; i = previous_[static_cast<std::size_t>(i)]) {
          if (i < best && points_[static_cast<std::size_t>(i)].IsEqual(p, tol)) best = i;
        }
      }
    }
  }
  return best == INT32_MAX ? 0 : best + 1;
}

int CPolygonMesh::AddPoint(const CPoint3d& p)
{
  if (const int found = FindPoint(p)) return found;
  if (2 * (usedCells_ + 1) > cells_.size() * kSlotsPerLine) GrowCells(2 * (usedCells_ + 1));
  points_.push_back(p);
  const int32_t index = static_cast<int32_t>(points_.size() - 1);
  if (!IndexPoint(index) && blockShift_ > 0) {
    --blockShift_;
    RebuildIndex();
  }
  return index + 1;
}

int CPolygonMesh::AddPolygon(int count, const int* indices)
{
  if (count < 3 || indices == nullptr) return 0;
  const int64_t n = static_cast<int64_t>(points_.size());
  for (int i = 0; i < count; ++i) {
    const int64_t k = indices[i];
    if (k == 0 || k < -n || k > n) return 0;
  }
  polygonStarts_.push_back(static_cast<int>(indices_.size()));
  indices_.insert(indices_.end(), indices, indices + count);
  return PolygonCount();
}

int CPolygonMesh::AddPolygonPoints(int count, const CPoint3d* points)
{
  if (count <= 0 || points == nullptr) return 0;
  // Faces arrive as triangles and quads by the million: no allocation for small polygons.
  constexpr int kSmall = 16;
  int small[kSmall];
  std::vector<int> large;
  int* polygon = small;
  if (count > kSmall) {
    large.resize(static_cast<std::size_t>(count));
    polygon = large.data();
  }
  for (int i = 0; i < count; ++i) polygon[i] = AddPoint(points[i]);
  if (count < 3) return 0;
  return AddPolygon(count, polygon);
}

int CPolygonMesh::PolygonPointCount(int polygon) const
{
  if (polygon < 1 || polygon > PolygonCount()) return 0;
  const std::size_t i = static_cast<std::size_t>(polygon - 1);
  const int end = i + 1 < polygonStarts_.size() ? polygonStarts_[i + 1] : static_cast<int>(indices_.size());
  return end - polygonStarts_[i];
}

int CPolygonMesh::PolygonPointIndex(int polygon, int j) const
{
  if (j < 1 || j > PolygonPointCount(polygon)) return 0;
  return indices_[static_cast<std::size_t>(polygonStarts_[static_cast<std::size_t>(polygon - 1)] + j - 1)];
}

CPoint3d CPolygonMesh::Point(int index) const { return EntryAt(points_, index); }

CUnitVector3d CPolygonMesh::Normal(int index) const
{
  if (!(flags_ & kNormals)) return {};
  return EntryAt(normals_, index);
}

void CPolygonMesh::Transform(const CTransformation3d& t)
{
  for (CPoint3d& p : points_) t.TransformPoint(p);
  for (CUnitVector3d& n : normals_) {
    CPlane3d plane;
    plane.a = n.x;
    plane.b = n.y;
    plane.c = n.z;
    t.TransformPlane(plane);
    n = plane.Normal();
  }
  RebuildIndex();
}

}  // namespace kestor::geometry
