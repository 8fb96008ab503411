/*
 * Moves pictures between files, encoded bytes and ImageRep by way of FreeImage. Loading detects
 * the type from the bytes, reads the header and checks the limits before decoding, then normalises
 * the bitmap, copies it into the ImageRep and turns it top row first. Saving copies the pixels
 * into a FreeImage bitmap, encodes that in memory and writes the result or hands it over as an
 * array. FIBITMAP pointers belong to the caller and are freed with UnloadFreeImageBitmap, except
 * that SaveFreeImageToMemory consumes its argument. ImageFileData keeps the encoded bytes and
 * reads their size on demand.
 */
#include "ImageFiles.h"

#include "FileSystem.h"
#include "ImageLimits.h"
#include "ImageRep.h"
#include "Path.h"
#include "PictureInspection.h"

#include <FreeImage.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace kestor::imageutils {

using utils::CColor;
using utils::kestor_ustring;

// --- type codes --------------------------------------------------------------------------------------

int32_t ImageTypeFromExtension(const kestor_ustring& extension) {
  // Works on a lower-cased copy and expects the extension without its dot, so "JPEG" matches and
  // ".jpg" does not.
  kestor_ustring e(extension);
  e.MakeLower();
  if (e == "jpg" || e == "jpeg") return kImageTypeJpeg;
  if (e == "bmp") return kImageTypeBmp;
  if (e == "tif" || e == "tiff") return kImageTypeTiff;
  if (e == "png") return kImageTypePng;
  if (e == "gif") return kImageTypeGif;
  // This type is recognised by name alone: the tables below have no extension and no FreeImage
  // format for it.
  if (e == "pct") return kImageTypePict;
  if (e == "tga") return kImageTypeTarga;
  if (e == "psd") return kImageTypePsd;
  return kImageTypeNone;
}

// Gives one spelling per type, so "jpeg" and "tiff" come back as "jpg" and "tif".
kestor_ustring ImageTypeToExtension(int32_t imageType) {
  switch (imageType) {
    case kImageTypeJpeg: return "jpg";
    case kImageTypeBmp: return "bmp";
    case kImageTypeTiff: return "tif";
    case kImageTypePng: return "png";
    case kImageTypeGif: return "gif";
    case kImageTypeTarga: return "tga";
    case kImageTypePsd: return "psd";
    default: return kestor_ustring();
  }
}

int32_t ImageTypeFromPath(const kestor_ustring& path) { return ImageTypeFromExtension(utils::GetFileExtension(path)); }

// This table also decides what may be decoded, because ReadStreamHeader refuses a format that maps
// to kImageTypeNone. A new format therefore needs an entry here as well as in the reverse table.
int32_t FreeImageFormatToImageType(int32_t format) {
  switch (format) {
    case FIF_JPEG: return kImageTypeJpeg;
    case FIF_BMP: return kImageTypeBmp;
    case FIF_TIFF: return kImageTypeTiff;
    case FIF_PNG: return kImageTypePng;
    case FIF_GIF: return kImageTypeGif;
    case FIF_TARGA: return kImageTypeTarga;
    case FIF_PSD: return kImageTypePsd;
    default: return kImageTypeNone;
  }
}

int32_t ImageTypeToFreeImageFormat(int32_t imageType) {
  switch (imageType) {
    case kImageTypeJpeg: return FIF_JPEG;
    case kImageTypeBmp: return FIF_BMP;
    case kImageTypeTiff: return FIF_TIFF;
    case kImageTypePng: return FIF_PNG;
    case kImageTypeGif: return FIF_GIF;
    case kImageTypeTarga: return FIF_TARGA;
    case kImageTypePsd: return FIF_PSD;
    default: return FIF_UNKNOWN;
  }
}

// --- library start -----------------------------------------------------------------------------------

namespace {
// Lets the first caller on any thread start the library while the others wait for it.
std::once_flag g_imageLibraryOnce;

void EnsureImageLibrary() {
  // Only the plug-ins built into the library: nothing is loaded from the process folder.
  std::call_once(g_imageLibraryOnce, [] { FreeImage_Initialise(TRUE); });
}
}  // namespace

// FreeImage counts its starts. The extra one made here is what ShutdownImageLibrary takes back,
// while the one from EnsureImageLibrary keeps the library running.
void InitializeImageLibrary() {
  EnsureImageLibrary();
  FreeImage_Initialise(TRUE);
}

void ShutdownImageLibrary() { FreeImage_DeInitialise(); }

// --- headers -------------------------------------------------------------------------------------------

