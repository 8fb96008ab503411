/*
 * Converts colours between byte channels, HLS and HSV, and builds name lookup, blending,
 * brightness changes and in-place recolouring of pixel buffers on those conversions. Hue is in
 * degrees, the other components are fractions from 0 to 1, and a hue of -1 marks a grey, which has
 * no hue. The pixel routines share one walker over the buffer, and the HLS one takes an adjustment
 * that can be computed from a pair of sample colours. The axis and extra colours, their fade
 * factor and one float buffer are process-wide variables changed without locking, so concurrent
 * callers must synchronise themselves.
 */
#include "Color.h"

#include "CharTables.h"
#include "Random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kestor::utils {
namespace {

// One row of the name table. The name points at a string literal, so the lookup functions can hand
// it out with no ownership to pass on.
struct NamedColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  const char* name;
};

// Values of the CSS Level 3 keywords; order matters for the nearest-name ties.
constexpr NamedColor kNamedColors[] = {
    {240, 248, 255, "AliceBlue"},
    {250, 235, 215, "AntiqueWhite"},
    {0, 255, 255, "Aqua"},
    {127, 255, 212, "Aquamarine"},
    {240, 255, 255, "Azure"},
    {245, 245, 220, "Beige"},
    {255, 228, 196, "Bisque"},
    {0, 0, 0, "Black"},
    {255, 235, 205, "BlanchedAlmond"},
    {0, 0, 255, "Blue"},
    {138, 43, 226, "BlueViolet"},
    {165, 42, 42, "Brown"},
    {222, 184, 135, "BurlyWood"},
    {95, 158, 160, "CadetBlue"},
    {127, 255, 0, "Chartreuse"},
    {210, 105, 30, "Chocolate"},
    {255, 127, 80, "Coral"},
    {100, 149, 237, "CornflowerBlue"},
    {255, 248, 220, "Cornsilk"},
    {220, 20, 60, "Crimson"},
    {0, 255, 255, "Cyan"},
    {0, 0, 139, "DarkBlue"},
    {0, 139, 139, "DarkCyan"},
    {184, 134, 11, "DarkGoldenrod"},
    {169, 169, 169, "DarkGray"},
    {0, 100, 0, "DarkGreen"},
    {189, 183, 107, "DarkKhaki"},
    {139, 0, 139, "DarkMagenta"},
    {85, 107, 47, "DarkOliveGreen"},
    {255, 140, 0, "DarkOrange"},
    {153, 50, 204, "DarkOrchid"},
    {139, 0, 0, "DarkRed"},
    {233, 150, 122, "DarkSalmon"},
    {143, 188, 143, "DarkSeaGreen"},
    {72, 61, 139, "DarkSlateBlue"},
    {47, 79, 79, "DarkSlateGray"},
    {0, 206, 209, "DarkTurquoise"},
    {148, 0, 211, "DarkViolet"},
    {255, 20, 147, "DeepPink"},
    {0, 191, 255, "DeepSkyBlue"},
    {105, 105, 105, "DimGray"},
    {30, 144, 255, "DodgerBlue"},
    {178, 34, 34, "FireBrick"},
    {255, 250, 240, "FloralWhite"},
    {34, 139, 34, "ForestGreen"},
    {255, 0, 255, "Fuchsia"},
    {220, 220, 220, "Gainsboro"},
    {248, 248, 255, "GhostWhite"},
    {255, 215, 0, "Gold"},
    {218, 165, 32, "Goldenrod"},
    {128, 128, 128, "Gray"},
    {0, 128, 0, "Green"},
    {173, 255, 47, "GreenYellow"},
    {240, 255, 240, "Honeydew"},
    {255, 105, 180, "HotPink"},
    {205, 92, 92, "IndianRed"},
    {75, 0, 130, "Indigo"},
    {255, 255, 240, "Ivory"},
    {240, 230, 140, "Khaki"},
    {230, 230, 250, "Lavender"},
    {255, 240, 245, "LavenderBlush"},
    {124, 252, 0, "LawnGreen"},
    {255, 250, 205, "LemonChiffon"},
    {173, 216, 230, "LightBlue"},
    {240, 128, 128, "LightCoral"},
    {224, 255, 255, "LightCyan"},
    {250, 250, 210, "LightGoldenrodYellow"},
    {144, 238, 144, "LightGreen"},
    {211, 211, 211, "LightGrey"},
    {255, 182, 193, "LightPink"},
    {255, 160, 122, "LightSalmon"},
    {32, 178, 170, "LightSeaGreen"},
    {135, 206, 250, "LightSkyBlue"},
    {119, 136, 153, "LightSlateGray"},
    {176, 196, 222, "LightSteelBlue"},
    {255, 255, 224, "LightYellow"},
    {0, 255, 0, "Lime"},
    {50, 205, 50, "LimeGreen"},
    {250, 240, 230, "Linen"},
    {255, 0, 255, "Magenta"},
    {128, 0, 0, "Maroon"},
    {102, 205, 170, "MediumAquamarine"},
    {0, 0, 205, "MediumBlue"},
    {186, 85, 211, "MediumOrchid"},
    {147, 112, 219, "MediumPurple"},
    {60, 179, 113, "MediumSeaGreen"},
    {123, 104, 238, "MediumSlateBlue"},
    {0, 250, 154, "MediumSpringGreen"},
    {72, 209, 204, "MediumTurquoise"},
    {199, 21, 133, "MediumVioletRed"},
    {25, 25, 112, "MidnightBlue"},
    {245, 255, 250, "MintCream"},
    {255, 228, 225, "MistyRose"},
    {255, 228, 181, "Moccasin"},
    {255, 222, 173, "NavajoWhite"},
    {0, 0, 128, "Navy"},
    {253, 245, 230, "OldLace"},
    {128, 128, 0, "Olive"},
    {107, 142, 35, "OliveDrab"},
    {255, 165, 0, "Orange"},
    {255, 69, 0, "OrangeRed"},
    {218, 112, 214, "Orchid"},
    {238, 232, 170, "PaleGoldenrod"},
    {152, 251, 152, "PaleGreen"},
    {175, 238, 238, "PaleTurquoise"},
    {219, 112, 147, "PaleVioletRed"},
    {255, 239, 213, "PapayaWhip"},
    {255, 218, 185, "PeachPuff"},
    {205, 133, 63, "Peru"},
    {255, 192, 203, "Pink"},
    {221, 160, 221, "Plum"},
    {176, 224, 230, "PowderBlue"},
    {128, 0, 128, "Purple"},
    {255, 0, 0, "Red"},
    {188, 143, 143, "RosyBrown"},
    {65, 105, 225, "RoyalBlue"},
    {139, 69, 19, "SaddleBrown"},
    {250, 128, 114, "Salmon"},
    {244, 164, 96, "SandyBrown"},
    {46, 139, 87, "SeaGreen"},
    {255, 245, 238, "Seashell"},
    {160, 82, 45, "Sienna"},
    {192, 192, 192, "Silver"},
    {135, 206, 235, "SkyBlue"},
    {106, 90, 205, "SlateBlue"},
    {112, 128, 144, "SlateGray"},
    {255, 250, 250, "Snow"},
    {0, 255, 127, "SpringGreen"},
    {70, 130, 180, "SteelBlue"},
    {210, 180, 140, "Tan"},
    {0, 128, 128, "Teal"},
    {216, 191, 216, "Thistle"},
    {255, 99, 71, "Tomato"},
    {64, 224, 208, "Turquoise"},
    {238, 130, 238, "Violet"},
    {245, 222, 179, "Wheat"},
    {255, 255, 255, "White"},
    {245, 245, 245, "WhiteSmoke"},
    {255, 255, 0, "Yellow"},
    {154, 205, 50, "YellowGreen"},
};
// GetNamedColorName checks its index against the declared count and then indexes this table, so
// the two must agree. Adding or removing a row without changing the count stops the build here.
static_assert(std::size(kNamedColors) == static_cast<std::size_t>(CColor::GetNamedColorCount()));

