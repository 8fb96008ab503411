#pragma once
// The installation, the product's data folders and the user's environment: language, number
// conventions, name, screens, the system release, and starting programs.

#include "UString.h"
#include "host/Monitors.h"

#include <cstddef>
#include <cstdint>

namespace kestor::utils {

// The product release whose folders and registry key the library uses ("20%d").
inline constexpr int32_t kProductVersion = 19;

// Release codes of GetOsName and GetOsVersionCode.
inline constexpr int32_t kOsUnknown = 0;
inline constexpr int32_t kOsWindowsXp = 6;
inline constexpr int32_t kOsWindowsVista = 7;
inline constexpr int32_t kOsWindows7 = 8;
inline constexpr int32_t kOsWindows8 = 9;
inline constexpr int32_t kOsWindows81 = 10;
inline constexpr int32_t kOsWindows10 = 11;

// --- installation and product folders (all in normal form) -----------------------------------

// The modelling application's folder from the registry; empty when it is not registered.
kestor_ustring GetInstallFolder();
// The page-design companion's folder inside it; empty when the installation is unknown.
kestor_ustring GetFoliumFolder();
// The product's application-data folder for a release (0: the viewer's), created when missing
// and returned even when it cannot be created.
kestor_ustring GetProductDataFolder(const kestor_ustring& subfolder, int32_t version, bool roaming);
// The same folder, nothing created: true when it exists.
bool ProductDataFolderExists(const kestor_ustring& subfolder, int32_t version, bool roaming);
kestor_ustring GetRoamingProductFolder(const kestor_ustring& subfolder);
void GetLocalWorkingFolder(const kestor_ustring& subfolder, kestor_ustring& folder);
kestor_ustring GetCommonProductFolder(const kestor_ustring& subfolder);

// --- .NET Framework presence (never present here) ---------------------------------------------
bool IsDotNet10Installed();
bool IsDotNet11Installed();
bool IsDotNet20Installed();
bool IsDotNet30Installed();
bool IsDotNet35Installed();

// --- language and locale ----------------------------------------------------------------------

// "de", "en-US", "pt-BR" ...; "en-US" when the user's language is not one the library knows.
kestor_ustring GetUserLanguageCode();
kestor_ustring GetLanguagePrimaryCode();
kestor_ustring GetLanguageRegionCode();
// The first unit of the user locale's decimal point; "." when it has none.
char16_t QueryLocaleDecimalPoint();
// The user's list separator; 0 when the system gives none.
char16_t QueryLocaleListSeparator();
// Reads a number in the user's locale; true when at least one character was read.
bool ParseDoubleInUserLocale(const char16_t* text, double& value);
// The user's full name; empty when the account has none.
kestor_ustring GetUserDisplayName();

// --- screens ----------------------------------------------------------------------------------
host::MonitorHandle GetMonitorFromPoint(host::ScreenPoint point);
int32_t GetMonitorCount();
void GetVirtualScreenSize(int32_t& width, int32_t& height);
int32_t GetScreenDpi();
int32_t GetWindowDpi(host::WindowHandle window);

// --- system release ---------------------------------------------------------------------------
bool IsOsVersionAtLeast(uint32_t major, uint32_t minor, uint16_t servicePackMajor);
// The release's name ("Windows 10 ", with its blank) and code; "Unknown OS Version" and 0 when
// the system is none of the known releases.
int32_t GetOsName(kestor_ustring& name);
int32_t GetOsVersionCode();
kestor_ustring GetOsVersionText();
// The library runs on this platform.
bool IsPlatformSupported();

// --- programs, documents, threads -------------------------------------------------------------

// Starts the program with the file as its one argument.
bool OpenWithProgram(const kestor_ustring& filePath, const kestor_ustring& programPath);
// Hands the document to the desktop's opener.
bool OpenDocument(const kestor_ustring& path);
// OpenDocument of each path until one fails; false for no paths.
bool OpenDocuments(const kestor_ustring* paths, std::size_t count);
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace kestor::utils
