/*
 * Implements the in-memory work on an image: allocation, format conversion, sampling, statistics,
 * filters, resizing and combining. Format conversion, cropping and padding removal build a
 * complete new buffer first and then pass it to TakeBuffer, so a failed allocation leaves the old
 * picture in place. Create and Fill clear first, so their failure leaves an empty image. Code that
 * visits pixels goes row by row with the stride, because rows may carry padding after the last
 * pixel. Width, height, format, stride and pixel pointer describe one buffer and must change
 * together.
 */
#include "ImageRep.h"

#include "ImageFilters.h"
#include "ImageLimits.h"
#include "PaintlibScale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestor::imageutils {

using utils::CColor;

// Zero marks an unknown format. Create relies on this to refuse such a format before it computes a
// stride.
int32_t BytesPerPixelOfFormat(int32_t format) noexcept {
  switch (format) {
    case kPixelRGB: return 3;
    case kPixelRGBA: return 4;
    case kPixelGrey: return 1;
    default: return 0;
  }
}

// --- the filter base ---------------------------------------------------------------------------------

void ImageRep::Filter::ApplyRGB(PixelRGB&) { m_succeeded = false; }
// Like its two siblings, this default leaves the pixel alone and lowers a flag that the base class
// does not raise again, so one pixel of an unsupported format decides the result of the whole run.
void ImageRep::Filter::ApplyRGBA(PixelRGBA&) { m_succeeded = false; }
void ImageRep::Filter::ApplyGrey(uint8_t*) { m_succeeded = false; }

// --- buffer ------------------------------------------------------------------------------------------

ImageRep::~ImageRep() {
  // A view set up by ShowPixels has the flag off, so the caller's memory survives. An empty image
  // needs no test, since free accepts null.
  if (m_ownsPixels) std::free(m_pixels);
}

// Neither frees the old buffer nor touches m_ownsPixels; callers settle both. Bytes per pixel is
// derived from the format here so that the two cannot disagree.
void ImageRep::SetFields(int32_t width, int32_t height, int32_t format, int32_t stride, uint8_t* pixels) noexcept {
  m_width = width;
  m_height = height;
  m_format = format;
  m_bytesPerPixel = BytesPerPixelOfFormat(format);
  m_stride = stride;
  m_pixels = pixels;
}

void ImageRep::TakeBuffer(uint8_t* pixels, int32_t width, int32_t height, int32_t format, int32_t stride) noexcept {
  // The pointer comparison lets a caller hand back the buffer already held, with new dimensions,
  // without it being freed under them.
  if (pixels != m_pixels && m_ownsPixels) std::free(m_pixels);
  SetFields(width, height, format, stride, pixels);
  m_ownsPixels = true;
}

void ImageRep::ForgetBuffer() noexcept {
  if (m_ownsPixels) std::free(m_pixels);
  // Ownership returns to true so that a former view becomes an ordinary empty image. The format is
  // left as it was.
  m_ownsPixels = true;
  m_pixels = nullptr;
  m_width = m_height = m_bytesPerPixel = m_stride = 0;
}

void ImageRep::ShowPixels(int32_t width, int32_t height, int32_t format, int32_t stride, uint8_t* pixels) noexcept {
  // The old buffer goes first, so the new pixels must not lie inside one this image owns. The
  // ownership flag has to be cleared last, because ForgetBuffer sets it.
  ForgetBuffer();
  SetFields(width, height, format, stride, pixels);
  m_ownsPixels = false;
}

void ImageRep::Clear() {
  if (m_ownsPixels) std::free(m_pixels);
  m_ownsPixels = true;
  m_pixels = nullptr;
  m_width = m_height = m_bytesPerPixel = m_stride = 0;
}

bool ImageRep::IsValid() const {
  // Padding may make a row longer than its pixels but not shorter: an RGB image 5 wide needs a
  // stride of at least 15.
  return m_width >= 1 && m_height >= 1 && m_stride - m_width * m_bytesPerPixel >= 0 && m_pixels != nullptr;
}

uint32_t ImageRep::GetImageDataSize() const noexcept {
  // Widened to 64 bits before negating, since the smallest int32_t has no positive counterpart.
  // Padding is part of the size: 4 rows with a stride of 16 give 64 bytes even if the pixels fill
  // just 15 per row.
  const int64_t rows = m_height < 0 ? -static_cast<int64_t>(m_height) : m_height;
  return static_cast<uint32_t>(rows * m_stride);
}

