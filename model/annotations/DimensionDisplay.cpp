// Dimensions in a view: when they are shown, their colour and hidden look, arrows, the dimension
// line broken around the text, text placement and the drawing and picking of both kinds. All of
// it goes through the host's drawing context and its drawing helper.

#include "AnnotationDrawing.h"
#include "Dimension.h"
#include "DimensionLinear.h"
#include "DimensionRadial.h"
#include "DimensionStyle.h"
#include "DrawingHelper.h"
#include "FontRendering.h"
#include "GLTextCache.h"
#include "Material.h"
#include "PdFont.h"
#include "Tolerance.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <cmath>
#include <vector>

using kestor::geometry::CArc3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

namespace dimension_display_detail {

// One tolerance for several uses: lengths, window pixels and components of unit vectors.
constexpr double kSame = 0.001;
// Four bits on, four off, twice over the 16 bits.
constexpr uint32_t kHiddenStipple = 0x0F0F;
// Arrow size as a share of the text height.
constexpr double kArrowScale = 0.75;
constexpr double kBoxGrowth = 3.0;

// Tests the one bit, since an answer may carry others beside it.
bool Hits(int32_t answer) { return (answer & kPickHit) != 0; }

// One component that is 0.001 or more apart is enough. Draw uses this on unit vectors to find out
// whether the plane is seen face-on.
bool DiffersFrom(const CVector3d& a, const CVector3d& b) {
  return std::fabs(a.x - b.x) >= kSame || std::fabs(a.y - b.y) >= kSame || std::fabs(a.z - b.z) >= kSame;
}

CVector3d UnitViewDirection(const IDrawingContext& context) {
  CVector3d view = context.GetViewDirection();
  view.Normalize();
  return view;
}

// A 2D point of the broken-line computation.
struct Flat {
  double x = 0.0;
  double y = 0.0;
};

// Where the segment a-b crosses c-d: the parameter along a-b; false when parallel or apart.
bool CrossSegments(const Flat& a, const Flat& b, const Flat& c, const Flat& d, double& t) {
  const double rx = b.x - a.x, ry = b.y - a.y;
  const double sx = d.x - c.x, sy = d.y - c.y;
  const double det = rx * sy - ry * sx;
  // The determinant is the cross product of the two directions. It is also zero when either
  // segment has no length, so such a segment reports no crossing.
  if (std::fabs(det) < 1e-10) return false;
  const double qx = c.x - a.x, qy = c.y - a.y;
  // Solves a + t*r = c + u*s. For a=(0,0), b=(10,0), c=(4,-1), d=(4,1) the determinant is 20, t is
  // 8/20 = 0.4 and u is 10/20 = 0.5, a crossing at (4,0).
  t = (qx * sy - qy * sx) / det;
  const double u = (qx * ry - qy * rx) / det;
  const double lengthA = std::hypot(rx, ry);
  const double lengthC = std::hypot(sx, sy);
  // The tolerance is a distance, so it is divided by the segment's length to become a parameter.
  // For a length of 10 the slack is 0.0001. The returned t can therefore lie slightly outside 0 to
  // 1, and callers that build points from it must clamp.
  const double slackA = lengthA > 0.0 ? kSame / lengthA : 0.0;
  const double slackC = lengthC > 0.0 ? kSame / lengthC : 0.0;
  return t >= -slackA && t <= 1.0 + slackA && u >= -slackC && u <= 1.0 + slackC;
}

// -1 below, 0 inside, 1 above the range, within 0.001.
int Classify(double v, double low, double high) {
  // For the range 0 to 10, 10.0005 is still inside and 10.002 is above.
  if (v < low - kSame) return -1;
  if (v > high + kSame) return 1;
  return 0;
}

// The point the region test takes for one model point.
bool RegionMeets(const IPicker& picker, const CPoint3d& point) {
  const IRegion* region = picker.GetRegion();
  // Without a region there is nothing to restrict, so the point is accepted. Otherwise the point
  // is tested as a box of zero size.
  if (region == nullptr) return true;
  CBoundingBox3d box;
  box.Add(point);
  return region->MeetsBox(box);
}

bool IsKept(const IPicker& picker, const CPoint3d& point) {
  const ISectionCuts* cuts = picker.GetSectionCutPlanes();
  // No section cuts means that nothing is cut away.
  return cuts == nullptr || cuts->ContainsPoint(point);
}

bool IsKept(const IDrawingContext& context, const CPoint3d& point) {
  const ISectionCuts* cuts = context.GetSectionCutPlanes();
  return cuts == nullptr || cuts->ContainsPoint(point);
}

// In these modes touching one line is a hit. In the others the Pick methods want all the defining
// points to meet the region.
bool IsCrossingMode(const IPicker& picker) {
  const int32_t mode = picker.GetPickMode();
  return mode == kPickPoint || mode == kPickPointAlternate;
}

// The unit window direction from a to b (model points); false when either does not project.
bool ScreenDirection(const IDrawingContext& context, const CPoint3d& a, const CPoint3d& b, double& x, double& y) {
  CPoint3d wa;
  CPoint3d wb;
  if (!context.ProjectToScreen(a, wa) || !context.ProjectToScreen(b, wb)) return false;
  x = wb.x - wa.x;
  y = wb.y - wa.y;
  const double length = std::hypot(x, y);
  // Written as a negation so that a NaN length is refused too. Points that project to the same
  // spot have no direction. The y result keeps the window's sense and grows downwards.
  if (!(length > 0.0)) return false;
  x /= length;
  y /= length;
  return true;
}

}  // namespace dimension_display_detail

