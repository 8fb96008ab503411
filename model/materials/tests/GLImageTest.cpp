/*
 * Checks how pictures are cut into power-of-two tiles, converted to texture pixels and drawn as
 * textured quads, without needing GL. Each test loads an image through its own
 * RecordingDrawingHelper, which copies the uploaded pixels and numbers textures from 1, and then
 * compares the recorded calls as a whole list. The call list is cleared between loading, drawing
 * and releasing, so each comparison sees one stage only. Sizes and scales are mostly fractions
 * with exact doubles, because the calls are compared without tolerance.
 */
#include "GLImage.h"
#include "GLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace gl = kestor::gl;
namespace iu = kestor::imageutils;
using gl_test::Call;
using gl_test::RecordingDrawingHelper;

namespace gl_image_test {

// One cut: the tile sizes in order and how much of the last tile the picture uses. An extent of
// 1030 gives sizes 1024 and 16 with last 6.
struct Tiles {
  int32_t count;
  std::vector<int32_t> sizes;
  int32_t last;
};

Tiles Cut(int32_t extent) {
  // last starts at -1, so the expected 0 for an empty extent shows that TileSizes wrote it.
  int32_t sizes[24] = {}, last = -1;
  const int32_t count = gl::TileSizes(extent, sizes, 24, last, 1024, 16, 32);
  // A negative count reports failure; it is turned into an empty list here, as the range would
  // otherwise end before it begins.
  return {count, std::vector<int32_t>(sizes, sizes + (count > 0 ? count : 0)), last};
}

// Packed 24-bit pixels of one colour (blue, green, red).
std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t blue, uint8_t green, uint8_t red) {
  // Rows follow each other without padding: a row of 100 pixels is 300 bytes.
  std::vector<uint8_t> pixels;
  for (int32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {blue, green, red});
  return pixels;
}

// The exact calls for one textured rectangle, corners in order round it. Each texture coordinate
// precedes its vertex, because GL attaches the current one when the vertex arrives.
std::vector<Call> Quad(double x0, double y0, double x1, double y1, double s0, double t0, double s1, double t1) {
  return {{"Normal3d", {0, 0, 1}},     {"Begin", {7}},
          {"TexCoord2d", {s0, t0}},    {"Vertex3d", {x0, y0, 0}},
          {"TexCoord2d", {s1, t0}},    {"Vertex3d", {x1, y0, 0}},
          {"TexCoord2d", {s1, t1}},    {"Vertex3d", {x1, y1, 0}},
          {"TexCoord2d", {s0, t1}},    {"Vertex3d", {x0, y1, 0}},
          {"End", {}}};
}

TEST(TileSizes, CutsLargestFirst) {
  struct Case {
    int32_t extent;
    Tiles expected;
  };
  std::vector<int32_t> full(24, 1024);
  // Traced for 1100: 1024 leaves 76, 64 leaves 12, and a tile of 16 takes those, so last is 12.
  // For 2100 the remaining 52 go into one tile of 64. A lone small tile is 32, though 16 may
  // follow a larger one.
  const Case cases[] = {
      {0, {0, {}, 0}},
      {-5, {0, {}, 0}},
      {1, {1, {32}, 1}},
      {5, {1, {32}, 5}},
      {1000, {1, {1024}, 1000}},
      {1024, {1, {1024}, 1024}},
      {1030, {2, {1024, 16}, 6}},
      {1100, {3, {1024, 64, 16}, 12}},
      {2100, {3, {1024, 1024, 64}, 52}},
      {24 * 1024, {24, full, 1024}},  // exactly 24 tiles fit
  };
  for (const Case& c : cases) {
    const Tiles got = Cut(c.extent);
    EXPECT_EQ(got.count, c.expected.count) << c.extent;
    EXPECT_EQ(got.sizes, c.expected.sizes) << c.extent;
    EXPECT_EQ(got.last, c.expected.last) << c.extent;
  }
  // One unit past 24 full tiles would need a 25th slot, which is reported as a negative count.
  EXPECT_LT(Cut(24 * 1024 + 1).count, 0);
  EXPECT_LT(Cut(23 * 1024 + 1).count, 0 + 100);  // 23 tiles and one of 16: still fits
  EXPECT_EQ(Cut(23 * 1024 + 1).count, 24);
  EXPECT_LT(Cut(30000).count, 0);
}

