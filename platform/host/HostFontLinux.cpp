/*
 * Finds an installed font file through fontconfig and serves its metrics, advances, gray bitmaps
 * and outlines through FreeType. HostFont::Open gets a path and a face index from a process-wide
 * cache of matches and gives them to a FreeTypeFont, which holds its own library and face. Glyph
 * calls load a character into the face's one glyph slot, so a later load overwrites what an
 * earlier one left there. For an outline, FreeType calls the OutlineCollector back point by point,
 * and the collector fills the caller's polygons.
 */
#include "HostFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace kestor::host {

namespace host_font_detail {

// What the font matching found for a request; empty path when nothing.
struct FaceFile {
  std::string path;
  int index = 0;
};

// Matching costs far more than opening a face: a few requests come back for every text drawn.
FaceFile FindFaceFile(const std::string& family, bool bold, bool italic) {
  // The lock is held through the matching too, so a second thread with the same request waits and
  // then finds the stored answer.
  static std::mutex mutex;
  static std::map<std::tuple<std::string, bool, bool>, FaceFile> found;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto key = std::make_tuple(family, bold, italic);
  if (auto it = found.find(key); it != found.end()) return it->second;

  FaceFile result;
  if (FcInit() == FcTrue) {
    if (FcPattern* pattern = FcPatternCreate()) {
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
      FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(bold ? 700 : 400));
      FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
      // Both substitutions must come before FcFontMatch: the first applies the configured aliases
      // and rules, the second fills in what the request left open.
      FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult match = FcResultNoMatch;
      if (FcPattern* best = FcFontMatch(nullptr, pattern, &match)) {
        FcChar8* file = nullptr;
        int index = 0;
        // The string belongs to `best`, so it is copied into the result before the pattern is
        // destroyed. The index picks a face in a collection file.
        if (FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
          result.path = reinterpret_cast<const char*>(file);
          if (FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch) result.index = index;
        }
        FcPatternDestroy(best);
      }
      FcPatternDestroy(pattern);
    }
  }
  // An empty result is stored as well: a request that found nothing is not matched again while the
  // process runs.
  found.emplace(key, result);
  return result;
}

constexpr double k26Dot6 = 64.0;

// 26.6 to 16.16.
HostFixedPoint ToFixed(const FT_Vector& v) {
  // Six fraction bits become sixteen, a factor of 2^10: 1.5 pixels is 96 in 26.6 and 96 * 1024 =
  // 98304 in 16.16.
  return {static_cast<int32_t>(v.x * 1024), static_cast<int32_t>(v.y * 1024)};
}

bool SamePoint(const HostFixedPoint& a, const HostFixedPoint& b) { return a.x == b.x && a.y == b.y; }

// Collects the decomposed outline as polygon records. Successive conics whose shared end is the
// midpoint of their controls come from one spline record and are put back into one.
struct OutlineCollector {
  HostGlyphOutline* outline = nullptr;
  HostFixedPoint current;

  HostGlyphPolygon& Polygon() { return outline->polygons.back(); }

  // FreeType reports the start of a contour but not its end, so each start first finishes the
  // polygon before it.
  static int MoveTo(const FT_Vector* to, void* user) {
    auto& self = *static_cast<OutlineCollector*>(user);
    self.FinishPolygon();
    HostGlyphPolygon polygon;
    polygon.start = ToFixed(*to);
    self.outline->polygons.push_back(std::move(polygon));
    self.current = ToFixed(*to);
    return 0;
  }

  static int LineTo(const FT_Vector* to, void* user) {
    auto& self = *static_cast<OutlineCollector*>(user);
    // A non-zero return stops FT_Outline_Decompose, and GetGlyphOutline then answers false.
    if (self.outline->polygons.empty()) return 1;
    auto& curves = self.Polygon().curves;
    // Successive lines share one record; a new one starts only after a curve of another type.
    if (curves.empty() || curves.back().type != kHostCurveLine) curves.push_back({kHostCurveLine, {}});
    curves.back().points.push_back(ToFixed(*to));
    self.current = ToFixed(*to);
    return 0;
  }

  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& self = *static_cast<OutlineCollector*>(user);
    if (self.outline->polygons.empty()) return 1;
    auto& curves = self.Polygon().curves;
    const HostFixedPoint c = ToFixed(*control);
    bool joined = false;
    if (!curves.empty() && curves.back().type == kHostCurveQuadratic && curves.back().points.size() >= 2) {
      auto& points = curves.back().points;
      const HostFixedPoint previous = points[points.size() - 2];
      // With the record {(0,1024), (1024,1024)} and a new control (2048,1024), the midpoint is
      // (1024,1024), the shared end. That end gives way to the new control, and the record becomes
      // both controls and the new end point. The comparison is exact; a miss only starts another
      // record for the same curve.
      const HostFixedPoint implied{(previous.x + c.x) / 2, (previous.y + c.y) / 2};
      if (SamePoint(points.back(), implied)) {
        points.back() = c;
        joined = true;
      }
    }
    if (!joined) curves.push_back({kHostCurveQuadratic, {c}});
    curves.back().points.push_back(ToFixed(*to));
    self.current = ToFixed(*to);
    return 0;
  }

  static int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto& self = *static_cast<OutlineCollector*>(user);
    if (self.outline->polygons.empty()) return 1;
    self.Polygon().curves.push_back({kHostCurveCubic, {ToFixed(*control1), ToFixed(*control2), ToFixed(*to)}});
    self.current = ToFixed(*to);
    return 0;
  }

  // The closing line back to the start is implied by the polygon.
  void FinishPolygon() {
    if (outline->polygons.empty()) return;
    auto& polygon = Polygon();
    if (polygon.curves.empty() || polygon.curves.back().type != kHostCurveLine) return;
    auto& points = polygon.curves.back().points;
    // A square that returns to its start keeps three line points. If the returning point was the
    // only one, the whole record goes, so no empty record is left.
    if (!points.empty() && SamePoint(points.back(), polygon.start)) points.pop_back();
    if (points.empty()) polygon.curves.pop_back();
  }
};