namespace {

// Low byte first: the bytes 0x40 0x01 give 0x0140, which is 320.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// GIF has no header-only load: the logical screen and the first frame's descriptor.
bool ReadGifHeader(const uint8_t* bytes, uint32_t length, int32_t& width, int32_t& height) {
  // 13 bytes are the 6-byte signature and the 7-byte screen descriptor, with the screen size at
  // offsets 6 and 8.
  if (length < 13) return false;
  int64_t w = Le16(bytes + 6), h = Le16(bytes + 8);
  uint64_t at = 13;
  // The top flag bit announces a global colour table of 3-byte entries, and the low three bits
  // give its size: 7 means 2 << 7 = 256 entries, so 768 bytes are skipped.
  if ((bytes[10] & 0x80) != 0) at += 3u * (2u << (bytes[10] & 7));
  while (at < length) {
    const uint8_t block = bytes[at];
    if (block == 0x2C) {
      // A descriptor cut off by the end of the data is not read; the screen size then stands.
      if (at + 10 > length) break;
      const int64_t fw = Le16(bytes + at + 5), fh = Le16(bytes + at + 7);
      // A frame may be larger than the logical screen, and the larger value of each axis is
      // reported so that the size checks see it.
      if (fw > w) w = fw;
      if (fh > h) h = fh;
      break;
    }
    // Only extension blocks are stepped over. Anything else, such as the trailer, ends the search
    // with the size found so far.
    if (block != 0x21 || at + 2 >= length) break;
    at += 2;  // introducer and label, then sub-blocks up to the empty one
    while (at < length && bytes[at] != 0) at += 1u + bytes[at];
    // Steps over the empty sub-block that closes the extension. Each sub-block before it took its
    // length byte plus its content, so a length of 4 moved on by 5.
    ++at;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Bytes per pixel after NormalizeFreeImageBitmap, from a bitmap with or without pixels.
int32_t NormalizedBytesPerPixel(FIBITMAP* bitmap) {
  // Bitmaps of other pixel types are converted to a standard one first and count as 3 bytes.
  if (FreeImage_GetImageType(bitmap) != FIT_BITMAP) return 3;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  if (bpp >= 24 && bpp <= 32) return static_cast<int32_t>(bpp / 8);
  // Lower depths are expanded: with transparency they gain an alpha byte, otherwise they become
  // 24-bit.
  return FreeImage_IsTransparent(bitmap) ? 4 : 3;
}

// Width, height and normalised bytes per pixel of an open stream of a known format. Only the
// formats of the type table are read, and only when no picture in the file (its own, or one the
// image library would decode from inside it) is beyond the limits: the library decodes embedded
// thumbnails even for the header alone.
bool ReadStreamHeader(FREE_IMAGE_FORMAT format, FIMEMORY* stream, const uint8_t* bytes, uint32_t length,
                      int32_t& width, int32_t& height, int32_t& bytesPerPixel) {
  const int32_t type = FreeImageFormatToImageType(format);
  if (type == kImageTypeNone || !ArePicturesWithinLimits(type, bytes, length)) return false;
  if (format == FIF_GIF) {
    bytesPerPixel = 3;
    return ReadGifHeader(bytes, length, width, height);
  }
  // A format that cannot be opened without its pixels is refused, since reading its size would
  // mean decoding it unchecked.
  if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsNoPixels(format)) return false;
  // The header load must begin at the start of the stream, wherever the type detection left it.
  FreeImage_SeekMemory(stream, 0, SEEK_SET);
  FIBITMAP* header = FreeImage_LoadFromMemory(format, stream, FIF_LOAD_NOPIXELS);
  if (header == nullptr) return false;
  width = static_cast<int32_t>(FreeImage_GetWidth(header));
  height = static_cast<int32_t>(FreeImage_GetHeight(header));
  bytesPerPixel = NormalizedBytesPerPixel(header);
  FreeImage_Unload(header);
  // Rewound again because LoadFreeImageMemory decodes from this same stream next.
  FreeImage_SeekMemory(stream, 0, SEEK_SET);
  return true;
}

int LoadFlags(FREE_IMAGE_FORMAT format) { return format == FIF_JPEG || format == FIF_PNG ? 1 : 0; }

// Normalises a loaded bitmap, unloading the loaded one when a new one came out.
FIBITMAP* FinishLoad(FIBITMAP* loaded) {
  if (loaded == nullptr) return nullptr;
  FIBITMAP* normal = NormalizeFreeImageBitmap(loaded);
  // FreeImage_Unload runs only when normalising made a separate bitmap; otherwise both names mean
  // the one being returned.
  if (normal != loaded) FreeImage_Unload(loaded);
  return normal;
}

}  // namespace

// The three outputs have a meaning only when the answer is true.
bool ReadImageHeader(const uint8_t* bytes, uint32_t length, int32_t& width, int32_t& height, int32_t& bytesPerPixel) {
  if (bytes == nullptr || length == 0) return false;
  EnsureImageLibrary();
  // The stream reads straight from the caller's bytes, so they must stay in place until it is
  // closed. The cast only satisfies FreeImage's signature.
  FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), length);
  if (stream == nullptr) return false;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
  const bool ok = ReadStreamHeader(format, stream, bytes, length, width, height, bytesPerPixel);
  FreeImage_CloseMemory(stream);
  return ok;
}