namespace ddd = dimension_display_detail;

// --- base ----------------------------------------------------------------------------------------

CPoint3d CDimension::ToModel(const CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& point) {
  // The drawer's frame leads to the dimension's own coordinates, and the instance path from there
  // to the model.
  return context.GetInstancePathTransform().TransformedPoint(drawer.GetFrame().TransformedPoint(point));
}

double CDimension::ToFrameLength(const CTransformation3d& frameToModel, double length) {
  // Reads the scale along x alone, so the frame is taken to scale evenly. A model length of 10
  // under a scale of 2 is 5 in the frame; a scale of zero leaves the length as it is and avoids
  // the division.
  const double scale = frameToModel.XScale();
  return scale > 0.0 ? length / scale : length;
}

CDimension::TextPlacement CDimension::GetTextPlacement(const IDrawingContext*) const { return {}; }

void CDimension::DrawGeometry(CAnnotationDrawer&, IDrawingContext&, bool) {}

bool CDimension::IsVisibleInContext(const IDrawingContext* context) const {
  if (!CDrawingElement::IsVisibleInContext(context)) return false;
  if (context == nullptr) return true;
  if (!context->GetRenderingOptions().GetDisplayDims()) return false;
  const CTransformation3d path = context->GetInstancePathTransform();
  const CPlane3d plane = GetPlane();
  // The midpoint is first dropped onto the plane, so that the line of sight ends at a point of the
  // plane itself.
  const CPoint3d onPlane = path.TransformedPoint(plane.Project(GetMidpoint()));
  CVector3d normal = path.TransformedVector(plane.Normal());
  normal.Normalize();
  CVector3d sight = onPlane - context->GetEyePoint();
  // An eye exactly at that point gives no direction, and the dimension counts as visible.
  // Otherwise the cosine between sight and normal must exceed 0.001, which rules out only views
  // within about 0.06 degrees of edge-on.
  if (!sight.Normalize()) return true;
  // Edge-on: the plane is seen as a line.
  return std::fabs(sight.Dot(normal)) > 1.0 - (1.0 - ddd::kSame);
}

bool CDimension::IsHiddenByStyle(const IDrawingContext& context) const {
  const CDimensionStyle* style = GetStyle();
  if (style == nullptr) return false;
  if (style->GetHideOutOfPlane()) {
    CVector3d normal = context.GetInstancePathTransform().TransformedVector(GetPlane().Normal());
    normal.Normalize();
    // The absolute value treats front and back alike. With a value of 0.1 the dimension is hidden
    // once the cosine falls below 0.9, a tilt of about 26 degrees.
    if (1.0 - style->GetHideOutOfPlaneValue() > std::fabs(ddd::UnitViewDirection(context).Dot(normal))) return true;
  }
  return style->GetHideSmall() && style->GetHideSmallValue() > GetScreenSize(&context);
}

CColor CDimension::GetDisplayColor(const IDrawingContext& context) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  // Selection wins over everything else: the material and style colours below are not consulted
  // for a selected dimension, and a locked one shows the locked colour.
  if ((UsesHighlightColors() && IsSelected()) || (IsSelectionColorOn() && IsInSelectedPath(&context))) {
    return IsLocked() || IsInLockedPath(&context) ? options.GetLockedColor() : options.GetHighlightColor();
  }
  CColor color;
  if (const CMaterialBase* material = GetDisplayMaterial(&context)) color = material->GetDisplayColor();
  const CDimensionStyle* style = GetStyle();
  if (style != nullptr && style->GetHighlightNonAssociative() && !IsAttached()) color = style->GetHighlightColor();
  // A packed colour of 0 is treated as not set, whether it came from a missing material, the
  // material or the highlight, and the style's own colour takes its place.
  if (color.GetPacked() == 0 && style != nullptr) color = style->GetColor();
  return color;
}

bool CDimension::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  nearest = farthest = 0.0;
  const kestor::geometry::CLine3d line = eye.GetEyeLine();
  const CPlane3d plane = GetPlane();
  const CVector3d direction(line.direction);
  const double denominator = plane.Normal().Dot(direction);
  // A line parallel to the plane never meets it; both distances stay 0 and the answer is false.
  if (std::fabs(denominator) < 1e-12) return false;
  // Puts the line into the plane equation and solves for the parameter. For the plane z = 0 and an
  // eye at z = 5 looking along (0,0,-1) it is -5 / -1 = 5. The absolute value gives a plane behind
  // the eye a positive distance as well.
  nearest = farthest = std::fabs(-plane.Value(line.origin) / denominator);
  return true;
}

