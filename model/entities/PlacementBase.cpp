/*
 * Falls back to the placement's own transformation, ignoring the context, even null.
 */
#include "PlacementBase.h"

kestor::geometry::CTransformation3d CPlacementBase::GetDisplayTransform(const IDrawingContext*) const {
  return GetTransform();
}
