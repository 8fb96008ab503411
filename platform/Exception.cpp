/*
 * Throws exceptions as pointers and settles who frees them. The Throw functions translate an error
 * number where needed, then throw either a new object or one of three shared static ones. Whoever
 * catches the pointer finishes with Delete, which frees the object only when its flag allows it.
 * ExceptionLink objects form a stack for each thread and hold a caught exception until it is
 * replaced or the link is destroyed.
 */
#include "Exception.h"
#include "host/DebuggerOutput.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace kestor::mfc {

PD_IMPLEMENT_RUNTIME_CLASS(CException, CObject, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CSimpleException, CException, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CMemoryException, CSimpleException, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CNotSupportedException, CSimpleException, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CUserException, CSimpleException, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CArchiveException, CException, kSchemaNotSerializable)
PD_IMPLEMENT_RUNTIME_CLASS(CFileException, CException, kSchemaNotSerializable)

namespace {

// Constant-initialised, so they exist before any initialiser could throw them.
constinit CMemoryException g_memoryException{false};
// Static objects shared by the whole process: a handler must call Delete on them and never the
// delete operator.
constinit CNotSupportedException g_notSupportedException{false};
constinit CUserException g_userException{false};

// Each thread has its own chain, so links need no lock and must be destroyed on the thread that
// created them.
thread_local constinit ExceptionLink* g_topLink = nullptr;

void WriteEmpty(char16_t* buffer, uint32_t bufferLength) noexcept {
  if (buffer != nullptr && bufferLength != 0) buffer[0] = u'\0';
}

// "<kind> <cause> in <path>" into the buffer, cut to its length with the NUL included.
void WriteCauseMessage(const char* kind, int32_t cause, const utils::kestor_ustring& path, char16_t* buffer,
                       uint32_t bufferLength) {
  // The zero test also protects the subtraction below, where an unsigned 0 - 1 would wrap to
  // 4294967295.
  if (buffer == nullptr || bufferLength == 0) return;
  char number[16];
  // The longest value, -2147483648, takes 11 characters, so the conversion always fits and its
  // error code needs no test.
  const auto digits = std::to_chars(number, number + sizeof number, cause).ptr;
  std::u16string text;
  text.reserve(32 + path.size());
  for (const char* c = kind; *c != '\0'; ++c) text.push_back(static_cast<char16_t>(*c));
  text.push_back(u' ');
  text.append(number, digits);
  text.append(u" in ");
  text.append(path);
  // "CFileException 3 in a.txt" has 25 characters; a buffer of 10 receives the first 9,
  // "CFileExce", and the NUL.
  const std::size_t n = std::min<std::size_t>(text.size(), bufferLength - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
}

utils::kestor_ustring PathOrEmpty(const char16_t* path) { return utils::kestor_ustring::FromWide(path); }

}  // namespace

bool CException::GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext) const {
  WriteEmpty(buffer, bufferLength);
  if (helpContext != nullptr) *helpContext = 0;
  return false;
}

int32_t CException::ReportError(uint32_t /*type*/, uint32_t /*helpId*/) const {
  char16_t message[512];
  GetErrorMessage(message, 512, nullptr);
  return 0;
}

void CException::Delete() noexcept {
  // The object may be gone after this call, so the caller must not touch it again.
  if (m_bAutoDelete) delete this;
}

bool CSimpleException::GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext) const {
  WriteEmpty(buffer, bufferLength);
  if (helpContext != nullptr) *helpContext = 0;
  // The text is empty even when the answer is true.
  return m_bInitialized;
}

bool CArchiveException::GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext) const {
  WriteCauseMessage("CArchiveException", m_cause, m_strFileName, buffer, bufferLength);
  if (helpContext != nullptr) *helpContext = 0;
  return true;
}

bool CFileException::GetErrorMessage(char16_t* buffer, uint32_t bufferLength, uint32_t* helpContext) const {
  WriteCauseMessage("CFileException", m_cause, m_strFileName, buffer, bufferLength);
  if (helpContext != nullptr) *helpContext = 0;
  return true;
}

void ThrowArchiveException(int32_t cause, const char16_t* path) {
  // Tested first so that the message is not built when debugger output is off.
  if (kestor::host::IsDebugOutputOn()) {
    kestor::host::WriteDebugOutput("throw CArchiveException: " + std::to_string(cause) + "\n");
  }
  throw new CArchiveException(cause, PathOrEmpty(path));
}

void ThrowFileException(int32_t cause, int32_t osError, const char16_t* path) {
  throw new CFileException(cause, osError, PathOrEmpty(path));
}

void ThrowOsErrorException(int32_t win32Error, const char16_t* path) {
  // Zero returns normally, so a caller can pass an error code without testing it. Code 32 is
  // thrown as kSharingViolation, with 32 itself kept beside the cause.
  if (win32Error != 0) ThrowFileException(OsErrorToFileCause(win32Error), win32Error, path);
}

void ThrowSystemErrorException(int errnum, const char16_t* path) {
  if (errnum != 0) ThrowFileException(SystemErrorToFileCause(errnum), errnum, path);
}

void ThrowErrnoException(int errnum, const char16_t* path) {
  // Zero is not filtered out here: it throws with the cause kGeneric.
  ThrowFileException(ErrnoToFileCause(errnum), errnum, path);
}

// Throwing the static object avoids creating a new exception object when memory has run out.
void ThrowMemoryException() { throw &g_memoryException; }
void ThrowNotSupportedException() { throw &g_notSupportedException; }
void ThrowUserException() { throw &g_userException; }

// The initialiser saves the old top before the body replaces it; the other order would link the
// object to itself.
ExceptionLink::ExceptionLink() noexcept : m_pLinkPrev(g_topLink) { g_topLink = this; }

ExceptionLink::~ExceptionLink() {
  if (m_pException != nullptr) m_pException->Delete();
  // Restores the link saved at construction, so links must be destroyed in the reverse order of
  // their creation, as local variables are.
  g_topLink = m_pLinkPrev;
}

void ExceptionLink::Hold(CException* exception) noexcept {
  // Holding the same exception again must not free it. Passing null frees the held one and leaves
  // the link empty.
  if (m_pException != nullptr && m_pException != exception) m_pException->Delete();
  m_pException = exception;
}

ExceptionLink* ExceptionLink::Top() noexcept { return g_topLink; }

}  // namespace kestor::mfc