// --- loading -------------------------------------------------------------------------------------------

FIBITMAP* LoadFreeImageMemory(uint32_t length, const uint8_t* bytes, int32_t* imageType) {
  // Set first so that the early exits report no type. Later the detected type is stored even if
  // decoding fails, so a type alone does not prove that a bitmap was returned.
  if (imageType != nullptr) *imageType = kImageTypeNone;
  if (bytes == nullptr || length == 0) return nullptr;
  EnsureImageLibrary();
  FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), length);
  if (stream == nullptr) return nullptr;
  FIBITMAP* result = nullptr;
  try {
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
    if (imageType != nullptr) *imageType = FreeImageFormatToImageType(format);
    int32_t width = 0, height = 0, bytesPerPixel = 0;
    // The size is judged from the header alone, before memory for the pixels is taken, so a small
    // file that declares a huge picture is turned away cheaply.
    if (ReadStreamHeader(format, stream, bytes, length, width, height, bytesPerPixel) &&
        IsAcceptableImageSize(width, height)) {
      result = FinishLoad(FreeImage_LoadFromMemory(format, stream, LoadFlags(format)));
    }
  } catch (...) {
    // Nothing thrown leaves this function by way of the decoder, and the stream below is closed on
    // this path too.
    UnloadFreeImageBitmap(result);
    result = nullptr;
  }
  FreeImage_CloseMemory(stream);
  return result;
}

FIBITMAP* LoadFreeImageFile(const kestor_ustring& path, int32_t* imageType) {
  if (imageType != nullptr) *imageType = kImageTypeNone;
  // The header is read from the file's bytes, so the file is read once and decoded from memory.
  uint32_t size = 0;
  uint8_t* bytes = utils::ReadFileBytes(path, &size);
  if (bytes == nullptr) return nullptr;
  FIBITMAP* result = LoadFreeImageMemory(size, bytes, imageType);
  // The decoded bitmap has its own pixels, so the file bytes can go as soon as decoding ends.
  delete[] bytes;
  return result;
}

// Brings a bitmap to 24 to 32 bits per pixel. The result may be the argument itself, and the
// argument is not freed here, so the caller compares the two pointers before unloading, as
// FinishLoad does.
FIBITMAP* NormalizeFreeImageBitmap(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return nullptr;
  FIBITMAP* standard = bitmap;
  if (FreeImage_GetImageType(bitmap) != FIT_BITMAP) {
    FIBITMAP* converted = FreeImage_ConvertToStandardType(bitmap, TRUE);
    // If a conversion fails, the bitmap from the step before is carried on instead of null.
    if (converted != nullptr) standard = converted;
  }
  FIBITMAP* result = standard;
  const unsigned bpp = FreeImage_GetBPP(standard);
  // An 8-bit palette picture becomes 24-bit, or 32-bit when it has transparency, so that the alpha
  // is kept.
  if (bpp < 24 || bpp > 32) {
    FIBITMAP* converted =
        FreeImage_IsTransparent(standard) ? FreeImage_ConvertTo32Bits(standard) : FreeImage_ConvertTo24Bits(standard);
    if (converted != nullptr) result = converted;
  }
  // Two conversions leave an intermediate bitmap: 16-bit grey samples become 8-bit grey, then
  // 24-bit, and the 8-bit one is freed here. It is kept when it is the argument or the result.
  if (standard != bitmap && standard != result) FreeImage_Unload(standard);
  return result;
}

// --- saving --------------------------------------------------------------------------------------------

bool SaveFreeImageFile(FIBITMAP* bitmap, const kestor_ustring& path, int32_t flags) {
  if (bitmap == nullptr || path.empty()) return false;
  EnsureImageLibrary();
  const std::string utf8 = path.ToUtf8();
  // The file name's extension picks the encoder, so a name without a known one is refused.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(utf8.c_str());
  if (format == FIF_UNKNOWN) return false;
  FIBITMAP* written = bitmap;
  bool ok = false;
  try {
    // FreeImage's JPEG encoder takes no 32-bit bitmaps, and for BMP the alpha is dropped as well.
    if (FreeImage_GetBPP(bitmap) == 32 && (format == FIF_JPEG || format == FIF_BMP)) {
      written = FreeImage_ConvertTo24Bits(bitmap);
      if (written == nullptr) return false;
    }
    // 3780 dots per metre times 0.0254 is about 96 dots per inch. Without a conversion above, this
    // changes the resolution stored in the caller's own bitmap.
    FreeImage_SetDotsPerMeterX(written, 3780);
    FreeImage_SetDotsPerMeterY(written, 3780);
    // Encoded in memory and written by the library's one file writer: the image library's own
    // file saving would follow a link planted at the name.
    FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
    BYTE* encoded = nullptr;
    DWORD size = 0;
    // The encoded block belongs to the stream, so it has to be written out before the stream is
    // closed below. An empty encoding counts as failure.
    ok = stream != nullptr && FreeImage_SaveToMemory(format, written, stream, flags) == 1 &&
         FreeImage_AcquireMemory(stream, &encoded, &size) && size > 0 && utils::WriteFileBytes(encoded, size, path);
    if (stream != nullptr) FreeImage_CloseMemory(stream);
  } catch (...) {
    ok = false;
  }
  // Only the converted copy is freed; the bitmap passed in stays with the caller.
  if (written != bitmap) FreeImage_Unload(written);
  return ok;
}

