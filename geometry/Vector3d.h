/*
 * Provides the displacement arithmetic on which CUnitVector3d builds, together with its
 * conventions for tiny lengths and approximate equality. Operations that need a direction first
 * compare the length with a floor and report failure through a bool. Plain arithmetic has no such
 * check and passes extreme values on. Comparisons use absolute tolerances, so their meaning
 * depends on the size of the operands.
 */
#pragma once

#include "Tolerance.h"

#include <cmath>
#include <iosfwd>

namespace kestor::geometry {

// Declared only, since CUnitVector3d derives from this class and needs it complete first; the
// references in GetArbitraryAxes get by with the name.
class CUnitVector3d;

// A displacement in model space (inches).
class CVector3d {
public:
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  constexpr CVector3d() = default;
  constexpr CVector3d(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}

  double LengthSquared() const { return x * x + y * y + z * z; }
  // The length rule: 0 at or below the 1e-20 floor of the square.
  double Length() const { return LengthFromSquared(LengthSquared()); }

  double Dot(const CVector3d& b) const { return x * b.x + y * b.y + z * b.z; }
  // Never normalised.
  CVector3d CrossProduct(const CVector3d& b) const
  {
    // Right-handed: x cross y gives z, and swapping the operands flips the sign.
    return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
  }

  // Zeroes a vector that is too short and answers false. It is not virtual: CUnitVector3d hides it
  // with a version that leaves unit vectors untouched, while this one rescales them too.
  bool Normalize()
  {
    const double s = LengthSquared();
    if (s < MinSquaredLength) {
      x = y = z = 0.0;
      return false;
    }
    Scale(1.0 / std::sqrt(s));
    return true;
  }

  bool NormalizeGetLength(double& length)
  {
    // Written before the test, so the caller receives the measured length on failure as well.
    length = Length();
    if (length < MinLength) {
      x = y = z = 0.0;
      return false;
    }
    x /= length;
    y /= length;
    z /= length;
    return true;
  }

  // Unlike Normalize, leaves a vector that is too short as it was. A negative length reverses the
  // direction; (3, 0, 4) set to 10 is scaled by 10 / 5 to (6, 0, 8).
  bool SetLength(double length)
  {
    const double current = Length();
    if (current < MinLength) return false;
    Scale(length / current);
    return true;
  }

  CVector3d& Reverse()
  {
    x = -x;
    y = -y;
    z = -z;
    return *this;
  }
  CVector3d operator-() const { return {-x, -y, -z}; }

  CVector3d& operator+=(const CVector3d& b)
  {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  CVector3d& operator-=(const CVector3d& b)
  {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
  }
  CVector3d& operator*=(double k)
  {
    Scale(k);
    return *this;
  }
  // Divides each component instead of multiplying by a reciprocal, so the result matches the free
  // operator/ bit for bit. A zero k is not tested for.
  CVector3d& operator/=(double k)
  {
    x /= k;
    y /= k;
    z /= k;
    return *this;
  }

  static CVector3d Combine(double a, const CVector3d& u, double b, const CVector3d& v)
  {
    return {a * u.x + b * v.x, a * u.y + b * v.y, a * u.z + b * v.z};
  }
  static CVector3d Combine3(double a, const CVector3d& u, double b, const CVector3d& v, double c,
                            const CVector3d& w)
  {
    return {a * u.x + b * v.x + c * w.x, a * u.y + b * v.y + c * w.y, a * u.z + b * v.z + c * w.z};
  }

  // Bounds included, per component.
  bool IsEqual(const CVector3d& b, double t) const
  {
    // A NaN component makes this false. Closeness does not carry over: 0 and t match, t and 2t
    // match, but 0 and 2t do not.
    return std::fabs(x - b.x) <= t && std::fabs(y - b.y) <= t && std::fabs(z - b.z) <= t;
  }
  bool operator==(const CVector3d& b) const { return IsEqual(b, LengthTolerance); }
  bool operator!=(const CVector3d& b) const { return !IsEqual(b, LengthTolerance); }

  // The bound is on the dot product, not the angle, so long vectors must be closer to a right
  // angle than short ones to pass.
  bool IsPerpendicular(const CVector3d& b) const { return std::fabs(Dot(b)) < LengthTolerance; }
  // A NaN component counts as non-zero.
  bool IsNonZero() const { return x != 0.0 || y != 0.0 || z != 0.0; }
  bool IsValid() const { return IsFiniteNumber(x) && IsFiniteNumber(y) && IsFiniteNumber(z); }
  bool LessThan(const CVector3d& b) const { return detail::LessWithinTolerance(x, y, z, b.x, b.y, b.z); }

  // Radians in [0, pi]; the perpendicular literal whenever |dot| < tol, zero vectors included.
  double AngleBetween(const CVector3d& b) const;
  // The frame used for planes, faces, texture projection and cameras; this vector is the normal.
  void GetArbitraryAxes(CUnitVector3d& xAxis, CUnitVector3d& yAxis) const;

private:
  // Private, so CUnitVector3d cannot reach it and scales its components itself.
  void Scale(double k)
  {
    x *= k;
    y *= k;
    z *= k;
  }
};

// These also accept CUnitVector3d operands through the base class, and the result is a plain
// vector that is not normalised.
inline CVector3d operator+(const CVector3d& a, const CVector3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CVector3d operator-(const CVector3d& a, const CVector3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CVector3d operator*(const CVector3d& v, double k) { return {v.x * k, v.y * k, v.z * k}; }
inline CVector3d operator*(double k, const CVector3d& v) { return {k * v.x, k * v.y, k * v.z}; }
inline CVector3d operator/(const CVector3d& v, double k) { return {v.x / k, v.y / k, v.z / k}; }

inline double Dot(const CVector3d& a, const CVector3d& b) { return a.Dot(b); }
inline CVector3d CrossProduct(const CVector3d& a, const CVector3d& b) { return a.CrossProduct(b); }
// The product is complete before the assignment, so out may be the same object as a or b.
inline void CrossProduct(const CVector3d& a, const CVector3d& b, CVector3d& out) { out = a.CrossProduct(b); }

// "(x, y, z)" in the stream's current number format.
std::ostream& operator<<(std::ostream& os, const CVector3d& v);

}  // namespace kestor::geometry
