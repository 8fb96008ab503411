#pragma once
// The largest picture the library decodes or creates: sides up to 65,535 pixels and at most 2^28
// pixels in all, so a small file that declares a huge picture is refused before any allocation.
// Pictures embedded in a file (thumbnails, previews) are held to the same limits.

#include <cstdint>

namespace kestor::imageutils {

inline constexpr int64_t kMaxImageSide = 65535;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// Scans of one JPEG beyond which it is refused: real progressive files have about ten, and each
// scan is another pass over the whole picture.
inline constexpr int64_t kMaxJpegScans = 100;
// Embedded pictures and the blocks that hold them (an Exif block, a thumbnail in it, that
// thumbnail's own Exif block ...) nested deeper than this in one file are refused.
inline constexpr int kMaxEmbeddedPictureDepth = 6;
// The most bytes one TIFF tile or strip may decode to: the largest accepted picture at 32 bits.
inline constexpr int64_t kMaxTiffBlockBytes = kMaxImagePixels * 4;

constexpr bool IsAcceptableImageSize(int64_t width, int64_t height) noexcept {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

}  // namespace kestor::imageutils
