#pragma once
// An image-rep reference holds the address of a CDib: the interface's own image object, which
// the caller creates and releases, never one of the model's images.

#include "Dib.h"
#include "plandrix/PDTypes.h"

namespace plandrix::pdapi {

inline CDib* ImageRepOf(PDImageRepRef rep) noexcept { return static_cast<CDib*>(rep.ptr); }
inline PDImageRepRef ImageRepRef(CDib* image) noexcept { return PDImageRepRef{image}; }

}  // namespace plandrix::pdapi
