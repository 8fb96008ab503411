#pragma once
// The outline of a whole text as path commands (move, line, cubic Bezier, close) over 2D points,
// built from the host's glyph outlines with quadratic splines turned into cubics, and drawn by
// flattening its curves into a drawer: line strips through the drawing helper, or polygons
// filled through the tessellator.
//
// Size: three vectors and the figure start (about 80 bytes) plus 4 + 4 bytes per command and
// 16 bytes per point.

#include "Bezier.h"
#include "FontRendering.h"
#include "Point2d.h"
#include "Tesselator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::gl {
class IDrawingHelper;
}
namespace kestor::host {
class HostFont;
struct HostGlyphOutline;
}  // namespace kestor::host

// GL primitive codes of IDrawingHelper::Begin the annotations use.
inline constexpr int32_t kGLLines = 1;
inline constexpr int32_t kGLLineLoop = 2;
inline constexpr int32_t kGLLineStrip = 3;
inline constexpr int32_t kGLTriangles = 4;
inline constexpr int32_t kGLPolygon = 9;

class CPdFontOutline {
 public:
  using CPoint2d = kestor::geometry::CPoint2d;
  using kestor_ustring = kestor::utils::kestor_ustring;

  enum Command : int32_t { kMoveTo = 0, kLineTo = 1, kCubicTo = 2, kClose = 3 };

  class IDrawer {
   public:
    virtual ~IDrawer() = default;
    virtual void MoveTo(const CPoint2d& point) = 0;
    virtual void LineTo(const CPoint2d& point) = 0;
    virtual void Close(const CPoint2d& firstPoint) = 0;
  };

  CPdFontOutline() = default;
  virtual ~CPdFontOutline() = default;

  // The font's ascent becomes `height` units.
  virtual bool BuildScaled(const kestor_ustring& text, int32_t lineAlignment, const PdFontDescription& description,
                           double height) = 0;
  // In pixels of the description's point size on the screen.
  virtual bool Build(const kestor_ustring& text, int32_t lineAlignment, const PdFontDescription& description) = 0;

  void MoveTo(const CPoint2d& point);
  void LineTo(const CPoint2d& point);
  void CubicTo(const CPoint2d& control1, const CPoint2d& control2, const CPoint2d& end);
  void ClosePath();
  void Clear();

  int32_t GetCommandCount() const noexcept { return static_cast<int32_t>(m_commands.size()); }
  // The command's code and points (one for move, line and close, three for a cubic); a bad index
  // answers a close without points.
  int32_t GetCommand(int32_t index, CPoint2d (&points)[3], int32_t& pointCount) const;
  // +1e30 / -1e30 without points.
  void GetBounds(double& xmin, double& xmax, double& ymin, double& ymax) const;
  void Scale(double factor);
  bool IsEqual(const CPdFontOutline& other, double tolerance) const;
  void Draw(IDrawer* drawer, double tolerance) const;

  const std::vector<CPoint2d>& GetPoints() const noexcept { return m_points; }

 protected:
  std::vector<CPoint2d>& MutablePoints() noexcept { return m_points; }

 private:
  std::vector<int32_t> m_commands;
  std::vector<int32_t> m_firstPoints;
  std::vector<CPoint2d> m_points;
  int32_t m_figureStart = -1;
};

// Built from the host's fonts.
class CPdFontOutlinePC : public CPdFontOutline {
 public:
  bool BuildScaled(const kestor_ustring& text, int32_t lineAlignment, const PdFontDescription& description,
                   double height) override;
  bool Build(const kestor_ustring& text, int32_t lineAlignment, const PdFontDescription& description) override;
  // Appends the text's glyphs laid out with the font; false when a glyph could not be read.
  bool BuildFromFont(kestor::host::HostFont& font, const kestor_ustring& text, int32_t lineAlignment);
  // Appends one glyph's polygon records at the pen; false for a polygon that is not a TrueType
  // polygon or a curve record of another kind than lines and quadratic splines (what came
  // before it stays, without a close).
  bool ParseGlyph(const kestor::host::HostGlyphOutline& glyph, const CPoint2d& pen);
};

// Flattened points to the outline's drawer; drops repeats of the figure's first point and of the
// last point passed on.
class CBezier3dDraw : public kestor::geometry::IBezier3dDraw {
 public:
  CBezier3dDraw(CPdFontOutline::IDrawer& drawer, const kestor::geometry::CPoint2d& first,
                const kestor::geometry::CPoint2d& last)
      : m_drawer(drawer), m_first(first), m_last(last) {}
  void AddPoint(const kestor::geometry::CPoint3d* point) override;

 private:
  CPdFontOutline::IDrawer& m_drawer;
  kestor::geometry::CPoint2d m_first;
  kestor::geometry::CPoint2d m_last;
};

// Line strips through the drawing helper.
class CPdFontOutlineDrawerGLLines : public CPdFontOutline::IDrawer {
 public:
  explicit CPdFontOutlineDrawerGLLines(kestor::gl::IDrawingHelper* helper) : m_helper(helper) {}
  using CPoint2d = kestor::geometry::CPoint2d;
  void MoveTo(const CPoint2d& point) override;
  void LineTo(const CPoint2d& point) override;
  void Close(const CPoint2d& firstPoint) override;
  // Ends a strip that a figure without a close left open.
  void Finish();

 private:
  kestor::gl::IDrawingHelper* m_helper;
  bool m_open = false;
};

// Figures filled as tessellated triangles through the drawing helper.
class CPdFontOutlineDrawerTesselate : public CPdFontOutline::IDrawer, public kestor::geometry::Tesselator::Callback {
 public:
  explicit CPdFontOutlineDrawerTesselate(kestor::gl::IDrawingHelper* helper) : m_helper(helper) {}
  // Draws the outline filled: one polygon of all its figures.
  void DrawOutline(const CPdFontOutline& outline, double tolerance);

  using CPoint2d = kestor::geometry::CPoint2d;
  void MoveTo(const CPoint2d& point) override;
  void LineTo(const CPoint2d& point) override;
  void Close(const CPoint2d& firstPoint) override;
  void Begin(unsigned int type) override;
  void Vertex(const double point[3]) override;
  void End() override;

 private:
  kestor::gl::IDrawingHelper* m_helper;
  std::unique_ptr<kestor::geometry::Tesselator> m_tesselator;
  bool m_contourOpen = false;
};
