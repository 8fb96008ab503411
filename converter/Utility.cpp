/*
 * Text helpers and thin wrappers over the host library, together with code that reads the Linux
 * /proc tree. The look for another process walks the numeric folders of /proc, takes a name from
 * each through ProcessName and compares it with CompareNoCase. Module folder and file name both
 * come from ModulePath, which treats a null address as the program itself. Apart from the folder
 * kept by GetModuleFolder, the functions hold no state between calls.
 */
#include "Utility.h"

#include "FileCopy.h"
#include "KnownFolders.h"
#include "ModuleLoader.h"
#include "ProcessLauncher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pdcvt {

namespace utility_detail {

// The C library's isspace in the "C" locale.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  // `at` must lie inside the text, because this byte is read before any length test.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong two-byte forms, and F5 and above would pass U+10FFFF, so
  // neither range is a lead byte.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  }
  const auto second = static_cast<unsigned char>(text[at + 1]);
  // The second byte rules out what the lead byte alone lets through: overlong forms after E0 and
  // F0, surrogates after ED, and values above U+10FFFF after F4.
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;
  return length;
}

// A whole small file, or nothing; /proc files report no size, so it is read to the end.
bool ReadSmallFile(const std::string& path, std::string& content, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  content.clear();
  char block[4096];
  // The limit is tested before each read, not within it, so the content may pass it by up to 4095
  // bytes.
  while (content.size() < limit) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    content.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return true;
}

// The name a process runs under: the file of its executable link, else the first field of its
// command line (another user's process). Never the kernel's short name, which is cut at 15 bytes.
std::string ProcessName(const std::string& folder) {
  // readlink neither adds a terminator nor reports a cut, so a result that fills the buffer counts
  // as cut and is read again at twice the size, from 256 up to 65536 bytes.
  std::string target(256, '\0');
  while (target.size() <= (1u << 16)) {
    const ssize_t length = ::readlink((folder + "/exe").c_str(), target.data(), target.size());
    if (length < 0) break;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      // Linux adds this suffix to the link when the executable was removed or replaced while
      // running; without the trim such a process would not match its name.
      constexpr std::string_view kDeleted = " (deleted)";
      if (target.size() >= kDeleted.size() && target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        target.resize(target.size() - kDeleted.size());
      return FileNameAfterLastSlash(target);
    }
    target.resize(target.size() * 2);
  }
  std::string commandLine;
  // An empty command line, as kernel threads have, gives an empty name, which IsProcessRunning
  // skips.
  if (!ReadSmallFile(folder + "/cmdline", commandLine, 1u << 16)) return {};
  const std::string first(commandLine.c_str());  // up to the first NUL
  const std::size_t slash = first.rfind('/');
  return slash == std::string::npos ? first : first.substr(slash + 1);
}

}  // namespace utility_detail

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  for (const char c : commandLine) {
    if (c == '"') {
      // Only a closing quote ends an argument; an opening one joins what stands before it. The
      // text a"b c"d gives "ab c" and then "d".
      if (quoted && !current.empty()) arguments.push_back(std::move(current));
      // Brings the moved-from string back to a known empty state before more characters are added.
      if (quoted) current.clear();
      quoted = !quoted;
    } else if (quoted || !utility_detail::IsCSpace(c)) {
      current.push_back(c);
    } else if (!current.empty()) {
      arguments.push_back(std::move(current));
      current.clear();
    }
  }
  // Takes the last argument, including one whose quote was never closed.
  if (!current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

std::vector<std::string> GetProcessArguments() {
  std::vector<std::string> arguments;
  std::string content;
  // The kernel's copy of argv, each argument ended by a NUL; argv itself may have been edited by
  // the time this runs (the GUI toolkit takes its own options out).
  if (!utility_detail::ReadSmallFile("/proc/self/cmdline", content, std::size_t{1} << 24)) return arguments;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t end = content.find('\0', at);
    const std::size_t stop = end == std::string::npos ? content.size() : end;
    // Empty arguments are kept: "a", NUL, NUL, "b", NUL gives "a", "" and "b", and the last NUL
    // adds no further piece.
    arguments.emplace_back(content, at, stop - at);
    at = stop + 1;
  }
  return arguments;
}

