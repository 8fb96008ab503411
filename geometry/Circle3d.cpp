/*
 * Builds, maps and queries circles whose two axis vectors carry both size and start angle, so a
 * stretched circle is stored in the same fields. Whatever changes the center or axes must bring
 * radius and the plane offset back in step, mostly through Update. Angle and radial queries on an
 * ellipse go through UnitCircleMap: they are solved on the unit circle, where angles are true.
 */
#include "Circle3d.h"

#include "Line3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"

#include <cmath>

namespace kestor::geometry {

namespace {

// Whole turns are added or subtracted until the angle lies in [-eps, 2 pi + eps].
double WrapAngle(double a)
{
  // Values already in range come back untouched, the small overshoot included.
  if (a >= -LengthToleranceSquared && a <= TwoPi + LengthToleranceSquared) return a;
  if (!IsFiniteNumber(a)) return a;
  // Floor also lifts negative angles: -1 gives floor(-0.16) = -1 and so 5.28. The tests below
  // catch a result that rounding has pushed past an end.
  a -= TwoPi * std::floor(a / TwoPi);
  if (a > TwoPi + LengthToleranceSquared)
    a -= TwoPi;
  else if (a < -LengthToleranceSquared)
    a += TwoPi;
  return a;
}

}  // namespace

CCircle3d CCircle3d::FromThreePoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c)
{
  CCircle3d circle;
  const CUnitVector3d ab(b - a);
  const CUnitVector3d ac(c - a);
  if (ab.IsNonZero() && ac.IsNonZero() && CUnitVector3d(ab.CrossProduct(ac)).IsNonZero() &&
      circle.FitThreePoints(a, b, c))
    return circle;

  // The chord between the two points farthest apart, bulging 1e9 inches to one side.
  const double dab = a.DistanceSquared(b);
  const double dac = a.DistanceSquared(c);
  const double dbc = b.DistanceSquared(c);
  // The pair b, c stands unless another is longer. For x = 0, 1 and 3 the squares are 1, 9 and 4,
  // so a and c are taken.
  const CPoint3d* p = &b;
  const CPoint3d* q = &c;
  if (dab > dac && dab > dbc) {
    p = &a;
    q = &b;
  } else if (dac > dbc) {
    p = &a;
    q = &c;
  }
  const CUnitVector3d dir(*q - *p);
  const CUnitVector3d side(CVector3d(0.0, 0.0, 1.0).CrossProduct(dir));
  // A chord along z has no cross product with the z axis, hence the fixed normal for that case.
  const CVector3d normal = side.IsNonZero() ? CVector3d(CUnitVector3d(dir.CrossProduct(side))) : CVector3d(0.0, 1.0, 0.0);
  circle.plane.SetPointNormal(*p, normal);
  circle.center = CPoint3d::Midpoint(*p, *q) + 1e9 * normal.CrossProduct(dir);
  circle.xaxis = *p - circle.center;
  circle.Update(true);
  return circle;
}

bool CCircle3d::FitThreePoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c)
{
  // The bisector planes of ab and bc meet in the circle's axis, which pierces this plane at the
  // center. For (1, 0, 0), (0, 1, 0) and (-1, 0, 0) that is the origin, with radius 1. On failure
  // the plane has already been replaced, but center and axes have not.
  plane = CPlane3d::FromThreePoints(a, b, c);
  CPlane3d bisectorAB, bisectorBC;
  bisectorAB.SetPointNormal(CPoint3d::Midpoint(a, b), CUnitVector3d(b - a));
  bisectorBC.SetPointNormal(CPoint3d::Midpoint(b, c), CUnitVector3d(c - b));
  CLine3d axis;
  if (!bisectorAB.IntersectPlane(bisectorBC, axis)) return false;
  CPoint3d m;
  // Only a degenerate plane misses the axis, which runs along its normal.
  if (!plane.IntersectLine(axis, m)) return false;
  center = m;
  xaxis = a - center;
  Update(true);
  return true;
}

void CCircle3d::Transform(const CTransformation3d& transformation)
{
  transformation.TransformPoint(center);
  transformation.TransformPlane(plane);
  transformation.TransformVector(xaxis);
  transformation.TransformVector(yaxis);
  // A mirroring map can leave the normal on the wrong side of the mapped axes.
  if (xaxis.CrossProduct(yaxis).Dot(plane.Normal()) < 0.0) plane.Reverse();
  // Recomputing yaxis would make a circle of every ellipse: scaling the unit circle by 2 in x must
  // keep axes of length 2 and 1.
  Update(false);
}

bool CCircle3d::SetRadius(double r)
{
  // A circle without radius has no direction to scale.
  if (std::fabs(r) < LengthTolerance || radius < LengthTolerance) return false;
  // One factor for both axes: lengths 4 and 2 with r = 6 become 6 and 3.
  const double k = r / radius;
  xaxis *= k;
  yaxis *= k;
  radius = r;
  return true;
}

