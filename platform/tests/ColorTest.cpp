/*
 * Checks CColor and the free colour functions around it: packing, blending, the HLS and HSV
 * models, names, axis colours and the in-place recolouring of pixel buffers. Most expected values
 * follow from one rule, that a fraction is clamped to 0..1, multiplied by 255 and truncated, which
 * is why 0.5 appears as 127 throughout. Tolerances of one step cover places where that truncation
 * may lose a unit. The axis colours are shared process state, so the test that changes them puts
 * them back; the other tests work on their own values.
 */
#include "Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace color_test {

using kestor::utils::CColor;
namespace ku = kestor::utils;

struct Rgba {
  int r, g, b, a;
};

// Compares channel by channel with non-fatal checks, so one failure shows which channels differ.
void ExpectColor(CColor color, Rgba expected) {
  EXPECT_EQ(color.GetRed(), expected.r);
  EXPECT_EQ(color.GetGreen(), expected.g);
  EXPECT_EQ(color.GetBlue(), expected.b);
  EXPECT_EQ(color.GetAlpha(), expected.a);
}

TEST(ColorPacking, ChannelsAndColorRefs) {
  const CColor color = CColor::FromRGBA(1, 2, 3, 4);
  // Red sits in the lowest byte and alpha in the highest.
  EXPECT_EQ(color.GetPacked(), 0x04030201u);
  // A colour ref holds red, green and blue from the lowest byte up. Its top byte is dropped, so FF
  // does not become the alpha, which is 0.
  ExpectColor(CColor::FromColorRef(0xFF332211u), {0x11, 0x22, 0x33, 0});
  EXPECT_EQ(color.ToColorRef(), 0x030201u);
  EXPECT_TRUE(color.EqualsColorRef(0x030201u));
  EXPECT_FALSE(color.EqualsColorRef(0x01030201u));  // a non-zero top byte never equals
  EXPECT_TRUE(color.DiffersFromColorRef(0x030202u));

  CColor c = color;
  c.SetAlpha(200);
  ExpectColor(c, {1, 2, 3, 200});
  c.SetAlphaFraction(0.5);
  // 0.5 * 255 = 127.5 is truncated, not rounded to 128.
  EXPECT_EQ(c.GetAlpha(), 127);
  EXPECT_TRUE(CColor::FromRGBA(9, 9, 9, 0).IsGrey());
  EXPECT_FALSE(color.IsGrey());

  float mine[4];
  // Given an array, ToFloats fills it and returns it; called without one, as below, it supplies
  // the storage itself.
  EXPECT_EQ(CColor::FromRGBA(255, 0, 51, 255).ToFloats(mine), mine);
  EXPECT_FLOAT_EQ(mine[0], 1.0f);
  EXPECT_FLOAT_EQ(mine[2], 0.2f);
  float* shared = CColor::FromRGBA(0, 255, 0, 0).ToFloats();
  ASSERT_NE(shared, nullptr);
  EXPECT_FLOAT_EQ(shared[1], 1.0f);
  // The way back is exact here despite truncation: 51 / 255 as a float lies slightly above 0.2, so
  // the product does not fall below 51.
  EXPECT_EQ(CColor::FromFloatArray(mine), CColor::FromRGBA(255, 0, 51, 255));
}

TEST(ColorPacking, FractionRule) {
  // Out-of-range fractions are clamped: -1 gives 0 and 7 gives 255. 0.999 * 255 = 254.7 shows the
  // truncation. NaN has to be caught explicitly, since converting it to an integer is undefined in
  // C++.
  const struct {
    double fraction;
    int byte;
  } cases[] = {{-1.0, 0}, {0.0, 0}, {0.5, 127}, {0.999, 254}, {1.0, 255}, {7.0, 255},
               {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ku::FractionToByte(c.fraction), c.byte) << c.fraction;
    EXPECT_EQ(CColor::FromFloats(c.fraction, 0, 0, c.fraction).GetRed(), c.byte);
  }
}

