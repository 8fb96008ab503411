// The font's part in drawing texts: heights in pixels and model units, measuring, placing a
// text's rectangle in a view, drawing it through its cache and picking it.

#include "DrawingElement.h"
#include "DrawingHelper.h"
#include "FontRendering.h"
#include "GLTextCache.h"
#include "PdFont.h"
#include "PickContext.h"
#include "ViewInterfaces.h"

#include <cmath>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

namespace pd_font_display_detail {

constexpr int32_t kGLGreater = 516;

// Pixels per point of the context, as a single-precision number.
float PixelsPerPoint(const IDrawingContext* context) {
  // Without a context these defaults give 96 / 72 = 1.333 pixels per point. The third value
  // divides the mean of the other two, so a zero there returns 0 before the division.
  double rx = 96.0, ry = 96.0, rz = 1.0;
  if (context != nullptr) context->GetResolution(rx, ry, rz);
  if (!(rz != 0.0)) return 0.0f;
  return static_cast<float>((rx + ry) / (2.0 * rz) / 72.0);
}

// Rejects NaN, infinity and a zero scale entry, so that PlaceTextQuad fails before DrawText pushes
// such a transformation.
bool IsUsable(const CTransformation3d& t) {
  for (const auto& row : t.m) {
    for (const double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  return std::isfinite(t.t[0]) && std::isfinite(t.t[1]) && std::isfinite(t.t[2]) && std::isfinite(t.s) && t.s != 0.0;
}

// A window point's 2D direction from `from` to `to`, unit; false when either does not project.
bool WindowDirection(const IDrawingContext& context, const CPoint3d& from, const CPoint3d& to, double& dx, double& dy) {
  CPoint3d a;
  CPoint3d b;
  if (!context.ProjectToScreen(from, a) || !context.ProjectToScreen(to, b)) return false;
  dx = b.x - a.x;
  dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  // The length is zero when the direction points straight along the line of sight. The negated
  // test also catches NaN, which a plain comparison with zero would let through.
  if (!(length > 0.0)) return false;
  dx /= length;
  dy /= length;
  return true;
}

// The model point that the line of sight through `point` meets the plane at; false when it
// does not meet it. `ahead` tells whether the meeting lies in front of the eye.
bool SightOnPlane(const IDrawingContext& context, const CPoint3d& point, const CPlane3d& plane, double& travel,
                  bool& ahead) {
  CVector3d sight = context.IsPerspective() ? point - context.GetEyePoint() : context.GetViewDirection();
  if (!sight.Normalize()) return false;
  const double denominator = plane.Normal().Dot(sight);
  // A line of sight parallel to the plane has no meeting point, and dividing by a value this small
  // would give a meaningless travel.
  if (std::fabs(denominator) < 1e-12) return false;
  // The point moves by `travel` along the sight to reach the plane.
  travel = -plane.Value(point) / denominator;
  const CPoint3d reached = point + sight * travel;
  // In perspective the line through the point can meet the plane behind the eye. A parallel view
  // has no eye position to compare with, so each meeting counts as ahead.
  ahead = !context.IsPerspective() || (reached - context.GetEyePoint()).Dot(sight) > 0.0;
  return true;
}

}  // namespace pd_font_display_detail

namespace pfdd = pd_font_display_detail;

// Takes ownership and gives back either the same cache or an empty one that the next update fills.
// The one-texture cache also reports kind 0, so it is kept for a tiled-image font. A cache kind
// outside 0 to 2 yields null, since SetCacheKind stores what it is given.
std::unique_ptr<IGLTextCache> CPdFont::EnsureTextCache(std::unique_ptr<IGLTextCache> cache) const {
  if (cache && cache->GetKind() == m_cacheKind) return cache;
  return CreateGLTextCache(m_cacheKind);
}

int32_t CPdFont::GetPixelHeight(const IDrawingContext* context, const CPoint3d& point) const {
  if (m_useWorldSize) {
    if (context == nullptr) return 0;
    const double pixel = context->GetModelLengthOfPixels(point, 1.0);
    if (!(pixel > 0.0)) return 0;
    // Rounds to the nearest pixel: a world size of 10 where a pixel covers 0.3 units gives 33.3,
    // so 33. The height therefore changes with zoom and with the point's depth in perspective.
    return static_cast<int32_t>(m_worldSize / pixel + 0.5);
  }
  const float k = pfdd::PixelsPerPoint(context);
  const double factor = context != nullptr ? context->GetPixelFactor() : 1.0;
  const double scale = context != nullptr ? context->GetResolutionScale() : 1.0;
  // Ten points at 96 dots per inch, with factor and scale 1, give 13.33 + 0.5, cut to 13. A pixel
  // factor of 2 gives 27, and PlaceTextQuad divides that factor out again.
  return static_cast<int32_t>(factor * k * m_pointSize * scale + 0.5);
}

double CPdFont::GetModelHeight(const IDrawingContext* context, const CPoint3d& point) const {
  if (m_useWorldSize) return m_worldSize;
  if (context == nullptr) return 0.0;
  const float k = pfdd::PixelsPerPoint(context);
  // Cuts instead of rounding and leaves out the pixel factor, so 11 points at 96 dots per inch
  // count as 14 pixels here, where GetPixelHeight gives 15.
  const auto pixels = static_cast<int32_t>(k * m_pointSize * context->GetResolutionScale());
  return context->GetModelLengthOfPixels(point, pixels);
}

PdFontDescription CPdFont::GetDescription(int32_t height) const { return {m_faceName, m_bold, m_italic, height}; }

void CPdFont::UpdateTextCache(const kestor_ustring& text, int32_t lineAlignment, const IDrawingContext* context,
                              kestor::gl::IDrawingHelper* helper, const CPoint3d& point, IGLTextCache& cache) const {
  // The pixel height is part of the cache's key. Zooming a world-sized font thus rebuilds the
  // cache whenever the rounded height changes, while a point-sized one keeps it as long as
  // resolution, scale and factor stay the same.
  cache.Update(helper, text, lineAlignment, GetDescription(GetPixelHeight(context, point)));
}

bool CPdFont::GetTextExtent(const IDrawingContext* context, const std::vector<kestor_ustring>& lines,
                            const CPoint3d& point, int32_t& width, int32_t& height) const {
  // Cleared first so that callers may ignore the result: GetTextBox and PickText go on with an
  // empty rectangle when measuring fails.
  width = height = 0;
  const int32_t pixels = GetPixelHeight(context, point);
  if (pixels <= 0) return false;
  PdFontUtils::TextRect rect;
  if (!PdFontUtils::MeasureText(GetDescription(pixels), JoinTextLines(lines), 0, rect)) return false;
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  return true;
}

// Returns the vector from the text point to the rectangle's lower left corner. Codes 0 to 8 run
// left, centre, right within rows that put the point at the bottom, middle and top edge; 9 and 10
// are left and right at the middle of the first line. Code 7 with a 100 by 20 text gives (-50,
// -20).
CVector3d CPdFont::GetPlacementOffset(int32_t placement, const CVector3d& x, const CVector3d& y,
                                      int32_t lineCount) const {
  CVector3d horizontal;
  switch (placement) {
    case 1:
    case 4:
    case 7:
      horizontal = x * -0.5;
      break;
    case 2:
    case 5:
    case 8:
    case 10:
      horizontal = -x;
      break;
    default:
      break;
  }
  CVector3d vertical;
  if (placement >= 3 && placement <= 5) {
    vertical = y * 0.5;
  } else if (placement >= 6 && placement <= 8) {
    vertical = y;
  } else if (placement == 9 || placement == 10) {
    if (lineCount <= 1) {
      vertical = y * 0.5;
    } else {
      // The middle of the first line at the point.
      const double f = static_cast<int32_t>(m_pointSize * 1.3333) != 0 ? 0.5 : 0.0;
      // Three lines of 20 pixels make a height of 60: 60 * (1 - 0.5 / 3) = 50 lies below the point
      // and 10 above it, which is half the first line.
      vertical = y * (1.0 - f / lineCount);
    }
  }
  return horizontal - vertical;
}

CBoundingBox3d CPdFont::GetTextBox(const IDrawingContext& context, const kestor_ustring& text, const CPoint3d& point,
                                   int32_t placement) const {
  const std::vector<kestor_ustring> lines = SplitTextLines(text);
  int32_t w = 0;
  int32_t h = 0;
  GetTextExtent(&context, lines, point, w, h);
  const double s = context.GetModelLengthOfPixels(point, 1.0);
  const CVector3d x = w > 0 ? context.GetCameraXAxis() * (s * w) : CVector3d();
  const CVector3d y = context.GetCameraYAxis() * (s * h);
  // The two edge vectors are already in model units, so the offset comes out in model units too.
  // When nothing was measured both are zero and the box shrinks to the point.
  const CPoint3d corner = point + GetPlacementOffset(placement, x, y, static_cast<int32_t>(lines.size()));
  CBoundingBox3d box;
  box.Add(corner);
  box.Add(corner + x);
  box.Add(corner + x + y);
  box.Add(corner + y);
  return box;
}

bool CPdFont::PlaceTextQuad(const IDrawingContext& context, const CPoint3d& point, int32_t width, int32_t height,
                            int32_t placement, int32_t lineCount, bool facingCamera, const CPlane3d* plane,
                            bool readabilityFlips, CTransformation3d& placed, CPoint3d (&corners)[4],
                            const CTransformation3d* frame) const {
  const CTransformation3d current =
      frame != nullptr ? context.GetInstancePathTransform() * *frame : context.GetInstancePathTransform();
  CPoint3d origin = current.TransformedPoint(point);
  double fx = 1.0;
  double fy = 1.0;
  const double factor = context.GetPixelFactor();
  // Point-sized text is rasterised larger by the pixel factor, so the quad is scaled down by the
  // same amount to keep its size in the view.
  if (factor > 0.0) fx = fy = 1.0 / factor;

  CVector3d ax;
  CVector3d ay;
  if (facingCamera) {
    ax = context.GetCameraXAxis();
    ay = context.GetCameraYAxis();
  } else {
    // These axes still carry the scale of the current transformation; normalizing them below drops
    // it, because the text's size comes from pixels alone.
    ax = current.TransformedVector(CVector3d(1.0, 0.0, 0.0));
    ay = current.TransformedVector(CVector3d(0.0, 1.0, 0.0));
    if (readabilityFlips) {
      double xx = 0.0, xy = 0.0, yx = 0.0, yy = 0.0;
      if (pfdd::WindowDirection(context, origin, origin + ax, xx, xy) &&
          pfdd::WindowDirection(context, origin, origin + ay, yx, yy)) {
        // Window y grows downward here, so text seen from the front has x = (1, 0) and y = (0,
        // -1), a cross product of -1. A positive value means the plane is seen from behind. There
        // x = (-1, 0) and y = (0, -1) give +1: fy flips here, the next test flips both, and the
        // net result is a flipped x alone.
        if (xx * yy - xy * yx > 0.0) fy = -fy;
        // Text closer than about 6 degrees to vertical is judged by its y direction instead, so it
        // reads upward: x = (0.05, 1) points down and is turned around. This avoids deciding on
        // the sign of a tiny horizontal part.
        const bool backwards = std::fabs(xx) >= 0.1 ? xx < 0.0 : xy > 0.0;
        if (backwards) {
          fx = -fx;
          fy = -fy;
        }
      }
    }
  }
  // Fails when a singular transformation has collapsed an axis to zero.
  if (!ax.Normalize() || !ay.Normalize()) return false;
  const CVector3d az = ax.CrossProduct(ay);

  const CVector3d offset = GetPlacementOffset(placement, CVector3d(width, 0.0, 0.0), CVector3d(0.0, height, 0.0),
                                              lineCount);
  // The placement offset is added in pixels before scaling and flipping, so a flip mirrors the
  // rectangle about the text point. The origin is captured by reference, so the calls at the end
  // use the position after the shift towards the eye; the pixel size is passed in because it
  // changes as well.
  const auto corner = [&](double px, double py, double pixel) {
    const double u = (px + offset.x) * pixel * fx;
    const double v = (py + offset.y) * pixel * fy;
    return origin + ax * u + ay * v;
  };
  double pixel = context.GetModelLengthOfPixels(origin, 1.0);
  if (!(pixel > 0.0) || !std::isfinite(pixel)) return false;

  if (facingCamera && plane != nullptr) {
    // Keep the rectangle in front of the plane: move it along the line of sight by what its
    // corner deepest behind the plane needs.
    CPlane3d facing = current.TransformedPlane(*plane);
    const CPoint3d eye = context.GetEyePoint();
    // Turns the plane so that the eye is on its positive side, which gives the sign of the travel
    // below a fixed meaning.
    if (facing.Value(eye) < 0.0) facing.Reverse();
    double move = 0.0;
    const double extent[4][2] = {{0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
    for (const auto& e : extent) {
      const CPoint3d c = corner(e[0], e[1], pixel);
      double travel = 0.0;
      bool ahead = true;
      if (!pfdd::SightOnPlane(context, c, facing, travel, ahead)) return false;
      if (!ahead) continue;
      // A negative travel brings the corner towards the eye.
      move = std::min(move, travel);
    }
    if (move < 0.0) {
      CVector3d sight = context.IsPerspective() ? origin - eye : context.GetViewDirection();
      sight.Normalize();
      CVector3d view = context.GetViewDirection();
      view.Normalize();
      // Not nearer than just behind the near plane.
      const double limit =
          context.GetNearDistance() + (context.GetFarDistance() - context.GetNearDistance()) / 100.0;
      const double depth = (origin - eye).Dot(view);
      const double along = sight.Dot(view);
      double allowed = -move;
      // With near 1 and far 101 the limit is 2. Text at depth 10 that would need 12 units along
      // the view direction moves 8 and stops at depth 2. Text already nearer than the limit does
      // not move.
      if (along > 0.0) allowed = std::min(allowed, std::max(0.0, (depth - limit) / along));
      origin = origin - sight * allowed;
      // In perspective a pixel covers less model length nearer to the eye; measuring it again
      // keeps the text the same size on screen.
      pixel = context.GetModelLengthOfPixels(origin, 1.0);
      if (!(pixel > 0.0) || !std::isfinite(pixel)) return false;
    }
  }

  // The translation acts first, in pixels, so this maps a text position exactly as the corner
  // function does. A 100 by 20 text with code 4 has offset (-50, -10), which puts its pixel (50,
  // 10) on the origin.
  placed = CTransformation3d::FromAxes(ax * (pixel * fx), ay * (pixel * fy), az * pixel, origin) *
           CTransformation3d::Translation(CVector3d(offset.x, offset.y, 0.0));
  if (!pfdd::IsUsable(placed)) return false;
  corners[0] = corner(0.0, 0.0, pixel);
  corners[1] = corner(width, 0.0, pixel);
  corners[2] = corner(width, height, pixel);
  corners[3] = corner(0.0, height, pixel);
  return true;
}

void CPdFont::DrawText(IDrawingContext& context, const CPoint3d& point, const kestor_ustring& text, int32_t placement,
                       int32_t lineAlignment, const kestor::utils::CColor* color, bool drawFrame, bool drawText,
                       bool facingCamera, const CPlane3d* plane, bool readabilityFlips, IGLTextCache* cache,
                       const CTransformation3d* frame) const {
  kestor::gl::IDrawingHelper* helper = context.GetDrawingHelper();
  std::unique_ptr<IGLTextCache> temporary;
  if (cache == nullptr) {
    // This temporary is a one-texture image whatever the font's cache kind is.
    temporary = std::make_unique<CGLTextImageCache>();
    cache = temporary.get();
  }
  const CTransformation3d current =
      frame != nullptr ? context.GetInstancePathTransform() * *frame : context.GetInstancePathTransform();
  // The pixel height is taken at the transformed point, while PlaceTextQuad gets the untransformed
  // one and applies the same transformation itself.
  UpdateTextCache(text, lineAlignment, &context, helper, current.TransformedPoint(point), *cache);
  const int32_t width = cache->GetWidth();
  const int32_t height = cache->GetHeight();
  const auto lineCount = static_cast<int32_t>(SplitTextLines(text).size());
  CTransformation3d placed;
  CPoint3d corners[4];
  if (PlaceTextQuad(context, point, width, height, placement, lineCount, facingCamera, plane, readabilityFlips, placed,
                    corners, frame)) {
    // The placement already includes the instance path transformation and the frame. From here on
    // one unit is one text pixel, so the frame and the cache draw in pixel coordinates.
    context.PushTransformation(placed, false);
    if (drawFrame && helper != nullptr) {
      helper->Begin(kGLLineLoop);
      helper->Vertex3d(0.0, 0.0, 0.0);
      helper->Vertex3d(width, 0.0, 0.0);
      helper->Vertex3d(width, height, 0.0);
      helper->Vertex3d(0.0, height, 0.0);
      helper->End();
    }
    if (drawText) {
      if (color != nullptr) context.SetColor(*color);
      // Image masks draw only where they hold ink.
      const bool image = cache->GetKind() == 0;
      if (image && helper != nullptr) {
        // Passes fragments with alpha above 0, so the empty parts of the image leave the
        // background as it is. The test is switched off again after drawing; outlines do not use
        // it.
        helper->SetAlphaFunc(pfdd::kGLGreater, 0.0);
        helper->EnableAlphaTest(true);
      }
      cache->Draw(helper);
      if (image && helper != nullptr) helper->EnableAlphaTest(false);
    }
    context.PopTransformation();
  }
  // Runs even when the text could not be placed, since the update may have created graphics
  // resources that are freed through the helper.
  if (temporary) temporary->Release(helper);
}

void CPdFont::DrawTextInPlane(IDrawingContext& context, const CPoint3d& point, const kestor_ustring& text,
                              int32_t placement, int32_t lineAlignment, bool readabilityFlips) const {
  DrawText(context, point, text, placement, lineAlignment, nullptr, false, true, false, nullptr, readabilityFlips,
           nullptr);
}

void CPdFont::DrawTextFacingCamera(IDrawingContext& context, const CPoint3d& point, const kestor_ustring& text,
                                   int32_t placement, int32_t lineAlignment, const CPlane3d* plane) const {
  DrawText(context, point, text, placement, lineAlignment, nullptr, false, true, true, plane, false, nullptr);
}

int32_t CPdFont::PickText(IPicker& picker, CDrawingElement* element, const CPoint3d& point, const kestor_ustring& text,
                          int32_t placement, int32_t lineAlignment, bool facingCamera, bool readabilityFlips,
                          const CTransformation3d* frame) const {
  (void)lineAlignment;
  const IDrawingContext* context = picker.GetDrawingContext();
  if (context == nullptr) return 0;
  const std::vector<kestor_ustring> lines = SplitTextLines(text);
  int32_t width = 0;
  int32_t height = 0;
  const CTransformation3d current =
      frame != nullptr ? context->GetInstancePathTransform() * *frame : context->GetInstancePathTransform();
  // Measures the text instead of using a cache, so picking builds no image or outline.
  GetTextExtent(context, lines, current.TransformedPoint(point), width, height);
  CTransformation3d placed;
  CPoint3d corners[4];
  // No plane is passed, so the pick rectangle stays at the text point even where drawing shifts it
  // in front of a plane.
  if (!PlaceTextQuad(*context, point, width, height, placement, static_cast<int32_t>(lines.size()), facingCamera,
                     nullptr, readabilityFlips, placed, corners, frame)) {
    return 0;
  }
  const bool hidden = element != nullptr && element->IsHidden();
  CLayerBase* layer = element != nullptr ? element->GetLayer() : nullptr;
  if (auto* pickContext = dynamic_cast<IPickContext*>(&picker)) return PickQuadAsFace(*pickContext, corners, hidden, layer);
  // Other pickers test the axis-aligned box around the corners, which for slanted text covers more
  // than the rectangle.
  CBoundingBox3d box;
  for (const CPoint3d& c : corners) box.Add(c);
  return picker.TestBox(box);
}
