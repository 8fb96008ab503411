#pragma once
// The image classes where pixels meet a window system or a GL upload: CWinBmp, an ImageRep that is
// always RGBA after a load or an assignment; ImageBitmapRep, a view lending the ImageRep interface
// to pixels it does not own; compositing over a background colour; two small rectangle types.
// Drawing into device contexts, icons, cursors and resources have no counterpart here.

#include "Color.h"
#include "ImageRep.h"

#include <cstdint>

namespace kestor::imageutils {

class ImageBitmapRep : public ImageRep {
 public:
  ImageBitmapRep() noexcept = default;
  // Never frees the pixels it shows.
  ~ImageBitmapRep() override;

  // Shows the other image's pixels (no copy).
  bool Assign(const ImageRep& other) override;
  // Saves a temporary owning copy.
  bool SaveToFile(const utils::kestor_ustring& path, int32_t quality) override;
  using ImageRep::SaveToFile;
  bool AssignResized(const ImageRep& other, int32_t width, int32_t height) override;
  bool LoadFromFileData(const ImageFileData& data) override;
  bool LoadFromFileData(const ImageFileData& data, int32_t maxWidth, int32_t maxHeight) override;
  bool LoadIntoBox(const ImageFileData& data, int32_t boxWidth, int32_t boxHeight, bool wantRGBA, int32_t* outWidth,
                   int32_t* outHeight) override;
  // A view cannot be created, only pointed at pixels: refused, the view left empty.
  bool Create(int32_t width, int32_t height, int32_t format, int32_t rowPadding, const uint8_t* source) override;
  using ImageRep::Create;
  void Clear() override;

  void SetView(int32_t width, int32_t height, int32_t format, int32_t rowPadding, uint8_t* pixels) noexcept;
  // A new view on the heap: RGB for 3 bytes per pixel, else RGBA; a stride below 1 means packed.
  static ImageBitmapRep* Create(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t stride, uint8_t* pixels);
};

// A GDI colour value (red in the lowest byte) of the pixel laid over the background.
uint32_t BlendPixelOverColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, uint32_t background);

struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  void Set(int32_t l, int32_t t, int32_t r, int32_t b) noexcept { left = l, top = t, right = r, bottom = b; }
  struct PixelRectF ToPixelRectF() const noexcept;
  // Inclusive on all four sides.
  bool Contains(int32_t x, int32_t y) const noexcept { return x >= left && x <= right && y >= top && y <= bottom; }
};

struct PixelRectF {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  PixelRect ToPixelRect() const noexcept;
};

}  // namespace kestor::imageutils

namespace kestor::bmputils {

class CWinBmp : public imageutils::ImageRep {
 public:
  CWinBmp() noexcept = default;
  ~CWinBmp() override;

  // Each converts to RGBA afterwards.
  bool Assign(const ImageRep& other) override;
  bool AssignResized(const ImageRep& other, int32_t width, int32_t height) override;
  bool LoadFromFile(const utils::kestor_ustring& path) override;
  // Rows end up bottom first, as a device-independent bitmap holds them.
  bool LoadFromBuffer(const uint8_t* bytes, uint32_t length) override;
  bool LoadFromFile(const utils::kestor_ustring& path, int32_t maxWidth, int32_t maxHeight) override;

  // Every pixel becomes the other's pixel laid over it, opaque; same sizes only.
  bool CompositeOver(const ImageRep& other);
  // The source must fit entirely; RGBA sources are blended, RGB ones copied opaque.
  bool PasteOver(const ImageRep& source, int32_t x, int32_t y);
  bool FillOpaque(int32_t width, int32_t height, utils::CColor color);
  bool FlattenOnto(utils::CColor color);
  // Pixels whose bytes run red, green, blue, alpha.
  bool SetFromRGBAPixels(int32_t width, int32_t height, const uint8_t* pixels);
  // Greys the image in place; transparent pixels take the colour. Colour 0 leaves it unchanged.
  void MakeDisabled(utils::CColor color);
};

// An RGBA copy, or null when the copy is not valid.
CWinBmp* MakeWinBmp(const imageutils::ImageRep& image);
void DeleteWinBmp(CWinBmp* bitmap);

}  // namespace kestor::bmputils