TEST(ColorMixing, BlendWeighsTheFirstColourByT) {
  const CColor white = CColor::FromRGBA(255, 255, 255, 255);
  ExpectColor(CColor::Blend(white, CColor(), 0.5), {127, 127, 127, 127});
  const CColor red = CColor::FromRGBA(255, 0, 0, 255);
  const CColor blue = CColor::FromRGBA(0, 0, 255, 255);
  ExpectColor(CColor::Blend(red, blue, 1.0), {255, 0, 0, 255});
  // The result is t * first + (1 - t) * second: red 0.25 * 255 = 63.75 becomes 63 and blue 0.75 *
  // 255 = 191.25 becomes 191.
  ExpectColor(CColor::Blend(red, blue, 0.25), {63, 0, 191, 255});
  CColor c = red;
  c.BlendWith(blue, 0.25);
  EXPECT_EQ(c, CColor::Blend(red, blue, 0.25));
}

TEST(ColorMixing, CompositeOver) {
  const CColor background = CColor::FromRGBA(10, 20, 30, 40);
  CColor clear = CColor::FromRGBA(200, 100, 50, 0);
  clear.CompositeOver(background);
  EXPECT_EQ(clear, background);  // alpha 0 copies all four bytes

  CColor opaque = CColor::FromRGBA(200, 100, 50, 255);
  // At alpha 255 the background contributes nothing, not even to the alpha.
  opaque.CompositeOver(background);
  ExpectColor(opaque, {200, 100, 50, 255});

  // 20% red over opaque blue: alpha composites like the channels.
  CColor tint = CColor::FromRGBA(255, 0, 0, 51);
  tint.CompositeOver(CColor::FromRGBA(0, 0, 255, 255));
  EXPECT_NEAR(tint.GetRed(), 51, 1);
  EXPECT_EQ(tint.GetGreen(), 0);
  EXPECT_NEAR(tint.GetBlue(), 204, 1);
  // Weighted like a channel, alpha is 51 * 0.2 + 255 * 0.8 = 214.2. The usual coverage formula,
  // 0.2 + 0.8 * 1, would give 255, so the result over an opaque background is no longer opaque.
  EXPECT_NEAR(tint.GetAlpha(), 214, 1);  // 0.2 + (1 - 0.2) * 0.8

  // A colour laid over itself stays itself at every alpha (two rounded products truncate lower).
  for (int alpha = 1; alpha < 255; ++alpha) {
    for (int value : {1, 3, 29, 127, 128, 200, 254}) {
      const auto v = static_cast<uint8_t>(value);
      const CColor same = CColor::FromRGBA(v, v, v, static_cast<uint8_t>(alpha));
      CColor c = same;
      c.CompositeOver(same);
      ASSERT_EQ(c, same) << "value " << value << " alpha " << alpha;
    }
  }
}

TEST(ColorMixing, ScaleGreyAndBrightness) {
  CColor c = CColor::FromRGBA(200, 100, 50, 77);
  c.Scale(0.5);
  EXPECT_NEAR(c.GetRed(), 100, 1);
  EXPECT_NEAR(c.GetGreen(), 50, 1);
  EXPECT_EQ(c.GetAlpha(), 77);
  // The factor pushes the three channels far past 255, where they are clamped instead of wrapping.
  // Alpha takes no part in scaling.
  c.Scale(100.0);
  ExpectColor(c, {255, 255, 255, 77});

  const CColor orange = CColor::FromRGBA(255, 128, 0, 10);
  EXPECT_NEAR(orange.GetGrey(), 0.299 + 0.587 * 128 / 255, 1e-6);
  EXPECT_DOUBLE_EQ(orange.GetBrightness(), 1.0);
  CColor grey = orange;
  grey.MakeGrey();
  // 0.299 * 255 + 0.587 * 128 = 151.4, truncated to 151. MakeGrey also sets alpha to 255,
  // discarding the 10, and SetBrightness below does the same.
  ExpectColor(grey, {151, 151, 151, 255});

  CColor dimmed = CColor::FromRGBA(255, 0, 0, 10);
  // Brightness behaves like the V of HSV: the largest channel becomes 0.5 * 255, truncated to 127,
  // and the hue is kept.
  dimmed.SetBrightness(0.5);
  ExpectColor(dimmed, {127, 0, 0, 255});
  CColor black;
  black.SetBrightness(1.0);  // no hue: grey of that value
  ExpectColor(black, {255, 255, 255, 255});
}

