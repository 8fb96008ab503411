// One libFuzzer program per entry function; PD_FUZZ_ENTRY names it.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  PD_FUZZ_ENTRY(data, size);
  return 0;
}
