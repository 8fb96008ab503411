/*
 * Turns raw answers of the host layer into the library's own codes and texts: a numeric language
 * identifier becomes "de" or "pt-BR", a version test becomes a release name, code and text. The
 * language functions split the identifier into primary language and sublanguage, and a table or a
 * switch maps those numbers to letters. GetOsName, GetOsVersionCode and GetOsVersionText share
 * CurrentRelease, so their answers agree with one another. The screen and launch functions are
 * thin calls into the host layer, and no answer is cached here.
 */
#include "SystemInfo.h"

#include "host/Monitors.h"
#include "host/OsVersion.h"
#include "host/ProcessLauncher.h"
#include "host/UserAccount.h"
#include "host/UserLocale.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kestor::utils {

namespace {

// --- language ---------------------------------------------------------------------------------

struct PrimaryLanguage {
  uint16_t number;
  const char* code;
};

// In this order: the first entry whose number matches wins, so 0x1A (Croatian and Serbian)
// always reads "hr".
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x1A, "hr"}, {0x05, "cs"}, {0x06, "da"},
    {0x13, "nl"}, {0x09, "en"}, {0x0B, "fi"}, {0x0C, "fr"}, {0x07, "de"}, {0x08, "el"}, {0x0D, "iw"},
    {0x39, "hi"}, {0x0E, "hu"}, {0x21, "id"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x26, "lv"},
    {0x27, "lt"}, {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "sr"},
    {0x1B, "sk"}, {0x24, "sl"}, {0x0A, "es"}, {0x1D, "sv"}, {0x1E, "th"}, {0x1F, "tr"}, {0x22, "uk"},
    {0x2A, "vi"}, {0x64, "tl"},
};

// The languages for which GetLanguageRegionCode gives a region; the others go by their language
// code alone.
constexpr uint16_t kLangChinese = 0x04;
constexpr uint16_t kLangEnglish = 0x09;
constexpr uint16_t kLangPortuguese = 0x16;

// The low 10 bits hold the primary language and the 6 bits above them the sublanguage: 0x0416
// splits into 0x16 and 1, which reads as "pt-BR".
uint16_t PrimaryLanguageOf(uint16_t languageId) { return languageId & 0x3FF; }
uint16_t SublanguageOf(uint16_t languageId) { return languageId >> 10; }

// --- system release ---------------------------------------------------------------------------

struct WindowsRelease {
  uint32_t major;
  uint32_t minor;
  const char* name;
  const char* versionText;
  int32_t code;
};

constexpr WindowsRelease kReleases[] = {
    {10, 0, "Windows 10 ", "10.0", kOsWindows10}, {6, 3, "Windows 8.1 ", "6.3", kOsWindows81},
    {6, 2, "Windows 8 ", "6.2", kOsWindows8},     {6, 1, "Windows 7 ", "6.1", kOsWindows7},
    {6, 0, "Windows Vista ", "6.0", kOsWindowsVista}, {5, 1, "Windows XP ", "5.1", kOsWindowsXp},
};

constexpr const char* kUnknownOsVersion = "Unknown OS Version";

// Points into the constant table, so the result stays valid and is not to be freed. Null when even
// the 5.1 test fails; callers must check for it.
const WindowsRelease* CurrentRelease() {
  for (const WindowsRelease& release : kReleases) {
    if (IsOsVersionAtLeast(release.major, release.minor, 0)) return &release;
  }
  return nullptr;
}

}  // namespace

// --- .NET Framework ---------------------------------------------------------------------------
// No .NET Framework exists on this platform.

bool IsDotNet10Installed() { return false; }
bool IsDotNet11Installed() { return false; }
bool IsDotNet20Installed() { return false; }
bool IsDotNet30Installed() { return false; }
bool IsDotNet35Installed() { return false; }

// --- language and locale ----------------------------------------------------------------------

kestor_ustring GetUserLanguageCode() {
  kestor_ustring code = GetLanguagePrimaryCode();
  // Tested before the region is fetched, so a region never appears without a language in front of
  // it.
  if (code.empty()) return kestor_ustring("en-US");
  const kestor_ustring region = GetLanguageRegionCode();
  if (!region.empty()) {
    code += u'-';
    code += region;
  }
  return code;
}

kestor_ustring GetLanguagePrimaryCode() {
  // For 0x0407 the primary part is 0x07, which gives "de". A number without an entry gives an
  // empty text, the signal for the fallback in GetUserLanguageCode.
  const uint16_t primary = PrimaryLanguageOf(host::GetUserDefaultLangId());
  for (const PrimaryLanguage& language : kPrimaryLanguages) {
    if (language.number == primary) return kestor_ustring(language.code);
  }
  return {};
}

