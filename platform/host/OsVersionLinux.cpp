#include "OsVersion.h"

namespace kestor::host {

// This is not Windows, so no Windows release is reached; callers treat the release as unknown.
bool IsWindowsVersionAtLeast(uint32_t, uint32_t, uint16_t) noexcept { return false; }

}  // namespace kestor::host