// Up to the text's first NUL, ASCII letters folded, as kestor_ustring::CompareNoCase compares.
bool EqualsNameNoCase(const kestor_ustring& text, const char* name) noexcept {
  // Declared outside the loop because the position where the text ended decides the result below.
  std::size_t i = 0;
  for (; i < text.size() && text[i] != u'\0'; ++i) {
    // The end of the name is tested first, so a longer text fails without reading past the
    // literal: "Redx" against "Red" stops at index 3.
    if (name[i] == '\0' || AsciiToLower(text[i]) != AsciiToLower(static_cast<char16_t>(name[i]))) return false;
  }
  // The text has ended, so the name must end here too: "Gre" against "Green" stops at index 3,
  // finds another letter and fails. An empty text therefore matches no name in the table.
  return name[i] == '\0';
}

// Returns 0 to 15, or -1 for a unit that is not an ASCII hex digit; ParseHex relies on the
// negative value to reject the text.
int HexDigitValue(char16_t unit) noexcept {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// Hue in degrees from fractions whose maximum is `maximum` and span `delta` (non-zero).
double HueOf(double red, double green, double blue, double maximum, double delta) noexcept {
  // The largest channel picks a base of 0, 2 or 4 sixths of the circle, and the difference of the
  // other two, divided by the span, moves at most one sixth either way.
  double hue;
  // Exact comparison works because the maximum is a copy of one of the three values. On a tie the
  // branches agree: yellow (1, 1, 0) gives 1 here, and the green branch would give 2 - 1 = 1.
  if (red == maximum) {
    hue = (green - blue) / delta;
  } else if (green == maximum) {
    hue = 2.0 + (blue - red) / delta;
  } else {
    hue = 4.0 + (red - green) / delta;
  }
  hue *= 60.0;
  // Only the red branch can go negative, when blue exceeds green. Crimson (220, 20, 60) gives (20
  // - 60) / 200 = -0.2, so -12 degrees, which becomes 348.
  if (ColorLessBeyondTolerance(hue, 0.0)) hue += 360.0;
  return hue;
}

// Into [-0.001, 360.001) by whole turns. Huge or infinite hues would never get there by
// subtraction, so they take the remainder first.
double WrapHue(double hue) noexcept {
  // The negated test also catches NaN. The remainder keeps the sign, so the first loop may still
  // be needed: -1000000 becomes -280 and then 80.
  if (!(std::fabs(hue) < 1e6)) hue = std::fmod(hue, 360.0);
  while (ColorLessBeyondTolerance(hue, 0.0)) hue += 360.0;
  while (ColorGreaterBeyondTolerance(hue, 360.0)) hue -= 360.0;
  return hue;
}

// Handed out by ToFloats when the caller passes no buffer; the next such call overwrites the
// values.
float g_sharedFloats[4];

// Constant initialisation gives these variables their values before any dynamic initialiser runs,
// so static objects in other files can already read them.
constinit CColor g_axisColorX = DefaultAxisColorX;
constinit CColor g_axisColorY = DefaultAxisColorY;
constinit CColor g_axisColorZ = DefaultAxisColorZ;
constinit CColor g_extraColorA = DefaultExtraColorA;
constinit CColor g_extraColorB = DefaultExtraColorB;
// Matches what ComputeAxisFadeFactor yields while all five colours are at their defaults.
constinit double g_axisFadeFactor = 0.7;

// A factor below 1 becomes the new HSV value; it is not multiplied with the old one. At 0.7, a
// colour whose largest channel is 0.5 gets brighter, and the result is opaque because
// SetBrightness drops alpha.
CColor Faded(CColor color, double factor) noexcept {
  if (factor >= 1.0) return color;
  color.SetBrightness(factor);
  return color;
}

// Calls `adjust` (red, green, blue) for every pixel of a 24- or 32-bit buffer.
template <typename Adjust>
bool ForEachPixel(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                  Adjust&& adjust) noexcept {
  // Returning false means that no pixel was touched, so callers can treat it as a rejected format
  // or buffer.
  if (bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  // Tested before the pointer, so an empty image succeeds even with a null buffer.
  if (width <= 0 || height <= 0) return true;
  if (pixels == nullptr) return false;
  const std::ptrdiff_t bytesPerPixel = bitsPerPixel / 8;
  // The stride is in bytes. Zero means rows without padding, so 5 pixels of 24 bits step by 15
  // bytes; rows padded to a boundary need their real stride. A negative stride walks backwards
  // through memory, and then the pointer must be at the row stored last.
  const std::ptrdiff_t rowStep = stride != 0 ? stride : static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
  for (int32_t y = 0; y < height; ++y) {
    // The product is computed in ptrdiff_t, so on 64-bit platforms large images do not overflow
    // 32-bit arithmetic.
    uint8_t* pixel = pixels + y * rowStep;
    // Pixels are stored blue, green, red, hence the reversed indices. A fourth byte is skipped and
    // keeps its value.
    for (int32_t x = 0; x < width; ++x, pixel += bytesPerPixel) adjust(pixel[2], pixel[1], pixel[0]);
  }
  return true;
}

}  // namespace

// --- colour models ----------------------------------------------------------------------------

void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& lightness, double& saturation) noexcept {
  // Lightness is the midpoint of the largest and smallest channel, and saturation is their span
  // relative to the widest span possible at that lightness. Pure red has extremes 1 and 0, which
  // gives lightness 0.5 and saturation 1.
  const double r = ByteToFraction(red);
  const double g = ByteToFraction(green);
  const double b = ByteToFraction(blue);
  const double maximum = std::max({r, g, b});
  const double minimum = std::min({r, g, b});
  lightness = (maximum + minimum) / 2.0;
  // Greys leave before the divisions: their span is zero, and for white the divisor 2 - maximum -
  // minimum would be zero as well.
  if (ColorNearlyEqual(maximum, minimum)) {
    saturation = 0.0;
    hue = -1.0;
    return;
  }
  const double delta = maximum - minimum;
  // The two formulas meet at lightness 0.5. LightCoral (240, 128, 128) is lighter than that, so it
  // uses the second: 112 / (510 - 368), about 0.79.
  saturation = ColorLessOrNearlyEqual(lightness, 0.5) ? delta / (maximum + minimum) : delta / (2.0 - maximum - minimum);
  hue = HueOf(r, g, b, maximum, delta);
}

