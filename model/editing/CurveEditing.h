#pragma once
// Edits of existing curves and edges by a numeric value, refused with the system's texts (an empty
// text is success): the check of an arc's radius, angle and segment count, an arc's radius, an
// edge's length, and moving a curve's vertices with the repair of the faces around them.

#include "Point3d.h"
#include "UString.h"

#include <cstdint>
#include <vector>

class CArcCurve;
class CCurve;
class CEdge;
class CVertex;

// The first refusal in the order radius too large, too short segments, a full circle too small,
// segments too many to bend; empty when the arc can be built. A count below one, or a radius or
// angle that is not a number, is refused as well.
kestor::utils::kestor_ustring CheckArcParameters(double radius, int32_t segments, double angle);
kestor::utils::kestor_ustring LastEdgeLengthMessage();
// The arc takes the radius: an end that runs on tangentially into another edge slides along it,
// a free chord stays where it is; the vertices are spread evenly over the new arc. Always empty;
// a radius that is not a positive number changes nothing.
kestor::utils::kestor_ustring SetArcRadius(CArcCurve* arc, double radius);
// The edge takes the length by moving one end along it: the end vertex, or the start when only the
// start is free; when the stretch check refuses that end, the other one is tried, and the second
// refusal is the answer. A length below 0.001 in magnitude, not a number, or an edge of no length
// is refused.
kestor::utils::kestor_ustring SetEdgeLength(CEdge* edge, double length);
// The curve is rebuilt from the arc it follows in `count` equal steps between its ends, and every
// loop through it takes the new edges in the old one's place. The same count, a count below one,
// or a curve that follows no arc is refused.
kestor::utils::kestor_ustring SetCurveSegmentCount(CCurve* curve, int32_t count);
// One position per vertex of the curve (a closed curve's first vertex counted again at the end).
kestor::utils::kestor_ustring MoveCurveVertices(CCurve* curve, const std::vector<kestor::geometry::CPoint3d>& positions);
// The faces at the vertices refit their planes; a face that no longer fits one is triangulated.
void RepairFacesAtVertices(const std::vector<CVertex*>& vertices);
