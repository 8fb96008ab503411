/*
 * Checks the reading of text files in several encodings, the process-wide table of localized
 * strings that is filled from such files, and the choice of language and resource paths. The text
 * tests write exact bytes into a temporary folder and read them back through one reader object, so
 * marks, offsets and line ends can be checked to the byte. The table and the resource locator
 * outlive a single test, so their fixtures clear or destroy them. The locator settles its language
 * once, which is why a changed environment counts only after it has been destroyed and made anew.
 */
#include "DynamicLibrary.h"
#include "Localization.h"
#include "ResourceLocator.h"
#include "TextFile.h"

#include "ProcessFolderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace localization_test {

namespace fs = std::filesystem;
namespace ku = kestor::utils;
using kestor::testing::FileBesideProgram;
using kestor::testing::ProductEnvironment;
using kestor::testing::ScopedVariable;
using kestor::testing::TempFolder;
using kestor::testing::UniqueName;
using ku::kestor_ustring;

std::string S(const kestor_ustring& text) { return text.ToUtf8(); }
kestor_ustring U(const fs::path& path) { return kestor_ustring::FromUtf8String(path.string()); }

// The stream is a temporary, so the file is flushed and closed by the end of the statement and a
// reader may open it right away. Binary mode keeps the bytes as given.
void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The UTF-16 bytes of the text, with a byte-order mark.
std::string Utf16Bytes(const std::u16string& text, bool bigEndian) {
  std::string bytes;
  // The mark is put in front as an ordinary unit, so it takes the same byte order as the text: FF
  // FE for little-endian, FE FF for big-endian.
  for (char16_t unit : u"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    // The braces build a two-character string from the list. U+00E9 becomes E9 00 in little-endian
    // order and 00 E9 in big-endian order.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// Reads from the current position to the end, so a test can seek first. Lines keep their line
// ends, and a last line without one is still returned.
std::vector<std::string> ReadLines(ku::CTextFile& file) {
  std::vector<std::string> lines;
  kestor_ustring line;
  while (file.ReadLine(line)) lines.push_back(S(line));
  return lines;
}

class LocalizationTextFile : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = m_temp.Path() / name;
    WriteBytes(path, bytes);
    return path;
  }
  TempFolder m_temp;
};

TEST_F(LocalizationTextFile, EveryEncodingReadsTheSameLines) {
  const std::vector<std::string> expected = {"caf\xC3\xA9\n", "line two\n", "last"};
  struct Case {
    const char* name;
    std::string bytes;
    ku::CTextFile::Encoding encoding;
    int64_t start;
  };
  // The start is the length of the mark: three bytes for UTF-8, two for UTF-16, none without a
  // mark. In plain text CR LF arrives as a single LF, and U+2028 ends a line just as LF does. The
  // UTF-8 mark is a literal of its own because "caf" begins with hex digits, which would otherwise
  // be read into the escape before it.
  const Case cases[] = {
      {"plain", "caf\xC3\xA9\nline two\nlast", ku::CTextFile::kPlainText, 0},
      {"crlf", "caf\xC3\xA9\r\nline two\r\nlast", ku::CTextFile::kPlainText, 0},
      {"bom", "\xEF\xBB\xBF" "caf\xC3\xA9\nline two\nlast", ku::CTextFile::kUtf8WithBom, 3},
      {"le", Utf16Bytes(u"caf\u00e9\nline two\nlast", false), ku::CTextFile::kUtf16, 2},
      {"be", Utf16Bytes(u"caf\u00e9\nline two\nlast", true), ku::CTextFile::kUtf16, 2},
      {"separator", Utf16Bytes(u"caf\u00e9\u2028line two\nlast", false), ku::CTextFile::kUtf16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ku::CTextFile file;
    ASSERT_TRUE(file.Open(U(Write(c.name, c.bytes))));
    EXPECT_EQ(file.GetEncoding(), c.encoding);
    EXPECT_EQ(file.Tell(), c.start);
    EXPECT_EQ(ReadLines(file), expected);
    // Rewinding goes back to the first byte after the mark, not to byte 0, so the mark does not
    // turn up in the first line when it is read again.
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(file.Tell(), c.start);
    kestor_ustring line;
    EXPECT_TRUE(file.ReadLine(line));
    EXPECT_EQ(S(line), expected[0]);
    EXPECT_GT(file.GetModificationTime(), 0);
    EXPECT_GT(file.GetCreationTime(), 0);
  }
}

TEST_F(LocalizationTextFile, MarksAndShortOrOddFiles) {
  ku::CTextFile file;
  EXPECT_FALSE(file.Open(U(Write("one", "A"))));  // fewer than two bytes
  EXPECT_FALSE(file.Open(U(Write("empty", ""))));
  EXPECT_FALSE(file.Open(U(m_temp.Path() / "missing")));
  // After failed opens the object answers as a closed file: position and time are zero, and moving
  // the position fails.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Rewind());
  EXPECT_EQ(file.GetModificationTime(), 0);

  // 0xEF 0xBB without 0xBF: plain text from the first byte, and ill-formed, so an empty line.
  ASSERT_TRUE(file.Open(U(Write("half-mark", "\xEF\xBB" "A\nok\n"))));
  EXPECT_EQ(file.GetEncoding(), ku::CTextFile::kPlainText);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"", "ok\n"}));

  // With a byte-order mark a CR stays in the line.
  ASSERT_TRUE(file.Open(U(Write("bom-crlf", "\xEF\xBB\xBFx\r\n"))));
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"x\r\n"}));
  // Positions count bytes from the start of the file, mark included. The bytes are EF BB BF, "x",
  // CR, LF, so offset 4 lies just behind the "x".
  ASSERT_TRUE(file.Seek(4));
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"\r\n"}));
}

