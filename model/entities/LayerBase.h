#pragma once
// What the entity layer needs of a layer and of a layer manager. CLayer and CLayerManager derive
// from these two and answer every operation.

#include "Entity.h"
#include "EntityInterfaces.h"

class CMaterialBase;

class CLayerBase : public CEntity {
 public:
  virtual bool IsHidden() const = 0;
  // The name is the default layer's name ("Layer0", or its localised form).
  virtual bool IsDefaultLayer() const = 0;
  // The material the layer owns for its colour.
  virtual CMaterialBase* GetMaterial() const = 0;

 protected:
  CLayerBase() = default;
  CLayerBase(const CLayerBase&) = default;
};

// The container's Contains answers whether the manager holds the layer.
class CLayerManagerBase : public CEntity, public IEntityContainer {
 public:
  // The layer new elements go to.
  virtual CLayerBase* GetCurrentLayer() const = 0;
  // The first layer; null while the manager holds none.
  virtual CLayerBase* GetDefaultLayer() const = 0;
  // Adds "Layer0" and makes it current while that name is free; otherwise no layer is current.
  virtual void CreateDefaultLayer() = 0;

 protected:
  CLayerManagerBase() = default;
  CLayerManagerBase(const CLayerManagerBase&) = default;
};

// The layer manager of the active model's root component; null without an active model.
CLayerManagerBase* GetActiveLayerManager() noexcept;

const kestor::mfc::CRuntimeClass* LayerRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* LayerManagerRuntimeClass() noexcept;
