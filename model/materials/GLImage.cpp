/*
 * Turns pixel buffers into GL textures through the host's IDrawingHelper and draws them as
 * textured quads in the z = 0 plane. Loading releases the previous textures, records mode and
 * size, converts the pixels in a temporary buffer and keeps the ids that the helper hands back.
 * CGLImage does this with one padded texture, while CGLTiledImage first lets TileSizes cut both
 * axes and then uploads the grid row by row, the order in which its Draw walks the ids. Textures
 * are deleted through a helper, so owners call Release with one before destruction; the
 * destructors pass null and merely forget the ids.
 */
#include "GLImage.h"

#include "DrawingHelper.h"
#include "WinBmp.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace kestor::gl {

namespace {

constexpr int32_t kLargestTile = 1024;
constexpr int32_t kSmallestTile = 16;
constexpr int32_t kTileSlack = 32;
constexpr int32_t kGLGreater = 516;

// Depths other than 24 count as 4 bytes, so callers pass 24 or 32 bits per pixel.
int32_t SourceBytesPerPixel(int32_t bitsPerPixel) noexcept { return bitsPerPixel == 24 ? 3 : 4; }

// A nonzero stride is taken as given. The product is formed in 64 bits so that a wide picture
// cannot overflow it.
int64_t SourceStride(int32_t width, int32_t bitsPerPixel, int32_t rowStride) noexcept {
  return rowStride != 0 ? rowStride : int64_t{width} * SourceBytesPerPixel(bitsPerPixel);
}

// The result is at least 2: side 1 gives 2 and side 300 gives 512. CGLImage::Load limits the side
// to 65536 before calling, which keeps the shift inside 32 bits.
int32_t PowerOfTwoAtLeast(int32_t side) noexcept {
  int32_t power = 2;
  while (power < side) power <<= 1;
  return power;
}

// The corners run counter-clockwise when x1 > x0 and y1 > y0, matching the +z normal. Each texture
// coordinate is set before its vertex, because GL attaches the current coordinate to a vertex when
// that vertex is issued.
void DrawQuad(IDrawingHelper& drawing, double x0, double y0, double x1, double y1, double s0, double t0, double s1,
              double t1) {
  drawing.Normal3d(0.0, 0.0, 1.0);
  drawing.Begin(kGLQuads);
  drawing.TexCoord2d(s0, t0);
  drawing.Vertex3d(x0, y0, 0.0);
  drawing.TexCoord2d(s1, t0);
  drawing.Vertex3d(x1, y0, 0.0);
  drawing.TexCoord2d(s1, t1);
  drawing.Vertex3d(x1, y1, 0.0);
  drawing.TexCoord2d(s0, t1);
  drawing.Vertex3d(x0, y1, 0.0);
  drawing.End();
}

// Negative scales pass; zero, infinities and NaN do not.
bool IsValidScale(double scale) noexcept { return std::isfinite(scale) && scale != 0.0; }

}  // namespace

// Greedy cut: each step takes the largest tile that overhangs what is left by no more than the
// slack. With 1024, 16 and 32, an extent of 1500 gives 1024, 256, 128, 64 and 32, with `last` 28,
// since 476 - 512 = -36 overshoots the slack while 28 - 32 = -4 does not. What is left keeps
// shrinking, so no tile is larger than the one before it, and Upload sizes its buffer by that.
int32_t TileSizes(int32_t extent, int32_t* sizes, int32_t maxCount, int32_t& last, int32_t largest, int32_t smallest,
                  int32_t slack) {
  last = 0;
  if (extent <= 0 || maxCount < 1) return 0;
  int32_t left = extent;
  int32_t count = 0;
  for (;;) {
    int32_t tile = largest;
    while (left - tile < -slack && tile > smallest) tile /= 2;
    sizes[count++] = tile;
    last = left;
    const int32_t rest = left - tile;
    // The tile covers the rest, overhanging by at most the slack, or ends the extent exactly.
    if (rest <= 0) return count;
    // Tested before the short-rest case below, which writes one more entry and needs room for it.
    if (count == maxCount) return -1;
    // A rest below the smallest tile gets one such tile whatever the slack: extent 1034 gives 1024
    // and 16, with `last` 10.
    if (rest < smallest) {
      sizes[count++] = smallest;
      last = rest;
      return count;
    }
    left = rest;
  }
}

