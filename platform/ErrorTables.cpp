// Error numbers of the operating systems to the file causes of CFileException.
#include "Exception.h"

#include <cerrno>

namespace kestor::mfc {

// Expects Win32 codes, which must not be mixed with errno values: 5 gives kAccessDenied here but
// kHardIO in ErrnoToFileCause, and 24 gives kBadSeek here but kTooManyOpenFiles there.
int32_t OsErrorToFileCause(int32_t win32Error) noexcept {
  switch (win32Error) {
    case 0:
      return CFileException::kNone;
    case 2: case 6: case 18: case 107:
      return CFileException::kFileNotFound;
    case 3: case 15: case 17: case 34: case 52: case 53: case 55: case 67: case 70: case 85:
    case 111: case 123: case 124: case 125: case 144: case 154: case 161: case 206: case 208: case 267:
      return CFileException::kBadPath;
    case 4: case 36: case 68: case 113:
      return CFileException::kTooManyOpenFiles;
    case 5: case 12: case 19: case 29: case 54: case 58: case 64: case 65: case 71: case 80:
    case 82: case 86: case 170: case 183: case 999:
      return CFileException::kAccessDenied;
    case 11: case 26: case 60: case 66: case 114: case 182: case 191: case 193:
      return CFileException::kInvalidFile;
    case 16: case 145:
      return CFileException::kRemoveCurrentFolder;
    case 62:
      return CFileException::kFolderFull;
    case 24: case 25: case 27: case 30: case 131: case 132:
      return CFileException::kBadSeek;
    case 20: case 21: case 22: case 23: case 57: case 59: case 88: case 117: case 995: case 996: case 997:
      return CFileException::kHardIO;
    case 32:
      return CFileException::kSharingViolation;
    case 33: case 108: case 167:
      return CFileException::kLockViolation;
    case 39: case 112:
      return CFileException::kDiskFull;
    case 38:
      return CFileException::kEndOfFile;
    default:
      // A code without a case of its own, negative ones included, still gets a cause, so callers
      // need no check.
      return CFileException::kGeneric;
  }
}

// Matches literal numbers, so the result does not depend on the values <cerrno> has on the host.
// Zero has no case and gives kGeneric, whereas the other two functions give kNone for it.
int32_t ErrnoToFileCause(int errnum) noexcept {
  switch (errnum) {
    case 1: case 13:
      return CFileException::kAccessDenied;
    case 2: case 23:
      return CFileException::kFileNotFound;
    case 5: case 22:
      return CFileException::kHardIO;
    case 9:
      return CFileException::kInvalidFile;
    case 24:
      return CFileException::kTooManyOpenFiles;
    case 28:
      return CFileException::kDiskFull;
    case 140:
      return CFileException::kSharingViolation;
    default:
      return CFileException::kGeneric;
  }
}

// Each errno takes the cause of the Win32 code with the same meaning.
int32_t SystemErrorToFileCause(int errnum) noexcept {
  // These are the host's own errno names, so this is the function for errors that come straight
  // from system calls.
  switch (errnum) {
    case 0:
      return CFileException::kNone;
    case ENOENT: case ENXIO: case ENODEV:
      return CFileException::kFileNotFound;
    // EXDEV comes from a rename or link across two file systems, where the paths are at fault and
    // not the access rights.
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EXDEV:
      return CFileException::kBadPath;
    case EMFILE: case ENFILE:
      return CFileException::kTooManyOpenFiles;
    // EEXIST comes from an exclusive create and EISDIR from opening a folder for writing; both
    // count as refused access.
    case EACCES: case EPERM: case EROFS: case EEXIST: case EISDIR: case EBUSY:
      return CFileException::kAccessDenied;
    case EBADF:
      return CFileException::kInvalidFile;
    case ENOTEMPTY:
      return CFileException::kRemoveCurrentFolder;
    case ESPIPE: case EOVERFLOW:
      return CFileException::kBadSeek;
    case EIO:
      return CFileException::kHardIO;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so it is covered here and a case of its
    // own would not compile.
    case EAGAIN: case ETXTBSY:  // a share lock held elsewhere, a running program
      return CFileException::kSharingViolation;
    case ENOLCK: case EDEADLK:
      return CFileException::kLockViolation;
    // A quota or a file size limit stops a write just as a full disk does, even when the disk has
    // room left.
    case ENOSPC: case EDQUOT: case EFBIG:
      return CFileException::kDiskFull;
    default:
      return CFileException::kGeneric;
  }
}

}  // namespace kestor::mfc
