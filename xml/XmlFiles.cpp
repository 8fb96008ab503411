/*
 * Replaces a file by printing to a temporary sibling and renaming that over the target, and opens
 * files for reading.
 */
#include "XmlFiles.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestor {

bool WriteXmlFile(const utils::kestor_ustring& path, const std::function<bool(FILE*)>& print) {
  if (path.empty()) {
    return false;
  }
  const std::string target = path.ToUtf8();
  // A new file beside the target, under a name nobody can predict, renamed over it at the end.
  std::string temporary = target + ".XXXXXX";
  // Fills in the X's in place, so `temporary` holds the real name from here on.
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  struct stat existing;
  // mkostemp creates the file as 0600; fchmod later applies the old target's mode, or 0644 for a
  // new file.
  const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  FILE* file = ::fdopen(descriptor, "w");
  if (file == nullptr) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return false;
  }
  bool written = print(file);
  // The call stands left of && so that it runs even after a failure; fclose must still free the
  // stream.
  written = std::fflush(file) == 0 && written;
  written = ::fchmod(descriptor, mode) == 0 && written;
  written = std::fclose(file) == 0 && written;
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

FILE* OpenXmlFileForReading(const utils::kestor_ustring& path) {
  return path.empty() ? nullptr : std::fopen(path.ToUtf8().c_str(), "rbe");
}

}  // namespace kestor
