#pragma once

#include "Plane3d.h"
#include "Point3d.h"
#include "UnitVector3d.h"

#include <cstdint>

namespace kestor::geometry {

// Takes points one by one until three of them span a plane.
class CPlaneFromPoints {
public:
  CPoint3d first;
  CPoint3d second;
  CUnitVector3d dir1{0.0, 0.0, 1.0};
  CUnitVector3d dir2{0.0, 0.0, 1.0};
  int32_t state = 0;  // number of useful points so far, 0 to 3

  // False once the plane is spanned; points that add nothing are ignored.
  bool AddPoint(const CPoint3d& p);
  bool GetPlane(CPlane3d& plane) const;
};

}  // namespace kestor::geometry
