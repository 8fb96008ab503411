#pragma once

#include "Circle3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Tolerance.h"
#include "Vector3d.h"

#include <cmath>
#include <vector>

namespace kestor::geometry {

// A circle with the angular interval from start to end, counter-clockwise about the normal.
class CArc3d : public CCircle3d {
public:
  double start = 0.0;
  double end = TwoPi;

  // The zero circle, from 0 to 2 pi.
  CArc3d() = default;
  // The full circle.
  explicit CArc3d(const CCircle3d& circle) : CCircle3d(circle) {}
  CArc3d(const CPoint3d& c, const CVector3d& x, const CVector3d& normal, double startAngle, double endAngle)
    : CCircle3d(c, x, normal), start(startAngle), end(endAngle)
  {
  }
  // From the start point counter-clockwise to the angle of the end point.
  CArc3d(const CPoint3d& c, const CPoint3d& startPoint, const CPoint3d& endPoint, const CVector3d& normal)
    : CCircle3d(c, startPoint - c, normal), end(AngleOf(endPoint))
  {
  }
  // From a through b to c.
  CArc3d(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c);
  CArc3d(const CArc3d&) = default;
  CArc3d& operator=(const CArc3d&) = default;
  ~CArc3d() override = default;

  // Every field as given.
  void SetData(const CPoint3d& c, const CVector3d& x, const CVector3d& y, const CPlane3d& p, double r,
               double startAngle, double endAngle)
  {
    center = c;
    xaxis = x;
    yaxis = y;
    plane = p;
    radius = r;
    start = startAngle;
    end = endAngle;
  }

  CPoint3d StartPoint() const { return PointAt(start); }
  CPoint3d EndPoint() const { return PointAt(end); }

  // Both angles almost 0, or, with checkSweep, a sweep of a whole turn.
  bool IsClosed(bool checkSweep) const
  {
    if (std::fabs(start) < LengthToleranceSquared && std::fabs(end) < LengthToleranceSquared) return true;
    return checkSweep && std::fabs(TwoPi - std::fabs(end - start)) < LengthToleranceSquared;
  }
  bool IsDegenerate() const { return std::fabs(start - end) < LengthTolerance; }
  bool IsValid() const { return IsFiniteNumber(start) && IsFiniteNumber(end) && CCircle3d::IsValid(); }
  // Angles within t, bounds included.
  bool IsIdentical(const CArc3d& other, double t) const
  {
    return CCircle3d::IsIdentical(other, t) && std::fabs(start - other.start) <= t && std::fabs(end - other.end) <= t;
  }
};

// count points center + r cos a x + r sin a y for a = 0, sweep / (count - 1), ... sweep; one point
// at angle 0 when count is 1.
void ArcPoints(const CPoint3d& center, const CVector3d& x, const CVector3d& y, double r, double sweep, int count,
               CPoint3d* points);
std::vector<CPoint3d> ArcPointList(const CPoint3d& center, const CVector3d& x, const CVector3d& y, double r,
                                   double sweep, int count);

}  // namespace kestor::geometry
