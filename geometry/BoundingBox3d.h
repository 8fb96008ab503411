#pragma once

#include "Interval.h"
#include "Point3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

namespace kestor::geometry {

// Axis-aligned 3D box. Emptiness is judged per axis (minimum above maximum); no operation
// reorders a minimum and a maximum.
class CBoundingBox3d {
public:
  double xmin = FarBound;
  double xmax = -FarBound;
  double ymin = FarBound;
  double ymax = -FarBound;
  double zmin = FarBound;
  double zmax = -FarBound;

  constexpr CBoundingBox3d() = default;
  constexpr CBoundingBox3d(double x0, double x1, double y0, double y1, double z0, double z1)
    : xmin(x0), xmax(x1), ymin(y0), ymax(y1), zmin(z0), zmax(z1) {}

  void Add(const CPoint3d& p)
  {
    detail::ExtendRange(xmin, xmax, p.x);
    detail::ExtendRange(ymin, ymax, p.y);
    detail::ExtendRange(zmin, zmax, p.z);
  }
  CBoundingBox3d& operator+=(const CPoint3d& p)
  {
    Add(p);
    return *this;
  }
  // Axes on which the other box is empty are skipped.
  void AddBox(const CBoundingBox3d& o)
  {
    detail::MergeRange(xmin, xmax, o.xmin, o.xmax);
    detail::MergeRange(ymin, ymax, o.ymin, o.ymax);
    detail::MergeRange(zmin, zmax, o.zmin, o.zmax);
  }
  CBoundingBox3d operator+(const CBoundingBox3d& o) const
  {
    CBoundingBox3d r(*this);
    r.AddBox(o);
    return r;
  }
  CBoundingBox3d operator+(const CPoint3d& p) const
  {
    CBoundingBox3d r(*this);
    r.Add(p);
    return r;
  }

  // Within the tolerance, or exactly on a bound; no emptiness test.
  bool Contains(const CPoint3d& p) const
  {
    return detail::RangeContains(xmin, xmax, p.x) && detail::RangeContains(ymin, ymax, p.y) &&
           detail::RangeContains(zmin, zmax, p.z);
  }
  bool ContainsBox(const CBoundingBox3d& o) const
  {
    if (o.xmax < o.xmin) return false;
    return detail::RangeContainsRange(xmin, xmax, o.xmin, o.xmax) &&
           detail::RangeContainsRange(ymin, ymax, o.ymin, o.ymax) &&
           detail::RangeContainsRange(zmin, zmax, o.zmin, o.zmax);
  }
  // At least the tolerance inside every face.
  bool ContainsStrictly(const CPoint3d& p) const
  {
    return detail::RangeContainsStrictly(xmin, xmax, p.x) && detail::RangeContainsStrictly(ymin, ymax, p.y) &&
           detail::RangeContainsStrictly(zmin, zmax, p.z);
  }
  bool ContainsBoxStrictly(const CBoundingBox3d& o) const
  {
    if (o.xmax < o.xmin) return false;
    return detail::RangeContainsRangeStrictly(xmin, xmax, o.xmin, o.xmax) &&
           detail::RangeContainsRangeStrictly(ymin, ymax, o.ymin, o.ymax) &&
           detail::RangeContainsRangeStrictly(zmin, zmax, o.zmin, o.zmax);
  }
  // min <= v < max on every axis: the cells of a grid or octree share no point.
  bool ContainsHalfOpen(const CPoint3d& p) const
  {
    return xmin <= p.x && p.x < xmax && ymin <= p.y && p.y < ymax && zmin <= p.z && p.z < zmax;
  }

  void Expand(double e)
  {
    detail::ExpandRange(xmin, xmax, e);
    detail::ExpandRange(ymin, ymax, e);
    detail::ExpandRange(zmin, zmax, e);
  }
  void ExpandBy(const CVector3d& v)
  {
    detail::ExpandRange(xmin, xmax, v.x);
    detail::ExpandRange(ymin, ymax, v.y);
    detail::ExpandRange(zmin, zmax, v.z);
  }
  // Gives flat axes a thickness of f times the largest extent on each side.
  void ThickenFlatAxes(double f);

