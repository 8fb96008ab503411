#pragma once
// The bytes of the process's address space, for tests that memory given back leaves it as it was.
// Shared by the test programs of every layer.

#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace kestor::testing {

inline std::size_t MappedBytes() {
  std::size_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace kestor::testing
