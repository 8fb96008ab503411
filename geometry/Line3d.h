#pragma once

#include "BoundingBox3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

namespace kestor::geometry {

class CCircle3d;
class CTransformation3d;

// The infinite line origin + t direction; read as a ray it is the half line t >= 0.
class CLine3d {
public:
  CPoint3d origin;
  CUnitVector3d direction{0.0, 0.0, 1.0};

  CLine3d() = default;
  CLine3d(const CPoint3d& o, const CUnitVector3d& dir) : origin(o), direction(dir) {}

  static CLine3d FromPoints(const CPoint3d& p, const CPoint3d& q) { return {p, CUnitVector3d(q - p)}; }
  // The line where two planes meet; false when they are parallel.
  bool FromPlanes(const CPlane3d& pa, const CPlane3d& pb);

  CPoint3d PointAt(double t) const { return origin.Offset(t, direction); }
  double Parameter(const CPoint3d& p) const { return (p - origin).Dot(direction); }
  CPoint3d ClosestPoint(const CPoint3d& p) const { return PointAt(Parameter(p)); }

  bool IsEqual(const CLine3d& other, double t) const
  {
    return origin.IsEqual(other.origin, t) && direction.IsEqual(other.direction, t);
  }
  // The same carrier, whatever the origins and orientations.
  bool operator==(const CLine3d& other) const
  {
    return origin.IsOnLine(other) && direction.IsParallel(other.direction);
  }
  bool IsOnPlane(const CPlane3d& plane) const
  {
    return origin.IsOnPlane(plane) && std::fabs(direction.Dot(plane.Normal())) < LengthTolerance;
  }
  bool IsValid() const { return origin.IsValid() && direction.IsValid(); }

  // False when the lines are parallel.
  bool ClosestPoints(const CLine3d& other, CPoint3d& p, CPoint3d& q) const;
  // The midpoint of the closest points is always written; true only for non-parallel lines that meet.
  bool Intersect(const CLine3d& other, CPoint3d& x) const;
  bool PlaneParameter(const CPlane3d& plane, double& t) const { return plane.IntersectParameter(*this, t); }
  bool IntersectPlane(const CPlane3d& plane, CPoint3d& p) const { return plane.IntersectLine(*this, p); }

  bool ParameterAtHeight(double z, double& t) const
  {
    if (std::fabs(direction.z) < MinLength) return false;
    t = (z - origin.z) / direction.z;
    return true;
  }
  bool PointAtHeight(double z, CPoint3d& p) const
  {
    double t;
    if (!ParameterAtHeight(z, t)) return false;
    p = PointAt(t);
    return true;
  }

  // Line parameter of the point nearest to segment PQ, when that point is taken as on the segment.
  bool ParameterNearSegment(const CPoint3d& p, const CPoint3d& q, double& t) const;
  // Face codes 1..6 for xmin, xmax, ymin, ymax, zmin, zmax; 0 when the origin lies inside.
  bool IntersectBoxAsRay(const CBoundingBox3d& box, CPoint3d& hit, int& face) const;

  // The direction is mapped as a vector and normalised again.
  void Transform(const CTransformation3d& transformation);

  // 0, 1 or 2 points. A line in the circle's plane meets it in up to two points; any other line
  // counts once when it crosses the plane on the circle. p1 may be written even when 0 is answered.
  int IntersectCircle(const CCircle3d& circle, CPoint3d& p1, CPoint3d& p2) const;
  // The same count, with the angles of the points on the circle in (-pi, pi], a1 <= a2 (points
  // exchanged with them). Only a1 is written for one point.
  int IntersectCircleAngles(const CCircle3d& circle, double& a1, double& a2, CPoint3d* p1 = nullptr,
                            CPoint3d* p2 = nullptr) const;
};

// Parameters of the closest points of two lines with unit directions; false (t1 = 0, t2 the foot
// of P1) when parallel.
bool LineLineParameters(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2, double& t1,
                        double& t2);
bool LineLineClosestPoints(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2,
                           CPoint3d& x1, CPoint3d& x2);
double LineLineDistance(const CPoint3d& p1, const CVector3d& d1, const CPoint3d& p2, const CVector3d& d2);
// Lines A + s (B - A) and C + t (D - C); the parallel threshold is absolute.
bool LineLineParametersFromPoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d,
                                  double& s, double& t);
// Point of segment PQ closest to the line (O, D): 0 parallel, 1 at P, 2 at Q, 3 inside.
int ClosestPointOnSegmentToLine(const CPoint3d& p, const CPoint3d& q, const CPoint3d& o, const CVector3d& d,
                                CPoint3d& x);
double SegmentParameter(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x);
bool IsPointOnSegment(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x, double t);
// Whether X projects onto segment PQ (or onto an end within tol), whatever its distance.
bool IsPointOverSegment(const CPoint3d& x, const CPoint3d& p, const CPoint3d& q);
bool IsNearLine(const CPoint3d& p, const CPoint3d& q, const CPoint3d& x, double d);

}  // namespace kestor::geometry
