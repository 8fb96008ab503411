#include "Utility.h"

#include "ScopedEnvironment.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace utility_test {

using namespace pdcvt;
namespace fs = std::filesystem;
using kestor::testing::ScopedVariable;

class ConverterCommonFiles : public converter_test::TempFolderTest {};

TEST(ConverterCommonText, SplitCommandLineFollowsTheQuoteRules) {
  struct Case {
    const char* line;
    std::vector<std::string> arguments;
  };
  const std::string longPath = "/data/" + std::string(400, 'x') + ".plm";
  const Case cases[] = {
      {R"("/opt/pd convert/PDConvert" -file "/home/u/my model.plm")",
       {"/opt/pd convert/PDConvert", "-file", "/home/u/my model.plm"}},
      {R"(ab"c d" e)", {"abc d", "e"}},           // letters before an opening quote start the argument
      {R"("a b"cd e)", {"a b", "cd", "e"}},       // a closing quote ends its argument at once
      {R"(one "" two)", {"one", "two"}},          // an empty quoted pair gives nothing
      {"a\t\tb\r\n c", {"a", "b", "c"}},
      {R"(a "b  c)", {"a", "b  c"}},              // an unterminated quote runs to the end
      {R"(a\b "c\" d)", {"a\\b", "c\\", "d"}},    // a backslash is an ordinary character
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
  // An argument longer than 255 characters is kept whole.
  EXPECT_EQ(SplitCommandLine("p -file \"" + longPath + "\""), (std::vector<std::string>{"p", "-file", longPath}));
}

TEST(ConverterCommonText, SplitTextKeepsEmptyPieces) {
  std::vector<std::string> pieces = {"kept"};
  EXPECT_EQ(SplitText("a;;b;", ';', pieces), 4);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "", "b", ""}));
  pieces.clear();
  EXPECT_EQ(SplitText("", ';', pieces), 1);
  EXPECT_EQ(pieces, std::vector<std::string>{""});
  pieces.clear();
  EXPECT_EQ(SplitText("/one/two", ';', pieces), 1);
}

