#pragma once
// CColor: the colour of the model library, four bytes packed in 32 bits (red in the lowest byte,
// then green, blue and alpha; alpha 255 is opaque). The packed value 0 means "no colour" to the
// HLS and HSV readers. Also the colour arithmetic (blending, compositing, HLS/HSV models), the
// table of the 140 named colours, hexadecimal colour text, the process-wide drawing colours and
// the pixel routines of the image filters.
//
// Fractions are bytes / 255 in single precision. Doubles turn back into bytes by the fraction
// rule: at or below 0 gives 0, at or above 1 gives 255, otherwise trunc(x * 255).

#include "UString.h"

#include <cstdint>

namespace kestor::utils {

inline constexpr double kColorTolerance = 0.001;

constexpr bool ColorNearlyEqual(double a, double b) noexcept {
  return (a - b < 0 ? b - a : a - b) < kColorTolerance;
}
constexpr bool ColorGreaterBeyondTolerance(double a, double b) noexcept { return a - b >= kColorTolerance; }
constexpr bool ColorLessBeyondTolerance(double a, double b) noexcept { return a - b <= -kColorTolerance; }
constexpr bool ColorLessOrNearlyEqual(double a, double b) noexcept {
  return ColorLessBeyondTolerance(a, b) || ColorNearlyEqual(a, b);
}
constexpr double ClampToRange(double x, double low, double high) noexcept {
  return x < low ? low : (x > high ? high : x);
}

// The fraction rule. NaN gives 0.
constexpr uint8_t FractionToByte(double fraction) noexcept {
  if (!(fraction > 0.0)) return 0;
  if (fraction >= 1.0) return 255;
  return static_cast<uint8_t>(fraction * 255.0);
}
constexpr float ByteToFraction(uint8_t value) noexcept { return static_cast<float>(value) / 255.0f; }

class CColor {
 public:
  constexpr CColor() noexcept = default;  // packed 0: transparent black, "no colour"
  constexpr explicit CColor(uint32_t packed) noexcept : m_packed(packed) {}

  // --- construction and channels --------------------------------------------------------------
  static constexpr CColor FromRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) noexcept {
    return CColor(static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 |
                  static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(alpha) << 24);
  }
  static constexpr CColor FromFloats(double red, double green, double blue, double alpha) noexcept {
    return FromRGBA(FractionToByte(red), FractionToByte(green), FractionToByte(blue), FractionToByte(alpha));
  }
  // Four single-precision fractions: red, green, blue, alpha.
  static CColor FromFloatArray(const float* rgba) noexcept {
    return FromFloats(rgba[0], rgba[1], rgba[2], rgba[3]);
  }
  // Red, green, blue of a colour reference (0x00BBGGRR); alpha 0.
  static constexpr CColor FromColorRef(uint32_t colorRef) noexcept { return CColor(colorRef & 0x00FFFFFFu); }
  static CColor FromHLS(double hue, double lightness, double saturation) noexcept;
  static CColor FromHSV(double hue, double saturation, double value) noexcept;
  // Each channel, alpha included, RandomDouble (0, 1) by the fraction rule.
  static CColor Random() noexcept;

  constexpr void SetRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) noexcept {
    *this = FromRGBA(red, green, blue, alpha);
  }
  constexpr void SetPacked(uint32_t packed) noexcept { m_packed = packed; }
  constexpr void SetFloats(double red, double green, double blue, double alpha) noexcept {
    *this = FromFloats(red, green, blue, alpha);
  }
  constexpr void SetAlpha(uint8_t alpha) noexcept {
    m_packed = (m_packed & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
  }
  constexpr void SetAlphaFraction(double alpha) noexcept { SetAlpha(FractionToByte(alpha)); }

  constexpr uint32_t GetPacked() const noexcept { return m_packed; }
  constexpr uint8_t GetRed() const noexcept { return static_cast<uint8_t>(m_packed); }
  constexpr uint8_t GetGreen() const noexcept { return static_cast<uint8_t>(m_packed >> 8); }
  constexpr uint8_t GetBlue() const noexcept { return static_cast<uint8_t>(m_packed >> 16); }
  constexpr uint8_t GetAlpha() const noexcept { return static_cast<uint8_t>(m_packed >> 24); }

  constexpr uint32_t ToColorRef() const noexcept { return m_packed & 0x00FFFFFFu; }
  // Red, green and blue against a colour reference; one with a non-zero top byte never equals.
  constexpr bool EqualsColorRef(uint32_t colorRef) const noexcept { return colorRef == ToColorRef(); }
  constexpr bool DiffersFromColorRef(uint32_t colorRef) const noexcept { return !EqualsColorRef(colorRef); }

  constexpr float GetRedFraction() const noexcept { return ByteToFraction(GetRed()); }
  constexpr float GetGreenFraction() const noexcept { return ByteToFraction(GetGreen()); }
  constexpr float GetBlueFraction() const noexcept { return ByteToFraction(GetBlue()); }
  constexpr float GetAlphaFraction() const noexcept { return ByteToFraction(GetAlpha()); }
  // Red, green, blue, alpha fractions into `rgba` (four floats), or into one process-wide array
  // when null; returns the array written.
  float* ToFloats(float* rgba = nullptr) const noexcept;

  constexpr bool IsGrey() const noexcept { return GetRed() == GetGreen() && GetGreen() == GetBlue(); }

  friend constexpr bool operator==(CColor a, CColor b) noexcept { return a.m_packed == b.m_packed; }

  // --- mixing and adjustment ------------------------------------------------------------------
  // Every channel, alpha included: first * t + second * (1 - t).
  static CColor Blend(CColor first, CColor second, double t) noexcept;
  void BlendWith(CColor other, double t) noexcept { *this = Blend(*this, other, t); }
  // This colour laid over `other` by this colour's alpha a: every channel c, alpha included,
  // becomes c + (other - c)(1 - a); alpha 0 copies `other`, alpha 255 changes nothing.
  void CompositeOver(CColor other) noexcept;
  // Red, green and blue times the factor; alpha kept.
  void Scale(double factor) noexcept;
  // Red = green = blue = GetGrey(), alpha 255.
  void MakeGrey() noexcept;
  // Hue and saturation kept, HSV value set to `value`, alpha 255.
  void SetBrightness(double value) noexcept;

  // --- measures -------------------------------------------------------------------------------
  // 0.299 red + 0.587 green + 0.114 blue, in fractions.
  double GetGrey() const noexcept;
  // The largest of red, green and blue as a fraction.
  double GetBrightness() const noexcept;
  // False, outputs untouched, for the packed value 0. Hue in degrees (-1 when achromatic).
  bool GetHLS(double& hue, double& lightness, double& saturation) const noexcept;
  bool GetHSV(double& hue, double& saturation, double& value) const noexcept;

  // --- names and text -------------------------------------------------------------------------
  static constexpr int32_t GetNamedColorCount() noexcept { return 140; }
  // The name at index 0-139; null for any other index.
  static const char* GetNamedColorName(int32_t index) noexcept;
  // A named colour (ASCII case ignored) with alpha 255, else ParseHex. False leaves the colour.
  bool FromName(const kestor_ustring& text) noexcept;
  // "#"s dropped, then "rgb" or "rrggbb" in hexadecimal; alpha 255. False leaves the colour.
  bool ParseHex(const kestor_ustring& text) noexcept;
  // The name of the named colour nearest in RGB; the earlier name wins a tie.
  const char* GetNearestColorName() const noexcept;

 private:
  uint32_t m_packed = 0;
};

