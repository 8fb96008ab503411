#include "ModelLibrary.h"

#include "Utility.h"

#include <dlfcn.h>

#include <type_traits>

namespace pdcvt {

namespace model_library {
Entries g_entries;
}  // namespace model_library

namespace model_library_detail {
void* g_handle = nullptr;
}  // namespace model_library_detail

void* LoadModelLibraryFrom(const std::string& folder) {
  if (model_library_detail::g_handle == nullptr && !folder.empty()) {
    const std::string path = folder + "/" + kModelLibraryFile;
    model_library_detail::g_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return model_library_detail::g_handle;
}

void* LoadModelLibrary() {
  // The program's own folder from /proc/self/exe: never a bare name, so no search path applies.
  return LoadModelLibraryFrom(GetModuleFolder(nullptr));
}

bool BindModelLibrary() {
  void* handle = model_library_detail::g_handle;
  model_library::ForEachEntry(model_library::g_entries, [handle](std::string_view name, auto& entry) {
    // The names are literals of the generated table, so each view ends in its terminator.
    void* address = handle != nullptr ? ::dlsym(handle, name.data()) : nullptr;
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(address);
  });
  return true;
}

void FreeModelLibrary() {
  if (model_library_detail::g_handle == nullptr) return;
  ::dlclose(model_library_detail::g_handle);
  model_library_detail::g_handle = nullptr;
}

void* ModelLibraryHandle() { return model_library_detail::g_handle; }

}  // namespace pdcvt
