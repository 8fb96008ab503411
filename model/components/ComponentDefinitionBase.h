#pragma once
// What components and definition lists need of a component definition. CComponentDefinition
// derives from it.

#include "Component.h"
#include "Guid.h"

class CComponentBehavior;
class CComponentPlacementBase;

class CComponentDefinitionBase : public CComponent {
 public:
  enum DefinitionType : int32_t { kPlainComponent = 0, kGroupDefinition = 1, kImageDefinition = 2 };

  virtual int32_t GetDefinitionType() const = 0;
  virtual kestor::utils::kestor_ustring GetName() const = 0;
  virtual void SetName(const kestor::utils::kestor_ustring& name) = 0;
  // The file the definition was loaded from; empty when none.
  virtual kestor::utils::kestor_ustring GetPath() const = 0;
  // The placements of the definition, wherever they stand.
  virtual uint32_t GetPlacementCount() const = 0;
  virtual CComponentPlacementBase* GetPlacement(uint32_t index) const = 0;
  // The insertion point to the origin, marked changed unless it lies within tolerance of it.
  virtual void ClearInsertPoint() = 0;
  // How placements of the definition behave (snapping, facing the camera); null when none.
  virtual CComponentBehavior* GetBehavior() const = 0;
  // The definition's GUID, which stays the same across the models it is copied into.
  virtual const kestor::utils::GUID& GetGuid() const = 0;

 protected:
  CComponentDefinitionBase() = default;
  CComponentDefinitionBase(const CComponentDefinitionBase& other) : CComponent(other) {}
  // Takes over the component's content and owned objects (a whole model made a definition).
  explicit CComponentDefinitionBase(CComponent& source) : CComponent(source, true) {}
};