TEST(ColorModels, RgbToHlsAndHsvHues) {
  // A hue of -1 stands for a grey, which has none. For {255, 0, 128} the hue is 60 * (0 - 128) /
  // 255 = -30.118, moved into range by adding 360. For {255, 128, 128} the channel spread is
  // 0.498: HLS divides it by 2 - max - min, also 0.498, and gets 1, while HSV divides it by max
  // and gets 0.498.
  const struct {
    Rgba rgb;
    double hue, lightness, hlsSaturation, hsvSaturation;
  } cases[] = {
      {{255, 0, 0, 0}, 0.0, 0.5, 1.0, 1.0},         {{0, 255, 0, 0}, 120.0, 0.5, 1.0, 1.0},
      {{0, 0, 255, 0}, 240.0, 0.5, 1.0, 1.0},       {{255, 0, 255, 0}, 300.0, 0.5, 1.0, 1.0},
      {{255, 0, 128, 0}, 329.882, 0.5, 1.0, 1.0},   {{128, 128, 128, 0}, -1.0, 128 / 255.0, 0.0, 0.0},
      {{255, 128, 128, 0}, 0.0, 0.75098, 1.0, 0.49804},
  };
  for (const auto& c : cases) {
    const auto r = static_cast<uint8_t>(c.rgb.r), g = static_cast<uint8_t>(c.rgb.g), b = static_cast<uint8_t>(c.rgb.b);
    double h, l, s;
    ku::RgbToHls(r, g, b, h, l, s);
    EXPECT_NEAR(h, c.hue, 1e-3) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    EXPECT_NEAR(l, c.lightness, 1e-5);
    EXPECT_NEAR(s, c.hlsSaturation, 1e-5);
    double hv, sv, v;
    ku::RgbToHsv(r, g, b, hv, sv, v);
    EXPECT_NEAR(hv, c.hue, 1e-3);
    EXPECT_NEAR(sv, c.hsvSaturation, 1e-5);
  }
}

TEST(ColorModels, RoundTripsAndReaders) {
  const Rgba colors[] = {{255, 0, 0, 255}, {0, 255, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255},
                         {184, 134, 11, 255}, {30, 144, 255, 255}, {250, 128, 114, 255}};
  for (const Rgba& rgba : colors) {
    const CColor c = CColor::FromRGBA(static_cast<uint8_t>(rgba.r), static_cast<uint8_t>(rgba.g),
                                      static_cast<uint8_t>(rgba.b), 255);
    double h, l, s, v;
    // The readers report failure through their result, so this assertion guards the use of h, l
    // and s, which are uninitialised until then.
    ASSERT_TRUE(c.GetHLS(h, l, s));
    const CColor viaHls = CColor::FromHLS(h, l, s);
    ASSERT_TRUE(c.GetHSV(h, s, v));
    const CColor viaHsv = CColor::FromHSV(h, s, v);
    for (const CColor& back : {viaHls, viaHsv}) {  // truncation may lose one step
      EXPECT_NEAR(back.GetRed(), rgba.r, 1);
      EXPECT_NEAR(back.GetGreen(), rgba.g, 1);
      EXPECT_NEAR(back.GetBlue(), rgba.b, 1);
      EXPECT_EQ(back.GetAlpha(), 255);
    }
  }

  // A default colour, with all four bytes zero, has no model values: the readers return false and
  // leave the arguments as they were. Opaque black differs from it in alpha alone and is
  // converted.
  double h = 5, l = 6, s = 7;
  EXPECT_FALSE(CColor().GetHLS(h, l, s));
  EXPECT_FALSE(CColor().GetHSV(h, l, s));
  EXPECT_EQ(h, 5);
  EXPECT_EQ(s, 7);
  EXPECT_TRUE(CColor::FromRGBA(0, 0, 0, 255).GetHLS(h, l, s));

  uint8_t r, g, b;
  // 360 degrees is the same hue as 0, so it must land in the red sector and not fall outside the
  // last one.
  ku::HsvToRgb(360.0, 1.0, 1.0, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 0, 0}));
  ku::HsvToRgb(120.0, 1.0, 1.0, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 255, 0}));
  ku::HsvToRgb(std::numeric_limits<double>::quiet_NaN(), 1.0, 0.5, r, g, b);  // no sector: V, V, V
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{127, 127, 127}));
  // With saturation 0 the hue of -1 is not used, and the lightness alone gives 0.25 * 255 = 63.75,
  // truncated to 63.
  ku::HlsToRgb(-1.0, 0.25, 0.0, r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{63, 63, 63}));
}