bool ImageRep::Create(int32_t width, int32_t height, int32_t format, int32_t rowPadding, const uint8_t* source) {
  // Runs before the checks, so a refused request also empties the image. It also means source must
  // not point into this image's own buffer, which is gone by the time of the copy.
  Clear();
  const int32_t bytes = BytesPerPixelOfFormat(format);
  if (width < 1 || height < 1 || rowPadding < 0 || bytes == 0 || !IsAcceptableImageSize(width, height)) {
    return false;
  }
  // Computed in 64 bits so that a large width cannot overflow before the range test. Width 5 in
  // RGB with a padding of 1 gives 16; a given source must use the same row layout.
  const int64_t stride = static_cast<int64_t>(width) * bytes + rowPadding;
  if (stride > INT32_MAX) return false;
  const auto size = static_cast<std::size_t>(stride * height);
  // The copy overwrites the whole block, so zeroing is needed just when there is no source. A
  // zeroed RGBA image is black and fully transparent.
  auto* pixels = static_cast<uint8_t*>(source != nullptr ? std::malloc(size) : std::calloc(size, 1));
  if (pixels == nullptr) return false;
  if (source != nullptr) std::memcpy(pixels, source, size);
  SetFields(width, height, format, static_cast<int32_t>(stride), pixels);
  m_ownsPixels = true;
  return true;
}

bool ImageRep::Create(int32_t width, int32_t height, int32_t format) { return Create(width, height, format, 0, nullptr); }

bool ImageRep::Assign(const ImageRep& other) {
  // Must come before Clear, which would free the pixels about to be copied. An empty image
  // assigned to itself also answers true here.
  if (&other == this) return true;
  Clear();
  if (other.IsValid()) {
    // The result is an owned copy even when the other image is a view, and it keeps the other's
    // row padding. A failure shows up in IsValid, because Create sets the fields only on success.
    Create(other.GetWidth(), other.GetHeight(), other.GetPixelFormat(), other.GetRowPadding(), other.GetData());
  }
  return IsValid();
}

bool ImageRep::AssignResized(const ImageRep& other, int32_t width, int32_t height) {
  // Refused, where Assign accepts it: Clear would destroy the pixels that are to be resized.
  if (&other == this) return false;
  Clear();
  if (other.IsValid() && Assign(other)) Resize(width, height);
  return IsValid();
}

bool ImageRep::RemoveRowPadding() {
  if (!IsValid()) return false;
  const int32_t packed = m_width * m_bytesPerPixel;
  // Already packed rows need no new buffer. Past this point the padded image stays intact until
  // the packed copy is complete.
  if (m_stride == packed) return true;
  auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(packed) * m_height));
  if (pixels == nullptr) return false;
  for (int32_t y = 0; y < m_height; ++y) {
    std::memcpy(pixels + static_cast<std::size_t>(y) * packed, m_pixels + static_cast<std::size_t>(y) * m_stride,
                static_cast<std::size_t>(packed));
  }
  TakeBuffer(pixels, m_width, m_height, m_format, packed);
  return true;
}

bool ImageRep::FlipVertical() {
  if (!IsValid()) return false;
  const auto stride = static_cast<std::size_t>(m_stride);
  uint8_t* scratch = static_cast<uint8_t*>(std::malloc(stride));
  if (scratch == nullptr) return false;
  // Swaps rows from the outside in through a one-row scratch buffer. With 5 rows it swaps 0 with 4
  // and 1 with 3, and the middle row stays. The work is done in place, so flipping a view changes
  // the caller's pixels.
  for (int32_t i = 0; i < m_height / 2; ++i) {
    uint8_t* a = m_pixels + stride * i;
    uint8_t* b = m_pixels + stride * (m_height - 1 - i);
    std::memcpy(scratch, a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, scratch, stride);
  }
  std::free(scratch);
  return true;
}

uint8_t* ImageRep::GetRow(int32_t y) {
  uint8_t* data = GetData();
  // Null is the answer for an empty image as well as for a row out of range. The virtual accessors
  // are used rather than the fields, so a derived class that overrides them is respected.
  if (data == nullptr || y < 0 || y >= GetHeight()) return nullptr;
  return data + static_cast<std::size_t>(y) * GetRowStride();
}

const uint8_t* ImageRep::GetRow(int32_t y) const {
  const uint8_t* data = GetData();
  if (data == nullptr || y < 0 || y >= GetHeight()) return nullptr;
  return data + static_cast<std::size_t>(y) * GetRowStride();
}

// --- format conversions ------------------------------------------------------------------------------

namespace {
// A new packed buffer of the image's size in `format`, filled pixel by pixel by `convert`.
template <class Convert>
bool ConvertPixels(ImageRep& image, int32_t format, Convert convert, uint8_t*& out, int32_t& outStride) {
  const int32_t bytes = BytesPerPixelOfFormat(format);
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  // The output has no padding whatever the source has. The source image is only read; the caller
  // must pass the finished buffer to TakeBuffer, or it leaks.
  outStride = width * bytes;
  out = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(outStride) * height));
  if (out == nullptr) return false;
  const int32_t from = image.GetBytesPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = image.GetRow(y);
    uint8_t* d = out + static_cast<std::size_t>(y) * outStride;
    // The two pointers advance by their own pixel sizes, so one loop serves widening as well as
    // narrowing conversions.
    for (int32_t x = 0; x < width; ++x, s += from, d += bytes) convert(s, d);
  }
  return true;
}
}  // namespace

