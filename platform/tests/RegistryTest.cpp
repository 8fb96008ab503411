/*
 * Checks how registry queries are answered from a text file that has bracketed keys and name =
 * value lines. The fixture points the store's file variable at store.ini in a temporary folder; a
 * test writes that file and then queries it by root, key and value name. The location test at the
 * end needs no file, since it only follows how the path is chosen from the environment.
 */
#include "host/Registry.h"

#include "SystemInfoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace registry_test {

using kestor::host::QueryRegistryNumber;
using kestor::host::QueryRegistryText;
using kestor::host::RegistryRoot;

using kestor::testing::ScopedVariable;

class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.Path().empty());
    m_folder = m_temp.Path();
    m_file = m_folder / "store.ini";
    // Only the path is set here; the file does not exist until a test calls Write(), which one
    // test uses to query a store without a file.
    m_variable.emplace(kestor::host::kRegistryFileVariable, m_file.c_str());
  }
  void Write(const std::string& content) {
    std::ofstream(m_file, std::ios::binary) << content;
  }
  // The "=" in front tells a present but empty value, "=", from a missing one, "<absent>", so one
  // string comparison covers both.
  static std::string Text(RegistryRoot root, std::u16string_view key, std::u16string_view value) {
    const auto text = QueryRegistryText(root, key, value);
    return text ? "=" + *text : std::string("<absent>");
  }

  // Destroyed after m_variable, which is declared later, so the folder outlives the variable that
  // names a file in it.
  kestor::testing::TempFolder m_temp;
  std::filesystem::path m_folder;
  std::filesystem::path m_file;
  std::optional<ScopedVariable> m_variable;
};

constexpr std::u16string_view kInstallKey = u"Software\\Plandrix\\Plandrix 2019\\InstallLocation";
constexpr std::u16string_view kNetKey = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5";

TEST_F(RegistryStore, ReadsTextsAndNumbers) {
  // One file mixes a byte order mark, CRLF and LF ends, quoted and bare names, and blanks around
  // "=" or none. The same key path stands under two roots with different values.
  Write("\xEF\xBB\xBF; settings of the test\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\r\n"
        "@ = /opt/plandrix 2019/\r\n"
        "\"3705\" = 3321-3705\r\n"
        "Padded = \"  two blanks  \"\r\n"
        "Name = caf\xC3\xA9\r\n"
        "\n"
        "# numbers\n"
        "[hkey_local_machine\\SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5]\n"
        "Install=dword:00000001\n"
        "Big = DWORD:FFFFFFFF\n"
        "[HKEY_CURRENT_USER\\Software\\Plandrix\\Plandrix 2019\\InstallLocation]\n"
        "@=/home/user/plandrix\n");
  // The empty value name asks for the "@" entry of the key.
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, kInstallKey, u""), "=/opt/plandrix 2019/");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, kInstallKey, u"3705"), "=3321-3705");
  // Quotes keep the blanks at both ends, and the name matches although the file spells it
  // "Padded".
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, kInstallKey, u"padded"), "=  two blanks  ");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, kInstallKey, u"Name"), "=caf\xC3\xA9");
  EXPECT_EQ(Text(RegistryRoot::CurrentUser, kInstallKey, u""), "=/home/user/plandrix");
  // Root, value name and dword prefix match in either case: the header has hkey_local_machine, the
  // file has Install.
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, kNetKey, u"install"), 1u);
  // All 32 bits are set, so the number must be read as unsigned.
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, kNetKey, u"Big"), 0xFFFFFFFFu);
}

TEST_F(RegistryStore, MissingOrMismatchedValuesReadAsAbsent) {
  Write("[HKEY_LOCAL_MACHINE\\Key]\n"
        "Text = 12\n"
        "Number = dword:0000000c\n"
        "Wide = dword:123456789\n"
        "Bad = dword:12x4\n"
        "Empty = dword:\n"
        "no equals sign here\n"
        "[HKEY_LOCAL_MACHINE\\Broken\n"
        "Stray = belongs to no key\n"
        "[HKEY_LOCAL_MACHINE\\Key\\Sub]\n");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"Key", u"Missing"), "<absent>");
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"Other", u"Text"), "<absent>");
  EXPECT_EQ(Text(RegistryRoot::CurrentUser, u"Key", u"Text"), "<absent>");
  // The kinds do not convert: a dword is not given as text, and the text 12 below is not given as
  // a number although it is all digits.
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"Key", u"Number"), "<absent>");
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, u"Key", u"Text"), std::nullopt);
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, u"Key", u"Number"), 12u);
  // Nine hex digits exceed 32 bits; the value is absent, not cut down to its low digits.
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, u"Key", u"Wide"), std::nullopt);
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, u"Key", u"Bad"), std::nullopt);
  // A dword prefix without digits is absent, not zero.
  EXPECT_EQ(QueryRegistryNumber(RegistryRoot::LocalMachine, u"Key", u"Empty"), std::nullopt);
  // A damaged header ends the key before it: its values are not taken for "Key".
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"Key", u"Stray"), "<absent>");
  // The key is there but has no values, so its default value is absent rather than empty.
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"Key\\Sub", u""), "<absent>");
}

TEST_F(RegistryStore, MissingOrDamagedFileReadsAsAbsent) {
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, kInstallKey, u""), "<absent>");  // no file yet
  const char damaged[] = "[HKEY_LOCAL_MACHINE\\K]\n@=\xFF\xFE bytes\n\0\0\n";
  // The length is passed because the array contains zero bytes, at which a string built from the
  // pointer alone would end. The subtraction drops just the closing terminator.
  Write(std::string(damaged, sizeof damaged - 1));
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"K", u""), "=");  // ill-formed UTF-8 gives the empty text
  std::filesystem::create_directory(m_folder / "folder.ini");
  // While this variable is in scope the store path names a folder, which reads like a missing
  // file.
  ScopedVariable folder(kestor::host::kRegistryFileVariable, (m_folder / "folder.ini").c_str());
  EXPECT_EQ(Text(RegistryRoot::LocalMachine, u"K", u""), "<absent>");
}

TEST(RegistryLocation, FileVariableThenXdgConfigThenHome) {
  ScopedVariable file(kestor::host::kRegistryFileVariable, "/tmp/pd-elsewhere.ini");
  ScopedVariable config("XDG_CONFIG_HOME", "/tmp/pd-config");
  ScopedVariable home("HOME", "/tmp/pd-home");
  EXPECT_EQ(kestor::host::GetRegistryFilePath(), "/tmp/pd-elsewhere.ini");
  {
    // Each variable declared in this block stays in force to its end, so the checks remove one
    // source after another.
    ScopedVariable none(kestor::host::kRegistryFileVariable, nullptr);
    EXPECT_EQ(kestor::host::GetRegistryFilePath(), "/tmp/pd-config/plandrix/registry.ini");
    ScopedVariable relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
    EXPECT_EQ(kestor::host::GetRegistryFilePath(), "/tmp/pd-home/.config/plandrix/registry.ini");
    ScopedVariable noHome("HOME", nullptr);
    // With no file variable, no absolute config folder and no HOME, the path is empty.
    EXPECT_EQ(kestor::host::GetRegistryFilePath(), "");
  }
}

}  // namespace registry_test
