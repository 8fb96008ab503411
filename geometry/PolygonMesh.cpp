#include "PolygonMesh.h"

#include "Plane3d.h"
#include "Transformation3d.h"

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

uint32_t CellKeyOf(const CPoint3d& p) { return CellKey(CellOf(p.x), CellOf(p.y), CellOf(p.z)); }

bool IsFinitePoint(const CPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

constexpr int32_t kNoPoint = -1;

}  // namespace

void CPolygonMesh::Allocate(int pointCount, int polygonCount)
{
  const std::size_t np = pointCount > 0 ? static_cast<std::size_t>(pointCount) : 0;
  const std::size_t nf = polygonCount > 0 ? static_cast<std::size_t>(polygonCount) : 0;
  points_.reserve(points_.size() + np);
  links_.reserve(points_.size() + np);
  polygonStarts_.reserve(polygonStarts_.size() + nf);
  indices_.reserve(indices_.size() + 3 * nf);
  GrowCells(2 * (usedCells_ + np));
  if (flags_ & kFrontTextureCoords) frontSTQ_.resize(frontSTQ_.size() + np);
  if (flags_ & kBackTextureCoords) backSTQ_.resize(backSTQ_.size() + np);
  if (flags_ & kNormals) normals_.resize(normals_.size() + np);
}

int32_t CPolygonMesh::NewestInCell(uint32_t key) const
{
  const std::size_t mask = cells_.size() - 1;
  for (std::size_t i = key >> cellShift_;; i = (i + 1) & mask) {
    const int32_t newest = cells_[i];
    if (newest < 0 || links_[static_cast<std::size_t>(newest)].key == key) return newest;
  }
}

void CPolygonMesh::GrowCells(std::size_t minimumSlots)
{
  if (minimumSlots <= cells_.size()) return;
  std::size_t size = cells_.empty() ? 64 : cells_.size();
  int shift = cells_.empty() ? 32 - 6 : cellShift_;
  while (size < minimumSlots && shift > 0) {  // 2^32 slots stay half empty for any int32 point count
    size *= 2;
    --shift;
  }
  std::vector<int32_t> old(size, kNoPoint);
  old.swap(cells_);
  cellShift_ = shift;
  const std::size_t mask = size - 1;
  for (const int32_t newest : old) {
    if (newest < 0) continue;
    std::size_t i = links_[static_cast<std::size_t>(newest)].key >> cellShift_;
    while (cells_[i] >= 0) i = (i + 1) & mask;
    cells_[i] = newest;
  }
}

void CPolygonMesh::IndexPoint(int32_t index)
{
  const CPoint3d& p = points_[static_cast<std::size_t>(index)];
  if (!IsFinitePoint(p)) {  // equal to nothing, so never looked up
    links_.emplace_back();
    return;
  }
  if (2 * (usedCells_ + 1) > cells_.size()) GrowCells(2 * (usedCells_ + 1));
  const uint32_t key = CellKeyOf(p);
  const std::size_t mask = cells_.size() - 1;
  std::size_t i = key >> cellShift_;
  while (cells_[i] >= 0 && links_[static_cast<std::size_t>(cells_[i])].key != key) i = (i + 1) & mask;
  if (cells_[i] < 0) ++usedCells_;
  links_.push_back({key, cells_[i]});
  cells_[i] = index;
}

void CPolygonMesh::RebuildIndex()
{
  cells_.assign(cells_.size(), kNoPoint);
  usedCells_ = 0;
  links_.clear();
  for (std::size_t i = 0; i < points_.size(); ++i) IndexPoint(static_cast<int32_t>(i));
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
        for (int32_t i = NewestInCell(CellKey(x, y, z)); i >= 0; i = links_[static_cast<std::size_t>(i)].previous) {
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