TEST_F(LocalizationTextFile, LongLinesAndTheEndUnit) {
  ku::CTextFile file;
  ASSERT_TRUE(file.Open(U(Write("long", std::string(5000, 'a') + "\n"))));
  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);
  // One read returns at most 4095 units. The 5001 characters split into 4095 and 906, the second
  // part being 905 letters and the line end.
  EXPECT_EQ(lines[0].size(), 4095u);
  EXPECT_EQ(lines[1].size(), 906u);

  ASSERT_TRUE(file.Open(U(Write("long16", Utf16Bytes(std::u16string(4100, u'b'), false)))));
  // The limit counts units, not bytes: 4100 units take two reads, while 8200 bytes cut at 4095
  // would take three.
  EXPECT_EQ(ReadLines(file).size(), 2u);
  // A unit 0xFFFF reads as the end of the file; an odd last byte is no unit.
  ASSERT_TRUE(file.Open(U(Write("ffff", Utf16Bytes(u"ab\uFFFFcd", false) + "x"))));
  // The unit 0xFFFF ends just the current line. The next read goes on behind it and finds "cd".
  EXPECT_EQ(ReadLines(file), (std::vector<std::string>{"ab", "cd"}));
}

// The table is process-wide: each test leaves it empty.
class LocalizationTable : public ::testing::Test {
 protected:
  // This runs after a fatal assertion as well, so a failed test cannot pass its entries on to the
  // next one.
  void TearDown() override { ku::LocalizedStringTable::Instance().Clear(); }
  TempFolder m_temp;
};

TEST_F(LocalizationTable, EmptyTableGivesTheKeys) {
  EXPECT_EQ(S(ku::GetLocalizedString("Layer0")), "Layer0");
  EXPECT_EQ(S(ku::GetLocalizedStringOr("Missing", "Other")), "Other");
  // Without a fallback text the key itself is the answer, as with GetLocalizedString.
  EXPECT_EQ(S(ku::GetLocalizedStringOr("Missing", nullptr)), "Missing");
  kestor_ustring text;
  EXPECT_FALSE(ku::LookupLocalizedString("caf\xE9", text));  // not UTF-8: one byte per unit
  EXPECT_EQ(text, u"caf\u00e9");
  EXPECT_FALSE(ku::LoadLocalizedStrings(U(m_temp.Path() / "missing.txt")));
}