TEST(ColorNames, TableAndLookup) {
  EXPECT_EQ(CColor::GetNamedColorCount(), 140);
  EXPECT_STREQ(CColor::GetNamedColorName(0), "AliceBlue");
  EXPECT_STREQ(CColor::GetNamedColorName(139), "YellowGreen");
  // Valid indices run from 0 to 139; just outside either end the answer is null, so a caller has
  // to test it before building a string.
  EXPECT_EQ(CColor::GetNamedColorName(140), nullptr);
  EXPECT_EQ(CColor::GetNamedColorName(-1), nullptr);

  // Every name finds itself, apart from the two later duplicates of earlier values.
  for (int32_t i = 0; i < CColor::GetNamedColorCount(); ++i) {
    const std::string name = CColor::GetNamedColorName(i);
    CColor c;
    ASSERT_TRUE(c.FromName(name.c_str())) << name;
    EXPECT_EQ(c.GetAlpha(), 255);
    // Aqua and Cyan share one value, as do Fuchsia and Magenta. The search by value can return
    // just one name for each pair, and it is the earlier in the table.
    const std::string expected = name == "Cyan" ? "Aqua" : name == "Magenta" ? "Fuchsia" : name;
    EXPECT_EQ(c.GetNearestColorName(), expected);
  }
}

TEST(ColorNames, FromNameAndHex) {
  // Names match regardless of case but in full, so the trailing space in "Red " spoils it. Other
  // text must be three or six hex digits after any leading number signs shown here; a short form
  // doubles its digits, so F0A means FF 00 AA, or 255, 0, 170.
  const struct {
    const char* text;
    bool ok;
    Rgba rgba;
  } cases[] = {
      {"darkgoldenrod", true, {184, 134, 11, 255}}, {"#F0A", true, {255, 0, 170, 255}},
      {"##00ff00", true, {0, 255, 0, 255}},         {"LIGHTGREY", true, {211, 211, 211, 255}},
      {"a1B2c3", true, {0xA1, 0xB2, 0xC3, 255}},    {"12345", false, {}},
      {"Lightgray", false, {}},                     {"#", false, {}},
      {"", false, {}},                              {"12g", false, {}},
      {"1234567", false, {}},                       {"Red ", false, {}},
  };
  for (const auto& c : cases) {
    // Starts with a recognisable colour to prove that a failed lookup changes nothing.
    CColor color = CColor::FromRGBA(1, 2, 3, 4);
    EXPECT_EQ(color.FromName(c.text), c.ok) << c.text;
    ExpectColor(color, c.ok ? c.rgba : Rgba{1, 2, 3, 4});
  }
  CColor color;
  EXPECT_FALSE(color.FromName(u"\u00e9\u00e9\u00e9"));  // three units, six UTF-8 bytes, no digits
  // Alpha plays no part in the distance: a fully transparent near-red still finds Red.
  EXPECT_STREQ(CColor::FromRGBA(250, 2, 1, 0).GetNearestColorName(), "Red");
  EXPECT_STREQ(CColor::FromRGBA(0, 255, 255, 9).GetNearestColorName(), "Aqua");
}