void CCircle3d::SetNormal(const CVector3d& normal)
{
  const double lengthSquared = normal.LengthSquared();
  if (lengthSquared > MinSquaredLength) {
    const double length = std::sqrt(lengthSquared);
    plane.a = normal.x / length;
    plane.b = normal.y / length;
    plane.c = normal.z / length;
    plane.d /= length;
  } else {
    // Too short a vector gives no direction, so the normal becomes zero and the offset stays.
    plane.a = plane.b = plane.c = 0.0;
  }
}

CPoint3d CCircle3d::PointAt(double angle) const
{
  const double a = WrapAngle(angle);
  const double c = std::cos(a);
  const double s = std::sin(a);
  return {center.x + c * xaxis.x + s * yaxis.x, center.y + c * xaxis.y + s * yaxis.y,
          center.z + c * xaxis.z + s * yaxis.z};
}

// The triple product shrinks with the axes as well as with the angle between them, so a
// perpendicular pair of length 0.0005 already fails.
bool CCircle3d::AxesSpanPlane() const
{
  return std::fabs(plane.Normal().Dot(xaxis.CrossProduct(yaxis))) >= LengthToleranceSquared;
}

CTransformation3d CCircle3d::UnitCircleMap() const
{
  // The scaling acts first.
  return CTransformation3d::FromAxes(CUnitVector3d(xaxis), CUnitVector3d(yaxis), plane.Normal(), center) *
         CTransformation3d::Scaling(xaxis.Length(), yaxis.Length(), 1.0);
}

double CCircle3d::AngleOf(const CPoint3d& p) const
{
  CCircle3d mapped;
  const CCircle3d* circle = this;
  CPoint3d q = p;
  // On an ellipse the stored angle is not the one seen from the center. With axes 2 and 1, angle
  // pi/4 lies at (1.41, 0.71), seen at about 27 degrees; the inverse map brings it back to 45.
  if (!IsCircular() && AxesSpanPlane()) {
    const CTransformation3d inverse = UnitCircleMap().Inverse();
    mapped = *this;
    mapped.Transform(inverse);
    inverse.TransformPoint(q);
    circle = &mapped;
  }
  const CUnitVector3d v(circle->plane.Project(q) - circle->center);
  // Sine and cosine both carry the length of xaxis, which therefore drops out for a unit normal.
  const double a = std::atan2(circle->plane.Normal().Dot(circle->xaxis.CrossProduct(v)), circle->xaxis.Dot(v));
  if (!IsFiniteNumber(a)) return 0.0;
  return WrapAngle(a);
}

CPoint3d CCircle3d::RadialPoint(const CPoint3d& p) const
{
  // P is not projected here, so it must lie in the plane for the result to be on the circle.
  if (IsCircular()) return center + radius * CVector3d(CUnitVector3d(p - center));
  const CTransformation3d map = UnitCircleMap();
  const CTransformation3d inverse = map.Inverse();
  CCircle3d mapped(*this);
  mapped.Transform(inverse);
  const CPoint3d q = inverse.TransformedPoint(p);
  // The map keeps straight lines through the center, so the result lies on the ray towards P but
  // is not in general the nearest point. With axes 2 and 1, (4, 2) gives (1.41, 0.71).
  return map.TransformedPoint(mapped.center + mapped.radius * CVector3d(CUnitVector3d(q - mapped.center)));
}

bool CCircle3d::IsCircular() const
{
  const double lx = xaxis.Length();
  const double ly = yaxis.Length();
  if (lx == 0.0 || ly == 0.0) return false;
  // Written as a negated "less than" so that a NaN length fails too.
  if (!(std::fabs(lx - ly) < LengthTolerance)) return false;
  const CVector3d ux = xaxis / lx;
  const CVector3d uy = yaxis / ly;
  if (!(std::fabs(ux.Dot(uy)) < LengthTolerance)) return false;
  return CUnitVector3d(ux.CrossProduct(uy)).IsParallel(plane.Normal());
}

// The default zero circle is not valid, as its axes span nothing.
bool CCircle3d::IsValid() const
{
  return center.IsValid() && xaxis.IsValid() && yaxis.IsValid() && plane.IsValid() && IsFiniteNumber(radius) &&
         AxesSpanPlane();
}

bool CCircle3d::IsEqual(const CCircle3d& other) const
{
  return center.IsEqual(other.center, LengthTolerance) && plane.IsEqual(other.plane, false, LengthTolerance) &&
         std::fabs(radius - other.radius) < LengthTolerance;
}

bool CCircle3d::IsIdentical(const CCircle3d& other, double t) const
{
  return center.IsEqual(other.center, t) && xaxis == other.xaxis && yaxis == other.yaxis &&
         plane.IsEqual(other.plane, true, t) && std::fabs(radius - other.radius) < t;
}

}  // namespace kestor::geometry
