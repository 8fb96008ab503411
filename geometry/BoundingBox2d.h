/*
 * Keeps a 2D box as two independent ranges, one for x and one for y, and answers each question by
 * asking it of both. Growing changes the box in place, while the operators and Intersection work
 * on a new box and leave their operands alone. Minimum and maximum are never swapped into order,
 * so an inverted range survives as the mark of emptiness.
 */
#pragma once

#include "Interval.h"
#include "Point2d.h"

namespace kestor::geometry {

// Axis-aligned 2D box; each axis is empty when its minimum exceeds its maximum.
class CBoundingBox2d {
public:
  double xmin = FarBound;
  double xmax = -FarBound;
  double ymin = FarBound;
  double ymax = -FarBound;

  constexpr CBoundingBox2d() = default;
  // Takes both x bounds, then both y bounds, not two corner points: (0, 4, 0, 3) is 4 wide and 3
  // high.
  constexpr CBoundingBox2d(double x0, double x1, double y0, double y1) : xmin(x0), xmax(x1), ymin(y0), ymax(y1) {}

  void Add(const CPoint2d& p)
  {
    detail::ExtendRange(xmin, xmax, p.x);
    detail::ExtendRange(ymin, ymax, p.y);
  }
  CBoundingBox2d& operator+=(const CPoint2d& p)
  {
    Add(p);
    return *this;
  }
  void AddBox(const CBoundingBox2d& o)
  {
    detail::MergeRange(xmin, xmax, o.xmin, o.xmax);
    detail::MergeRange(ymin, ymax, o.ymin, o.ymax);
  }
  CBoundingBox2d operator+(const CBoundingBox2d& o) const
  {
    CBoundingBox2d r(*this);
    r.AddBox(o);
    return r;
  }
  CBoundingBox2d operator+(const CPoint2d& p) const
  {
    CBoundingBox2d r(*this);
    r.Add(p);
    return r;
  }

  bool Contains(const CPoint2d& p) const
  {
    return detail::RangeContains(xmin, xmax, p.x) && detail::RangeContains(ymin, ymax, p.y);
  }
  // An empty argument is not sorted out beforehand; its inverted bounds go straight to the range
  // tests.
  bool ContainsBox(const CBoundingBox2d& o) const
  {
    return detail::RangeContainsRange(xmin, xmax, o.xmin, o.xmax) &&
           detail::RangeContainsRange(ymin, ymax, o.ymin, o.ymax);
  }
  bool ContainsBoxStrictly(const CBoundingBox2d& o) const
  {
    return detail::RangeContainsRangeStrictly(xmin, xmax, o.xmin, o.xmax) &&
           detail::RangeContainsRangeStrictly(ymin, ymax, o.ymin, o.ymax);
  }
  bool ContainsStrictly(const CPoint2d& p) const
  {
    return detail::RangeContainsStrictly(xmin, xmax, p.x) && detail::RangeContainsStrictly(ymin, ymax, p.y);
  }

  // The far bounds of a default box cancel to (0, 0), so the centre does not reveal that a box is
  // empty.
  CPoint2d Center() const { return {(xmin + xmax) * 0.5, (ymin + ymax) * 0.5}; }
  // Bit 0 picks xmax and bit 1 ymax. Counting 0 to 3 does not walk round the outline, as 1 to 2 is
  // a diagonal.
  CPoint2d Corner(int bits) const { return {(bits & 1) ? xmax : xmin, (bits & 2) ? ymax : ymin}; }

  // A box 3 wide and 4 high gives 25, and Diagonal then 5.
  double DiagonalSquared() const
  {
    const double ex = detail::RangeExtent(xmin, xmax);
    const double ey = detail::RangeExtent(ymin, ymax);
    return ex * ex + ey * ey;
  }
  double Diagonal() const { return LengthFromSquared(DiagonalSquared()); }

  // Both axes are worked out whatever the first one gives, unlike GetOverlap.
  CBoundingBox2d Intersection(const CBoundingBox2d& o) const
  {
    CBoundingBox2d r;
    detail::IntersectRanges(xmin, xmax, o.xmin, o.xmax, r.xmin, r.xmax);
    detail::IntersectRanges(ymin, ymax, o.ymin, o.ymax, r.ymin, r.ymax);
    return r;
  }
  // No tolerance; touching boxes overlap, an empty box never does.
  bool Overlaps(const CBoundingBox2d& o) const
  {
    return detail::RangesIntersect(xmin, xmax, o.xmin, o.xmax) && detail::RangesIntersect(ymin, ymax, o.ymin, o.ymax);
  }
  // Stops at the first axis whose common part is shorter than the tolerance.
  bool GetOverlap(const CBoundingBox2d& o, CBoundingBox2d& out) const
  {
    const CBoundingBox2d a(*this), b(o);  // out may be either operand
    // Cleared first so that a failure on x leaves y empty instead of holding old bounds.
    out = CBoundingBox2d();
    return detail::RangeOverlap(a.xmin, a.xmax, b.xmin, b.xmax, out.xmin, out.xmax) &&
           detail::RangeOverlap(a.ymin, a.ymax, b.ymin, b.ymax, out.ymin, out.ymax);
  }

  // Looks at the four numbers singly; a minimum above its maximum is not a reason for rejection
  // here.
  bool IsValid() const
  {
    return IsFiniteNumber(xmin) && IsFiniteNumber(xmax) && IsFiniteNumber(ymin) && IsFiniteNumber(ymax);
  }
};

}  // namespace kestor::geometry
