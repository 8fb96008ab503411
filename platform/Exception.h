#pragma once
// Exceptions of the object layer, its files and the binary archive. They are thrown as pointers:
// heap objects with the auto-delete flag set, or one static object each for memory,
// not-supported and user failures. Whoever catches one calls Delete():
//
//   try { ... } catch (kestor::mfc::CException* e) { ...; e->Delete(); }

#include "Object.h"
#include "UString.h"

#include <cstdint>
#include <utility>

namespace kestor::mfc {

class CException : public CObject {
  PD_DECLARE_RUNTIME_CLASS(CException)

 public:
  constexpr CException() noexcept = default;
  constexpr explicit CException(bool autoDelete) noexcept : m_bAutoDelete(autoDelete) {}

  // Fills `buffer` (NUL-terminated, cut to `bufferLength` units) and answers whether there is
  // a text; the base has none. `helpContext`, when given, receives 0.
  virtual bool GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext = nullptr) const;
  // Builds the text and returns 0; the library shows nothing to the user. Both values are ignored.
  virtual int32_t ReportError(uint32_t type = 0, uint32_t helpId = 0) const;

  // Frees a heap exception; a static one (auto-delete false) stays.
  void Delete() noexcept;
  bool IsAutoDelete() const noexcept { return m_bAutoDelete; }

 protected:
  bool m_bAutoDelete = true;
};

class CSimpleException : public CException {
  PD_DECLARE_RUNTIME_CLASS(CSimpleException)

 public:
  constexpr CSimpleException() noexcept = default;
  constexpr explicit CSimpleException(bool autoDelete) noexcept : CException(autoDelete) {}

  // An empty text; the result is the initialised flag, false in every instance.
  bool GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext = nullptr) const override;

 protected:
  bool m_bInitialized = false;
};

class CMemoryException : public CSimpleException {
  PD_DECLARE_RUNTIME_CLASS(CMemoryException)

 public:
  constexpr explicit CMemoryException(bool autoDelete = true) noexcept : CSimpleException(autoDelete) {}
};

class CNotSupportedException : public CSimpleException {
  PD_DECLARE_RUNTIME_CLASS(CNotSupportedException)

 public:
  constexpr explicit CNotSupportedException(bool autoDelete = true) noexcept : CSimpleException(autoDelete) {}
};

class CUserException : public CSimpleException {
  PD_DECLARE_RUNTIME_CLASS(CUserException)

 public:
  constexpr explicit CUserException(bool autoDelete = true) noexcept : CSimpleException(autoDelete) {}
};

class CArchiveException : public CException {
  PD_DECLARE_RUNTIME_CLASS(CArchiveException)

 public:
  enum Cause : int32_t {
    kNone = 0,
    kGeneric = 1,  // malformed data found by a class's own reader
    kEndOfFile = 3,
    kBadIndex = 5,
    kBadClass = 6,
    kBadSchema = 7,
  };

  CArchiveException() = default;
  explicit CArchiveException(int32_t cause, utils::kestor_ustring path = {})
      : m_cause(cause), m_strFileName(std::move(path)) {}

  // "CArchiveException <cause> in <path>"; true.
  bool GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext = nullptr) const override;

  int32_t m_cause = kNone;
  utils::kestor_ustring m_strFileName;
};

class CFileException : public CException {
  PD_DECLARE_RUNTIME_CLASS(CFileException)

 public:
  enum Cause : int32_t {
    kNone = 0,
    kGeneric = 1,
    kFileNotFound = 2,
    kBadPath = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kInvalidFile = 6,
    kRemoveCurrentFolder = 7,
    kFolderFull = 8,
    kBadSeek = 9,
    kHardIO = 10,
    kSharingViolation = 11,
    kLockViolation = 12,
    kDiskFull = 13,
    kEndOfFile = 14,
  };

  // Cause 0, no OS error (-1), empty path: the record that CFile::Open fills.
  CFileException() = default;
  CFileException(int32_t cause, int32_t osError, utils::kestor_ustring path = {})
      : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(path)) {}

  // "CFileException <cause> in <path>"; true. The OS error is not shown.
  bool GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext = nullptr) const override;

  int32_t m_cause = kNone;
  int32_t m_lOsError = -1;
  utils::kestor_ustring m_strFileName;
};

// --- throwing --------------------------------------------------------------------------------------
// A null path gives an empty one.

// Writes "throw CArchiveException: <cause>" to the standard error stream first.
[[noreturn]] void ThrowArchiveException(int32_t cause, const char16_t* path = nullptr);
[[noreturn]] void ThrowFileException(int32_t cause, int32_t osError = -1, const char16_t* path = nullptr);
// Nothing for code 0; else a CFileException with the cause of the Win32 code and that code.
void ThrowOsErrorException(int32_t win32Error, const char16_t* path = nullptr);
// Nothing for 0; else a CFileException with the cause of the host's errno and that errno.
void ThrowSystemErrorException(int errnum, const char16_t* path = nullptr);
// A CFileException from a C runtime error number (cause by ErrnoToFileCause).
[[noreturn]] void ThrowErrnoException(int errnum, const char16_t* path = nullptr);
// The static instances (auto-delete false).
[[noreturn]] void ThrowMemoryException();
[[noreturn]] void ThrowNotSupportedException();
[[noreturn]] void ThrowUserException();

// --- error tables ------------------------------------------------------------------------------------

// Win32 error code to file cause; unlisted codes give 1.
int32_t OsErrorToFileCause(int32_t win32Error) noexcept;
// C runtime error number (Windows numbering) to file cause; unlisted numbers give 1.
int32_t ErrnoToFileCause(int errnum) noexcept;
// The host's errno (Linux) to file cause, by the meaning of the Win32 codes; unlisted give 1.
int32_t SystemErrorToFileCause(int errnum) noexcept;

// --- guarded blocks ----------------------------------------------------------------------------------

// One link of the chain of blocks that catch object-layer exceptions and carry on (per thread).
// The constructor pushes the link; the destructor pops it and deletes a held exception whose
// auto-delete flag is set.
class ExceptionLink {
 public:
  ExceptionLink() noexcept;
  ~ExceptionLink();
  ExceptionLink(const ExceptionLink&) = delete;
  ExceptionLink& operator=(const ExceptionLink&) = delete;

  // The handler stores what it caught (a previously held exception is released first).
  void Hold(CException* exception) noexcept;
  // Keeps the held exception alive past the pop: the caller owns it now.
  CException* Release() noexcept { return std::exchange(m_pException, nullptr); }
  CException* Held() const noexcept { return m_pException; }

  static ExceptionLink* Top() noexcept;

 private:
  ExceptionLink* m_pLinkPrev;
  CException* m_pException = nullptr;
};

// Runs `step` in a guarded block: an object-layer exception from it is swallowed (and deleted
// when auto-delete). True when the step finished without one.
template <class Step>
bool SwallowObjectExceptions(Step&& step) {
  ExceptionLink link;
  try {
    std::forward<Step>(step)();
    return true;
  } catch (CException* e) {
    link.Hold(e);
  }
  return false;
}

}  // namespace kestor::mfc
