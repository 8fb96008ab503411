/*
 * Computes where lines meet planes, other lines, segments, boxes and circles, plus the
 * closest-point arithmetic behind those answers. The line-to-line members go through
 * LineLineClosestPoints, which turns the parameters from LineLineParameters into points.
 * Parameters along a line are lengths because its direction is a unit vector, and several formulas
 * lean on that. Results come back through reference arguments, which some functions fill even when
 * they answer false or 0, so callers must go by the return value.
 */
#include "Line3d.h"

#include "Circle3d.h"
#include "Transformation3d.h"

#include <cmath>
#include <utility>

namespace kestor::geometry {

// Solves both plane equations with one coordinate set to 0, dividing by the largest cross
// component to keep the quotients stable. The divisor comes from the raw cross product, since the
// normalised direction has lost the determinant's scale. For x = 2 and z = 0 the cross is (0, -1,
// 0), so y is set to 0 and the origin becomes (2, 0, 0). Near-parallel planes leave the line
// unchanged.
bool CLine3d::FromPlanes(const CPlane3d& pa, const CPlane3d& pb)
{
  const CVector3d cross = pa.Normal().CrossProduct(pb.Normal());
  if (cross.Length() < MinLength) return false;
  direction = cross;
  // The point of the line where the coordinate along which it runs most steeply is 0.
  const double ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
  if (ax >= ay && ax >= az)
    origin = {0.0, (pa.c * pb.d - pb.c * pa.d) / cross.x, (pb.b * pa.d - pa.b * pb.d) / cross.x};
  else if (ay >= az)
    origin = {(pb.c * pa.d - pa.c * pb.d) / cross.y, 0.0, (pa.a * pb.d - pb.a * pa.d) / cross.y};
  else
    origin = {(pa.b * pb.d - pb.b * pa.d) / cross.z, (pb.a * pa.d - pa.a * pb.d) / cross.z, 0.0};
  return true;
}

bool CLine3d::ClosestPoints(const CLine3d& other, CPoint3d& p, CPoint3d& q) const
{
  return LineLineClosestPoints(origin, direction, other.origin, other.direction, p, q);
}

bool CLine3d::Intersect(const CLine3d& other, CPoint3d& x) const
{
  CPoint3d p, q;
  const bool crossing = ClosestPoints(other, p, q);
  x = CPoint3d::Midpoint(p, q);
  return crossing && p.IsEqual(q, LengthTolerance);
}

bool CLine3d::ParameterNearSegment(const CPoint3d& p, const CPoint3d& q, double& t) const
{
  const CVector3d s = q - p;
  // A segment this short has no usable direction, so its midpoint is tested as a single point.
  if (s.LengthSquared() < LengthToleranceSquared) {
    const CPoint3d m = CPoint3d::Midpoint(p, q);
    t = Parameter(m);
    return PointAt(t).IsEqual(m, LengthTolerance);
  }
  const CVector3d c = s.CrossProduct(direction);
  const double e = c.LengthSquared();
  if (std::fabs(e) < MinLength) {
    // Parallel: on the segment only when the segment lies on the line.
    t = Parameter(p);
    return PointAt(t).IsEqual(p, LengthTolerance);
  }
  // Fraction of PQ at which its carrier comes closest to this line. With the x axis and a segment
  // from (1, -1, 0) to (1, 3, 0), u is 0.25, x is (1, 0, 0) and t is 1.
  const double u = (c / e).Dot((origin - p).CrossProduct(direction));
  const CPoint3d x = p.Offset(u, s);
  // A fraction outside 0..1 still passes when the point is within tolerance of an end; otherwise t
  // stays unwritten.
  if ((u < 0.0 || u > 1.0) && !x.IsEqual(p, LengthTolerance) && !x.IsEqual(q, LengthTolerance)) return false;
  t = Parameter(x);
  return true;
}

bool CLine3d::IntersectBoxAsRay(const CBoundingBox3d& box, CPoint3d& hit, int& face) const
{
  face = 0;
  if (box.xmin > box.xmax) return false;

  const double o[3] = {origin.x, origin.y, origin.z};
  const double dir[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {box.xmin, box.ymin, box.zmin};
  const double hi[3] = {box.xmax, box.ymax, box.zmax};
  double candidate[3] = {0.0, 0.0, 0.0};
  int code[3] = {0, 0, 0};
  bool inside = true;
  // On each axis where the origin is outside, only the face on that side can be the entry. An
  // origin exactly on a face counts as inside for that axis.
  for (int i = 0; i < 3; ++i) {
    if (o[i] < lo[i]) {
      candidate[i] = lo[i];
      code[i] = 2 * i + 1;
      inside = false;
    } else if (o[i] > hi[i]) {
      candidate[i] = hi[i];
      code[i] = 2 * i + 2;
      inside = false;
    }
  }
  if (inside) {
    hit = origin;
    return true;
  }

  // The ray enters the box at the last of the candidate planes it reaches, hence the largest
  // parameter; -1 marks an axis without a reachable plane. For the unit cube, origin (-2, 0.5, -1)
  // and direction (0.8, 0, 0.6), x gives 2.5 and z about 1.67, so the hit is (0, 0.5, 0.5) on face
  // 1.
  double along[3];
  for (int i = 0; i < 3; ++i)
    along[i] = (code[i] == 0 || dir[i] == 0.0) ? -1.0 : (candidate[i] - o[i]) / dir[i];
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    if (along[i] > along[axis]) axis = i;
  }
  const double t = along[axis];
  if (t < 0.0) return false;

  double point[3];
  for (int i = 0; i < 3; ++i) {
    // Copying the face coordinate keeps the hit exactly on that face, free of rounding.
    if (i == axis) {
      point[i] = candidate[i];
      continue;
    }
    point[i] = o[i] + t * dir[i];
    if (point[i] < lo[i] || point[i] > hi[i]) return false;
  }
  hit = {point[0], point[1], point[2]};
  face = code[axis];
  return true;
}

// As the direction stays a unit vector, a scaling changes the parameters of the mapped points.
void CLine3d::Transform(const CTransformation3d& transformation)
{
  transformation.TransformPoint(origin);
  transformation.TransformUnitVector(direction);
}

int CLine3d::IntersectCircle(const CCircle3d& circle, CPoint3d& p1, CPoint3d& p2) const
{
  const double r2 = circle.radius * circle.radius;
  const CVector3d normal = circle.plane.Normal();
  if (origin.IsOnPlane(circle.plane) && direction.IsPerpendicular(normal)) {
    const CPoint3d foot = ClosestPoint(circle.center);
    const double f = circle.center.DistanceSquared(foot);
    // Tangency is decided on squared distances and before the square root, which then gets a
    // positive argument.
    if (std::fabs(f - r2) < LengthToleranceSquared) {
      p1 = foot;
      return 1;
    }
    if (f > r2) return 0;
    // Half the chord length: radius 5 with the foot 3 from the center gives 4. The chord direction
    // depends on which side the center lies, so p1 need not come first along the line.
    const double h = std::sqrt(r2 - f);
    // Through the center the line's own direction; otherwise the chord direction in the plane.
    const CVector3d along = f < LengthToleranceSquared
                              ? CVector3d(direction)
                              : CVector3d(CUnitVector3d(normal.CrossProduct(CUnitVector3d(circle.center - foot))));
    p1 = foot.Offset(-h, along);
    p2 = foot.Offset(h, along);
    return 2;
  }
  CPoint3d x;
  if (!circle.plane.IntersectLine(*this, x)) return 0;
  p1 = x;
  return std::fabs(x.DistanceSquared(circle.center) - r2) < LengthToleranceSquared ? 1 : 0;
}

namespace {

// Takes the sine from the cross product along the plane normal and the cosine from the dot
// product, so angles grow counter-clockwise about that normal, starting at xaxis.
double AngleOnCircle(const CCircle3d& circle, const CPoint3d& p)
{
  const CUnitVector3d v(p - circle.center);
  return std::atan2(circle.plane.Normal().Dot(circle.xaxis.CrossProduct(v)), circle.xaxis.Dot(v));
}

}  // namespace

int CLine3d::IntersectCircleAngles(const CCircle3d& circle, double& a1, double& a2, CPoint3d* p1, CPoint3d* p2) const
{
  CPoint3d q1, q2;
  // Local points stand in for omitted outputs, so the exchange below works either way.
  CPoint3d& r1 = p1 ? *p1 : q1;
  CPoint3d& r2 = p2 ? *p2 : q2;
  const int count = IntersectCircle(circle, r1, r2);
  if (count >= 1) a1 = AngleOnCircle(circle, r1);
  if (count == 2) {
    a2 = AngleOnCircle(circle, r2);
    // Angles and points are exchanged together, keeping r1 the point at a1: 3 and -1 become -1 and
    // 3.
    if (a2 < a1) {
      std::swap(a1, a2);
      std::swap(r1, r2);
    }
  }
  return count;
}

bool LineLineParameters(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2, double& t1,
                        double& t2)
{
  const CVector3d w = p1 - p2;
  const double g = d1.Dot(d2);
  // For unit directions this is the squared sine of the angle between the lines; other lengths
  // would spoil both the parallel test and the quotients.
  const double h = 1.0 - g * g;
  if (h < MinLength) {
    t1 = 0.0;
    t2 = w.Dot(d2);
    return false;
  }
  const double a = d1.Dot(w);
  const double b = d2.Dot(w);
  t1 = (b * g - a) / h;
  t2 = (b - a * g) / h;
  return true;
}

bool LineLineClosestPoints(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2,
                           CPoint3d& x1, CPoint3d& x2)
{
  double t1, t2;
  const bool crossing = LineLineParameters(p1, d1, p2, d2, t1, t2);
  x1 = p1.Offset(t1, d1);
  x2 = p2.Offset(t2, d2);
  return crossing;
}

// The parallel answer can be ignored: P1 and its foot on the second line are then a closest pair
// too.
double LineLineDistance(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2)
{
  CPoint3d x1, x2;
  LineLineClosestPoints(p1, d1, p2, d2, x1, x2);
  return x1.Distance(x2);
}

bool LineLineParametersFromPoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d,
                                  double& s, double& t)
{
  const CVector3d p43 = d - c;
  const CVector3d p21 = b - a;
  const CVector3d p13 = a - c;
  const double d4343 = p43.Dot(p43);
  const double d2121 = p21.Dot(p21);
  const double d4321 = p43.Dot(p21);
  const double d1343 = p13.Dot(p43);
  const double d1321 = p13.Dot(p21);
  // Scales with both squared lengths, so no unit directions are needed. For A (0, 0, 0), B (2, 0,
  // 0), C (1, -1, 0), D (1, 3, 0) it is 64, giving s = 0.5 and t = 0.25.
  const double m = d2121 * d4343 - d4321 * d4321;
  if (m < MinLength) {
    s = 0.0;
    t = d1343;
    return false;
  }
  s = (d1343 * d4321 - d1321 * d4343) / m;
  t = (d1343 * d2121 - d1321 * d4321) / m;
  return true;
}

