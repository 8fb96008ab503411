#pragma once
// The opening objects the interface makes for callers: the points of one opening loop, copied
// when the opening was made, so that they stay readable whatever happens to the model.

#include "ApiFrame.h"
#include "plandrix/PDTypes.h"
#include "plandrix/PDValueTypes.h"

#include <vector>

namespace plandrix::pdapi {

struct OpeningObject {
  std::vector<PDPoint3D> points;
};

inline OpeningObject* OpeningOf(PDOpeningRef opening) noexcept { return ObjectOf<OpeningObject>(opening); }
inline PDOpeningRef OpeningRef(OpeningObject* opening) noexcept { return PDOpeningRef{opening}; }

}  // namespace plandrix::pdapi
