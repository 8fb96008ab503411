/*
 * Trims, turns and tests the stretch tmin to tmax of a line. Where a change of direction must not
 * move the finite ends, they are first saved as points and measured again afterwards, since a
 * parameter means nothing without its direction. ToRay turns a half-bounded line into a plain ray,
 * and IntersectsBox uses that for rays but sorts segments by outcodes.
 */
#include "BoundedLine3d.h"

#include <utility>

namespace kestor::geometry {

void CBoundedLine3d::Reverse()
{
  const bool startBounded = IsStartBounded();
  const bool endBounded = IsEndBounded();
  const CPoint3d start = PointAt(tmin);
  const CPoint3d end = PointAt(tmax);
  direction.Reverse();
  // A finite end keeps its point; an unbounded one stays on its side of space.
  tmin = startBounded ? Parameter(start) : FarBound;
  tmax = endBounded ? Parameter(end) : -FarBound;
  // The range 2 to 5 comes back from the turn as -2 and -5, so the two must change places to give
  // -5 to -2.
  if (tmin > tmax) std::swap(tmin, tmax);
}

void CBoundedLine3d::SetEnd(const CPoint3d& p)
{
  tmax = Parameter(p);
  // With the start at 2 and P at -3 the range would run backwards; after the turn it is -2 to 3.
  if (IsStartBounded() && tmin > tmax) {
    // Run from the old start to P.
    const CPoint3d start = PointAt(tmin);
    direction.Reverse();
    tmin = Parameter(start);
    tmax = Parameter(p);
  }
}

void CBoundedLine3d::SetStart(const CPoint3d& p)
{
  tmin = Parameter(p);
  if (IsEndBounded() && tmin > tmax) {
    // Run from P to the old end.
    const CPoint3d end = PointAt(tmax);
    direction.Reverse();
    tmin = Parameter(p);
    tmax = Parameter(end);
  }
}

void CBoundedLine3d::SetDirection(const CUnitVector3d& dir)
{
  if (IsStartBounded()) {
    origin = PointAt(tmin);
    // The length is kept, 2 to 5 becoming 0 to 3, so this must come before tmin is zeroed.
    if (IsEndBounded()) tmax = tmax - tmin;
    tmin = 0.0;
  } else if (IsEndBounded()) {
    origin = PointAt(tmax);
    tmax = 0.0;
  }
  direction = dir;
}

bool CBoundedLine3d::ToRay(CLine3d& ray) const
{
  const bool startBounded = IsStartBounded();
  const bool endBounded = IsEndBounded();
  if (startBounded == endBounded) return false;
  if (startBounded)
    ray = CLine3d(PointAt(tmin), direction);
  else
    ray = CLine3d(PointAt(tmax), -direction);
  return true;
}

bool CBoundedLine3d::ClipToPlane(const CPlane3d& plane)
{
  double t;
  if (!PlaneParameter(plane, t)) return plane.Value(origin) > -LengthTolerance;
  // Along the normal the part beyond t is kept: 0 to 10 with t = 4 leaves 4 to 10, and against the
  // normal 0 to 4. The bound has moved even when the rest is too short and the result is false.
  if (plane.Normal().Dot(direction) > 0.0) {
    if (tmin > t) return true;
    if (t > tmax) return false;
    tmin = t;
    return std::fabs(t - tmax) >= LengthTolerance;
  }
  if (tmin > t) return false;
  if (t > tmax) return true;
  tmax = t;
  return std::fabs(tmin - t) >= LengthTolerance;
}

namespace {

// IntersectsBox builds these bits by shifting, 1 << axis for below and 8 << axis for above, so the
// order of the values matters.
enum : unsigned { kBelowX = 1, kBelowY = 2, kBelowZ = 4, kAboveX = 8, kAboveY = 16, kAboveZ = 32 };
constexpr unsigned kAxisBits[3] = {kBelowX | kAboveX, kBelowY | kAboveY, kBelowZ | kAboveZ};

// Strict comparisons: a point on a face is inside.
unsigned AxisCode(double v, double lo, double hi, unsigned below, unsigned above)
{
  return v < lo ? below : v > hi ? above : 0u;
}

unsigned OutCode(const CBoundingBox3d& box, const CPoint3d& p)
{
  return AxisCode(p.x, box.xmin, box.xmax, kBelowX, kAboveX) | AxisCode(p.y, box.ymin, box.ymax, kBelowY, kAboveY) |
         AxisCode(p.z, box.zmin, box.zmax, kBelowZ, kAboveZ);
}

}  // namespace

bool CBoundedLine3d::IntersectsBox(const CBoundingBox3d& box) const
{
  CPoint3d hit;
  int face;
  const bool startBounded = IsStartBounded();
  const bool endBounded = IsEndBounded();
  if (!startBounded && !endBounded) {
    return IntersectBoxAsRay(box, hit, face) || CLine3d(origin, -direction).IntersectBoxAsRay(box, hit, face);
  }
  if (!startBounded || !endBounded) {
    CLine3d ray;
    return ToRay(ray) && ray.IntersectBoxAsRay(box, hit, face);
  }

  const unsigned cs = OutCode(box, PointAt(tmin));
  const unsigned ce = OutCode(box, PointAt(tmax));
  if (cs == 0 || ce == 0) return true;
  if (cs & ce) return false;

  // Beyond faces of one axis only: the segment runs straight through the box.
  const unsigned f = cs | ce;
  for (unsigned bits : kAxisBits) {
    if ((f & ~bits) == 0) return true;
  }

  const double o[3] = {origin.x, origin.y, origin.z};
  const double dir[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {box.xmin, box.ymin, box.zmin};
  const double hi[3] = {box.xmax, box.ymax, box.zmax};
  for (int face = 0; face < 6; ++face) {
    const int axis = face % 3;
    const unsigned bit = 1u << face;
    if (!(f & bit) || std::fabs(dir[axis]) < LengthToleranceSquared) continue;
    const double plane = face < 3 ? lo[axis] : hi[axis];
    // One end lies beyond this face and the other does not, so t falls inside the segment without
    // a range check.
    const double t = (plane - o[axis]) / dir[axis];
    unsigned code = 0;
    // For the box 0 to 1 on each axis, the segment from (-1, 0.5, 0.5) to (0.5, 2, 0.5) meets x =
    // 0 at y = 1.5 and y = 1 at x = -0.5: a miss.
    for (int other = 0; other < 3; ++other) {
      if (other == axis) continue;
      code |= AxisCode(o[other] + t * dir[other], lo[other], hi[other], 1u << other, 8u << other);
    }
    if (code == 0) return true;
  }
  return false;
}

}  // namespace kestor::geometry
