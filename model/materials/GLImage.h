#pragma once
// GL images: a pixel buffer turned into textures through the host's drawing helper and drawn as
// textured quads from the origin to (scale x width, scale x height). CGLImage pads the picture
// into one power-of-two texture; CGLTiledImage cuts it into a grid of power-of-two tiles of at
// most 1024 pixels. Masks hold the inverted luminance of the pixels (text images), colour tiles
// the pixels themselves (background images).

#include <cstdint>
#include <vector>

namespace kestor::gl {

class IDrawingHelper;

// Dark pixels give high mask values.
constexpr uint8_t InvertedLuminance(uint8_t red, uint8_t green, uint8_t blue) noexcept {
  return static_cast<uint8_t>(((30 * red + 59 * green + 11 * blue) / 100) ^ 255);
}

// Cuts an extent into tiles, largest first: powers of two from 32 to `largest`, possibly ending
// with one of `smallest`, the last overhanging the extent by at most `slack` pixels. `last` gets
// the picture pixels inside the last tile. Answers the tile count (0 for no extent), or -1 when
// more than `maxCount` tiles would be needed.
int32_t TileSizes(int32_t extent, int32_t* sizes, int32_t maxCount, int32_t& last, int32_t largest, int32_t smallest,
                  int32_t slack);

class CGLImageBase {
 public:
  CGLImageBase() = default;
  CGLImageBase(const CGLImageBase&) = delete;
  CGLImageBase& operator=(const CGLImageBase&) = delete;
  virtual ~CGLImageBase() = default;
  virtual bool IsLoaded() const = 0;
  // Deletes the textures through the helper when one is given (else forgets their ids) and
  // empties the image.
  virtual void Release(IDrawingHelper* drawing) = 0;
  virtual bool HasValidScale() const = 0;
  virtual void Draw(IDrawingHelper* drawing) = 0;
};

enum GLImageMode : int32_t {
  kGLImageEmpty = 0,
  kGLImageMask = 1,
  kGLImageRGB = 3,
  kGLImageRGBA = 4,
};

class CGLImage : public CGLImageBase {
 public:
  CGLImage() = default;
  ~CGLImage() override;

  bool IsLoaded() const override { return m_texture != 0; }
  void Release(IDrawingHelper* drawing) override;
  bool HasValidScale() const override;
  void Draw(IDrawingHelper* drawing) override;
  // A mask of the picture (24 bits per pixel read as 3 bytes, anything else as 4; stride 0 means
  // packed rows), rows taken bottom first when asked.
  void Load(IDrawingHelper* drawing, int32_t width, int32_t height, const uint8_t* pixels, int32_t bitsPerPixel,
            int32_t rowStride, bool bottomUp, double scale);
  // Masks pass only where their value is above 0.
  void DrawWithAlphaTest(IDrawingHelper* drawing);

  void SetSmooth(bool smooth) noexcept { m_smooth = smooth ? 1 : 0; }
  bool IsSmooth() const noexcept { return m_smooth != 0; }
  int32_t GetMode() const noexcept { return m_mode; }
  int32_t GetWidth() const noexcept { return m_width; }
  int32_t GetHeight() const noexcept { return m_height; }
  double GetScale() const noexcept { return m_scale; }
  uint32_t GetTexture() const noexcept { return m_texture; }
  int32_t GetTextureWidth() const noexcept { return m_textureWidth; }
  int32_t GetTextureHeight() const noexcept { return m_textureHeight; }

 private:
  void Reset() noexcept;

  int32_t m_mode = kGLImageEmpty;
  int32_t m_width = 0;
  int32_t m_height = 0;
  double m_scale = 1.0;
  int32_t m_smooth = 0;
  uint32_t m_texture = 0;
  int32_t m_textureWidth = 0;
  int32_t m_textureHeight = 0;
};

class CGLTiledImage : public CGLImageBase {
 public:
  static constexpr int32_t kMaxTiles = 24;

  CGLTiledImage() = default;
  ~CGLTiledImage() override;

  bool IsLoaded() const override { return !m_textures.empty(); }
  void Release(IDrawingHelper* drawing) override;
  bool HasValidScale() const override;
  void Draw(IDrawingHelper* drawing) override;
  // Text images: the caller's rows are flipped in place first when asked (they stay flipped).
  void LoadMask(IDrawingHelper* drawing, int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel,
                int32_t rowStride, bool flipRows, double scale);
  // Colour tiles (RGBA with alpha, else RGB); positions outside the picture get the fill byte.
  void LoadColor(IDrawingHelper* drawing, int32_t width, int32_t height, const uint8_t* pixels, int32_t bitsPerPixel,
                 int32_t rowStride, bool withAlpha, uint8_t fill);

  void SetSmooth(bool smooth) noexcept { m_smooth = smooth ? 1 : 0; }
  bool IsSmooth() const noexcept { return m_smooth != 0; }
  void SetScale(double scale) noexcept { m_scale = scale; }
  int32_t GetMode() const noexcept { return m_mode; }
  int32_t GetWidth() const noexcept { return m_width; }
  int32_t GetHeight() const noexcept { return m_height; }
  double GetScale() const noexcept { return m_scale; }
  int32_t GetRowCount() const noexcept { return m_rowCount; }
  int32_t GetColumnCount() const noexcept { return m_columnCount; }
  int32_t GetRowHeight(int32_t row) const noexcept { return m_rowHeights[row]; }
  int32_t GetColumnWidth(int32_t column) const noexcept { return m_columnWidths[column]; }
  int32_t GetLastRowExtent() const noexcept { return m_lastRowExtent; }
  int32_t GetLastColumnExtent() const noexcept { return m_lastColumnExtent; }
  // Row by row; empty when nothing is loaded.
  const std::vector<uint32_t>& GetTextures() const noexcept { return m_textures; }

 private:
  void Reset() noexcept;
  // Tiles of the picture as textures; `mask` converts each tile to inverted luminance.
  void Upload(IDrawingHelper* drawing, const uint8_t* pixels, int32_t bitsPerPixel, int32_t rowStride, bool withAlpha,
              uint8_t fill, bool mask);

  int32_t m_mode = kGLImageEmpty;
  int32_t m_width = 0;
  int32_t m_height = 0;
  double m_scale = 1.0;
  int32_t m_smooth = 0;
  int32_t m_rowHeights[kMaxTiles] = {};
  int32_t m_columnWidths[kMaxTiles] = {};
  int32_t m_rowCount = 0;
  int32_t m_columnCount = 0;
  int32_t m_lastRowExtent = 0;
  int32_t m_lastColumnExtent = 0;
  std::vector<uint32_t> m_textures;
};

}  // namespace kestor::gl
