#pragma once

#include "Point3d.h"
#include "UnitVector3d.h"

#include <cstdint>
#include <vector>

namespace kestor::geometry {

class CTransformation3d;

// An indexed mesh of polygons over a shared point list, with optional per-point front and back
// texture coordinates (s, t, q) and normals. Point indices are 1-based and signed: the sign belongs
// to the producer (a positive index marks a boundary edge leaving that vertex), lookups use the
// absolute value. Polygons are numbered from 1.
class CPolygonMesh {
public:
  enum : int {
    kFrontTextureCoords = 1,
    kBackTextureCoords = 2,
    kNormals = 4,
  };

  explicit CPolygonMesh(int flags = 0) : flags_(flags) {}
  CPolygonMesh(const CPolygonMesh&) = default;
  CPolygonMesh& operator=(const CPolygonMesh&) = default;
  CPolygonMesh(CPolygonMesh&&) = default;
  CPolygonMesh& operator=(CPolygonMesh&&) = default;
  virtual ~CPolygonMesh() = default;

  // Reserves room, and gives every selected optional array pointCount zero entries to be set by index.
  void Allocate(int pointCount, int polygonCount);

  // Index of the first point equal to P within the tolerance, or 0.
  int FindPoint(const CPoint3d& p) const;
  // The index of an equal point, else of P appended: points closer than the tolerance merge.
  int AddPoint(const CPoint3d& p);
  // The new number of polygons, or 0 (nothing changes) for fewer than 3 indices or an invalid one.
  int AddPolygon(int count, const int* indices);
  // Points are merged as by AddPoint; 0 for fewer than 3 points (the points stay added).
  int AddPolygonPoints(int count, const CPoint3d* points);

  int PointCount() const { return static_cast<int>(points_.size()); }
  int PolygonCount() const { return static_cast<int>(polygonStarts_.size()); }
  // 0 for a polygon number out of range.
  int PolygonPointCount(int polygon) const;
  // The signed index at position j (1-based) of the polygon; 0 when out of range.
  int PolygonPointIndex(int polygon, int j) const;
  // (0, 0, 0) for positions or indices out of range.
  CPoint3d PolygonPoint(int polygon, int j) const { return Point(PolygonPointIndex(polygon, j)); }
  CPoint3d Point(int index) const;

  // (0, 0, 0) out of range; normals also without the normals flag.
  CPoint3d FrontSTQ(int index) const { return EntryAt(frontSTQ_, index); }
  CPoint3d BackSTQ(int index) const { return EntryAt(backSTQ_, index); }
  CUnitVector3d Normal(int index) const;
  // Replace the entry at |index| when it exists, otherwise append.
  void SetFrontSTQ(int index, const CPoint3d& v) { SetEntry(frontSTQ_, index, v); }
  void SetBackSTQ(int index, const CPoint3d& v) { SetEntry(backSTQ_, index, v); }
  void SetNormal(int index, const CUnitVector3d& v) { SetEntry(normals_, index, v); }

  // Points and normals; texture coordinates stay.
  void Transform(const CTransformation3d& t);

  int Flags() const { return flags_; }
  const std::vector<CPoint3d>& Points() const { return points_; }
  const std::vector<CPoint3d>& FrontSTQs() const { return frontSTQ_; }
  const std::vector<CPoint3d>& BackSTQs() const { return backSTQ_; }
  const std::vector<CUnitVector3d>& Normals() const { return normals_; }
  const std::vector<int>& PolygonStarts() const { return polygonStarts_; }
  const std::vector<int>& Indices() const { return indices_; }

private:
  // Points by cells several times the tolerance wide: every point equal to P lies in a cell that
  // the box P +- tolerance touches, mostly P's own cell alone. An open-addressing table maps a
  // 32-bit hash of the cell to the cell's newest point, and each point links to the previous point
  // of its cell. Cells whose hashes collide share a list, which costs only comparisons, since
  // every candidate is compared exactly. The table is probed by cache lines of slots, and a cell's
  // home line is a hash of the block of cells around it, so that points near each other (the
  // next ones of a surface, and the neighbours the tolerance box reaches) mostly share a line that
  // is already cached. Where points lie only a few tolerances apart, blocks crowd their lines: then
  // the index is rebuilt with smaller blocks, down to single cells.
  struct CellSlot {
    uint32_t key = 0;
    int32_t newest = -1;  // -1 for a free slot
  };
  // Two cache lines, which the processor mostly fetches together. A cell's slots are scanned from
  // the place its key picks, so that a full line still finds most cells at the first slot.
  static constexpr unsigned kSlotsPerLine = 16;
  struct alignas(128) CellLine {
    CellSlot slots[kSlotsPerLine];
  };

  template <typename T>
  static T EntryAt(const std::vector<T>& v, int index)
  {
    const std::size_t k = Magnitude(index);
    return k >= 1 && k <= v.size() ? v[k - 1] : T();
  }
  template <typename T>
  static void SetEntry(std::vector<T>& v, int index, const T& value)
  {
    const std::size_t k = Magnitude(index);
    if (k >= 1 && k <= v.size())
      v[k - 1] = value;
    else
      v.push_back(value);
  }
  static std::size_t Magnitude(int index)
  {
    return index < 0 ? 0u - static_cast<std::size_t>(static_cast<int64_t>(index)) : static_cast<std::size_t>(index);
  }

  std::size_t HomeLine(int64_t x, int64_t y, int64_t z) const;
  int32_t NewestInCell(uint32_t key, std::size_t line) const;
  void GrowCells(std::size_t minimumSlots);
  bool IndexPoint(int32_t index);
  void RebuildIndex();

  std::vector<CPoint3d> points_;
  int flags_ = 0;
  std::vector<CPoint3d> frontSTQ_;
  std::vector<CPoint3d> backSTQ_;
  std::vector<CUnitVector3d> normals_;
  std::vector<int> polygonStarts_;
  std::vector<int> indices_;

  std::vector<CellLine> cells_;            // the size is 0 or a power of two, at most half used
  int lineShift_ = 0;                      // a block hash's home line is its top bits
  int blockShift_ = 6;                     // a block is 2^blockShift_ cells along each axis
  std::size_t usedCells_ = 0;
  std::size_t crowdedCells_ = 0;           // cells placed past a quarter line of taken slots or
                                           // past their home line
  std::vector<int32_t> previous_;          // per point: the previous point of its cell, or -1
};

}  // namespace kestor::geometry
