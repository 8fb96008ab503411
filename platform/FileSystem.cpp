#include "FileSystem.h"

#include "Path.h"
#include "host/Descriptors.h"
#include "host/FileCopy.h"
#include "host/MountedDrives.h"
#include "host/ShellLink.h"
#include "host/KnownFolders.h"
#include "host/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace kestor::utils {

namespace {

std::string OsPath(const kestor_ustring& path) { return path.ToUtf8(); }

using host::CommitTemp;
using host::CopyRegularFile;
using host::CreateTempBeside;
using host::ExistingTarget;
using host::IsDeviceOrPipe;
using host::KeptFileMode;
using host::OpenRetrying;
using host::OsFolderOf;
using host::RenameNoReplace;
using host::WriteAll;

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// An open that shares the file for reading only: refused while a disk file holds it exclusively,
// as the share modes of the disk file map to advisory locks.
int OpenSharedForRead(const std::string& path, int accessFlags) {
  const int fd = OpenRetrying(path.c_str(), accessFlags);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::flock(fd, LOCK_SH | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// Creates a new empty owner-only file from a pattern ending in "XXXXXX.tmp", whose X's become a
// name nobody can predict; the descriptor, or -1.
int CreateTempFromPattern(std::string& pattern) {
  int fd;
  do {
    fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// --- folder enumeration ------------------------------------------------------------------------

struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

struct Entry {
  kestor_ustring path;
  bool isFolder;  // a real folder, never a link to one
  bool isLink;
};

// The entries of a folder in the file system's order, "." and ".." skipped, with their paths
// (AppendPath). Names that are not UTF-8 have no path text and are left out. Links are not
// followed: a link to a folder is a link, not a folder.
std::vector<Entry> ReadEntries(const kestor_ustring& folder, FolderId* self) {
  std::vector<Entry> entries;
  const DirPtr dir(::opendir(OsPath(folder).c_str()));
  if (!dir) return entries;
  struct stat status;
  if (self != nullptr && ::fstat(::dirfd(dir.get()), &status) == 0) *self = {status.st_dev, status.st_ino};
  while (const dirent* item = ::readdir(dir.get())) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const kestor_ustring unitName = kestor_ustring::FromUtf8(name);
    if (unitName.empty()) continue;
    Entry entry{AppendPath(folder, unitName), item->d_type == DT_DIR, item->d_type == DT_LNK};
    if (item->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir.get()), name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isFolder = S_ISDIR(status.st_mode);
      entry.isLink = S_ISLNK(status.st_mode);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Without links the walk meets a folder twice only through a mount that loops back.
bool AlreadyWalked(const FolderId& self, const std::vector<FolderId>& chain) {
  return std::find(chain.begin(), chain.end(), self) != chain.end();
}

// Recursive listing skips links: a received folder must not lead the walk (and what is copied
// or packed from the list) to files outside it.
void ListInto(const kestor_ustring& folder, std::vector<kestor_ustring>& paths, bool recursive,
              std::vector<FolderId>& chain) {
  FolderId self{};
  std::vector<Entry> entries = ReadEntries(folder, &self);
  if (AlreadyWalked(self, chain)) return;
  chain.push_back(self);
  for (Entry& entry : entries) {
    if (recursive && entry.isLink) continue;
    if (entry.isFolder && recursive) {
      ListInto(entry.path, paths, recursive, chain);
    } else {
      paths.push_back(std::move(entry.path));
    }
  }
  chain.pop_back();
}

bool FindInto(const kestor_ustring& folder, const kestor_ustring& fileName, kestor_ustring& path,
              std::vector<FolderId>& chain) {
  const kestor_ustring candidate = AppendPath(folder, fileName);
  struct stat status;
  if (::lstat(OsPath(candidate).c_str(), &status) == 0) {
    path = candidate;
    return true;
  }
  FolderId self{};
  const std::vector<Entry> entries = ReadEntries(folder, &self);
  if (AlreadyWalked(self, chain)) return false;
  chain.push_back(self);
  bool found = false;
  for (const Entry& entry : entries) {
    if (entry.isFolder && FindInto(entry.path, fileName, path, chain)) {
      found = true;
      break;
    }
  }
  chain.pop_back();
  return found;
}

// Removes everything inside the open folder (the descriptor is taken over) without following
// links; an entry that cannot be removed is skipped.
void RemoveContents(int folderFd) {
  struct stat status;
  // Our own read-only folders are opened up, as their read-only files are deleted anyway.
  if (::fstat(folderFd, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU) {
    ::fchmod(folderFd, (status.st_mode & 07777) | S_IRWXU);
  }
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    ::close(folderFd);
    return;
  }
  const DirPtr owner(dir);
  std::vector<std::string> names;
  while (const dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.emplace_back(item->d_name);
  }
  const int fd = ::dirfd(dir);
  for (const std::string& name : names) {
    if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) RemoveContents(sub);
      ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, name.c_str(), 0);
    }
  }
}

// mkdir of a path whose parent is made first; EEXIST tells a taken name.
bool MakeFolderExclusive(const kestor_ustring& path, bool& taken) {
  taken = false;
  const kestor_ustring parent = GetPathFolder(path);
  if (!FolderExists(parent) && (parent == path || !CreateFolder(parent))) return false;
  if (::mkdir(OsPath(path).c_str(), 0777) == 0) return true;
  taken = errno == EEXIST;
  return false;
}

kestor_ustring UniqueCandidate(const kestor_ustring& folder, const kestor_ustring& name,
                               const kestor_ustring& extension, int number) {
  if (number < 2) return AppendExtension(AppendPath(folder, name), extension);
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  kestor_ustring numbered = name;
  numbered.push_back(u'(');
  numbered.append(digits, end);
  numbered.push_back(u')');
  return AppendExtension(AppendPath(folder, numbered), extension);
}

kestor_ustring SpecialFolder(host::SpecialFolder which, bool normalize) {
  const kestor_ustring folder = kestor_ustring::FromUtf8String(host::GetSpecialFolderPath(which));
  return normalize ? NormalizePath(folder) : folder;
}

}  // namespace

// --- status ------------------------------------------------------------------------------------

bool StatPath(const kestor_ustring& path, FileStatus& status) {
  if (path.empty()) return false;
  struct statx record;
  if (::statx(AT_FDCWD, OsPath(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &record) != 0) return false;
  status.mode = record.stx_mode;
  status.size = static_cast<int64_t>(record.stx_size);
  status.modifiedTime = record.stx_mtime.tv_sec;
  status.creationTime = (record.stx_mask & STATX_BTIME) != 0 ? record.stx_btime.tv_sec : record.stx_ctime.tv_sec;
  return true;
}

bool FileExists(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status);
}

bool IsNameTaken(const kestor_ustring& path) {
  struct stat status;
  return !path.empty() && ::lstat(OsPath(path).c_str(), &status) == 0;
}

bool FolderExists(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) && (status.mode & S_IFMT) == kStatFolder;
}

bool IsRegularFile(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) && (status.mode & S_IFMT) == kStatRegular;
}

