/*
 * Checks pixel images held in memory: creation, format changes, colour statistics, filters,
 * resizing, region copies and compositing, against values worked out by hand. A case typically
 * fills a picture through Uniform or MakeImage, applies an operation and reads single pixels back
 * with GetPixelColor. Pixel bytes lie in memory as blue, green, red, alpha, while colours are
 * written as red, green, blue, alpha, so the bytes {10, 20, 30} read back as FromRGBA(30, 20, 10,
 * 255). The fixed-point scaler is tested first through its weight tables and then through Resize.
 */
#include "ImageFilters.h"
#include "ImageRep.h"
#include "ImageTestSupport.h"
#include "PaintlibScale.h"
#include "WinBmp.h"

#include <gtest/gtest.h>

#include <memory>

namespace iu = kestor::imageutils;

namespace image_rep_test {

using image_test::MakeGradient;
using image_test::MakeImage;
using iu::ImageRep;
using kestor::utils::CColor;

std::vector<uint8_t> Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return {b, g, r, a}; }

// The length of the pixel picks the format: four bytes give RGBA, three give RGB and any other
// length gives grey. A grey pixel must therefore be passed as one byte, as in {200}.
void Uniform(ImageRep& image, int32_t w, int32_t h, std::vector<uint8_t> pixel) {
  const int32_t format = pixel.size() == 4 ? iu::kPixelRGBA : (pixel.size() == 3 ? iu::kPixelRGB : iu::kPixelGrey);
  MakeImage(image, w, h, format, [&](int32_t, int32_t) { return pixel; });
}

TEST(ImageRep, NewImageIsEmptyRGBAAndInvalid) {
  ImageRep image;
  EXPECT_FALSE(image.IsValid());
  EXPECT_TRUE(image.IsRGBA());
  EXPECT_EQ(image.GetData(), nullptr);
  EXPECT_EQ(image.GetBytesPerPixel(), 0);
}

// Either side alone can be too large (65536), and so can the product: 20000 x 20000 is 400,000,000
// pixels while 2^28 is 268,435,456. A zero side and an unknown format are refused as well.
TEST(ImageRep, CreateRefusesSizesBeyondTheLimits) {
  ImageRep image;
  EXPECT_FALSE(image.Create(65536, 1, iu::kPixelGrey));
  EXPECT_FALSE(image.Create(20000, 20000, iu::kPixelGrey));  // above 2^28 pixels
  EXPECT_FALSE(image.Create(0, 5, iu::kPixelRGB));
  EXPECT_FALSE(image.Create(5, 5, 7));
  // The fourth argument is padding added to each row: 3 pixels of 3 bytes plus 2 make a stride of
  // 11, and two rows make 22 bytes. Code that walks rows must step by the stride, not by width
  // times pixel size.
  ASSERT_TRUE(image.Create(3, 2, iu::kPixelRGB, 2, nullptr));
  EXPECT_EQ(image.GetRowStride(), 11);
  EXPECT_EQ(image.GetRowPadding(), 2);
  EXPECT_EQ(image.GetImageDataSize(), 22u);
}

TEST(ImageRep, ConversionsAndPixelColours) {
  ImageRep grey;
  Uniform(grey, 1, 1, {200});
  ASSERT_TRUE(grey.ConvertToRGBA());
  EXPECT_EQ(std::vector<uint8_t>(grey.GetData(), grey.GetData() + 4), (std::vector<uint8_t>{200, 200, 200, 255}));

  ImageRep rgb;
  Uniform(rgb, 2, 1, {10, 20, 30});
  EXPECT_EQ(rgb.GetPixelColor(1, 0), CColor::FromRGBA(30, 20, 10, 255));
  // Column 2 lies just past a two-pixel row; the answer is a default colour rather than a read
  // outside the buffer.
  EXPECT_EQ(rgb.GetPixelColor(2, 0), CColor());
  ASSERT_TRUE(rgb.ConvertToGrey());
  // The weights 77, 150 and 29 for red, green and blue add up to 256, so the shift by 8 brings the
  // sum back to a byte: 2310 + 3000 + 290 = 5600, and 5600 >> 8 = 21.
  EXPECT_EQ(rgb.GetData()[0], (77 * 30 + 150 * 20 + 29 * 10) >> 8);

  ImageRep rgba;
  Uniform(rgba, 2, 2, Bgra(1, 2, 3, 4));
  ASSERT_TRUE(rgba.ConvertToRGB());
  EXPECT_EQ(rgba.GetRowStride(), 6);
  // Dropping to RGB loses the alpha of 4, and a pixel without an alpha channel reads as fully
  // opaque.
  EXPECT_EQ(rgba.GetPixelColor(0, 1), CColor::FromRGBA(3, 2, 1, 255));
}

