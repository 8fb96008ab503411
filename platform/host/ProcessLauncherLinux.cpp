#include "ProcessLauncher.h"

#include <atomic>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestor::host {

namespace process_launcher_detail {
std::atomic<IProgramLauncher*> g_launcherOverride{nullptr};
}  // namespace process_launcher_detail

void OverrideProgramLauncher(IProgramLauncher* launcher) { process_launcher_detail::g_launcherOverride = launcher; }

bool LaunchProgram(const std::vector<std::string>& arguments) {
  if (IProgramLauncher* launcher = process_launcher_detail::g_launcherOverride.load()) {
    return launcher->Launch(arguments);
  }
  if (arguments.empty() || arguments.front().empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  // glibc reports a program that cannot be executed through the result, not as a child exit.
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;

  try {
    std::thread([child] {
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs; only its exit status stays uncollected.
  }
  return true;
}

}  // namespace kestor::host
