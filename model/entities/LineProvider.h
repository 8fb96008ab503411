#pragma once
// Anything that answers a line: edges and guide lines.

#include "Line3d.h"

class ILineProvider {
 public:
  virtual ~ILineProvider() = default;
  virtual void GetLine(kestor::geometry::CLine3d& line) const = 0;
};
