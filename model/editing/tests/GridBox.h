#pragma once
// A box whose six sides are m x m quad grids, for the boolean's tests and its benchmark: the
// coplanar merge after a boolean meets every shape a grid's faces can take.

#include "Component.h"
#include "Point3d.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

// The box of side m from `corner`, windings outwards, into an empty `component`.
inline bool BuildGridBox(CComponent& component, int64_t m, const kestor::geometry::CPoint3d& corner) {
  std::vector<kestor::geometry::CPoint3d> points;
  std::map<std::tuple<int64_t, int64_t, int64_t>, int32_t> index;
  const auto at = [&](int64_t i, int64_t j, int64_t k) {
    auto [slot, added] = index.try_emplace({i, j, k}, static_cast<int32_t>(points.size()));
    if (added) points.emplace_back(corner.x + static_cast<double>(i), corner.y + static_cast<double>(j), corner.z + static_cast<double>(k));
    return slot->second;
  };
  std::vector<FaceBuildPolygon> polygons;
  polygons.reserve(static_cast<size_t>(6 * m * m));
  // Each side: the fixed axis and its value.
  for (int axis = 0; axis < 3; ++axis) {
    for (const int64_t level : {int64_t{0}, m}) {
      for (int64_t u = 0; u < m; ++u) {
        for (int64_t v = 0; v < m; ++v) {
          const auto point = [&](int64_t a, int64_t b) {
            int64_t c[3];
            c[axis] = level;
            c[(axis + 1) % 3] = a;
            c[(axis + 2) % 3] = b;
            return at(c[0], c[1], c[2]);
          };
          FaceBuildPolygon polygon;
          polygon.corners = {point(u, v), point(u + 1, v), point(u + 1, v + 1), point(u, v + 1)};
          if (level == 0) std::reverse(polygon.corners.begin(), polygon.corners.end());
          polygons.push_back(std::move(polygon));
        }
      }
    }
  }
  return component.BuildFacesFromPoints(points, polygons, nullptr);
}