// Gives one channel as a function of hue: it climbs from m1 to m2 over the first 60 degrees, stays
// at m2 up to 180, falls back to m1 by 240 and stays there.
double HlsValue(double m1, double m2, double hue) noexcept {
  // Corrects by one turn only. That covers a hue from 0 to 360 shifted by 120 either way; a hue
  // further out has to go through WrapHue first.
  if (ColorGreaterBeyondTolerance(hue, 360.0)) hue -= 360.0;
  if (ColorLessBeyondTolerance(hue, 0.0)) hue += 360.0;
  if (ColorLessBeyondTolerance(hue, 60.0)) return m1 + (m2 - m1) * hue / 60.0;
  if (ColorLessBeyondTolerance(hue, 180.0)) return m2;
  if (ColorLessBeyondTolerance(hue, 240.0)) return m1 + (m2 - m1) * (240.0 - hue) / 60.0;
  return m1;
}

// m2 is the largest channel and m1 the smallest; they sum to twice the lightness. Hue 0, lightness
// 0.5 and saturation 1 give m2 = 1 and m1 = 0. Red is then read at 120 degrees as 1, green at 0 as
// 0 and blue at 240 as 0, which is pure red.
void HlsToRgb(double hue, double lightness, double saturation, uint8_t& red, uint8_t& green, uint8_t& blue) noexcept {
  const double m2 = ColorLessBeyondTolerance(lightness, 0.5) ? lightness * (1.0 + saturation)
                                                             : lightness + saturation - lightness * saturation;
  const double m1 = 2.0 * lightness - m2;
  // A grey needs no hue, so the marker -1 from RgbToHls does no harm here.
  if (ColorNearlyEqual(saturation, 0.0)) {
    red = green = blue = FractionToByte(lightness);
    return;
  }
  red = FractionToByte(HlsValue(m1, m2, hue + 120.0));
  green = FractionToByte(HlsValue(m1, m2, hue));
  blue = FractionToByte(HlsValue(m1, m2, hue - 120.0));
}

