#pragma once
// ImageRep: the decoded raster image of the library. One owned pixel buffer (C heap), rows top
// first, channel bytes blue, green, red and, for RGBA, alpha; grey images hold one byte per pixel.
// Every operation answers with a flag, colour 0 or null and never throws to its caller.
//
// Reading and writing files and encoded bytes go through FreeImage (ImageFiles.cpp); resampling
// through PaintlibScale (PaintlibScale.cpp).

#include "Color.h"
#include "UString.h"

#include <cstdint>

namespace kestor::imageutils {

struct ImageFileData;

enum PixelFormat : int32_t {
  kPixelRGB = 0,
  kPixelRGBA = 1,
  kPixelGrey = 2,
};

// 0 -> 3, 1 -> 4, 2 -> 1, anything else 0.
int32_t BytesPerPixelOfFormat(int32_t format) noexcept;

// A cursor over one row of 3-byte (RGB) or 4-byte (RGBA) pixels.
template <int32_t kBytes>
class PixelCursor {
 public:
  PixelCursor(uint8_t* row, int32_t count) noexcept : m_current(row), m_row(row), m_count(count) {}

  uint8_t Red() const noexcept { return m_current[2]; }
  uint8_t Green() const noexcept { return m_current[1]; }
  uint8_t Blue() const noexcept { return m_current[0]; }
  uint8_t Alpha() const noexcept {
    if constexpr (kBytes == 4) return m_current[3];
    return 255;
  }
  void SetRed(uint8_t v) noexcept { m_current[2] = v; }
  void SetGreen(uint8_t v) noexcept { m_current[1] = v; }
  void SetBlue(uint8_t v) noexcept { m_current[0] = v; }
  void SetAlpha(uint8_t v) noexcept {
    if constexpr (kBytes == 4) m_current[3] = v;
  }
  float RedFraction() const noexcept { return utils::ByteToFraction(Red()); }
  float GreenFraction() const noexcept { return utils::ByteToFraction(Green()); }
  float BlueFraction() const noexcept { return utils::ByteToFraction(Blue()); }
  float AlphaFraction() const noexcept { return utils::ByteToFraction(Alpha()); }
  void SetRedFraction(double f) noexcept { SetRed(utils::FractionToByte(f)); }
  void SetGreenFraction(double f) noexcept { SetGreen(utils::FractionToByte(f)); }
  void SetBlueFraction(double f) noexcept { SetBlue(utils::FractionToByte(f)); }
  void SetAlphaFraction(double f) noexcept { SetAlpha(utils::FractionToByte(f)); }

  void Next() noexcept { m_current += kBytes; }
  void MoveTo(int32_t index) noexcept { m_current = m_row + static_cast<std::ptrdiff_t>(index) * kBytes; }
  int32_t Count() const noexcept { return m_count; }
  uint8_t* Data() const noexcept { return m_current; }

 private:
  uint8_t* m_current;
  uint8_t* m_row;
  int32_t m_count;
};
using PixelRGB = PixelCursor<3>;
using PixelRGBA = PixelCursor<4>;

class ImageRep {
 public:
  // A per-pixel operation; formats it does not override report failure.
  class Filter {
   public:
    virtual ~Filter() = default;
    virtual void ApplyRGB(PixelRGB& pixel);
    virtual void ApplyRGBA(PixelRGBA& pixel);
    virtual void ApplyGrey(uint8_t* grey);
    virtual bool Succeeded() const { return m_succeeded; }

   protected:
    bool m_succeeded = true;
  };

  ImageRep() noexcept = default;
  ImageRep(const ImageRep&) = delete;
  ImageRep& operator=(const ImageRep&) = delete;
  virtual ~ImageRep();

  virtual bool IsValid() const;
  // Default quality by extension: 70 for "jpg"/"jpeg", 4 for "png", else 0.
  virtual bool SaveToFile(const utils::kestor_ustring& path);
  virtual bool SaveToFile(const utils::kestor_ustring& path, int32_t quality);
  // New[] bytes owned by the caller.
  virtual bool SaveToMemory(int32_t imageType, int32_t quality, uint8_t** bytes, uint32_t* length);
  virtual bool Assign(const ImageRep& other);
  virtual bool AssignResized(const ImageRep& other, int32_t width, int32_t height);
  virtual bool LoadFromFile(const utils::kestor_ustring& path);
  virtual bool LoadFromFileData(const ImageFileData& data);
  virtual bool LoadFromBuffer(const uint8_t* bytes, uint32_t length);
  // Both maxima non-zero: the loaded picture is fitted into that box (smaller ones enlarged).
  virtual bool LoadFromFile(const utils::kestor_ustring& path, int32_t maxWidth, int32_t maxHeight);
  virtual bool LoadFromFileData(const ImageFileData& data, int32_t maxWidth, int32_t maxHeight);
  // The picture, at most box size, in the top-left corner of a zero-filled box-sized image.
  virtual bool LoadIntoBox(const ImageFileData& data, int32_t boxWidth, int32_t boxHeight, bool wantRGBA,
                           int32_t* outWidth, int32_t* outHeight);
  // Source pixels (height * stride bytes) are copied when given, else zeros.
  virtual bool Create(int32_t width, int32_t height, int32_t format, int32_t rowPadding, const uint8_t* source);
  virtual bool Create(int32_t width, int32_t height, int32_t format);
  virtual int32_t GetHeight() const { return m_height; }
  virtual int32_t GetWidth() const { return m_width; }
  virtual int32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
  virtual int32_t GetRowStride() const { return m_stride; }
  virtual int32_t GetRowPadding() const { return m_stride - m_width * m_bytesPerPixel; }
  virtual uint8_t* GetData() { return m_pixels; }
  virtual const uint8_t* GetData() const { return m_pixels; }
  virtual int32_t GetPixelFormat() const { return m_format; }
  virtual bool FlipVertical();
  virtual bool RemoveRowPadding();
  // Frees the pixels; the format stays.
  virtual void Clear();

