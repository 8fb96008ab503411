#include "PdConvert.h"

#include "Descriptors.h"
#include "FileCopy.h"
#include "Utility.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace pdcvt {

namespace shell_verb_detail {

std::string g_sourceFolder;
std::string g_programName;

// A file the installation copies from beside the program; one that is not required is copied
// only when it exists (the outside stand-ins, the icon).
struct InstallFile {
  std::string name;
  bool required;
};

std::vector<InstallFile> InstallFiles(const std::string& program) {
  return {{program, true},
          {"libPlandrixAPI.so", true},
          {kProgramIconFile, false},
          {"libPlandrixCommonPreferences.so", false},
          {"libviewhost.so", false}};
}

std::string SourceFolder() { return g_sourceFolder.empty() ? std::string(GetModuleFolder()) : g_sourceFolder; }
std::string ProgramName() { return g_sourceFolder.empty() ? GetModuleFileNameOnly() : g_programName; }

// <data>/vexil/pdcvt/, or empty when there is no data folder.
std::string InstallFolder() {
  const std::string data = GetLocalAppDataFolder();
  return data.empty() ? std::string() : data + "/" + kInstallFolder + "/";
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The installed program started again without "-file": its files are already in place.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first;
  struct stat second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Through a temporary file beside the target, so a failed write leaves the old file whole.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  if (!MakeSurePathExists(path)) return false;
  std::string temp;
  const int fd = kestor::host::CreateTempBeside(path, temp, 0644);
  if (fd < 0) return false;
  if (!kestor::host::WriteAll(fd, bytes.data(), bytes.size())) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  return kestor::host::CommitTemp(fd, temp, path, true);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// Appends a text as a Desktop Entry string value; false when it cannot be one (not UTF-8, a NUL).
bool EscapeStringValue(const std::string& text, std::string& escaped) {
  if (text.find('\0') != std::string::npos || AnsiToUtf8(text) != text) return false;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return true;
}

// Runs a database tool on its folder and waits for it (bounded: a hung tool must not hold up
// the program's start); no shell, its output discarded.
void RunTool(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return;  // the tool is not installed
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    const pid_t done = ::waitpid(child, nullptr, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

constexpr const char* kMimePackage =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-plandrix-plm\">\n"
    "    <comment>Plandrix文件</comment>\n"
    "    <glob pattern=\"*.plm\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

}  // namespace shell_verb_detail

void SetInstallSource(std::string folder, std::string programName) {
  shell_verb_detail::g_sourceFolder = std::move(folder);
  shell_verb_detail::g_programName = std::move(programName);
}

std::string DesktopEntryCommand(const std::string& programPath) {
  if (programPath.empty() || programPath.find('\0') != std::string::npos || AnsiToUtf8(programPath) != programPath) {
    return std::string();
  }
  // Inside the quotes '"', '`', '$' and '\' take a backslash; as a string value each backslash
  // is doubled again. "%" is a field code's start everywhere, so a literal one is "%%".
  std::string command = "\"";
  for (const char c : programPath) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        command += "\\\\";
        command += c;
        break;
      case '\\': command += "\\\\\\\\"; break;
      case '%': command += "%%"; break;
      case '\n': command += "\\n"; break;
      case '\t': command += "\\t"; break;
      case '\r': command += "\\r"; break;
      default: command += c;
    }
  }
  command += "\" -file %f";
  return command;
}

void cPdConvert::InstallShellVerb() {
  using namespace shell_verb_detail;
  if (GetInt("version", -1) == 2) return;
  const std::string target = InstallFolder();
  const std::string source = SourceFolder();
  const std::string program = ProgramName();
  if (target.empty() || source.empty() || program.empty()) return;  // nowhere to install from or to

  bool copied = true;
  for (const InstallFile& file : InstallFiles(program)) {
    const std::string from = source + "/" + file.name;
    const std::string to = target + file.name;
    if (!file.required && !IsRegularFile(from)) continue;
    if (SameFile(from, to)) continue;
    if (!MakeSurePathExists(to) || !CopyFileTo(from, to, true)) copied = false;
  }
  DeleteShellVerb();
  const bool registered = RegisterShellVerb();

  const std::string data = GetLocalAppDataFolder();
  if (IsFolder(data + "/mime")) RunTool({"update-mime-database", data + "/mime"});
  if (IsFolder(data + "/applications")) RunTool({"update-desktop-database", "-q", data + "/applications"});
  if (copied && registered) SetInt("version", 2);
}

bool cPdConvert::DeleteShellVerb() {
  const std::string data = GetLocalAppDataFolder();
  if (data.empty()) return false;
  const bool package = shell_verb_detail::RemoveFile(data + "/" + kMimePackageFile);
  const bool entry = shell_verb_detail::RemoveFile(data + "/" + kDesktopEntryFile);
  return package && entry;
}

bool cPdConvert::RegisterShellVerb() {
  using namespace shell_verb_detail;
  const std::string data = GetLocalAppDataFolder();
  const std::string folder = InstallFolder();
  const std::string program = ProgramName();
  if (data.empty() || program.empty()) return false;
  if (!WriteWholeFile(data + "/" + kMimePackageFile, kMimePackage)) return false;

  const std::string command = DesktopEntryCommand(folder + program);
  if (command.empty()) return false;
  std::string entry = std::string("[Desktop Entry]\n") + "Type=Application\n" + "Version=1.0\n" + "Name=" + kVerbName +
                      "\n" + "Exec=" + command + "\n";
  // The icon only when it was installed: an entry must not name a file that is not there.
  std::string icon;
  if (IsRegularFile(folder + kProgramIconFile) && EscapeStringValue(folder + kProgramIconFile, icon)) {
    entry += "Icon=" + icon + "\n";
  }
  entry += std::string("MimeType=") + kModelMimeType + ";\n" + "NoDisplay=true\n" + "Terminal=false\n";
  return WriteWholeFile(data + "/" + kDesktopEntryFile, entry);
}

}  // namespace pdcvt
