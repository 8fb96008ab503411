#include "Trash.h"

#include "Descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace kestor::host {

namespace {

// Creates each missing folder of the absolute path, owner-only as the XDG rules ask.
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string HomeTrash() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/Trash";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/share/Trash";
}

// The top folder of the mount that holds `folder` (an absolute, resolved folder path).
std::string MountTop(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::size_t slash = folder.rfind('/');
    const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status;
    if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device) break;
    folder = parent;
  }
  return folder;
}

// $topdir/.Trash-<uid>, made owner-only when missing; refused when it is a link or not ours.
std::string MountTrash(const std::string& top) {
  std::string trash = (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::getuid());
  if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat status;
  if (::lstat(trash.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) return {};
  return trash;
}

// RFC 2396 escaping of every byte but the unreserved ones and "/".
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kKept = "-_.!~*'()/";
  std::string escaped;
  escaped.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        kKept.find(c) != std::string_view::npos) {
      escaped.push_back(c);
    } else {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 15]);
    }
  }
  return escaped;
}

// Reserves a free name with its info file, then moves the item under that name.
bool MoveInto(const std::string& trash, const std::string& item, const std::string& baseName,
              const std::string& recordedPath) {
  if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info")) return false;
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string record = "[Trash Info]\nPath=" + EscapePath(recordedPath) + "\nDeletionDate=" + date + "\n";

  constexpr int kMaxTries = 10000;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string name = n == 1 ? baseName : baseName + "." + std::to_string(n);
    const std::string info = trash + "/info/" + name + ".trashinfo";
    const int fd = OpenRetrying(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written = WriteAll(fd, record.data(), record.size());
    if (::close(fd) != 0 || !written) {
      ::unlink(info.c_str());
      return false;
    }
    const std::string target = trash + "/files/" + name;
    struct stat status;
    if (::lstat(target.c_str(), &status) == 0) {
      // A name taken in files/ without an info file is left to whoever owns it.
      ::unlink(info.c_str());
      continue;
    }
    // No-replace where the file system offers it, so a name taken meanwhile is never overwritten.
    int moved = ::renameat2(AT_FDCWD, item.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && errno == EINVAL) moved = ::rename(item.c_str(), target.c_str());
    if (moved == 0) return true;
    const bool raced = errno == EEXIST;
    ::unlink(info.c_str());
    if (!raced) return false;
  }
  return false;
}

}  // namespace

bool MoveToTrash(const std::string& path) {
  std::string item = path;
  while (item.size() > 1 && item.back() == '/') item.pop_back();
  const std::size_t slash = item.rfind('/');
  const std::string baseName = slash == std::string::npos ? item : item.substr(slash + 1);
  if (baseName.empty() || baseName == "." || baseName == ".." || baseName == "/") return false;
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : item.substr(0, slash));

  struct stat status;
  if (::lstat(item.c_str(), &status) != 0) return false;
  char resolved[PATH_MAX];
  if (::realpath(parent.c_str(), resolved) == nullptr) return false;
  const std::string folder = resolved;
  const std::string absolute = (folder == "/" ? std::string() : folder) + "/" + baseName;

  const std::string home = HomeTrash();
  struct stat trashStatus;
  if (!home.empty() && MakeFolders(home) && ::stat(home.c_str(), &trashStatus) == 0 &&
      trashStatus.st_dev == status.st_dev) {
    // Never move the trash (or a folder holding it) into itself.
    if (home.compare(0, absolute.size(), absolute) == 0 && (home.size() == absolute.size() || home[absolute.size()] == '/'))
      return false;
    return MoveInto(home, absolute, baseName, absolute);
  }
  const std::string top = MountTop(folder, status.st_dev);
  const std::string trash = MountTrash(top);
  if (trash.empty()) return false;
  // Records in a mount's trash hold the path below the mount's top.
  const std::string relative = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
  return MoveInto(trash, absolute, baseName, relative);
}

}  // namespace kestor::host
