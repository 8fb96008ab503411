#pragma once
// The model library opened with dlopen for one test, its functions looked up by name with the
// types the public headers give them.

#include "plandrix/PlandrixAPI.h"

#include <dlfcn.h>

namespace loaded_library {

class LoadedLibrary {
 public:
  LoadedLibrary() : m_handle(dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void* Handle() const noexcept { return m_handle; }
  void* Find(const char* name) const noexcept { return m_handle != nullptr ? dlsym(m_handle, name) : nullptr; }
  template <class Function>
  Function* Get(const char* name) const noexcept {
    return reinterpret_cast<Function*>(Find(name));
  }

 private:
  void* m_handle;
};

}  // namespace loaded_library

// The function of that name, typed as the header declares it.
#define PD_FUNCTION(library, name) (library).Get<decltype(name)>(#name)

namespace loaded_library {

// Keeps the library loaded for a whole test suite, so that each test's own handle does not load
// it again.
class SuiteHandle {
 public:
  static void Open() { s_library = new LoadedLibrary; }
  static void Close() {
    delete s_library;
    s_library = nullptr;
  }

 private:
  static inline LoadedLibrary* s_library = nullptr;
};

// The string functions of one opened library.
struct StringFunctions {
  LoadedLibrary library;
  decltype(&PDStringCreate) create = PD_FUNCTION(library, PDStringCreate);
  decltype(&PDStringCreateFromUTF8) createFromUtf8 = PD_FUNCTION(library, PDStringCreateFromUTF8);
  decltype(&PDStringCreateFromUTF16) createFromUtf16 = PD_FUNCTION(library, PDStringCreateFromUTF16);
  decltype(&PDStringRelease) release = PD_FUNCTION(library, PDStringRelease);
  decltype(&PDStringGetUTF8Length) utf8Length = PD_FUNCTION(library, PDStringGetUTF8Length);
  decltype(&PDStringGetUTF16Length) utf16Length = PD_FUNCTION(library, PDStringGetUTF16Length);
  decltype(&PDStringGetUTF8) getUtf8 = PD_FUNCTION(library, PDStringGetUTF8);
  decltype(&PDStringGetUTF16) getUtf16 = PD_FUNCTION(library, PDStringGetUTF16);
  decltype(&PDStringSetUTF8) setUtf8 = PD_FUNCTION(library, PDStringSetUTF8);
  decltype(&PDStringSetUTF16) setUtf16 = PD_FUNCTION(library, PDStringSetUTF16);
  decltype(&PDStringCompare) compare = PD_FUNCTION(library, PDStringCompare);
  decltype(&PDStringTrimLeft) trimLeft = PD_FUNCTION(library, PDStringTrimLeft);
  decltype(&PDStringTrimRight) trimRight = PD_FUNCTION(library, PDStringTrimRight);

  bool AllFound() const noexcept {
    return create && createFromUtf8 && createFromUtf16 && release && utf8Length && utf16Length && getUtf8 &&
           getUtf16 && setUtf8 && setUtf16 && compare && trimLeft && trimRight;
  }
};

}  // namespace loaded_library