void SaveFreeImageToMemory(FIBITMAP* bitmap, int32_t imageType, int32_t flags, uint8_t** bytes, uint32_t* length) {
  // Unlike SaveFreeImageFile, this one takes over the bitmap and unloads it at the end, even when
  // nothing could be encoded. On success the caller owns an array to be freed with delete[]; on
  // failure the outputs stay null and 0.
  if (bytes != nullptr) *bytes = nullptr;
  if (length != nullptr) *length = 0;
  if (bitmap == nullptr) return;
  EnsureImageLibrary();
  const auto format = static_cast<FREE_IMAGE_FORMAT>(ImageTypeToFreeImageFormat(imageType));
  FIBITMAP* written = bitmap;
  FIMEMORY* stream = nullptr;
  try {
    if (format != FIF_UNKNOWN && bytes != nullptr && length != nullptr) {
      if (FreeImage_GetBPP(bitmap) == 32 && format == FIF_JPEG) written = FreeImage_ConvertTo24Bits(bitmap);
      stream = FreeImage_OpenMemory(nullptr, 0);
      if (written != nullptr && stream != nullptr && FreeImage_SaveToMemory(format, written, stream, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(stream, &data, &size) && size > 0) {
          *bytes = new uint8_t[size];
          // Copied because the stream's block disappears when the stream is closed.
          std::memcpy(*bytes, data, size);
          *length = size;
        }
      }
    }
  } catch (...) {
    // What is thrown comes from the branch that has already checked both output pointers. If the
    // allocation itself threw, the array is still null and delete[] does nothing.
    delete[] *bytes;
    *bytes = nullptr;
    *length = 0;
  }
  if (stream != nullptr) FreeImage_CloseMemory(stream);
  if (written != nullptr && written != bitmap) FreeImage_Unload(written);
  UnloadFreeImageBitmap(bitmap);
}

// Each bound belongs to the lower step: 25 is still average and 26 is normal. ImageRep and
// ImageFileData clamp the quality to at least 1 first, so they do not reach the lowest step.
int32_t JpegQualityToFreeImageFlags(int32_t quality) {
  if (quality <= 0) return JPEG_QUALITYBAD;
  if (quality <= 25) return JPEG_QUALITYAVERAGE;
  if (quality <= 50) return JPEG_QUALITYNORMAL;
  if (quality <= 75) return JPEG_QUALITYGOOD;
  return JPEG_QUALITYSUPERB;
}

// Levels up to 3 favour speed, 4 to 8 use the default, and 9 or more compress hardest.
int32_t PngLevelToFreeImageFlags(int32_t level) {
  if (level <= 3) return PNG_Z_BEST_SPEED;
  if (level <= 8) return PNG_Z_DEFAULT_COMPRESSION;
  return PNG_Z_BEST_COMPRESSION;
}

// Returns a new bitmap that the caller must unload, and leaves the source with its owner. Null
// stands for a refused size as well as for a failed rescale.
FIBITMAP* RescaleFreeImageBitmap(FIBITMAP* bitmap, int32_t width, int32_t height, bool box) {
  if (bitmap == nullptr || !IsAcceptableImageSize(width, height)) return nullptr;
  try {
    return FreeImage_Rescale(bitmap, width, height, box ? FILTER_BOX : FILTER_BILINEAR);
  } catch (...) {
    return nullptr;
  }
}

// Accepts null, so the load and save paths can call it without checking whether a bitmap was made.
void UnloadFreeImageBitmap(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return;
  try {
    FreeImage_Unload(bitmap);
  } catch (...) {
  }
}

int32_t GetFreeImageWidth(FIBITMAP* bitmap) { return static_cast<int32_t>(FreeImage_GetWidth(bitmap)); }
int32_t GetFreeImageHeight(FIBITMAP* bitmap) { return static_cast<int32_t>(FreeImage_GetHeight(bitmap)); }
// Bytes from one row to the next, including the padding FreeImage adds to reach a multiple of 4.
int32_t GetFreeImagePitch(FIBITMAP* bitmap) { return static_cast<int32_t>(FreeImage_GetPitch(bitmap)); }
uint8_t* GetFreeImageBits(FIBITMAP* bitmap) { return FreeImage_GetBits(bitmap); }
int32_t GetFreeImageBytesPerPixel(FIBITMAP* bitmap) {
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  return bpp == 1 ? 1 : static_cast<int32_t>(bpp / 8);
}
bool FlipFreeImageVertical(FIBITMAP* bitmap) { return FreeImage_FlipVertical(bitmap) != 0; }

