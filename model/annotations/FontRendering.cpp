/*
 * Lays out text in lines with a host font's advances and draws its glyphs black on white into one
 * 24-bit buffer that all renderings share. LayoutText measures at full size; RenderTextToImage
 * turns that into pixel sizes, shrinks the image when a side is too long, and hands the pixels to
 * the callback. Measuring runs the same path and stops before the buffer. The buffer's mutex stays
 * locked while the callback runs, so a callback must not render, release the buffer or ask its
 * size: the mutex is not recursive.
 */
#include "FontRendering.h"

#include "HostFont.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

using kestor::host::HostFont;
using kestor::utils::kestor_ustring;

namespace font_rendering_detail {

int32_t RoundUpTo4(int32_t n) { return (n + 3) & ~3; }

// Backslash-n pairs become line breaks.
kestor_ustring ExpandLineBreaks(const kestor_ustring& text) {
  kestor_ustring result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'n') {
      result.push_back(u'\n');
      ++i;
    } else {
      result.push_back(text[i]);
    }
  }
  return result;
}

// UTF-16 to code points; a lone surrogate stands for itself.
std::u32string ToCodePoints(const kestor_ustring& text, std::size_t begin, std::size_t end) {
  std::u32string result;
  for (std::size_t i = begin; i < end; ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < end && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      result.push_back(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      result.push_back(unit);
    }
  }
  return result;
}

// The one pixel buffer that renderings share; it only grows, and one mutex guards it.
struct SharedBitmap {
  std::mutex mutex;
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<uint8_t[]> buffer;
  // Must change together with buffer: a size left behind after a release would let the next
  // rendering write through null.
  std::size_t bufferSize = 0;
};

SharedBitmap& Shared() {
  static SharedBitmap bitmap;
  return bitmap;
}

// Ink over white: the darker value wins, so overlapping glyphs stay black.
void Composite(uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x0, int32_t y0,
               const kestor::host::HostGlyphBitmap& glyph) {
  for (int32_t row = 0; row < glyph.rows; ++row) {
    const int32_t y = y0 + row;
    if (y < 0 || y >= height) continue;
    const uint8_t* source = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
    uint8_t* target = pixels + static_cast<std::size_t>(y) * stride;
    for (int32_t col = 0; col < glyph.width; ++col) {
      const int32_t x = x0 + col;
      if (x < 0 || x >= width || source[col] == 0) continue;
      // Coverage 200 becomes grey 55; over a pixel already at 30 the 30 stays.
      const auto value = static_cast<uint8_t>(255 - source[col]);
      uint8_t* p = target + static_cast<std::size_t>(x) * 3;
      for (int c = 0; c < 3; ++c) p[c] = std::min(p[c], value);
    }
  }
}

}  // namespace font_rendering_detail

namespace frd = font_rendering_detail;

std::unique_ptr<HostFont> OpenHostFont(const PdFontDescription& description, int32_t pixelHeight) {
  return HostFont::Open(description.faceName.ToUtf8(), description.bold, description.italic, pixelHeight);
}

std::vector<kestor_ustring> SplitTextLines(const kestor_ustring& text) {
  const kestor_ustring expanded = frd::ExpandLineBreaks(text);
  std::vector<kestor_ustring> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    if (expanded[i] != u'\n') continue;
    lines.emplace_back(expanded.substr(start, i - start));
    start = i + 1;
  }
  // Runs even when start equals the size, so a text ending in a break gives a last empty line, and
  // an empty text gives one empty line.
  lines.emplace_back(expanded.substr(start));
  return lines;
}

// Breaks that came from backslash-n pairs come back as real line breaks, so joining split lines
// need not give the original text.
kestor_ustring JoinTextLines(const std::vector<kestor_ustring>& lines) {
  kestor_ustring result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) result.push_back(u'\n');
    result += lines[i];
  }
  return result;
}

bool GetFaceMetrics(const kestor_ustring& faceName, double (&ratios)[5]) {
  PdFontDescription description{faceName, false, false, 720};
  const auto font = OpenHostFont(description, 720);
  if (!font) return false;
  const kestor::host::HostFontMetrics metrics = font->GetMetrics();
  // Descent counts negative below the baseline: 700 and -200 give a height of 900 and ratios[3] of
  // 200 / 900.
  const double height = metrics.ascent - metrics.descent;
  // Written as a negation so that NaN is refused along with zero; ratios is then left untouched.
  if (!(height > 0.0)) return false;
  ratios[0] = metrics.ascent / height;
  ratios[1] = metrics.internalLeading / height;
  ratios[2] = metrics.lineGap / height;
  ratios[3] = -metrics.descent / height;
  ratios[4] = height / 1440.0;
  return true;
}

