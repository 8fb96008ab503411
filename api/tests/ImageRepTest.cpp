// Image reps through the opened library: the pixel layout as bytes at 8, 24 and 32 bits per
// pixel with row padding, sampling by texture coordinates, files, and the checks.
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>
#include <vector>

#include "ValueTables.h"

namespace image_rep_test {

using namespace value_tables;

// Checks image reps by calling the library through function pointers and comparing what comes back
// with tables of expected bytes, colours and result codes. The fixture creates one empty rep
// before a test and releases it afterwards, so a test fills and reads that rep and releases just
// the extra reps it makes itself. Read and Colors gather the results of the out-parameter calls
// into values that can be compared. The macro declares a member pointer named after its function
// plus an underscore, so PDImageRepCreate is called as PDImageRepCreate_.
#define PD_IMAGE_REP_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

// The pointers and rep have default member initialisers, so they are set while gtest constructs
// the fixture, before SetUp calls through them.
class ImageRepTest : public LibrarySuite {
 protected:
  // rep has to be null here, because creating over a held reference is refused with
  // PD_ERROR_OVERWRITE_VALID. A failed ASSERT in SetUp keeps the test body from running without a
  // rep.
  void SetUp() override { ASSERT_EQ(PDImageRepCreate_(&rep), kOk); }
  void TearDown() override { EXPECT_EQ(PDImageRepRelease_(&rep), kOk); }

  // size is the byte count of the whole buffer with row padding included, and bits is per pixel: 3
  // x 2 at 24 bits with padding 3 gives 2 * (9 + 3) = 24 bytes.
  struct Layout {
    size_t width, height, padding, size, bits;
  };
  Layout Read(PDImageRepRef image) {
    // An empty rep reports zeros, so the fields start at 99: a getter that returned kOk without
    // writing would be noticed.
    Layout layout{99, 99, 99, 99, 99};
    EXPECT_EQ(PDImageRepGetPixelDimensions_(image, &layout.width, &layout.height), kOk);
    EXPECT_EQ(PDImageRepGetRowPadding_(image, &layout.padding), kOk);
    EXPECT_EQ(PDImageRepGetDataSize_(image, &layout.size, &layout.bits), kOk);
    return layout;
  }
  // The library call takes no capacity and writes one colour per pixel, so count must be at least
  // width times height.
  std::vector<PDColor> Colors(PDImageRepRef image, size_t count) {
    std::vector<PDColor> colors(count, Pattern<PDColor>());
    EXPECT_EQ(PDImageRepGetDataAsColors_(image, colors.data()), kOk);
    return colors;
  }

  PD_IMAGE_REP_TEST_FN(PDImageRepCreate);
  PD_IMAGE_REP_TEST_FN(PDImageRepRelease);
  PD_IMAGE_REP_TEST_FN(PDImageRepCopy);
  PD_IMAGE_REP_TEST_FN(PDImageRepSetData);
  PD_IMAGE_REP_TEST_FN(PDImageRepLoadFile);
  PD_IMAGE_REP_TEST_FN(PDImageRepSaveToFile);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetPixelDimensions);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetRowPadding);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetDataSize);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetData);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetDataAsColors);
  PD_IMAGE_REP_TEST_FN(PDImageRepGetColorAtUV);
  PD_IMAGE_REP_TEST_FN(PDImageRepResize);
  PD_IMAGE_REP_TEST_FN(PDImageRepConvertTo32BitsPerPixel);

  PDImageRepRef rep{nullptr};
};