int SplitText(std::string_view text, char separator, std::vector<std::string>& pieces) {
  int count = 0;
  while (true) {
    const std::size_t at = text.find(separator);
    // With no separator left, `at` is npos and substr takes the whole rest. "a,,b" gives three
    // pieces, the middle one empty, and an empty text gives one empty piece.
    pieces.emplace_back(text.substr(0, at));
    ++count;
    if (at == std::string_view::npos) return count;
    text.remove_prefix(at + 1);
  }
}

int CompareNoCase(const char* a, const char* b) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    auto ca = static_cast<signed char>(*a);
    auto cb = static_cast<signed char>(*b);
    // Folding by hand keeps the result independent of the locale; bytes outside "A" to "Z" are
    // compared as they are.
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<signed char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<signed char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // The loop stops at the first terminator, so here at least one text has ended and the other, if
  // longer, is the greater.
  if (*a == '\0' && *b == '\0') return 0;
  return *a == '\0' ? -1 : 1;
}

std::string AnsiToUtf8(std::string_view text) {
  std::string converted;
  converted.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utility_detail::Utf8SequenceLength(text, at);
    if (length == 0) {
      converted.push_back('?');
      // Moves on by one byte only, so a valid character right after a bad byte is still found.
      ++at;
    } else {
      converted.append(text.substr(at, length));
      at += length;
    }
  }
  return converted;
}

bool IsProcessRunning(const char* executableName) {
  if (executableName == nullptr) executableName = "";
  // Closes the folder on every return; a unique_ptr does not call its deleter for a null handle.
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return true;  // no process list: count it as another instance
  const std::string self = std::to_string(::getpid());
  while (const dirent* entry = ::readdir(proc.get())) {
    const char* name = entry->d_name;
    // Process folders have names made of digits alone; the test on the first character quickly
    // drops most other entries.
    if (name[0] < '0' || name[0] > '9' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    // This process runs from the same executable and would otherwise find itself.
    if (self == name) continue;
    const std::string processName = utility_detail::ProcessName(std::string("/proc/") + name);
    if (!processName.empty() && CompareNoCase(processName.c_str(), executableName) == 0) return true;
  }
  return false;
}

std::string FileNameAfterLastSlash(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
}

namespace utility_detail {

std::string ModulePath(const void* address) {
  return address == nullptr ? kestor::host::GetExecutablePath() : kestor::host::GetModulePathOfAddress(address);
}

}  // namespace utility_detail

const char* GetModuleFolder(const void* address) {
  // Made once, by the first caller's module, and never refreshed.
  static const std::string folder = [address] {
    const std::string path = utility_detail::ModulePath(address);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }();
  return folder.c_str();
}

std::string GetModuleFileNameOnly(const void* address) {
  return FileNameAfterLastSlash(utility_detail::ModulePath(address));
}

std::string GetLocalAppDataFolder() {
  return kestor::host::GetSpecialFolderPath(kestor::host::SpecialFolder::LocalAppData);
}

bool MakeSurePathExists(const std::string& path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string::npos) return true;  // a bare file name: no folder to make
  // Works from the outermost folder inward, since mkdir makes one level at a time. "/a/b/c.txt"
  // tries "/a" and then "/a/b"; starting the search at 1 skips the root slash.
  for (std::size_t at = path.find('/', 1); at != std::string::npos && at <= last; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (folder.empty() || folder.back() == '/') continue;  // "//" in the path
    // EEXIST is also what mkdir reports for a regular file of that name, so the stat below makes
    // the final check.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat status;
  const std::string folder = last == 0 ? std::string("/") : path.substr(0, last);
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool CopyFileTo(const std::string& source, const std::string& target, bool overwrite) {
  if (source.empty() || target.empty()) return false;
  return kestor::host::CopyRegularFile(source, target,
                                       overwrite ? kestor::host::ExistingTarget::kOverwrite
                                                 : kestor::host::ExistingTarget::kKeep);
}

bool RunProgram(const std::string& file, const std::vector<std::string>& parameters) {
  std::vector<std::string> arguments;
  arguments.reserve(parameters.size() + 1);
  // The file goes first because element 0 of the list is the program and the parameters follow it.
  arguments.push_back(file);
  arguments.insert(arguments.end(), parameters.begin(), parameters.end());
  return kestor::host::LaunchProgram(arguments);
}

}  // namespace pdcvt