// --- CGLImage ----------------------------------------------------------------------------------------

CGLImage::~CGLImage() { Release(nullptr); }

// m_smooth is left alone, so smoothing chosen before a load survives the Release at the start of
// that load.
void CGLImage::Reset() noexcept {
  m_mode = kGLImageEmpty;
  m_width = m_height = 0;
  m_scale = 1.0;
  m_texture = 0;
  m_textureWidth = m_textureHeight = 0;
}

void CGLImage::Release(IDrawingHelper* drawing) {
  if (drawing != nullptr && m_texture != 0) drawing->DeleteTexture(m_texture);
  Reset();
}

bool CGLImage::HasValidScale() const { return IsValidScale(m_scale); }

void CGLImage::Load(IDrawingHelper* drawing, int32_t width, int32_t height, const uint8_t* pixels,
                    int32_t bitsPerPixel, int32_t rowStride, bool bottomUp, double scale) {
  // The old texture goes first, so null pixels leave an empty image. Once the pixels are given,
  // mode, size and scale stay recorded even when no texture can be made; IsLoaded tells the
  // difference.
  Release(drawing);
  if (pixels == nullptr) return;
  m_mode = kGLImageMask;
  m_width = width;
  m_height = height;
  m_scale = scale;
  // A caller's size beyond any texture would only make a huge buffer.
  if (width <= 0 || height <= 0 || width > 65536 || height > 65536 || drawing == nullptr) return;
  m_textureWidth = PowerOfTwoAtLeast(width);
  m_textureHeight = PowerOfTwoAtLeast(height);
  // The buffer starts zeroed, and 0 is also the mask value of white (255 ^ 255), so the padding
  // right of and beyond the picture looks like white paper. A failed allocation returns null here
  // instead of throwing.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<std::size_t>(m_textureWidth) * m_textureHeight]());
  if (!buffer) return;
  const int32_t bytes = SourceBytesPerPixel(bitsPerPixel);
  const int64_t stride = SourceStride(width, bitsPerPixel, rowStride);
  for (int32_t y = 0; y < height; ++y) {
    // Buffer row 0 is drawn at y = 0. With bottomUp and height 3, the source rows are read in the
    // order 2, 1, 0.
    const uint8_t* source = pixels + (bottomUp ? height - 1 - y : y) * stride;
    uint8_t* target = buffer.get() + static_cast<std::size_t>(y) * m_textureWidth;
    // Source pixels are stored blue, green, red, hence the reversed indices.
    for (int32_t x = 0; x < width; ++x, source += bytes) target[x] = InvertedLuminance(source[2], source[1], source[0]);
  }
  imageutils::ImageBitmapRep view;
  view.SetView(m_textureWidth, m_textureHeight, imageutils::kPixelGrey, 0, buffer.get());
  m_texture = drawing->CreateTexture(&view, false, m_smooth != 0, false);
}

void CGLImage::Draw(IDrawingHelper* drawing) {
  if (drawing == nullptr || m_texture == 0) return;
  drawing->EnableTexturing(true);
  drawing->BindTexture(m_texture);
  // Only the part of the texture that holds the picture is mapped: a width of 300 in a 512 texture
  // ends at s = 300 / 512, about 0.586.
  DrawQuad(*drawing, 0.0, 0.0, m_scale * m_width, m_scale * m_height, 0.0, 0.0,
           static_cast<double>(m_width) / m_textureWidth, static_cast<double>(m_height) / m_textureHeight);
  drawing->EnableTexturing(false);
}

// Images that are not masks, and a null helper, fall through to Draw, which does its own null
// check. The test is switched off again afterwards so that later drawing is not filtered by it.
void CGLImage::DrawWithAlphaTest(IDrawingHelper* drawing) {
  if (m_mode != kGLImageMask || drawing == nullptr) {
    Draw(drawing);
    return;
  }
  drawing->SetAlphaFunc(kGLGreater, 0.0);
  drawing->EnableAlphaTest(true);
  Draw(drawing);
  drawing->EnableAlphaTest(false);
  drawing->SetAlphaFunc(0, 0.0);
}

// --- CGLTiledImage -----------------------------------------------------------------------------------

