/*
 * Builds oriented planes from points and computes their relations to boxes, segments, lines,
 * circles and other planes. The least-squares fits share one solver over coordinate moments, with
 * the point forms adding centring, orientation and a residual test around it. The queries rest on
 * the signed Value, which is a true distance only while (a, b, c) has unit length. Line
 * intersections all pass through one parameter test that rejects near-parallel input, and circle
 * intersections first reduce to the line where two planes meet. Common points of many planes come
 * from normal equations solved by elimination.
 */
#include "Plane3d.h"

#include "Circle3d.h"
#include "Line3d.h"

#include <algorithm>
#include <utility>

namespace kestor::geometry {

namespace {

// The least-squares fit shared by the point and the sum forms: the dominant axis of the centred
// moments gets normal component 1. Writes (a, b, c) and d without the centroid term.
bool FitFromSums(double sxx, double syy, double szz, double sxy, double sxz, double syz, double sx, double sy,
                 double sz, double n, CPlane3d& out)
{
  // Subtracting the product of sums over n gives moments about the centroid, so raw and already
  // centred sums both work.
  const double cxx = sxx - (sx * sx) / n;
  const double cyy = syy - (sy * sy) / n;
  const double czz = szz - (sz * sz) / n;
  const double cxy = sxy - sx * sy / n;
  const double cxz = sxz - sx * sz / n;
  const double cyz = syz - sy * sz / n;

  // Each determinant belongs to solving for the normal with that axis fixed at 1. The largest
  // gives the most stable division, and a vertical plane, for which dz is 0, is solved through
  // another axis. Collinear points make all three vanish, and the fit fails.
  const double dz = cxx * cyy - cxy * cxy;
  const double dy = cxx * czz - cxz * cxz;
  const double dx = cyy * czz - cyz * cyz;

  CVector3d normal;
  if (std::fabs(dz) >= std::fabs(dy) && std::fabs(dz) >= std::fabs(dx)) {
    if (std::fabs(dz) < MinLength) return false;
    normal = {-(cxz * cyy - cyz * cxy) / dz, -(cyz * cxx - cxz * cxy) / dz, 1.0};
  } else if (std::fabs(dy) >= std::fabs(dx)) {
    if (std::fabs(dy) < MinLength) return false;
    normal = {-(cxy * czz - cyz * cxz) / dy, 1.0, -(cyz * cxx - cxz * cxy) / dy};
  } else {
    if (std::fabs(dx) < MinLength) return false;
    normal = {1.0, -(cxy * czz - cyz * cxz) / dx, -(cxz * cyy - cyz * cxy) / dx};
  }

  const double length = normal.Length();
  out.a = normal.x / length;
  out.b = normal.y / length;
  out.c = normal.z / length;
  // Puts the plane through the mean of the summed coordinates; with centred sums this is only the
  // small rounding remainder.
  out.d = -(normal.Dot(CVector3d(sx, sy, sz)) / n) / length;
  return true;
}

}  // namespace

CPlane3d CPlane3d::FromThreePoints(const CPoint3d& p0, const CPoint3d& p1, const CPoint3d& p2)
{
  // Seen from the positive side the points run counterclockwise: (0, 0, 0), (1, 0, 0), (0, 1, 0)
  // give the normal (0, 0, 1).
  const CUnitVector3d normal((p1 - p0).CrossProduct(p2 - p0));
  CPlane3d plane;
  plane.SetPointNormal(p0, normal);
  return plane;
}

bool CPlane3d::FitToPoints(const CPoint3d* points, std::size_t n)
{
  if (n < 3) return false;
  // Centred in two passes, so that far-off coordinates do not swamp the moments.
  CVector3d sums;
  for (std::size_t i = 0; i < n; ++i) {
    sums.x += points[i].x;
    sums.y += points[i].y;
    sums.z += points[i].z;
  }
  if (!FitToPointsWithSums(points, n, sums)) return false;
  // One outlier is enough to reject the fit, however small the average error. The plane has been
  // stored by then, so a caller can still inspect it after this failure.
  for (std::size_t i = 0; i < n; ++i) {
    if (std::fabs(Value(points[i])) > LengthTolerance) return false;
  }
  return true;
}

bool CPlane3d::FitToPointsWithSums(const CPoint3d* points, std::size_t n, const CVector3d& sums)
{
  if (n < 3) return false;
  const double inv = 1.0 / static_cast<double>(n);
  const double gx = sums.x * inv;
  const double gy = sums.y * inv;
  const double gz = sums.z * inv;

  // The moments and the turn of the point order (for the normal's sense) in one pass.
  double count = 0.0, sx = 0.0, sy = 0.0, sz = 0.0, sxx = 0.0, syy = 0.0, szz = 0.0, sxy = 0.0, sxz = 0.0,
         syz = 0.0;
  CVector3d turn;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = points[i].x - gx;
    const double y = points[i].y - gy;
    const double z = points[i].z - gz;
    count += 1.0;
    sx += x;
    sy += y;
    sz += z;
    sxx += x * x;
    syy += y * y;
    szz += z * z;
    sxy += x * y;
    sxz += x * z;
    syz += y * z;
    // Sums the cross products of a triangle fan from the first point. Parts of a concave outline
    // that turn the other way cancel, leaving the overall sense.
    if (i >= 2) turn += (points[i - 1] - points[0]).CrossProduct(points[i] - points[0]);
  }