// Exact comparison of the four channels with no tolerance, which suits stored pixels but not
// blended ones.
bool Same(const PDColor& a, const PDColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

TEST_F(ImageRepTest, PixelsAreBlueGreenRedWithPaddedRows) {
  // The indices are byte positions within a pixel. Blue comes first, so the bytes 10, 20, 30 are
  // read as red 30, green 20, blue 10.
  const PDColorOrder order = PD_VALUE_FUNCTION(PDGetColorOrder)();
  EXPECT_EQ(order.red_index, 2);
  EXPECT_EQ(order.green_index, 1);
  EXPECT_EQ(order.blue_index, 0);
  EXPECT_EQ(order.alpha_index, 3);

  struct Row {
    size_t width, height, bits, padding;
    std::vector<unsigned char> bytes;  // padding bytes are 0xEE
    std::vector<PDColor> colors;
  };
  const unsigned char E = 0xEE;
  // The 8-bit row shows one byte spread over red, green and blue, so 40 becomes {40, 40, 40, 255}.
  // Alpha is 255 except at 32 bits, where the fourth byte supplies it, as with 128 in the last
  // row.
  const std::vector<Row> rows = {
      {3, 2, 24, 3,
       {10, 20, 30, 1, 2, 3, 4, 5, 6, E, E, E, 7, 8, 9, 11, 12, 13, 14, 15, 16, E, E, E},
       {{30, 20, 10, 255}, {3, 2, 1, 255}, {6, 5, 4, 255}, {9, 8, 7, 255}, {13, 12, 11, 255}, {16, 15, 14, 255}}},
      {2, 2, 8, 2, {40, 80, E, E, 120, 160, E, E}, {{40, 40, 40, 255}, {80, 80, 80, 255}, {120, 120, 120, 255}, {160, 160, 160, 255}}},
      {2, 1, 32, 0, {10, 20, 30, 128, 50, 60, 70, 255}, {{30, 20, 10, 128}, {70, 60, 50, 255}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    // The same rep is filled again for each row, so this also shows that new data of another size
    // and depth replaces the old.
    ASSERT_EQ(PDImageRepSetData_(rep, row.width, row.height, row.bits, row.padding, row.bytes.data()), kOk);
    const Layout layout = Read(rep);
    EXPECT_EQ(layout.width, row.width);
    EXPECT_EQ(layout.height, row.height);
    EXPECT_EQ(layout.padding, row.padding);
    EXPECT_EQ(layout.bits, row.bits);
    ASSERT_EQ(layout.size, row.bytes.size());

    // The filler 0x5A makes untouched bytes recognisable. A size one byte short is refused and a
    // size of 0 is accepted, and neither may write to the buffer.
    std::vector<unsigned char> data(layout.size, 0x5A);
    EXPECT_EQ(PDImageRepGetData_(rep, layout.size - 1, data.data()), PD_ERROR_INSUFFICIENT_SIZE);
    EXPECT_EQ(PDImageRepGetData_(rep, 0, data.data()), kOk);
    EXPECT_EQ(data, std::vector<unsigned char>(layout.size, 0x5A));
    ASSERT_EQ(PDImageRepGetData_(rep, layout.size, data.data()), kOk);
    // Bytes from one row's start to the next: 3 * 24 / 8 + 3 = 12 for the first table row. Offsets
    // 9 to 11 of each such stretch are padding and are left out of the comparison, so nothing is
    // promised about what a read puts there.
    const size_t stride = row.width * row.bits / 8 + row.padding;
    for (size_t i = 0; i < data.size(); ++i) {
      if (i % stride < stride - row.padding) {
        EXPECT_EQ(data[i], row.bytes[i]) << i;
      }
    }
    const std::vector<PDColor> colors = Colors(rep, row.colors.size());
    for (size_t i = 0; i < colors.size(); ++i) EXPECT_TRUE(Same(colors[i], row.colors[i])) << i;
  }
}

TEST_F(ImageRepTest, TextureCoordinatesRepeatAndRunUpward) {
  // 4 x 4: red tells the column, green the row from the top.
  std::vector<unsigned char> bytes;
  for (int y = 0; y < 4; ++y) {
    // Bytes go in as blue, green, red. The largest value is 3 * 60 = 180, which fits a byte.
    for (int x = 0; x < 4; ++x) bytes.insert(bytes.end(), {0, static_cast<unsigned char>(y * 60), static_cast<unsigned char>(x * 60)});
  }
  ASSERT_EQ(PDImageRepSetData_(rep, 4, 4, 24, 0, bytes.data()), kOk);
  struct Row {
    double u, v;
    int column, row;
  };
  // The column is the fraction of u times 4, so 0.25 and 1.25 both give 1. The row is the fraction
  // of -v times 4: v = 0.25 gives 0.75 * 4 = 3, v = -0.75 gives the same row, and v = 0 gives the
  // top row 0.
  for (const Row& row : {Row{0.25, 0.25, 1, 3}, Row{0.25, 0.75, 1, 1}, Row{0.25, 0.0, 1, 0}, Row{1.25, -0.75, 1, 3},
                         Row{0.99, 0.5, 3, 2}}) {
    PDColor color = Pattern<PDColor>();
    ASSERT_EQ(PDImageRepGetColorAtUV_(rep, row.u, row.v, false, &color), kOk);
    EXPECT_EQ(color.red, row.column * 60) << row.u << " " << row.v;
    EXPECT_EQ(color.green, row.row * 60) << row.u << " " << row.v;
    EXPECT_EQ(color.alpha, 255);
  }
  // Bilinear blends by the distance from pixel centres: x = 1.75 is a quarter toward column 2.
  PDColor blended{};
  // 0.4375 * 4 = 1.75 lies 0.25 past the centre of column 1 at 1.5, so red is 0.75 * 60 + 0.25 *
  // 120 = 75. The tolerance of 1 leaves room for rounding.
  ASSERT_EQ(PDImageRepGetColorAtUV_(rep, 0.4375, 0.0, true, &blended), kOk);
  EXPECT_NEAR(blended.red, 75, 1);

  // The fixture's rep already holds pixels, so the no-data answer needs a second rep.
  PDImageRepRef empty{nullptr};
  ASSERT_EQ(PDImageRepCreate_(&empty), kOk);
  PDColor color{};
  EXPECT_EQ(PDImageRepGetColorAtUV_(empty, 0, 0, false, &color), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDImageRepGetColorAtUV_(rep, 0, 0, false, nullptr), kNullOut);
  EXPECT_EQ(PDImageRepRelease_(&empty), kOk);
}

TEST_F(ImageRepTest, AnEmptyRepHasNoDataAndBadArgumentsAreRefused) {
  // Asking an empty rep for its layout succeeds with zeros, whereas the calls below that need
  // pixels answer PD_ERROR_NO_DATA.
  const Layout layout = Read(rep);
  EXPECT_EQ(layout.width, 0u);
  EXPECT_EQ(layout.height, 0u);
  EXPECT_EQ(layout.size, 0u);
  EXPECT_EQ(layout.padding, 0u);
  unsigned char data[4] = {};
  PDColor colors[1] = {};
  EXPECT_EQ(PDImageRepGetData_(rep, sizeof data, data), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDImageRepGetDataAsColors_(rep, colors), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDImageRepSaveToFile_(rep, "/tmp/never-written.png"), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDImageRepConvertTo32BitsPerPixel_(rep), PD_ERROR_NO_DATA);

  const unsigned char pixels[12] = {};
  const PDImageRepRef none{nullptr};
  // Several arguments are bad at once, which fixes the order of checks: the rep first, then the
  // data pointer, and the size and depth last.
  EXPECT_EQ(PDImageRepSetData_(none, 0, 0, 16, 0, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDImageRepSetData_(rep, 0, 0, 16, 0, nullptr), kNullIn);
  struct Row {
    size_t width, height, bits, padding;
  };
  // The source has just 12 bytes, so these must be refused before any pixel is read: 20000 x 20000
  // at 8 bits would need 400,000,000. With the largest padding, a row of 1 byte plus padding would
  // wrap round to 0.
  for (const Row& row : {Row{2, 2, 16, 0}, Row{0, 2, 24, 0}, Row{2, 0, 24, 0}, Row{size_t{1} << 40, 1, 24, 0},
                         Row{65536, 1, 8, 0}, Row{20000, 20000, 8, 0}, Row{1, 1, 8, ~size_t{0}}}) {
    EXPECT_EQ(PDImageRepSetData_(rep, row.width, row.height, row.bits, row.padding, pixels), kRange) << row.width;
  }
  EXPECT_EQ(Read(rep).width, 0u);
  // The size is checked before the state, so a zero width is a range error even on an empty rep. A
  // valid size on an empty rep gives PD_ERROR_GENERIC, not PD_ERROR_NO_DATA.
  EXPECT_EQ(PDImageRepResize_(rep, 0, 2), kRange);
  EXPECT_EQ(PDImageRepResize_(rep, 2, 2), PD_ERROR_GENERIC);
  // Unlike SetData, loading checks the path before the rep, so two nulls give kNullIn.
  EXPECT_EQ(PDImageRepLoadFile_(none, nullptr), kNullIn);
  EXPECT_EQ(PDImageRepLoadFile_(rep, "/nonexistent/folder/x.png"), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(PDImageRepCopy_(rep, none), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDImageRepGetData_(rep, 4, nullptr), kNullOut);
  EXPECT_EQ(PDImageRepGetPixelDimensions_(rep, nullptr, nullptr), kNullOut);
  // The refused create must leave rep as it was, since TearDown still expects to release it.
  EXPECT_EQ(PDImageRepCreate_(&rep), PD_ERROR_OVERWRITE_VALID);
  PDImageRepRef released{nullptr};
  EXPECT_EQ(PDImageRepRelease_(&released), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDImageRepRelease_(nullptr), kNullIn);
}

TEST_F(ImageRepTest, FilesCopiesResizingAndConversion) {
  const unsigned char bytes[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};  // 2 x 2, 24 bits
  ASSERT_EQ(PDImageRepSetData_(rep, 2, 2, 24, 0, bytes), kOk);
  // The process id keeps test processes running at the same time from sharing one file.
  const std::string path = testing::TempDir() + "image_rep_test_" + std::to_string(::getpid()) + ".png";
  ASSERT_EQ(PDImageRepSaveToFile_(rep, path.c_str()), kOk);

  PDImageRepRef loaded{nullptr};
  ASSERT_EQ(PDImageRepCreate_(&loaded), kOk);
  ASSERT_EQ(PDImageRepLoadFile_(loaded, path.c_str()), kOk);
  // Comparing colours instead of raw bytes leaves the loaded rep free to have another depth or
  // padding.
  const std::vector<PDColor> original = Colors(rep, 4), read = Colors(loaded, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(original[i], read[i])) << i;

  // A copy, then the copy made 32 bits and resized leaves the original as it was.
  PDImageRepRef copy{nullptr};
  ASSERT_EQ(PDImageRepCreate_(&copy), kOk);
  ASSERT_EQ(PDImageRepCopy_(copy, rep), kOk);
  // Copying a rep onto itself succeeds and must keep the pixels, which the comparison after the
  // conversion would reveal.
  ASSERT_EQ(PDImageRepCopy_(copy, copy), kOk);
  ASSERT_EQ(PDImageRepConvertTo32BitsPerPixel_(copy), kOk);
  Layout layout = Read(copy);
  EXPECT_EQ(layout.bits, 32u);
  EXPECT_EQ(layout.size, 16u);
  const std::vector<PDColor> converted = Colors(copy, 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(original[i], converted[i])) << i;
  // Converting a rep that already has 32 bits is accepted too. The resize then keeps that depth
  // without padding: 8 * 4 pixels of 4 bytes are 128 bytes.
  ASSERT_EQ(PDImageRepConvertTo32BitsPerPixel_(copy), kOk);
  ASSERT_EQ(PDImageRepResize_(copy, 8, 4), kOk);
  layout = Read(copy);
  EXPECT_EQ(layout.width, 8u);
  EXPECT_EQ(layout.height, 4u);
  EXPECT_EQ(layout.size, 8u * 4u * 4u);
  EXPECT_EQ(Read(rep).width, 2u);
  EXPECT_EQ(Read(rep).bits, 24u);

  EXPECT_EQ(PDImageRepRelease_(&copy), kOk);
  EXPECT_EQ(PDImageRepRelease_(&loaded), kOk);
  std::remove(path.c_str());
}

}  // namespace image_rep_test

#undef PD_IMAGE_REP_TEST_FN
