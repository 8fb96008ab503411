/*
 * Runs debug printing, tracing, log file writing and the process-wide file logger against
 * throwaway folders and captured streams, and compares exact bytes. PD_DEBUG_OUTPUT chooses where
 * debug text goes and TMPDIR where log files are made, so the tests set them through scoped
 * objects that must live as long as the calls under test. Within such a scope a capture is
 * started, the calls are made, and reading the captured text ends the capture before another may
 * begin. Trace files and the logger keep their state between calls, so the steps of those tests
 * depend on their order.
 */
#include "DebugOutput.h"
#include "DumpContext.h"

#include "FileLogger.h"
#include "ScopedEnvironment.h"
#include "SystemInfoTestSupport.h"
#include "host/DebuggerOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace debug_output_test {

namespace ku = kestor::utils;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so here a missing file and an empty one
// look the same.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. The string must be writable, because
    // mkdtemp replaces the six X characters in place.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd-debug-XXXXXX";
    // On failure the path stays empty; tests assert on Path() before they use the folder.
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    // With an error code argument, remove_all reports a failed removal there instead of throwing
    // out of the destructor.
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// Debug output asked for on the error stream, for one scope.
struct DebugOutputOnStderr {
  // Tests keep this as a named local: a temporary would end at its own semicolon, before the calls
  // it is meant to cover.
  kestor::testing::ScopedVariable variable{"PD_DEBUG_OUTPUT", "stderr"};
};

TEST(DebugOutputChannel, SilentUnlessAskedForThenToTheStreamOrAFile) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const fs::path file = folder.Path() / "debug.txt";
  // Unset and set-but-empty both mean off. The cast is needed because a bare nullptr and a string
  // literal give the braced list no common element type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    kestor::testing::ScopedVariable variable("PD_DEBUG_OUTPUT", value);
    EXPECT_FALSE(kestor::host::IsDebugOutputOn());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // One call for each way in: a UTF-16 format, a narrow format and ready-made text.
    ku::DebugPrint(u"%d", 1);
    ku::TracePrintf("%d", 2);
    kestor::host::WriteDebugOutput("3");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    kestor::testing::ScopedVariable variable("PD_DEBUG_OUTPUT", file.c_str());
    EXPECT_TRUE(kestor::host::IsDebugOutputOn());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // %s takes a UTF-16 string in DebugPrint and a narrow one in TracePrintf. The three calls
    // reach the file in call order with nothing put between them, hence "one;two;three".
    ku::DebugPrint(u"%s;", u"one");
    ku::TracePrintf("%s;", "two");
    kestor::host::WriteDebugOutput("three\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadAll(file), "one;two;three\n");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits; what remains is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  {
    // Appended to what the file holds; a file that cannot be made loses the text quietly.
    kestor::testing::ScopedVariable variable("PD_DEBUG_OUTPUT", file.c_str());
    // The earlier scope has ended, so this checks that asking for the same file anew does not
    // empty it.
    kestor::host::WriteDebugOutput("four");
    EXPECT_EQ(ReadAll(file), "one;two;three\nfour");
    // Overrides the first setting until the block ends. The folder "no/such" does not exist, so
    // the open fails, and the text must not turn up on stderr instead.
    kestor::testing::ScopedVariable missing("PD_DEBUG_OUTPUT", (folder.Path() / "no/such/folder.txt").c_str());
    testing::internal::CaptureStderr();
    kestor::host::WriteDebugOutput("lost");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(DebugOutput, DebugPrintWritesExactlyTheTextToStderr) {
  const DebugOutputOnStderr asked;
  testing::internal::CaptureStderr();
  // In a UTF-16 format %s takes UTF-16 and %S narrow text. The single unit U+00E9 comes out as the
  // two UTF-8 bytes C3 A9.
  ku::DebugPrint(u"%s=%d, %S", u"n\u00e9", 42, "narrow");
  // Numbered placeholders work as well. No line end is added, so "narrow" runs straight into
  // "first".
  ku::DebugPrint(u"%1 and %2", u"first", u"second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "n\xC3\xA9=42, narrowfirst and second");
}

TEST(DebugOutput, FormattedLineAndUtf8Insertion) {
  std::ostringstream stream;
  // The line end comes from WriteFormattedLine itself, and %% gives one percent sign: 5 becomes
  // "5%" and a newline. StreamInsertUtf8 adds nothing to its text.
  ku::WriteFormattedLine(stream, u"%d%%", 5);
  ku::StreamInsertUtf8(stream, u"\u20ac");
  EXPECT_EQ(stream.str(), "5%\n\xE2\x82\xAC");
}

TEST(DebugOutputTrace, TraceFilesSilenceAndCut) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const fs::path first = folder.Path() / "first.txt";
  const fs::path second = folder.Path() / "second.txt";
  { std::ofstream(second) << "old;"; }
  { std::ofstream(first) << "stale"; }
  // The first name opens the second trace, emptied; the second name the first trace, appended.
  ku::OpenTraceFiles(first.c_str(), second.c_str());

  {
    const DebugOutputOnStderr asked;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The percent sign inside the argument must come through untouched, which shows that the
    // finished text is not used as a format again.
    ku::TracePrintf("%s at 100%%", "50% done");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the caller's console is its own
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "50% done at 100%");
  }
  // Lands in first.txt, where opening has already removed "stale", so "2.5" is all the file holds.
  ku::TracePrintfSecond("%.1f", 2.5);

  {
    const DebugOutputOnStderr asked;
    // Silence stops the copy to the debug output but not the trace file: the text below still
    // arrives in second.txt.
    ku::SetTraceSilent();
    testing::internal::CaptureStderr();
    // The text is cut to 2047 characters and the result is the length after the cut, where
    // snprintf would have returned 3000.
    EXPECT_EQ(ku::TracePrintf("%s", std::string(3000, 'x').c_str()), 2047);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The silent flag is not bound to this scope, so it has to be switched back by hand.
    ku::SetTraceSilent(false);
  }

  // The traces are still open here, so each call must have handed its text to the file before it
  // returned.
  EXPECT_EQ(ReadAll(second), "old;50% done at 100%" + std::string(2047, 'x'));
  EXPECT_EQ(ReadAll(first), "2.5");
  ku::OpenTraceFiles(nullptr, nullptr, 0);  // null names keep the open files
  ku::TracePrintfSecond("!");
  EXPECT_EQ(ReadAll(first), "2.5!");
}