bool ImageRep::ConvertToRGBA() {
  // Tested before the null check, so an empty image already marked RGBA succeeds. Callers that
  // loop over the rows afterwards then simply do nothing, as its height is 0.
  if (m_format == kPixelRGBA) return true;
  if (m_pixels == nullptr) return false;
  uint8_t* out = nullptr;
  int32_t stride = 0;
  bool ok;
  // Grey is repeated into the three colour channels, and the added alpha is 255, fully opaque.
  if (m_format == kPixelGrey) {
    ok = ConvertPixels(*this, kPixelRGBA, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0], d[3] = 255; },
                       out, stride);
  } else {
    ok = ConvertPixels(*this, kPixelRGBA,
                       [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255; }, out,
                       stride);
  }
  if (!ok) return false;
  TakeBuffer(out, m_width, m_height, kPixelRGBA, stride);
  return true;
}

bool ImageRep::ConvertToRGB() {
  if (m_format == kPixelRGB) return true;
  if (m_pixels == nullptr) return false;
  uint8_t* out = nullptr;
  int32_t stride = 0;
  bool ok;
  // From RGBA the alpha byte is dropped without blending, so a transparent pixel shows whatever
  // colour it stored.
  if (m_format == kPixelGrey) {
    ok = ConvertPixels(*this, kPixelRGB, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = d[2] = s[0]; }, out, stride);
  } else {
    ok = ConvertPixels(*this, kPixelRGB, [](const uint8_t* s, uint8_t* d) { d[0] = s[0], d[1] = s[1], d[2] = s[2]; },
                       out, stride);
  }
  if (!ok) return false;
  TakeBuffer(out, m_width, m_height, kPixelRGB, stride);
  return true;
}

bool ImageRep::ConvertToGrey() {
  if (m_format == kPixelGrey) return true;
  if (m_pixels == nullptr) return false;
  uint8_t* out = nullptr;
  int32_t stride = 0;
  // The weights add up to 256, so the shift by 8 keeps white at exactly 255. Pure red gives 77 *
  // 255 = 19635, which shifts down to 76. Red is s[2] because blue is stored first.
  const bool ok = ConvertPixels(
      *this, kPixelGrey,
      [](const uint8_t* s, uint8_t* d) { d[0] = static_cast<uint8_t>((77 * s[2] + 150 * s[1] + 29 * s[0]) >> 8); },
      out, stride);
  if (!ok) return false;
  TakeBuffer(out, m_width, m_height, kPixelGrey, stride);
  return true;
}

// --- statistics --------------------------------------------------------------------------------------

void ImageRep::CountAlpha(int32_t& opaque, int32_t& transparent, int32_t& partial) const {
  opaque = transparent = partial = 0;
  // Formats without an alpha channel count as wholly opaque. An empty image also takes this path
  // and yields three zeros.
  if (m_bytesPerPixel < 4) {
    opaque = m_width * m_height;
    return;
  }
  for (int32_t y = 0; y < m_height; ++y) {
    const uint8_t* p = GetRow(y);
    if (p == nullptr) return;
    for (int32_t x = 0; x < m_width; ++x, p += 4) {
      if (p[3] == 255) {
        ++opaque;
      } else if (p[3] == 0) {
        ++transparent;
      } else {
        ++partial;
      }
    }
  }
}

CColor ImageRep::GetAverageColor() const {
  if (!IsValid()) return CColor();
  // The rectangle includes its last column and row, hence the minus one.
  return GetAverageColorInRect(0, 0, m_width - 1, m_height - 1);
}

CColor ImageRep::GetAverageColorInRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  // Corners must be in order and inside the image; they are neither swapped nor clipped, and a bad
  // rectangle gives the default colour.
  if (!IsValid() || x0 < 0 || x0 > x1 || x1 >= m_width || y0 < 0 || y0 > y1 || y1 >= m_height) return CColor();
  double sum[4] = {0, 0, 0, 0};
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* p = GetRow(y) + static_cast<std::size_t>(x0) * m_bytesPerPixel;
    for (int32_t x = x0; x <= x1; ++x, p += m_bytesPerPixel) {
      for (int32_t c = 0; c < m_bytesPerPixel; ++c) sum[c] += p[c];
    }
  }
  const double count = static_cast<double>(x1 - x0 + 1) * (y1 - y0 + 1);
  // The cast drops the fraction, so the mean of 254 and 255 is 254.
  auto mean = [&](int c) { return static_cast<uint8_t>(sum[c] / count); };
  if (m_bytesPerPixel == 1) {
    const uint8_t g = mean(0);
    return CColor::FromRGBA(g, g, g, 255);
  }
  // Sums are kept in stored order, blue first, so indices 2 and 0 trade places to give red, green,
  // blue.
  return CColor::FromRGBA(mean(2), mean(1), mean(0), m_bytesPerPixel == 4 ? mean(3) : 255);
}

