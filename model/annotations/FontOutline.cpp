/*
 * Turns text into vector outlines and hands them to a drawer as lines or as filled triangles. An
 * outline is a list of commands, a parallel list giving the index of each command's first point,
 * and one shared point array, so moving or scaling the points needs no change to the commands. The
 * builder reads glyphs from a host font, converts their curves to cubics, lays out the lines and
 * appends to what the outline already holds. Draw replays the commands, flattening cubics into
 * line segments within a tolerance. The drawers pair their begin and end calls themselves, because
 * a figure may lack a close.
 */
#include "FontOutline.h"

#include "DrawingHelper.h"
#include "HostFont.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CBezier3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::host::HostFixedPoint;
using kestor::host::HostFont;
using kestor::host::HostGlyphOutline;
using kestor::utils::kestor_ustring;

namespace font_outline_detail {

// Starting value for minimum and maximum searches, beyond any real coordinate; an empty search
// leaves the low bound above the high one.
constexpr double kFarBound = 1e30;
constexpr double kSamePoint = 0.001;
constexpr int32_t kScreenPixelsPerInch = 96;
constexpr int32_t kScaledFontHeight = 2048;

// Fixed point with 16 fraction bits: 98304 gives 1.5 and -32768 gives -0.5.
double FromFixed(int32_t value) { return static_cast<double>(value) / 65536.0; }

CPoint2d ToPoint(const HostFixedPoint& p, const CPoint2d& pen) { return {FromFixed(p.x) + pen.x, FromFixed(p.y) + pen.y}; }

// MulDiv: the product over the divisor, rounded half away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is formed in 64 bits so that it cannot overflow. The divisor must be positive, as
  // the sign of the half is taken from the product alone. For 11, 96 and 72: (1056 + 36) / 72
  // gives 15, where plain division would give 14.
  const int64_t product = int64_t{a} * b;
  const int64_t half = c / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / c : (product - half) / c);
}

}  // namespace font_outline_detail

namespace fod = font_outline_detail;

// --- path building ---------------------------------------------------------------------------------

void CPdFontOutline::MoveTo(const CPoint2d& point) {
  // The index is taken before the point is stored and kept as the figure's start, to which
  // ClosePath refers back.
  const auto index = static_cast<int32_t>(m_points.size());
  m_points.push_back(point);
  m_firstPoints.push_back(index);
  m_commands.push_back(kMoveTo);
  m_figureStart = index;
}

void CPdFontOutline::LineTo(const CPoint2d& point) {
  m_firstPoints.push_back(static_cast<int32_t>(m_points.size()));
  m_points.push_back(point);
  m_commands.push_back(kLineTo);
}

// One command owns three consecutive points. A move, a line, a cubic and a close store first
// indices 0, 1, 2 and 0 over five points.
void CPdFontOutline::CubicTo(const CPoint2d& control1, const CPoint2d& control2, const CPoint2d& end) {
  m_firstPoints.push_back(static_cast<int32_t>(m_points.size()));
  m_points.push_back(control1);
  m_points.push_back(control2);
  m_points.push_back(end);
  m_commands.push_back(kCubicTo);
}

void CPdFontOutline::ClosePath() {
  // Nothing to close before the first MoveTo. The close stores no point of its own but refers to
  // the figure's first one, so it follows when the points are shifted or scaled.
  if (m_figureStart == -1) return;
  m_firstPoints.push_back(m_figureStart);
  m_commands.push_back(kClose);
}

void CPdFontOutline::Clear() {
  // Without this reset a later ClosePath could refer to a point that is gone.
  m_figureStart = -1;
  m_commands.clear();
  m_firstPoints.clear();
  m_points.clear();
}

// A bad index or a damaged entry comes back as kClose with no points, while a real close has one.
// Callers must therefore test the point count as well as the code; entries of the array beyond
// that count keep their old values.
int32_t CPdFontOutline::GetCommand(int32_t index, CPoint2d (&points)[3], int32_t& pointCount) const {
  pointCount = 0;
  if (index < 0 || index >= GetCommandCount()) return kClose;
  const int32_t code = m_commands[static_cast<std::size_t>(index)];
  const int32_t first = m_firstPoints[static_cast<std::size_t>(index)];
  const auto count = static_cast<int32_t>(m_points.size());
  if (first < 0 || first >= count) return kClose;
  const int32_t needed = code == kCubicTo ? 3 : (code >= kMoveTo && code <= kClose ? 1 : 0);
  if (first + needed > count) return kClose;
  for (int32_t i = 0; i < needed; ++i) points[i] = m_points[static_cast<std::size_t>(first + i)];
  pointCount = needed;
  return code;
}

