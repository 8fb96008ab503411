#include "PolygonMesh.h"

#include "Plane3d.h"
#include "Transformation3d.h"

#include <cmath>

namespace kestor::geometry {

namespace {

constexpr double kCellSize = 2.0 * LengthTolerance;
// Far coordinates share the outermost cells; the candidates are still compared exactly.
constexpr double kCellLimit = 4.0e18;

int64_t CellOf(double v)
{
  double c = std::floor(v / kCellSize);
  if (c > kCellLimit) c = kCellLimit;
  if (c < -kCellLimit) c = -kCellLimit;
  return static_cast<int64_t>(c);
}

constexpr uint64_t kKeyBits = 21;
constexpr uint64_t kKeyMask = (uint64_t{1} << kKeyBits) - 1;

uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
  return (static_cast<uint64_t>(x) & kKeyMask) | (static_cast<uint64_t>(y) & kKeyMask) << kKeyBits |
         (static_cast<uint64_t>(z) & kKeyMask) << (2 * kKeyBits);
}

// Blocks of 4 x 4 x 4 cells own 64 consecutive slots, so the cells of one query share a few cache
// lines instead of landing on eight random ones.
std::size_t HomeSlot(uint64_t key, std::size_t mask)
{
  const uint64_t x = key & kKeyMask, y = (key >> kKeyBits) & kKeyMask, z = key >> (2 * kKeyBits);
  uint64_t h = (x >> 2) * 0x9E3779B97F4A7C15ull;
  h ^= (y >> 2) * 0xC2B2AE3D27D4EB4Full;
  h ^= (z >> 2) * 0x165667B19E3779B1ull;
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  const uint64_t local = (x & 3) | (y & 3) << 2 | (z & 3) << 4;
  return static_cast<std::size_t>((h << 6) | local) & mask;
}

bool IsFinitePoint(const CPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

void CPolygonMesh::Allocate(int pointCount, int polygonCount)
{
  const std::size_t np = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  const std::size_t nf = polygonCount > 0 ? static_cast<std::size_t>(polygonCount) : 0;
  points_.reserve(points_.size() + np);
  nextInCell_.reserve(points_.size() + np);
  polygonStarts_.reserve(polygonStarts_.size() + nf);
  indices_.reserve(indices_.size() + 3 * nf);
  GrowCells(2 * (usedCells_ + np));
  if (flags_ & kFrontTextureCoords) frontSTQ_.resize(frontSTQ_.size() + np);
  if (flags_ & kBackTextureCoords) backSTQ_.resize(backSTQ_.size() + np);
  if (flags_ & kNormals) normals_.resize(normals_.size() + np);
}

const CPolygonMesh::Cell* CPolygonMesh::FindCell(uint64_t key) const
{
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t i = HomeSlot(key, mask);; i = (i + 1) & mask) {
    const Cell& c = cells_[i];
    if (c.first < 0) return nullptr;
    if (c.key == key) return &c;
  }
}

CPolygonMesh::Cell& CPolygonMesh::InsertCell(uint64_t key)
{
  if (2 * (usedCells_ + 1) > cells_.size()) GrowCells(2 * (usedCells_ + 1));
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t i = HomeSlot(key, mask);; i = (i + 1) & mask) {
    Cell& c = cells_[i];
    if (c.first < 0) {
      c.key = key;
      ++usedCells_;
      return c;
    }
    if (c.key == key) return c;
  }
}

void CPolygonMesh::GrowCells(std::size_t minimumSlots)
{
  if (minimumSlots <= cells_.size()) return;
  std::size_t size = cells_.empty() ? 64 : cells_.size();
  while (size < minimumSlots) size *= 2;
  std::vector<Cell> old;
  old.swap(cells_);
  cells_.resize(size);
  const std::size_t mask = size - 1;
  for (const Cell& c : old) {
    if (c.first < 0) continue;
    std::size_t i = HomeSlot(c.key, mask);
    while (cells_[i].first >= 0) i = (i + 1) & mask;
    cells_[i] = c;
  }
}

void CPolygonMesh::IndexPoint(int32_t index)
{
  nextInCell_.push_back(-1);
  const CPoint3d& p = points_[static_cast<std::size_t>(index)];
  if (!IsFinitePoint(p)) return;  // equal to nothing, so never looked up
  Cell& c = InsertCell(CellKey(CellOf(p.x), CellOf(p.y), CellOf(p.z)));
  if (c.first < 0)
    c.first = index;
  else
    nextInCell_[static_cast<std::size_t>(c.last)] = index;
  c.last = index;
}

void CPolygonMesh::RebuildIndex()
{
  cells_.assign(cells_.size(), Cell());
  usedCells_ = 0;
  nextInCell_.clear();
  for (std::size_t i = 0; i < points_.size(); ++i) IndexPoint(static_cast<int32_t>(i));
}

int CPolygonMesh::FindPoint(const CPoint3d& p) const
{
  if (!IsFinitePoint(p) || cells_.empty()) return 0;
  constexpr double tol = LengthTolerance;
  const int64_t x0 = CellOf(p.x - tol), x1 = CellOf(p.x + tol);
  const int64_t y0 = CellOf(p.y - tol), y1 = CellOf(p.y + tol);
  const int64_t z0 = CellOf(p.z - tol), z1 = CellOf(p.z + tol);
  int32_t best = -1;
  for (int64_t x = x0; x <= x1; ++x) {
    for (int64_t y = y0; y <= y1; ++y) {
      for (int64_t z = z0; z <= z1; ++z) {
        const Cell* c = FindCell(CellKey(x, y, z));
        if (!c) continue;
        // In increasing order: the first match is the cell's smallest.
        for (int32_t i = c->first; i >= 0 && (best < 0 || i < best); i = nextInCell_[static_cast<std::size_t>(i)]) {
          if (points_[static_cast<std::size_t>(i)].IsEqual(p, tol)) {
            best = i;
            break;
          }
        }
      }
    }
  }
  return best + 1;
}

int CPolygonMesh::AddPoint(const CPoint3d& p)
{
  if (const int found = FindPoint(p)) return found;
  points_.push_back(p);
  IndexPoint(static_cast<int32_t>(points_.size() - 1));
  return static_cast<int>(points_.size());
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
  std::vector<int> polygon(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) polygon[static_cast<std::size_t>(i)] = AddPoint(points[i]);
  if (count < 3) return 0;
  return AddPolygon(count, polygon.data());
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
