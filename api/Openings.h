#pragma once
// The object behind PDOpeningRef: the points of one opening of a face, placed in model space and
// copied when the face family made it, so that it refers to nothing in the model.

#include "plandrix/PDValueTypes.h"

#include <vector>

namespace plandrix::pdapi {

struct Opening {
  std::vector<PDPoint3D> points;
};

}  // namespace plandrix::pdapi