// Control points are included, so the box may be larger than the drawn curves but never cuts them.
// An outline without points gives a minimum of 1e30 and a maximum of -1e30.
void CPdFontOutline::GetBounds(double& xmin, double& xmax, double& ymin, double& ymax) const {
  xmin = ymin = fod::kFarBound;
  xmax = ymax = -fod::kFarBound;
  for (const CPoint2d& p : m_points) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
}

void CPdFontOutline::Scale(double factor) {
  for (CPoint2d& p : m_points) {
    p.x *= factor;
    p.y *= factor;
  }
}

bool CPdFontOutline::IsEqual(const CPdFontOutline& other, double tolerance) const {
  // The structure is compared first and exactly; the tolerance applies to each coordinate on its
  // own, and a difference equal to it still passes.
  if (m_commands != other.m_commands || m_firstPoints != other.m_firstPoints) return false;
  if (m_points.size() != other.m_points.size()) return false;
  for (std::size_t i = 0; i < m_points.size(); ++i) {
    if (std::fabs(m_points[i].x - other.m_points[i].x) > tolerance) return false;
    if (std::fabs(m_points[i].y - other.m_points[i].y) > tolerance) return false;
  }
  return true;
}

void CBezier3dDraw::AddPoint(const CPoint3d* point) {
  const CPoint2d p(point->x, point->y);
  // Points on the figure's start are left to the close, and those too near the last drawn one are
  // dropped. The last point moves only when a line is drawn, so small steps add up: along one
  // axis, steps of 0.0004 are skipped at 0.0004 and 0.0008 and drawn at 0.0012.
  if (p.IsEqual(m_first, fod::kSamePoint) || p.IsEqual(m_last, fod::kSamePoint)) return;
  m_last = p;
  m_drawer.LineTo(p);
}

void CPdFontOutline::Draw(IDrawer* drawer, double tolerance) const {
  if (drawer == nullptr) return;
  // The current point has to be tracked here, because a cubic command stores its two controls and
  // its end but not where it starts.
  CPoint2d first;
  CPoint2d current;
  CPoint2d points[3];
  int32_t count = 0;
  for (int32_t i = 0; i < GetCommandCount(); ++i) {
    switch (GetCommand(i, points, count)) {
      case kMoveTo:
        // A break here leaves only the switch: a command without its points is skipped and the
        // drawing goes on with the next one.
        if (count < 1) break;
        drawer->MoveTo(points[0]);
        first = current = points[0];
        break;
      case kLineTo:
        if (count < 1) break;
        drawer->LineTo(points[0]);
        current = points[0];
        break;
      case kCubicTo: {
        if (count < 3) break;
        const CBezier3d curve(CPoint3d(current.x, current.y, 0.0), CPoint3d(points[0].x, points[0].y, 0.0),
                              CPoint3d(points[1].x, points[1].y, 0.0), CPoint3d(points[2].x, points[2].y, 0.0));
        CBezier3dDraw sink(*drawer, first, current);
        curve.Draw(&sink, tolerance);
        // The exact end is kept even if the sink dropped it as too close, so the next segment
        // starts where the outline says.
        current = points[2];
        break;
      }
      case kClose:
        if (count < 1) break;
        drawer->Close(points[0]);
        break;
      default:
        break;
    }
  }
}

// --- building from the host's fonts ------------------------------------------------------------------