void RgbToHsv(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& saturation, double& value) noexcept {
  const double r = ByteToFraction(red);
  const double g = ByteToFraction(green);
  const double b = ByteToFraction(blue);
  const double maximum = std::max({r, g, b});
  const double minimum = std::min({r, g, b});
  value = maximum;
  // Black would divide by zero, so it is given saturation 0.
  saturation = ColorNearlyEqual(maximum, 0.0) ? 0.0 : (maximum - minimum) / maximum;
  // Zero saturation means a zero span, which HueOf must not receive; the marker -1 is stored
  // instead.
  hue = ColorNearlyEqual(saturation, 0.0) ? -1.0 : HueOf(r, g, b, maximum, maximum - minimum);
}

void HsvToRgb(double hue, double saturation, double value, uint8_t& red, uint8_t& green, uint8_t& blue) noexcept {
  double r = value;
  double g = value;
  double b = value;
  // Without saturation all three channels stay at the value, and the hue, possibly -1, is not
  // read.
  if (!ColorNearlyEqual(saturation, 0.0)) {
    // A full turn belongs to sector 0. Left at 360 it would give sector 6, which no case covers,
    // and the colour would come out grey.
    if (ColorNearlyEqual(hue, 360.0)) hue = 0.0;
    const double h = hue / 60.0;
    const double sector = std::trunc(h);  // NaN and out-of-range sectors give V, V, V
    const double f = h - sector;
    const double p = value * (1.0 - saturation);
    const double q = value * (1.0 - saturation * f);
    // p is the smallest channel, q falls and t rises across the sector. Hue 90 with saturation and
    // value 1 gives sector 1 and f = 0.5, so red is q = 0.5, green 1 and blue 0.
    const double t = value * (1.0 - saturation * (1.0 - f));
    // The range check must come before the cast, since converting NaN or an oversized double to
    // int is undefined behaviour.
    if (sector >= 0.0 && sector <= 5.0) {
      switch (static_cast<int>(sector)) {
        case 0: r = value, g = t, b = p; break;
        case 1: r = q, g = value, b = p; break;
        case 2: r = p, g = value, b = t; break;
        case 3: r = p, g = q, b = value; break;
        case 4: r = t, g = p, b = value; break;
        default: r = value, g = p, b = q; break;
      }
    }
  }
  red = FractionToByte(r);
  green = FractionToByte(g);
  blue = FractionToByte(b);
}