// --- colour models: bytes and fractions, hues in degrees 0 up to 360, -1 for achromatic -------
void RgbToHls(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& lightness, double& saturation) noexcept;
void HlsToRgb(double hue, double lightness, double saturation, uint8_t& red, uint8_t& green, uint8_t& blue) noexcept;
void RgbToHsv(uint8_t red, uint8_t green, uint8_t blue, double& hue, double& saturation, double& value) noexcept;
void HsvToRgb(double hue, double saturation, double value, uint8_t& red, uint8_t& green, uint8_t& blue) noexcept;
double HlsValue(double m1, double m2, double hue) noexcept;

// --- process-wide drawing colours -------------------------------------------------------------
inline constexpr CColor DefaultAxisColorX = CColor::FromRGBA(255, 0, 0, 255);
inline constexpr CColor DefaultAxisColorY = CColor::FromRGBA(0, 255, 0, 255);
inline constexpr CColor DefaultAxisColorZ = CColor::FromRGBA(0, 0, 255, 255);
inline constexpr CColor DefaultExtraColorA = CColor::FromRGBA(255, 0, 255, 255);
inline constexpr CColor DefaultExtraColorB = CColor::FromRGBA(0, 255, 255, 255);
inline constexpr CColor PaleAxisColorX = CColor::FromFloats(1.0, 0.5, 0.5, 1.0);
inline constexpr CColor PaleAxisColorY = CColor::FromFloats(0.5, 1.0, 0.5, 1.0);
inline constexpr CColor PaleAxisColorZ = CColor::FromFloats(0.5, 0.5, 1.0, 1.0);

// The current colour for a factor of 1 or more, else a copy with SetBrightness (factor).
CColor GetAxisColorX(double factor = 1.0) noexcept;
CColor GetAxisColorY(double factor = 1.0) noexcept;
CColor GetAxisColorZ(double factor = 1.0) noexcept;
CColor GetExtraColorA(double factor = 1.0) noexcept;
CColor GetExtraColorB(double factor = 1.0) noexcept;
void SetAxisColorX(CColor color) noexcept;
void SetAxisColorY(CColor color) noexcept;
void SetAxisColorZ(CColor color) noexcept;
void SetExtraColorA(CColor color) noexcept;
void SetExtraColorB(CColor color) noexcept;
// 0.7 while all five colours are their defaults, else 1.0; stored and returned.
double ComputeAxisFadeFactor() noexcept;
void SetAxisFadeFactor(double factor) noexcept;
double GetAxisFadeFactor() noexcept;  // 0.7 at load time

// --- pixel routines ---------------------------------------------------------------------------
// Pixels are blue, green, red (24 bits) or blue, green, red, alpha (32 bits); alpha is never
// touched. Rows are `stride` bytes apart; 0 means width * bitsPerPixel / 8.

struct HlsAdjustment {
  double hue = 0.0;              // degrees; added to the pixel's hue when relative
  double lightnessDelta = 0.0;
  double saturationDelta = 0.0;
};

// False for a depth other than 24 or 32 or for null pixels of a non-empty image.
bool AdjustPixelsHls(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                     double hue, double lightnessDelta, double saturationDelta, bool relativeHue) noexcept;
// The same adjustment of one colour given as red, green, blue bytes, in place.
void AdjustColorHls(uint8_t* rgb, const HlsAdjustment& adjustment, bool relativeHue) noexcept;
// The adjustment that turns `from` into `to`. A packed 0 colour counts as black.
HlsAdjustment ComputeHlsAdjustment(CColor from, CColor to, bool relativeHue) noexcept;
// Pixels whose red, green, blue equal `keyRgb` become `matchRgb`, all others `otherRgb` (each
// three bytes red, green, blue). False as for AdjustPixelsHls.
bool RecolorPixelsByKey(uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                        const uint8_t* keyRgb, const uint8_t* matchRgb, const uint8_t* otherRgb) noexcept;

}  // namespace kestor::utils