TEST(ColorDrawing, AxisColoursAndFadeFactor) {
  EXPECT_DOUBLE_EQ(ku::GetAxisFadeFactor(), 0.7);
  EXPECT_DOUBLE_EQ(ku::ComputeAxisFadeFactor(), 0.7);
  ExpectColor(ku::GetAxisColorX(), {255, 0, 0, 255});
  // A factor above 1 saturates at 255 instead of wrapping, and the 0.5 below leaves alpha at 255.
  ExpectColor(ku::GetExtraColorB(2.0), {0, 255, 255, 255});
  ExpectColor(ku::GetAxisColorZ(0.5), {0, 0, 127, 255});
  ExpectColor(ku::PaleAxisColorX, {255, 127, 127, 255});
  ExpectColor(ku::PaleAxisColorZ, {127, 127, 255, 255});

  ku::SetAxisColorX(CColor::FromRGBA(1, 2, 3, 255));
  // The computed factor is 0.7 while the colours have their defaults and 1.0 once one differs. The
  // second change differs in alpha by a single step, so alpha counts in the comparison.
  EXPECT_DOUBLE_EQ(ku::ComputeAxisFadeFactor(), 1.0);
  ku::SetAxisColorX(ku::DefaultAxisColorX);
  ku::SetExtraColorA(CColor::FromRGBA(255, 0, 255, 254));
  EXPECT_DOUBLE_EQ(ku::ComputeAxisFadeFactor(), 1.0);
  ku::SetExtraColorA(ku::DefaultExtraColorA);
  EXPECT_DOUBLE_EQ(ku::ComputeAxisFadeFactor(), 0.7);
  ku::SetAxisFadeFactor(0.25);
  EXPECT_DOUBLE_EQ(ku::GetAxisFadeFactor(), 0.25);
  // Restores the stored factor, since later code in this process would otherwise see 0.25. The
  // checks above are non-fatal, so a failed one doesn't skip the restoring calls.
  ku::SetAxisFadeFactor(0.7);
}

// Two rows of two 32-bit pixels (blue, green, red, alpha) with four bytes of row padding.
struct PixelBuffer32 {
  // Two pixels of four bytes plus four bytes of padding.
  static constexpr int32_t kStride = 12;
  uint8_t bytes[24] = {0,   0, 255, 11, 128, 128, 128, 22, 0xEE, 0xEE, 0xEE, 0xEE,
                       255, 0, 0,   33, 0,   0,   255, 44, 0xEE, 0xEE, 0xEE, 0xEE};
  std::vector<int> Pixel(int index) const {
    // Index 3 is row 1, column 1: 12 + 4 = byte 16. The division picks the row, so the padding is
    // stepped over.
    const uint8_t* p = bytes + (index / 2) * kStride + (index % 2) * 4;
    return {p[2], p[1], p[0], p[3]};  // red, green, blue, alpha
  }
  // The padding lies at bytes 8 to 11 and 20 to 23. A loop that treats the buffer as one run of
  // pixels would overwrite the first of these.
  bool PaddingIntact() const {
    return std::memcmp(bytes + 8, "\xEE\xEE\xEE\xEE", 4) == 0 && std::memcmp(bytes + 20, "\xEE\xEE\xEE\xEE", 4) == 0;
  }
};

