/*
 * Builds the arc through three points on top of the base circle, and samples evenly spaced points
 * along a sweep, into a caller's buffer or as a list.
 */
#include "Arc3d.h"

#include <cmath>

namespace kestor::geometry {

CArc3d::CArc3d(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c) : CCircle3d(FromThreePoints(a, b, c))
{
  const double through = AngleOf(b);
  end = AngleOf(c);
  // b lies beyond c counter-clockwise (only on the stand-in circle of collinear points): go the other way.
  if (through > end) {
    // Reversing the normal mirrors the angles: b at 180 and c at 90 degrees become 180 and 270, so
    // b then lies within the arc.
    plane.Reverse();
    yaxis = plane.Normal().CrossProduct(xaxis);
    end = TwoPi - end;
  }
}

void ArcPoints(const CPoint3d& center, const CVector3d& x, const CVector3d& y, double r, double sweep, int count,
               CPoint3d* points)
{
  // Both ends are sampled, so five points over 180 degrees stand 45 apart.
  const double step = count > 1 ? sweep / (count - 1) : 0.0;
  for (int i = 0; i < count; ++i) {
    const double a = i * step;
    const double rc = r * std::cos(a);
    const double rs = r * std::sin(a);
    points[i] = {center.x + rc * x.x + rs * y.x, center.y + rc * x.y + rs * y.y, center.z + rc * x.z + rs * y.z};
  }
}

std::vector<CPoint3d> ArcPointList(const CPoint3d& center, const CVector3d& x, const CVector3d& y, double r,
                                   double sweep, int count)
{
  std::vector<CPoint3d> points(count > 0 ? static_cast<std::size_t>(count) : 0);
  ArcPoints(center, x, y, r, sweep, count, points.data());
  return points;
}

}  // namespace kestor::geometry
