#pragma once

#include "Line3d.h"

namespace kestor::geometry {

// The points origin + t direction for tmin <= t <= tmax: a segment, a ray or a line. An end at
// -1e30 (start) or 1e30 (end) is unbounded.
class CBoundedLine3d : public CLine3d {
public:
  double tmin = -FarBound;
  double tmax = FarBound;

  CBoundedLine3d() = default;
  CBoundedLine3d(const CLine3d& line, double t0, double t1) : CLine3d(line), tmin(t0), tmax(t1) {}

  static CBoundedLine3d FromPoints(const CPoint3d& p, const CPoint3d& q)
  {
    const CLine3d line = CLine3d::FromPoints(p, q);
    return {line, 0.0, line.Parameter(q)};
  }
  // A bounded end sits at parameter 0 (start) or 1 (end).
  static CBoundedLine3d FromLine(const CLine3d& line, bool unboundedStart, bool unboundedEnd)
  {
    return {line, unboundedStart ? -FarBound : 0.0, unboundedEnd ? FarBound : 1.0};
  }

  bool IsStartBounded() const { return tmin > -FarBound; }
  bool IsEndBounded() const { return tmax < FarBound; }

  // The point is written also for an unbounded end (the far point).
  bool StartPoint(CPoint3d& p) const
  {
    p = PointAt(tmin);
    return IsStartBounded();
  }
  bool EndPoint(CPoint3d& p) const
  {
    p = PointAt(tmax);
    return IsEndBounded();
  }
  void SetStartUnbounded() { tmin = -FarBound; }
  void SetEndUnbounded() { tmax = FarBound; }
  void SetStart(const CPoint3d& p);
  void SetEnd(const CPoint3d& p);
  // Same points, opposite direction.
  void Reverse();
  // Moves the origin to the finite start (or end) before taking the new direction as given.
  void SetDirection(const CUnitVector3d& dir);
  // The ray from the one finite end along the unbounded side.
  bool ToRay(CLine3d& ray) const;

  bool IsDegenerate() const { return std::fabs(tmax - tmin) < LengthTolerance; }
  bool IsValid() const { return IsFiniteNumber(tmin) && IsFiniteNumber(tmax) && CLine3d::IsValid(); }
  bool IsEqual(const CBoundedLine3d& other, double t) const
  {
    return CLine3d::IsEqual(other, t) && std::fabs(tmin - other.tmin) < t && std::fabs(tmax - other.tmax) < t;
  }

  // Keeps the part with normal . X + d >= 0; false when less than the tolerance remains.
  bool ClipToPlane(const CPlane3d& plane);
  bool IntersectsBox(const CBoundingBox3d& box) const;
};

}  // namespace kestor::geometry