CColor ImageRep::GetAverageColorAlongLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  const int32_t dx = x1 - x0;
  const int32_t dy = y1 - y0;
  const int32_t adx = dx < 0 ? -dx : dx;
  const int32_t ady = dy < 0 ? -dy : dy;
  double xStep;
  double yStep;
  // The longer axis moves one whole pixel per step and the other a fraction, so the line has no
  // gaps.
  if (adx > ady) {
    xStep = dx < 0 ? -1.0 : 1.0;
    yStep = static_cast<double>(dy) / adx;
  } else {
    yStep = dy < 0 ? -1.0 : 1.0;
    // Both differences are zero when the end points coincide. The zero step avoids a division by
    // zero, and the loop then takes that single pixel, as y leaves the box on the next step.
    xStep = ady == 0 ? 0.0 : static_cast<double>(dx) / ady;
  }
  const int32_t minX = x0 < x1 ? x0 : x1, maxX = x0 < x1 ? x1 : x0;
  const int32_t minY = y0 < y1 ? y0 : y1, maxY = y0 < y1 ? y1 : y0;
  double sum[4] = {0, 0, 0, 0};
  int64_t count = 0;
  for (int64_t k = 0;; ++k) {
    // Adding 0.5 before truncating rounds to the nearest pixel when moving in the positive
    // direction. From (0,0) to (4,2) the steps are 1 and 0.5, which visits (0,0), (1,1), (2,1),
    // (3,2) and (4,2).
    const int32_t x = x0 + static_cast<int32_t>(std::trunc(static_cast<double>(k) * xStep + 0.5));
    const int32_t y = y0 + static_cast<int32_t>(std::trunc(static_cast<double>(k) * yStep + 0.5));
    // The loop's one exit. It is reached because the longer axis moves a full pixel each time and
    // must leave the box spanned by the end points.
    if (x < minX || x > maxX || y < minY || y > maxY) break;
    // Points outside the image are not skipped: they add the default colour and still count in the
    // mean.
    const CColor c = GetPixelColor(x, y);
    sum[0] += c.GetRed(), sum[1] += c.GetGreen(), sum[2] += c.GetBlue(), sum[3] += c.GetAlpha();
    ++count;
  }
  if (count == 0) return CColor();
  auto mean = [&](int c) { return static_cast<uint8_t>(sum[c] / static_cast<double>(count)); };
  return CColor::FromRGBA(mean(0), mean(1), mean(2), mean(3));
}

bool ImageRep::HasSamePixels(const ImageRep* other) const {
  if (other == nullptr) return false;
  if (other == this) return true;
  if (other->GetWidth() != m_width || other->GetHeight() != m_height || other->GetBytesPerPixel() != m_bytesPerPixel) {
    return false;
  }
  // Row padding is left out, so images with different strides can be equal.
  const auto rowBytes = static_cast<std::size_t>(m_width) * m_bytesPerPixel;
  for (int32_t y = 0; y < m_height; ++y) {
    const uint8_t* a = GetRow(y);
    const uint8_t* b = other->GetRow(y);
    if (a == nullptr || b == nullptr) return a == b;
    if (std::memcmp(a, b, rowBytes) != 0) return false;
  }
  return true;
}

// --- pixel access ------------------------------------------------------------------------------------

CColor ImageRep::GetPixelColor(int32_t x, int32_t y) const {
  // Coordinates outside the image give the default colour, which lets the line average and the
  // sampling code call this without checks of their own.
  if (!IsValid() || x < 0 || x >= m_width || y < 0 || y >= m_height) return CColor();
  const uint8_t* p = GetRow(y) + static_cast<std::size_t>(x) * m_bytesPerPixel;
  switch (m_bytesPerPixel) {
    case 1: return CColor::FromRGBA(p[0], p[0], p[0], 255);
    case 3: return CColor::FromRGBA(p[2], p[1], p[0], 255);
    case 4: return CColor::FromRGBA(p[2], p[1], p[0], p[3]);
    default: return CColor();
  }
}

void ImageRep::SetPixelColor(int32_t x, int32_t y, CColor color) {
  if (!IsValid() || x < 0 || x >= m_width || y < 0 || y >= m_height) return;
  uint8_t* p = GetRow(y) + static_cast<std::size_t>(x) * m_bytesPerPixel;
  if (m_bytesPerPixel == 1) {
    p[0] = color.GetRed();  // a grey image keeps one channel: the one GetPixelColor repeats
    return;
  }
  p[0] = color.GetBlue();
  p[1] = color.GetGreen();
  p[2] = color.GetRed();
  if (m_bytesPerPixel == 4) p[3] = color.GetAlpha();
}