CGLTiledImage::~CGLTiledImage() { Release(nullptr); }

// The scale returns to 1.0 here and LoadColor sets none, so SetScale has to follow LoadColor to
// take effect. Smoothing is kept, and it must be set before loading because Upload passes it to
// the texture.
void CGLTiledImage::Reset() noexcept {
  m_mode = kGLImageEmpty;
  m_width = m_height = 0;
  m_scale = 1.0;
  std::memset(m_rowHeights, 0, sizeof m_rowHeights);
  std::memset(m_columnWidths, 0, sizeof m_columnWidths);
  m_rowCount = m_columnCount = 0;
  m_lastRowExtent = m_lastColumnExtent = 0;
  m_textures.clear();
  m_textures.shrink_to_fit();
}

void CGLTiledImage::Release(IDrawingHelper* drawing) {
  if (drawing != nullptr) {
    for (const uint32_t texture : m_textures) drawing->DeleteTexture(texture);
  }
  Reset();
}

bool CGLTiledImage::HasValidScale() const { return IsValidScale(m_scale); }

void CGLTiledImage::LoadColor(IDrawingHelper* drawing, int32_t width, int32_t height, const uint8_t* pixels,
                              int32_t bitsPerPixel, int32_t rowStride, bool withAlpha, uint8_t fill) {
  Release(drawing);
  if (pixels == nullptr) return;
  m_mode = withAlpha ? kGLImageRGBA : kGLImageRGB;
  m_width = width;
  m_height = height;
  Upload(drawing, pixels, bitsPerPixel, rowStride, withAlpha, fill, false);
}

void CGLTiledImage::LoadMask(IDrawingHelper* drawing, int32_t width, int32_t height, uint8_t* pixels,
                             int32_t bitsPerPixel, int32_t rowStride, bool flipRows, double scale) {
  Release(drawing);
  if (pixels == nullptr) return;
  // Rows are swapped from both ends towards the middle, and the middle row of an odd height stays
  // put. Only pixel bytes move; padding after each row is untouched.
  if (flipRows && width > 0 && height > 1) {
    const int64_t stride = SourceStride(width, bitsPerPixel, rowStride);
    const auto rowBytes = static_cast<std::size_t>(int64_t{width} * SourceBytesPerPixel(bitsPerPixel));
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      std::swap_ranges(pixels + top * stride, pixels + top * stride + rowBytes, pixels + bottom * stride);
    }
  }
  m_mode = kGLImageMask;
  m_width = width;
  m_height = height;
  m_scale = scale;
  // Fill 255 is white, which Upload turns into mask value 0 for positions outside the picture.
  Upload(drawing, pixels, bitsPerPixel, rowStride, false, 255, true);
}

