/*
 * Answers containment, overlap, equality and area questions about closed polygons. Classify is the
 * shared step: it turns away points outside the box before the full test, so box and points must
 * stay in step. The relations between two polygons classify corners of one against the other.
 */
#include "Polygon2d.h"

#include "Polyline.h"
#include "SegmentIntersection.h"

#include <algorithm>

namespace kestor::geometry {

int CPolygon2d::Classify(const CPoint2d& p) const
{
  if (!box.Contains(p)) return kPointOutside;
  return ClassifyPointInPolygon2d(p, points);
}

bool CPolygon2d::ContainsPolygon(const CPolygon2d& other, bool allowTouching) const
{
  if (!box.Overlaps(other.box)) return false;
  for (const CPoint2d& p : other.points) {
    const int c = Classify(p);
    if (!(c == kPointInside || (allowTouching && (c == kPointOnEdge || c == kPointOnVertex)))) return false;
  }
  // A corner of this polygon can still poke into the other one, as at a notch, after the corners
  // above have passed.
  for (const CPoint2d& p : points) {
    if (other.Classify(p) == kPointInside) return false;
  }
  return true;
}

bool CPolygon2d::Overlaps(const CPolygon2d& other) const
{
  for (const CPoint2d& p : points) {
    if (other.Classify(p) != kPointOutside) return true;
  }
  for (const CPoint2d& p : other.points) {
    if (Classify(p) != kPointOutside) return true;
  }
  // Two bars laid crosswise overlap with no corner inside the other, so edges are compared
  // pairwise in the plane z = 0.
  const std::size_t n = points.size();
  const std::size_t m = other.points.size();
  CPoint3d x;
  for (std::size_t i = 0; i < n; ++i) {
    const CPoint3d a(points[i].x, points[i].y, 0.0);
    const CPoint3d b(points[(i + 1) % n].x, points[(i + 1) % n].y, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
      const CPoint3d c(other.points[j].x, other.points[j].y, 0.0);
      const CPoint3d d(other.points[(j + 1) % m].x, other.points[(j + 1) % m].y, 0.0);
      if (SegmentsIntersect(x, a, b, c, d)) return true;
    }
  }
  return false;
}

bool CPolygon2d::IsEqual(const CPolygon2d& other) const
{
  const std::size_t n = points.size();
  if (n == 0 || other.points.size() != n) return false;
  std::size_t offset = 0;
  while (offset < n && !other.points[offset].IsEqual(points[0], LengthTolerance)) ++offset;
  if (offset == n) return false;
  // For corners A B C D against C D A B the offset is 2, and the index wraps past the end.
  for (std::size_t i = 1; i < n; ++i) {
    if (!other.points[(offset + i) % n].IsEqual(points[i], LengthTolerance)) return false;
  }
  return true;
}

double CPolygon2d::Area() const
{
  const std::size_t n = points.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const CPoint2d& p = points[i];
    const CPoint2d& q = points[(i + 1) % n];
    // For the counter-clockwise unit square from (0, 0) only the top edge contributes, (1 - 0) *
    // (1 + 1) = 2, which gives an area of 1.
    sum += (p.x - q.x) * (p.y + q.y);
  }
  return 0.5 * sum;
}

// The box stays valid because the points are the same; the sign of Area flips.
void CPolygon2d::Reverse() { std::reverse(points.begin(), points.end()); }

}  // namespace kestor::geometry
