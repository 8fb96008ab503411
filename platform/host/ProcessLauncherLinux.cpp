#include "ProcessLauncher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kestor::host {

namespace process_launcher_detail {
std::atomic<IProgramLauncher*> g_launcherOverride{nullptr};

void ReportError(int fd, int error) {
  while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
}
}  // namespace process_launcher_detail

void OverrideProgramLauncher(IProgramLauncher* launcher) { process_launcher_detail::g_launcherOverride = launcher; }

bool LaunchProgram(const std::vector<std::string>& arguments) {
  using process_launcher_detail::ReportError;
  if (IProgramLauncher* launcher = process_launcher_detail::g_launcherOverride.load()) {
    return launcher->Launch(arguments);
  }
  if (arguments.empty() || arguments.front().empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // The program is started by a short-lived middle child, so that it belongs to the system once
  // the middle one is collected here: no zombie, and no thread of this library left waiting for
  // it (a host may unload the library while the program still runs). The pipe closes on a
  // successful exec and otherwise carries the error.
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(status[0]);
    ::close(status[1]);
    return false;
  }
  if (middle == 0) {
    // The parent may have other threads: only async-signal-safe calls from here on.
    const pid_t program = ::fork();
    if (program == 0) {
      ::execvp(argv[0], argv.data());
      ReportError(status[1], errno);
      ::_exit(127);
    }
    if (program < 0) ReportError(status[1], errno);
    ::_exit(0);
  }
  ::close(status[1]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got = 0;
  while ((got = ::read(status[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  return got == 0;
}

}  // namespace kestor::host
