/*
 * Draws annotation strokes and filled shapes by opening a primitive on the context's drawing
 * helper, sending every point through the frame transformation and closing the primitive again.
 * Arrow lays out its shapes on two unit axes at the point and passes them to Line and
 * FilledPolygon, so the frame and the null-helper check apply to arrows as well. The line width is
 * kept here and set on the context together, which lets an arrow double it and put it back.
 */
#include "AnnotationDrawing.h"

#include "DrawingHelper.h"
#include "FontOutline.h"
#include "ViewInterfaces.h"

#include <cmath>
#include <numbers>

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace annotation_drawing_detail {

constexpr int32_t kDotPoints = 10;

}  // namespace annotation_drawing_detail

CAnnotationDrawer::CAnnotationDrawer(IDrawingContext& context)
    : m_context(context), m_helper(context.GetDrawingHelper()) {}

void CAnnotationDrawer::SetLineWidth(double width) {
  m_lineWidth = width;
  m_context.SetLineWidth(width);
}

// Valid only between Begin and End, and without a null check of its own: callers test the helper
// first.
void CAnnotationDrawer::Send(const CPoint3d& point) {
  const CPoint3d p = m_frame.TransformedPoint(point);
  m_helper->Vertex3d(p.x, p.y, p.z);
}

void CAnnotationDrawer::Line(const CPoint3d& a, const CPoint3d& b) {
  if (m_helper == nullptr) return;
  m_helper->Begin(kGLLines);
  Send(a);
  Send(b);
  m_helper->End();
}

void CAnnotationDrawer::Polyline(const std::vector<CPoint3d>& points) {
  if (m_helper == nullptr || points.size() < 2) return;
  m_helper->Begin(kGLLineStrip);
  for (const CPoint3d& p : points) Send(p);
  m_helper->End();
}

void CAnnotationDrawer::FilledPolygon(const std::vector<CPoint3d>& points) {
  if (m_helper == nullptr || points.size() < 3) return;
  m_helper->Begin(kGLPolygon);
  for (const CPoint3d& p : points) Send(p);
  m_helper->End();
}

void CAnnotationDrawer::Arrow(int32_t type, const CPoint3d& point, const CVector3d& along, const CVector3d& inPlane,
                              double size, bool mirrored) {
  CVector3d x = along;
  CVector3d y = inPlane;
  // Unit axes leave `size` as the only scale. A direction that cannot be normalized ends the call
  // before any line width changes.
  if (!x.Normalize() || !y.Normalize()) return;
  const double s = size;
  const auto at = [&](double u, double v) { return point + x * u + y * v; };
  // Saved because SetLineWidth overwrites m_lineWidth; the strokes below restore from this copy.
  const double width = m_lineWidth;
  switch (type) {
    case 1: {
      SetLineWidth(2.0 * width);
      const double lean = mirrored ? -1.0 : 1.0;
      // With s = 6 the slash runs from (-3, -3) to (3, 3), or from (-3, 3) to (3, -3) when
      // mirrored.
      Line(at(-s / 2, -lean * s / 2), at(s / 2, lean * s / 2));
      SetLineWidth(width);
      Line(point, at(-s / 2, 0.0));
      break;
    }
    case 2: {
      std::vector<CPoint3d> circle;
      const double step = 2.0 * std::numbers::pi / annotation_drawing_detail::kDotPoints;
      for (int32_t i = 0; i < annotation_drawing_detail::kDotPoints; ++i) {
        // Ten corners 36 degrees apart at radius s / 3; the polygon closes itself, so the first
        // corner is not repeated.
        circle.push_back(at(s / 3 * std::cos(i * step), s / 3 * std::sin(i * step)));
      }
      FilledPolygon(circle);
      break;
    }
    case 3:
      FilledPolygon({point, at(s, -s / 3), at(s, s / 3)});
      break;
    case 4:
      SetLineWidth(2.0 * width);
      Line(at(0.75 * s, -0.75 * s), point);
      Line(at(0.75 * s, 0.75 * s), point);
      SetLineWidth(width);
      break;
    default:
      break;
  }
}