void CDimension::Draw(IDrawingContext& context) {
  if (context.GetDrawingHelper() == nullptr) return;
  if ((context.GetPassFlags() & kAnnotationPass) == 0 || !IsVisibleInContext(&context)) return;
  const IRenderingSettings& options = context.GetRenderingOptions();
  const bool hiddenByStyle = IsHiddenByStyle(context);
  // A dimension its style hides is still drawn, thin and stippled, when the view shows hidden
  // things.
  if (hiddenByStyle && !options.GetDrawHidden()) return;
  const bool hiddenLook = hiddenByStyle || IsHidden();
  const CDimensionStyle* style = GetStyle();

  CAnnotationDrawer drawer(context);
  drawer.SetLineWidth(hiddenLook ? 1.0 : (style != nullptr ? style->GetLineWeight() : 1));
  // The stipple is state of the context. It is set back to 0 at the end, and nothing between may
  // return early, or later elements would be drawn stippled.
  if (hiddenLook) context.SetLineStipple(ddd::kHiddenStipple);
  context.SetColor(GetDisplayColor(context));

  CVector3d normal = context.GetInstancePathTransform().TransformedVector(GetPlane().Normal());
  normal.Normalize();
  const CVector3d view = ddd::UnitViewDirection(context);
  // When the plane is seen face-on, from the front or from behind, text in the plane would look
  // the same as text facing the camera, so the 2D path is used. Both signs are tested because the
  // normal may point either way.
  const bool text3D = m_text3D && ddd::DiffersFrom(normal, view) && ddd::DiffersFrom(normal, -view);
  // The cache is handed over and the one to use comes back. This has to happen before
  // DrawGeometry, because DrawLabel passes m_cache on to the font.
  if (CPdFont* font = GetFont()) m_cache = font->EnsureTextCache(std::move(m_cache));
  DrawGeometry(drawer, context, text3D);
  if (hiddenLook) context.SetLineStipple(0);
}

void CDimension::DrawArrow(CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& point,
                           const CVector3d& along, const CVector3d& normal) const {
  const CTransformation3d toModel = context.GetInstancePathTransform() * drawer.GetFrame();
  // The text height is measured in model units at the arrow's own point and brought back to frame
  // units: a height of 4 under a scale of 2 gives 0.75 * 2 = 1.5.
  const double size = ddd::kArrowScale * ToFrameLength(toModel, GetTextHeightAt(&context, ToModel(drawer, context, point)));
  // For a direction lying in the plane, along x (normal x along) points the way of the normal, so
  // the z computed next is the plane's normal in the model.
  const CVector3d inPlane = normal.CrossProduct(along);
  // Seen from behind when the frame's z axis points away from the eye.
  CVector3d z = toModel.TransformedVector(along.CrossProduct(inPlane));
  const bool mirrored = z.Dot(ddd::UnitViewDirection(context)) > 0.0;
  drawer.Arrow(m_arrowType, point, along, inPlane, size, mirrored);
}

CVector3d CDimension::GetTextScreenShift(const IDrawingContext& context, const CPdFont& font, const CPoint3d& point,
                                         int32_t alignment) const {
  CVector3d x = context.GetCameraXAxis();
  x.Normalize();
  if (alignment == 5 || alignment == 10) {
    x = -x;
  } else if (alignment != 3 && alignment != 9) {
    return {};
  }
  // Pixel height times the model length of one pixel: 12 pixels at 0.5 each shift by 6.
  return x * (font.GetPixelHeight(&context, point) * context.GetModelLengthOfPixels(point, 1.0));
}

