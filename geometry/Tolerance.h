#pragma once

#include <cmath>

namespace kestor::geometry {

// Equality of points, vectors and transformations; on-plane, on-line and containment slack (inches).
inline constexpr double LengthTolerance = 0.001;
// A constant, so that no comparison can run before it is set.
inline constexpr double LengthToleranceSquared = LengthTolerance * LengthTolerance;

// A length is the square root of its square only above this floor (the square of 1e-10).
inline constexpr double MinSquaredLength = 1e-10 * 1e-10;
// Shortest length that may be normalised or rescaled; smallest pivot of the solvers.
inline constexpr double MinLength = 1e-10;
// Window on |a^2 + b^2 + c^2 - 1| within which stored numbers are taken as unit length.
inline constexpr double UnitLengthWindow = 2.220446049250313e-14;
// Stands for infinitely far in empty ranges and unbounded lines.
inline constexpr double FarBound = 1e30;
// Smallest determinant and scale factor accepted when a 3D transformation is inverted.
inline constexpr double MinDeterminant3d = 1e-15;
// Smallest determinant accepted when a 2D transformation is inverted.
inline constexpr double MinDeterminant2d = LengthToleranceSquared * LengthToleranceSquared;

inline constexpr double Pi = 3.141592653589793;
inline constexpr double TwoPi = 6.283185307179586;
// The decimal literal (slightly below pi/2) that the angle functions answer for perpendicular vectors.
inline constexpr double HalfPiLiteral = 1.570796326794896;

inline bool IsFiniteNumber(double x) { return std::isfinite(x); }

// The length rule of the kernel: sqrt(s) above the floor, else 0.
inline double LengthFromSquared(double s) { return s > MinSquaredLength ? std::sqrt(s) : 0.0; }

namespace detail {

// Lexicographic order in which coordinates within the tolerance count as equal.
inline bool LessWithinTolerance(double ax, double ay, double az, double bx, double by, double bz)
{
  double e = ax - bx;
  if (e <= -LengthTolerance) return true;
  if (e >= LengthTolerance) return false;
  e = ay - by;
  if (e <= -LengthTolerance) return true;
  if (e >= LengthTolerance) return false;
  return az - bz <= -LengthTolerance;
}

inline bool GreaterWithinTolerance(double ax, double ay, double az, double bx, double by, double bz)
{
  double e = ax - bx;
  if (e >= LengthTolerance) return true;
  if (e <= -LengthTolerance) return false;
  e = ay - by;
  if (e >= LengthTolerance) return true;
  if (e <= -LengthTolerance) return false;
  return az - bz >= LengthTolerance;
}

}  // namespace detail
}  // namespace kestor::geometry
