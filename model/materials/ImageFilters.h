#pragma once
// The per-pixel filters of ImageRep::ApplyFilter. A filter that does not handle an image's format
// reports failure; none handles grey images.

#include "Color.h"
#include "ImageRep.h"

#include <cstdint>

namespace kestor::imageutils {

// Alpha 0 where red, green and blue equal the key exactly, else 255 (RGBA only).
class AlphaDropOut : public ImageRep::Filter {
 public:
  AlphaDropOut(uint8_t red, uint8_t green, uint8_t blue) noexcept : m_red(red), m_green(green), m_blue(blue) {}
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  uint8_t m_red, m_green, m_blue;
};

// Every alpha becomes the byte (RGBA only).
class ApplyAlpha : public ImageRep::Filter {
 public:
  explicit ApplyAlpha(uint8_t alpha) noexcept : m_alpha(alpha) {}
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  uint8_t m_alpha;
};

// Red, green, blue (and alpha for RGBA) become the colour's.
class ApplyColor : public ImageRep::Filter {
 public:
  explicit ApplyColor(utils::CColor color) noexcept : m_color(color) {}
  void ApplyRGB(PixelRGB& pixel) override;
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  utils::CColor m_color;
};

// Dark pixels become opaque, light ones transparent; the colour (packed 0 keeps the pixel's) paints
// them (RGBA only).
class ApplyIntensityForAlpha : public ImageRep::Filter {
 public:
  ApplyIntensityForAlpha(utils::CColor color, double scale) noexcept : m_color(color), m_scale(scale) {}
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  utils::CColor m_color;
  double m_scale;
};

// Flattens RGBA pixels onto an opaque background; without a background it only reports failure.
class BlendIntoBackground : public ImageRep::Filter {
 public:
  BlendIntoBackground() noexcept = default;
  explicit BlendIntoBackground(utils::CColor background) noexcept;
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  bool m_hasBackground = false;
  utils::CColor m_background;
  float m_red = 0.0f, m_green = 0.0f, m_blue = 0.0f;
};

class ReplaceColor : public ImageRep::Filter {
 public:
  ReplaceColor(utils::CColor from, utils::CColor to) noexcept : m_from(from), m_to(to) {}
  void ApplyRGB(PixelRGB& pixel) override;
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  utils::CColor m_from, m_to;
};

// Alpha times the factor, clamped (RGBA only).
class ScaleAlpha : public ImageRep::Filter {
 public:
  explicit ScaleAlpha(double factor) noexcept : m_factor(factor) {}
  void ApplyRGBA(PixelRGBA& pixel) override;

 private:
  double m_factor;
};

class SwapRedAndBlue : public ImageRep::Filter {
 public:
  void ApplyRGB(PixelRGB& pixel) override;
  void ApplyRGBA(PixelRGBA& pixel) override;
};

}  // namespace kestor::imageutils