bool CPdFontOutlinePC::ParseGlyph(const HostGlyphOutline& glyph, const CPoint2d& pen) {
  for (const kestor::host::HostGlyphPolygon& polygon : glyph.polygons) {
    if (polygon.type != kestor::host::kHostPolygonType) return false;
    MoveTo(fod::ToPoint(polygon.start, pen));
    // Kept in the glyph's own fixed coordinates; ToPoint adds the pen at each use, so it must not
    // be added here as well.
    HostFixedPoint current = polygon.start;
    for (const kestor::host::HostGlyphCurve& curve : polygon.curves) {
      if (curve.type == kestor::host::kHostCurveLine) {
        for (const HostFixedPoint& p : curve.points) {
          LineTo(fod::ToPoint(p, pen));
          current = p;
        }
      } else if (curve.type == kestor::host::kHostCurveQuadratic) {
        const std::size_t n = curve.points.size();
        // In a quadratic run the last point lies on the curve and the others are controls, with an
        // implied curve point halfway between neighbouring controls. Points B0, B1, P give two
        // curves: one through B0 ending at the midpoint of B0 and B1, then one through B1 ending
        // at P. Writing i + 1 < n also keeps an empty run from wrapping below zero.
        for (std::size_t i = 0; i + 1 < n; ++i) {
          const HostFixedPoint b = curve.points[i];
          const HostFixedPoint c = i + 2 == n ? curve.points[i + 1]
                                              : HostFixedPoint{(b.x + curve.points[i + 1].x) / 2,
                                                               (b.y + curve.points[i + 1].y) / 2};
          const CPoint2d a2 = fod::ToPoint(current, pen);
          const CPoint2d b2 = fod::ToPoint(b, pen);
          const CPoint2d c2 = fod::ToPoint(c, pen);
          // The exact cubic form of a quadratic: its controls lie two thirds of the way from start
          // to control and one third from control to end. For (0,0), (3,3), (6,0) they are (2,2)
          // and (4,2).
          CubicTo(a2 + (b2 - a2) * (2.0 / 3.0), b2 + (c2 - b2) / 3.0, c2);
          current = c;
        }
      } else {
        return false;
      }
    }
    ClosePath();
  }
  return true;
}

bool CPdFontOutlinePC::BuildFromFont(HostFont& font, const kestor_ustring& text, int32_t lineAlignment) {
  const kestor::host::HostFontMetrics metrics = font.GetMetrics();
  // The descent is negative, so its size adds.
  const double lineHeight = metrics.internalLeading + metrics.ascent - metrics.descent + metrics.lineGap;
  // The outline may already hold other text; the shifts below start here and leave that text in
  // place.
  const std::size_t firstPoint = GetPoints().size();
  std::vector<std::size_t> lineEnds;
  CPoint2d pen;
  bool result = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Y grows upwards, so a new line lowers the pen. The entry stored is one past the line's last
    // point, and an empty line repeats the previous entry.
    if (c == u'\n') {
      pen.x = 0.0;
      pen.y -= lineHeight;
      lineEnds.push_back(GetPoints().size());
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair and steps over its second half: D83D and DE00 give 1F600. A half
      // without its partner goes to the font as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
    }
    HostGlyphOutline glyph;
    if (font.GetGlyphOutline(c, glyph)) {
      ParseGlyph(glyph, pen);
    } else {
      // A missing glyph makes the result false but does not stop the layout: the pen still
      // advances and the rest of the text is built.
      result = false;
    }
    pen.x += font.GetAdvance(c);
  }
  lineEnds.push_back(GetPoints().size());

  std::vector<CPoint2d>& points = MutablePoints();
  // Text such as blanks may add no points, and then there is no first one to read. Otherwise the
  // lowest new point is put at y 0, so a descender reaching down to -3 leaves the last baseline at
  // 3.
  if (points.size() > firstPoint) {
    double lowest = points[firstPoint].y;
    for (std::size_t i = firstPoint; i < points.size(); ++i) lowest = std::min(lowest, points[i].y);
    for (std::size_t i = firstPoint; i < points.size(); ++i) points[i].y -= lowest;
  }

  // Alignment 0 leaves the lines as laid out and a single line has nothing to align with. Value 1
  // centres, other values push right: with a block 100 wide, a line of 60 moves by 20 or by 40.
  if (lineAlignment != 0 && lineEnds.size() > 1) {
    const auto range = [&](std::size_t begin, std::size_t end, double& low, double& high) {
      low = fod::kFarBound;
      high = -fod::kFarBound;
      for (std::size_t i = begin; i < end; ++i) {
        low = std::min(low, points[i].x);
        high = std::max(high, points[i].x);
      }
      // An empty line has width 0; the untouched bounds would give a huge negative one.
      return end > begin ? high - low : 0.0;
    };
    double low = 0.0;
    double high = 0.0;
    const double whole = range(firstPoint, points.size(), low, high);
    std::size_t begin = firstPoint;
    for (const std::size_t end : lineEnds) {
      double offset = whole - range(begin, end, low, high);
      if (lineAlignment == 1) offset /= 2.0;
      for (std::size_t i = begin; i < end; ++i) points[i].x += offset;
      begin = end;
    }
  }
  return result;
}

bool CPdFontOutlinePC::Build(const kestor_ustring& text, int32_t lineAlignment, const PdFontDescription& description) {
  // The screen has no other mapping than pixels here, so the mapping test always passes.
  const int32_t pixels = fod::MulDiv(description.height, fod::kScreenPixelsPerInch, 72);
  const auto font = OpenHostFont(description, pixels);
  if (!font) return false;
  return BuildFromFont(*font, text, lineAlignment);
}

