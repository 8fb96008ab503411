#pragma once
// Text measured and rendered with the host's fonts: a font description (the key of the text
// caches), our own multi-line layout, the rendering of a text black on white into 24-bit pixels
// handed to a callback, and the splitting of texts into lines. Nothing on the conversion path
// loads a font; only drawing and measuring do.

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestor::host {
class HostFont;
}

// The key a text cache is built with: face, weight, slant and a height in pixels (text images)
// or points (outlines).
struct PdFontDescription {
  kestor::utils::kestor_ustring faceName;
  bool bold = false;
  bool italic = false;
  int32_t height = 0;
  bool operator==(const PdFontDescription&) const = default;
};

// The host face of a description at a pixel height; null when none can be had.
std::unique_ptr<kestor::host::HostFont> OpenHostFont(const PdFontDescription& description, int32_t pixelHeight);

namespace PdFontUtils {

// Pixel rectangle of a rendered text.
struct TextRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class TextToImageCallback {
 public:
  virtual ~TextToImageCallback() = default;
  // Rows top first, blue-green-red; `scale` turns image pixels back into text pixels.
  virtual void ImageReady(int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel, int32_t bytesPerRow,
                          double scale) = 0;
};

// Images are capped at this size per side; wider or taller texts render scaled down.
inline constexpr int32_t kMaxImageSide = 2048;

// The layout of a text before rounding: lines split at "\n" (after "\\n" and "\r\n" became
// line breaks), each line's summed advances, one line height of ascender minus descender.
struct TextLayout {
  std::vector<std::u32string> lines;
  std::vector<double> lineWidths;
  double width = 0.0;
  double lineHeight = 0.0;
  double ascent = 0.0;
};
// False when the font cannot be had or the height is not positive.
bool LayoutText(const PdFontDescription& description, const kestor::utils::kestor_ustring& text, TextLayout& layout);

// Measures, and renders to the callback when one is given. Width rounded up to a multiple of 4,
// an italic font half its height wider; above kMaxImageSide the image shrinks and the callback
// gets the inverse scale. False for a height of 0 or less, a font that cannot be had, an empty
// measure, or a pixel buffer that cannot grow.
bool RenderTextToImage(const PdFontDescription& description, const kestor::utils::kestor_ustring& text,
                       int32_t lineAlignment, TextRect* rect, TextToImageCallback* callback);
// The same steps without drawing.
bool MeasureText(const PdFontDescription& description, const kestor::utils::kestor_ustring& text,
                 int32_t lineAlignment, TextRect& rect);
// Frees the shared pixel buffer (it is otherwise kept and only grows).
void ReleaseSharedBitmap();
// Bytes the shared buffer holds now.
std::size_t GetSharedBufferSize();

}  // namespace PdFontUtils

// "\\n" becomes a line break, then the text is cut at every "\n"; the last piece is always kept.
std::vector<kestor::utils::kestor_ustring> SplitTextLines(const kestor::utils::kestor_ustring& text);
kestor::utils::kestor_ustring JoinTextLines(const std::vector<kestor::utils::kestor_ustring>& lines);

// Ascent, internal leading, external leading and descent over the cell height, and the cell
// height over 1440, of the face at 720 pixels; false when the face cannot be had.
bool GetFaceMetrics(const kestor::utils::kestor_ustring& faceName, double (&ratios)[5]);