void CGLTiledImage::Upload(IDrawingHelper* drawing, const uint8_t* pixels, int32_t bitsPerPixel, int32_t rowStride,
                           bool withAlpha, uint8_t fill, bool mask) {
  const int32_t rows = TileSizes(m_height, m_rowHeights, kMaxTiles, m_lastRowExtent, kLargestTile, kSmallestTile,
                                 kTileSlack);
  const int32_t columns = TileSizes(m_width, m_columnWidths, kMaxTiles, m_lastColumnExtent, kLargestTile,
                                    kSmallestTile, kTileSlack);
  // An empty axis or one that needs more than kMaxTiles tiles ends the upload with both counts
  // still 0 and no textures.
  if (rows < 1 || columns < 1) return;
  m_rowCount = rows;
  m_columnCount = columns;
  // Without a helper the grid layout is still worked out and readable through the getters, but
  // IsLoaded stays false.
  if (drawing == nullptr) return;

  const int32_t sourceBytes = SourceBytesPerPixel(bitsPerPixel);
  const int64_t stride = SourceStride(m_width, bitsPerPixel, rowStride);
  const int32_t tileBytes = mask ? 1 : (withAlpha ? 4 : 3);
  const int32_t format = mask ? imageutils::kPixelGrey : (withAlpha ? imageutils::kPixelRGBA : imageutils::kPixelRGB);
  // The first tile is the largest of both axes.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(m_rowHeights[0]) * m_columnWidths[0] * tileBytes);
  const uint8_t maskFill = InvertedLuminance(fill, fill, fill);

  // With the room reserved, the push_back below cannot fail for memory and lose the id of a
  // texture just created.
  m_textures.reserve(static_cast<std::size_t>(rows) * columns);
  int32_t top = 0;
  for (int32_t row = 0; row < rows; ++row) {
    const int32_t tileHeight = m_rowHeights[row];
    int32_t left = 0;
    for (int32_t column = 0; column < columns; ++column) {
      const int32_t tileWidth = m_columnWidths[column];
      for (int32_t y = 0; y < tileHeight; ++y) {
        // Rows are packed at the width of the current tile, not of the largest one, because the
        // view below is set up without row padding. The one buffer is overwritten for each tile.
        uint8_t* target = buffer.data() + static_cast<std::size_t>(y) * tileWidth * tileBytes;
        const int32_t pictureY = top + y;
        for (int32_t x = 0; x < tileWidth; ++x, target += tileBytes) {
          const int32_t pictureX = left + x;
          // Only the last row or column of tiles can reach past the picture, and these positions
          // must not be read from the source.
          if (pictureY >= m_height || pictureX >= m_width) {
            if (mask) {
              target[0] = maskFill;
            } else {
              std::memset(target, fill, static_cast<std::size_t>(tileBytes));
            }
            continue;
          }
          const uint8_t* source = pixels + pictureY * stride + static_cast<int64_t>(pictureX) * sourceBytes;
          if (mask) {
            target[0] = InvertedLuminance(source[2], source[1], source[0]);
            continue;
          }
          // The source order, blue first, is kept; GetGLPixelFormat names that same order for the
          // colour formats.
          target[0] = source[0];
          target[1] = source[1];
          target[2] = source[2];
          // Sources without a fourth byte take the fill byte as alpha, so 255 makes the picture
          // opaque.
          if (tileBytes == 4) target[3] = sourceBytes == 4 ? source[3] : fill;
        }
      }
      imageutils::ImageBitmapRep view;
      view.SetView(tileWidth, tileHeight, format, 0, buffer.data());
      m_textures.push_back(drawing->CreateTexture(&view, false, m_smooth != 0, false));
      left += tileWidth;
    }
    top += tileHeight;
  }
}

void CGLTiledImage::Draw(IDrawingHelper* drawing) {
  if (drawing == nullptr || m_textures.empty()) return;
  drawing->EnableTexturing(true);
  const bool smooth = m_smooth != 0;
  int32_t top = 0;
  std::size_t index = 0;
  for (int32_t row = 0; row < m_rowCount; ++row) {
    const bool lastRow = row == m_rowCount - 1;
    const int32_t tileHeight = m_rowHeights[row];
    // The last row draws only the picture's part of its tile and leaves the overhang out.
    const int32_t usedHeight = lastRow ? m_lastRowExtent : tileHeight;
    const double tExtent = lastRow ? static_cast<double>(m_lastRowExtent) / tileHeight : 1.0;
    // Smoothing blends neighbouring texels, so the mapped range is pulled in by half a texel at
    // each end to keep edge and padding texels from bleeding into the seams. For a 32 tile with 28
    // used rows, tExtent is 0.875 and the inset 0.5 * 0.875 / 28 = 1/64, which is half of one of
    // its 32 texels.
    const double tInset = smooth ? 0.5 * tExtent / usedHeight : 0.0;
    int32_t left = 0;
    for (int32_t column = 0; column < m_columnCount; ++column, ++index) {
      const bool lastColumn = column == m_columnCount - 1;
      const int32_t tileWidth = m_columnWidths[column];
      const int32_t usedWidth = lastColumn ? m_lastColumnExtent : tileWidth;
      const double sExtent = lastColumn ? static_cast<double>(m_lastColumnExtent) / tileWidth : 1.0;
      const double sInset = smooth ? 0.5 * sExtent / usedWidth : 0.0;
      drawing->BindTexture(m_textures[index]);
      DrawQuad(*drawing, left * m_scale, top * m_scale, (left + usedWidth) * m_scale, (top + usedHeight) * m_scale,
               sInset, tInset, sExtent - sInset, tExtent - tInset);
      left += usedWidth;
    }
    top += usedHeight;
  }
  drawing->EnableTexturing(false);
}

}  // namespace kestor::gl