TEST(GLImage, MaskPadsIntoOnePowerOfTwoTexture) {
  RecordingDrawingHelper drawing;
  gl::CGLImage image;
  image.SetSmooth(true);
  std::vector<uint8_t> pixels = Solid(100, 3, 0, 0, 0);
  // The first pixel in memory; it reappears at the start of the buffer's third row, since the
  // three rows are turned over.
  pixels[0] = pixels[1] = pixels[2] = 255;  // top-left white
  pixels[3] = 100, pixels[4] = 50, pixels[5] = 200;  // blue 100, green 50, red 200
  // 100 x 3 is padded to 128 x 4, the next powers of two.
  image.Load(&drawing, 100, 3, pixels.data(), 24, 0, true, 0.5);
  ASSERT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetMode(), gl::kGLImageMask);
  EXPECT_EQ(image.GetTextureWidth(), 128);
  EXPECT_EQ(image.GetTextureHeight(), 4);
  ASSERT_EQ(drawing.uploads.size(), 1u);
  const gl_test::Upload& upload = drawing.uploads[0];
  EXPECT_EQ(upload.width, 128);
  EXPECT_EQ(upload.height, 4);
  EXPECT_EQ(upload.format, iu::kPixelGrey);
  EXPECT_FALSE(upload.mipmap);
  EXPECT_TRUE(upload.linear);
  EXPECT_FALSE(upload.repeat);
  // Bottom up: the picture's top row is the buffer's third row; black gives 255, white 0.
  EXPECT_EQ(upload.pixels[0], 255);
  EXPECT_EQ(upload.pixels[2 * 128 + 0], 0);
  // Integer luminance, then inverted: 6000 + 2950 + 1100 = 10050, over 100 is 100, and 100 ^ 255
  // is 155.
  EXPECT_EQ(upload.pixels[2 * 128 + 1], ((30 * 200 + 59 * 50 + 11 * 100) / 100) ^ 255);
  EXPECT_EQ(upload.pixels[2 * 128 + 100], 0);  // padding stays 0
  EXPECT_EQ(upload.pixels[3 * 128 + 5], 0);

  drawing.calls.clear();
  image.DrawWithAlphaTest(&drawing);
  std::vector<Call> expected = {{"SetAlphaFunc", {516, 0}}, {"EnableAlphaTest", {1}}, {"EnableTexturing", {1}},
                                {"BindTexture", {1}}};
  // The scale of 0.5 makes the quad 50 x 1.5. The texture coordinates stop at 100/128 and 3/4, so
  // the padding is not drawn.
  for (const Call& c : Quad(0, 0, 50, 1.5, 0, 0, 100.0 / 128, 3.0 / 4)) expected.push_back(c);
  expected.insert(expected.end(), {{"EnableTexturing", {0}}, {"EnableAlphaTest", {0}}, {"SetAlphaFunc", {0, 0}}});
  EXPECT_EQ(drawing.calls, expected);

  drawing.calls.clear();
  image.Release(&drawing);
  EXPECT_EQ(drawing.calls, (std::vector<Call>{{"DeleteTexture", {1}}}));
  EXPECT_FALSE(image.IsLoaded());
  // Releasing also resets the mode and the scale, not just the texture.
  EXPECT_EQ(image.GetMode(), gl::kGLImageEmpty);
  EXPECT_EQ(image.GetScale(), 1.0);
  drawing.calls.clear();
  image.Draw(&drawing);
  image.DrawWithAlphaTest(&drawing);  // not a mask any more: the plain draw, which has no texture
  EXPECT_TRUE(drawing.calls.empty());
}

