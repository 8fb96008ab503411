#pragma once

#include "Plane3d.h"
#include "Point3d.h"
#include "Tolerance.h"
#include "Vector3d.h"

namespace kestor::geometry {

class CTransformation3d;

// A circle in space, or an ellipse once a non-uniform transformation has acted on it. The point at
// angle a is center + cos a xaxis + sin a yaxis; angles run counter-clockwise about the plane's
// normal and are brought into [-1e-6, 2 pi + 1e-6].
class CCircle3d {
public:
  CPoint3d center;
  CVector3d xaxis;  // angle 0; its length is the radius
  CPlane3d plane{0.0, 0.0, 1.0, 0.0};
  double radius = 0.0;
  CVector3d yaxis;  // angle pi/2

  // The zero circle in the plane z = 0.
  CCircle3d() = default;
  // The normal is stored as given, not normalised.
  CCircle3d(const CPoint3d& c, const CVector3d& x, const CVector3d& normal) { Set(c, x, normal); }
  CCircle3d(const CCircle3d&) = default;
  CCircle3d& operator=(const CCircle3d&) = default;
  virtual ~CCircle3d() = default;

  void Set(const CPoint3d& c, const CVector3d& x, const CVector3d& normal)
  {
    center = c;
    xaxis = x;
    plane.a = normal.x;
    plane.b = normal.y;
    plane.c = normal.z;
    Update(true);
  }
  // radius and the plane offset from xaxis and center; with recomputeY, yaxis = normal x xaxis.
  void Update(bool recomputeY)
  {
    radius = xaxis.Length();
    const CVector3d n = plane.Normal();
    plane.d = -n.Dot(CVector3d(center.x, center.y, center.z));
    if (recomputeY) yaxis = n.CrossProduct(xaxis);
  }

  // Through the three points with angle 0 at a. Coincident or collinear points give a circle of
  // radius about 1e9 that stands in for their line.
  static CCircle3d FromThreePoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c);
  // False when the perpendicular bisectors of ab and bc do not meet.
  bool FitThreePoints(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c);

  // The plane is kept on the side of xaxis x yaxis; the mapped y axis stays.
  void Transform(const CTransformation3d& transformation);
  // False and unchanged for |r| or a current radius below the tolerance; an ellipse keeps its ratio.
  bool SetRadius(double r);
  // Normalises the plane as a whole; yaxis is not recomputed.
  void SetNormal(const CVector3d& normal);
  // Takes the numbers as they are, only when they already are of unit length.
  bool SetNormalIfUnit(const CVector3d& normal) { return plane.SetIfUnitNormal(normal.x, normal.y, normal.z, plane.d); }
  CVector3d Normal() const { return plane.Normal(); }

  CPoint3d PointAt(double angle) const;
  // The point is projected onto the plane first; the center gives 0.
  double AngleOf(const CPoint3d& p) const;
  CPoint3d RadialPoint(const CPoint3d& p) const;

  // Axes of equal length, perpendicular, and spanning the plane's normal.
  bool IsCircular() const;
  bool IsValid() const;
  // The same circle whatever its axes and orientation.
  bool IsEqual(const CCircle3d& other) const;
  // The same numbers: axes within the fixed tolerance, the rest within t, orientation included.
  bool IsIdentical(const CCircle3d& other, double t) const;

protected:
  bool AxesSpanPlane() const;
  // The map of the unit circle in the xy plane onto this ellipse.
  CTransformation3d UnitCircleMap() const;
};

}  // namespace kestor::geometry
