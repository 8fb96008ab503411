/*
 * Supplies the position type for 3D geometry and keeps it apart from CVector3d: subtracting two
 * points gives a vector, and adding a vector to a point gives a point. The inline line queries
 * build on one another, from squared distance through distance to the tolerance test, so they
 * share one formula. The free functions at the end write their result to an out parameter.
 */
#pragma once

#include "Vector3d.h"

#include <iosfwd>

namespace kestor::geometry {

// Forward declarations are enough here because both types appear below only as reference
// parameters.
class CLine3d;
class CPlane3d;

// A position in model space (inches).
class CPoint3d {
public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr CPoint3d() = default;
  constexpr CPoint3d(double px, double py, double pz) : x(px), y(py), z(pz) {}

  CVector3d operator-(const CPoint3d& q) const { return {x - q.x, y - q.y, z - q.z}; }
  CPoint3d operator+(const CVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
  CPoint3d operator-(const CVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
  CPoint3d& operator+=(const CVector3d& v)
  {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  CPoint3d& operator-=(const CVector3d& v)
  {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }

  // This point moved by t times v.
  CPoint3d Offset(double t, const CVector3d& v) const { return {x + t * v.x, y + t * v.y, z + t * v.z}; }
  // The weights are used as given; the result lies on the line through p and q when they add up to
  // 1.
  static CPoint3d Combine(double a, const CPoint3d& p, double b, const CPoint3d& q)
  {
    return {a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z};
  }
  static CPoint3d Midpoint(const CPoint3d& p, const CPoint3d& q)
  {
    return {(p.x + q.x) * 0.5, (p.y + q.y) * 0.5, (p.z + q.z) * 0.5};
  }

  double DistanceSquared(const CPoint3d& q) const
  {
    const double dx = x - q.x;
    const double dy = y - q.y;
    const double dz = z - q.z;
    return dx * dx + dy * dy + dz * dz;
  }
  double Distance(const CPoint3d& q) const { return LengthFromSquared(DistanceSquared(q)); }

  // D is used as given; callers pass a unit direction.
  double DistanceToLineSquared(const CPoint3d& o, const CVector3d& d) const
  {
    // For a unit d the cross product is as long as the perpendicular from the point to the line:
    // with o at the origin, d = (1, 0, 0) and the point (3, 4, 0) it is (0, 0, 4), giving 16.
    return d.CrossProduct(*this - o).LengthSquared();
  }
  double DistanceToLineDirection(const CPoint3d& o, const CVector3d& d) const
  {
    return LengthFromSquared(DistanceToLineSquared(o, d));
  }
  bool IsOnLineDirection(const CPoint3d& o, const CVector3d& d) const
  {
    return DistanceToLineDirection(o, d) < LengthTolerance;
  }
  double DistanceToLineSquared(const CLine3d& line) const;
  double DistanceToLine(const CLine3d& line) const;
  bool IsOnLine(const CLine3d& line) const;
  CPoint3d ProjectToLine(const CLine3d& line) const;

  double DistanceToPlane(const CPlane3d& plane) const;
  bool IsOnPlane(const CPlane3d& plane) const;
  CPoint3d ProjectToPlane(const CPlane3d& plane) const;

  // Strict on every coordinate and on the squared distance.
  bool IsEqual(const CPoint3d& q, double t) const
  {
    const double dx = x - q.x;
    const double dy = y - q.y;
    const double dz = z - q.z;
    return std::fabs(dx) < t && std::fabs(dy) < t && std::fabs(dz) < t && dx * dx + dy * dy + dz * dz < t * t;
  }
  bool LessThan(const CPoint3d& q) const { return detail::LessWithinTolerance(x, y, z, q.x, q.y, q.z); }
  bool GreaterThan(const CPoint3d& q) const { return detail::GreaterWithinTolerance(x, y, z, q.x, q.y, q.z); }

  bool PerspectiveScale(double h)
  {
    if (std::fabs(z) < MinLength) return false;
    const double k = h / (h - z);
    x *= k;
    y *= k;
    z *= k;
    return true;
  }

  // Onto the plane z = -h along the ray from the origin.
  bool ProjectFromOrigin(double h)
  {
    // A ray within the plane z = 0 runs parallel to the target plane, so such a point is refused
    // and left unchanged.
    if (std::fabs(z) < MinLength) return false;
    // With h = 5 the point (2, 4, -10) gets k = 0.5 and lands on (1, 2, -5).
    const double k = -h / z;
    x *= k;
    y *= k;
    z = -h;
    return true;
  }

  bool IsValid() const { return IsFiniteNumber(x) && IsFiniteNumber(y) && IsFiniteNumber(z); }
};

inline void Subtract(const CPoint3d& p, CVector3d& out, const CPoint3d& q) { out = p - q; }
// The sum is complete before out is assigned, so out may be p itself.
inline void Add(const CPoint3d& p, CPoint3d& out, const CVector3d& v) { out = p + v; }
inline void PointAt(CPoint3d& out, const CPoint3d& p, double t, const CVector3d& v) { out = p.Offset(t, v); }

// A on a tie.
inline void NearerPoint(const CPoint3d& p, CPoint3d& out, const CPoint3d& a, const CPoint3d& b)
{
  out = p.DistanceSquared(b) >= p.DistanceSquared(a) ? a : b;
}

// "(x, y, z)" in the stream's current number format.
std::ostream& operator<<(std::ostream& os, const CPoint3d& p);

}  // namespace kestor::geometry