TEST(GLImage, WithoutPixelsOrHelperNothingIsUploaded) {
  RecordingDrawingHelper drawing;
  gl::CGLImage image;
  image.Load(&drawing, 4, 4, nullptr, 32, 0, false, 1.0);
  EXPECT_EQ(image.GetMode(), gl::kGLImageEmpty);
  // 4 x 4 pixels of 32 bits are 64 bytes.
  const std::vector<uint8_t> pixels(64, 0);
  image.Load(nullptr, 4, 4, pixels.data(), 32, 0, false, 2.0);
  EXPECT_FALSE(image.IsLoaded());
  EXPECT_TRUE(drawing.calls.empty());

  EXPECT_TRUE(image.HasValidScale());
  // The scale is taken over even though nothing is uploaded without a helper, so a bad one shows
  // in HasValidScale.
  for (const double bad : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    image.Load(nullptr, 4, 4, pixels.data(), 32, 0, false, bad);
    EXPECT_FALSE(image.HasValidScale()) << bad;
  }
}

TEST(GLTiledImage, ColourTilesOverhangInTheFillByte) {
  RecordingDrawingHelper drawing;
  gl::CGLTiledImage image;
  // 1030 x 5, 24-bit rows padded to 3092 bytes.
  const int32_t stride = 3092;
  // 1030 pixels take 3090 bytes, rounded up to 3092. The padding bytes hold 7 as well.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(stride) * 5, 7);
  // Pixel 1029 of row 4 falls in column 5 of the second tile, as the first tile takes 1024
  // columns.
  pixels[stride * 4 + 1029 * 3] = 1;  // the last pixel: blue 1
  image.LoadColor(&drawing, 1030, 5, pixels.data(), 24, stride, true, 255);
  ASSERT_TRUE(image.IsLoaded());
  EXPECT_EQ(image.GetMode(), gl::kGLImageRGBA);
  EXPECT_EQ(image.GetRowCount(), 1);
  EXPECT_EQ(image.GetColumnCount(), 2);
  EXPECT_EQ(image.GetColumnWidth(1), 16);
  EXPECT_EQ(image.GetLastColumnExtent(), 6);
  EXPECT_EQ(image.GetLastRowExtent(), 5);
  ASSERT_EQ(drawing.uploads.size(), 2u);
  const gl_test::Upload& second = drawing.uploads[1];
  EXPECT_EQ(second.width, 16);
  EXPECT_EQ(second.height, 32);
  EXPECT_EQ(second.format, iu::kPixelRGBA);
  // Row 4, column 5 of the second tile is picture pixel 1029: its colour, and the fill as alpha.
  const std::size_t at = (4 * 16 + 5) * 4;
  // Two neighbouring pixels: the last of the picture, then the first of the overhang, which is the
  // fill byte in all four channels.
  EXPECT_EQ(std::vector<uint8_t>(second.pixels.begin() + at, second.pixels.begin() + at + 8),
            (std::vector<uint8_t>{1, 7, 7, 255, 255, 255, 255, 255}));
  EXPECT_EQ(second.pixels[(5 * 16) * 4], 255);  // below the picture

  image.SetScale(2.0);
  drawing.calls.clear();
  image.Draw(&drawing);
  std::vector<Call> expected = {{"EnableTexturing", {1}}, {"BindTexture", {1}}};
  // At scale 2 the first tile ends at 2048, where the second begins, and the picture ends at 2060
  // instead of at the tile's own edge. Only 5 of the 32 texture rows are used.
  for (const Call& c : Quad(0, 0, 2048, 10, 0, 0, 1, 5.0 / 32)) expected.push_back(c);
  expected.push_back({"BindTexture", {2}});
  for (const Call& c : Quad(2048, 0, 2060, 10, 0, 0, 6.0 / 16, 5.0 / 32)) expected.push_back(c);
  expected.push_back({"EnableTexturing", {0}});
  EXPECT_EQ(drawing.calls, expected);

  drawing.calls.clear();
  image.Release(&drawing);
  EXPECT_EQ(drawing.calls, (std::vector<Call>{{"DeleteTexture", {1}}, {"DeleteTexture", {2}}}));
}

