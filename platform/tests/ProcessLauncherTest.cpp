#include "host/ProcessLauncher.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using kestor::host::LaunchProgram;

std::string ReadWhenWritten(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    std::string line;
    if (std::getline(in, line) && !line.empty()) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The program runs with its argument vector as given, and the caller is left with no child to
// collect: nothing of the caller (a thread of an unloaded library) waits for it.
TEST(ProcessLauncherTest, StartsTheProgramOutsideTheCallersChildren) {
  char folder[] = "/tmp/pd-launch-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string out = std::string(folder) + "/out";
  const std::string done = out + ".done";
  // "$1" and the file names reach the program as arguments, not as text of a command line.
  ASSERT_TRUE(LaunchProgram({"sh", "-c", "echo \"$1 $PPID\" > \"$2\"; echo 1 > \"$3\"", "sh", "a;b $(x)", out, done}));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  ASSERT_EQ(ReadWhenWritten(done), "1");
  const std::string line = ReadWhenWritten(out);
  EXPECT_EQ(line.rfind("a;b $(x) ", 0), 0u) << line;
  EXPECT_NE(line.substr(9), std::to_string(::getpid()));
  std::remove(out.c_str());
  std::remove(done.c_str());
  ::rmdir(folder);
}

TEST(ProcessLauncherTest, AProgramThatCannotBeStartedIsReported) {
  EXPECT_FALSE(LaunchProgram({"/nonexistent/pd-no-such-program"}));
  EXPECT_FALSE(LaunchProgram({"pd-no-such-program-on-the-path"}));
  EXPECT_FALSE(LaunchProgram({}));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