void CDimension::DrawBrokenLine(CAnnotationDrawer& drawer, const IDrawingContext& context, const CPoint3d& start,
                                const CPoint3d& end, const CPoint3d& textPoint, const CPdFont& font,
                                const kestor_ustring& text, int32_t alignment, bool text3D) const {
  // The text's rectangle is built in 2D and both ends are sorted against it. Then the line is
  // intersected with the four sides, and only the stretches before the first crossing and after
  // the last are drawn.
  const CPoint3d textModel = ToModel(drawer, context, textPoint);
  int32_t width = 0;
  int32_t height = 0;
  font.GetTextExtent(&context, SplitTextLines(text), textModel, width, height);
  const auto lineCount = static_cast<int32_t>(SplitTextLines(text).size());

  // Both ends and the box in one 2D space: window pixels (y up) for 2D text, the frame's x-y
  // plane for 3D text.
  ddd::Flat a;
  ddd::Flat b;
  double unit = 1.0;
  ddd::Flat origin;
  if (text3D) {
    const CTransformation3d toModel = context.GetInstancePathTransform() * drawer.GetFrame();
    const double pixel = ToFrameLength(toModel, context.GetModelLengthOfPixels(textModel, 1.0));
    const double factor = context.GetPixelFactor();
    // The length in the frame that one unit of the text extent covers. A factor that is not
    // positive is ignored, to avoid the division.
    unit = factor > 0.0 ? pixel / factor : pixel;
    a = {start.x, start.y};
    b = {end.x, end.y};
    origin = {textPoint.x, textPoint.y};
  } else {
    CPoint3d wa;
    CPoint3d wb;
    CPoint3d wt;
    // If a point does not project, the rectangle cannot be placed, and the whole line is drawn
    // instead of none.
    if (!context.ProjectToScreen(ToModel(drawer, context, start), wa) ||
        !context.ProjectToScreen(ToModel(drawer, context, end), wb) || !context.ProjectToScreen(textModel, wt)) {
      drawer.Line(start, end);
      return;
    }
    // Window y grows downwards while the text box is built upwards, so y is negated for all three
    // points.
    a = {wa.x, -wa.y};
    b = {wb.x, -wb.y};
    origin = {wt.x, -wt.y};
  }
  // The offset leads from the anchor to the corner of the box with the smallest x and y; width and
  // height are added from there. With a 40 by 10 text, unit 1, anchor (0,0) and offset (-20,-5),
  // the grown box runs from (-23,-8) to (23,8).
  const CVector3d offset =
      font.GetPlacementOffset(alignment, CVector3d(width * unit, 0.0, 0.0), CVector3d(0.0, height * unit, 0.0),
                              lineCount);
  const double grow = ddd::kBoxGrowth * unit;
  const double xmin = origin.x + offset.x - grow;
  const double ymin = origin.y + offset.y - grow;
  const double xmax = origin.x + offset.x + width * unit + grow;
  const double ymax = origin.y + offset.y + height * unit + grow;

  const int ax = ddd::Classify(a.x, xmin, xmax), ay = ddd::Classify(a.y, ymin, ymax);
  const int bx = ddd::Classify(b.x, xmin, xmax), by = ddd::Classify(b.y, ymin, ymax);
  // With either end inside the grown box no part of the line is drawn.
  if ((ax == 0 && ay == 0) || (bx == 0 && by == 0)) return;
  // Both ends beyond the same side: the line cannot reach the box and stays whole. Ends on
  // different sides may still miss it past a corner, which the crossings below decide.
  if ((ax != 0 && ax == bx) || (ay != 0 && ay == by)) {
    drawer.Line(start, end);
    return;
  }
  const ddd::Flat corners[4] = {{xmin, ymin}, {xmax, ymin}, {xmin, ymax}, {xmax, ymax}};
  // Walks round the rectangle: bottom, right, top, left. Corners 1 and 2 are diagonal neighbours
  // in the array, hence the 0, 1, 3, 2, 0.
  const int order[5] = {0, 1, 3, 2, 0};
  std::vector<double> crossings;
  for (int i = 0; i < 4; ++i) {
    double t = 0.0;
    if (ddd::CrossSegments(a, b, corners[order[i]], corners[order[i + 1]], t)) crossings.push_back(t);
  }
  if (crossings.empty()) {
    drawer.Line(start, end);
    return;
  }
  // A line through a corner can be reported by both adjoining sides. Only the smallest and largest
  // values are used, so duplicates do no harm.
  std::sort(crossings.begin(), crossings.end());
  const CVector3d along = end - start;
  // For a line from x = -100 to 100 and a box from -23 to 23 the crossings are 0.385 and 0.615,
  // which leaves -100 to -23 and 23 to 100. The clamp takes off the slack of CrossSegments, so the
  // pieces do not run past the ends.
  drawer.Line(start, start + along * std::clamp(crossings.front(), 0.0, 1.0));
  drawer.Line(start + along * std::clamp(crossings.back(), 0.0, 1.0), end);
}

void CDimension::DrawLabel(CAnnotationDrawer& drawer, IDrawingContext& context, const CPoint3d& point,
                           const kestor_ustring& text, int32_t alignment, const CColor* color, bool text3D,
                           const CTransformation3d* textFrame) {
  CPdFont* font = GetFont();
  // Without a font the label is left out, while the lines and arrows of the caller are still
  // drawn.
  if (font == nullptr) return;
  if (text3D && textFrame != nullptr) {
    const CTransformation3d frame = drawer.GetFrame() * *textFrame;
    // The point is given in the drawer's coordinates, but the text is drawn in the text frame, so
    // it goes through the inverse. Both kinds put the frame's origin at the placement point, which
    // makes this (0,0,0).
    font->DrawText(context, textFrame->Inverse().TransformedPoint(point), text, alignment, 0, color, false, true, false,
                   nullptr, true, m_cache.get(), &frame);
  } else {
    const CTransformation3d frame = drawer.GetFrame();
    font->DrawText(context, point, text, alignment, 0, color, false, true, true, nullptr, false, m_cache.get(), &frame);
  }
}