TEST(ColorPixels, AdjustPixelsHls) {
  uint8_t red24[3] = {0, 0, 255};  // blue, green, red
  // Relative mode adds 180 degrees to red's hue of 0, which gives cyan.
  ASSERT_TRUE(ku::AdjustPixelsHls(red24, 1, 1, 24, 0, 180.0, 0.0, 0.0, true));
  EXPECT_EQ((std::vector<int>{red24[2], red24[1], red24[0]}), (std::vector<int>{0, 255, 255}));

  PixelBuffer32 buffer;
  ASSERT_TRUE(ku::AdjustPixelsHls(buffer.bytes, 2, 2, 32, PixelBuffer32::kStride, 0.0, -1.0, 0.0, true));
  // At lightness 0.01 and full saturation the largest channel is 0.02 * 255 = 5.1, truncated to 5.
  // The grey pixel has no saturation and gets 0.01 * 255 = 2.55 in every channel, hence 2. Alpha
  // is left alone.
  EXPECT_EQ(buffer.Pixel(0), (std::vector<int>{5, 0, 0, 11}));  // lightness stops at 0.01
  EXPECT_EQ(buffer.Pixel(1), (std::vector<int>{2, 2, 2, 22}));
  EXPECT_EQ(buffer.Pixel(2), (std::vector<int>{0, 0, 5, 33}));
  EXPECT_EQ(buffer.Pixel(3), (std::vector<int>{5, 0, 0, 44}));
  EXPECT_TRUE(buffer.PaddingIntact());

  PixelBuffer32 absolute;  // absolute hue 120 turns every coloured pixel green, greys stay grey
  // 480 wraps to 120. Just the hue is absolute here: the zeros for lightness and saturation still
  // act as deltas, otherwise the pixels would turn black.
  ASSERT_TRUE(ku::AdjustPixelsHls(absolute.bytes, 2, 2, 32, PixelBuffer32::kStride, 480.0, 0.0, 0.0, false));
  EXPECT_EQ(absolute.Pixel(0), (std::vector<int>{0, 255, 0, 11}));
  EXPECT_EQ(absolute.Pixel(1), (std::vector<int>{128, 128, 128, 22}));
  EXPECT_EQ(absolute.Pixel(2), (std::vector<int>{0, 255, 0, 33}));

  uint8_t rgb[3] = {255, 0, 0};
  // This function takes its bytes as red, green, blue, the reverse of the pixel buffers.
  ku::AdjustColorHls(rgb, {180.0, 0.0, 0.0}, true);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0, 255, 255}));
  // Bringing a hue into range by repeated subtraction would never end for infinity. The resulting
  // colour is not checked.
  ku::AdjustColorHls(rgb, {std::numeric_limits<double>::infinity(), 0.0, 0.0}, true);  // must return

  EXPECT_FALSE(ku::AdjustPixelsHls(buffer.bytes, 2, 2, 16, 0, 0.0, 0.0, 0.0, true));
  // With no rows there is nothing to touch, so a null buffer is accepted; with pixels to process
  // it is refused.
  EXPECT_TRUE(ku::AdjustPixelsHls(nullptr, 2, 0, 24, 0, 0.0, 0.0, 0.0, true));
  EXPECT_FALSE(ku::AdjustPixelsHls(nullptr, 2, 2, 24, 0, 0.0, 0.0, 0.0, true));
}

