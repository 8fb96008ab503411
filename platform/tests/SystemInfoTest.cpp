/*
 * Exercises the system services for language, number format, screen, system release and starting
 * programs, using environment variables and temporary files as the controlled input. Scoped
 * variables set what a call will read, and the call is then made inside that scope, so the order
 * of declaration and call matters. The shell tests start real programs and have to wait for a file
 * those programs create, because a successful start says nothing about when the work is done.
 */
#include "SystemInfo.h"

#include "SystemInfoTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <locale.h>
#include <thread>

namespace system_info_test {

namespace u = kestor::utils;
using kestor::testing::ScopedVariable;
using kestor::testing::TempFolder;
using kestor::utils::kestor_ustring;

// Probes by loading the locale and freeing it at once. newlocale returns a separate object, so the
// probe leaves the locale of the process as it was.
bool HasGermanLocale() {
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) return false;
  freelocale(german);
  return true;
}

// Waits until a file appears, for a started program; false after five seconds.
bool WaitForFile(const std::filesystem::path& path) {
  // 500 polls with 10 ms between them make up the five seconds. Polling ends at the first sight of
  // the file, so the full time is spent just when the program fails to deliver.
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SystemInfoLanguage, CodesFromTheMessageLocale) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* primary;
    const char* region;
    const char* code;
  };
  // Regions are folded to the few that have their own code: en_AU gives GB, zh_SG gives CN and
  // zh_HK gives TW, while de_DE has an empty region and the code is plain "de". For an unknown
  // language both parts are empty yet the code is "en-US", so the code is more than the two parts
  // joined.
  const Case cases[] = {
      {"de_DE.UTF-8", nullptr, nullptr, "de", "", "de"},
      {"en_US.UTF-8", nullptr, nullptr, "en", "US", "en-US"},
      {"en_GB.UTF-8", nullptr, nullptr, "en", "GB", "en-GB"},
      {"en_AU", nullptr, nullptr, "en", "GB", "en-GB"},
      {"en", nullptr, nullptr, "en", "US", "en-US"},
      {"pt_PT.UTF-8", nullptr, nullptr, "pt", "PT", "pt-PT"},
      {"pt_BR", nullptr, nullptr, "pt", "BR", "pt-BR"},
      {"zh_SG.UTF-8", nullptr, nullptr, "zh", "CN", "zh-CN"},
      {"zh_CN.GB18030", nullptr, nullptr, "zh", "CN", "zh-CN"},
      {"zh_TW.UTF-8", nullptr, nullptr, "zh", "TW", "zh-TW"},
      {"zh_HK", nullptr, nullptr, "zh", "TW", "zh-TW"},
      {"sr_RS@latin", nullptr, nullptr, "hr", "", "hr"},  // 0x1A is listed as "hr" first
      {"he_IL.UTF-8", nullptr, nullptr, "iw", "", "iw"},
      {"nb_NO.UTF-8", nullptr, nullptr, "no", "", "no"},
      {"fil_PH", nullptr, nullptr, "tl", "", "tl"},
      {"is_IS.UTF-8", nullptr, nullptr, "", "", "en-US"},  // not a language of the table
      {"C", nullptr, nullptr, "", "", "en-US"},
      {"C.UTF-8", nullptr, nullptr, "", "", "en-US"},
      {nullptr, nullptr, nullptr, "", "", "en-US"},
      {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr", "", "fr"},  // LC_MESSAGES before LANG
      {"", nullptr, "ja_JP.UTF-8", "ja", "", "ja"},              // an empty variable counts as unset
  };
  for (const Case& c : cases) {
    // All three variables are controlled in each row, including those given as null, so that the
    // language settings of the machine running the tests cannot decide a result.
    ScopedVariable all("LC_ALL", c.lcAll);
    ScopedVariable messages("LC_MESSAGES", c.lcMessages);
    ScopedVariable lang("LANG", c.lang);
    const char* name = c.lcAll ? c.lcAll : c.lcMessages ? c.lcMessages : c.lang ? c.lang : "(none)";
    EXPECT_EQ(u::GetLanguagePrimaryCode().ToUtf8(), c.primary) << name;
    EXPECT_EQ(u::GetLanguageRegionCode().ToUtf8(), c.region) << name;
    EXPECT_EQ(u::GetUserLanguageCode().ToUtf8(), c.code) << name;
  }
}