int32_t CDimension::PickLabel(IPicker& picker, const CTransformation3d& frame, const CPoint3d& point, int32_t alignment,
                              bool text3D, const CTransformation3d* textFrame) {
  CPdFont* font = GetFont();
  const IDrawingContext* context = picker.GetDrawingContext();
  // The size of the text depends on the view, so without a context the label cannot be hit.
  if (font == nullptr || context == nullptr) return 0;
  bool custom = false;
  // The same text as is drawn, so the picked rectangle has its size; the custom flag is not needed
  // here.
  const kestor_ustring text = GetDisplayText(context, custom);
  if (text3D && textFrame != nullptr) {
    const CTransformation3d inPlane = frame * *textFrame;
    return font->PickText(picker, this, textFrame->Inverse().TransformedPoint(point), text, alignment, 0, false, true,
                          &inPlane);
  }
  return font->PickText(picker, this, point, text, alignment, 0, true, false, &frame);
}

// --- linear --------------------------------------------------------------------------------------

CDimension::TextPlacement CDimensionLinear::GetTextPlacement(const IDrawingContext* context) const {
  // Uses the dimension's own 3D flag. DrawGeometry calls PlaceText directly, because Draw may have
  // turned 3D text off for this view.
  return PlaceText(context, IsText3D());
}

CDimension::TextPlacement CDimensionLinear::PlaceText(const IDrawingContext* context, bool text3D) const {
  TextPlacement placement;
  const std::array<CPoint3d, 6> p = GetPoints();
  placement.point = GetTextPoint(context);
  placement.alignment = 4;
  placement.flag = true;
  const CTransformation3d toModel =
      (context != nullptr ? context->GetInstancePathTransform() : CTransformation3d()) * GetFrame();
  const CPoint3d q = placement.point;

  // The text has been moved off the middle of the line. The line then stays whole, and the text is
  // attached on the side facing away from the nearer line end.
  if (std::fabs(m_xPosition) >= ddd::kSame) {
    placement.flag = false;
    if (context == nullptr) return placement;
    const CPoint3d& end = m_xPosition < 0.0 ? p[2] : p[3];
    double ex = 0.0, ey = 0.0;
    if (!ddd::ScreenDirection(*context, toModel.TransformedPoint(end), toModel.TransformedPoint(q), ex, ey)) {
      placement.alignment = 3;
      return placement;
    }
    // The direction runs from the line's end to the text: 3 when the text is to the right, 5 when
    // to the left. Within 0.1 of vertical the height decides, and as window y grows downwards, a
    // negative ey means the text is above the end.
    if (ex > 0.1) {
      placement.alignment = 3;
    } else if (ex < -0.1) {
      placement.alignment = 5;
    } else {
      placement.alignment = ey < 0.0 ? 3 : 5;
    }
    return placement;
  }
  // 2D text sits centred on the line, and the flag set above makes DrawBrokenLine leave room for
  // it.
  if (!text3D) return placement;

  // Which side of the line the text takes.
  const bool flat = std::fabs(m_yPosition) < ddd::kSame;
  // Tells for each measured point whether the line is at or above it. With points at y = 0 and 5
  // and the line at 3 the answers differ, and there is no common outer side.
  const bool up0 = !(m_yPosition < p[0].y);
  const bool up1 = !(m_yPosition < p[1].y);
  const bool sameSide = flat || up0 == up1;
  CVector3d d(0.0, 1.0, 0.0);
  if (context != nullptr && GetTextFollowsView()) {
    double xx = 0.0, xy = 0.0, yx = 0.0, yy = 0.0;
    const CPoint3d qm = toModel.TransformedPoint(q);
    if (ddd::ScreenDirection(*context, qm, toModel.TransformedPoint(q + CVector3d(0.0, 1.0, 0.0)), yx, yy) &&
        ddd::ScreenDirection(*context, qm, toModel.TransformedPoint(q + CVector3d(1.0, 0.0, 0.0)), xx, xy)) {
      // With window y downwards, an unmirrored frame gives a negative cross product, so a positive
      // one means it is seen from behind. If x runs right and y down on the screen, d flips to -y;
      // if x runs left and y up, it flips twice and stays +y. Either way d points up on the
      // screen.
      if (xx * yy - xy * yx > 0.0) {
        d = -d;
        // When the x axis is nearly vertical on the screen, its upward run counts as readable.
        const bool readable = std::fabs(xx) >= 0.1 ? xx > 0.0 : xy <= 0.0;
        if (!readable) d = -d;
      }
    }
  }
  const CDimensionStyle* style = GetStyle();
  const int32_t weight = style != nullptr ? style->GetLineWeight() : 1;
  // Half the line's width plus 2 pixels, rounded: a weight of 1 gives 3, a weight of 4 gives 4.
  const auto gapPixels = static_cast<int32_t>(0.5 * weight + 2 + 0.5);
  double gap = 0.0;
  if (context != nullptr) {
    gap = ToFrameLength(toModel, context->GetModelLengthOfPixels(toModel.TransformedPoint(q), gapPixels));
  }
  // True when d points from the line back towards the frame's x axis.
  const bool below = sameSide && d.y * m_yPosition < 0.0;
  int32_t alignment = m_verticalAlignment;
  // Codes 3 and 4 are relative and are turned into 0 (along d) or 2 (against d). With the line at
  // y = -5 and d along +y, below is true, so 3 becomes 2 and the text moves to -y, away from the x
  // axis; 4 takes the other side. The first test never produces a 4, so the order of the two does
  // not matter.
  if (alignment == 3) alignment = below ? 2 : 0;
  if (alignment == 4) alignment = below ? 0 : 2;
  double offset = 0.0;
  switch (alignment) {
    case 0:
      placement.alignment = 1;
      offset = gap;
      break;
    case 2:
      placement.alignment = 7;
      offset = -gap;
      break;
    default:
      placement.alignment = 4;
      break;
  }
  placement.point = q + d * offset;
  // Only text left centred on the line needs the line broken; text beside it keeps a gap instead.
  placement.flag = placement.alignment == 4;
  return placement;
}