// --- CColor -----------------------------------------------------------------------------------

CColor CColor::FromHLS(double hue, double lightness, double saturation) noexcept {
  // HLS carries no alpha, so the result is opaque.
  uint8_t r, g, b;
  HlsToRgb(hue, lightness, saturation, r, g, b);
  return FromRGBA(r, g, b, 255);
}

CColor CColor::FromHSV(double hue, double saturation, double value) noexcept {
  uint8_t r, g, b;
  HsvToRgb(hue, saturation, value, r, g, b);
  return FromRGBA(r, g, b, 255);
}

// Alpha is random too, so the result is usually translucent. Separate statements fix the order of
// the draws, which would be unspecified for function arguments.
CColor CColor::Random() noexcept {
  const double red = RandomDouble(0.0, 1.0);
  const double green = RandomDouble(0.0, 1.0);
  const double blue = RandomDouble(0.0, 1.0);
  const double alpha = RandomDouble(0.0, 1.0);
  return FromFloats(red, green, blue, alpha);
}

float* CColor::ToFloats(float* rgba) const noexcept {
  // A caller's own buffer needs room for four floats, in the order red, green, blue, alpha.
  if (rgba == nullptr) rgba = g_sharedFloats;
  rgba[0] = GetRedFraction();
  rgba[1] = GetGreenFraction();
  rgba[2] = GetBlueFraction();
  rgba[3] = GetAlphaFraction();
  return rgba;
}

// t is the weight of the first colour: 1 gives the first, 0 the second, and 0.25 a quarter of the
// first. Alpha is mixed as an independent channel and does not weight the others.
CColor CColor::Blend(CColor first, CColor second, double t) noexcept {
  const double u = 1.0 - t;
  return FromFloats(first.GetRedFraction() * t + second.GetRedFraction() * u,
                    first.GetGreenFraction() * t + second.GetGreenFraction() * u,
                    first.GetBlueFraction() * t + second.GetBlueFraction() * u,
                    first.GetAlphaFraction() * t + second.GetAlphaFraction() * u);
}

