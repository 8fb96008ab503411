#pragma once
// Moving entities of one component with the auto-fold around the move: the faces that stay put
// around the moved geometry are split before the move, refitted after it and merged back where
// they stayed flat. The component layer cannot reach the auto-fold, so these take the component.

#include "Transformation3d.h"

#include <vector>

class CComponent;
class CEntity;
class CEntitySet;
class CInstancePath;

// False, with nothing moved, for a null component or an empty set.
bool TransformEntities(CComponent* component, const CEntitySet& entities,
                       const kestor::geometry::CTransformation3d& transformation, const CInstancePath* path);

// Entity i moves by transformation i, each collected and moved on its own (what two of them share
// moves twice); null entities are skipped with their transformations. False, with nothing moved,
// when the lengths differ, the component is null or there is no entity.
bool TransformEntitiesEach(CComponent* component, const std::vector<CEntity*>& entities,
                           const std::vector<kestor::geometry::CTransformation3d>& transformations,
                           const CInstancePath* path);