void CDimensionLinear::DrawGeometry(CAnnotationDrawer& drawer, IDrawingContext& context, bool text3D) {
  const CTransformation3d frame = GetFrame();
  // The points below are in the frame's coordinates, so the frame must be set before the first
  // line or arrow.
  drawer.SetFrame(frame);
  const CTransformation3d toModel = context.GetInstancePathTransform() * frame;
  const std::array<CPoint3d, 6> p = GetPoints();
  // If either measured point is cut away, nothing of the dimension is drawn.
  if (!ddd::IsKept(context, toModel.TransformedPoint(p[0])) || !ddd::IsKept(context, toModel.TransformedPoint(p[1]))) {
    return;
  }
  const IRenderingSettings& options = context.GetRenderingOptions();
  // The extension lines start clear of whatever widens the edges in this view, and the largest
  // effect counts: jitter with an extension of 15 gives 15, not 25.
  int32_t gapPixels = options.GetJitterEdges() ? 10 : 0;
  if (options.GetDrawSilhouettes()) gapPixels = std::max(gapPixels, options.GetSilhouetteWidth());
  if (options.GetExtendLines()) gapPixels = std::max(gapPixels, options.GetLineExtension());
  // Worked out separately for each point, since in perspective a pixel covers a different length
  // at each.
  const double f = ToFrameLength(toModel, context.GetModelLengthOfPixels(toModel.TransformedPoint(p[0]), gapPixels));
  const double h = ToFrameLength(toModel, context.GetModelLengthOfPixels(toModel.TransformedPoint(p[1]), gapPixels));
  const CPoint3d q = GetTextPoint(&context);
  // The extension lines run a quarter of the text height past the dimension line and start half of
  // that beyond the gap: for a height of 8, 2 and 1.
  const double o = 0.25 * ToFrameLength(toModel, GetTextHeightAt(&context, toModel.TransformedPoint(q)));
  const double t = o / 2.0;

  CVector3d u0(0.0, 1.0, 0.0);
  CVector3d u1(0.0, 1.0, 0.0);
  if (m_yPosition < p[0].y) u0 = -u0;
  if (m_yPosition < p[1].y) u1 = -u1;
  // A line lying on the frame's x axis has no side to extend to, so the gap and the overshoot both
  // vanish.
  if (std::fabs(m_yPosition) < ddd::kSame) u0 = u1 = CVector3d();

  CPoint3d extension1 = p[0] + u0 * (f + t);
  CPoint3d extension2 = p[1] + u1 * (h + t);
  // Points off the plane get a drop line down to it, unless the view looks straight along it.
  CVector3d viewInFrame = ddd::UnitViewDirection(context);
  // The view is brought into the frame, where looking straight at the plane means a z component of
  // 1 or -1.
  toModel.Inverse().TransformVector(viewInFrame);
  viewInFrame.Normalize();
  const bool alongZ = std::fabs(std::fabs(viewInFrame.z) - 1.0) < ddd::kSame;
  const auto dropLine = [&](const CPoint3d& inPlane, const CPoint3d& off, double lift, CPoint3d& extensionStart) {
    // In a parallel view along z the drop line would shrink to a point. In perspective it can
    // still be seen and is drawn.
    if (std::fabs(off.z) < ddd::kSame || (!context.IsPerspective() && alongZ)) return;
    // The far end stops short of the measured point by the lift, on the side of the plane: for z =
    // 10 and a lift of 1 it ends at z = 9.
    const double towards = off.z > 0.0 ? -1.0 : 1.0;
    drawer.Line(inPlane, off + CVector3d(0.0, 0.0, towards * lift));
    // The extension line now starts at the foot of the drop line without a gap, so the two join.
    // The drop lines must therefore be drawn before the extension lines.
    extensionStart = inPlane;
  };
  dropLine(p[0], p[4], f + t, extension1);
  dropLine(p[1], p[5], h + t, extension2);
  drawer.Line(extension1, p[2] + u0 * o);
  drawer.Line(extension2, p[3] + u1 * o);

  const CVector3d z(0.0, 0.0, 1.0);
  // Each arrow gets the direction from its own end towards the other one.
  DrawArrow(drawer, context, p[2], p[3] - p[2], z);
  DrawArrow(drawer, context, p[3], p[2] - p[3], z);

  bool custom = false;
  const kestor_ustring text = GetDisplayText(&context, custom);
  const CColor highlight = GetHighlightColor(custom);
  const TextPlacement placement = PlaceText(&context, text3D);
  // Text moved along the line is joined to the nearer line end.
  if (std::fabs(m_xPosition) >= ddd::kSame) drawer.Line(m_xPosition < 0.0 ? p[2] : p[3], placement.point);
  CPdFont* font = GetFont();
  if (placement.flag && font != nullptr && context.GetContextKind() != 3) {
    DrawBrokenLine(drawer, context, p[2], p[3], placement.point, *font, text, placement.alignment, text3D);
  } else {
    drawer.Line(p[2], p[3]);
  }
  // A pure translation, so 3D text keeps the axes of the frame. DrawBrokenLine relies on this when
  // it builds the box in the frame's x-y plane.
  const CTransformation3d textFrame = CTransformation3d::Translation(CVector3d(placement.point.x, placement.point.y,
                                                                               placement.point.z));
  DrawLabel(drawer, context, placement.point, text, placement.alignment, highlight.GetPacked() != 0 ? &highlight : nullptr,
            text3D, &textFrame);
}

