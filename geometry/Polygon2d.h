#pragma once

#include "BoundingBox2d.h"
#include "Point2d.h"

#include <vector>

namespace kestor::geometry {

// A closed 2D polygon (the closing edge is implied) with the box of its points.
class CPolygon2d {
public:
  std::vector<CPoint2d> points;
  CBoundingBox2d box;
  // What the polygon was made from; only carried along, never dereferenced.
  const void* source = nullptr;

  CPolygon2d() = default;
  CPolygon2d(const CPolygon2d&) = default;
  CPolygon2d& operator=(const CPolygon2d&) = default;
  CPolygon2d(CPolygon2d&&) = default;
  CPolygon2d& operator=(CPolygon2d&&) = default;
  virtual ~CPolygon2d() = default;

  void AddPoint(const CPoint2d& p)
  {
    points.push_back(p);
    box.Add(p);
  }

  // kPointOnVertex, kPointOnEdge, kPointInside or kPointOutside (see Polyline.h).
  int Classify(const CPoint2d& p) const;
  // Whether other lies inside; with allowTouching its points may also lie on edges and vertices.
  bool ContainsPolygon(const CPolygon2d& other, bool allowTouching) const;
  bool Overlaps(const CPolygon2d& other) const;
  // The same cyclic sequence in the same direction.
  bool IsEqual(const CPolygon2d& other) const;
  // Positive for counter-clockwise order.
  double Area() const;
  void Reverse();
};

}  // namespace kestor::geometry
