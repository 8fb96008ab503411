#pragma once
// What components and definition lists need of a placement (instance, group, image) of a
// definition. The placement classes derive from it.

#include "DrawingElement.h"
#include "Transformation3d.h"

class CComponentDefinitionBase;

class CComponentPlacementBase : public CDrawingElement {
 public:
  // Null while the placement names none.
  virtual CComponentDefinitionBase* GetDefinition() const = 0;
  // Maps the definition's coordinates into the parent component's.
  virtual kestor::geometry::CTransformation3d GetTransform() const = 0;

 protected:
  CComponentPlacementBase() = default;
  CComponentPlacementBase(const CComponentPlacementBase&) = default;
};