bool CPdFontOutlinePC::BuildScaled(const kestor_ustring& text, int32_t lineAlignment,
                                   const PdFontDescription& description, double height) {
  const auto font = OpenHostFont(description, fod::kScaledFontHeight);
  if (!font) return false;
  const std::size_t firstPoint = GetPoints().size();
  const bool result = BuildFromFont(*font, text, lineAlignment);
  const double ascent = font->GetMetrics().ascent;
  // Makes the font's ascent, not the full line height, equal to the requested height: an ascent of
  // 1500 and a height of 3 give 0.002. A font without a positive ascent is left unscaled, which
  // also avoids dividing by zero.
  const double factor = ascent > 0.0 ? height / ascent : 1.0;
  std::vector<CPoint2d>& points = MutablePoints();
  // Scaling is about the origin, where BuildFromFont has put the lowest point, so the text keeps
  // its foot at y 0. Text built earlier is not scaled again.
  for (std::size_t i = firstPoint; i < points.size(); ++i) {
    points[i].x *= factor;
    points[i].y *= factor;
  }
  return result;
}

// --- drawers -----------------------------------------------------------------------------------------

void CPdFontOutlineDrawerGLLines::MoveTo(const CPoint2d& point) {
  if (m_helper == nullptr) return;
  // A figure left without a close would still have its strip open, and strips cannot nest.
  Finish();
  m_helper->Begin(kGLLineStrip);
  m_open = true;
  LineTo(point);
}

void CPdFontOutlineDrawerGLLines::Finish() {
  if (m_helper == nullptr || !m_open) return;
  m_helper->End();
  m_open = false;
}

void CPdFontOutlineDrawerGLLines::LineTo(const CPoint2d& point) {
  if (m_helper != nullptr) m_helper->Vertex3d(point.x, point.y, 0.0);
}

void CPdFontOutlineDrawerGLLines::Close(const CPoint2d& firstPoint) {
  if (m_helper == nullptr || !m_open) return;
  // A line strip does not close itself, so the first point is sent once more before the strip
  // ends.
  LineTo(firstPoint);
  Finish();
}

void CPdFontOutlineDrawerTesselate::DrawOutline(const CPdFontOutline& outline, double tolerance) {
  m_tesselator = std::make_unique<kestor::geometry::Tesselator>();
  // This object plays two parts: the outline sends it path calls, which feed the tesselator, and
  // it is also the sink given to the tesselator for the triangles. The whole outline goes into one
  // polygon, since the hole of a letter is a contour of its own and needs the outer one beside it.
  if (m_tesselator->BeginPolygon(this)) {
    outline.Draw(this, tolerance);
    // The last figure may have had no close; its contour must end before the polygon does.
    if (m_contourOpen) m_tesselator->EndContour();
    m_contourOpen = false;
    m_tesselator->EndPolygon();
  }
  // The tesselator lives for one outline; outside this call the path methods find none and do
  // nothing.
  m_tesselator.reset();
}

void CPdFontOutlineDrawerTesselate::MoveTo(const CPoint2d& point) {
  if (!m_tesselator) return;
  if (m_contourOpen) m_tesselator->EndContour();
  m_tesselator->BeginContour();
  m_contourOpen = true;
  LineTo(point);
}

void CPdFontOutlineDrawerTesselate::LineTo(const CPoint2d& point) {
  if (m_tesselator && m_contourOpen) m_tesselator->AddVertex(CPoint3d(point.x, point.y, 0.0));
}

// Unlike the line drawer it does not repeat the first point: the contour got it from MoveTo and
// closes by itself.
void CPdFontOutlineDrawerTesselate::Close(const CPoint2d&) {
  if (!m_tesselator || !m_contourOpen) return;
  m_tesselator->EndContour();
  m_contourOpen = false;
}

// The kind of primitive passed in is not used: the vertices go out as separate triangles, three to
// each.
void CPdFontOutlineDrawerTesselate::Begin(unsigned int) {
  if (m_helper != nullptr) m_helper->Begin(kGLTriangles);
}

void CPdFontOutlineDrawerTesselate::Vertex(const double point[3]) {
  if (m_helper != nullptr) m_helper->Vertex3d(point[0], point[1], point[2]);
}

void CPdFontOutlineDrawerTesselate::End() {
  if (m_helper != nullptr) m_helper->End();
}
