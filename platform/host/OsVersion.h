#pragma once
// Which Windows release the library runs on.

#include <cstdint>

namespace kestor::host {

// True when the system is Windows of at least that major and minor version and service pack.
bool IsWindowsVersionAtLeast(uint32_t major, uint32_t minor, uint16_t servicePackMajor) noexcept;

}  // namespace kestor::host
