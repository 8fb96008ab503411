#pragma once

#include "Point3d.h"

namespace kestor::geometry {

// Codes of IntersectSegments: one bit of segment AB combined with one of segment CD.
enum SegmentIntersectionBits : int {
  kSegmentAtA = 1,
  kSegmentAtB = 2,
  kSegmentInsideAB = 4,
  kSegmentAtC = 8,
  kSegmentAtD = 16,
  kSegmentInsideCD = 32,
};

// Where segments AB and CD meet within the tolerance: M the meeting point, s and t (optional) the
// parameters along AB and CD. 0 when they do not meet (s = t = -1, M untouched). Overlapping
// collinear segments report one point only; a segment shorter than tol counts as its midpoint.
int IntersectSegments(CPoint3d& m, const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d,
                      double* s = nullptr, double* t = nullptr);
inline bool SegmentsIntersect(CPoint3d& m, const CPoint3d& a, const CPoint3d& b, const CPoint3d& c, const CPoint3d& d)
{
  return IntersectSegments(m, a, b, c, d) != 0;
}

}  // namespace kestor::geometry
