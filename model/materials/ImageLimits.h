#pragma once
// The largest picture the library decodes or creates: sides up to 65,535 pixels and at most 2^28
// pixels in all, so a small file that declares a huge picture is refused before any allocation.

#include <cstdint>

namespace kestor::imageutils {

inline constexpr int64_t kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

constexpr bool IsAcceptableImageSize(int64_t width, int64_t height) noexcept {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

}  // namespace kestor::imageutils
