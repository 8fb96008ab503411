#include "ViewHost.h"

namespace pdcvt {

cViewHost* createViewHost(eViewHostType, std::uintptr_t) {
  // No web view is installed on this system.
  return nullptr;
}

}  // namespace pdcvt