namespace {
// The pixel index of a coordinate in [0, 1] scaled to `size`, and the neighbour and its weight
// for bilinear sampling.
void SampleAxis(double t, int32_t size, bool clamp, int32_t& index, int32_t& neighbour, double& weight) {
  // Pixel centres lie at a fraction of 0.5, and the neighbour is on the side the point leans
  // towards. With size 4, t = 0.7 gives 2.8: index 2, neighbour 3, weight 0.3. With t = 0.55 it
  // gives 2.2: index 2, neighbour 1, weight 0.3.
  const double f = size * t;
  index = static_cast<int32_t>(f);
  // Clamping lets t be exactly 1, which scales to size itself, one past the last pixel.
  if (index >= size) index = size - 1;
  const double frac = f - index;
  if (frac > 0.5) {
    // At an edge, clamping repeats the border pixel, while wrapping takes the pixel from the
    // opposite side so that tiled images join smoothly.
    neighbour = index + 1 >= size ? (clamp ? index : 0) : index + 1;
    weight = frac - 0.5;
  } else if (frac < 0.5) {
    neighbour = index - 1 < 0 ? (clamp ? 0 : size - 1) : index - 1;
    weight = 0.5 - frac;
  } else {
    // Exactly on the centre the pixel is paired with itself, so the weight has no effect.
    neighbour = index;
    weight = 0.5;
  }
}

double WrapOrClamp(double t, bool clamp) {
  if (clamp) return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  double whole;
  double frac = std::modf(t, &whole);
  // modf keeps the sign, so -0.25 becomes 0.75 here.
  if (frac < 0.0) frac += 1.0;
  // A tiny negative fraction plus 1 can round to exactly 1.0, which belongs to the start of the
  // next tile.
  if (frac >= 1.0) frac = 0.0;
  return frac;
}
}  // namespace

CColor ImageRep::GetColorAtUV(double u, double v, bool bilinear, bool clamp) const {
  // NaN and infinity must be stopped here, because converting them to a pixel index is undefined
  // in C++.
  if (!IsValid() || !std::isfinite(u) || !std::isfinite(v)) return CColor();
  u = WrapOrClamp(u, clamp);
  v = WrapOrClamp(v, clamp);
  int32_t col, ncol, row, nrow;
  double wx, wy;
  SampleAxis(u, m_width, clamp, col, ncol, wx);
  SampleAxis(v, m_height, clamp, row, nrow, wy);
  if (!bilinear) return GetPixelColor(col, row);
  const CColor c00 = GetPixelColor(col, row);
  const CColor c10 = GetPixelColor(ncol, row);
  const CColor c01 = GetPixelColor(col, nrow);
  const CColor c11 = GetPixelColor(ncol, nrow);
  // The four weights add up to 1, so a region of one colour keeps it.
  const double w00 = (1 - wx) * (1 - wy), w10 = wx * (1 - wy), w01 = (1 - wx) * wy, w11 = wx * wy;
  // Dividing by 255 turns the weighted byte sum into a fraction from 0 to 1. Colour is not
  // weighted by alpha, so the colour of a transparent neighbour still shows in the result.
  auto blend = [&](uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return (a * w00 + b * w10 + c * w01 + d * w11) / 255.0; };
  return CColor::FromFloats(blend(c00.GetRed(), c10.GetRed(), c01.GetRed(), c11.GetRed()),
                            blend(c00.GetGreen(), c10.GetGreen(), c01.GetGreen(), c11.GetGreen()),
                            blend(c00.GetBlue(), c10.GetBlue(), c01.GetBlue(), c11.GetBlue()),
                            blend(c00.GetAlpha(), c10.GetAlpha(), c01.GetAlpha(), c11.GetAlpha()));
}

bool ImageRep::CopyPixelsTo(uint8_t* buffer, uint32_t length) const {
  const uint32_t size = GetImageDataSize();
  // The copy includes row padding, so the length must cover GetImageDataSize, not just the pixels.
  // Bytes beyond that size in a larger buffer stay as they are.
  if (buffer == nullptr || GetData() == nullptr || length < size) return false;
  std::memcpy(buffer, GetData(), size);
  return true;
}

// --- whole-image edits ---------------------------------------------------------------------------------

bool ImageRep::AlphaToGrey() {
  if (!ConvertToRGBA()) return false;
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < m_width; ++x, p += 4) {
      // Inverted: opaque pixels turn black and fully transparent ones white. An image that had no
      // alpha therefore becomes entirely black. The result stays RGBA.
      const auto g = static_cast<uint8_t>(255 - p[3]);
      p[0] = p[1] = p[2] = g;
      p[3] = 255;
    }
  }
  return true;
}