// Puts this colour on top of the other and keeps the result in this object. Fully opaque and fully
// transparent colours return early, so they involve no rounding.
void CColor::CompositeOver(CColor other) noexcept {
  const uint8_t alpha = GetAlpha();
  if (alpha == 255) return;
  if (alpha == 0) {
    *this = other;
    return;
  }
  // c + (b - c)(1 - a) rather than c a + b (1 - a): equal channels stay exactly as they are, where
  // the two rounded products could truncate one step lower.
  const double u = 1.0 - static_cast<double>(ByteToFraction(alpha));
  const auto over = [u](float c, float b) { return c + (static_cast<double>(b) - c) * u; };
  SetFloats(over(GetRedFraction(), other.GetRedFraction()), over(GetGreenFraction(), other.GetGreenFraction()),
            over(GetBlueFraction(), other.GetBlueFraction()), over(GetAlphaFraction(), other.GetAlphaFraction()));
}

// Multiplies the three colour channels and keeps alpha, unlike SetBrightness and MakeGrey, which
// leave an opaque colour.
void CColor::Scale(double factor) noexcept {
  const float f = static_cast<float>(factor);
  const uint8_t alpha = GetAlpha();
  SetRGBA(FractionToByte(GetRedFraction() * f), FractionToByte(GetGreenFraction() * f),
          FractionToByte(GetBlueFraction() * f), alpha);
}

void CColor::MakeGrey() noexcept {
  const uint8_t grey = FractionToByte(GetGrey());
  SetRGBA(grey, grey, grey, 255);
}

// Replaces the HSV value and keeps hue and saturation, so the channels keep their proportions.
// Black has no proportions to keep: with 0.7 it turns into a grey of that level. Alpha becomes
// 255.
void CColor::SetBrightness(double value) noexcept {
  double hue, saturation, oldValue;
  RgbToHsv(GetRed(), GetGreen(), GetBlue(), hue, saturation, oldValue);
  *this = FromHSV(hue, saturation, value);
}

// The usual luma weights; they add up to 1, so white gives 1 and a grey gives its own level.
double CColor::GetGrey() const noexcept {
  return 0.299 * GetRedFraction() + 0.587 * GetGreenFraction() + 0.114 * GetBlueFraction();
}

// This is the same quantity as the HSV value, so it reads back what SetBrightness set, within the
// rounding to bytes.
double CColor::GetBrightness() const noexcept {
  return std::max({GetRedFraction(), GetGreenFraction(), GetBlueFraction()});
}

bool CColor::GetHLS(double& hue, double& lightness, double& saturation) const noexcept {
  // On false the three outputs are not written, so callers must check the result before using
  // them. GetHSV follows the same rule.
  if (m_packed == 0) return false;
  RgbToHls(GetRed(), GetGreen(), GetBlue(), hue, lightness, saturation);
  return true;
}

bool CColor::GetHSV(double& hue, double& saturation, double& value) const noexcept {
  if (m_packed == 0) return false;
  RgbToHsv(GetRed(), GetGreen(), GetBlue(), hue, saturation, value);
  return true;
}

const char* CColor::GetNamedColorName(int32_t index) noexcept {
  // Both ends are checked, so a caller can also count upwards until it gets null.
  if (index < 0 || index >= GetNamedColorCount()) return nullptr;
  return kNamedColors[index].name;
}

// Tries the names first and hex digits second. A match sets alpha to 255, and when both fail the
// colour keeps its old value.
bool CColor::FromName(const kestor_ustring& text) noexcept {
  for (const NamedColor& named : kNamedColors) {
    if (EqualsNameNoCase(text, named.name)) {
      SetRGBA(named.red, named.green, named.blue, 255);
      return true;
    }
  }
  return ParseHex(text);
}

bool CColor::ParseHex(const kestor_ustring& text) noexcept {
  std::size_t start = 0;
  while (start < text.size() && text[start] == u'#') ++start;
  // Only ASCII digits qualify, so counting units is counting the bytes of the UTF-8 form.
  const std::size_t length = text.size() - start;
  // Checked after the leading # signs are skipped, so "F80", "#F80" and "##F80" are all accepted,
  // while eight digits with an alpha are not.
  if (length != 3 && length != 6) return false;
  int digits[6];
  for (std::size_t i = 0; i < 6; ++i) {
    // With three digits, i / 2 reads each one twice: "#F80" is taken as FF, 88, 00, which is 255,
    // 136, 0.
    const int digit = HexDigitValue(text[start + (length == 3 ? i / 2 : i)]);
    if (digit < 0) return false;
    digits[i] = digit;
  }
  // Reached only once all six digits are valid, so a bad digit leaves the colour unchanged.
  SetRGBA(static_cast<uint8_t>(digits[0] * 16 + digits[1]), static_cast<uint8_t>(digits[2] * 16 + digits[3]),
          static_cast<uint8_t>(digits[4] * 16 + digits[5]), 255);
  return true;
}

