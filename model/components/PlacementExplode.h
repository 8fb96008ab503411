#pragma once
// What exploding a placement needs of the editing layer: copying entities, moving them with what
// follows them, and merging new geometry into a component, and the make-unique of a shared
// definition that the image's explode runs first. That layer installs its implementation; while
// none is installed no placement explodes.

#include "AttachedAnnotation.h"
#include "Transformation3d.h"

#include <cstdint>
#include <memory>
#include <vector>

class CComponent;
class CComponentInstance;
class CEntity;
class CEntitySet;
class CInstancePath;
class CModelContext;
class IDrawingContext;

// Copies entities with everything they own and keeps each source's copy.
class IExplodeCopier {
 public:
  virtual ~IExplodeCopier() = default;
  // Replaces the vector's entities by their copies.
  virtual void CopyEntities(std::vector<CEntity*>& entities) = 0;
  virtual const EntityCopyMap& GetCopies() const = 0;
};

// Moves entities and what follows them (their vertices, loops, curves, attached annotations).
class IExplodeTransformSet {
 public:
  virtual ~IExplodeTransformSet() = default;
  // With `withGlue` false the moved set holds every entity that moves.
  virtual void CollectMoved(bool withGlue) = 0;
  virtual const CEntitySet& GetMovedSet() const = 0;
  // `path` (may be null): the placements the move is seen through, handed to the texts.
  virtual void TransformWithPath(const kestor::geometry::CTransformation3d& transformation,
                                 const CInstancePath* path) = 0;
};

class IPlacementExplodeOperations {
 public:
  virtual ~IPlacementExplodeOperations() = default;
  // Gives the placement a definition of its own when its definition has other placements too;
  // false when it already had one to itself.
  virtual bool MakeUniqueIfShared(CModelContext* model, CComponentInstance* placement) = 0;
  virtual std::unique_ptr<IExplodeCopier> NewCopier(CModelContext* model) = 0;
  virtual std::unique_ptr<IExplodeTransformSet> NewTransformSet(const std::vector<CEntity*>& entities) = 0;
  // Merges the new entities into the component's geometry (joining vertices, splitting edges,
  // finding faces) with the process-wide merge option.
  virtual void MergeNewEntities(CComponent& component, CEntitySet& newEntities, bool snapToFaces,
                                CComponentInstance* placement) = 0;
};

// Process-wide; not owned. Null removes it.
void SetPlacementExplodeOperations(IPlacementExplodeOperations* operations) noexcept;
IPlacementExplodeOperations* GetPlacementExplodeOperations() noexcept;