  CPlane3d fit;
  if (!FitFromSums(sxx, syy, szz, sxy, sxz, syz, sx, sy, sz, count, fit)) return false;
  // The fit was made in coordinates shifted by the centroid, so d is moved back to the original
  // ones.
  fit.d = fit.d - (fit.a * gx + fit.b * gy + fit.c * gz);

  // The normal follows the right-hand rule of the point order.
  if (fit.Normal().Dot(turn) < 0.0) fit.Reverse();
  *this = fit;
  return true;
}

// The sums come in a different order than FitFromSums takes them. All are doubles, so a mixed-up
// argument would compile without complaint.
bool CPlane3d::FitToSums(double sxx, double syy, double szz, double n, double sxy, double sxz, double sx, double syz,
                         double sy, double sz)
{
  return FitFromSums(sxx, syy, szz, sxy, sxz, syz, sx, sy, sz, n, *this);
}

bool CPlane3d::FromPolygon(const CPoint3d* points, std::size_t n)
{
  if (n < 3) return false;

  auto coordinate = [points](std::size_t i, int axis) {
    return axis == 0 ? points[i].x : axis == 1 ? points[i].y : points[i].z;
  };
  std::size_t lowest[3] = {0, 0, 0};
  std::size_t highest[3] = {0, 0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      const double v = coordinate(i, axis);
      if (v < coordinate(lowest[axis], axis)) lowest[axis] = i;
      if (v > coordinate(highest[axis], axis)) highest[axis] = i;
    }
  }
  double range[3];
  for (int axis = 0; axis < 3; ++axis) range[axis] = coordinate(highest[axis], axis) - coordinate(lowest[axis], axis);
  // The widest axis gives a long baseline and so a steady direction; on a tie the lower axis wins.
  // Ranges 4, 4, 1 choose x.
  const int axis = range[2] > std::max(range[0], range[1]) ? 2 : range[1] > range[0] ? 1 : 0;

  std::size_t i0 = lowest[axis];
  std::size_t i1 = highest[axis];
  // The same index for both extremes means that the points do not differ along the widest axis, so
  // they all coincide.
  if (i0 == i1) return false;
  if (i0 > i1) std::swap(i0, i1);

  CUnitVector3d e;
  if (e.SetFromPoints(points[i1], points[i0]) < MinLength) return false;

  double farthest = 0.0;
  std::size_t k = 0;
  CVector3d normal;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == i0 || i == i1) continue;
    // Since e has unit length, the length of the cross product is the point's distance from the
    // baseline. The farthest point gives the best-conditioned normal.
    const CVector3d cross = e.CrossProduct(points[i] - points[i1]);
    const double length = cross.Length();
    if (length > farthest) {
      farthest = length;
      k = i;
      normal = cross;
    }
  }
  if (farthest < MinLength) return false;

  normal /= farthest;
  // The cross product has the sense of the order i0, k, i1. If k lies outside that index range,
  // the polygon visits the three the other way round. Extremes lie on the convex hull, so this
  // also holds for flat concave outlines that do not cross themselves.
  if (!(i0 < k && k < i1)) normal.Reverse();
  SetPointNormal(points[i0], normal);
  return true;
}

CLine3d CPlane3d::ProjectLine(const CLine3d& line) const
{
  return {Project(line.origin), ProjectDirection(line.direction)};
}

