#pragma once
// What the entity layer needs of a material and of a material manager. CMaterial and
// CMaterialManager derive from these two and answer every operation; drawing elements reach
// materials only through them.

#include "Color.h"
#include "Entity.h"
#include "EntityInterfaces.h"

#include <cstdint>

class CMaterialBase : public CEntity {
 public:
  // Marks the material changed and counts one user more (less, never below 0); with `notify`
  // "Material Notification" is posted (code 6).
  virtual void AddUse(bool notify) = 0;
  virtual void ReleaseUse(bool notify) = 0;
  virtual int32_t GetUseCount() const = 0;
  // The material's own colour.
  virtual kestor::utils::CColor GetColor() const = 0;
  // The colour, or a texture's average colour where the texture has pixels.
  virtual kestor::utils::CColor GetDisplayColor() const = 0;
  // No texture that gives pixels.
  virtual bool IsPlainColor() const = 0;
  // A texture picture with see-through pixels, or a transparency that is switched on.
  virtual bool IsTransparent() const = 0;
  // The transparency setting (0 opaque .. 1) and whether it is switched on.
  virtual double GetTransparency() const = 0;
  virtual bool GetUseTransparency() const = 0;
  virtual bool HasTexture() const = 0;

 protected:
  CMaterialBase() = default;
  CMaterialBase(const CMaterialBase&) = default;
};

// The container's Contains answers whether the manager holds the material.
class CMaterialManagerBase : public CEntity, public IEntityContainer {
 public:
  // The manager's plain material of exactly that colour, made and added when there is none.
  virtual CMaterialBase* GetMaterialForColor(kestor::utils::CColor color) = 0;

 protected:
  CMaterialManagerBase() = default;
  CMaterialManagerBase(const CMaterialManagerBase&) = default;
};

// The material manager of the active model's root component; null without an active model.
CMaterialManagerBase* GetActiveMaterialManager() noexcept;

// The registered records of the material classes; null while no material layer is linked.
const kestor::mfc::CRuntimeClass* MaterialRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* MaterialManagerRuntimeClass() noexcept;