TEST(ImageRep, ColourAtUVWrapsOrClamps) {
  ImageRep image;
  // Red is 10, 20, 30 and 40 in columns 0 to 3, so the red value tells which column was sampled.
  MakeImage(image, 4, 1, iu::kPixelRGB, [](int32_t x, int32_t) { return std::vector<uint8_t>{0, 0, static_cast<uint8_t>(10 * (x + 1))}; });
  EXPECT_EQ(image.GetColorAtUV(1.0, 0.0, false, false).GetRed(), 10);  // wraps to column 0
  EXPECT_EQ(image.GetColorAtUV(1.0, 0.0, false, true).GetRed(), 40);   // clamps to the last
  // A negative coordinate wraps from the far side: -0.25 becomes 0.75, and 0.75 * 4 is column 3.
  EXPECT_EQ(image.GetColorAtUV(-0.25, 0.0, false, false).GetRed(), 40);
  // Between columns 1 and 2 (fraction 1.0 past the centre of column 1 at u = 0.5): half of each.
  const CColor mid = image.GetColorAtUV(0.5, 0.5, true, true);
  EXPECT_NEAR(mid.GetRed(), 25, 1);
}

TEST(ImageRep, StatisticsCountAndAverage) {
  ImageRep rgb;
  // RGB has no alpha channel, so all 3 x 2 = 6 pixels count as opaque.
  Uniform(rgb, 3, 2, {1, 2, 3});
  int32_t opaque, transparent, partial;
  rgb.CountAlpha(opaque, transparent, partial);
  EXPECT_EQ(opaque, 6);
  EXPECT_EQ(transparent + partial, 0);

  ImageRep rgba;
  MakeImage(rgba, 3, 1, iu::kPixelRGBA, [](int32_t x, int32_t) {
    return Bgra(0, 0, static_cast<uint8_t>(x * 100), static_cast<uint8_t>(x == 0 ? 0 : (x == 1 ? 128 : 255)));
  });
  rgba.CountAlpha(opaque, transparent, partial);
  EXPECT_EQ(std::vector<int32_t>({opaque, transparent, partial}), std::vector<int32_t>({1, 1, 1}));
  // Averages are cut off, not rounded: red is (0 + 100 + 200) / 3 = 100, and alpha is (0 + 128 +
  // 255) / 3 = 127.67, giving 127.
  EXPECT_EQ(rgba.GetAverageColor(), CColor::FromRGBA(100, 0, 0, 127));
  EXPECT_EQ(rgba.GetAverageColorInRect(1, 0, 3, 0), CColor());
  // Backwards, trunc(k * -1 + 0.5) samples column 2 twice: 2, 2, 1, 0.
  EXPECT_EQ(rgba.GetAverageColorAlongLine(2, 0, 0, 0), CColor::FromRGBA(125, 0, 0, 159));
  // Forwards each column is sampled once, so the result equals the plain average. Backwards the
  // doubled column 2 gives red 500 / 4 = 125 and alpha 638 / 4 = 159, so the direction of a line
  // matters.
  EXPECT_EQ(rgba.GetAverageColorAlongLine(0, 0, 2, 0), CColor::FromRGBA(100, 0, 0, 127));
}

