#pragma once

#include "Point3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

namespace kestor::geometry {

// Receives the points of a flattened curve in order.
class IBezier3dDraw {
public:
  virtual void AddPoint(const CPoint3d* p) = 0;
  virtual ~IBezier3dDraw() = default;
};

// One cubic Bezier segment; p0 and p3 are its ends.
class CBezier3d {
public:
  CPoint3d p0, p1, p2, p3;

  struct PointAndTangent {
    CPoint3d point;
    CUnitVector3d tangent;
  };

  CBezier3d() = default;
  CBezier3d(const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d) : p0(a), p1(b), p2(c), p3(d) {}

  // The inner control points a third of the chord from the ends, along t0 leaving p0 and t3 arriving at p3.
  static CBezier3d FromEndsAndTangents(const CPoint3d& a, const CVector3d& t0, const CPoint3d& d, const CVector3d& t3);

  CPoint3d PointAt(double t) const;
  // The zero vector where the curve stands still.
  CUnitVector3d TangentAt(double t) const;
  PointAndTangent PointAndTangentAt(double t) const;
  // Halves at t = 1/2.
  void Split(CBezier3d& first, CBezier3d& second) const;
  // p1 and p2 within tol of the line through the ends (always, when the ends are closer than tol).
  bool IsFlat(double tol) const;
  // Sends the end points of a polyline within tol of the curve, p0 excluded.
  void Draw(IBezier3dDraw* sink, double tol) const;

private:
  void DrawTo(IBezier3dDraw& sink, double tol, int depth) const;
};

}  // namespace kestor::geometry
