#pragma once

#include "BoundingBox3d.h"
#include "Point2d.h"
#include "Point3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace kestor::geometry {

class CCircle3d;
class CLine3d;

// The oriented plane a x + b y + c z + d = 0. Points with a positive value lie on the side the
// normal (a, b, c) points to. A zero normal is the degenerate plane of collinear input.
class CPlane3d {
public:
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
  double d = 0.0;

  constexpr CPlane3d() = default;
  // Normalises all four numbers by 1/|(a, b, c)|; a normal too short to scale becomes (0, 0, 0).
  CPlane3d(double pa, double pb, double pc, double pd)
  {
    const double s = pa * pa + pb * pb + pc * pc;
    if (s > MinSquaredLength) {
      const double k = 1.0 / std::sqrt(s);
      a = pa * k;
      b = pb * k;
      c = pc * k;
      d = pd * k;
    } else {
      d = pd;
    }
  }

  // Takes stored numbers as they are when the normal already is of unit length.
  bool SetIfUnitNormal(double pa, double pb, double pc, double pd)
  {
    if (!(std::fabs(pa * pa + pb * pb + pc * pc - 1.0) < UnitLengthWindow)) return false;
    a = pa;
    b = pb;
    c = pc;
    d = pd;
    return true;
  }
  // The normal is taken as given.
  void SetPointNormal(const CPoint3d& p, const CVector3d& n)
  {
    a = n.x;
    b = n.y;
    c = n.z;
    d = -(n.x * p.x + n.y * p.y + n.z * p.z);
  }
  static CPlane3d FromThreePoints(const CPoint3d& p0, const CPoint3d& p1, const CPoint3d& p2);
  // Least-squares plane oriented by the point order; false when degenerate or when a point lies
  // farther than the tolerance from the (then still written) plane.
  bool FitToPoints(const CPoint3d* points, std::size_t n);
  // The same plane from the sums of the points' coordinates, added in point order, without the
  // residual test: for a caller that has the sums and tests the points itself.
  bool FitToPointsWithSums(const CPoint3d* points, std::size_t n, const CVector3d& sums);
  bool FitToPoints(const std::vector<CPoint3d>& points) { return FitToPoints(points.data(), points.size()); }
  // The same fit from raw (uncentred) sums, without orientation or residual test.
  bool FitToSums(double sxx, double syy, double szz, double n, double sxy, double sxz, double sx, double syz,
                 double sy, double sz);
  // Plane through the extremes of a polygon, oriented by the vertex order.
  bool FromPolygon(const CPoint3d* points, std::size_t n);
  bool FromPolygon(const std::vector<CPoint3d>& points) { return FromPolygon(points.data(), points.size()); }

  CVector3d Normal() const { return {a, b, c}; }
  // a x + b y + c z + d.
  double Value(const CPoint3d& p) const { return a * p.x + b * p.y + c * p.z + d; }
  double Distance(const CPoint3d& p) const { return std::fabs(Value(p)); }
  CPoint3d Project(const CPoint3d& p) const
  {
    const double v = Value(p);
    return {p.x - a * v, p.y - b * v, p.z - c * v};
  }
  // Unit direction of V within the plane; (0, 0, 0) along the normal. Equal to the projection of V
  // minus that of the origin, but without d: far from the origin the two projections cancel badly.
  CUnitVector3d ProjectDirection(const CVector3d& v) const
  {
    const double k = a * v.x + b * v.y + c * v.z;
    return CUnitVector3d(v.x - a * k, v.y - b * k, v.z - c * k);
  }
  CLine3d ProjectLine(const CLine3d& line) const;
  CPoint3d PointClosestToOrigin() const
  {
    if (std::fabs(d) < LengthTolerance) return {};
    return {-d * a, -d * b, -d * c};
  }

  void Offset(double e) { d -= e; }
  // Translate the plane by v (or by -v).
  CPlane3d& operator+=(const CVector3d& v)
  {
    d -= CUnitVector3d(a, b, c).Dot(v);
    return *this;
  }
  CPlane3d& operator-=(const CVector3d& v)
  {
    d += CUnitVector3d(a, b, c).Dot(v);
    return *this;
  }
  void Reverse()
  {
    a = -a;
    b = -b;
    c = -c;
    d = -d;
  }
  // The one orientation of a plane: the first of d, c, b, a that is not within tol of 0 is positive.
  void Canonicalize()
  {
    if (CanonicalFlips()) Reverse();
  }
  CUnitVector3d CanonicalNormal() const
  {
    CUnitVector3d n(a, b, c);
    if (CanonicalFlips()) n.Reverse();
    return n;
  }
  // Coordinates in a 2D frame that depends on the plane only, not on its orientation.
  CPoint2d ToPlaneCoordinates(const CPoint3d& p) const;

  bool IsValid() const { return IsFiniteNumber(a) && IsFiniteNumber(b) && IsFiniteNumber(c) && IsFiniteNumber(d); }
  bool IsEqual(const CPlane3d& other, bool respectOrientation, double t) const;
  // 1 wholly on the positive side, 2 wholly negative, 3 straddling; no tolerance.
  int ClassifyBox(const CBoundingBox3d& box) const;
  // The whole box at least tol on the negative side.
  bool IsBoxBelow(const CBoundingBox3d& box) const;
  // Keeps the part of PQ on the non-positive side: 1 wholly positive, -1 wholly kept, 0 clipped.
  int ClipSegment(CPoint3d& p, CPoint3d& q) const;

  // |n . D| below the limit counts as parallel.
  bool IntersectParameterTol(const CLine3d& line, double& t, double limit) const;
  bool IntersectParameter(const CLine3d& line, double& t) const;
  bool IntersectLineTol(const CLine3d& line, CPoint3d& p, double limit) const;
  bool IntersectLine(const CLine3d& line, CPoint3d& p) const;
  bool IntersectPointDirection(const CPoint3d& o, const CVector3d& dir, CPoint3d& p) const
  {
    const double k = a * dir.x + b * dir.y + c * dir.z;
    if (LengthToleranceSquared > std::fabs(k)) return false;
    p = o.Offset(-Value(o) / k, dir);
    return true;
  }
  bool IntersectPlane(const CPlane3d& other, CLine3d& line) const;
  // Through the line where this plane meets the circle's plane; 0 when the planes do not meet.
  int IntersectCircle(const CCircle3d& circle, CPoint3d& p1, CPoint3d& p2) const;
  int IntersectCircle(const CCircle3d& circle, double& a1, double& a2, CPoint3d* p1 = nullptr,
                      CPoint3d* p2 = nullptr) const;

private:
  bool CanonicalFlips() const
  {
    for (double v : {d, c, b, a}) {
      if (v >= LengthTolerance) return false;
      if (v <= -LengthTolerance) return true;
    }
    return false;
  }
};

// Least-squares common point of at least three planes; true when it lies within tol of every one.
bool IntersectPlanesLeastSquares(CPoint3d& p, const CPlane3d* planes, std::size_t n);
bool IntersectPlanesLeastSquares(CPoint3d& p, const std::vector<CPlane3d>& planes);
// The elimination behind it, on given sums of products of the plane coefficients.
bool SolveNormalEquations3(double saa, double sab, double sac, double sad, double sbb, double sbc, double sbd,
                           double scc, double scd, CPoint3d& p);

}  // namespace kestor::geometry
