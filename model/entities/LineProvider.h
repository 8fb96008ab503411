#pragma once
// Anything that answers a line (edges and guide lines) or a point (guide points).

#include "Line3d.h"
#include "Point3d.h"

class ILineProvider {
 public:
  virtual ~ILineProvider() = default;
  virtual void GetLine(kestor::geometry::CLine3d& line) const = 0;
};

class IPointProvider {
 public:
  virtual ~IPointProvider() = default;
  virtual kestor::geometry::CPoint3d GetProvidedPoint() const = 0;
};
