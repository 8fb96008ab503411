#pragma once
// What the entity and component layers need of a layer and of a layer manager. CLayer and
// CLayerManager derive from these two and answer every operation.

#include "Entity.h"
#include "EntityInterfaces.h"

#include <unordered_set>

class CComponentBase;
class CCustomLineStyle;
class CMaterialBase;

class CLayerBase : public CEntity {
 public:
  virtual bool IsHidden() const = 0;
  // The name is the default layer's name ("Layer0", or its localised form).
  virtual bool IsDefaultLayer() const = 0;
  // The material the layer owns for its colour.
  virtual CMaterialBase* GetMaterial() const = 0;
  // The dash pattern; null for solid.
  virtual CCustomLineStyle* GetLineStyle() const = 0;
  virtual void SetLineStyle(CCustomLineStyle* style) = 0;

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
  // The held layer of the other layer's name, or a copy of it added; null for null and for the
  // default layer.
  virtual CLayerBase* FindOrAddLayer(CLayerBase* layer) = 0;
  // Erases every layer but the default one; the default layer becomes current.
  virtual void RemoveAllButDefault() = 0;
  // Adds every layer but the default one that an element of the component, of a definition it
  // places or of a definition of its list (recursively) is on: one walk for all layers.
  virtual void CollectLayersUsedIn(CComponentBase* component, std::unordered_set<const CLayerBase*>& used) const = 0;
  // The layer of that name, added when there is none; null from a manager that makes no layers.
  virtual CLayerBase* FindOrAddLayerNamed(const kestor::utils::kestor_ustring& name);

 protected:
  CLayerManagerBase() = default;
  CLayerManagerBase(const CLayerManagerBase&) = default;
};

// The layer manager of the active model's root component; null without an active model.
CLayerManagerBase* GetActiveLayerManager() noexcept;

const kestor::mfc::CRuntimeClass* LayerRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* LayerManagerRuntimeClass() noexcept;