TEST(ColorPixels, ComputeHlsAdjustmentTurnsOneColourIntoTheOther) {
  const CColor red = CColor::FromRGBA(255, 0, 0, 255);
  const CColor blue = CColor::FromRGBA(0, 0, 255, 255);
  const CColor grey = CColor::FromRGBA(128, 128, 128, 255);
  const CColor darkGrey = CColor::FromRGBA(64, 64, 64, 255);

  ku::HlsAdjustment a = ku::ComputeHlsAdjustment(red, blue, true);
  // A relative hue is target minus source, 240 - 0 here and 0 - 240 the other way round. In
  // absolute mode it is the target's own hue.
  EXPECT_DOUBLE_EQ(a.hue, 240.0);
  EXPECT_DOUBLE_EQ(a.saturationDelta, 0.0);
  a = ku::ComputeHlsAdjustment(blue, red, true);
  EXPECT_DOUBLE_EQ(a.hue, -240.0);
  a = ku::ComputeHlsAdjustment(blue, red, false);
  EXPECT_DOUBLE_EQ(a.hue, 0.0);
  a = ku::ComputeHlsAdjustment(red, grey, true);
  EXPECT_DOUBLE_EQ(a.hue, 0.0);
  EXPECT_DOUBLE_EQ(a.saturationDelta, -1.0);
  a = ku::ComputeHlsAdjustment(grey, darkGrey, true);
  EXPECT_DOUBLE_EQ(a.saturationDelta, 0.0);
  EXPECT_NEAR(a.lightnessDelta, -64 / 255.0, 1e-6);
  a = ku::ComputeHlsAdjustment(grey, CColor::FromRGBA(0, 255, 0, 255), true);
  // Grey counts as hue 0 when the difference is formed, although its converted hue is -1. This is
  // where the missing degree in the loop below comes from.
  EXPECT_DOUBLE_EQ(a.hue, 120.0);
  EXPECT_DOUBLE_EQ(a.saturationDelta, 1.0);

  for (bool relative : {true, false}) {
    for (const auto& [from, to] : {std::pair{red, blue}, std::pair{blue, red}, std::pair{grey, red}, std::pair{red, grey}}) {
      // A grey pixel's hue is -1, so a relative adjustment of it lands one degree short.
      if (relative && from.IsGrey() && !to.IsGrey()) continue;
      const ku::HlsAdjustment adjustment = ku::ComputeHlsAdjustment(from, to, relative);
      // 24-bit pixels store blue first, so the channels go in and are compared in reverse.
      uint8_t bgr[3] = {from.GetBlue(), from.GetGreen(), from.GetRed()};
      ku::AdjustPixelsHls(bgr, 1, 1, 24, 0, adjustment.hue, adjustment.lightnessDelta, adjustment.saturationDelta,
                          relative);
      EXPECT_NEAR(bgr[2], to.GetRed(), 1);
      EXPECT_NEAR(bgr[1], to.GetGreen(), 1);
      EXPECT_NEAR(bgr[0], to.GetBlue(), 1);
    }
  }
}

TEST(ColorPixels, RecolorPixelsByKey) {
  // Key and replacements are given as red, green, blue, although the pixels are stored the other
  // way round.
  const uint8_t key[3] = {255, 0, 0};
  const uint8_t match[3] = {1, 2, 3};
  const uint8_t other[3] = {7, 8, 9};
  PixelBuffer32 buffer;
  ASSERT_TRUE(ku::RecolorPixelsByKey(buffer.bytes, 2, 2, 32, PixelBuffer32::kStride, key, match, other));
  EXPECT_EQ(buffer.Pixel(0), (std::vector<int>{1, 2, 3, 11}));
  EXPECT_EQ(buffer.Pixel(1), (std::vector<int>{7, 8, 9, 22}));
  EXPECT_EQ(buffer.Pixel(2), (std::vector<int>{7, 8, 9, 33}));  // blue, not the key
  EXPECT_EQ(buffer.Pixel(3), (std::vector<int>{1, 2, 3, 44}));
  EXPECT_TRUE(buffer.PaddingIntact());

  // The second pixel misses the key by one step of red and gets the other colour, so the match is
  // exact. The replacements appear reversed in the raw bytes.
  uint8_t row24[6] = {0, 0, 255, 0, 0, 254};
  ASSERT_TRUE(ku::RecolorPixelsByKey(row24, 2, 1, 24, 0, key, match, other));
  EXPECT_EQ((std::vector<int>(row24, row24 + 6)), (std::vector<int>{3, 2, 1, 9, 8, 7}));
  EXPECT_FALSE(ku::RecolorPixelsByKey(row24, 2, 1, 8, 0, key, match, other));
}

}  // namespace color_test