// Apart from destruction, the methods use the face unchecked and need an Open that returned true.
class FreeTypeFont final : public HostFont {
 public:
  ~FreeTypeFont() override {
    // The face is released before the library that made it. Either can still be null when Open
    // stopped halfway.
    if (m_face != nullptr) FT_Done_Face(m_face);
    if (m_library != nullptr) FT_Done_FreeType(m_library);
  }

  bool Open(const FaceFile& file, int32_t pixelHeight) {
    if (FT_Init_FreeType(&m_library) != 0) return false;
    if (FT_New_Face(m_library, file.path.c_str(), file.index, &m_face) != 0) {
      m_face = nullptr;
      return false;
    }
    // A width of 0 means the same as the height.
    if (FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return false;
    m_pixelHeight = pixelHeight;
    return true;
  }

  // FreeType's size metrics ignore the transform, so the scale is multiplied in here. At scale 1
  // and height 20, an ascender of 1216 and a descender of -320 give 19 and -5: a cell of 24 and an
  // internal leading of 4. A line height of 1600 is 25 pixels, which leaves a gap of 1.
  HostFontMetrics GetMetrics() const override {
    const FT_Size_Metrics& size = m_face->size->metrics;
    HostFontMetrics metrics;
    metrics.ascent = size.ascender / k26Dot6 * m_scale;
    metrics.descent = size.descender / k26Dot6 * m_scale;
    const double cell = metrics.ascent - metrics.descent;
    metrics.characterHeight = m_pixelHeight * m_scale;
    metrics.internalLeading = std::max(0.0, cell - metrics.characterHeight);
    metrics.lineGap = std::max(0.0, size.height / k26Dot6 * m_scale - cell);
    return metrics;
  }

  void SetScale(double scale) override {
    // Written as a negation so that NaN is refused too; the earlier scale then stays.
    if (!(scale > 0.0) || !std::isfinite(scale)) return;
    m_scale = scale;
    const auto fixed = static_cast<FT_Fixed>(std::lround(scale * 65536.0));
    FT_Matrix matrix{fixed, 0, 0, fixed};
    // The transform stays on the face for later loads and replaces the one before, so scales do
    // not multiply up. A null matrix is the identity.
    FT_Set_Transform(m_face, scale == 1.0 ? nullptr : &matrix, nullptr);
  }

  double GetAdvance(char32_t character) override {
    if (FT_Load_Char(m_face, character, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return 0.0;
    // The load has already applied the transform to the advance, so m_scale must not be applied
    // again. A character without a mapping loads glyph 0, and its advance is returned.
    return m_face->glyph->advance.x / k26Dot6;
  }

  bool RenderGlyph(char32_t character, HostGlyphBitmap& bitmap) override {
    if (FT_Load_Char(m_face, character, FT_LOAD_RENDER | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) {
      return false;
    }
    const FT_GlyphSlot slot = m_face->glyph;
    // Callers read one coverage byte per pixel, so other pixel modes are refused.
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
    bitmap.width = static_cast<int32_t>(slot->bitmap.width);
    bitmap.rows = static_cast<int32_t>(slot->bitmap.rows);
    bitmap.pitch = slot->bitmap.pitch;
    bitmap.left = slot->bitmap_left;
    bitmap.top = slot->bitmap_top;
    // Points into the glyph slot and is not copied. Rows are `pitch` bytes apart, which need not
    // equal the width.
    bitmap.buffer = slot->bitmap.buffer;
    return true;
  }

  bool GetGlyphOutline(char32_t character, HostGlyphOutline& outline) override {
    outline.polygons.clear();
    if (FT_Load_Char(m_face, character, FT_LOAD_NO_BITMAP) != 0) return false;
    if (m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    // Zeroed, so shift and delta stay 0 and the points arrive unchanged in 26.6.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineCollector::MoveTo;
    funcs.line_to = &OutlineCollector::LineTo;
    funcs.conic_to = &OutlineCollector::ConicTo;
    funcs.cubic_to = &OutlineCollector::CubicTo;
    OutlineCollector collector;
    collector.outline = &outline;
    if (FT_Outline_Decompose(&m_face->glyph->outline, &funcs, &collector) != 0) return false;
    // No further start follows the last contour, so it is finished here. A glyph without contours
    // gives true and no polygons.
    collector.FinishPolygon();
    return true;
  }

 private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
  int32_t m_pixelHeight = 0;
  double m_scale = 1.0;
};

}  // namespace host_font_detail

std::unique_ptr<HostFont> HostFont::Open(const std::string& familyUtf8, bool bold, bool italic, int32_t pixelHeight) {
  // Checked before Open casts the height to an unsigned type.
  if (pixelHeight <= 0) return nullptr;
  const host_font_detail::FaceFile file = host_font_detail::FindFaceFile(familyUtf8, bold, italic);
  if (file.path.empty()) return nullptr;
  auto font = std::make_unique<host_font_detail::FreeTypeFont>();
  if (!font->Open(file, pixelHeight)) return nullptr;
  return font;
}

}  // namespace kestor::host
