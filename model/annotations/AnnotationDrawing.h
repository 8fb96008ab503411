#pragma once
// The renderer of texts and dimensions: lines, arrows and filled shapes sent through the
// context's drawing helper, in the coordinates the context has pushed. Arrow shapes are shared
// by leader texts and dimensions.

#include "Point3d.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

namespace kestor::gl {
class IDrawingHelper;
}
class IDrawingContext;

class CAnnotationDrawer {
 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;

  explicit CAnnotationDrawer(IDrawingContext& context);

  IDrawingContext& GetContext() const noexcept { return m_context; }
  kestor::gl::IDrawingHelper* GetHelper() const noexcept { return m_helper; }
  // Points are given in the frame's coordinates (those the context has pushed, until set).
  void SetFrame(const kestor::geometry::CTransformation3d& frame) { m_frame = frame; }
  const kestor::geometry::CTransformation3d& GetFrame() const noexcept { return m_frame; }
  // The line width in force; arrows draw some strokes at twice it.
  void SetLineWidth(double width);
  double GetLineWidth() const noexcept { return m_lineWidth; }

  void Line(const CPoint3d& a, const CPoint3d& b);
  void Polyline(const std::vector<CPoint3d>& points);
  void FilledPolygon(const std::vector<CPoint3d>& points);
  // An arrow of the type (1 slash, 2 dot, 3 closed, 4 open; others nothing) of size `size` at the
  // point: its x axis along `along` (towards the line's other end), its y axis `inPlane`;
  // `mirrored` when the view sees the frame from behind (the slash leans the other way).
  void Arrow(int32_t type, const CPoint3d& point, const CVector3d& along, const CVector3d& inPlane, double size,
             bool mirrored);

 private:
  IDrawingContext& m_context;
  void Send(const CPoint3d& point);

  kestor::gl::IDrawingHelper* m_helper;
  kestor::geometry::CTransformation3d m_frame;
  double m_lineWidth = 1.0;
};