bool IsReadable(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) && (status.mode & kStatOwnerRead) != 0;
}

bool IsWritable(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) && (status.mode & kStatOwnerWrite) != 0;
}

bool IsFileLocked(const kestor_ustring& path) {
  if (!FileExists(path)) return false;
  FileHandle handle = OpenForWriting(path);
  if (handle == kInvalidFileHandle) return true;
  CloseFileHandle(&handle);
  return false;
}

int64_t GetFileModifiedTime(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) ? status.modifiedTime : static_cast<int64_t>(std::time(nullptr));
}

int64_t GetFileCreationTime(const kestor_ustring& path) {
  FileStatus status;
  return StatPath(path, status) ? status.creationTime : static_cast<int64_t>(std::time(nullptr));
}

std::pair<int64_t, int64_t> GetFileSizeAndTime(const kestor_ustring& path) {
  if (path.empty()) return {0, 0};
  // Non-blocking, so that a pipe's name cannot stall the query.
  const int fd = OpenRetrying(OsPath(path).c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return {0, 0};
  struct stat status;
  const bool known = ::fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode);
  ::close(fd);
  if (!known) return {0, 0};
  return {static_cast<int64_t>(status.st_size), static_cast<int64_t>(status.st_mtime)};
}

int64_t GetFileByteSize(const kestor_ustring& path) { return GetFileSizeAndTime(path).first; }