const char* CColor::GetNearestColorName() const noexcept {
  const int r = GetRed();
  const int g = GetGreen();
  const int b = GetBlue();
  const NamedColor* best = &kNamedColors[0];
  // -1 means that nothing has been compared yet. Real distances run from 0 to 3 * 255 * 255 =
  // 195075, which fits an int easily.
  int bestDistance = -1;
  for (const NamedColor& named : kNamedColors) {
    const int dr = named.red - r;
    const int dg = named.green - g;
    const int db = named.blue - b;
    const int distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the earlier row on a tie, so 0, 255, 255 is reported as Aqua and
    // not Cyan, and 255, 0, 255 as Fuchsia and not Magenta.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = &named;
    }
  }
  return best->name;
}

// --- drawing colours --------------------------------------------------------------------------

CColor GetAxisColorX(double factor) noexcept { return Faded(g_axisColorX, factor); }
// The getters use only the factor passed to them and do not read the stored fade factor
// themselves. From 1 upwards the stored colour comes back unchanged, alpha included.
CColor GetAxisColorY(double factor) noexcept { return Faded(g_axisColorY, factor); }
CColor GetAxisColorZ(double factor) noexcept { return Faded(g_axisColorZ, factor); }
CColor GetExtraColorA(double factor) noexcept { return Faded(g_extraColorA, factor); }
CColor GetExtraColorB(double factor) noexcept { return Faded(g_extraColorB, factor); }
// The setters only store the colour. The fade factor stays as it was until ComputeAxisFadeFactor
// or SetAxisFadeFactor is called.
void SetAxisColorX(CColor color) noexcept { g_axisColorX = color; }
void SetAxisColorY(CColor color) noexcept { g_axisColorY = color; }
void SetAxisColorZ(CColor color) noexcept { g_axisColorZ = color; }
void SetExtraColorA(CColor color) noexcept { g_extraColorA = color; }
void SetExtraColorB(CColor color) noexcept { g_extraColorB = color; }

// Changing a single one of the five colours is enough to give 1.0, at which the getters return the
// chosen colours unfaded. The result is also stored and replaces a value set through
// SetAxisFadeFactor.
double ComputeAxisFadeFactor() noexcept {
  const bool defaults = g_axisColorX == DefaultAxisColorX && g_axisColorY == DefaultAxisColorY &&
                        g_axisColorZ == DefaultAxisColorZ && g_extraColorA == DefaultExtraColorA &&
                        g_extraColorB == DefaultExtraColorB;
  g_axisFadeFactor = defaults ? 0.7 : 1.0;
  return g_axisFadeFactor;
}

void SetAxisFadeFactor(double factor) noexcept { g_axisFadeFactor = factor; }
double GetAxisFadeFactor() noexcept { return g_axisFadeFactor; }

// --- pixel routines ---------------------------------------------------------------------------

void AdjustColorHls(uint8_t* rgb, const HlsAdjustment& adjustment, bool relativeHue) noexcept {
  // Takes three bytes in the order red, green, blue and changes them in place; pixel buffers use
  // the reverse order, so their bytes cannot be passed directly.
  double hue, lightness, saturation;
  RgbToHls(rgb[0], rgb[1], rgb[2], hue, lightness, saturation);
  // HlsValue corrects only one turn, so the sum is wrapped first: hue 300 plus 90 gives 390, which
  // becomes 30.
  const double newHue = WrapHue(relativeHue ? hue + adjustment.hue : adjustment.hue);
  const double newSaturation = ClampToRange(saturation + adjustment.saturationDelta, 0.0, 1.0);
  // The lower bound is 0.01 and not 0, so even a strongly negative delta stops just above zero
  // lightness.
  const double newLightness = ClampToRange(lightness + adjustment.lightnessDelta, 0.01, 1.0);
  if (ColorNearlyEqual(newSaturation, 0.0)) {
    rgb[0] = rgb[1] = rgb[2] = FractionToByte(newLightness);
    return;
  }
  HlsToRgb(newHue, newLightness, newSaturation, rgb[0], rgb[1], rgb[2]);
}

