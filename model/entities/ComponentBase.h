#pragma once
// What the entity layer needs of a component. CComponent derives from it.

#include "DrawingElement.h"

#include <vector>

class CRelationshipMap;
class IEntityIterator;
class IVertexNormals;

class CComponentBase : public CDrawingElement {
 public:
  CComponentBase* AsComponentBase() noexcept final { return this; }
  // Removes the element's relationships, removes it from the component (recorded for undo) and
  // erases it, whether or not the component held it.
  virtual bool RemoveAndEraseEntity(CDrawingElement* element) = 0;
  // The component's own relationship map; null while it has none.
  virtual CRelationshipMap* GetRelationshipMap() const = 0;
  // Adds the element to the component's entities (recorded for undo).
  virtual void AddEntity(CDrawingElement* element) = 0;
  // The number of entities the component holds.
  virtual int64_t GetEntityCount() const = 0;
  // Over the component's entities in their order; owned by the caller.
  virtual IEntityIterator* NewIterator() = 0;
  // The component definitions of the component's definition list, in its order.
  virtual void GetComponentDefinitions(std::vector<CComponentBase*>& definitions) const = 0;
  // The smoothed vertex normals of the component's faces, built when they are not up to date;
  // null for a component that keeps none.
  virtual const IVertexNormals* GetVertexNormals() { return nullptr; }
  // The definition that an instance or a group places; null for any other element and for a
  // placement that names none.
  virtual CComponentBase* GetPlacedDefinition(const CDrawingElement* element) const = 0;
  // A point of geometry that leaves: the cached bounds are dropped unless it lay well inside
  // them. A component that caches no bounds has nothing to drop.
  virtual void InvalidateBoundsIfOutside(const kestor::geometry::CPoint3d& point) { (void)point; }
  // Geometry or a placement of the component moved: the cached bounds are dropped.
  virtual void InvalidateBounds() {}
  // The centre of the component's bounds in its own coordinates.
  virtual kestor::geometry::CPoint3d GetBoundsCenter() { return GetBoundingBox().Center(); }

 protected:
  CComponentBase() = default;
  CComponentBase(const CComponentBase&) = default;
};

// The entity moved (or undo gave back a state that may lie elsewhere): the bounds of the component
// that holds it are stale. A vertex is held through its edges.
inline void InvalidateContainerBounds(const CEntity* entity) {
  if (entity == nullptr) return;
  if (CEntity* parent = entity->GetParent()) {
    if (CComponentBase* component = parent->AsComponentBase()) component->InvalidateBounds();
  }
}
