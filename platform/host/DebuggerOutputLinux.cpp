#include "DebuggerOutput.h"

#include "Descriptors.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kestor::host {

namespace {

const char* Destination() {
  const char* value = std::getenv(kDebugOutputVariable);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

bool IsDebugOutputOn() { return Destination() != nullptr; }

void WriteDebugOutput(std::string_view text) {
  const char* destination = Destination();
  if (destination == nullptr || text.empty()) return;
  if (std::strcmp(destination, "stderr") == 0) {
    // Through the stream, so that the text keeps its place among what the stream already holds.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
  // Opened for each text: one append write per text keeps the lines of several processes whole,
  // and nothing stays open in a program that started others.
  const int fd = ::open(destination, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, text.data(), text.size());
  ::close(fd);
}

}  // namespace kestor::host
