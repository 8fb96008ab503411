/*
 * Cuts geometry along a plane by classifying vertices from the plane's value there and adding
 * points where an edge changes side. Polygons are rewritten in place with a tolerant test, so a
 * caller can apply several planes in turn. Triangles go to a separate list with an exact sign
 * test. Both take their new corners from Crossing.
 */
#include "PolygonClip.h"

#include "Line3d.h"
#include "Tolerance.h"

#include <cmath>

using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace {
// The parallel limit of a line-plane crossing.
constexpr double kParallelLimit = 1e-6;

// Where the line from `from` towards `to` meets the plane; `to` when they are parallel.
CPoint3d Crossing(const CPlane3d& plane, const CPoint3d& from, const CPoint3d& to) {
  CPoint3d crossing;
  if (plane.IntersectLineTol(CLine3d::FromPoints(from, to), crossing, kParallelLimit)) return crossing;
  return to;
}

int Side(double value) { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }
}  // namespace

bool ClipClosedPolygonByPlane(std::vector<CPoint3d>& points, const CPlane3d& plane) {
  if (points.empty()) return false;
  std::vector<CPoint3d> kept;
  kept.reserve(points.size() + 2);
  // Starting from the last point makes the closing edge the first one examined, so nothing is left
  // to close after the loop.
  CPoint3d previous = points.back();
  bool previousKept = IsKeptByPlane(plane, previous);
  for (const CPoint3d& point : points) {
    if (point.IsEqual(previous, LengthTolerance)) continue;
    const bool pointKept = IsKeptByPlane(plane, point);
    // The crossing goes in before the point itself, which keeps the outline in order.
    if (pointKept != previousKept) kept.push_back(Crossing(plane, previous, point));
    if (pointKept) kept.push_back(point);
    previous = point;
    previousKept = pointKept;
  }
  points.swap(kept);
  return !points.empty();
}

void ClipTrianglesByPlane(const std::vector<CPoint3d>& triangles, const CPlane3d& plane, std::vector<CPoint3d>& out) {
  if (triangles.size() % 3 != 0) return;
  out.reserve(out.size() + triangles.size());
  for (std::size_t base = 0; base < triangles.size(); base += 3) {
    const CPoint3d* t = &triangles[base];
    double value[3];
    int side[3];
    int sum = 0;
    int zeros = 0;
    for (int i = 0; i < 3; ++i) {
      value[i] = plane.Value(t[i]);
      side[i] = Side(value[i]);
      sum += side[i];
      zeros += side[i] == 0 ? 1 : 0;
    }
    // A vertex on the plane is its own crossing.
    const auto crossing = [&](int from, int to) { return side[to] == 0 ? t[to] : Crossing(plane, t[from], t[to]); };
    // Sides 1, 1, 0 and 1, 0, 0 have nothing below the plane, so the triangle is copied whole.
    if (sum >= 2 || (zeros == 2 && sum == 1)) {
      out.insert(out.end(), t, t + 3);
    } else if (sum < -1 || zeros >= 2) {
      continue;
    } else if ((sum == -1 && zeros == 0) || (sum == 0 && zeros == 1)) {
      // One vertex above: sides 1, -1, -1 leave the tip at i and the crossings on its two edges.
      int i = 0;
      while (side[i] != 1) ++i;
      const int j = (i + 1) % 3;
      const int k = (i + 2) % 3;
      out.insert(out.end(), {t[i], crossing(i, j), crossing(i, k)});
    } else {
      // Two above, one below.
      int i = 0;
      while (side[i] != -1) ++i;
      const int j = (i + 1) % 3;
      const int k = (i + 2) % 3;
      const CPoint3d p1 = crossing(i, j);
      const CPoint3d p2 = crossing(i, k);
      // The remaining quad p1, j, k, p2 is split along the diagonal from p1 to k.
      out.insert(out.end(), {p1, t[j], t[k], p1, t[k], p2});
    }
  }
}
