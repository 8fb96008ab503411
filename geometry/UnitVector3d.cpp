#include "UnitVector3d.h"

namespace kestor::geometry {

double CUnitVector3d::AngleAround(const CVector3d& a, const CVector3d& b) const
{
  // Both directions projected onto the plane normal to this axis.
  const CUnitVector3d pa(CrossProduct(a).CrossProduct(*this));
  if (!pa.IsNonZero()) return 0.0;
  const CUnitVector3d pb(CrossProduct(b).CrossProduct(*this));
  if (!pb.IsNonZero()) return 0.0;
  const double angle = pa.AngleTo(pb);
  if (pa.CrossProduct(pb).Dot(*this) < 0.0) return TwoPi - angle;
  return angle;
}

}  // namespace kestor::geometry