// The colour is written only on success and is given full alpha.
bool GetFreeImageBackgroundColor(FIBITMAP* bitmap, CColor& color) {
  RGBQUAD quad{};
  if (bitmap == nullptr || !FreeImage_HasBackgroundColor(bitmap) || !FreeImage_GetBackgroundColor(bitmap, &quad)) {
    return false;
  }
  color = CColor::FromRGBA(quad.rgbRed, quad.rgbGreen, quad.rgbBlue, 255);
  return true;
}

// A file that cannot be decoded gives a null bitmap, which both calls below accept.
bool GetFileBackgroundColor(const kestor_ustring& path, CColor& color) {
  if (!utils::FileExists(path)) return false;
  FIBITMAP* bitmap = LoadFreeImageFile(path, nullptr);
  const bool ok = GetFreeImageBackgroundColor(bitmap, color);
  UnloadFreeImageBitmap(bitmap);
  return ok;
}

// Judges by the content alone, so a renamed file still gets its true type. No size limit is tested
// here because nothing is decoded.
int32_t ImageTypeFromBytes(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) return kImageTypeNone;
  EnsureImageLibrary();
  FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(bytes), length);
  if (stream == nullptr) return kImageTypeNone;
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
  FreeImage_CloseMemory(stream);
  return FreeImageFormatToImageType(format);
}

// The answer is a FreeImage format number, not one of the kImageType codes. The content is asked
// first, and the name decides only when the content is not recognised.
int32_t GetFileFreeImageFormat(const kestor_ustring& path) {
  EnsureImageLibrary();
  const std::string utf8 = path.ToUtf8();
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(utf8.c_str(), 0);
  if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(utf8.c_str());
  return format;
}

// Swaps in place, so a second call restores the bitmap. Row padding is not touched, because each
// row is walked by width from its own scan line.
bool SwapFreeImageRedBlue(FIBITMAP* bitmap) {
  if (bitmap == nullptr) return false;
  const unsigned bpp = FreeImage_GetBPP(bitmap);
  if (bpp != 24 && bpp != 32) return false;
  const unsigned step = bpp / 8;
  for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
    BYTE* p = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < FreeImage_GetWidth(bitmap); ++x, p += step) std::swap(p[0], p[2]);
  }
  return true;
}

// --- bridges -------------------------------------------------------------------------------------------

FIBITMAP* CreateFreeImageBitmap(const ImageRep& image) {
  // The bitmap is a copy that the caller must unload, or pass to SaveFreeImageToMemory.
  if (!image.IsValid()) return nullptr;
  EnsureImageLibrary();
  // The last argument says that the rows come top first, so FreeImage turns them into its own
  // bottom-up order. The three zero masks matter only to 16-bit pixels.
  return FreeImage_ConvertFromRawBits(const_cast<BYTE*>(image.GetData()), image.GetWidth(), image.GetHeight(),
                                      image.GetRowStride(), static_cast<unsigned>(image.GetBytesPerPixel() * 8), 0,
                                      0, 0, TRUE);
}

bool SetFromFreeImageBitmap(ImageRep& image, FIBITMAP* bitmap) {
  image.Clear();
  // A bitmap loaded for its header alone has no pixels to copy. The image has already been
  // cleared, so failure leaves it empty.
  if (bitmap == nullptr || !FreeImage_HasPixels(bitmap)) return false;
  const int32_t bytes = GetFreeImageBytesPerPixel(bitmap);
  const int32_t width = GetFreeImageWidth(bitmap);
  // Two bytes per pixel fall into the RGBA case here and are then rejected by the comparison
  // below, since 2 is not 4.
  const int32_t format = bytes == 1 ? kPixelGrey : (bytes == 3 ? kPixelRGB : kPixelRGBA);
  if (BytesPerPixelOfFormat(format) != bytes) return false;  // 16-bit and 1-bit rows are not pixels here
  // The fourth argument is the padding after each row, not the stride: 5 RGB pixels take 15 bytes
  // in a pitch of 16, which leaves 1.
  if (!image.Create(width, GetFreeImageHeight(bitmap), format, GetFreeImagePitch(bitmap) - bytes * width,
                    GetFreeImageBits(bitmap))) {
    return false;
  }
  image.FlipVertical();  // FreeImage rows run bottom-up
  return image.IsValid();
}

// Leaves an image with at least 3 bytes per pixel, or an empty one if a conversion fails.
void NormalizeLoadedPixels(ImageRep& image, bool fromBmp) {
  if (image.GetData() == nullptr) return;
  if (image.GetBytesPerPixel() < 3) {
    if (!image.ConvertToRGB()) image.Clear();
    return;
  }
  // 32-bit BMP files often leave the fourth byte unused at 0, which read as alpha would make the
  // whole picture invisible. The alpha is dropped only if it is 0 in each pixel; a single other
  // value keeps the image as RGBA.
  if (fromBmp && image.GetBytesPerPixel() == 4) {
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* p = image.GetRow(y);
      for (int32_t x = 0; x < image.GetWidth(); ++x, p += 4) {
        if (p[3] != 0) return;
      }
    }
    if (!image.ConvertToRGB()) image.Clear();
  }
}