  CPoint3d Center() const { return {(xmin + xmax) * 0.5, (ymin + ymax) * 0.5, (zmin + zmax) * 0.5}; }
  CPoint3d GetCenter() const { return Center(); }
  // Bit 0 picks xmax, bit 1 ymax, bit 2 zmax; 0 is the minimum corner.
  CPoint3d Corner(int bits) const
  {
    return {(bits & 1) ? xmax : xmin, (bits & 2) ? ymax : ymin, (bits & 4) ? zmax : zmin};
  }
  void GetCorner(int bits, CPoint3d& out) const { out = Corner(bits); }
  CPoint3d Min() const { return {xmin, ymin, zmin}; }
  CPoint3d Max() const { return {xmax, ymax, zmax}; }
  // Axis 0 is x, 1 is y, any other value z.
  void SetMin(int axis, double v) { (axis == 0 ? xmin : axis == 1 ? ymin : zmin) = v; }
  void SetMax(int axis, double v) { (axis == 0 ? xmax : axis == 1 ? ymax : zmax) = v; }
  // Faces 1 to 6 are xmin, xmax, ymin, ymax, zmin, zmax; others give the centre and leave the normal.
  void GetFace(int face, CPoint3d& point, CUnitVector3d& normal) const;

  double DiagonalSquared() const
  {
    const double ex = detail::RangeExtent(xmin, xmax);
    const double ey = detail::RangeExtent(ymin, ymax);
    const double ez = detail::RangeExtent(zmin, zmax);
    return ex * ex + ey * ey + ez * ez;
  }
  double Diagonal() const { return LengthFromSquared(DiagonalSquared()); }
  double FarthestCornerDistanceSquared(const CPoint3d& p) const;

  CBoundingBox3d Intersection(const CBoundingBox3d& o) const
  {
    CBoundingBox3d r;
    detail::IntersectRanges(xmin, xmax, o.xmin, o.xmax, r.xmin, r.xmax);
    detail::IntersectRanges(ymin, ymax, o.ymin, o.ymax, r.ymin, r.ymax);
    detail::IntersectRanges(zmin, zmax, o.zmin, o.zmax, r.zmin, r.zmax);
    return r;
  }
  // No tolerance; touching faces intersect.
  bool Intersects(const CBoundingBox3d& o) const
  {
    return detail::RangesIntersect(xmin, xmax, o.xmin, o.xmax) && detail::RangesIntersect(ymin, ymax, o.ymin, o.ymax) &&
           detail::RangesIntersect(zmin, zmax, o.zmin, o.zmax);
  }
  bool Overlaps(const CBoundingBox3d& o, double t) const
  {
    return detail::RangesOverlap(xmin, xmax, o.xmin, o.xmax, t) && detail::RangesOverlap(ymin, ymax, o.ymin, o.ymax, t) &&
           detail::RangesOverlap(zmin, zmax, o.zmin, o.zmax, t);
  }
  // Stops at the first axis whose common part is shorter than the tolerance; later axes stay empty.
  bool GetOverlap(const CBoundingBox3d& o, CBoundingBox3d& out) const
  {
    const CBoundingBox3d a(*this), b(o);  // out may be either operand
    out = CBoundingBox3d();
    return detail::RangeOverlap(a.xmin, a.xmax, b.xmin, b.xmax, out.xmin, out.xmax) &&
           detail::RangeOverlap(a.ymin, a.ymax, b.ymin, b.ymax, out.ymin, out.ymax) &&
           detail::RangeOverlap(a.zmin, a.zmax, b.zmin, b.zmax, out.zmin, out.zmax);
  }

  // Cohen-Sutherland: true when segment PQ meets the box. P may be moved onto a face, Q never.
  bool ClipSegment(CPoint3d& p, const CPoint3d& q) const;

  bool IsValid() const
  {
    return IsFiniteNumber(xmin) && IsFiniteNumber(xmax) && IsFiniteNumber(ymin) && IsFiniteNumber(ymax) &&
           IsFiniteNumber(zmin) && IsFiniteNumber(zmax);
  }
};

}  // namespace kestor::geometry