TEST(ImageRep, FiltersReportFormatsTheyDoNotHandle) {
  ImageRep rgb;
  Uniform(rgb, 2, 2, {5, 6, 7});
  // A filter that does not handle the format returns false and must leave the pixels as they were.
  iu::ApplyAlpha alpha(9);
  EXPECT_FALSE(rgb.ApplyFilter(alpha));
  EXPECT_EQ(rgb.GetPixelColor(0, 0), CColor::FromRGBA(7, 6, 5, 255));

  ImageRep rgba;
  Uniform(rgba, 1, 1, Bgra(0, 0, 255, 128));
  // Built without a colour, the filter has no background to blend into and reports false; the
  // image is then still unblended for the white one below.
  iu::BlendIntoBackground none;
  EXPECT_FALSE(rgba.ApplyFilter(none));
  iu::BlendIntoBackground white(CColor::FromRGBA(255, 255, 255, 255));
  EXPECT_TRUE(rgba.ApplyFilter(white));
  EXPECT_EQ(rgba.GetPixelColor(0, 0), CColor::FromRGBA(255, 126, 126, 255));

  ImageRep keyed;
  MakeImage(keyed, 2, 1, iu::kPixelRGBA, [](int32_t x, int32_t) { return Bgra(3, 2, static_cast<uint8_t>(x), 77); });
  // The arguments are the key colour as red, green, blue. Column 0 matches it and becomes
  // transparent; column 1 differs only in red and becomes opaque, so the original alpha of 77 is
  // replaced either way.
  iu::AlphaDropOut drop(0, 2, 3);
  EXPECT_TRUE(keyed.ApplyFilter(drop));
  EXPECT_EQ(keyed.GetPixelColor(0, 0).GetAlpha(), 0);
  EXPECT_EQ(keyed.GetPixelColor(1, 0).GetAlpha(), 255);
  iu::ScaleAlpha half(0.5);
  EXPECT_TRUE(keyed.ApplyFilter(half));
  // 255 * 0.5 is 127.5, and the fraction is dropped.
  EXPECT_EQ(keyed.GetPixelColor(1, 0).GetAlpha(), 127);
}

TEST(ImageRep, IntensityAndAlphaEdits) {
  ImageRep image;
  Uniform(image, 1, 1, {30, 60, 90});
  ASSERT_TRUE(image.IntensityToAlpha());
  // Dark pixels become the more opaque ones: the mean of 30, 60 and 90 is 60, and the alpha is 255
  // - 60 = 195 on white. AlphaToGrey turns this around, 255 - 195 = 60, and makes the pixel opaque
  // again.
  EXPECT_EQ(image.GetPixelColor(0, 0), CColor::FromRGBA(255, 255, 255, 195));
  ASSERT_TRUE(image.AlphaToGrey());
  EXPECT_EQ(image.GetPixelColor(0, 0), CColor::FromRGBA(60, 60, 60, 255));
}

// Weights as the fixed-point scaler gives them: 1/256 units from the triangle filter, every tap
// but the last rescaled by truncation and the last taking the rest up to 256.
TEST(PaintlibScale, ContributionWeights) {
  // One expected entry per destination pixel: the first source index it reads, then the weights of
  // the source pixels from there on. In 3 -> 2 the two entries are not mirror images (198 against
  // 199), because the last tap takes what truncation left over.
  struct Case {
    int32_t source, destination;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> expected;
  };
  const Case cases[] = {
      {2, 5, {{0, {256, 0}}, {0, {256, 0}}, {0, {128, 128}}, {0, {0, 256}}, {0, {0, 256}}}},
      {4, 2, {{0, {128, 128, 0}}, {1, {0, 128, 128}}}},
      {3, 2, {{0, {198, 57, 1}}, {0, {0, 57, 199}}}},
      {7, 3, {{0, {98, 139, 18, 1}}, {1, {0, 50, 154, 50, 2}}, {3, {0, 18, 139, 99}}}},
  };
  iu::PaintlibScale scale;
  for (const Case& c : cases) {
    const auto contributions = scale.CalculateContributions(c.source, c.destination);
    ASSERT_EQ(contributions.size(), c.expected.size());
    for (std::size_t j = 0; j < contributions.size(); ++j) {
      EXPECT_EQ(contributions[j].left, c.expected[j].first) << c.source << "->" << c.destination << " at " << j;
      EXPECT_EQ(contributions[j].weights, c.expected[j].second) << c.source << "->" << c.destination << " at " << j;
    }
  }
}