  // --- format ------------------------------------------------------------------------------------
  bool IsRGB() const noexcept { return m_format == kPixelRGB; }
  bool IsRGBA() const noexcept { return m_format == kPixelRGBA; }
  bool IsGrey() const noexcept { return m_format == kPixelGrey; }
  bool ConvertToRGBA();
  bool ConvertToRGB();
  bool ConvertToGrey();
  // |height| * stride.
  uint32_t GetImageDataSize() const noexcept;

  // --- statistics ----------------------------------------------------------------------------------
  void CountAlpha(int32_t& opaque, int32_t& transparent, int32_t& partial) const;
  utils::CColor GetAverageColor() const;
  utils::CColor GetAverageColorInRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
  utils::CColor GetAverageColorAlongLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;

  // --- pixels ----------------------------------------------------------------------------------
  utils::CColor GetPixelColor(int32_t x, int32_t y) const;
  void SetPixelColor(int32_t x, int32_t y, utils::CColor color);
  utils::CColor GetColorAtUV(double u, double v, bool bilinear, bool clamp) const;
  uint8_t* GetRow(int32_t y);
  const uint8_t* GetRow(int32_t y) const;
  bool CopyPixelsTo(uint8_t* buffer, uint32_t length) const;
  bool HasSamePixels(const ImageRep* other) const;
  PixelRGB RowRGB(int32_t y) { return PixelRGB(GetRow(y), m_stride / 3); }
  PixelRGBA RowRGBA(int32_t y) { return PixelRGBA(GetRow(y), m_stride / 4); }

  // --- whole-image edits -----------------------------------------------------------------------
  bool AlphaToGrey();
  bool IntensityToAlpha();
  bool ApplyFilter(Filter& filter);
  bool Fill(int32_t width, int32_t height, utils::CColor color);
  bool FadeTowardWhite(double amount);
  // Red, green and blue divided by alpha (alpha not 0), back to bytes.
  bool UnpremultiplyAlpha();

  // --- geometry --------------------------------------------------------------------------------
  bool Resize(int32_t width, int32_t height);
  bool ResizeToFit(int32_t maxWidth, int32_t maxHeight);
  bool Scale(double factor);
  bool RescaleBilinear(int32_t width, int32_t height);
  bool RescaleBox(int32_t width, int32_t height);
  bool ResizeProjective(int32_t width, int32_t height);
  // Four (u*q, v*q, q) triples: top-left, top-right, bottom-left, bottom-right.
  bool MapProjective(const ImageRep& source, const double (&corners)[4][3], bool bilinear, bool clamp);
  bool Crop(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  ImageRep* CopyRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const;
  bool Paste(const ImageRep& source, int32_t x, int32_t y, bool bottomUp);
  bool PasteBlended(const ImageRep& source, int32_t x, int32_t y, bool bottomUp);
  ImageRep* Difference(const ImageRep& other) const;
  ImageRep* Xor(const ImageRep& other) const;

  // A raw bitmap of 24 or 32 bits per pixel (rows bottom first, blue-green-red order) or a
  // bottom-first 8-bit grey one, as a text renderer hands it over; stride 0 means packed rows.
  bool SetFromRawBitmap(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride, const uint8_t* bits);

 protected:
  // Takes a malloc'ed buffer of height * stride bytes, freeing the old one.
  void TakeBuffer(uint8_t* pixels, int32_t width, int32_t height, int32_t format, int32_t stride) noexcept;
  // Drops the buffer, freeing it only when owned.
  void ForgetBuffer() noexcept;
  // Shows pixels that stay the caller's (views).
  void ShowPixels(int32_t width, int32_t height, int32_t format, int32_t stride, uint8_t* pixels) noexcept;
  void SetFields(int32_t width, int32_t height, int32_t format, int32_t stride, uint8_t* pixels) noexcept;
  bool ResampleFixedPoint(int32_t width, int32_t height);

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bytesPerPixel = 0;
  int32_t m_stride = 0;
  int32_t m_format = kPixelRGBA;
  uint8_t* m_pixels = nullptr;
  bool m_ownsPixels = true;  // false while a view shows pixels it does not own
};

}  // namespace kestor::imageutils