namespace PdFontUtils {

bool LayoutText(const PdFontDescription& description, const kestor_ustring& text, TextLayout& layout) {
  layout = {};
  if (description.height <= 0) return false;
  const auto font = OpenHostFont(description, description.height);
  if (!font) return false;
  const kestor::host::HostFontMetrics metrics = font->GetMetrics();
  layout.ascent = metrics.ascent;
  layout.lineHeight = metrics.ascent - metrics.descent;
  // "\\n" and "\r\n" are both line breaks.
  const kestor_ustring expanded = frd::ExpandLineBreaks(text);
  std::size_t start = 0;
  // The index runs one past the last unit so that the end of the text closes the last line; an
  // empty text thus still gives one line of width 0.
  for (std::size_t i = 0; i <= expanded.size(); ++i) {
    if (i < expanded.size() && expanded[i] != u'\n') continue;
    std::size_t end = i;
    if (end > start && expanded[end - 1] == u'\r') --end;
    std::u32string line = frd::ToCodePoints(expanded, start, end);
    double width = 0.0;
    for (const char32_t c : line) width += font->GetAdvance(c);
    layout.width = std::max(layout.width, width);
    layout.lines.push_back(std::move(line));
    layout.lineWidths.push_back(width);
    start = i + 1;
  }
  return true;
}

bool RenderTextToImage(const PdFontDescription& description, const kestor_ustring& text, int32_t lineAlignment,
                       TextRect* rect, TextToImageCallback* callback) {
  if (description.height <= 0) return false;
  TextLayout layout;
  if (!LayoutText(description, text, layout)) return false;

  const auto measuredWidth = static_cast<int32_t>(std::ceil(layout.width));
  const auto measuredHeight =
      static_cast<int32_t>(std::ceil(layout.lineHeight * static_cast<double>(layout.lines.size())));
  int32_t width = frd::RoundUpTo4(measuredWidth);
  const int32_t height = measuredHeight;
  TextRect adjusted{0, 0, width, height};
  if (description.italic) {
    // The slant leans past the advances.
    width = frd::RoundUpTo4(width + std::abs(description.height) / 2);
    adjusted.right = width;
    // A measured width of 101 at font height 30 gives 104, then 120; aligned right, the rectangle
    // runs from -19 to 101, so the extra lies on the left.
    if (lineAlignment == 2) adjusted = {measuredWidth - width, 0, measuredWidth, measuredHeight};
  }
  // Set before the checks below, so the caller can get a rectangle even when the answer is false.
  if (rect != nullptr) *rect = adjusted;

  int32_t imageWidth = width;
  int32_t imageHeight = height;
  double scale = 1.0;
  if (width > kMaxImageSide || height > kMaxImageSide) {
    // One factor for both sides keeps the proportions: 4096 by 100 gives 0.5 and an image of 2048
    // by 50.
    scale = static_cast<double>(kMaxImageSide) / std::max(width, height);
    if (width >= height) {
      imageWidth = kMaxImageSide;
      imageHeight = std::max(1, static_cast<int32_t>(height * scale));
    } else {
      imageHeight = kMaxImageSide;
      imageWidth = std::min(kMaxImageSide, frd::RoundUpTo4(std::max(1, static_cast<int32_t>(width * scale))));
    }
  }
  if (imageWidth <= 0 || imageHeight <= 0) return false;
  if (callback == nullptr) return true;

  auto font = OpenHostFont(description, description.height);
  if (!font) return false;
  font->SetScale(scale);

  frd::SharedBitmap& shared = frd::Shared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.width = std::max(shared.width, imageWidth);
  shared.height = std::max(shared.height, imageHeight);
  const int32_t stride = frd::RoundUpTo4(imageWidth * 3);
  const std::size_t needed = static_cast<std::size_t>(stride) * static_cast<std::size_t>(imageHeight);
  if (shared.bufferSize < needed) {
    // The old buffer is kept when the allocation fails, and its contents need no copying since
    // every rendering starts from white.
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[needed]);
    if (!grown) return false;
    shared.buffer = std::move(grown);
    shared.bufferSize = needed;
  }
  uint8_t* pixels = shared.buffer.get();
  // Composite only darkens, so ink of an earlier text would show through without this fill.
  std::fill(pixels, pixels + needed, uint8_t{255});

  for (std::size_t line = 0; line < layout.lines.size(); ++line) {
    double offset = 0.0;
    // With a layout 100 wide and a line of 60, centring shifts by 20 and right alignment by 40;
    // other values leave the line at the left.
    const double slack = layout.width - layout.lineWidths[line];
    if (lineAlignment == 1) offset = slack / 2.0;
    if (lineAlignment == 2) offset = slack;
    double penX = offset * scale;
    const double baseline = (layout.lineHeight * static_cast<double>(line) + layout.ascent) * scale;
    for (const char32_t c : layout.lines[line]) {
      kestor::host::HostGlyphBitmap glyph;
      if (font->RenderGlyph(c, glyph) && glyph.buffer != nullptr) {
        frd::Composite(pixels, stride, imageWidth, imageHeight, static_cast<int32_t>(std::lround(penX)) + glyph.left,
                       static_cast<int32_t>(std::lround(baseline)) - glyph.top, glyph);
      }
      penX += font->GetAdvance(c);
    }
  }
  // The pixels belong to the shared buffer and may be overwritten by the next rendering, so the
  // callback must use or copy them before it returns. A scale of 0.5 is passed on as 2.
  callback->ImageReady(imageWidth, imageHeight, pixels, 24, stride, 1.0 / scale);
  return true;
}

bool MeasureText(const PdFontDescription& description, const kestor_ustring& text, int32_t lineAlignment,
                 TextRect& rect) {
  return RenderTextToImage(description, text, lineAlignment, &rect, nullptr);
}

void ReleaseSharedBitmap() {
  frd::SharedBitmap& shared = frd::Shared();
  // Waits until a rendering in progress, with its callback, is over, so its pixels are not freed
  // under it.
  const std::lock_guard<std::mutex> lock(shared.mutex);
  shared.buffer.reset();
  shared.bufferSize = 0;
  shared.width = shared.height = 0;
}

std::size_t GetSharedBufferSize() {
  frd::SharedBitmap& shared = frd::Shared();
  const std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.bufferSize;
}

}  // namespace PdFontUtils
