/*
 * Rewrites pixels in place, one at a time, each result depending only on that pixel and on values
 * fixed when the filter was constructed. No filter looks at neighbouring pixels, so visiting order
 * does not matter. Order between filters does: flattening reads the alpha that several others
 * overwrite, so it has to run before them.
 */
#include "ImageFilters.h"

namespace kestor::imageutils {

using utils::CColor;

// The pixel's previous alpha is discarded either way, so existing partial transparency is lost.
void AlphaDropOut::ApplyRGBA(PixelRGBA& pixel) {
  const bool key = pixel.Red() == m_red && pixel.Green() == m_green && pixel.Blue() == m_blue;
  pixel.SetAlpha(key ? 0 : 255);
}

void ApplyAlpha::ApplyRGBA(PixelRGBA& pixel) { pixel.SetAlpha(m_alpha); }

void ApplyColor::ApplyRGB(PixelRGB& pixel) {
  pixel.SetRed(m_color.GetRed());
  pixel.SetGreen(m_color.GetGreen());
  pixel.SetBlue(m_color.GetBlue());
}

void ApplyColor::ApplyRGBA(PixelRGBA& pixel) {
  pixel.SetRed(m_color.GetRed());
  pixel.SetGreen(m_color.GetGreen());
  pixel.SetBlue(m_color.GetBlue());
  pixel.SetAlpha(m_color.GetAlpha());
}

void ApplyIntensityForAlpha::ApplyRGBA(PixelRGBA& pixel) {
  CColor c = CColor::FromRGBA(pixel.Red(), pixel.Green(), pixel.Blue(), pixel.Alpha());
  // Brightness is measured as the pixel would look on white, so a faint dark pixel counts as light
  // and ends up mostly transparent.
  if (pixel.Alpha() != 255) c.CompositeOver(CColor::FromRGBA(255, 255, 255, 255));
  double alpha = utils::FractionToByte(utils::ClampToRange(1.0 - c.GetBrightness(), 0.0, 1.0));
  // Without a paint colour the pixel takes the composited colour, not its original one.
  const CColor paint = m_color.GetPacked() != 0 ? m_color : c;
  pixel.SetRed(paint.GetRed());
  pixel.SetGreen(paint.GetGreen());
  pixel.SetBlue(paint.GetBlue());
  // The product is truncated, then clamped so the byte cast stays in range: alpha 101 at scale 0.5
  // gives 50, and 200 at scale 2 gives 255.
  if (m_scale != 1.0) alpha = utils::ClampToRange(static_cast<double>(static_cast<int64_t>(alpha / 255.0 * m_scale * 255.0)), 0.0, 255.0);
  pixel.SetAlpha(static_cast<uint8_t>(alpha));
}

BlendIntoBackground::BlendIntoBackground(CColor background) noexcept
    : m_hasBackground(true),
      m_background(background),
      m_red(background.GetRedFraction()),
      m_green(background.GetGreenFraction()),
      m_blue(background.GetBlueFraction()) {}

void BlendIntoBackground::ApplyRGBA(PixelRGBA& pixel) {
  if (!m_hasBackground) {
    // The pixel stays untouched; the flag is how the failure gets out, as this method returns
    // nothing.
    m_succeeded = false;
    return;
  }
  const uint8_t alpha = pixel.Alpha();
  if (alpha == 255) return;
  // Copies the background's own alpha, so the result is opaque only if the background is.
  if (alpha == 0) {
    pixel.SetRed(m_background.GetRed());
    pixel.SetGreen(m_background.GetGreen());
    pixel.SetBlue(m_background.GetBlue());
    pixel.SetAlpha(m_background.GetAlpha());
    return;
  }
  // This is the background's share: alpha 51 gives 0.8, so a channel of 1.0 over 0.0 becomes 0.2.
  const double keep = 1.0 - static_cast<double>(utils::ByteToFraction(alpha));
  auto blend = [&](float c, float b) {
    return utils::FractionToByte(utils::ClampToRange(static_cast<double>(c) + (static_cast<double>(b) - c) * keep, 0.0, 1.0));
  };
  pixel.SetRed(blend(pixel.RedFraction(), m_red));
  pixel.SetGreen(blend(pixel.GreenFraction(), m_green));
  pixel.SetBlue(blend(pixel.BlueFraction(), m_blue));
  pixel.SetAlpha(255);
}

void ReplaceColor::ApplyRGB(PixelRGB& pixel) {
  if (pixel.Red() == m_from.GetRed() && pixel.Blue() == m_from.GetBlue() && pixel.Green() == m_from.GetGreen()) {
    pixel.SetRed(m_to.GetRed());
    pixel.SetGreen(m_to.GetGreen());
    pixel.SetBlue(m_to.GetBlue());
  }
}

void ReplaceColor::ApplyRGBA(PixelRGBA& pixel) {
  // Alpha must match too, so a half-transparent pixel of the same colour is left alone.
  if (pixel.Red() == m_from.GetRed() && pixel.Blue() == m_from.GetBlue() && pixel.Green() == m_from.GetGreen() &&
      pixel.Alpha() == m_from.GetAlpha()) {
    pixel.SetRed(m_to.GetRed());
    pixel.SetGreen(m_to.GetGreen());
    pixel.SetBlue(m_to.GetBlue());
    pixel.SetAlpha(m_to.GetAlpha());
  }
}

void ScaleAlpha::ApplyRGBA(PixelRGBA& pixel) {
  // Clamping precedes the byte conversion, so alpha 200 with factor 2 saturates at 255.
  pixel.SetAlpha(utils::FractionToByte(utils::ClampToRange(pixel.Alpha() / 255.0 * m_factor, 0.0, 1.0)));
}

void SwapRedAndBlue::ApplyRGB(PixelRGB& pixel) {
  // Red is saved first because the next line overwrites it.
  const uint8_t red = pixel.Red();
  pixel.SetRed(pixel.Blue());
  pixel.SetBlue(red);
}

void SwapRedAndBlue::ApplyRGBA(PixelRGBA& pixel) {
  const uint8_t red = pixel.Red();
  pixel.SetRed(pixel.Blue());
  pixel.SetBlue(red);
}

}  // namespace kestor::imageutils
