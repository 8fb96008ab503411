// A component as the target of a 3D polyline's explode: the polyline's points become vertices and
// edges of the component, merged into its geometry by the installed editing operations.
#include "Component.h"
#include "Edge.h"
#include "EntitySet.h"
#include "PlacementExplode.h"
#include "Vertex.h"

CEntity* CComponent::NewVertex(const kestor::geometry::CPoint3d& position) { return new CVertex(position); }

CDrawingElement* CComponent::NewEdge(CEntity* start, CEntity* end) {
  return new CEdge(static_cast<CVertex*>(start), static_cast<CVertex*>(end), false);
}

void CComponent::MergeNewEntities(CEntitySet& entities) {
  if (IPlacementExplodeOperations* operations = GetPlacementExplodeOperations()) {
    operations->MergeNewEntities(*this, entities, false, nullptr);
  }
}
