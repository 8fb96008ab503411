#include "ModuleLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace kestor::host {

void* OpenModule(const std::string& path) noexcept {
  if (path.empty()) return nullptr;
  // Local symbols: one plug-in must not resolve another one's names.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindModuleSymbol(void* module, const char* name) noexcept {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void CloseModule(void* module) noexcept {
  if (module != nullptr) dlclose(module);
}

std::string GetExecutablePath() {
  std::vector<char> buffer(256);
  // readlink does not say whether it truncated: grow until the answer leaves room.
  while (buffer.size() <= (1u << 16)) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    const auto size = static_cast<std::size_t>(length);
    if (size < buffer.size()) return std::string(buffer.data(), size);
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

std::string GetModulePathOfAddress(const void* address) {
  if (address == nullptr) return {};
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr)
    return {};
  // The main program has no name in the loader's list (dladdr would answer its argv[0]).
  if (module->l_name == nullptr || module->l_name[0] == '\0') return GetExecutablePath();
  return module->l_name;
}

}  // namespace kestor::host