bool ImageRep::IntensityToAlpha() {
  if (!ConvertToRGBA()) return false;
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < m_width; ++x, p += 4) {
      // Dark becomes opaque and white becomes transparent: channels 30, 60 and 90 average 60,
      // giving alpha 195. The old alpha is ignored, and the value must be read before the colours
      // are overwritten with white.
      const auto alpha = static_cast<uint8_t>(255 - (p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = 255;
      p[3] = alpha;
    }
  }
  return true;
}

bool ImageRep::ApplyFilter(Filter& filter) {
  // No pixel is visited, so a fresh filter still counts as successful on an empty image.
  if (!IsValid()) return filter.Succeeded();
  for (int32_t y = 0; y < GetHeight(); ++y) {
    uint8_t* row = GetRow(y);
    // The format picks the filter method, and a new cursor per row keeps padding out of reach. The
    // filter writes straight into the image, so changes made before a failure remain.
    if (GetBytesPerPixel() == 4) {
      PixelRGBA pixel(row, GetWidth());
      for (int32_t x = 0; x < GetWidth(); ++x, pixel.Next()) filter.ApplyRGBA(pixel);
    } else if (GetBytesPerPixel() == 3) {
      PixelRGB pixel(row, GetWidth());
      for (int32_t x = 0; x < GetWidth(); ++x, pixel.Next()) filter.ApplyRGB(pixel);
    } else {
      for (int32_t x = 0; x < GetWidth(); ++x) filter.ApplyGrey(row + x);
    }
  }
  return filter.Succeeded();
}

bool ImageRep::Fill(int32_t width, int32_t height, CColor color) {
  Clear();
  if (!Create(width, height, kPixelRGBA)) {
    Clear();
    return false;
  }
  // Opaque white is 255 in all four bytes, so one memset does the work; other colours go through a
  // filter pixel by pixel.
  if (color == CColor::FromRGBA(255, 255, 255, 255)) {
    std::memset(m_pixels, 255, GetImageDataSize());
  } else {
    ApplyColor filter(color);
    ApplyFilter(filter);
  }
  return IsValid();
}

