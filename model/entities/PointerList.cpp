#include "PointerList.h"

#include "SlabPool.h"

#include <cstdlib>
#include <new>

namespace pointer_list_detail {

#if PD_POOLED_ALLOCATION
namespace {
kestor::mfc::CSlabPool& ArrayPool() noexcept {
  static constinit kestor::mfc::CSlabPool pool(kPooledCapacity * sizeof(void*), alignof(void*));
  return pool;
}
}  // namespace

void* AllocatePooledArray() { return ArrayPool().Allocate(); }
void FreePooledArray(void* array) noexcept {
  if (array != nullptr) ArrayPool().Free(array);
}
#else
// Sanitized builds: an allocation each, so that a use after free is still seen.
void* AllocatePooledArray() {
  void* array = std::malloc(kPooledCapacity * sizeof(void*));
  if (array == nullptr) throw std::bad_alloc();
  return array;
}
void FreePooledArray(void* array) noexcept { std::free(array); }
#endif

}  // namespace pointer_list_detail
