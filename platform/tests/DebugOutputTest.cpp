#include "DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace ku = kestor::utils;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pd-debug-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

TEST(DebugOutput, DebugPrintWritesExactlyTheTextToStderr) {
  testing::internal::CaptureStderr();
  ku::DebugPrint(u"%s=%d, %S", u"n\u00e9", 42, "narrow");
  ku::DebugPrint(u"%1 and %2", u"first", u"second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "n\xC3\xA9=42, narrowfirst and second");
}

TEST(DebugOutput, FormattedLineAndUtf8Insertion) {
  std::ostringstream stream;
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

  testing::internal::CaptureStderr();
  ku::TracePrintf("%s at 100%%", "50% done");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "50% done at 100%");
  ku::TracePrintfSecond("%.1f", 2.5);

  ku::SetTraceSilent();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ku::TracePrintf("%s", std::string(3000, 'x').c_str()), 2047);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ku::SetTraceSilent(false);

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
  EXPECT_FALSE(ku::WriteLogFile(link.c_str(), "evil", true));
  EXPECT_EQ(ReadAll(target), "keep");
  EXPECT_FALSE(ku::WriteLogFile("", "x", false));
}

}  // namespace
