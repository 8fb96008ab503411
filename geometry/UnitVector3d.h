#pragma once

#include "Point3d.h"
#include "Vector3d.h"

namespace kestor::geometry {

// A direction: of unit length, or exactly (0, 0, 0) for no direction. Construction and assignment
// from any vector normalise; direct writes to the components are not renormalised.
class CUnitVector3d : public CVector3d {
public:
  constexpr CUnitVector3d() = default;
  explicit CUnitVector3d(const CVector3d& v) : CVector3d(v) { Normalize(); }
  CUnitVector3d(double vx, double vy, double vz) : CVector3d(vx, vy, vz) { Normalize(); }

  CUnitVector3d& operator=(const CVector3d& v)
  {
    CVector3d::operator=(v);
    Normalize();
    return *this;
  }

  // Direction from a to b.
  static CUnitVector3d FromPoints(const CPoint3d& a, const CPoint3d& b) { return CUnitVector3d(b - a); }
  // Direction of the sum of the two position vectors.
  static CUnitVector3d FromSum(const CPoint3d& a, const CPoint3d& b)
  {
    return CUnitVector3d(a.x + b.x, a.y + b.y, a.z + b.z);
  }

  // Vectors already of unit length are kept bit for bit.
  bool Normalize()
  {
    const double s = LengthSquared();
    if (s < MinSquaredLength) {
      x = y = z = 0.0;
      return false;
    }
    if (std::fabs(s - 1.0) <= MinSquaredLength) return true;
    const double k = 1.0 / std::sqrt(s);
    x *= k;
    y *= k;
    z *= k;
    return true;
  }

  // Divides by the length; answers the length before, or 0 when the vector was zeroed.
  double Set(double vx, double vy, double vz)
  {
    x = vx;
    y = vy;
    z = vz;
    double length = 0.0;
    return NormalizeGetLength(length) ? length : 0.0;
  }
  double SetFromPoints(const CPoint3d& a, const CPoint3d& b)
  {
    const CVector3d v = b - a;
    return Set(v.x, v.y, v.z);
  }
  // Takes stored numbers as they are when they already are of unit length.
  bool SetIfUnit(double vx, double vy, double vz)
  {
    if (!(std::fabs(vx * vx + vy * vy + vz * vz - 1.0) < UnitLengthWindow)) return false;
    x = vx;
    y = vy;
    z = vz;
    return true;
  }

  CUnitVector3d& Reverse()
  {
    CVector3d::Reverse();
    return *this;
  }
  CUnitVector3d operator-() const
  {
    CUnitVector3d r;
    r.x = -x;
    r.y = -y;
    r.z = -z;
    return r;
  }

  // Components compared raw, so only meaningful for unit vectors.
  bool IsParallel(const CVector3d& b) const { return IsEqual(b, LengthTolerance) || IsEqual(-b, LengthTolerance); }
  bool IsValid() const
  {
    return CVector3d::IsValid() && std::fabs(LengthSquared() - 1.0) < LengthToleranceSquared;
  }

  // Radians in [0, pi]; the operands are taken to be unit vectors.
  double AngleTo(const CVector3d& b) const
  {
    const double c = Dot(b);
    if (c >= 1.0) return 0.0;
    if (c <= -1.0) return Pi;
    return std::acos(c);
  }
  // Counter-clockwise about this axis from a to b, in [0, 2 pi).
  double AngleAround(const CVector3d& a, const CVector3d& b) const;

  // These would break the unit length; the results of the free operators are plain vectors.
  CUnitVector3d& operator+=(const CVector3d&) = delete;
  CUnitVector3d& operator-=(const CVector3d&) = delete;
  CUnitVector3d& operator*=(double) = delete;
  CUnitVector3d& operator/=(double) = delete;
  bool SetLength(double) = delete;
};

}  // namespace kestor::geometry