int32_t CDimensionLinear::Pick(IPicker& picker) {
  const IDrawingContext* context = picker.GetDrawingContext();
  const CTransformation3d path = context != nullptr ? context->GetInstancePathTransform() : CTransformation3d();
  const CTransformation3d frame = GetFrame();
  const CTransformation3d toModel = path * frame;
  const std::array<CPoint3d, 6> local = GetPoints();
  CPoint3d p[6];
  CBoundingBox3d box;
  for (int i = 0; i < 6; ++i) {
    p[i] = toModel.TransformedPoint(local[static_cast<std::size_t>(i)]);
    box.Add(p[i]);
  }
  const IRegion* region = picker.GetRegion();
  if (region != nullptr && !region->MeetsBox(box)) return 0;
  // A cut-away dimension has its own answer, distinct from the 0 of a miss.
  if (!ddd::IsKept(picker, p[0]) || !ddd::IsKept(picker, p[1])) return kPickCutAway;
  const TextPlacement placement = PlaceText(context, IsText3D());
  const CTransformation3d textFrame =
      CTransformation3d::Translation(CVector3d(placement.point.x, placement.point.y, placement.point.z));
  // The two extension lines and the dimension line are tested first, from point to point without
  // the gaps of the drawing; the text is tried only when none is hit.
  if (ddd::IsCrossingMode(picker)) {
    if (ddd::Hits(picker.TestSegment(p[0], p[2])) || ddd::Hits(picker.TestSegment(p[2], p[3])) ||
        ddd::Hits(picker.TestSegment(p[3], p[1]))) {
      return kPickHit;
    }
    return PickLabel(picker, frame, placement.point, placement.alignment, IsText3D(), &textFrame);
  }
  // All six points must meet the region, including the two off the plane. After that the label
  // decides the answer.
  for (const CPoint3d& point : p) {
    if (!ddd::RegionMeets(picker, point)) return 0;
  }
  return PickLabel(picker, frame, placement.point, placement.alignment, IsText3D(), &textFrame);
}

// --- radial --------------------------------------------------------------------------------------

CDimension::TextPlacement CDimensionRadial::GetTextPlacement(const IDrawingContext* context) const {
  CPoint3d b;
  CPoint3d a;
  CPoint3d o;
  GetLeaderPoints(b, a, o);
  TextPlacement placement;
  placement.point = b;
  // The text stands on the diameter itself, centred in the broken line, and needs no leader.
  if (m_diameter && m_leaderRatio >= 0.0 && m_leaderRatio <= 1.0) {
    placement.alignment = 4;
    placement.flag = false;
    return placement;
  }
  placement.flag = true;
  placement.alignment = 3;
  if (context == nullptr) return placement;
  const CTransformation3d path = context->GetInstancePathTransform();
  CPoint3d wb;
  CPoint3d wa;
  // Stays true when either point does not project, which gives the same alignment as without a
  // context.
  bool right = true;
  if (context->ProjectToScreen(path.TransformedPoint(b), wb) && context->ProjectToScreen(path.TransformedPoint(a), wa)) {
    right = wb.x >= wa.x;
  }
  placement.alignment = right ? 3 : 5;
  CVector3d horizontal = context->GetCameraXAxis();
  // The camera axis is a model direction, while the leader's points are in the dimension's own
  // coordinates.
  if (!path.isIdentity) path.Inverse().TransformVector(horizontal);
  if (!right) horizontal = -horizontal;
  const CArc3d& arc = GetArc();
  CVector3d normal = arc.Normal();
  CVector3d view = ddd::UnitViewDirection(*context);
  if (!path.isIdentity) path.Inverse().TransformVector(view);
  if (normal.Dot(view) > 0.0) normal = -normal;
  normal.Normalize();
  // Takes out the part along the normal, so the leader's last piece stays in the plane of the arc.
  // With the normal (0,0,1), (0.6,0,0.8) becomes (0.6,0,0) and then (1,0,0). This needs the unit
  // normal made just before.
  horizontal = horizontal - normal * horizontal.Dot(normal);
  // The camera's x axis runs along the normal and leaves no direction in the plane; the text then
  // stays at b.
  if (!horizontal.Normalize()) return placement;
  const double height = ToFrameLength(path, GetTextHeightAt(context, path.TransformedPoint(b)));
  // The horizontal piece is one text height long.
  placement.point = b + horizontal * height;
  return placement;
}

