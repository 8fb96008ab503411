#pragma once
// What the image library would decode from a file, read from its headers alone before it sees
// the bytes. Besides the picture itself it decodes pictures embedded in it on its own (the
// thumbnail of a JPEG's Exif block, of a Photoshop resource, a TIFF's second directory or
// sub-directory), with no flag to keep it from doing so, and decodes JPEG scans and TIFF tiles
// without bounds of ours: all of them are checked here against the limits of ImageLimits.h.

#include <cstdint>

namespace kestor::imageutils {

// False when the picture of the type (an image type code) or any picture embedded in it declares
// a size beyond the limits, a TIFF tile or strip does, a JPEG has more than kMaxJpegScans scans,
// or embedded pictures and their blocks nest deeper than kMaxEmbeddedPictureDepth. Types without embedded
// pictures, and damage the decoder itself refuses, pass.
bool ArePicturesWithinLimits(int32_t imageType, const uint8_t* bytes, uint32_t length);

}  // namespace kestor::imageutils
