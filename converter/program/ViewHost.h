#pragma once
// The outside web view the window shows in its top area. It is not part of this system: where
// it is not installed, creating it gives null and the area stays empty.

#include <cstdint>

namespace pdcvt {

enum eViewHostType { kViewHostTypeWeb = 0 };

class cViewHost {
 public:
  virtual void Release() = 0;
  // Opens the page at the address (UTF-16, NUL-terminated).
  virtual void Navigate(const char16_t* address) = 0;

 protected:
  ~cViewHost() = default;
};

// A web view inside the native window `parent`, or null.
cViewHost* createViewHost(eViewHostType type, std::uintptr_t parent);

}  // namespace pdcvt
