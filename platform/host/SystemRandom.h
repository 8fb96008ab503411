#pragma once
// Bytes from the system's cryptographic random source.

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestor::host {

// Fills all `count` bytes; false when the source fails.
inline bool SystemRandomBytes(uint8_t* bytes, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace kestor::host
