/*
 * Supplies the value type for planar coordinates, with inline arithmetic and tolerance tests on a
 * plain pair of doubles. The operators return new values, while Add and SetLength change the
 * object itself. Equality rests on IsEqual, which Equals forwards to.
 */
#pragma once

#include "Tolerance.h"

#include <cmath>

namespace kestor::geometry {

// A 2D point, also used as a 2D vector.
class CPoint2d {
public:
  double x = 0.0;
  double y = 0.0;

  constexpr CPoint2d() = default;
  constexpr CPoint2d(double px, double py) : x(px), y(py) {}

  static CPoint2d FromFloats(float px, float py) { return {static_cast<double>(px), static_cast<double>(py)}; }

  CPoint2d operator+(const CPoint2d& q) const { return {x + q.x, y + q.y}; }
  CPoint2d operator-(const CPoint2d& q) const { return {x - q.x, y - q.y}; }
  CPoint2d operator*(double k) const { return {x * k, y * k}; }
  CPoint2d operator/(double k) const { return {x / k, y / k}; }

  // In place.
  CPoint2d& Add(const CPoint2d& q)
  {
    x += q.x;
    y += q.y;
    return *this;
  }
  static CPoint2d Sum(const CPoint2d& p, const CPoint2d& q) { return p + q; }

  CPoint2d Negated() const { return {-x, -y}; }

  // Strict on both coordinates and on the squared distance.
  bool IsEqual(const CPoint2d& q, double e) const
  {
    // A zero tolerance matches nothing, not even the point itself.
    const double dx = x - q.x;
    const double dy = y - q.y;
    return std::fabs(dx) < e && std::fabs(dy) < e && dx * dx + dy * dy < e * e;
  }
  bool Equals(const CPoint2d& q, double e) const { return IsEqual(q, e); }

  bool IsPerpendicular(const CPoint2d& v) const { return std::fabs(x * v.x + y * v.y) < LengthTolerance; }
  bool IsParallel(const CPoint2d& v) const;
  bool IsSameDirection(const CPoint2d& v) const;
  // Radians in [0, pi].
  double AngleTo(const CPoint2d& v) const;

  // Scales both coordinates by one factor: (3, 4) set to 10 has k = 2 and becomes (6, 8). A
  // negative length turns the vector round; a vector too short to have a direction is left
  // unchanged.
  bool SetLength(double length)
  {
    const double current = LengthFromSquared(x * x + y * y);
    if (current < MinLength) return false;
    const double k = length / current;
    x *= k;
    y *= k;
    return true;
  }

  bool IsValid() const { return IsFiniteNumber(x) && IsFiniteNumber(y); }
};

}  // namespace kestor::geometry