TEST(PaintlibScale, LargeReductionsKeepTheirWeights) {
  iu::PaintlibScale scale;
  // Reducing to one pixel spreads the weight over many taps, each of which truncates to a small
  // number of 1/256 units. The lost fractions must not all pile up on the last tap, or that one
  // source pixel would decide the result.
  for (int32_t source : {150, 164, 200, 5000}) {
    const auto contributions = scale.CalculateContributions(source, 1);
    ASSERT_EQ(contributions.size(), 1u);
    int32_t sum = 0, largest = 0;
    for (int32_t w : contributions[0].weights) sum += w, largest = std::max(largest, w);
    EXPECT_EQ(sum, 256) << source;
    EXPECT_LT(largest, 32) << source;  // no tap takes the bulk of the weight
  }
  ImageRep image;
  Uniform(image, 200, 3, Bgra(40, 80, 120, 200));
  ASSERT_TRUE(image.Resize(1, 3));
  // A uniform picture has to keep its exact colour, alpha included, which holds only while the
  // weights add up to the full 256.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(image.GetPixelColor(0, y), CColor::FromRGBA(120, 80, 40, 200));
  ImageRep gradient;
  MakeGradient(gradient, 400, 1, iu::kPixelRGB);
  ASSERT_TRUE(gradient.Resize(1, 1));
  // Blue runs evenly from 0 to 255 across the 400 columns, so the single pixel must land near the
  // middle. A scaler leaning on one end would miss this even with a correct weight sum.
  EXPECT_NEAR(gradient.GetPixelColor(0, 0).GetBlue(), 127, 3);
}

TEST(ImageRep, ResizeFitAndScale) {
  ImageRep image;
  Uniform(image, 4, 4, Bgra(1, 2, 3, 4));
  const uint8_t* before = image.GetData();
  EXPECT_TRUE(image.Resize(4, 4));
  // Resizing to the present size succeeds without replacing the buffer, so pointers into it stay
  // valid in this case.
  EXPECT_EQ(image.GetData(), before);
  ImageRep grey;
  Uniform(grey, 4, 4, {9});
  // Resize refuses grey images; they need a conversion first.
  EXPECT_FALSE(grey.Resize(2, 2));

  ImageRep wide;
  Uniform(wide, 64, 32, {10, 20, 30});
  // The smaller of the two ratios is used to keep the proportions: 128 / 64 = 2 against 128 / 32 =
  // 4, so the picture becomes 128 x 64.
  ASSERT_TRUE(wide.ResizeToFit(128, 128));
  EXPECT_EQ(wide.GetWidth(), 128);
  EXPECT_EQ(wide.GetHeight(), 64);
  EXPECT_EQ(wide.GetPixelColor(127, 63), CColor::FromRGBA(30, 20, 10, 255));
  // 128 * 1.0005 is 128.064, which is no change in whole pixels, yet the call still counts as a
  // success. A negative factor is a failure and leaves the picture usable for the next step.
  EXPECT_TRUE(wide.Scale(1.0005));
  EXPECT_EQ(wide.GetWidth(), 128);
  EXPECT_FALSE(wide.Scale(-0.5));
  ASSERT_TRUE(wide.Scale(0.5));
  EXPECT_EQ(wide.GetWidth(), 64);
}

