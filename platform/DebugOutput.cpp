#include "DebugOutput.h"

#include "CharTables.h"
#include "host/DebuggerOutput.h"
#include "FileSystem.h"
#include "Path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestor::utils {
namespace {

constinit bool g_traceSilent = false;
constinit std::FILE* g_firstTraceFile = nullptr;
constinit std::FILE* g_secondTraceFile = nullptr;

void WriteDebuggerOutput(const std::string& text) { kestor::host::WriteDebugOutput(text); }

std::string FormatWide(const char16_t* format, va_list arguments) {
  kestor_ustring text;
  text.FormatMessageV(format, arguments);
  return text.ToUtf8();
}

int32_t Trace(std::FILE* file, const char* format, va_list arguments) {
  if (format == nullptr) return 0;
  char buffer[2048];
  // Numbers in the "C" locale whatever the host set; uselocale changes this thread only.
  const locale_t previous = uselocale(CLocale());
  const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  uselocale(previous);
  if (length < 0) return 0;
  const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1);
  // The console of a library's caller is its standard output, which is the caller's own: the
  // trace reaches the debugger channel alone.
  if (!g_traceSilent) kestor::host::WriteDebugOutput(std::string_view(buffer, size));
  if (file != nullptr) {
    std::fwrite(buffer, 1, size, file);
    std::fflush(file);
  }
  return static_cast<int32_t>(size);
}

// Set by the first DebugLog of the process.
kestor_ustring& DebugLogPath() {
  static kestor_ustring path;
  return path;
}

void ReopenTraceFile(std::FILE*& file, const char* name, bool append) {
  if (name == nullptr) return;
  if (file != nullptr) std::fclose(file);
  file = std::fopen(name, append ? "ae" : "we");  // "e": not inherited by started programs
  if (file == nullptr && append) file = std::fopen(name, "we");
}

}  // namespace

void DebugPrintV(const char16_t* format, va_list arguments) { WriteDebuggerOutput(FormatWide(format, arguments)); }

void DebugPrint(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  DebugPrintV(format, arguments);
  va_end(arguments);
}

void DebugLog(const char16_t* format, ...) {
  kestor_ustring& path = DebugLogPath();
  const bool first = path.empty();
  if (first) {
    const kestor_ustring folder = GetTempFolder();
    if (!folder.empty()) path = AppendPath(folder, kestor_ustring("debug.log"));
  }
  va_list arguments;
  va_start(arguments, format);
  const std::string text = FormatWide(format, arguments);
  va_end(arguments);
  WriteDebuggerOutput(text);
  if (!path.empty()) WriteLogFile(path, text, first);
}

std::ostream& StreamInsertUtf8(std::ostream& stream, const kestor_ustring& text) { return stream << text.ToUtf8(); }

void WriteFormattedLine(std::ostream& stream, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  kestor_ustring text;
  text.FormatMessageV(format, arguments);
  va_end(arguments);
  StreamInsertUtf8(stream, text) << '\n';
}

int32_t TracePrintfV(const char* format, va_list arguments) { return Trace(g_firstTraceFile, format, arguments); }

int32_t TracePrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t length = TracePrintfV(format, arguments);
  va_end(arguments);
  return length;
}

int32_t TracePrintfSecondV(const char* format, va_list arguments) {
  return Trace(g_secondTraceFile, format, arguments);
}

int32_t TracePrintfSecond(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int32_t length = TracePrintfSecondV(format, arguments);
  va_end(arguments);
  return length;
}

void SetTraceSilent(bool silent) { g_traceSilent = silent; }

void OpenTraceFiles(const char* firstName, const char* secondName) {
  ReopenTraceFile(g_secondTraceFile, firstName, false);
  ReopenTraceFile(g_firstTraceFile, secondName, true);
}

void OpenTraceFiles(const char* firstName, const char* secondName, int32_t /*ignored*/) {
  OpenTraceFiles(firstName, secondName);
}

bool WriteLogFile(const kestor_ustring& path, const std::string& text, bool truncate) {
  if (path.empty()) return false;
  // Log files sit in the shared temporary folder under known names: never follow a link there.
  // Non-blocking, so that a FIFO planted under the name cannot stall the open.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_APPEND;
  const int fd = ::open(path.ToUtf8().c_str(), flags, 0600);
  if (fd < 0) return false;
  struct stat status {};
  // A second hard link would make the log write another file: one planted in the shared folder
  // can name any file of the user on the same file system.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1 ||
      (truncate && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return written == text.size();
}

}  // namespace kestor::utils