int ClosestPointOnSegmentToLine(const CPoint3d& p, const CPoint3d& q, const CPoint3d& o, const CVector3d& d,
                                CPoint3d& x)
{
  const CVector3d s = q - p;
  const double h = d.Dot(s);
  // Squared length of the part of PQ perpendicular to d, which must be a unit vector. It is also
  // tiny for a very short segment, which then takes the parallel branch and yields the end nearer
  // to o, or q on a tie.
  const double l = s.LengthSquared() - h * h;
  if (l < MinLength) {
    x = q.DistanceSquared(o) > p.DistanceSquared(o) ? p : q;
    return 0;
  }
  const CVector3d op = o - p;
  const double u = (op.Dot(s) - d.Dot(op) * h) / l;
  if (u < 0.0) {
    x = p;
    return 1;
  }
  if (u > 1.0) {
    x = q;
    return 2;
  }
  x = CPoint3d::Combine(1.0 - u, p, u, q);
  return 3;
}

// The result is not clamped; values below 0 or above 1 tell callers which end x lies beyond.
double SegmentParameter(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x)
{
  const CVector3d s = q - p;
  const double l = s.LengthSquared();
  if (l < LengthToleranceSquared) return 0.0;
  return (x - p).Dot(s) / l;
}

bool IsPointOnSegment(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x, double t)
{
  const double u = SegmentParameter(p, q, x);
  if (u < 0.0) return x.IsEqual(p, t);
  if (u > 1.0) return x.IsEqual(q, t);
  return x.IsEqual(CPoint3d::Combine(1.0 - u, p, u, q), t);
}

bool IsPointOverSegment(const CPoint3d& x, const CPoint3d& p, const CPoint3d& q)
{
  const double u = SegmentParameter(p, q, x);
  if (u < 0.0) return x.IsEqual(p, LengthTolerance);
  if (u > 1.0) return x.IsEqual(q, LengthTolerance);
  return true;
}

bool IsNearLine(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x, double d)
{
  const CVector3d s = q - p;
  if (s.LengthSquared() < d * d) return true;
  // Measures to the infinite carrier, so a point far past either end can still be near.
  return x.DistanceToLineSquared(p, CUnitVector3d(s)) < d * d;
}

}  // namespace kestor::geometry
