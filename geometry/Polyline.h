#pragma once

#include "Point2d.h"
#include "Point3d.h"
#include "Vector3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestor::geometry {

// Classification codes of a point against a polygon.
enum PointInPolygon : int {
  kPointInside = 1,
  kPointOnEdge = 2,
  kPointOnVertex = 4,
  kPointOutside = 8,
};

// The value carried along with each point of a polyline through the offset steps.
using PolylineValue = std::uint64_t;

// kPointOnVertex, kPointOnEdge, kPointInside or kPointOutside; the closing edge is implied.
int ClassifyPointInPolygon2d(const CPoint2d& t, const CPoint2d* points, std::size_t count);
inline int ClassifyPointInPolygon2d(const CPoint2d& t, const std::vector<CPoint2d>& points)
{
  return ClassifyPointInPolygon2d(t, points.data(), points.size());
}

// Parameter of the foot of X on PQ, 0 when PQ is shorter than the tolerance.
double SegmentParameter2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& x);
// Whether X lies on the line through P and Q (also beyond the segment); u is its parameter.
bool IsPointOnLine2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& x, double* u = nullptr);
// Segment intersection with tolerance at the ends.
bool IntersectSegments2d(const CPoint2d& p, const CPoint2d& q, const CPoint2d& r, const CPoint2d& s,
                         CPoint2d* x = nullptr);
bool SegmentsIntersectOpt(const CPoint3d& p, const CPoint3d& q, const CPoint3d& r, const CPoint3d& s,
                          CPoint3d* x = nullptr);

// Area projected along N, positive counter-clockwise about N; 0 for fewer than 3 points.
double SignedPolygonArea(const CPoint3d* points, std::size_t count, const CVector3d& normal);
inline double SignedPolygonArea(const std::vector<CPoint3d>& points, const CVector3d& normal)
{
  return SignedPolygonArea(points.data(), points.size(), normal);
}

// Offsets a chain within the plane of normal N, to the left of each segment seen from N for a
// positive distance. reversedFlags gets one flag per segment: set where the offset turned over.
std::size_t OffsetPolyline(double distance, const CVector3d& normal, bool open, const std::vector<CPoint3d>& points,
                           std::vector<CPoint3d>& offsetPoints, std::vector<bool>& reversedFlags);

// Cuts the last polyline of the work list where it crosses itself; the pieces are appended (and cut
// further), the cut one is left empty. Pieces that are clockwise, degenerate or wholly reversed are
// emptied. data may be null; a data list whose size differs from its points is not carried.
bool SplitAtSelfIntersections(std::vector<std::vector<CPoint3d>>& work,
                              std::vector<std::vector<PolylineValue>>* data,
                              std::vector<std::vector<bool>>& flags, const CVector3d& normal, bool mode,
                              bool closed);

// Removes the stretches of reversed segments by meeting the segments around them; an open
// polyline has one flag less than points. False when it collapsed (everything is then emptied).
bool TrimReversedSegments(std::vector<CPoint3d>& polyline, std::vector<PolylineValue>* data,
                          std::vector<bool>& flags);

// The clean-up of an offset piece: the runs of flagged segments go, their neighbours meeting at
// their intersection. A piece whose segments are all flagged, or that is left with fewer than
// three points, is emptied (false); flags that fit no polyline change nothing (false).
bool RemoveInvalidOffsetPoints(std::vector<CPoint3d>& piece, std::vector<PolylineValue>* data,
                               std::vector<bool>& flags);

}  // namespace kestor::geometry
