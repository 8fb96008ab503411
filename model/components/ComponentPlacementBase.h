#pragma once
// What components and definition lists need of a placement (instance, group, image) of a
// definition. The placement classes derive from it.

#include "PlacementBase.h"
#include "Transformation3d.h"

class CComponentDefinitionBase;

class CComponentPlacementBase : public CPlacementBase {
 public:
  // Null while the placement names none.
  virtual CComponentDefinitionBase* GetDefinition() const = 0;
  // The definition, as the entity layer sees it.
  CComponentBase* GetPlacedComponent() const final;

 protected:
  CComponentPlacementBase() = default;
  CComponentPlacementBase(const CComponentPlacementBase&) = default;
};
