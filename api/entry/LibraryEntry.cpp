// The shared object's load and unload: one constructor and destructor pair over the start and
// stop of the library. The registries they touch are made on first use, so the order in which
// the layers' static objects start does not matter.
#include "Library.h"

namespace library_entry_detail {

__attribute__((constructor)) void OnLibraryLoad() { plandrix::pdapi::AttachLibrary(); }
__attribute__((destructor)) void OnLibraryUnload() { plandrix::pdapi::DetachLibrary(); }

}  // namespace library_entry_detail