int64_t GetOpenedFileModifiedTime(const kestor_ustring& path) { return GetFileSizeAndTime(path).second; }

// --- attributes --------------------------------------------------------------------------------

namespace {
// chmod of a regular file that is not reached through a link: the status is the entry's own,
// and the change refuses an entry that became a link meanwhile.
bool ChangeOwnFileMode(const kestor_ustring& path, bool writable) {
  const std::string osPath = OsPath(path);
  struct stat status;
  if (path.empty() || ::lstat(osPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const bool isWritable = (status.st_mode & S_IWUSR) != 0;
  if (isWritable == writable) return true;
  const mode_t mode = writable ? (status.st_mode & 07777) | S_IWUSR : status.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH);
  return ::fchmodat(AT_FDCWD, osPath.c_str(), mode, AT_SYMLINK_NOFOLLOW) == 0;
}
}  // namespace

bool MakeWritable(const kestor_ustring& path) { return ChangeOwnFileMode(path, true); }

bool MakeReadOnly(const kestor_ustring& path) { return ChangeOwnFileMode(path, false); }

// --- creating, deleting, moving ----------------------------------------------------------------

bool CreateFolder(const kestor_ustring& path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  bool taken;
  // A folder made meanwhile by someone else is as good as ours.
  return MakeFolderExclusive(NormalizePath(path), taken) || (taken && FolderExists(path));
}

bool CreateUniqueFolder(const kestor_ustring& parentFolder, kestor_ustring& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const int fields[] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  kestor_ustring stamped = name;
  char digits[16];
  for (const int field : fields) stamped.append(digits, std::to_chars(digits, digits + sizeof digits, field).ptr);

  kestor_ustring candidate = AppendPath(parentFolder, stamped);
  // Taking the name and creating the folder are one step (mkdir), so two processes never share it.
  bool made = false;
  for (int counter = 0; !candidate.empty(); ++counter) {
    bool taken;
    made = MakeFolderExclusive(candidate, taken);
    if (made || !taken) break;
    candidate.append(digits, std::to_chars(digits, digits + sizeof digits, counter).ptr);
  }
  name = candidate;
  return made && FolderExists(candidate);
}

bool RemoveFolderTree(const kestor_ustring& folder, bool removeContents) {
  if (!FolderExists(folder)) return false;
  std::string osFolder = OsPath(folder);
  // "link/" would name the link's target.
  while (osFolder.size() > 1 && osFolder.back() == '/') osFolder.pop_back();
  struct stat status;
  // A top that is a link is refused: its target is not the tree the caller owns, and emptying it
  // (and opening up its modes) would reach any folder the link names.
  if (::lstat(osFolder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (removeContents) {
    const int fd = OpenRetrying(osFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) RemoveContents(fd);
  }
  ::rmdir(osFolder.c_str());
  return !FolderExists(folder);
}

void DeleteFileAtPath(const kestor_ustring& path) {
  // Here a read-only file can be deleted as it is: no need to make it writable first.
  if (IsRegularFile(path)) ::unlink(OsPath(path).c_str());
}

int32_t MoveToRecycleBin(const kestor_ustring& path) {
  return !path.empty() && host::MoveToTrash(OsPath(path)) ? 0 : 1;
}

bool CopyFileToPath(const kestor_ustring& source, const kestor_ustring& target, bool failIfExists) {
  const kestor_ustring folder = GetPathFolder(target);
  if (!FolderExists(folder)) CreateFolder(folder);
  return CopyRegularFile(OsPath(source), OsPath(target),
                         failIfExists ? ExistingTarget::kKeep : ExistingTarget::kOverwrite);
}

bool CopyFolderFiles(const kestor_ustring& sourceFolder, const kestor_ustring& targetFolder, bool failIfExists,
                     bool recursive) {
  std::vector<kestor_ustring> paths;
  ListFolderFiles(sourceFolder, paths, recursive);
  bool allCopied = true;
  for (const kestor_ustring& path : paths) {
    // Links are skipped, also where the listing keeps them (no recursion): a link in a received
    // folder must not copy the file it names.
    struct stat status;
    if (::lstat(OsPath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    kestor_ustring target = targetFolder;
    target.append(path, std::min(sourceFolder.size(), path.size()));
    const kestor_ustring folder = GetPathFolder(target);
    if (!FolderExists(folder)) CreateFolder(folder);
    if (!CopyRegularFile(OsPath(path), OsPath(target),
                         failIfExists ? ExistingTarget::kKeep : ExistingTarget::kOverwrite, false)) {
      allCopied = false;
    }
  }
  return allCopied;
}

bool MoveFileTo(const kestor_ustring& source, const kestor_ustring& target) {
  // rename replaces the target in one step, so the target is not deleted beforehand: a failed
  // move keeps it.
  if (!IsRegularFile(source)) return false;
  const std::string from = OsPath(source);
  const std::string to = OsPath(target);
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0 && IsDeviceOrPipe(existing.st_mode)) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  // Another file system: copy, then remove the original.
  return errno == EXDEV && CopyRegularFile(from, to, ExistingTarget::kReplace) && ::unlink(from.c_str()) == 0;
}

void ChangeFileExtension(const kestor_ustring& path, const kestor_ustring& extension) {
  const kestor_ustring moved =
      AppendExtension(AppendPath(GetPathFolder(path), GetPathFileName(path, false)), extension);
  MoveFileTo(path, moved);
}

bool MoveFolder(const kestor_ustring& source, const kestor_ustring& target) {
  const std::string from = OsPath(source);
  const std::string to = OsPath(RemoveTrailingSeparator(target));
  // The old target is set aside, not deleted, until the source has taken its place.
  std::string aside;
  if (FolderExists(target)) {
    aside = OsFolderOf(to) + "/.plmXXXXXX";
    if (::mkdtemp(aside.data()) == nullptr) return false;
    struct stat status;
    // A folder replaces the empty folder made for the name; a link cannot, so it takes the
    // name without replacing anything.
    const bool isLink = ::lstat(to.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (isLink) ::rmdir(aside.c_str());
    if (isLink ? !RenameNoReplace(to, aside) : ::rename(to.c_str(), aside.c_str()) != 0) {
      ::rmdir(aside.c_str());
      return false;
    }
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (!aside.empty()) ::rename(aside.c_str(), to.c_str());
    return false;
  }
  if (!aside.empty()) {
    struct stat status;
    // A replaced link goes alone; the folder it pointed to is not the one being replaced.
    if (::lstat(aside.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      ::unlink(aside.c_str());
    } else {
      RemoveFolderTree(kestor_ustring::FromUtf8String(aside), true);
    }
  }
  return FolderExists(target);
}

// --- listing and searching ---------------------------------------------------------------------

void ListFolderFiles(const kestor_ustring& folder, std::vector<kestor_ustring>& paths, bool recursive) {
  try {
    std::vector<FolderId> chain;
    ListInto(folder, paths, recursive, chain);
  } catch (...) {
    // Running out of memory ends the listing; what was found stays.
  }
}

std::vector<kestor_ustring> ListFilesWithExtensions(const kestor_ustring& folder,
                                                    const std::vector<kestor_ustring>& extensions, bool recursive,
                                                    bool caseSensitive) {
  std::vector<kestor_ustring> matches;
  if (extensions.empty()) return matches;
  std::vector<kestor_ustring> paths;
  ListFolderFiles(folder, paths, recursive);
  for (kestor_ustring& path : paths) {
    const kestor_ustring extension = GetFileExtension(path);
    const bool match = std::any_of(extensions.begin(), extensions.end(), [&](const kestor_ustring& wanted) {
      return (caseSensitive ? extension.Compare(wanted) : extension.CompareNoCase(wanted)) == 0;
    });
    if (match) matches.push_back(std::move(path));
  }
  return matches;
}

std::vector<kestor_ustring> ListFilesWithExtensions(const kestor_ustring& folder, const kestor_ustring& extension,
                                                    bool recursive, bool caseSensitive) {
  return ListFilesWithExtensions(folder, std::vector<kestor_ustring>{extension}, recursive, caseSensitive);
}

void FindFilesWithExtension(const kestor_ustring& folder, const kestor_ustring& extension,
                            std::vector<kestor_ustring>& paths) {
  std::vector<kestor_ustring> listed;
  ListFolderFiles(folder, listed, false);
  for (kestor_ustring& path : listed) {
    if (GetFileExtension(path).CompareNoCase(extension) == 0) paths.push_back(std::move(path));
  }
}

bool FindFileInTree(const kestor_ustring& folder, const kestor_ustring& fileName, kestor_ustring& path) {
  try {
    std::vector<FolderId> chain;
    return FindInto(folder, fileName, path, chain);
  } catch (...) {
    return false;
  }
}

kestor_ustring FindOnNetworkOrOpticalDrives(const kestor_ustring& relativePath) {
  for (const std::string& root : host::GetNetworkAndOpticalMountPoints()) {
    kestor_ustring candidate = kestor_ustring::FromUtf8String(root);
    if (candidate.empty()) continue;
    // Mount points carry no trailing "/" as drive roots do.
    if (candidate.back() != u'/') candidate.push_back(u'/');
    candidate.append(relativePath);
    if (FileExists(candidate)) return candidate;
  }
  return {};
}

// --- whole files -------------------------------------------------------------------------------

FILE* OpenFileStream(const kestor_ustring& path, const char* mode) {
  if (path.empty() || mode == nullptr || *mode == '\0') return nullptr;
  // "e": not inherited by programs the process starts; it goes before a ",ccs=" part.
  std::string withCloseOnExec = mode;
  withCloseOnExec.insert(std::min(withCloseOnExec.find(','), withCloseOnExec.size()), 1, 'e');
  return std::fopen(OsPath(path).c_str(), withCloseOnExec.c_str());
}

uint8_t* ReadFileBytes(const kestor_ustring& path, uint32_t* size) {
  if (path.empty()) return nullptr;
  const int fd = OpenSharedForRead(OsPath(path), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat status;
  // The count and the closing byte must fit 32 bits.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size >= 0xFFFFFFFF) {
    ::close(fd);
    return nullptr;
  }
  const auto length = static_cast<std::size_t>(status.st_size);
  auto* buffer = new (std::nothrow) uint8_t[length + 1];
  if (buffer == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(fd, buffer + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      delete[] buffer;
      ::close(fd);
      return nullptr;
    }
    if (got == 0) break;  // shrank meanwhile
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  buffer[done] = 0;
  buffer[length] = 0;
  if (size != nullptr) *size = static_cast<uint32_t>(done);
  return buffer;
}

bool WriteFileBytes(const void* data, uint32_t count, const kestor_ustring& path) {
  if (path.empty() || (data == nullptr && count > 0)) return false;
  const std::string target = OsPath(path);
  struct stat existing;
  const bool exists = ::lstat(target.c_str(), &existing) == 0;
  struct stat linked;
  const bool isLink = exists && S_ISLNK(existing.st_mode);
  // A device or a pipe (/dev/null, /dev/stdout and the links that name them) is written to,
  // never replaced by a file. A link to anything else is replaced, never written through.
  if ((exists && IsDeviceOrPipe(existing.st_mode)) ||
      (isLink && ::stat(target.c_str(), &linked) == 0 && IsDeviceOrPipe(linked.st_mode))) {
    // Opening does not wait for a pipe's reader; what is opened must still be no file.
    const int direct = OpenRetrying(target.c_str(), O_WRONLY | O_NONBLOCK);
    if (direct < 0) return false;
    struct stat opened;
    const bool written = ::fstat(direct, &opened) == 0 && IsDeviceOrPipe(opened.st_mode) &&
                         ::fcntl(direct, F_SETFL, ::fcntl(direct, F_GETFL) & ~O_NONBLOCK) == 0 &&
                         WriteAll(direct, data, count);
    return ::close(direct) == 0 && written;
  }
  if (exists && !isLink && !S_ISREG(existing.st_mode)) return false;  // a folder
  // A replaced file of ours keeps its permissions (made writable); a new one, or one that takes
  // the place of a link or of another user's file, gets the mode of a new file.
  const int kept = exists ? KeptFileMode(&existing) : -1;
  std::string tempPath;
  const int fd = CreateTempBeside(target, tempPath, kept >= 0 ? 0600 : 0666);
  if (fd < 0) {
    // No room for a file beside it (a folder we may not write to): an existing file of ours is
    // written in place, never through a link.
    if (isLink || !exists) return false;
    const int direct = OpenRetrying(target.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK);
    if (direct < 0) return false;
    struct stat opened;
    const bool written = ::fstat(direct, &opened) == 0 && S_ISREG(opened.st_mode) && WriteAll(direct, data, count);
    return ::close(direct) == 0 && written;
  }
  if (!WriteAll(fd, data, count) || (kept >= 0 && ::fchmod(fd, static_cast<mode_t>(kept) | S_IWUSR) != 0)) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    return false;
  }
  return CommitTemp(fd, tempPath, target, true);
}

bool ReadFileToString(const kestor_ustring& path, std::string& bytes) {
  bytes.clear();
  if (!FileExists(path)) return false;
  uint32_t size = 0;
  const std::unique_ptr<uint8_t[]> buffer(ReadFileBytes(path, &size));
  if (buffer) bytes.assign(reinterpret_cast<const char*>(buffer.get()), size);
  return true;
}

kestor_ustring ReadUtf8TextFile(const kestor_ustring& path) {
  const std::unique_ptr<uint8_t[]> buffer(ReadFileBytes(path));
  if (!buffer) return {};
  return kestor_ustring::FromUtf8(reinterpret_cast<const char*>(buffer.get()));  // up to the first NUL
}

bool WriteUtf8TextFile(const kestor_ustring& text, const kestor_ustring& path) {
  const std::string bytes = text.ToUtf8();
  if (bytes.size() > UINT32_MAX) return false;
  return WriteFileBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), path);
}

kestor_ustring WriteTempFile(const void* data, uint32_t count, const kestor_ustring& name,
                             const kestor_ustring& extension) {
  const kestor_ustring path = MakeUniqueTempPath(name, extension);
  if (path.empty()) return {};
  if (WriteFileBytes(data, count, path)) return path;
  DeleteFileAtPath(path);  // the name was reserved for this write
  return {};
}

bool FilesHaveSameContent(const kestor_ustring& pathA, const kestor_ustring& pathB) {
  uint32_t sizeA = 0;
  uint32_t sizeB = 0;
  const std::unique_ptr<uint8_t[]> a(ReadFileBytes(pathA, &sizeA));
  if (!a) return false;
  const std::unique_ptr<uint8_t[]> b(ReadFileBytes(pathB, &sizeB));
  return b && sizeA == sizeB && std::memcmp(a.get(), b.get(), sizeA) == 0;
}

FileHandle OpenForWriting(const kestor_ustring& path) {
  if (path.empty()) return kInvalidFileHandle;
  const int fd = OpenSharedForRead(OsPath(path), O_WRONLY | O_NONBLOCK);  // a pipe cannot stall it
  return fd < 0 ? kInvalidFileHandle : fd;
}

bool CloseFileHandle(FileHandle* handle) {
  if (handle == nullptr || *handle == kInvalidFileHandle) return false;
  // The descriptor is released even when close reports an error: never close it twice.
  const bool closed = ::close(*handle) == 0;
  *handle = kInvalidFileHandle;
  return closed;
}

// --- temporary and unique names ----------------------------------------------------------------

kestor_ustring GetTempFolder() {
  const char* configured = std::getenv("TMPDIR");
  if (configured != nullptr && *configured != '\0') {
    const kestor_ustring folder = NormalizePath(kestor_ustring::FromUtf8(configured));
    if (FolderExists(folder)) return folder;
  }
  const kestor_ustring fallback(u"/tmp");
  return FolderExists(fallback) ? fallback : kestor_ustring();
}

void CreateTempFileName(const kestor_ustring& folder, kestor_ustring& prefixInPathOut) {
  if (folder.empty()) {
    prefixInPathOut.clear();
    return;
  }
  kestor_ustring name = prefixInPathOut.substr(0, 3);
  name.append(u"XXXXXX.tmp");
  std::string pattern = OsPath(AppendPath(folder, name));
  const int fd = CreateTempFromPattern(pattern);
  if (fd < 0) {
    prefixInPathOut.clear();
    return;
  }
  ::close(fd);
  prefixInPathOut = NormalizePath(kestor_ustring::FromUtf8String(pattern));
}

kestor_ustring CreateTempFileBeside(const kestor_ustring& target) {
  const std::string osTarget = OsPath(target);
  struct stat existing;
  // A link at the target lends its target's mode to nothing.
  const int kept = ::lstat(osTarget.c_str(), &existing) == 0 ? KeptFileMode(&existing) : -1;
  std::string tempPath;
  const int fd = CreateTempBeside(osTarget, tempPath, kept >= 0 ? 0600 : 0666);
  if (fd < 0) return {};
  const bool ok = kept < 0 || ::fchmod(fd, static_cast<mode_t>(kept)) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(tempPath.c_str());
    return {};
  }
  return NormalizePath(kestor_ustring::FromUtf8String(tempPath));
}

kestor_ustring MakeUniquePath(const kestor_ustring& folder, const kestor_ustring& name, const kestor_ustring& extension) {
  kestor_ustring candidate = UniqueCandidate(folder, name, extension, 1);
  for (int number = 2; IsNameTaken(candidate); ++number) candidate = UniqueCandidate(folder, name, extension, number);
  return candidate;
}

kestor_ustring MakeUniqueTempPath(const kestor_ustring& name, const kestor_ustring& extension) {
  const kestor_ustring folder = GetTempFolder();
  if (folder.empty()) return {};
  for (int number = 1;; ++number) {
    const kestor_ustring candidate = UniqueCandidate(folder, name, extension, number);
    // Exclusive creation takes the name; an existing name or link is never opened.
    const int fd = OpenRetrying(OsPath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST || number == INT32_MAX) return {};
  }
}

// --- special folders ---------------------------------------------------------------------------

kestor_ustring GetAppDataFolder() { return SpecialFolder(host::SpecialFolder::RoamingAppData, true); }
kestor_ustring GetCommonAppDataFolder() { return SpecialFolder(host::SpecialFolder::CommonAppData, true); }
kestor_ustring GetProfileFolder() { return SpecialFolder(host::SpecialFolder::Profile, true); }
kestor_ustring GetDocumentsFolder() { return SpecialFolder(host::SpecialFolder::Documents, true); }
kestor_ustring GetPicturesFolder() { return SpecialFolder(host::SpecialFolder::Pictures, false); }
kestor_ustring GetFontsFolder() { return SpecialFolder(host::SpecialFolder::Fonts, true); }

// --- shell links -------------------------------------------------------------------------------

kestor_ustring ResolveShellLink(const kestor_ustring& linkPath) {
  if (linkPath.empty()) return {};
  return kestor_ustring::FromUtf8String(host::ReadShellLinkTarget(OsPath(linkPath)));
}

}  // namespace kestor::utils
