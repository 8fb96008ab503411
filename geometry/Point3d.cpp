/*
 * Implements the point operations that need the full line and plane types, plus stream output. The
 * line distance tests unpack origin and direction and hand them to the inline overloads.
 * Projections and plane distances are delegated to the line or plane object itself.
 */
#include "Point3d.h"

#include "Line3d.h"
#include "Plane3d.h"

#include <ostream>

namespace kestor::geometry {

double CPoint3d::DistanceToLineSquared(const CLine3d& line) const
{
  return DistanceToLineSquared(line.origin, line.direction);
}

double CPoint3d::DistanceToLine(const CLine3d& line) const
{
  return DistanceToLineDirection(line.origin, line.direction);
}

bool CPoint3d::IsOnLine(const CLine3d& line) const { return IsOnLineDirection(line.origin, line.direction); }

CPoint3d CPoint3d::ProjectToLine(const CLine3d& line) const { return line.ClosestPoint(*this); }

double CPoint3d::DistanceToPlane(const CPlane3d& plane) const { return plane.Distance(*this); }

bool CPoint3d::IsOnPlane(const CPlane3d& plane) const { return plane.Distance(*this) < LengthTolerance; }

CPoint3d CPoint3d::ProjectToPlane(const CPlane3d& plane) const { return plane.Project(*this); }

std::ostream& operator<<(std::ostream& os, const CPoint3d& p)
{
  return os << '(' << p.x << ", " << p.y << ", " << p.z << ')';
}

}  // namespace kestor::geometry