void CDimensionRadial::DrawGeometry(CAnnotationDrawer& drawer, IDrawingContext& context, bool text3D) {
  CPoint3d b;
  CPoint3d a;
  CPoint3d o;
  GetLeaderPoints(b, a, o);
  const CTransformation3d path = context.GetInstancePathTransform();
  if (!ddd::IsKept(context, path.TransformedPoint(a))) return;
  // The point o is drawn only for a diameter, so only then can its being cut away hide the
  // dimension.
  if (m_diameter && !ddd::IsKept(context, path.TransformedPoint(o))) return;
  const CArc3d& arc = GetArc();
  const CVector3d normal = arc.Normal();
  bool custom = false;
  const kestor_ustring text = GetDisplayText(&context, custom);
  const CColor highlight = GetHighlightColor(custom);
  const TextPlacement placement = GetTextPlacement(&context);
  CPdFont* font = GetFont();
  if (m_diameter) {
    if (font != nullptr && context.GetContextKind() != 3) {
      DrawBrokenLine(drawer, context, a, o, placement.point, *font, text, placement.alignment, text3D);
    } else {
      drawer.Line(a, o);
    }
    DrawArrow(drawer, context, a, o - a, normal);
    DrawArrow(drawer, context, o, a - o, normal);
    // Text within the diameter has no flag and gets neither leader line.
    if (placement.flag) {
      drawer.Line(b, a);
      drawer.Line(b, placement.point);
    }
  } else {
    drawer.Line(b, a);
    DrawArrow(drawer, context, a, b - a, normal);
    if (placement.flag) drawer.Line(b, placement.point);
  }
  // The frame stands at the text with its z axis along the arc's normal, so 3D text lies in the
  // plane of the arc. Pick builds the same frame.
  const CTransformation3d textFrame = CTransformation3d::FromOriginZAxis(placement.point, normal);
  DrawLabel(drawer, context, placement.point, text, placement.alignment, highlight.GetPacked() != 0 ? &highlight : nullptr,
            text3D, &textFrame);
}

int32_t CDimensionRadial::Pick(IPicker& picker) {
  const IDrawingContext* context = picker.GetDrawingContext();
  const CTransformation3d path = context != nullptr ? context->GetInstancePathTransform() : CTransformation3d();
  CPoint3d b;
  CPoint3d a;
  CPoint3d o;
  GetLeaderPoints(b, a, o);
  const CPoint3d bm = path.TransformedPoint(b);
  const CPoint3d am = path.TransformedPoint(a);
  const CPoint3d om = path.TransformedPoint(o);
  if (const IRegion* region = picker.GetRegion()) {
    CBoundingBox3d box;
    box.Add(bm);
    box.Add(am);
    // For a radius o is not part of the drawing and must not enlarge the box.
    if (m_diameter) box.Add(om);
    if (!region->MeetsBox(box)) return 0;
  }
  if (!ddd::IsKept(picker, am) || (m_diameter && !ddd::IsKept(picker, om))) return kPickCutAway;
  const TextPlacement placement = GetTextPlacement(context);
  const CTransformation3d textFrame = CTransformation3d::FromOriginZAxis(placement.point, GetArc().Normal());
  // The leader points are already in the dimension's own coordinates, so the label needs no
  // further frame.
  const CTransformation3d none;
  if (ddd::IsCrossingMode(picker)) {
    if (ddd::Hits(picker.TestSegment(bm, am)) || (m_diameter && ddd::Hits(picker.TestSegment(am, om)))) return kPickHit;
    return PickLabel(picker, none, placement.point, placement.alignment, IsText3D(), &textFrame);
  }
  // The same points as in the box, but now each one must meet the region.
  if (!ddd::RegionMeets(picker, bm) || !ddd::RegionMeets(picker, am) || (m_diameter && !ddd::RegionMeets(picker, om))) {
    return 0;
  }
  return PickLabel(picker, none, placement.point, placement.alignment, IsText3D(), &textFrame);
}
