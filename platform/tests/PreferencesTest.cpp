/*
 * Drives the preferences store through its public reads and writes and compares the file on disk
 * with the exact text expected. The fixture points HOME, XDG_CONFIG_HOME and the store's own file
 * variable into a temporary folder. Tests either write through Get() and check Content(), or put a
 * file in place with Write() and look at how it is read or rewritten. Where a value has to survive
 * on disk, ReopenFromCopy() moves to a new path first, so the reads that follow cannot be answered
 * from memory.
 */
#include "host/Preferences.h"

#include "SystemInfoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace preferences_test {

namespace fs = std::filesystem;
using kestor::prefs::Get;
using kestor::testing::ScopedVariable;

class PreferencesStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with paths
    // relative to the current folder.
    ASSERT_FALSE(m_temp.Path().empty());
    m_home.emplace("HOME", (m_temp.Path() / "home").c_str());
    m_config.emplace("XDG_CONFIG_HOME", (m_temp.Path() / "config").c_str());
    UseFile(m_temp.Path() / "store.ini");
  }
  // Another file is another store: the store reads it afresh, as a new process would.
  void UseFile(const fs::path& file) {
    m_file = file;
    m_variable.reset();
    m_variable.emplace(kestor::prefs::kPreferencesFileVariable, file.c_str());
  }
  // The counter gives each copy a new name, because copy_file fails when the target exists. From
  // store.ini the first call makes store.ini.copy1.
  void ReopenFromCopy() {
    const fs::path copy = m_file.string() + ".copy" + std::to_string(++m_copies);
    fs::copy_file(m_file, copy);
    UseFile(copy);
  }
  // The stream is a temporary, so it is closed at the end of the statement and the content is in
  // the file before the next read.
  void Write(const std::string& content) const { std::ofstream(m_file, std::ios::binary) << content; }
  // A missing file gives the empty string, not a failure.
  std::string Content() const {
    std::ifstream in(m_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Declared before the scoped variables and therefore destroyed after them: the folder outlives
  // the variables that point into it.
  kestor::testing::TempFolder m_temp;
  fs::path m_file;
  int m_copies = 0;
  std::optional<ScopedVariable> m_home, m_config, m_variable;
};

TEST_F(PreferencesStore, FileIsTheVariableElseTheConfigFolder) {
  EXPECT_EQ(kestor::prefs::GetPreferencesFilePath(), m_file.string());
  // An empty variable counts as unset, so the path falls back to XDG_CONFIG_HOME, and without that
  // to .config below HOME.
  m_variable.emplace(kestor::prefs::kPreferencesFileVariable, "");
  EXPECT_EQ(kestor::prefs::GetPreferencesFilePath(), (m_temp.Path() / "config/plandrix/preferences.ini").string());
  m_config.emplace("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(kestor::prefs::GetPreferencesFilePath(), (m_temp.Path() / "home/.config/plandrix/preferences.ini").string());
  // Missing folders are made by the first write.
  ASSERT_TRUE(Get().WriteInteger(u"Window", u"Width", 640));
  // The write above went to the fallback path while m_file still named store.ini; this makes
  // Content() read the file that was really written.
  UseFile(m_temp.Path() / "home/.config/plandrix/preferences.ini");
  EXPECT_EQ(Content(), "[Window]\nWidth = 640\n");
}

TEST_F(PreferencesStore, EveryKindIsKeptAsTextAndReadBackFromTheFile) {
  // The lowest int is spelled as a difference because 2147483648 alone does not fit an int.
  ASSERT_TRUE(Get().WriteInteger(u"Numbers", u"Count", -2147483647 - 1));
  ASSERT_TRUE(Get().WriteDouble(u"Numbers", u"Ratio", 0.1));
  ASSERT_TRUE(Get().WriteDouble(u"Numbers", u"Big", -1.5e300));
  ASSERT_TRUE(Get().WriteBool(u"Flags", u"Snap", true));
  ASSERT_TRUE(Get().WriteBool(u"Flags", u"Grid", false));
  ASSERT_TRUE(Get().WriteString(u"Texts", u"Name", u"caf\u00E9"));
  ASSERT_TRUE(Get().WriteInteger(u"numbers", u"COUNT", 7));  // the same key, the first spelling kept
  // Sections and keys stand in the order of their first write, with one blank line between
  // sections. The later write to "numbers"/"COUNT" replaces the value in place and adds no line.
  EXPECT_EQ(Content(),
            "[Numbers]\nCount = 7\nRatio = 0.1\nBig = -1.5e+300\n\n"
            "[Flags]\nSnap = true\nGrid = false\n\n"
            "[Texts]\nName = caf\xC3\xA9\n");
  ReopenFromCopy();
  EXPECT_EQ(Get().ReadInteger(u"NUMBERS", u"count", 0), 7);
  // Compared exactly, not within a tolerance: the stored text must carry enough digits to give
  // back the same double.
  EXPECT_EQ(Get().ReadDouble(u"Numbers", u"Ratio", 0), 0.1);
  EXPECT_EQ(Get().ReadDouble(u"Numbers", u"Big", 0), -1.5e300);
  // Each default is the opposite of the stored flag, so a failed lookup cannot pass for a
  // successful one.
  EXPECT_TRUE(Get().ReadBool(u"Flags", u"Snap", false));
  EXPECT_FALSE(Get().ReadBool(u"Flags", u"Grid", true));
  EXPECT_EQ(Get().ReadString(u"Texts", u"Name", u"-"), u"caf\u00E9");
  EXPECT_EQ(Get().ReadString(u"Numbers", u"Count", u"-"), u"7");  // any kind reads as its text
}

TEST_F(PreferencesStore, AwkwardTextsRoundTripByEscaping) {
  // Each text serves as section name, as part of the key and as value, so escaping is tested in
  // all three places.
  const std::u16string texts[] = {
      u"",
      u"  edge blanks\t",
      u"line one\nline two\r\n",
      u"\"quoted\" and \\backslash\\",
      u"\"",
      u"a = b ; c # d [e]",
      u"[section]",
      u";comment",
      u"tab\there, bell\a, delete\x7F",
      std::u16string{u'x', char16_t{0xD800}, u'y', char16_t{0xDC00}},  // lone surrogates
      u"pair \U0001F600",
  };
  int index = 0;
  for (const std::u16string& text : texts) {
    // The suffix keeps the key from being empty and tells the keys apart: the empty text gets
    // "#A", the eleventh text "#K".
    const std::u16string key = text + u"#" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
    ASSERT_TRUE(Get().WriteString(text, key, text));
  }
  ReopenFromCopy();
  // Counting starts again so that this loop builds the same keys as the writing loop.
  index = 0;
  for (const std::u16string& text : texts) {
    const std::u16string key = text + u"#" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
    // The default equals none of the texts, so even the empty text is told from a lost one. The
    // index is already advanced here, so the message counts from 1.
    EXPECT_EQ(Get().ReadString(text, key, u"<missing>"), text) << "text " << index;
  }
}

TEST_F(PreferencesStore, MissingOrUnparsableValuesGiveTheDefault) {
  EXPECT_EQ(Get().ReadInteger(u"S", u"K", 42), 42);  // no file at all
  EXPECT_EQ(Get().ReadString(u"S", u"K", u"dflt"), u"dflt");
  // The path had no file during the reads above, so the store must also notice that one has
  // appeared. The content mixes a byte order mark, CRLF ends, a repeated key, a damaged header and
  // a section that is opened twice.
  Write("\xEF\xBB\xBF; hand-kept\r\n"
        "Stray = before any section\r\n"
        "[Values]\r\n"
        "Int = -17\r\n"
        "Wide = 2147483648\r\n"
        "Hex = 0x10\r\n"
        "Plus = +3\r\n"
        "Comma = 1,5\r\n"
        "Exp = 1e3\r\n"
        "Yes = yes\r\n"
        "Upper = TRUE\r\n"
        "Zero = 0\r\n"
        "Padded =   spaced out   \r\n"
        "Int = 99\r\n"
        "Bad = \xFF\xFE\r\n"
        "Open = \"no closing quote\r\n"
        "[Broken\r\n"
        "Lost = 1\r\n"
        "[values]\r\n"
        "Later = 5\r\n");
  // The reads below pass 8 as default, so 8 in a number column means "not readable as this kind".
  // Wide is one above the largest int and reads only as a double; Int keeps its first value, -17,
  // not 99; Later is found because [values] continues [Values].
  struct Case {
    const char16_t* key;
    int integer;
    double real;
    int flag;  // 0, 1, or -1 for the default
  };
  const Case cases[] = {
      {u"Int", -17, -17, -1},  {u"Wide", 8, 2147483648.0, -1},  {u"Hex", 8, 8, -1},    {u"Plus", 8, 8, -1},
      {u"Comma", 8, 8, -1},    {u"Exp", 8, 1000, -1}, {u"Yes", 8, 8, -1},    {u"Upper", 8, 8, 1},
      {u"Zero", 0, 0, 0},      {u"Bad", 8, 8, -1},    {u"Open", 8, 8, -1},   {u"Lost", 8, 8, -1},
      {u"Later", 5, 5, -1},    {u"Stray", 8, 8, -1},  {u"missing", 8, 8, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    EXPECT_EQ(Get().ReadInteger(u"VALUES", c.key, 8), c.integer);
    EXPECT_EQ(Get().ReadDouble(u"Values", c.key, 8.0), c.real);
    // Reading with both defaults separates the three outcomes: a stored flag gives the same answer
    // twice, while -1 gives true here and false on the next line.
    EXPECT_EQ(Get().ReadBool(u"Values", c.key, true), c.flag != 0);
    EXPECT_EQ(Get().ReadBool(u"Values", c.key, false), c.flag == 1);
  }
  // Blanks around an unquoted value are dropped.
  EXPECT_EQ(Get().ReadString(u"Values", u"Padded", u""), u"spaced out");
  EXPECT_EQ(Get().ReadString(u"Values", u"Bad", u"dflt"), u"dflt");
}

TEST_F(PreferencesStore, RewriteKeepsCommentsAndLinesItCannotRead) {
  Write("; settings\n"
        "[A]\n"
        "One = 1\n"
        "# note\n"
        "junk without equals\n"
        "\n"
        "[Broken\n"
        "Two = 2\n"
        "\n"
        "[B]\n"
        "Three = 3\n");
  // "a" finds section [A], and the value is replaced on its own line.
  ASSERT_TRUE(Get().WriteInteger(u"a", u"One", 10));
  // A new key goes after the last line of its section that is not blank, so the blank line before
  // the next header stays where it was.
  ASSERT_TRUE(Get().WriteInteger(u"A", u"New", 11));
  ASSERT_TRUE(Get().WriteString(u"C", u"Key", u"v"));
  EXPECT_EQ(Content(),
            "; settings\n"
            "[A]\n"
            "One = 10\n"
            "# note\n"
            "junk without equals\n"
            "New = 11\n"
            "\n"
            "[Broken\n"
            "Two = 2\n"
            "\n"
            "[B]\n"
            "Three = 3\n"
            "\n"
            "[C]\n"
            "Key = v\n");
  // Only store.ini may be there: the home and config folders are named by the variables but not
  // created in this test.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_temp.Path()), fs::directory_iterator()), 1)
      << "no temporary file stays behind";
}

TEST_F(PreferencesStore, AFileChangedByAnotherProcessIsReadAgain) {
  ASSERT_TRUE(Get().WriteInteger(u"S", u"Mine", 1));
  // This read gives the store a chance to remember the value, so the read after the rename shows
  // whether it looks at the file again.
  EXPECT_EQ(Get().ReadInteger(u"S", u"Mine", 0), 1);
  const fs::path other = m_temp.Path() / "other.ini";
  std::ofstream(other, std::ios::binary) << "[S]\nMine = 2\nTheirs = 3\n";
  fs::rename(other, m_file);
  EXPECT_EQ(Get().ReadInteger(u"S", u"Mine", 0), 2);
  // The write has to start from the replaced file; starting from remembered content would bring
  // back Mine = 1 and lose Theirs.
  ASSERT_TRUE(Get().WriteInteger(u"S", u"Third", 4));
  EXPECT_EQ(Content(), "[S]\nMine = 2\nTheirs = 3\nThird = 4\n") << "their value is not overwritten";
}

TEST_F(PreferencesStore, AWriteThatCannotBeStoredIsRefusedAndChangesNothing) {
  ASSERT_TRUE(Get().WriteString(u"S", u"K", u"kept"));
  // Larger than a preferences file may be.
  EXPECT_FALSE(Get().WriteString(u"S", u"K", std::u16string(std::size_t{17} << 20, u'x')));
  EXPECT_EQ(Get().ReadString(u"S", u"K", u""), u"kept");
  EXPECT_EQ(Content(), "[S]\nK = kept\n");

  // The folder is a regular file.
  std::ofstream(m_temp.Path() / "plain") << "x";
  UseFile(m_temp.Path() / "plain/store.ini");
  EXPECT_FALSE(Get().WriteBool(u"S", u"K", true));
  // The default is false, so true here would mean that the refused value had stayed in memory.
  EXPECT_FALSE(Get().ReadBool(u"S", u"K", false));

  // The file is a folder: it is neither read nor replaced.
  fs::create_directories(m_temp.Path() / "folder.ini/inside");
  UseFile(m_temp.Path() / "folder.ini");
  EXPECT_FALSE(Get().WriteInteger(u"S", u"K", 1));
  EXPECT_EQ(Get().ReadInteger(u"S", u"K", 5), 5);
  // The inner folder makes folder.ini non-empty, so its survival shows that nothing was put in its
  // place.
  EXPECT_TRUE(fs::is_directory(m_temp.Path() / "folder.ini/inside"));
}

TEST_F(PreferencesStore, WritesFromSeveralThreadsAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kWrites = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i) {
        // Each thread fills its own section, but all share one file, so a write based on outdated
        // content would drop another thread's keys. Thread 2 stores 205 under T2/K5.
        Get().WriteInteger(u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t)),
                           u"K" + std::u16string(1, static_cast<char16_t>(u'0' + i)), t * 100 + i);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Reading from a copy checks what reached the file; a lost key reads as -1, which no thread
  // writes.
  ReopenFromCopy();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      EXPECT_EQ(Get().ReadInteger(u"T" + std::u16string(1, static_cast<char16_t>(u'0' + t)),
                                  u"K" + std::u16string(1, static_cast<char16_t>(u'0' + i)), -1),
                t * 100 + i);
    }
  }
}

}  // namespace preferences_test