CPoint2d CPlane3d::ToPlaneCoordinates(const CPoint3d& p) const
{
  // Canonicalizing a copy makes a plane and its reverse yield the same origin and axes, and leaves
  // this plane unchanged.
  CPlane3d canonical(*this);
  canonical.Canonicalize();
  const CPoint3d o = canonical.PointClosestToOrigin();
  CUnitVector3d xAxis, yAxis;
  canonical.Normal().GetArbitraryAxes(xAxis, yAxis);
  const CVector3d v = p - o;
  return {v.Dot(xAxis), v.Dot(yAxis)};
}

bool CPlane3d::IsEqual(const CPlane3d& other, bool respectOrientation, double t) const
{
  CPlane3d p(*this);
  if (!respectOrientation) {
    bool keep;
    // The sign of d tells opposite orientations apart only when d is clearly not 0; near the
    // origin the normals decide. For (0, 0, 1, -5) and (0, 0, -1, 5) the signs differ, so p is
    // reversed and then matches.
    if (std::fabs(d) >= LengthTolerance)
      keep = (d >= 0.0 && other.d >= 0.0) || (d < 0.0 && other.d < 0.0);
    else
      keep = Normal().Dot(other.Normal()) >= 0.0;
    if (!keep) p.Reverse();
  }
  return std::fabs(p.a - other.a) <= t && std::fabs(p.b - other.b) <= t && std::fabs(p.c - other.c) <= t &&
         std::fabs(p.d - other.d) <= t;
}

int CPlane3d::ClassifyBox(const CBoundingBox3d& box) const
{
  // Picks per axis the bound that makes Value smallest, so one corner speaks for all eight. The
  // opposite choice below gives the largest value; a box that just touches the plane counts as
  // straddling.
  const CPoint3d lowest(a >= 0.0 ? box.xmin : box.xmax, b >= 0.0 ? box.ymin : box.ymax,
                        c >= 0.0 ? box.zmin : box.zmax);
  if (Value(lowest) > 0.0) return 1;
  const CPoint3d highest(a >= 0.0 ? box.xmax : box.xmin, b >= 0.0 ? box.ymax : box.ymin,
                         c >= 0.0 ? box.zmax : box.zmin);
  if (Value(highest) < 0.0) return 2;
  return 3;
}

bool CPlane3d::IsBoxBelow(const CBoundingBox3d& box) const
{
  // Axis-aligned planes answer from one bound.
  if (std::fabs(c - 1.0) < LengthTolerance) return box.zmax + d <= -LengthTolerance;
  if (std::fabs(c + 1.0) < LengthTolerance) return box.zmin - d >= LengthTolerance;
  if (std::fabs(a - 1.0) < LengthTolerance) return box.xmax + d <= -LengthTolerance;
  if (std::fabs(a + 1.0) < LengthTolerance) return box.xmin - d >= LengthTolerance;
  if (std::fabs(b - 1.0) < LengthTolerance) return box.ymax + d <= -LengthTolerance;
  if (std::fabs(b + 1.0) < LengthTolerance) return box.ymin - d >= LengthTolerance;

  // The centre belongs to the box, so a positive value there settles the matter. A centre farther
  // below than the diagonal is long saves testing the corners.
  const double e = Value(box.Center());
  if (e > 0.0) return false;
  if (e * e > box.DiagonalSquared()) return true;
  for (int corner = 0; corner < 8; ++corner) {
    if (Value(box.Corner(corner)) > 0.0) return false;
  }
  return true;
}

int CPlane3d::ClipSegment(CPoint3d& p, CPoint3d& q) const
{
  const double vp = Value(p);
  const double vq = Value(q);
  if (vp > 0.0 && vq > 0.0) return 1;
  if (vp <= 0.0 && vq <= 0.0) return -1;
  const double e = std::fabs(vp) + std::fabs(vq);
  if (!(e < MinLength)) {
    // Each end is weighted by the other's distance: values 3 and -1 give a quarter of p plus three
    // quarters of q, where Value is 0. Only the positive end is replaced. If the kept end lies
    // exactly on the plane, the segment shrinks to that point.
    const CPoint3d crossing = CPoint3d::Combine(std::fabs(vq) / e, p, std::fabs(vp) / e, q);
    (vp > 0.0 ? p : q) = crossing;
  }
  return 0;
}

bool CPlane3d::IntersectParameterTol(const CLine3d& line, double& t, double limit) const
{
  const double k = Normal().Dot(line.direction);
  // Also guards the division, so limit must be greater than 0. On failure t is not written.
  if (limit > std::fabs(k)) return false;
  t = -Value(line.origin) / k;
  return true;
}

