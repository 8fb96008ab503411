#include "FileCopy.h"

#include "Descriptors.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

namespace kestor::host {

namespace file_copy_detail {

// A new file with an unpredictable name from a pattern ending in "XXXXXX.tmp", created with
// `mode` less the umask, which the kernel applies at the moment of creation (a umask changed
// since the last file counts); a link at the name is never followed. The descriptor, or -1.
int CreateUnpredictableFile(std::string& pattern, mode_t mode) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const std::size_t at = pattern.size() - 10;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    for (std::size_t i = 0; i < sizeof random; ++i) pattern[at + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    const int fd = OpenRetrying(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool CopyDescriptor(int in, int out) {
  // The kernel copies without the data passing through us where it can.
  bool first = true;
  while (true) {
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) {
      first = false;
      continue;
    }
    if (errno == EINTR) continue;
    if (!first || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)) return false;
    break;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[1 << 16]);
  if (!buffer) return false;
  while (true) {
    const ssize_t got = ::read(in, buffer.get(), 1 << 16);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(out, buffer.get(), static_cast<std::size_t>(got))) return false;
  }
}

}  // namespace file_copy_detail

std::string OsFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int CreateTempBeside(const std::string& target, std::string& tempPath, mode_t mode) {
  tempPath = OsFolderOf(target) + "/.plmXXXXXX.tmp";
  return file_copy_detail::CreateUnpredictableFile(tempPath, mode);
}

int KeptFileMode(const struct stat* existing) {
  if (existing == nullptr || !S_ISREG(existing->st_mode) || existing->st_uid != ::geteuid()) return -1;
  return static_cast<int>(existing->st_mode & 0777);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool CommitTemp(int fd, const std::string& tempPath, const std::string& target, bool replace) {
  const bool closed = ::close(fd) == 0;
  if (closed && (replace ? ::rename(tempPath.c_str(), target.c_str()) == 0 : RenameNoReplace(tempPath, target))) {
    return true;
  }
  ::unlink(tempPath.c_str());
  return false;
}

bool IsDeviceOrPipe(mode_t mode) noexcept {
  return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

bool CopyRegularFile(const std::string& source, const std::string& target, ExistingTarget existingTarget,
                     bool followSource) {
  const int in = OpenRetrying(source.c_str(), O_RDONLY | O_NONBLOCK | (followSource ? 0 : O_NOFOLLOW));
  if (in < 0) return false;
  struct stat status;
  struct stat existing;
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  const bool overwritten = exists && existingTarget == ExistingTarget::kOverwrite && S_ISREG(existing.st_mode);
  if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode) || (exists && existingTarget == ExistingTarget::kKeep) ||
      (exists && IsDeviceOrPipe(existing.st_mode)) || (overwritten && (existing.st_mode & S_IWUSR) == 0)) {
    ::close(in);
    return false;
  }
  // A saved file keeps its permissions, or every save through a temporary file would make it
  // private. A new copy gets the source's permission bits without set-user-ID, set-group-ID and
  // sticky, less the umask (applied by the kernel), as if the user had made the file: a copied
  // program of another user must not run with the copier's rights.
  const int kept = overwritten ? KeptFileMode(&existing) : -1;
  std::string tempPath;
  const int out = CreateTempBeside(target, tempPath, kept >= 0 ? 0600 : status.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
  const bool copied = file_copy_detail::CopyDescriptor(in, out) &&
                      (kept < 0 || ::fchmod(out, static_cast<mode_t>(kept)) == 0) && ::futimens(out, times) == 0;
  ::close(in);
  if (!copied) {
    ::close(out);
    ::unlink(tempPath.c_str());
    return false;
  }
  return CommitTemp(out, tempPath, target, existingTarget != ExistingTarget::kKeep);
}

}  // namespace kestor::host
