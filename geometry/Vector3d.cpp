#include "Vector3d.h"

#include "UnitVector3d.h"

#include <algorithm>
#include <ostream>

namespace kestor::geometry {

double CVector3d::AngleBetween(const CVector3d& b) const
{
  const double d = Dot(b);
  if (std::fabs(d) < LengthTolerance) return HalfPiLiteral;
  const double la = Length();
  if (la < LengthTolerance) return 0.0;
  const double lb = b.Length();
  if (lb < LengthTolerance) return 0.0;
  return std::acos(std::clamp(d / la / lb, -1.0, 1.0));
}

void CVector3d::GetArbitraryAxes(CUnitVector3d& xAxis, CUnitVector3d& yAxis) const
{
  const CVector3d zRef(0.0, 0.0, 1.0), yRef(0.0, 1.0, 0.0);
  const CUnitVector3d reference(zRef);
  CUnitVector3d xa(reference.IsParallel(*this) ? yRef.CrossProduct(*this) : zRef.CrossProduct(*this));
  // The parallel test compares raw components, so a normal along z that is not of unit length
  // escapes it; its cross product with z vanishes and y must serve instead, or both axes are zero.
  if (!xa.IsNonZero() && IsNonZero()) xa = yRef.CrossProduct(*this);
  const CUnitVector3d ya(CrossProduct(xa));
  xAxis = xa;
  yAxis = ya;
}

std::ostream& operator<<(std::ostream& os, const CVector3d& v)
{
  return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

}  // namespace kestor::geometry