bool CPlane3d::IntersectParameter(const CLine3d& line, double& t) const
{
  return IntersectParameterTol(line, t, LengthToleranceSquared);
}

bool CPlane3d::IntersectLineTol(const CLine3d& line, CPoint3d& p, double limit) const
{
  double t;
  if (!IntersectParameterTol(line, t, limit)) return false;
  p = line.PointAt(t);
  return true;
}

bool CPlane3d::IntersectLine(const CLine3d& line, CPoint3d& p) const
{
  return IntersectLineTol(line, p, LengthToleranceSquared);
}

bool CPlane3d::IntersectPlane(const CPlane3d& other, CLine3d& line) const
{
  const CUnitVector3d dir(Normal().CrossProduct(other.Normal()));
  if (!dir.IsNonZero()) return false;
  // Starts from this plane's point nearest the origin and slides within the plane, at right angles
  // to the common direction, until it meets the other plane. For z = 0 and x = 5, w is (-1, 0, 0)
  // and m is -1, so the offset of -5 reaches (5, 0, 0).
  const CPoint3d p0(-d * a, -d * b, -d * c);
  const CUnitVector3d w(Normal().CrossProduct(dir));
  const double m = other.Normal().Dot(w);
  if (LengthToleranceSquared > std::fabs(m)) return false;
  line = CLine3d(p0.Offset(-other.Value(p0) / m, w), dir);
  return true;
}

int CPlane3d::IntersectCircle(const CCircle3d& circle, CPoint3d& p1, CPoint3d& p2) const
{
  CLine3d line;
  // Parallel planes give 0, and so do coinciding ones, even though the whole circle then lies in
  // the plane.
  if (!IntersectPlane(circle.plane, line)) return 0;
  return line.IntersectCircle(circle, p1, p2);
}

int CPlane3d::IntersectCircle(const CCircle3d& circle, double& a1, double& a2, CPoint3d* p1, CPoint3d* p2) const
{
  CLine3d line;
  if (!IntersectPlane(circle.plane, line)) return 0;
  return line.IntersectCircleAngles(circle, a1, a2, p1, p2);
}

bool SolveNormalEquations3(double saa, double sab, double sac, double sad, double sbb, double sbc, double sbd,
                           double scc, double scd, CPoint3d& p)
{
  // A vanishing saa means that no plane has an x component, so x is undetermined.
  if (std::fabs(saa) < MinLength) return false;
  const double pp = sbc - sac * sab / saa;
  const double q = sbb - sab * sab / saa;
  const double r = scc - sac * sac / saa;
  // Determinant of the 2 by 2 system left after eliminating x. For sums taken from real planes, q
  // = 0 forces pp = 0 and hence det = 0, so this test also covers the division by q below.
  const double det = pp * pp - r * q;
  if (std::fabs(det) < MinLength) return false;
  const double s = sbd - sad * sab / saa;
  const double z = -((pp * s - (scd - sad * sac / saa) * q) / det);
  const double y = -((z * pp + s) / q);
  const double x = -((y * sab + z * sac + sad) / saa);
  p = CPoint3d(x, y, z);
  return true;
}

bool IntersectPlanesLeastSquares(CPoint3d& p, const CPlane3d* planes, std::size_t n)
{
  if (n < 3) return false;
  double saa = 0.0, sab = 0.0, sac = 0.0, sad = 0.0, sbb = 0.0, sbc = 0.0, sbd = 0.0, scc = 0.0, scd = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const CPlane3d& pl = planes[i];
    saa += pl.a * pl.a;
    sab += pl.a * pl.b;
    sac += pl.a * pl.c;
    sad += pl.a * pl.d;
    sbb += pl.b * pl.b;
    sbc += pl.b * pl.c;
    sbd += pl.b * pl.d;
    scc += pl.c * pl.c;
    scd += pl.c * pl.d;
  }
  if (!SolveNormalEquations3(saa, sab, sac, sad, sbb, sbc, sbd, scc, scd, p)) return false;
  // The solution exists even for planes that miss each other, so each distance is checked. On this
  // failure p already holds the least-squares point.
  for (std::size_t i = 0; i < n; ++i) {
    if (planes[i].Distance(p) > LengthTolerance) return false;
  }
  return true;
}

bool IntersectPlanesLeastSquares(CPoint3d& p, const std::vector<CPlane3d>& planes)
{
  return IntersectPlanesLeastSquares(p, planes.data(), planes.size());
}

}  // namespace kestor::geometry
