#pragma once
// Fonts of the host: a face that the host's font matching finds for a family, a weight and a
// slant, set to a character height in pixels (96 dots per inch, no screen needed), with its
// metrics, advances, antialiased glyph coverage and glyph outlines. The annotation layer lays
// out, renders and outlines its texts over this interface alone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestor::host {

// Metrics of a face at its pixel size, in pixels (y up: the descent is negative).
struct HostFontMetrics {
  double ascent = 0.0;
  double descent = 0.0;
  double lineGap = 0.0;
  // Cell height (ascent - descent) beyond the character height.
  double internalLeading = 0.0;
  double characterHeight = 0.0;
};

// Coverage of one glyph: rows top first, 0 background to 255 ink. `left` and `top` place the
// bitmap's top-left corner against the pen on the baseline (y up).
struct HostGlyphBitmap {
  int32_t width = 0;
  int32_t rows = 0;
  int32_t pitch = 0;
  int32_t left = 0;
  int32_t top = 0;
  const uint8_t* buffer = nullptr;
};

// A point of a glyph outline in 16.16 fixed point, y up.
struct HostFixedPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Glyph outlines as polygon records: each closed contour starts at an on-curve point and runs
// through curve records of lines, quadratic splines (the off-curve points, the last point on the
// curve) or cubic splines (faces with cubic outlines).
enum HostCurveType : int32_t { kHostCurveLine = 1, kHostCurveQuadratic = 2, kHostCurveCubic = 3 };
inline constexpr int32_t kHostPolygonType = 24;

struct HostGlyphCurve {
  int32_t type = kHostCurveLine;
  std::vector<HostFixedPoint> points;
};

struct HostGlyphPolygon {
  int32_t type = kHostPolygonType;
  HostFixedPoint start;
  std::vector<HostGlyphCurve> curves;
};

struct HostGlyphOutline {
  std::vector<HostGlyphPolygon> polygons;
};

class HostFont {
 public:
  virtual ~HostFont() = default;

  // The face that matches the family best (any installed face when none matches the name), at a
  // character height of `pixelHeight`; null when no face can be had or the height is not
  // positive.
  static std::unique_ptr<HostFont> Open(const std::string& familyUtf8, bool bold, bool italic, int32_t pixelHeight);

  virtual HostFontMetrics GetMetrics() const = 0;
  // A uniform scale of what follows (advances, bitmaps, outlines); 1 when new.
  virtual void SetScale(double scale) = 0;
  // The pen's advance for the character in pixels (x and y); 0 for a character the face cannot
  // load.
  virtual double GetAdvance(char32_t character) = 0;
  // The character's coverage; valid until the next call on this font. False when the glyph
  // cannot be loaded or rendered.
  virtual bool RenderGlyph(char32_t character, HostGlyphBitmap& bitmap) = 0;
  // The character's outline in pixel units of the current scale; false when the glyph cannot be
  // loaded or has no outline (bitmap faces).
  virtual bool GetGlyphOutline(char32_t character, HostGlyphOutline& outline) = 0;
};

}  // namespace kestor::host
