/*
 * Moves entities of one component inside an auto-fold. Both entry points turn away bad input
 * before the fold touches the component, then hand their move to FoldAround as a callable, which
 * runs it between Prepare and Refit. The move itself is done by a CTransformSet built on the spot,
 * so nothing collected for one call is reused by the next.
 */
#include "TransformEntities.h"

#include "AutoFoldHelper.h"
#include "EntitySet.h"
#include "TransformSet.h"
#include "Vector3d.h"

namespace transform_entities_detail {

// The fold around one move: split before, refit with each face's own normal, show the folds and
// merge back after.
template <class Move>
void FoldAround(CComponent* component, const CEntitySet& entities, Move&& move) {
  CAutoFoldHelper fold;
  fold.AddEntities(entities);
  fold.Prepare(component, nullptr);
  move();
  fold.Refit(kestor::geometry::CVector3d(0, 0, 0));
  fold.UpdateFoldEdges();
  fold.Finish(component, nullptr);
}

}  // namespace transform_entities_detail

bool TransformEntities(CComponent* component, const CEntitySet& entities,
                       const kestor::geometry::CTransformation3d& transformation, const CInstancePath* path) {
  if (component == nullptr || entities.IsEmpty()) return false;
  transform_entities_detail::FoldAround(component, entities, [&] {
    CTransformSet set(entities);
    set.TransformWithPath(transformation, path);
  });
  return true;
}

bool TransformEntitiesEach(CComponent* component, const std::vector<CEntity*>& entities,
                           const std::vector<kestor::geometry::CTransformation3d>& transformations,
                           const CInstancePath* path) {
  if (entities.size() != transformations.size()) return false;
  CEntitySet all;
  for (CEntity* entity : entities) {
    if (entity != nullptr) all.Insert(entity);
  }
  if (component == nullptr || all.IsEmpty()) return false;
  transform_entities_detail::FoldAround(component, all, [&] {
    // One fold encloses the whole batch. The vector is walked, not `all`, because index i ties an
    // entity to its transformation, and an entity listed twice moves twice.
    for (size_t i = 0; i < entities.size(); ++i) {
      if (entities[i] == nullptr) continue;
      CTransformSet set(entities[i]);
      set.TransformWithPath(transformations[i], path);
    }
  });
  return true;
}