TEST(DebugOutputLogFile, WritesAppendsAndRefusesLinks) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const fs::path log = folder.Path() / "log.txt";
  // With false the file is created if missing and otherwise appended to; with true it is emptied
  // first.
  EXPECT_TRUE(ku::WriteLogFile(log.c_str(), "one", false));
  EXPECT_TRUE(ku::WriteLogFile(log.c_str(), "two", false));
  EXPECT_EQ(ReadAll(log), "onetwo");
  struct stat status {};
  ASSERT_EQ(::stat(log.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_TRUE(ku::WriteLogFile(log.c_str(), "new", true));
  EXPECT_EQ(ReadAll(log), "new");

  const fs::path target = folder.Path() / "target.txt";
  { std::ofstream(target) << "keep"; }
  const fs::path link = folder.Path() / "link.txt";
  fs::create_symlink(target, link);
  // The link is refused although its target is an ordinary writable file.
  EXPECT_FALSE(ku::WriteLogFile(link.c_str(), "evil", true));
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_FALSE(ku::WriteLogFile("", "x", false));

  // A hard link planted under the log's name would turn the write into one to another file.
  const fs::path hard = folder.Path() / "hard.log";
  fs::create_hard_link(target, hard);
  // Both modes are tried: when emptying, the refusal has to come before the truncation, or "keep"
  // would be gone even without a write.
  EXPECT_FALSE(ku::WriteLogFile(hard.c_str(), "evil", false));
  EXPECT_FALSE(ku::WriteLogFile(hard.c_str(), "evil", true));
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST(DebugOutputLogFile, RefusesWhatIsNoRegularFile) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const fs::path fifo = folder.Path() / "fifo.log";
  // Nobody opens the other end, so a blocking open for writing would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ku::WriteLogFile(fifo.c_str(), "x", true));  // and does not wait for a reader
  EXPECT_FALSE(ku::WriteLogFile(folder.Path().c_str(), "x", false));
}

TEST(DebugOutput, DebugLogEmptiesItsFileOnceThenAppends) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // Set before the first DebugLog call, so that debug.log is looked for in this folder.
  kestor::testing::ScopedVariable tmp("TMPDIR", folder.Path().c_str());
  const fs::path log = folder.Path() / "debug.log";
  { std::ofstream(log) << "from an earlier run;"; }
  const DebugOutputOnStderr asked;
  testing::internal::CaptureStderr();
  // The text goes to the debug output and to debug.log alike. This first call drops the old
  // content; the next one must keep "first=1;".
  ku::DebugLog(u"%s=%d;", u"first", 1);
  ku::DebugLog(u"%s;", u"second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "first=1;second;");
  EXPECT_EQ(ReadAll(log), "first=1;second;");
}

// The logger is process-wide: each test leaves it stopped.
class FileLoggerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
  // Runs after a failed test too, and before the members are destroyed, so the logger stops while
  // its folder still exists.
  void TearDown() override { ku::CFileLogger::Instance().Stop(); }

  bool FolderIsEmpty() const { return fs::is_empty(m_folder.Path()); }

  // Must stay above m_tmp, whose initializer reads this folder's path.
  TempFolder m_folder;
  kestor::testing::ScopedVariable m_tmp{"TMPDIR", m_folder.Path().c_str()};
};

