/*
 * Collects points until three that are not in line are held as one point and two directions, whose
 * cross product gives the normal; GetPlane fails until AddPoint has reached state 3.
 */
#include "PlaneFromPoints.h"

namespace kestor::geometry {

bool CPlaneFromPoints::AddPoint(const CPoint3d& p)
{
  switch (state) {
  case 0:
    first = p;
    state = 1;
    return true;
  case 1:
    if (p.IsEqual(first, LengthTolerance)) return true;
    second = p;
    dir1 = CUnitVector3d::FromPoints(first, second);
    state = 2;
    return true;
  case 2: {
    // Squared distance of P from the line of the first two points.
    const CVector3d v = p - second;
    const double along = v.Dot(dir1);
    if (v.LengthSquared() - along * along > MinLength) {
      dir2 = v;
      state = 3;
    }
    return true;
  }
  default:
    return false;
  }
}

bool CPlaneFromPoints::GetPlane(CPlane3d& plane) const
{
  // Both failure exits leave the caller's plane untouched.
  if (state < 3) return false;
  const CUnitVector3d normal(dir1.CrossProduct(dir2));
  if (!normal.IsNonZero()) return false;
  plane.SetPointNormal(first, normal);
  return true;
}

}  // namespace kestor::geometry
