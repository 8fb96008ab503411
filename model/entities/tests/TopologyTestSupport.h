#pragma once
// What the topology tests share: the real topology classes and a point helper.

#include "ArcCurve.h"
#include "Curve.h"
#include "DrawingTestSupport.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "EntitySet.h"
#include "EntityTestSupport.h"
#include "TopologyInterfaces.h"
#include "Vertex.h"

#include <vector>

namespace entity_test {

inline kestor::geometry::CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

}  // namespace entity_test