kestor_ustring GetLanguageRegionCode() {
  const uint16_t languageId = host::GetUserDefaultLangId();
  const uint16_t sublanguage = SublanguageOf(languageId);
  switch (PrimaryLanguageOf(languageId)) {
    // 0x0804 has sublanguage 2 and gives "CN"; 0x0404 has sublanguage 1 and gives "TW", as does
    // any value but 2 and 4.
    case kLangChinese: return kestor_ustring(sublanguage == 2 || sublanguage == 4 ? "CN" : "TW");
    // Sublanguage 1 alone is "US"; 0x0C09, with sublanguage 3, reads as "GB".
    case kLangEnglish: return kestor_ustring(sublanguage == 1 ? "US" : "GB");
    case kLangPortuguese: return kestor_ustring(sublanguage == 2 ? "PT" : "BR");
    default: return {};
  }
}

char16_t QueryLocaleDecimalPoint() {
  const kestor_ustring point = kestor_ustring::FromUtf8String(host::QueryUserDecimalPoint());
  return point.empty() ? u'.' : point.front();
}

char16_t QueryLocaleListSeparator() { return host::QueryUserListSeparator(); }

bool ParseDoubleInUserLocale(const char16_t* text, double& value) {
  const std::string utf8 = kestor_ustring::FromWide(text).ToUtf8();
  std::size_t consumed = 0;
  // The value is written even when nothing was read, so the caller's old number does not survive a
  // false result.
  value = host::ParseDoubleInUserLocale(utf8.c_str(), consumed);
  return consumed > 0;
}

kestor_ustring GetUserDisplayName() { return kestor_ustring::FromUtf8String(host::GetUserFullName()); }

// --- screens ----------------------------------------------------------------------------------

host::MonitorHandle GetMonitorFromPoint(host::ScreenPoint point) { return host::MonitorFromPoint(point); }

int32_t GetMonitorCount() { return host::GetMonitorCount(); }

void GetVirtualScreenSize(int32_t& width, int32_t& height) { host::GetVirtualScreenSize(width, height); }

// The mean of the horizontal and vertical density in whole numbers: 96 and 97 give 96.
int32_t GetScreenDpi() { return (host::GetScreenPixelsPerInchX() + host::GetScreenPixelsPerInchY()) / 2; }

int32_t GetWindowDpi(host::WindowHandle window) {
  return (host::GetWindowPixelsPerInchX(window) + host::GetWindowPixelsPerInchY(window)) / 2;
}

// --- system release ---------------------------------------------------------------------------

bool IsOsVersionAtLeast(uint32_t major, uint32_t minor, uint16_t servicePackMajor) {
  return host::IsWindowsVersionAtLeast(major, minor, servicePackMajor);
}

int32_t GetOsName(kestor_ustring& name) {
  const WindowsRelease* release = CurrentRelease();
  // The name is overwritten in both cases, so nothing of the caller's earlier text remains.
  name = release != nullptr ? release->name : kUnknownOsVersion;
  return release != nullptr ? release->code : kOsUnknown;
}

int32_t GetOsVersionCode() {
  const WindowsRelease* release = CurrentRelease();
  return release != nullptr ? release->code : kOsUnknown;
}

kestor_ustring GetOsVersionText() {
  const WindowsRelease* release = CurrentRelease();
  return kestor_ustring(release != nullptr ? release->versionText : kUnknownOsVersion);
}

bool IsPlatformSupported() { return true; }

// --- programs, documents, threads -------------------------------------------------------------

bool OpenWithProgram(const kestor_ustring& filePath, const kestor_ustring& programPath) {
  // The program leads the list and its argument follows, the reverse of the parameter order.
  return host::LaunchProgram({programPath.ToUtf8(), filePath.ToUtf8()});
}

bool OpenDocument(const kestor_ustring& path) { return host::LaunchProgram({"xdg-open", path.ToUtf8()}); }

bool OpenDocuments(const kestor_ustring* paths, std::size_t count) {
  if (paths == nullptr || count == 0) return false;
  bool opened = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Holds the result of the latest attempt, so true at the end means that each path was opened.
    // If the second of three fails, the first stays open and the third is not tried.
    opened = OpenDocument(paths[i]);
    if (!opened) break;
  }
  return opened;
}

void SleepMilliseconds(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace kestor::utils
