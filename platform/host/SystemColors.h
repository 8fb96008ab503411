#pragma once
// The system colours the library falls back to.

#include <cstdint>

namespace kestor::host {

// Colour references (0x00BBGGRR) of the window background and the window text. There is no
// desktop theme to ask here: the Windows defaults, white and black.
uint32_t GetWindowColorRef() noexcept;
uint32_t GetWindowTextColorRef() noexcept;

}  // namespace kestor::host
