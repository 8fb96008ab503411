#pragma once
// What the image's explode needs of make-unique and placement explode, which the editing layer
// builds. That layer installs its implementation; while none is installed an image does not
// explode.

#include <cstdint>

class CComponentInstance;
class CEntitySet;
class CModelContext;
class IDrawingContext;

class IPlacementExplodeOperations {
 public:
  virtual ~IPlacementExplodeOperations() = default;
  // Gives the placement a definition of its own when its definition has other placements too;
  // false when it already had one to itself.
  virtual bool MakeUniqueIfShared(CModelContext* model, CComponentInstance* placement) = 0;
  // Replaces the placement, in its parent, by its definition's content; the placement stays.
  virtual void Explode(CComponentInstance& placement, IDrawingContext* context, CEntitySet* out, bool inPlace,
                       bool applyLayer, bool applyMaterial) = 0;
};

// Process-wide; not owned. Null removes it.
void SetPlacementExplodeOperations(IPlacementExplodeOperations* operations) noexcept;
IPlacementExplodeOperations* GetPlacementExplodeOperations() noexcept;