// --- ImageRep file operations ----------------------------------------------------------------------------

bool ImageRep::SaveToFile(const kestor_ustring& path) {
  kestor_ustring extension = utils::GetFileExtension(path);
  extension.MakeLower();
  // Defaults by extension: 70 lands in the "good" JPEG step and 4 in the default PNG compression.
  // Other types ignore the value.
  const int32_t quality = extension == "jpg" || extension == "jpeg" ? 70 : (extension == "png" ? 4 : 0);
  return SaveToFile(path, quality);
}

namespace {
int32_t ClampQuality(int32_t quality) { return quality < 1 ? 1 : (quality > 100 ? 100 : quality); }
}  // namespace

bool ImageRep::SaveToFile(const kestor_ustring& path, int32_t quality) {
  if (!IsValid()) return false;
  kestor_ustring extension = utils::GetFileExtension(path);
  extension.MakeLower();
  int32_t flags = 0;
  if (extension == "jpg" || extension == "jpeg") {
    // JPEG quality is clamped to 1 to 100, so 0 is treated as 1. The PNG level needs no clamp
    // because its conversion handles the whole range.
    flags = JpegQualityToFreeImageFlags(ClampQuality(quality));
  } else if (extension == "png") {
    flags = PngLevelToFreeImageFlags(quality);
  }
  FIBITMAP* bitmap = CreateFreeImageBitmap(*this);
  const bool ok = SaveFreeImageFile(bitmap, path, flags);
  UnloadFreeImageBitmap(bitmap);
  return ok;
}

bool ImageRep::SaveToMemory(int32_t imageType, int32_t quality, uint8_t** bytes, uint32_t* length) {
  if (!IsValid() || bytes == nullptr || length == nullptr) return false;
  int32_t flags = 0;
  if (imageType == kImageTypeJpeg) flags = JpegQualityToFreeImageFlags(ClampQuality(quality));
  if (imageType == kImageTypePng) flags = PngLevelToFreeImageFlags(quality);
  // The temporary bitmap is handed over and freed by the call. If it could not be made, the call
  // still resets the outputs, so the length test below answers false.
  SaveFreeImageToMemory(CreateFreeImageBitmap(*this), imageType, flags, bytes, length);
  return *length != 0;
}

bool ImageRep::LoadFromFile(const kestor_ustring& path) { return LoadFromFile(path, 0, 0); }

// The limits apply only when both are nonzero; a zero in either keeps the picture at its full
// size.
bool ImageRep::LoadFromFile(const kestor_ustring& path, int32_t maxWidth, int32_t maxHeight) {
  Clear();
  int32_t type = kImageTypeNone;
  FIBITMAP* bitmap = LoadFreeImageFile(path, &type);
  try {
    SetFromFreeImageBitmap(*this, bitmap);
  } catch (...) {
    // A half-filled image is dropped, and control goes on so that the bitmap is still unloaded.
    Clear();
  }
  UnloadFreeImageBitmap(bitmap);
  // Needs the detected type, not the file's extension, because the unused-alpha rule holds for BMP
  // content.
  NormalizeLoadedPixels(*this, type == kImageTypeBmp);
  if (maxWidth != 0 && maxHeight != 0) return ResizeToFit(maxWidth, maxHeight);
  return IsValid();
}

bool ImageRep::LoadFromBuffer(const uint8_t* bytes, uint32_t length) {
  Clear();
  int32_t type = kImageTypeNone;
  FIBITMAP* bitmap = LoadFreeImageMemory(length, bytes, &type);
  try {
    SetFromFreeImageBitmap(*this, bitmap);
  } catch (...) {
    Clear();
  }
  UnloadFreeImageBitmap(bitmap);
  NormalizeLoadedPixels(*this, type == kImageTypeBmp);
  return IsValid();
}

bool ImageRep::LoadFromFileData(const ImageFileData& data) { return LoadFromFileData(data, 0, 0); }

bool ImageRep::LoadFromFileData(const ImageFileData& data, int32_t maxWidth, int32_t maxHeight) {
  // Tested before Clear, so a call without data leaves the present picture as it was.
  if (!data.HasData()) return false;
  Clear();
  LoadFromBuffer(data.bytes, data.length);
  if (maxWidth != 0 && maxHeight != 0) return ResizeToFit(maxWidth, maxHeight);
  return IsValid();
}

