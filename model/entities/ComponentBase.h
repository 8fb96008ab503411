#pragma once
// What the entity layer needs of a component. CComponent derives from it.

#include "DrawingElement.h"

class CComponentBase : public CDrawingElement {
 public:
  // Removes the element's relationships, removes it from the component (recorded for undo) and
  // erases it, whether or not the component held it.
  virtual bool RemoveAndEraseEntity(CDrawingElement* element) = 0;

 protected:
  CComponentBase() = default;
  CComponentBase(const CComponentBase&) = default;
};