bool AdjustPixelsHls(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                     double hue, double lightnessDelta, double saturationDelta, bool relativeHue) noexcept {
  const HlsAdjustment adjustment{hue, lightnessDelta, saturationDelta};
  // Images repeat colours in runs: remember the last conversion.
  uint8_t lastIn[3] = {0, 0, 0};
  uint8_t lastOut[3] = {0, 0, 0};
  // Needed because lastIn starts as black: without the flag, a leading black pixel would count as
  // already converted and stay 0, 0, 0, although the conversion raises its lightness to at least
  // 0.01.
  bool haveLast = false;
  return ForEachPixel(pixels, width, height, bitsPerPixel, stride, [&](uint8_t& red, uint8_t& green, uint8_t& blue) {
    if (!haveLast || red != lastIn[0] || green != lastIn[1] || blue != lastIn[2]) {
      // lastOut receives the input as well, because AdjustColorHls converts in place; lastIn keeps
      // the unconverted colour for the next comparison.
      lastIn[0] = lastOut[0] = red;
      lastIn[1] = lastOut[1] = green;
      lastIn[2] = lastOut[2] = blue;
      AdjustColorHls(lastOut, adjustment, relativeHue);
      haveLast = true;
    }
    red = lastOut[0];
    green = lastOut[1];
    blue = lastOut[2];
  });
}

// Works out the adjustment that takes one colour to the other, up to rounding and the clamping in
// AdjustColorHls. Apply it with the same relativeHue, since that decides whether the hue is a
// difference or a target.
HlsAdjustment ComputeHlsAdjustment(CColor from, CColor to, bool relativeHue) noexcept {
  double hueFrom, lightnessFrom, saturationFrom;
  double hueTo, lightnessTo, saturationTo;
  RgbToHls(from.GetRed(), from.GetGreen(), from.GetBlue(), hueFrom, lightnessFrom, saturationFrom);
  RgbToHls(to.GetRed(), to.GetGreen(), to.GetBlue(), hueTo, lightnessTo, saturationTo);
  HlsAdjustment adjustment;
  adjustment.lightnessDelta = lightnessTo - lightnessFrom;
  if (to.IsGrey()) {
    adjustment.hue = 0.0;
    // A delta of -1 brings every saturation down to 0 after clamping, so all pixels turn grey and
    // the hue no longer matters. If the source is grey too, only the lightness changes.
    adjustment.saturationDelta = from.IsGrey() ? 0.0 : -1.0;
  } else if (from.IsGrey()) {
    // A grey source has only the marker -1 for a hue, so there is no meaningful difference to take
    // and the target hue is used in both modes.
    adjustment.hue = hueTo;
    adjustment.saturationDelta = saturationTo;
  } else {
    // The difference may be negative or point the long way round: from 350 to 10 it is -340, and
    // 350 - 340 lands on 10.
    adjustment.hue = relativeHue ? hueTo - hueFrom : hueTo;
    adjustment.saturationDelta = saturationTo - saturationFrom;
  }
  return adjustment;
}

// Reduces the image to two colours: pixels equal to the key take the match colour and the rest
// take the other one. The comparison is exact, so antialiased edges around the key count as the
// rest. The three colours are given as red, green, blue, whatever the byte order of the buffer.
bool RecolorPixelsByKey(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                        const uint8_t* keyRgb, const uint8_t* matchRgb, const uint8_t* otherRgb) noexcept {
  if (keyRgb == nullptr || matchRgb == nullptr || otherRgb == nullptr) return false;
  return ForEachPixel(pixels, width, height, bitsPerPixel, stride, [&](uint8_t& red, uint8_t& green, uint8_t& blue) {
    const uint8_t* to = (red == keyRgb[0] && green == keyRgb[1] && blue == keyRgb[2]) ? matchRgb : otherRgb;
    red = to[0];
    green = to[1];
    blue = to[2];
  });
}

}  // namespace kestor::utils