bool ImageRep::LoadIntoBox(const ImageFileData& data, int32_t boxWidth, int32_t boxHeight, bool wantRGBA,
                           int32_t* outWidth, int32_t* outHeight) {
  Clear();
  int32_t w = 0, h = 0;
  // JPEG data first goes to the scaled loader, and its result is taken only if it lies within the
  // box. Otherwise the picture is decoded in full below.
  if (data.imageType == kImageTypeJpeg &&
      LoadScaledJpegData(*this, data, boxWidth, boxHeight, true, wantRGBA, &w, &h) && w <= boxWidth &&
      h <= boxHeight) {
    if (outWidth != nullptr) *outWidth = w;
    if (outHeight != nullptr) *outHeight = h;
    return IsValid();
  }
  // Removes whatever a rejected JPEG attempt left behind.
  Clear();
  ImageRep picture;
  if (!picture.LoadFromFileData(data)) return false;
  // Pictures are shrunk but never enlarged.
  if (picture.GetWidth() > boxWidth || picture.GetHeight() > boxHeight) picture.ResizeToFit(boxWidth, boxHeight);
  // In this path the image becomes as large as the box, with the picture in its top left corner.
  // An 80 x 60 picture in a 100 x 100 box gives a 100 x 100 image and the outputs 80 and 60.
  if (picture.GetWidth() > boxWidth || picture.GetHeight() > boxHeight ||
      !Create(boxWidth, boxHeight, picture.GetPixelFormat())) {
    Clear();
    return false;
  }
  // The copy length comes from the picture, whose rows may be shorter than the box. Both images
  // share a pixel format until the conversion below, which is why that comes last.
  const auto rowBytes = static_cast<std::size_t>(picture.GetWidth()) * picture.GetBytesPerPixel();
  for (int32_t y = 0; y < picture.GetHeight(); ++y) std::memcpy(GetRow(y), picture.GetRow(y), rowBytes);
  if (outWidth != nullptr) *outWidth = picture.GetWidth();
  if (outHeight != nullptr) *outHeight = picture.GetHeight();
  if (!(wantRGBA ? ConvertToRGBA() : ConvertToRGB())) {
    Clear();
    return false;
  }
  return IsValid();
}

namespace {
// The scaled pixels are gathered in a separate image, so a failure before the final Assign leaves
// the original untouched.
bool RescaleThroughFreeImage(ImageRep& image, int32_t width, int32_t height, bool box) {
  FIBITMAP* bitmap = CreateFreeImageBitmap(image);
  FIBITMAP* scaled = RescaleFreeImageBitmap(bitmap, width, height, box);
  UnloadFreeImageBitmap(bitmap);
  if (scaled == nullptr) return false;
  ImageRep result;
  const bool ok = SetFromFreeImageBitmap(result, scaled);
  UnloadFreeImageBitmap(scaled);
  return ok && image.Assign(result);
}
}  // namespace

bool ImageRep::RescaleBilinear(int32_t width, int32_t height) { return RescaleThroughFreeImage(*this, width, height, false); }

bool ImageRep::RescaleBox(int32_t width, int32_t height) { return RescaleThroughFreeImage(*this, width, height, true); }

