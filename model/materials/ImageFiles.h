#pragma once
// Image files and encoded image bytes: the library's image type codes and their extensions, the
// FreeImage bitmap wrappers (UTF-8 paths through the narrow functions), the bridges between
// FreeImage bitmaps and ImageRep, the reduced-scale JPEG decoders, and ImageFileData, the encoded
// image kept in memory that model files store.
//
// Every decoder learns the picture's size from its header first and refuses pictures beyond the
// limits of ImageLimits.h before any pixel is decoded.

#include "Color.h"
#include "UString.h"

#include <cstdint>

struct FIBITMAP;

namespace kestor::imageutils {

class ImageRep;

enum ImageType : int32_t {
  kImageTypeNone = 0,
  kImageTypeJpeg = 1,
  kImageTypeBmp = 2,
  kImageTypeTiff = 3,
  kImageTypePng = 4,
  kImageTypeGif = 5,
  kImageTypePict = 6,
  kImageTypeTarga = 7,
  kImageTypePsd = 8,
};

int32_t ImageTypeFromExtension(const utils::kestor_ustring& extension);
// "jpg", "bmp", "tif", "png", "gif", "tga", "psd"; empty for 0, 6 and unknown codes.
utils::kestor_ustring ImageTypeToExtension(int32_t imageType);
int32_t ImageTypeFromPath(const utils::kestor_ustring& path);
// FreeImage format numbers (FREE_IMAGE_FORMAT) to codes; every other format is 0.
int32_t FreeImageFormatToImageType(int32_t format);
// FIF_UNKNOWN (-1) for 0, 6 and unknown codes.
int32_t ImageTypeToFreeImageFormat(int32_t imageType);

// FreeImage counts these calls itself; the wrappers below start the library on first use.
void InitializeImageLibrary();
void ShutdownImageLibrary();

// --- FreeImage bitmap wrappers ----------------------------------------------------------------------
FIBITMAP* LoadFreeImageFile(const utils::kestor_ustring& path, int32_t* imageType);
FIBITMAP* LoadFreeImageMemory(uint32_t length, const uint8_t* bytes, int32_t* imageType);
// Non-standard types to standard ones, depths outside 24..32 to 24 or (transparent) 32 bits.
FIBITMAP* NormalizeFreeImageBitmap(FIBITMAP* bitmap);
bool SaveFreeImageFile(FIBITMAP* bitmap, const utils::kestor_ustring& path, int32_t flags);
// Consumes the bitmap. The bytes are a new[] array owned by the caller; length 0 on failure.
void SaveFreeImageToMemory(FIBITMAP* bitmap, int32_t imageType, int32_t flags, uint8_t** bytes, uint32_t* length);
int32_t JpegQualityToFreeImageFlags(int32_t quality);
int32_t PngLevelToFreeImageFlags(int32_t level);
FIBITMAP* RescaleFreeImageBitmap(FIBITMAP* bitmap, int32_t width, int32_t height, bool box);
void UnloadFreeImageBitmap(FIBITMAP* bitmap);
int32_t GetFreeImageWidth(FIBITMAP* bitmap);
int32_t GetFreeImageHeight(FIBITMAP* bitmap);
int32_t GetFreeImagePitch(FIBITMAP* bitmap);
uint8_t* GetFreeImageBits(FIBITMAP* bitmap);
// 1 for a 1-bit bitmap, else bits per pixel / 8.
int32_t GetFreeImageBytesPerPixel(FIBITMAP* bitmap);
bool FlipFreeImageVertical(FIBITMAP* bitmap);
bool GetFreeImageBackgroundColor(FIBITMAP* bitmap, utils::CColor& color);
bool GetFileBackgroundColor(const utils::kestor_ustring& path, utils::CColor& color);
int32_t ImageTypeFromBytes(const uint8_t* bytes, uint32_t length);
// By content, else by the name's extension.
int32_t GetFileFreeImageFormat(const utils::kestor_ustring& path);
bool SwapFreeImageRedBlue(FIBITMAP* bitmap);

// The picture's size from its header alone (no pixels decoded) and the bytes per pixel it has
// after normalisation. False when the format is unknown or its header cannot be read alone.
bool ReadImageHeader(const uint8_t* bytes, uint32_t length, int32_t& width, int32_t& height, int32_t& bytesPerPixel);

// --- bridges ---------------------------------------------------------------------------------------
FIBITMAP* CreateFreeImageBitmap(const ImageRep& image);
bool SetFromFreeImageBitmap(ImageRep& image, FIBITMAP* bitmap);
// Below 24 bits to RGB; a 32-bit BMP whose every alpha is 0 to RGB.
void NormalizeLoadedPixels(ImageRep& image, bool fromBmp);

struct ImageFileData;

// Decodes at the largest reduction 1/2^g that still covers the box (W and H at least 1), else at
// full size. With `pad` and a fitting output the image is W x H with the picture top-left.
bool LoadScaledJpegFile(ImageRep& image, const utils::kestor_ustring& path, int32_t boxWidth, int32_t boxHeight,
                        bool pad, bool wantRGBA, int32_t* outWidth, int32_t* outHeight);
bool LoadScaledJpegData(ImageRep& image, const ImageFileData& data, int32_t boxWidth, int32_t boxHeight, bool pad,
                        bool wantRGBA, int32_t* outWidth, int32_t* outHeight);

// --- the encoded image ---------------------------------------------------------------------------------
struct ImageFileData {
  ImageFileData() = default;
  ImageFileData(const ImageFileData& other) { CopyFrom(other); }
  ImageFileData& operator=(const ImageFileData& other) {
    CopyFrom(other);
    return *this;
  }
  ~ImageFileData() { delete[] bytes; }

  // Frees the bytes; length, type and info known to 0 (quality and sizes stay).
  void Clear() noexcept;
  // Adopting takes over a new[] array; otherwise the bytes are copied. The type comes from the
  // bytes, never from a caller.
  bool SetBytes(uint32_t byteCount, const uint8_t* data, bool adopt, int32_t jpegQuality);
  // A file of unknown type is dropped.
  bool ReadFile(const utils::kestor_ustring& path);
  bool EncodeFrom(const ImageRep& image, int32_t type, int32_t jpegQuality);
  // Learns width, height and bytes per pixel from the header; answers whether they are known.
  bool ReadInfo();
  int32_t GetWidth();
  int32_t GetHeight();
  int32_t GetBytesPerPixel();
  // Only when the path's type (or the stored one for an unknown extension) is the stored type.
  bool WriteToFile(const utils::kestor_ustring& path) const;
  bool HasData() const noexcept { return bytes != nullptr && length != 0; }
  bool HasSameType(const utils::kestor_ustring& extension) const;
  bool IsEqual(const ImageFileData& other) const;
  void CopyFrom(const ImageFileData& other);

  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  int32_t imageType = kImageTypeNone;
  int32_t quality = 70;
  bool infoKnown = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
};

}  // namespace kestor::imageutils