TEST(ImageRep, RegionsPasteAndCombine) {
  ImageRep image;
  MakeImage(image, 4, 3, iu::kPixelRGB, [](int32_t x, int32_t y) {
    return std::vector<uint8_t>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
  });
  // The caller owns the returned image. Right and bottom edges are exclusive, and a left edge
  // greater than the right one asks for a mirrored copy.
  std::unique_ptr<ImageRep> mirrored(image.CopyRegion(3, 0, 1, 2));
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(mirrored->GetWidth(), 2);
  EXPECT_EQ(mirrored->GetPixelColor(0, 0).GetBlue(), 2);  // columns 1..2, mirrored
  EXPECT_EQ(mirrored->GetPixelColor(1, 1).GetGreen(), 1);
  // A region reaching past the image is refused as a whole, not clipped; Paste below does clip.
  EXPECT_EQ(image.CopyRegion(0, 0, 5, 1), nullptr);

  ImageRep target;
  Uniform(target, 3, 3, {9, 9, 9});
  ASSERT_TRUE(target.Paste(image, 1, 1, true));  // clipped to 2 x 2, source rows from the bottom
  EXPECT_EQ(target.GetPixelColor(1, 1).GetGreen(), 2);
  EXPECT_EQ(target.GetPixelColor(2, 2).GetGreen(), 1);
  EXPECT_EQ(target.GetPixelColor(0, 0).GetGreen(), 9);
  // Column 3 is already outside the 3-pixel target, so nothing would be left after clipping and
  // the call reports false.
  EXPECT_FALSE(target.Paste(image, 3, 0, false));

  ImageRep copy;
  ASSERT_TRUE(copy.Assign(image));
  ASSERT_TRUE(copy.Crop(1, 1, 3, 3));
  EXPECT_EQ(copy.GetPixelColor(0, 0), image.GetPixelColor(1, 1));
  std::unique_ptr<ImageRep> same(image.Difference(image));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->GetPixelColor(3, 2), CColor::FromRGBA(0, 0, 0, 255));
  // The cropped copy is 2 x 2 and the image 4 x 3; pictures of different sizes cannot be combined
  // and give null.
  EXPECT_EQ(image.Xor(copy), nullptr);
  EXPECT_TRUE(image.HasSamePixels(&image));
  EXPECT_FALSE(image.HasSamePixels(&copy));
}

TEST(ImageRep, ProjectiveIdentityKeepsThePicture) {
  ImageRep image;
  MakeGradient(image, 8, 8, iu::kPixelRGB);
  ImageRep copy;
  ASSERT_TRUE(copy.Assign(image));
  ASSERT_TRUE(copy.ResizeProjective(8, 8));
  for (int32_t y = 0; y < 8; ++y) {
    // Equal sizes make the projection an identity, but the resampling may still round, so each
    // blue value may be off by one.
    for (int32_t x = 0; x < 8; ++x) EXPECT_NEAR(copy.GetPixelColor(x, y).GetBlue(), image.GetPixelColor(x, y).GetBlue(), 1);
  }
}

TEST(ImageRep, FillAndFade) {
  ImageRep image;
  // Fill sets size and format by itself, so it works on an empty image and can also change 4 x 2
  // to 4 x 4 later.
  ASSERT_TRUE(image.Fill(4, 2, CColor::FromRGBA(10, 20, 30, 40)));
  EXPECT_EQ(image.GetPixelColor(3, 1), CColor::FromRGBA(10, 20, 30, 40));
  ASSERT_TRUE(image.Fill(4, 4, CColor::FromRGBA(0, 0, 0, 255)));
  ASSERT_TRUE(image.FadeTowardWhite(1.0));
  EXPECT_EQ(image.GetPixelColor(0, 0), CColor::FromRGBA(0, 0, 0, 255));  // upper-left stays
  EXPECT_EQ(image.GetPixelColor(3, 3), CColor::FromRGBA(255, 255, 255, 255));
}