bool ImageRep::SetFromRawBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                                const uint8_t* bits) {
  Clear();
  const int32_t format = bitsPerPixel == 32 ? kPixelRGBA : (bitsPerPixel == 24 ? kPixelRGB : kPixelGrey);
  if (bits == nullptr || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
  // A zero stride means rows without padding, so BMP-style rows rounded up to 4 bytes need their
  // real stride: 5 pixels of 24 bits take 15 bytes packed and 16 rounded.
  const int32_t packed = width * (bitsPerPixel / 8);
  if (stride == 0) stride = packed;
  if (stride < packed || !Create(width, height, format)) return false;
  for (int32_t y = 0; y < height; ++y) {
    // The bits come bottom row first: with height 3, source row 0 lands in image row 2.
    std::memcpy(GetRow(height - 1 - y), bits + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(packed));
  }
  // Treated like BMP content, so 8-bit input ends as RGB and 32-bit input with an all-zero fourth
  // byte loses its alpha.
  NormalizeLoadedPixels(*this, true);
  return IsValid();
}

// --- ImageFileData ---------------------------------------------------------------------------------------

void ImageFileData::Clear() noexcept {
  // The array must have come from new[]. Width, height and quality keep their old values;
  // infoKnown marks the size as stale.
  delete[] bytes;
  bytes = nullptr;
  length = 0;
  imageType = kImageTypeNone;
  infoKnown = false;
}

bool ImageFileData::SetBytes(uint32_t byteCount, const uint8_t* data, bool adopt, int32_t jpegQuality) {
  // Runs before the data is looked at, so `data` must not point into this object's own bytes.
  Clear();
  try {
    if (data != nullptr && byteCount != 0) {
      if (adopt) {
        // With adopt, ownership passes to this object, so the array must have been made with new[]
        // and the caller must not free it.
        bytes = const_cast<uint8_t*>(data);
      } else {
        bytes = new uint8_t[byteCount];
        std::memcpy(bytes, data, byteCount);
      }
      length = byteCount;
    } else if (adopt) {
      // An adopted array of length 0 is still the object's to free, though nothing is stored.
      delete[] data;
    }
    quality = jpegQuality;
    imageType = ImageTypeFromBytes(bytes, length);
    infoKnown = false;
    if (imageType == kImageTypePict) {
      Clear();
      width = height = bytesPerPixel = 0;
    }
  } catch (...) {
    Clear();
  }
  return HasData();
}

bool ImageFileData::ReadFile(const kestor_ustring& path) {
  Clear();
  uint32_t size = 0;
  uint8_t* data = utils::ReadFileBytes(path, &size);
  if (data == nullptr) return false;
  if (size == 0) {
    delete[] data;
    return false;
  }
  bytes = data;
  length = size;
  imageType = ImageTypeFromBytes(bytes, length);
  // Unlike SetBytes, which keeps bytes of an unrecognised type, a file of unknown content is
  // dropped here.
  if (imageType == kImageTypeNone) Clear();
  return HasData();
}

bool ImageFileData::EncodeFrom(const ImageRep& image, int32_t type, int32_t jpegQuality) {
  Clear();
  try {
    FIBITMAP* bitmap = CreateFreeImageBitmap(image);
    if (bitmap == nullptr) return false;
    // The size is known from the bitmap, so no header has to be read back later. It is taken
    // before the save below, which unloads the bitmap.
    infoKnown = true;
    width = GetFreeImageWidth(bitmap);
    height = GetFreeImageHeight(bitmap);
    bytesPerPixel = GetFreeImageBytesPerPixel(bitmap);
    imageType = type;
    quality = jpegQuality;
    int32_t flags = 0;
    if (type == kImageTypeJpeg) flags = JpegQualityToFreeImageFlags(ClampQuality(jpegQuality));
    if (type == kImageTypePng) flags = PngLevelToFreeImageFlags(jpegQuality);
    SaveFreeImageToMemory(bitmap, type, flags, &bytes, &length);
  } catch (...) {
    Clear();
  }
  // An encoder failure leaves no bytes, and the type and size recorded above must not outlive it.
  if (!HasData()) Clear();
  return HasData();
}

bool ImageFileData::ReadInfo() {
  if (!HasData()) return false;
  // The header is read at most once with success. A failed read is not remembered, so the next
  // call tries again.
  if (!infoKnown) {
    int32_t w = 0, h = 0, b = 0;
    if (ReadImageHeader(bytes, length, w, h, b) && w > 0 && h > 0) {
      width = w;
      height = h;
      bytesPerPixel = b;
      infoKnown = true;
    }
  }
  return infoKnown;
}

// May read the header on first use, which is why these getters are not const; 0 means that the
// size is unknown.
int32_t ImageFileData::GetWidth() { return ReadInfo() ? width : 0; }
int32_t ImageFileData::GetHeight() { return ReadInfo() ? height : 0; }
int32_t ImageFileData::GetBytesPerPixel() { return ReadInfo() ? bytesPerPixel : 0; }

bool ImageFileData::WriteToFile(const kestor_ustring& path) const {
  try {
    int32_t type = ImageTypeFromPath(path);
    // The bytes are written as they are, without re-encoding, so a name that claims another type
    // is refused: PNG data goes to "a.png" or "a.dat" but not to "a.jpg".
    if (type == kImageTypeNone) type = imageType;
    if (type != imageType || type == kImageTypeNone || !HasData()) return false;
    return utils::WriteFileBytes(bytes, length, path);
  } catch (...) {
    return false;
  }
}

bool ImageFileData::HasSameType(const kestor_ustring& extension) const {
  return ImageTypeFromExtension(extension) == imageType;
}

bool ImageFileData::IsEqual(const ImageFileData& other) const {
  if (&other == this) return true;
  if (!HasData() || !other.HasData()) return false;
  // Sizes are compared only when both sides already know them, as a quick way out before the bytes
  // are compared.
  if (infoKnown && other.infoKnown &&
      (width != other.width || height != other.height || bytesPerPixel != other.bytesPerPixel)) {
    return false;
  }
  if (imageType != other.imageType) return false;
  // JPEG data recorded with different qualities counts as different even if the bytes agree.
  if (imageType == kImageTypeJpeg && quality != other.quality) return false;
  return length == other.length && std::memcmp(bytes, other.bytes, length) == 0;
}

void ImageFileData::CopyFrom(const ImageFileData& other) {
  if (&other == this) return;
  // Emptied first, so if the allocation below throws, this object is left without bytes rather
  // than with a stale pointer.
  Clear();
  if (other.HasData()) {
    bytes = new uint8_t[other.length];
    std::memcpy(bytes, other.bytes, other.length);
    length = other.length;
  }
  // The description is copied even when the other object holds no bytes.
  imageType = other.imageType;
  quality = other.quality;
  infoKnown = other.infoKnown;
  width = other.width;
  height = other.height;
  bytesPerPixel = other.bytesPerPixel;
}

}  // namespace kestor::imageutils