TEST_F(FileLoggerTest, WritesOnlyBetweenStartAndStop) {
  ku::CFileLogger& logger = ku::CFileLogger::Instance();
  EXPECT_EQ(&logger, &ku::CFileLogger::Instance());
  // Before Start the text is dropped, and not even an empty file is made.
  ku::CFileLogger::Log(u"Start(%s)", u"early");
  EXPECT_FALSE(logger.IsActive());
  EXPECT_TRUE(FolderIsEmpty());

  logger.Start(u"undo");
  ASSERT_TRUE(logger.IsActive());
  const std::string path = logger.GetFilePath().ToUtf8();
  EXPECT_EQ(ku::GetLoggerFilePath().ToUtf8(), path);
  // The name is the prefix given to Start, then the date joined by dashes and the time joined by
  // underscores.
  EXPECT_TRUE(std::regex_match(path, std::regex(m_folder.Path().string() + R"(/undo-\d{4}-\d\d-\d\d-\d\d_\d\d_\d\d\.log)")))
      << path;
  ku::CFileLogger::Log(u"Start(%s)", u"Move");
  ku::CFileLogger::Log(u"Commit(%d)\n", 3);
  // The member and the static call write to the same file, and neither adds a line end.
  logger.LogMessage(u"%1 \u00e9\n", u"member");
  EXPECT_EQ(ReadAll(path), "Start(Move)Commit(3)\nmember \xC3\xA9\n");

  logger.Start(u"other");  // a started logger keeps its file
  EXPECT_EQ(logger.GetFilePath().ToUtf8(), path);

  logger.Stop();
  EXPECT_FALSE(logger.IsActive());
  // Stop deletes the log, so its content has to be read before.
  EXPECT_FALSE(fs::exists(path));
  logger.Start(u"redo");
  // The new prefix makes the paths differ even when both starts fall within the same second.
  EXPECT_NE(logger.GetFilePath().ToUtf8(), path);
  EXPECT_NE(logger.GetFilePath().ToUtf8().find("/redo-"), std::string::npos);
}

TEST_F(FileLoggerTest, AHardLinkAtTheLogsNameIsNotWritten) {
  ku::CFileLogger& logger = ku::CFileLogger::Instance();
  logger.Start(u"undo");
  const fs::path victim = m_folder.Path() / "victim.txt";
  { std::ofstream(victim) << "keep"; }
  // create_hard_link throws if the name is taken, so this works only because Start chooses a path
  // without creating the file; the first write does that.
  fs::create_hard_link(victim, logger.GetFilePath().ToUtf8());
  ku::CFileLogger::Log(u"Commit(%d)\n", 3);
  EXPECT_EQ(ReadAll(victim), "keep");
  logger.Stop();  // removes the planted name only
  EXPECT_EQ(ReadAll(victim), "keep");
}

TEST_F(FileLoggerTest, ExitDeletesTheLogFile) {
  const fs::path marker = m_folder.Path() / "path.txt";
  // The block runs in a child process, so the parent learns the log's path through the marker
  // file. Exit code 0 says the log existed just before exit, which makes its later absence the
  // work of the exit. std::exit does not destroy the parent test's locals or fixture, so the
  // folder remains for the checks below.
  EXPECT_EXIT(
      {
        ku::CFileLogger::Instance().Start(u"exit");
        ku::CFileLogger::Log(u"line");
        std::ofstream(marker) << ku::GetLoggerFilePath().ToUtf8();
        std::exit(fs::exists(ReadAll(marker)) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  const std::string path = ReadAll(marker);
  EXPECT_NE(path.find("/exit-"), std::string::npos);
  EXPECT_FALSE(fs::exists(path));
}

TEST(DebugOutput, DumpHelpersAppendOneValueEach) {
  kestor::mfc::CDumpContext dump;
  const kestor::mfc::CObject* object = nullptr;
  // The dump context writes through the debug output, so it has to be asked for.
  const DebugOutputOnStderr asked;
  testing::internal::CaptureStderr();
  // Signed integers print in decimal and unsigned ones in hexadecimal, so 255 gives "ff". Both
  // floating types show six decimals.
  dump << int32_t{-7} << u" " << uint32_t{255} << " " << 1.5f << u" " << 0.25 << u" ";
  // Points show two decimals in round brackets, so 2.345 becomes 2.35; vectors show four in square
  // brackets. The null object pointer gives the fixed sentence at the end.
  dump.DumpLong(42) << u" " << kestor::geometry::CPoint3d(1, 2.345, -3) << kestor::geometry::CVector3d(0.5, 0, 1)
                    << object;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-7 ff 1.500000 0.250000 42 (1.00, 2.35, -3.00)[0.5000, 0.0000, 1.0000]Only available in Debug build");
}

}  // namespace debug_output_test
