#pragma once
// What the topology needs of the point octree, built above it in this layer: the vertex at a
// position, shared with the geometry already there.

#include "Point3d.h"

class CVertex;

class COctreeBase {
 public:
  virtual ~COctreeBase() = default;
  // The tree's vertex within the tolerance of the point, or a new vertex there, inserted.
  virtual CVertex* FindOrAddVertex(const kestor::geometry::CPoint3d& point) = 0;

 protected:
  COctreeBase() = default;
  COctreeBase(const COctreeBase&) = default;
  COctreeBase& operator=(const COctreeBase&) = default;
};