TEST(GLTiledImage, SmoothTilesAreInsetByHalfATexel) {
  RecordingDrawingHelper drawing;
  gl::CGLTiledImage image;
  image.SetSmooth(true);
  const std::vector<uint8_t> pixels = Solid(20, 10, 1, 2, 3);
  image.LoadColor(&drawing, 20, 10, pixels.data(), 24, 0, false, 255);
  ASSERT_EQ(drawing.uploads.size(), 1u);
  EXPECT_EQ(drawing.uploads[0].format, iu::kPixelRGB);
  EXPECT_TRUE(drawing.uploads[0].linear);
  drawing.calls.clear();
  image.Draw(&drawing);
  // The picture fills 20 of 32 columns and 10 of 32 rows. Half a texel is 0.5 * (20/32) / 20 =
  // 1/64, so s runs from 1/64 to 39/64, and linear filtering does not blend in the overhang.
  const double s = 20.0 / 32, t = 10.0 / 32;
  const std::vector<Call> quad = Quad(0, 0, 20, 10, 0.5 * s / 20, 0.5 * t / 10, s - 0.5 * s / 20, t - 0.5 * t / 10);
  ASSERT_EQ(drawing.calls.size(), quad.size() + 3);
  // Leaves out the enable and bind in front and the disable behind.
  EXPECT_EQ(std::vector<Call>(drawing.calls.begin() + 2, drawing.calls.end() - 1), quad);
}

TEST(GLTiledImage, MaskFlipsTheCallersRows) {
  RecordingDrawingHelper drawing;
  gl::CGLTiledImage image;
  std::vector<uint8_t> pixels = {0, 0, 0, 0, 255, 255, 255, 255};  // 1 x 2, 32 bits: black over white
  image.LoadMask(&drawing, 1, 2, pixels.data(), 32, 0, true, 3.0);
  // The rows are swapped in the caller's own buffer, so LoadMask needs writable pixels and the
  // caller must not count on them unchanged.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 0}));
  ASSERT_EQ(drawing.uploads.size(), 1u);
  EXPECT_EQ(drawing.uploads[0].format, iu::kPixelGrey);
  EXPECT_EQ(drawing.uploads[0].pixels[0], 0);      // white
  // The tile is 32 wide, so index 32 starts the second row.
  EXPECT_EQ(drawing.uploads[0].pixels[32], 255);   // black
  EXPECT_EQ(drawing.uploads[0].pixels[33], 0);     // the overhang
  EXPECT_EQ(image.GetMode(), gl::kGLImageMask);
  EXPECT_EQ(image.GetScale(), 3.0);
}

TEST(GLTiledImage, TooManyTilesUploadNothing) {
  RecordingDrawingHelper drawing;
  gl::CGLTiledImage image;
  // One pixel wider than the 24 tiles of 1024 that fit.
  const std::vector<uint8_t> pixels(static_cast<std::size_t>(24 * 1024 + 1) * 4, 0);
  image.LoadColor(&drawing, 24 * 1024 + 1, 1, pixels.data(), 32, 0, false, 255);
  EXPECT_FALSE(image.IsLoaded());
  // The mode and size are recorded although no tile was made, so only IsLoaded tells whether there
  // is something to draw.
  EXPECT_EQ(image.GetMode(), gl::kGLImageRGB);
  EXPECT_EQ(image.GetWidth(), 24 * 1024 + 1);
  EXPECT_TRUE(drawing.calls.empty());
  image.Draw(&drawing);
  EXPECT_TRUE(drawing.calls.empty());
}

}  // namespace gl_image_test
