/*
 * Reads one link level: the link's text is returned as it is when absolute, else joined to the
 * resolved folder that holds the link, without checking that the target exists.
 */
#include "ShellLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace kestor::host {

std::string ReadShellLinkTarget(const std::string& linkPath) {
  struct stat status;
  if (linkPath.empty() || ::lstat(linkPath.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
  // A link text may be longer than its recorded size says (it can change); grow until it fits.
  std::vector<char> buffer(std::max<std::size_t>(static_cast<std::size_t>(status.st_size) + 1, 256));
  ssize_t length;
  // readlink cuts off silently, so only a length below the buffer's size proves the text complete.
  while ((length = ::readlink(linkPath.c_str(), buffer.data(), buffer.size())) >= 0 &&
         static_cast<std::size_t>(length) == buffer.size()) {
    if (buffer.size() >= PATH_MAX) return {};
    buffer.resize(buffer.size() * 2);
  }
  if (length <= 0) return {};
  std::string target(buffer.data(), static_cast<std::size_t>(length));
  if (target.front() == '/') return target;
  const std::size_t slash = linkPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : linkPath.substr(0, slash));
  char resolved[PATH_MAX];
  if (::realpath(folder.c_str(), resolved) == nullptr) return {};
  const std::string base = resolved;
  // A link /opt/app/cur to ../v2 gives /opt/app/../v2; for the root the base is dropped to avoid a
  // double slash.
  return (base == "/" ? std::string() : base) + "/" + target;
}

}  // namespace kestor::host