TEST(WinBmp, AlwaysRGBAAndCompositing) {
  ImageRep rgb;
  Uniform(rgb, 2, 2, {1, 2, 3});
  std::unique_ptr<kestor::bmputils::CWinBmp> bitmap(kestor::bmputils::MakeWinBmp(rgb));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetBytesPerPixel(), 4);
  EXPECT_EQ(bitmap->GetPixelColor(1, 1), CColor::FromRGBA(3, 2, 1, 255));
  // An image without pixels gives null instead of an empty bitmap.
  EXPECT_EQ(kestor::bmputils::MakeWinBmp(ImageRep()), nullptr);

  // The packed colour keeps red in its lowest byte, so 0x7E7EFF means red 255 with green and blue
  // 126. With alpha 0 the background must come back bit for bit.
  EXPECT_EQ(iu::BlendPixelOverColor(255, 0, 0, 128, 0xFFFFFF), 0x7E7EFFu);
  EXPECT_EQ(iu::BlendPixelOverColor(255, 0, 0, 0, 0x123456), 0x123456u);

  ImageRep half;
  Uniform(half, 2, 2, Bgra(0, 0, 255, 128));
  kestor::bmputils::CWinBmp white;
  ASSERT_TRUE(white.FillOpaque(2, 2, CColor::FromRGBA(255, 255, 255, 0)));
  ASSERT_TRUE(white.CompositeOver(half));
  EXPECT_EQ(white.GetPixelColor(0, 0), CColor::FromRGBA(255, 126, 126, 255));
  ASSERT_TRUE(white.PasteOver(rgb, 0, 0));
  EXPECT_EQ(white.GetPixelColor(1, 1), CColor::FromRGBA(3, 2, 1, 255));
  // PasteOver needs the whole source to fit: two columns starting at column 1 do not fit into a
  // width of 2.
  EXPECT_FALSE(white.PasteOver(rgb, 1, 0));

  // These bytes are in red, green, blue, alpha order, the reverse of the stored colour order, so
  // the setter has to swap red and blue.
  const uint8_t rgbaBytes[] = {10, 20, 30, 40};
  kestor::bmputils::CWinBmp fromRgba;
  ASSERT_TRUE(fromRgba.SetFromRGBAPixels(1, 1, rgbaBytes));
  EXPECT_EQ(fromRgba.GetPixelColor(0, 0), CColor::FromRGBA(10, 20, 30, 40));
  ASSERT_TRUE(fromRgba.FlattenOnto(CColor::FromRGBA(0, 0, 0, 255)));
  EXPECT_EQ(fromRgba.GetPixelColor(0, 0).GetAlpha(), 255);
}

TEST(ImageBitmapRep, ViewsLeaveTheBufferAlone) {
  std::vector<uint8_t> pixels(2 * 2 * 4, 7);
  {
    // The inner block ends the view's life before the buffer is looked at again; a view that freed
    // the memory would break the vector.
    iu::ImageBitmapRep view;
    view.SetView(2, 2, iu::kPixelRGBA, 0, pixels.data());
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(view.GetPixelColor(1, 1), CColor::FromRGBA(7, 7, 7, 7));
    view.SetPixelColor(0, 0, CColor::FromRGBA(1, 2, 3, 4));
  }
  // Byte 0 is the blue one, hence 3 from FromRGBA(1, 2, 3, 4).
  EXPECT_EQ(pixels[0], 3);  // written through, never freed
  std::unique_ptr<iu::ImageBitmapRep> heapView(iu::ImageBitmapRep::Create(1, 2, 3, 0, pixels.data()));
  EXPECT_EQ(heapView->GetRowStride(), 3);
  EXPECT_TRUE(heapView->IsRGB());

  iu::ImageBitmapRep loaded;
  EXPECT_FALSE(loaded.LoadFromFile("/nonexistent/picture.png"));
  // This type does not allocate pixels through Create, and after a failed load and a refused
  // Create it stays invalid.
  EXPECT_FALSE(loaded.Create(2, 2, iu::kPixelRGB));
  EXPECT_FALSE(loaded.IsValid());
}

TEST(PixelRect, ConversionsAndContains) {
  iu::PixelRect rect;
  rect.Set(1, 2, 5, 7);
  // The far edges belong to the rectangle: 5 is inside and 6 is not.
  EXPECT_TRUE(rect.Contains(5, 7));
  EXPECT_FALSE(rect.Contains(6, 7));
  const iu::PixelRectF f = rect.ToPixelRectF();
  // The float form starts at y = 7, the larger of the two vertical values, with a height of 7 - 2
  // = 5.
  EXPECT_EQ(f.y, 7.0f);
  EXPECT_EQ(f.height, 5.0f);
  const iu::PixelRect back = iu::PixelRectF{1.7f, 2.2f, 3.9f, 4.0f}.ToPixelRect();
  // Fractions are cut off before adding: 1.7 and 3.9 give 1 + 3 = 4, while their sum of 5.6 would
  // have given 5.
  EXPECT_EQ(back.right, 4);
  EXPECT_EQ(back.bottom, 6);
}

}  // namespace image_rep_test