TEST(SystemInfoLocale, DecimalPointAndParsingFollowTheUserLocale) {
  double value = 0.0;
  {
    ScopedVariable all("LC_ALL", "C");
    EXPECT_EQ(u::QueryLocaleDecimalPoint(), u'.');
    // The comma is no decimal point here, so parsing stops after "1" and still succeeds with 1.0.
    // Text after the number is accepted; text without a leading number, or empty text, is a
    // failure.
    EXPECT_TRUE(u::ParseDoubleInUserLocale(u"1,5", value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    EXPECT_TRUE(u::ParseDoubleInUserLocale(u" -2.25e1 rest", value));
    EXPECT_DOUBLE_EQ(value, -22.5);
    EXPECT_FALSE(u::ParseDoubleInUserLocale(u"abc", value));
    EXPECT_FALSE(u::ParseDoubleInUserLocale(u"", value));
  }
  {
    ScopedVariable all("LC_ALL", "xx_YY.UTF-8");  // no such locale: numbers read as in "C"
    EXPECT_EQ(u::QueryLocaleDecimalPoint(), u'.');
    EXPECT_TRUE(u::ParseDoubleInUserLocale(u"3.5", value));
    EXPECT_DOUBLE_EQ(value, 3.5);
  }
  EXPECT_EQ(u::QueryLocaleListSeparator(), 0);  // glibc locales keep no list separator
  // Skipping leaves the test function here, so the checks that need no German locale stand above
  // and run on any machine.
  if (!HasGermanLocale()) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup makes it)";
  ScopedVariable all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(u::QueryLocaleDecimalPoint(), u',');
  // The same text that gave 1.0 under "C" now gives 1.5, because the comma is the decimal point of
  // this locale.
  EXPECT_TRUE(u::ParseDoubleInUserLocale(u"1,5", value));
  EXPECT_DOUBLE_EQ(value, 1.5);
  EXPECT_FALSE(u::ParseDoubleInUserLocale(u"abc", value));
  // The process locale is never touched.
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(SystemInfoScreen, OneMonitorOfTheDefaults) {
  EXPECT_NE(u::GetMonitorFromPoint({0, 0}), nullptr);
  // Equal handles show that both points lie on one monitor. The right and bottom edges are
  // exclusive: 1919 and 1079 are the last coordinates inside, 1920 and 1080 are already outside.
  EXPECT_EQ(u::GetMonitorFromPoint({10, 10}), u::GetMonitorFromPoint({1919, 1079}));
  EXPECT_EQ(u::GetMonitorFromPoint({-1, 10}), nullptr);
  EXPECT_EQ(u::GetMonitorFromPoint({1920, 10}), nullptr);
  EXPECT_EQ(u::GetMonitorFromPoint({10, 1080}), nullptr);
  EXPECT_EQ(u::GetMonitorCount(), 1);
  int32_t width = 0;
  int32_t height = 0;
  u::GetVirtualScreenSize(width, height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  EXPECT_EQ(u::GetScreenDpi(), 96);
  EXPECT_EQ(u::GetWindowDpi(nullptr), 96);
}

TEST(SystemInfoRelease, NoWindowsReleaseIsReported) {
  // The starting text shows that the call overwrites the name even when the release is unknown.
  kestor_ustring name("unchanged");
  EXPECT_EQ(u::GetOsName(name), u::kOsUnknown);
  EXPECT_EQ(name.ToUtf8(), "Unknown OS Version");
  EXPECT_EQ(u::GetOsVersionCode(), u::kOsUnknown);
  EXPECT_EQ(u::GetOsVersionText().ToUtf8(), "Unknown OS Version");
  EXPECT_FALSE(u::IsOsVersionAtLeast(5, 1, 0));
  EXPECT_TRUE(u::IsPlatformSupported());
  EXPECT_FALSE(u::IsDotNet10Installed());
  EXPECT_FALSE(u::IsDotNet11Installed());
  EXPECT_FALSE(u::IsDotNet20Installed());
  EXPECT_FALSE(u::IsDotNet30Installed());
  EXPECT_FALSE(u::IsDotNet35Installed());
}

TEST(SystemInfoShell, ProgramGetsThePathAsOneArgument) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // Blanks, quotes and shell syntax reach the program untouched: no shell is involved.
  const std::filesystem::path target = folder.Path() / "a \"b\" $(c) ; d.txt";
  ASSERT_TRUE(u::OpenWithProgram(kestor_ustring(target.c_str()), kestor_ustring("touch")));
  EXPECT_TRUE(WaitForFile(target));
  // A program that cannot be started must be reported by the call itself, as there is no file to
  // wait for that would reveal it.
  EXPECT_FALSE(u::OpenWithProgram(kestor_ustring(target.c_str()), kestor_ustring("/no/such/program")));
  EXPECT_FALSE(u::OpenWithProgram(kestor_ustring(target.c_str()), kestor_ustring("")));
}

TEST(SystemInfoShell, DocumentsGoToTheDesktopOpener) {
  TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  // An opener that records what it was asked to open by creating it.
  std::filesystem::create_symlink("/usr/bin/touch", folder.Path() / "xdg-open");
  // The search path now holds just the temporary folder, so the link is found instead of a real
  // desktop opener. The link's target is absolute and therefore needs no search path.
  ScopedVariable path("PATH", folder.Path().c_str());
  const kestor_ustring documents[] = {kestor_ustring((folder.Path() / "one.pdf").c_str()),
                                      kestor_ustring((folder.Path() / "two.pdf").c_str())};
  // A count of zero is refused with or without a valid pointer.
  EXPECT_FALSE(u::OpenDocuments(documents, 0));
  EXPECT_FALSE(u::OpenDocuments(nullptr, 0));
  EXPECT_TRUE(u::OpenDocuments(documents, 2));
  EXPECT_TRUE(WaitForFile(folder.Path() / "one.pdf"));
  EXPECT_TRUE(WaitForFile(folder.Path() / "two.pdf"));
  // With the link gone and the search path still narrowed, no opener can be found. The document
  // itself exists by now, so the failures below come from the missing opener.
  std::filesystem::remove(folder.Path() / "xdg-open");
  EXPECT_FALSE(u::OpenDocument(documents[0]));
  EXPECT_FALSE(u::OpenDocuments(documents, 2));
}

TEST(SystemInfoShell, SleepWaitsAtLeastTheTimeAsked) {
  // A steady clock cannot be set back during the wait. Just the lower bound is checked, as a busy
  // machine may oversleep by any amount.
  const auto start = std::chrono::steady_clock::now();
  u::SleepMilliseconds(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace system_info_test
