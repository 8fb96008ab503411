#include "File.h"

#include "Path.h"
#include "host/Descriptors.h"

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestor::mfc {

PD_IMPLEMENT_RUNTIME_CLASS(CFile, CObject, kSchemaNotSerializable)

namespace {

// The file exception that the failing call's errno stands for.
[[noreturn]] void ThrowErrno(int errnum, const utils::kestor_ustring& path) {
  ThrowFileException(errnum != 0 ? SystemErrorToFileCause(errnum) : CFileException::kGeneric, errnum,
                     path.c_str());
}

// A descriptor without write access cannot ftruncate: the file is reopened for writing
// through the descriptor itself, so that the very file that is locked is cut.
bool TruncateOpenFile(int fd, bool writable, const std::string& path) {
  if (writable) return ::ftruncate(fd, 0) == 0;
  const int writer = host::OpenRetrying(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY);
  if (writer < 0) return ::truncate(path.c_str(), 0) == 0;  // no /proc: by name
  const bool done = ::ftruncate(writer, 0) == 0;
  const int saved = errno;
  ::close(writer);
  errno = saved;
  return done;
}

// Opens the file as the flags say and takes the share lock; -1 with errno on failure.
int OpenWithShareMode(const std::string& path, uint32_t flags, uint32_t& access) {
  // Never inherited (see OpenRetrying), whatever the flags say. Non-blocking only while opening,
  // so that the name of a pipe cannot stall the open.
  int oflags = O_NOCTTY | O_NONBLOCK;
  switch (flags & 3) {
    case CFile::kModeRead: access = CFile::kAccessRead; oflags |= O_RDONLY; break;
    case CFile::kModeWrite: access = CFile::kAccessWrite; oflags |= O_WRONLY; break;
    case CFile::kModeReadWrite: access = CFile::kAccessRead | CFile::kAccessWrite; oflags |= O_RDWR; break;
    default: access = 0; oflags |= O_RDONLY; break;  // no rights asked: the nearest form reads
  }
  const bool writable = (access & CFile::kAccessWrite) != 0;
  bool truncate = false;
  if ((flags & CFile::kModeCreate) != 0) {
    oflags |= O_CREAT;
    // Truncated only once the share lock is held, so that a refused open changes nothing.
    truncate = (flags & CFile::kModeNoTruncate) == 0;
  }
  int lock;
  switch (flags & 0x70) {
    case CFile::kShareDenyWrite:
    case CFile::kShareDenyNone: lock = LOCK_SH; break;  // an exclusive open must still fail
    default: lock = LOCK_EX; break;                     // exclusive, deny-read, undefined values
  }

  const int fd = host::OpenRetrying(path.c_str(), oflags, 0666);
  if (fd < 0) return -1;
  int failure = 0;
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    failure = errno;
  } else if (S_ISDIR(status.st_mode)) {
    failure = EISDIR;  // a folder is not a file to read or write
  } else if (!S_ISREG(status.st_mode) && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = errno;
  } else {
    int rc;
    do {
      rc = ::flock(fd, lock | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) failure = errno;  // EWOULDBLOCK: held elsewhere, a sharing violation
  }
  if (failure == 0 && truncate && S_ISREG(status.st_mode)) {
    // An empty file is left alone: cutting it changes nothing, and the file system takes a cut
    // file rewritten as a replacement and writes the whole of it out at close. The size is asked
    // under the lock, so that bytes another writer put there meanwhile are still cut.
    struct stat locked;
    if (::fstat(fd, &locked) != 0) {
      failure = errno;
    } else if (locked.st_size != 0 && !TruncateOpenFile(fd, writable, path)) {
      failure = errno;
    }
  }
  if (failure != 0) {
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

}  // namespace

CFile::~CFile() {
  if (m_hFile != kNoHandle && m_bCloseOnDelete) ::close(m_hFile);
}

void CFile::ThrowLastError() const { ThrowErrno(errno, m_strFileName); }

uint64_t CFile::GetPosition() const {
  const off_t position = ::lseek(m_hFile, 0, SEEK_CUR);
  if (position < 0) ThrowLastError();
  return static_cast<uint64_t>(position);
}

utils::kestor_ustring CFile::GetFileName() const { return utils::GetPathFileName(m_strFileName, true); }

utils::kestor_ustring CFile::GetFileTitle() const { return utils::GetPathFileName(m_strFileName, false); }

bool CFile::Open(const char16_t* path, uint32_t flags, CFileException* error) {
  if (m_hFile != kNoHandle && m_bCloseOnDelete) ::close(m_hFile);  // a second Open must not leak
  m_hFile = kNoHandle;
  m_strFileName = utils::kestor_ustring::FromWide(path);
  m_bCloseOnDelete = false;

  uint32_t access = 0;
  const int fd = OpenWithShareMode(m_strFileName.ToUtf8(), flags, access);
  if (fd < 0) {
    if (error != nullptr) {
      const int errnum = errno;
      error->m_lOsError = errnum;
      error->m_cause = SystemErrorToFileCause(errnum);
      error->m_strFileName = m_strFileName;
    }
    return false;
  }
  m_hFile = fd;
  m_bCloseOnDelete = true;
  m_dwAccess = access;
  return true;
}

uint64_t CFile::Seek(int64_t offset, uint32_t origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin > kEnd) ThrowFileException(CFileException::kGeneric, EINVAL, m_strFileName.c_str());
  const off_t position = ::lseek(m_hFile, static_cast<off_t>(offset), kWhence[origin]);
  if (position < 0) {
    // With a valid origin, EINVAL means the target lies before the start.
    if (errno == EINVAL) ThrowFileException(CFileException::kBadSeek, EINVAL, m_strFileName.c_str());
    ThrowLastError();
  }
  return static_cast<uint64_t>(position);
}

uint64_t CFile::GetLength() {
  const uint64_t position = GetPosition();
  const uint64_t length = Seek(0, kEnd);
  Seek(static_cast<int64_t>(position), kBegin);
  return length;
}

uint32_t CFile::Read(void* buffer, uint32_t count) {
  if (count == 0) return 0;
  auto* bytes = static_cast<char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(m_hFile, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError();
    }
    if (n == 0) break;  // end of file
    done += static_cast<uint32_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, uint32_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(m_hFile, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastError();
    }
    if (n == 0) ThrowFileException(CFileException::kDiskFull, -1, m_strFileName.c_str());
    done += static_cast<uint32_t>(n);
  }
}

void CFile::Abort() {
  if (m_hFile != kNoHandle) ::close(m_hFile);
  m_hFile = kNoHandle;
  m_bCloseOnDelete = false;
  m_strFileName.clear();
}

void CFile::Flush() {
  if (m_hFile == kNoHandle || (m_dwAccess & kAccessWrite) == 0) return;
  if (::fsync(m_hFile) != 0) ThrowLastError();
}

void CFile::Close() {
  const int fd = m_hFile;
  m_hFile = kNoHandle;
  m_bCloseOnDelete = false;
  m_strFileName.clear();
  // Linux releases the descriptor even when close reports EINTR: that is no failure.
  if (fd != kNoHandle && ::close(fd) != 0 && errno != EINTR) ThrowLastError();
}

uint32_t CFile::GetBufferPtr(uint32_t /*command*/, uint32_t /*count*/, void** /*start*/, void** /*end*/) { return 0; }

bool CFile::IsFileInUse(const char16_t* path) {
  CFile file;
  CFileException error;
  if (file.Open(path, kModeRead | kShareExclusive, &error)) return false;
  return error.m_cause == CFileException::kSharingViolation;
}

}  // namespace kestor::mfc