TEST_F(LocalizationTable, LoadsQuotedPairsFirstEntryWins) {
  const fs::path path = m_temp.Path() / "strings.txt";
  // A line counts when its first character is a quote, so the "#" line and the indented line are
  // skipped. What stands between key and text, such as "=", is ignored. The doubled backslashes
  // put a real backslash and letter into the file, which the loader turns into a line feed, tab or
  // carriage return, in keys as well as in texts.
  WriteBytes(path, Utf16Bytes(u"\"Hello\" \"Hallo\\nWelt\"\r\n"
                              u"\"Hello\" \"replaced\"\n"
                              u"# \"Comment\" \"skipped\"\n"
                              u" \"Indented\" \"skipped\"\n"
                              u"\"Tab\\tKey\" = \"a\\tb\\rc\"\n"
                              u"\"NoText\"\n"
                              u"\"Unclosed\n"
                              u"\"Half\" \"open\n"
                              u"\"Save Model\" \"Modell speichern\"",
                              false));
  ASSERT_TRUE(ku::LoadLocalizedStrings(U(path)));
  EXPECT_EQ(S(ku::GetLocalizedString("Hello")), "Hallo\nWelt");
  EXPECT_EQ(S(ku::GetLocalizedString("Tab\tKey")), "a\tb\rc");
  EXPECT_EQ(S(ku::GetLocalizedStringOr("Save Model", "x")), "Modell speichern");
  kestor_ustring text;
  // A key without text, or with text that is not closed, still makes an entry, so the look-up
  // succeeds.
  EXPECT_TRUE(ku::LookupLocalizedString("NoText", text));
  EXPECT_EQ(S(text), "");
  EXPECT_TRUE(ku::LookupLocalizedString("Half", text));
  EXPECT_EQ(S(text), "");
  // A key that is not closed makes no entry, neither with nor without its line end. A failed
  // look-up still writes the key to the output, so the earlier text does not remain there.
  for (const char* absent : {"Comment", "Indented", "Unclosed", "Unclosed\n", ""}) {
    EXPECT_FALSE(ku::LookupLocalizedString(absent, text)) << absent;
    EXPECT_EQ(S(text), absent);
  }
}

class LocalizationResources : public ::testing::Test {
 protected:
  // A locator left by earlier code would keep its language, so it goes before the test sets up its
  // environment.
  void SetUp() override { ku::ResourceLocator::Destroy(); }
  void TearDown() override {
    OSUtils::SetExtraSearchFolder(u"");
    ku::ResourceLocator::Destroy();
  }
  // Makes "Resources/<language>/i18n.dat" findable among the support files.
  void ProvideTable(const std::string& language) {
    const fs::path folder = m_environment.Root() / "extra/Resources" / language;
    fs::create_directories(folder);
    WriteBytes(folder / "i18n.dat", "\"a\" \"b\"\n");
    OSUtils::SetExtraSearchFolder(U(m_environment.Root() / "extra"));
  }

  ProductEnvironment m_environment;
};

TEST_F(LocalizationResources, LanguageNeedsItsTable) {
  ScopedVariable german("LC_ALL", "de_DE.UTF-8");
  // The locale asks for German, but no German table can be found yet, so the default language is
  // used.
  EXPECT_EQ(S(ku::ResourceLocator::Instance().GetLanguage()), "en-US");
  EXPECT_EQ(S(ku::ResourceLocator::Instance().GetShortLanguage()), "en");

  ProvideTable("de");
  EXPECT_EQ(S(ku::ResourceLocator::Instance().GetLanguage()), "en-US");  // chosen once
  ku::ResourceLocator::Destroy();
  EXPECT_EQ(S(ku::ResourceLocator::Instance().GetLanguage()), "de");
  EXPECT_EQ(S(ku::ResourceLocator::Instance().GetShortLanguage()), "de");
}

TEST_F(LocalizationResources, ResourcePathsBelowTheProcessFolderWithDefaultLanguageFallback) {
  ScopedVariable german("LC_ALL", "de_DE.UTF-8");
  // The table must be there before the first call of Instance() below, because that is when the
  // language is chosen.
  ProvideTable("de");
  const std::string name = UniqueName("pd-resource-");
  FileBesideProgram english(fs::path("Resources/en-US") / name);
  FileBesideProgram library(fs::path("Resources/en-US") / ("lib" + name + "Rc.so"));
  ASSERT_FALSE(english.Path().empty());
  ku::ResourceLocator& locator = ku::ResourceLocator::Instance();
  ASSERT_EQ(S(locator.GetLanguage()), "de");
  EXPECT_EQ(S(locator.GetResourcePath(kestor_ustring::FromUtf8String(name))), english.Path().string());
  EXPECT_EQ(S(ku::GetResourceLibraryPath(kestor_ustring::FromUtf8String(name))), library.Path().string());
  {
    // This file exists just inside the block. The same locator gave the en-US path a moment ago
    // and now gives the German one, so paths are looked up anew at each call and the chosen
    // language comes before the default.
    FileBesideProgram inGerman(fs::path("Resources/de") / name);
    EXPECT_EQ(S(locator.GetResourcePath(kestor_ustring::FromUtf8String(name))), inGerman.Path().string());
  }
  EXPECT_EQ(S(locator.GetResourcePath(u"pd-no-such-resource")), "");
}

}  // namespace localization_test
