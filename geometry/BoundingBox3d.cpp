/*
 * Holds the longer box operations: thickening flat axes, picking a face, measuring to the farthest
 * corner and clipping a segment. The first three treat the axes separately. ClipSegment instead
 * walks P along PQ from face to face, working out its outcode again after each move, until P is
 * inside or shares an outer side with Q.
 */
#include "BoundingBox3d.h"

#include <algorithm>

namespace kestor::geometry {

namespace {

void ThickenAxis(double& lo, double& hi, double extent, double thickness)
{
  // The second test leaves an empty axis alone, whatever extent was measured for it.
  if (extent < LengthTolerance && !(hi < lo)) {
    lo -= thickness;
    hi += thickness;
  }
}

double FartherSquared(double v, double lo, double hi)
{
  const double d = std::max(std::fabs(v - lo), std::fabs(v - hi));
  return d * d;
}

}  // namespace

void CBoundingBox3d::ThickenFlatAxes(double f)
{
  const double ex = detail::RangeExtent(xmin, xmax);
  const double ey = detail::RangeExtent(ymin, ymax);
  const double ez = detail::RangeExtent(zmin, zmax);
  // All extents are measured before an axis changes. A 10 by 4 by 0 box with f = 0.01 gets z from
  // -0.1 to 0.1 about its plane; a single point has thickness 0 and stays flat.
  const double thickness = f * std::max({ex, ey, ez});
  ThickenAxis(xmin, xmax, ex, thickness);
  ThickenAxis(ymin, ymax, ey, thickness);
  ThickenAxis(zmin, zmax, ez, thickness);
}

void CBoundingBox3d::GetFace(int face, CPoint3d& point, CUnitVector3d& normal) const
{
  point = Center();
  CVector3d n;
  switch (face) {
  case 1: point.x = xmin; n = {-1.0, 0.0, 0.0}; break;
  case 2: point.x = xmax; n = {1.0, 0.0, 0.0}; break;
  case 3: point.y = ymin; n = {0.0, -1.0, 0.0}; break;
  case 4: point.y = ymax; n = {0.0, 1.0, 0.0}; break;
  case 5: point.z = zmin; n = {0.0, 0.0, -1.0}; break;
  case 6: point.z = zmax; n = {0.0, 0.0, 1.0}; break;
  default: return;
  }
  normal = n;
}

// The farther bound on each axis together names the farthest corner: from (1, 1, 1) in a cube from
// 0 to 4 it is 9 + 9 + 9 = 27.
double CBoundingBox3d::FarthestCornerDistanceSquared(const CPoint3d& p) const
{
  return FartherSquared(p.x, xmin, xmax) + FartherSquared(p.y, ymin, ymax) + FartherSquared(p.z, zmin, zmax);
}

namespace {

enum : unsigned { kLeft = 1, kRight = 2, kFront = 4, kBack = 8, kBottom = 16, kTop = 32 };

unsigned ClipOutCode(const CBoundingBox3d& b, const CPoint3d& p)
{
  unsigned code = 0;
  if (p.x < b.xmin) code |= kLeft;
  else if (p.x > b.xmax) code |= kRight;
  if (p.y < b.ymin) code |= kFront;
  else if (p.y > b.ymax) code |= kBack;
  if (p.z < b.zmin) code |= kBottom;
  else if (p.z > b.zmax) code |= kTop;
  return code;
}

// Sets P's coordinate c0 to the face value; c1 and c2 follow along PQ unless PQ runs almost parallel
// to the face.
void MoveOntoFace(double face, double& c0, double& c1, double& c2, double q0, double q1, double q2)
{
  const double denominator = q0 - c0;
  if (std::fabs(denominator) >= LengthTolerance) {
    const double ratio = (face - c0) / denominator;
    c1 += ratio * (q1 - c1);
    c2 += ratio * (q2 - c2);
  }
  // Stored exactly, not interpolated, so that the strict comparisons in ClipOutCode see P as no
  // longer beyond this face.
  c0 = face;
}

}  // namespace

bool CBoundingBox3d::ClipSegment(CPoint3d& p, const CPoint3d& q) const
{
  unsigned cp = ClipOutCode(*this, p);
  if (cp == 0) return true;
  const unsigned cq = ClipOutCode(*this, q);
  // P stays where it is, outside the box, when only Q is inside.
  if (cq == 0) return true;
  if (cp & cq) return false;
  for (int move = 0; move < 6; ++move) {
    // Isolates the lowest set bit, so x faces go before y and z: code 18 (right and bottom) gives
    // 2.
    const unsigned bit = cp & (~cp + 1u);
    switch (bit) {
    case kLeft: MoveOntoFace(xmin, p.x, p.y, p.z, q.x, q.y, q.z); break;
    case kRight: MoveOntoFace(xmax, p.x, p.y, p.z, q.x, q.y, q.z); break;
    case kFront: MoveOntoFace(ymin, p.y, p.x, p.z, q.y, q.x, q.z); break;
    case kBack: MoveOntoFace(ymax, p.y, p.x, p.z, q.y, q.x, q.z); break;
    case kBottom: MoveOntoFace(zmin, p.z, p.x, p.y, q.z, q.x, q.y); break;
    default: MoveOntoFace(zmax, p.z, p.x, p.y, q.z, q.x, q.y); break;
    }
    cp = ClipOutCode(*this, p);
    if (cp == 0) return true;
    // By now P may have been moved although the answer is a miss.
    if (cp & cq) return false;
  }
  return false;
}

}  // namespace kestor::geometry