TEST(ConverterCommonText, CompareNoCaseFoldsAsciiOnlyAndSortsHighBytesFirst) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"ABC", "abc", 0}, {"a", "ab", -1}, {"b", "A", 1}, {"", "", 0}, {"ab", "a", 1},
      {"PDConvert", "pdconvert", 0},
      {"\xC3\x84", "a", -1},        // bytes from 0x80 count as negative
      {"z", "\xE4", 1},
      {"\xC4", "\xE4", -1},         // no folding outside A to Z
      {"[", "a", -1},               // "[" (0x5B) is below "a", while "A" folds above it
      {"A", "[", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(ConverterCommonText, AnsiToUtf8KeepsValidTextAndMarksIllFormedBytes) {
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
  EXPECT_EQ(AnsiToUtf8("\xE7\x89\x88\xE6\x9C\xAC d:\\x"), "\xE7\x89\x88\xE6\x9C\xAC d:\\x");
  EXPECT_EQ(AnsiToUtf8("a\xB0\xE6z"), "a??z");            // two GBK bytes are no UTF-8
  EXPECT_EQ(AnsiToUtf8("\xE6\x9C"), "??");               // a cut sequence
  EXPECT_EQ(AnsiToUtf8("\xC0\xAF\xED\xA0\x80"), "?????");  // overlong form, surrogate
}

TEST_F(ConverterCommonFiles, LocalAppDataFollowsXdgDataHomeThenHome) {
  ScopedVariable home("HOME", P("home").c_str());
  {
    ScopedVariable data("XDG_DATA_HOME", P("data").c_str());
    EXPECT_EQ(GetLocalAppDataFolder(), P("data"));
  }
  {
    ScopedVariable data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(GetLocalAppDataFolder(), P("home/.local/share"));
    ScopedVariable relative("XDG_DATA_HOME", "relative/data");  // ignored, as the XDG rules say
    EXPECT_EQ(GetLocalAppDataFolder(), P("home/.local/share"));
  }
  ScopedVariable noData("XDG_DATA_HOME", nullptr);
  ScopedVariable noHome("HOME", nullptr);
  EXPECT_EQ(GetLocalAppDataFolder(), "");
  EXPECT_FALSE(fs::exists(P("home")));  // nothing is created
}

TEST_F(ConverterCommonFiles, MakeSurePathExistsStopsAtTheLastSlash) {
  EXPECT_TRUE(MakeSurePathExists(P("a/b/c/file.xml")));
  EXPECT_TRUE(fs::is_directory(P("a/b/c")));
  EXPECT_FALSE(fs::exists(P("a/b/c/file.xml")));
  EXPECT_TRUE(MakeSurePathExists(P("x//y/")));
  EXPECT_TRUE(fs::is_directory(P("x/y")));
  const std::string deep = "d/" + std::string(200, 'n') + "/" + std::string(200, 'm') + "/e/";  // beyond 255 characters
  EXPECT_TRUE(MakeSurePathExists(P(deep)));
  EXPECT_TRUE(fs::is_directory(P(deep)));
  Write(P("plain"), "x");
  EXPECT_FALSE(MakeSurePathExists(P("plain/sub/file")));  // a file stands where a folder must go
}

TEST_F(ConverterCommonFiles, CopyFileToKeepsTheLibraryRules) {
  Write(P("src"), "contents");
  ASSERT_EQ(::chmod(P("src").c_str(), 06755), 0);
  const mode_t oldMask = ::umask(027);
  EXPECT_TRUE(CopyFileTo(P("src"), P("new"), false));
  ::umask(oldMask);
  EXPECT_EQ(Read(P("new")), "contents");
  struct stat status;
  ASSERT_EQ(::stat(P("new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);  // no set-ID bits, masked by the umask

  Write(P("old"), "old");
  EXPECT_FALSE(CopyFileTo(P("src"), P("old"), false));
  EXPECT_EQ(Read(P("old")), "old");
  EXPECT_TRUE(CopyFileTo(P("src"), P("old"), true));
  EXPECT_EQ(Read(P("old")), "contents");

  // A link at the target is replaced, never written through.
  Write(P("victim"), "victim");
  fs::create_symlink(P("victim"), P("link"));
  EXPECT_TRUE(CopyFileTo(P("src"), P("link"), true));
  EXPECT_EQ(Read(P("victim")), "victim");
  EXPECT_FALSE(fs::is_symlink(P("link")));
  EXPECT_FALSE(CopyFileTo(P("missing"), P("other"), true));
  EXPECT_FALSE(CopyFileTo(P("src"), P("no/such/folder/file"), true));
}

TEST_F(ConverterCommonFiles, RunProgramPassesArgumentsWithoutAShell) {
  // A shell would split this at the blank and run what follows the ";".
  const std::string odd = P("a b; touch injected $(id)");
  ASSERT_TRUE(RunProgram("touch", {odd}));
  for (int i = 0; i < 500 && !fs::exists(odd); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(RunProgram("", {}));
  EXPECT_FALSE(RunProgram(P("no-such-program"), {}));
}

// Starts `program` and returns its process id.
pid_t Start(const std::string& program) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  return ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? child : -1;
}

void Stop(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(ConverterCommonFiles, IsProcessRunningFindsAChildByItsWholeExecutableName) {
  // Longer than the kernel's 15-byte short name, so only the executable's own name can match.
  const std::string name = "pdcvt-probe-" + std::to_string(::getpid()) + "-sleeper";
  const std::string program = P(name);
  ASSERT_TRUE(CopyFileTo("/bin/sleep", program, false));
  EXPECT_FALSE(IsProcessRunning(name.c_str()));
  const pid_t child = Start(program);
  ASSERT_GT(child, 0);
  // The exec has happened once the child's link names the copy.
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename() == name) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(IsProcessRunning(name.c_str()));
  EXPECT_TRUE(IsProcessRunning(upper.c_str()));
  EXPECT_FALSE(IsProcessRunning(name.substr(0, 15).c_str()));
  fs::remove(program);  // the link now ends in " (deleted)"
  EXPECT_TRUE(IsProcessRunning(name.c_str()));
  Stop(child);
  EXPECT_FALSE(IsProcessRunning(name.c_str()));
}

TEST(ConverterCommonModules, ModuleFolderIsFoundOnceAndNamesComeFromTheLastSlash) {
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  const std::string folder = GetModuleFolder(nullptr);
  EXPECT_EQ(folder, exe.substr(0, exe.rfind('/')));
  // Another module's address gives the cached folder of the first call.
  EXPECT_EQ(GetModuleFolder(reinterpret_cast<const void*>(&::getpid)), folder);
  EXPECT_EQ(GetModuleFileNameOnly(nullptr), exe.substr(exe.rfind('/') + 1));
  EXPECT_EQ(GetModuleFileNameOnly(reinterpret_cast<const void*>(&::getpid)).substr(0, 5), "libc.");
  EXPECT_EQ(FileNameAfterLastSlash("PDConvert"), "");
  EXPECT_EQ(FileNameAfterLastSlash("/a/b/"), "");
  EXPECT_EQ(FileNameAfterLastSlash("/a/PDConvert"), "PDConvert");
}

}  // namespace utility_test
