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
  // The parallel test compares components, so it looks at the direction of n only: a longer
  // normal along z must switch the reference as well, or both axes would come out zero.
  CUnitVector3d reference(0.0, 0.0, 1.0);
  if (reference.IsParallel(CUnitVector3d(*this))) reference = CUnitVector3d(0.0, 1.0, 0.0);
  const CUnitVector3d xa(reference.CrossProduct(*this));
  const CUnitVector3d ya(CrossProduct(xa));
  xAxis = xa;
  yAxis = ya;
}

std::ostream& operator<<(std::ostream& os, const CVector3d& v)
{
  return os << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

}  // namespace kestor::geometry
