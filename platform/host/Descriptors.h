#pragma once
// Small helpers over POSIX file descriptors shared by the file and folder code.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace kestor::host {

// open(2), retried when a signal interrupts it; the descriptor is never inherited by programs
// the process starts (they would hold its share locks).
inline int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all `count` bytes; false on an error or when nothing more can be written (a full disk).
inline bool WriteAll(int fd, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace kestor::host
