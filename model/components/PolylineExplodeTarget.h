#pragma once
// What exploding a 3D polyline asks of the component that holds it: new vertices and edges of its
// geometry, and their merge into what is already there (the editing operations' merge, with no
// glue and intersection on). CComponent implements it.

#include "Point3d.h"

class CDrawingElement;
class CEntity;
class CEntitySet;

class IPolylineExplodeTarget {
 public:
  virtual ~IPolylineExplodeTarget() = default;
  // A new vertex at the point.
  virtual CEntity* NewVertex(const kestor::geometry::CPoint3d& position) = 0;
  // A new edge from one new vertex to another, not yet in the component.
  virtual CDrawingElement* NewEdge(CEntity* start, CEntity* end) = 0;
  // Adds the element to the component's entities (recorded for undo while recording).
  virtual void AddEntity(CDrawingElement* element) = 0;
  // Merges the new entities into the component's existing geometry.
  virtual void MergeNewEntities(CEntitySet& entities) = 0;
};
