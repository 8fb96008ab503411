#pragma once
// The model library, loaded at run time and bound by name: one entry per exported function the
// public headers declare, less the few the converter never binds. A name the library does not
// export leaves its entry null; callers test an entry before calling it.

#include "../api/include/plandrix/PlandrixAPI.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace pdcvt {

// The file name of the library; it is only ever looked for beside the program.
inline constexpr const char* kModelLibraryFile = "libPlandrixAPI.so";

// Loads <folder of the program>/libPlandrixAPI.so when no library is loaded; returns the handle
// (null when loading failed). No search by bare name, so no other library can be planted.
void* LoadModelLibrary();
// The same from a given folder (tests, and the program through the call above).
void* LoadModelLibraryFrom(const std::string& folder);
// Looks up every name of the table in the loaded library (every entry null when none is).
bool BindModelLibrary();
// Frees a loaded library and clears the handle; the entries are not cleared.
void FreeModelLibrary();
void* ModelLibraryHandle();

namespace model_library {

inline constexpr std::string_view kDeclaredNames[] = {
#include <plandrix/PDExportNames.inc>
};

// Exports the converter does not bind.
inline constexpr std::string_view kUnboundNames[] = {
    "PDLineStyleGetLengthMultiplier", "PDLineStyleGetWidthPixels", "PDLineStyleSetLengthMultiplier",
    "PDLineStyleSetWidthPixels", "PDModelStartOperation", "PDModelCommitOperation", "PDModelAbortOperation",
    "PDPreferencesReadBool", "PDPreferencesReadInteger", "PDPreferencesReadDouble", "PDPreferencesReadString",
    "PDPreferencesWriteBool", "PDPreferencesWriteInteger", "PDPreferencesWriteDouble", "PDPreferencesWriteString",
    "PDSendToFolium", "PDStyleSetDefaultProperties",
};

constexpr bool IsUnbound(std::string_view name) {
  return std::find(std::begin(kUnboundNames), std::end(kUnboundNames), name) != std::end(kUnboundNames);
}

inline constexpr std::size_t kBoundCount = static_cast<std::size_t>(
    std::count_if(std::begin(kDeclaredNames), std::end(kDeclaredNames), [](std::string_view name) { return !IsUnbound(name); }));

inline constexpr std::array<std::string_view, kBoundCount> kBoundNames = [] {
  std::array<std::string_view, kBoundCount> names{};
  std::size_t next = 0;
  for (std::string_view name : kDeclaredNames) {
    if (!IsUnbound(name)) names[next++] = name;
  }
  std::sort(names.begin(), names.end());  // bound in byte order of the names
  return names;
}();

// The entry's index; kBoundCount for a name the table does not hold.
constexpr std::size_t IndexOf(std::string_view name) {
  const auto found = std::lower_bound(kBoundNames.begin(), kBoundNames.end(), name);
  return found != kBoundNames.end() && *found == name ? static_cast<std::size_t>(found - kBoundNames.begin()) : kBoundCount;
}

using Entry = void (*)();
// One entry per bound name, in the order of kBoundNames.
extern std::array<Entry, kBoundCount> g_entries;

template <class Function, std::size_t Index>
Function Bound() {
  static_assert(Index < kBoundCount, "not a bound export of the model library");
  return reinterpret_cast<Function>(g_entries[Index]);
}

}  // namespace model_library

}  // namespace pdcvt

// The bound entry of an export, typed from its declaration in the public header; null when the
// library is missing or does not export it.
#define PDCVT_BOUND(name) (::pdcvt::model_library::Bound<decltype(&::name), ::pdcvt::model_library::IndexOf(#name)>())
