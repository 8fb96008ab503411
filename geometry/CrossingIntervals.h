#pragma once

#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Vector3d.h"

#include <set>
#include <vector>

namespace kestor::geometry {

// Where a line lying in the plane of a polygon with holes runs inside it. Fed once with every
// boundary edge of every loop, then read once.
class CCrossingIntervals {
public:
  // Parameters where the boundary passes between the positive side and the rest; taken two by two
  // they bound the inside stretches.
  std::set<double> crossings;
  // Ends of boundary stretches lying on the line.
  std::set<double> onLine;
  CPlane3d plane{0.0, 0.0, 1.0, 0.0};
  CLine3d line;  // origin (0, 0, 0), direction (0, 0, 1)
  CVector3d previous;  // previous boundary point minus the line's origin
  double previousSide = 0.0;
  bool merged = false;

  // False, changing nothing, when the line does not lie in the plane.
  bool SetPlaneAndLine(const CPlane3d& p, const CLine3d& l);

  // The edge P -> Q; first marks the first edge of a loop.
  void AddEdge(bool first, const CPoint3d& p, const CPoint3d& q);

  // Removes the first element within the squared tolerance of x, or inserts x when there is none.
  static void Toggle(std::set<double>& set, double x);

  // Folds the on-line stretches into the crossings; runs once.
  void Merge();

  bool GetParameters(std::set<double>& out);
  // Appends; the vector is not cleared.
  bool GetParameterList(std::vector<double>& out);
  bool GetPoints(std::vector<CPoint3d>& out);

private:
  double Side(const CVector3d& v) const { return plane.Normal().Dot(v.CrossProduct(line.direction)); }
  void MergeOnce()
  {
    if (!merged) Merge();
  }
};

}  // namespace kestor::geometry
