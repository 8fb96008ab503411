#include "ModelLibrary.h"

#include "Utility.h"

#include <dlfcn.h>

namespace pdcvt {

namespace model_library {
std::array<Entry, kBoundCount> g_entries{};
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
  for (std::size_t index = 0; index < model_library::kBoundCount; ++index) {
    // The names are literals of the generated list, so each view ends in its terminator.
    void* address = handle != nullptr ? ::dlsym(handle, model_library::kBoundNames[index].data()) : nullptr;
    model_library::g_entries[index] = reinterpret_cast<model_library::Entry>(address);
  }
  return true;
}

void FreeModelLibrary() {
  if (model_library_detail::g_handle == nullptr) return;
  ::dlclose(model_library_detail::g_handle);
  model_library_detail::g_handle = nullptr;
}

void* ModelLibraryHandle() { return model_library_detail::g_handle; }

}  // namespace pdcvt
