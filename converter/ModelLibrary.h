#pragma once
// The model library, loaded at run time and bound by name: one entry per function of the
// interface, less the few the converter never binds. A name the library does not export leaves
// its entry null; callers test an entry before calling it.

#include "../api/include/plandrix/PlandrixAPI.h"

#include <cstddef>
#include <iterator>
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

// The binding table: one pointer per name of the interface less the names the converter never
// binds, each named after its export and typed from the export's declaration in the public
// headers; null until bound.
struct Entries {
#define PDCVT_ENTRY(name, type) type name = nullptr;
#include "ModelLibraryEntries.inc"
#undef PDCVT_ENTRY
};

// The names of the table, in byte order: the order of binding.
inline constexpr std::string_view kBoundNames[] = {
#define PDCVT_ENTRY(name, type) #name,
#include "ModelLibraryEntries.inc"
#undef PDCVT_ENTRY
};
inline constexpr std::size_t kBoundCount = std::size(kBoundNames);
static_assert(kBoundCount == 943, "the interface's 960 names less the 17 the converter does not bind");
static_assert(sizeof(Entries) == kBoundCount * sizeof(void (*)()), "one pointer per name");

extern Entries g_entries;

// Calls visit(name, entry) for every entry of the table, in the order of kBoundNames.
template <class Visit>
void ForEachEntry(Entries& entries, Visit&& visit) {
#define PDCVT_ENTRY(name, type) visit(std::string_view(#name), entries.name);
#include "ModelLibraryEntries.inc"
#undef PDCVT_ENTRY
}

}  // namespace model_library

}  // namespace pdcvt

// The bound entry of an export, typed from its declaration in the public header; null when the
// library is missing or does not export it. A name the table does not hold does not compile.
#define PDCVT_BOUND(name) (::pdcvt::model_library::g_entries.name)
