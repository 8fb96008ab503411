#pragma once
// What the entity layer needs of a component. CComponent derives from it.

#include "DrawingElement.h"

class CRelationshipMap;

class CComponentBase : public CDrawingElement {
 public:
  // Removes the element's relationships, removes it from the component (recorded for undo) and
  // erases it, whether or not the component held it.
  virtual bool RemoveAndEraseEntity(CDrawingElement* element) = 0;
  // The component's own relationship map; null while it has none.
  virtual CRelationshipMap* GetRelationshipMap() const = 0;
  // Adds the element to the component's entities (recorded for undo).
  virtual void AddEntity(CDrawingElement* element) = 0;
  // The number of entities the component holds.
  virtual int64_t GetEntityCount() const = 0;

 protected:
  CComponentBase() = default;
  CComponentBase(const CComponentBase&) = default;
};