bool ImageRep::FadeTowardWhite(double amount) {
  if (!IsValid() || amount == 0.0) return false;
  if (!ConvertToRGBA()) return false;
  // The strength is cut down to a whole number of 255ths: 0.5 becomes 127/255.
  const double a = std::trunc(amount * 255.0) / 255.0;
  for (int32_t i = 0; i < m_height; ++i) {
    // The start column follows the diagonal from top right to bottom left, so the lower right part
    // fades. An image 8 wide and 4 high starts at columns 8, 6, 4 and 2, which leaves the top row
    // untouched.
    const double startD = static_cast<double>(m_width) / m_height * (m_height - i);
    int32_t start = startD >= m_width ? m_width : static_cast<int32_t>(startD);
    if (start < 0) start = 0;
    uint8_t* p = GetRow(i) + static_cast<std::size_t>(start) * 4;
    for (int32_t x = start; x < m_width; ++x, p += 4) {
      for (int c = 0; c < 3; ++c) {
        // Moves each colour channel part of the way to 255: 55 at 127/255 gives 154. The clamp
        // below covers amounts outside 0 to 1. Alpha is not changed.
        const double v = (255 - p[c]) * a + p[c];
        p[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return true;
}

bool ImageRep::UnpremultiplyAlpha() {
  if (!IsValid() || m_bytesPerPixel != 4) return false;
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < m_width; ++x, p += 4) {
      // Avoids a division by zero; such a pixel keeps its stored colour.
      if (p[3] == 0) continue;
      for (int c = 0; c < 3; ++c) {
        // Integer division rounds down: colour 64 with alpha 128 gives 127. A colour larger than
        // its alpha exceeds the range, as 200 with alpha 100 gives 510, and is limited to 255.
        const int v = p[c] * 255 / p[3];
        p[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
  return true;
}

// --- geometry ----------------------------------------------------------------------------------------

bool ImageRep::Resize(int32_t width, int32_t height) {
  // Grey images are refused here and so also in ResizeToFit and in Scale when it has to resize;
  // ResizeProjective accepts them.
  if (IsGrey() || !IsValid()) return false;
  if (width == m_width && height == m_height) return true;
  return ResampleFixedPoint(width, height);
}

bool ImageRep::ResampleFixedPoint(int32_t width, int32_t height) {
  ImageRep result;
  PaintlibScale scale;
  if (!scale.Apply(*this, result, width, height)) return false;
  // The pointer is taken out of the temporary so that its destructor frees null instead of the
  // buffer this image now owns.
  TakeBuffer(std::exchange(result.m_pixels, nullptr), result.m_width, result.m_height, result.m_format, result.m_stride);
  return IsValid();
}

bool ImageRep::ResizeToFit(int32_t maxWidth, int32_t maxHeight) {
  if (!IsValid() || maxWidth <= 0 || maxHeight <= 0) return false;
  const double aspect = static_cast<double>(m_width) / m_height;
  // A picture relatively wider than the box is limited by width, otherwise by height; the other
  // side follows from the aspect ratio, rounded. A 400 by 200 image in a 100 by 100 box becomes
  // 100 by 50. Smaller pictures are enlarged.
  if (aspect > static_cast<double>(maxWidth) / maxHeight) {
    return Resize(maxWidth, static_cast<int32_t>(maxWidth / aspect + 0.5));
  }
  return Resize(static_cast<int32_t>(maxHeight * aspect + 0.5), maxHeight);
}

bool ImageRep::Scale(double factor) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(factor > -0.001)) return false;
  if (std::fabs(factor - 1.0) < 0.001) return true;
  // Sizes are cut, not rounded: 101 at a factor of 0.5 becomes 50.
  return Resize(static_cast<int32_t>(m_width * factor), static_cast<int32_t>(m_height * factor));
}

bool ImageRep::MapProjective(const ImageRep& source, const double (&corners)[4][3], bool bilinear, bool clamp) {
  // The target must already exist, as its size decides the output. The source should be another
  // image, because pixels written early would otherwise be sampled again later.
  if (!IsValid() || !source.IsValid() || source.GetPixelFormat() != m_format) return false;
  for (const auto& corner : corners) {
    if (corner[2] == 0.0) return false;
  }
  for (int32_t i = 0; i < m_height; ++i) {
    // Positions are taken at pixel centres, matching the convention in SampleAxis.
    const double t = (i + 0.5) / m_height;
    for (int32_t j = 0; j < m_width; ++j) {
      const double w = (j + 0.5) / m_width;
      // Weights in the same order as the corners: top-left, top-right, bottom-left, bottom-right.
      const double k[4] = {(1 - t) * (1 - w), (1 - t) * w, t * (1 - w), t * w};
      double b[3] = {0, 0, 0};
      for (int c = 0; c < 3; ++c) {
        for (int n = 0; n < 4; ++n) b[c] += corners[n][c] * k[n];
      }
      // Dividing after the interpolation gives the perspective. If q goes from 1 on the left to 3
      // on the right while u goes from 0 to 1, the middle has u*q = 1.5 and q = 2, so u is 0.75.
      // Where q cancels to 0 the target pixel is left as it was.
      if (b[2] != 0.0) SetPixelColor(j, i, source.GetColorAtUV(b[0] / b[2], b[1] / b[2], bilinear, clamp));
    }
  }
  return true;
}

bool ImageRep::ResizeProjective(int32_t width, int32_t height) {
  ImageRep target;
  if (!IsValid() || !target.Create(width, height, m_format)) return false;
  // With q at 1 in each corner the mapping is a plain stretch. Going from 4 columns to 2, the
  // first target centre is u = 0.25, which blends source columns 0 and 1 equally. Clamping keeps
  // opposite edges from mixing.
  static constexpr double kIdentity[4][3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  if (!target.MapProjective(*this, kIdentity, true, true)) return false;
  return Assign(target);
}

bool ImageRep::Crop(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Here x1 and y1 are exclusive, unlike in GetAverageColorInRect, and an empty area is refused.
  // Grey images are refused as well.
  if (!IsValid() || m_bytesPerPixel <= 1 || x0 < 0 || x0 >= x1 || x1 > m_width || y0 < 0 || y0 >= y1 ||
      y1 > m_height) {
    return false;
  }
  const int32_t stride = (x1 - x0) * m_bytesPerPixel;
  auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(stride) * (y1 - y0)));
  if (pixels == nullptr) return false;
  for (int32_t y = y0; y < y1; ++y) {
    std::memcpy(pixels + static_cast<std::size_t>(y - y0) * stride, GetRow(y) + static_cast<std::size_t>(x0) * m_bytesPerPixel,
                static_cast<std::size_t>(stride));
  }
  TakeBuffer(pixels, x1 - x0, y1 - y0, m_format, stride);
  return true;
}

ImageRep* ImageRep::CopyRegion(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
  if (!IsValid()) return nullptr;
  // The corners may come in any order; the order itself is used below to decide on mirroring.
  // Equal coordinates give an empty region, which Create refuses, so the answer is null.
  const int32_t left = x0 < x1 ? x0 : x1, right = x0 < x1 ? x1 : x0;
  const int32_t top = y0 < y1 ? y0 : y1, bottom = y0 < y1 ? y1 : y0;
  if (left < 0 || top < 0 || right > m_width || bottom > m_height) return nullptr;
  auto* region = new (std::nothrow) ImageRep;
  if (region == nullptr) return nullptr;
  if (!region->Create(right - left, bottom - top, m_format)) {
    delete region;
    return nullptr;
  }
  const int32_t w = right - left, h = bottom - top, b = m_bytesPerPixel;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* s = GetRow(top + i) + static_cast<std::size_t>(left) * b;
    uint8_t* d = region->GetRow(y1 < y0 ? h - 1 - i : i);
    for (int32_t j = 0; j < w; ++j) {
      // Reversed x corners mirror the region left to right: with w = 3, source column 0 lands in
      // column 2. Reversed y corners turn it upside down through the row choice above. The caller
      // must delete the returned image.
      std::memcpy(d + static_cast<std::size_t>(x1 < x0 ? w - 1 - j : j) * b, s + static_cast<std::size_t>(j) * b,
                  static_cast<std::size_t>(b));
    }
  }
  return region;
}

namespace {
// The area of `source` that fits into `target` at (x, y); false when nothing may be pasted.
bool PasteArea(const ImageRep& target, const ImageRep& source, int32_t x, int32_t y, int32_t& w, int32_t& h) {
  if (!target.IsValid() || source.GetData() == nullptr || source.GetPixelFormat() != target.GetPixelFormat()) {
    return false;
  }
  // A position left of or above the target is refused, whereas overhang on the right and bottom is
  // clipped: width 10, x = 7 and a source 5 wide leave w = 3.
  if (x < 0 || y < 0 || x >= target.GetWidth() || y >= target.GetHeight()) return false;
  w = source.GetWidth() < target.GetWidth() - x ? source.GetWidth() : target.GetWidth() - x;
  h = source.GetHeight() < target.GetHeight() - y ? source.GetHeight() : target.GetHeight() - y;
  return w > 0 && h > 0;
}
}  // namespace

bool ImageRep::Paste(const ImageRep& source, int32_t x, int32_t y, bool bottomUp) {
  int32_t w, h;
  if (!PasteArea(*this, source, x, y, w, h)) return false;
  for (int32_t i = 0; i < h; ++i) {
    // Counting from the last row means a clipped bottom-up paste keeps the lower part of the
    // source: with 5 rows and room for 3 it takes rows 4, 3 and 2.
    const uint8_t* s = source.GetRow(bottomUp ? source.GetHeight() - 1 - i : i);
    std::memcpy(GetRow(y + i) + static_cast<std::size_t>(x) * m_bytesPerPixel, s,
                static_cast<std::size_t>(w) * m_bytesPerPixel);
  }
  return true;
}

bool ImageRep::PasteBlended(const ImageRep& source, int32_t x, int32_t y, bool bottomUp) {
  int32_t w, h;
  // PasteArea demands equal formats, so an RGBA target implies an RGBA source and the fixed step
  // of 4 bytes fits both.
  if (!IsRGBA() || !PasteArea(*this, source, x, y, w, h)) return false;
  for (int32_t i = 0; i < h; ++i) {
    const uint8_t* s = source.GetRow(bottomUp ? source.GetHeight() - 1 - i : i);
    uint8_t* d = GetRow(y + i) + static_cast<std::size_t>(x) * 4;
    for (int32_t j = 0; j < w; ++j, s += 4, d += 4) {
      CColor c = CColor::FromRGBA(s[2], s[1], s[0], s[3]);
      // The source pixel lies on top of the target pixel, and the combined alpha is stored along
      // with the colour.
      c.CompositeOver(CColor::FromRGBA(d[2], d[1], d[0], d[3]));
      d[0] = c.GetBlue(), d[1] = c.GetGreen(), d[2] = c.GetRed(), d[3] = c.GetAlpha();
    }
  }
  return true;
}

namespace {
template <class Op>
ImageRep* CombineImages(const ImageRep& a, const ImageRep& b, Op op) {
  if (!a.IsValid() || !b.IsValid() || a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetBytesPerPixel() != b.GetBytesPerPixel()) {
    return nullptr;
  }
  auto* result = new (std::nothrow) ImageRep;
  if (result == nullptr) return nullptr;
  // The copy of the first image serves as left operand and is then overwritten in place, so the
  // result has that image's format and padding. The second may have another stride.
  if (!result->Assign(a)) {
    delete result;
    return nullptr;
  }
  const int32_t rowBytes = a.GetWidth() * a.GetBytesPerPixel();
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    uint8_t* d = result->GetRow(y);
    const uint8_t* s = b.GetRow(y);
    // Works on bytes, so alpha is combined like any colour channel.
    for (int32_t i = 0; i < rowBytes; ++i) d[i] = op(d[i], s[i]);
  }
  return result;
}
}  // namespace

ImageRep* ImageRep::Difference(const ImageRep& other) const {
  // Subtracting the smaller from the larger keeps the result in a byte: 10 and 200 give 190, where
  // casting 10 - 200 would wrap to 66. Two opaque images give an alpha of 0.
  return CombineImages(*this, other, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a > b ? a - b : b - a); });
}

ImageRep* ImageRep::Xor(const ImageRep& other) const {
  // Equal bytes become 0, and applying the same second image again restores the first.
  return CombineImages(*this, other, [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a ^ b); });
}

}  // namespace kestor::imageutils
