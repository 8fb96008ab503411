#pragma once
// Clipping of closed polygons and triangle lists by a plane: the kept part is where the plane's
// value is positive (polygons: above minus the length tolerance; triangles: zero or above).

#include "Plane3d.h"
#include "Point3d.h"
#include "Tolerance.h"

#include <vector>

// The side a polygon clip keeps: the plane's value above minus the length tolerance.
inline bool IsKeptByPlane(const kestor::geometry::CPlane3d& plane, const kestor::geometry::CPoint3d& p) {
  return plane.Value(p) > -kestor::geometry::LengthTolerance;
}

// Replaces the points of a closed polygon by its part on the kept side of the plane (value above
// -0.001); points equal to their predecessor within 0.001 are dropped. False when nothing is left.
bool ClipClosedPolygonByPlane(std::vector<kestor::geometry::CPoint3d>& points, const kestor::geometry::CPlane3d& plane);

// Appends to `out` the parts of the triangles (points in threes) where the plane's value is zero
// or positive, each vertex's side taken exactly. The cyclic order of every triangle is kept, so a
// clipped triangle faces as its source does. A list whose length is not a multiple of three gives
// nothing.
void ClipTrianglesByPlane(const std::vector<kestor::geometry::CPoint3d>& triangles,
                          const kestor::geometry::CPlane3d& plane, std::vector<kestor::geometry::CPoint3d>& out);
