// A text in a view: where its leader and text stand, whether it is shown, how it is drawn and
// picked. Everything goes through the host's drawing context and its drawing helper.

#include "AnnotationDrawing.h"
#include "DrawingHelper.h"
#include "Face.h"
#include "GLTextCache.h"
#include "PdFont.h"
#include "PickContext.h"
#include "Text.h"
#include "Tolerance.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::CColor;

namespace text_display_detail {

// Slack in model lengths, used for the near plane comparison and for an anchored point that falls
// on the eye.
constexpr double kSame = 0.001;
// Cosine of about 53 degrees: a view direction turned further than that from the original one, or
// from its opposite, counts as edge-on.
constexpr double kEdgeOnCosine = 0.6;
// Window depth as the unprojection takes it, where 0 and 1 are the two ends of a pixel's ray.
constexpr double kScreenTextDepth = 0.1;
// The colour of geometry drawn in the hidden look.
constexpr CColor kHiddenGrey = CColor::FromRGBA(128, 128, 128, 255);
// The stipple of the hidden look.
constexpr uint32_t kHiddenStipple = 0x0F0F;

// The anchor and the leader geometry are in the axes of the placement being drawn; the eye, the
// pixel rays and the pick tests are in model axes. Points must pass through here before the two
// are mixed.
CPoint3d ToModel(const IDrawingContext& context, const CPoint3d& local) {
  return context.GetInstancePathTransform().TransformedPoint(local);
}

// The line through a window pixel; false when the view cannot unproject.
bool PixelRay(const IDrawingContext& context, double x, double y, CPoint3d& nearPoint, CVector3d& direction) {
  CPoint3d farPoint;
  if (!context.UnprojectFromScreen(CPoint3d(x, y, 0.0), nearPoint)) return false;
  if (!context.UnprojectFromScreen(CPoint3d(x, y, 1.0), farPoint)) return false;
  direction = farPoint - nearPoint;
  // Fails when both depths give the same point, so callers get a unit direction or false.
  return direction.Normalize();
}

// The point of the pixel's ray on the plane; false when they do not meet.
bool PixelOnPlane(const IDrawingContext& context, double x, double y, const CPlane3d& plane, CPoint3d& point) {
  CPoint3d origin;
  CVector3d direction;
  if (!PixelRay(context, x, y, origin, direction)) return false;
  const double denominator = plane.Normal().Dot(direction);
  // Both vectors are unit length, so this is the cosine between ray and normal; near zero the ray
  // runs along the plane and the division below would blow up.
  if (std::fabs(denominator) < 1e-12) return false;
  // Signed distance over cosine gives the way along the ray. With the origin 10 above the plane
  // and the ray straight down it is -10 / -1 = 10. A negative result is accepted too, so the point
  // may lie behind the ray's origin.
  point = origin + direction * (-plane.Value(origin) / denominator);
  return true;
}

// The plane across the view at a distance in front of the eye.
CPlane3d PlaneAcrossView(const IDrawingContext& context, double distance) {
  CVector3d view = context.GetViewDirection();
  // Without unit length the distance would be scaled by the length of the view vector.
  view.Normalize();
  CPlane3d plane;
  plane.SetPointNormal(context.GetEyePoint() + view * distance, view);
  return plane;
}

CPoint3d NearestOnSegment(const CPoint3d& a, const CPoint3d& b, const CPoint3d& p) {
  const CVector3d d = b - a;
  const double squared = d.LengthSquared();
  // A segment without length has no direction to project on; either end will do, and the division
  // by zero is avoided.
  if (squared < 1e-20) return a;
  const double t = std::clamp((p - a).Dot(d) / squared, 0.0, 1.0);
  return a + d * t;
}

bool Hits(int32_t answer) { return (answer & kPickHit) != 0; }

}  // namespace text_display_detail

namespace tdd = text_display_detail;

CPoint3d CText::GetTextPoint(const IDrawingContext* context) const {
  // A screen text has no anchored point to evaluate, so callers must test the type before they use
  // this as a place.
  if (m_leaderType == kScreenText) return {};
  const CPoint3d anchored = m_anchor.Evaluate();
  // A leader in view axes cannot be converted without a camera, so without a context such a text
  // is taken to stand at its anchored point.
  const CVector3d v = context != nullptr ? GetLeaderVectorInModel(*context)
                                         : (m_leaderType == kLeaderInModel ? m_leaderVector : CVector3d());
  return anchored + v;
}

bool CText::GetScreenPixel(const IDrawingContext& context, CPoint3d& pixel) const {
  // Fractions become whole pixels: 0.5 of a window 801 wide gives 400.5, rounded to 401.
  pixel = CPoint3d(std::round(context.GetViewportWidth() * m_screenX), std::round(context.GetViewportHeight() * m_screenY),
                   0.0);
  return true;
}

bool CText::WindowToAnchorPlane(const IDrawingContext& context, const CPoint3d& pixel, CPoint3d& point) const {
  CVector3d view = context.GetViewDirection();
  if (!view.Normalize()) return false;
  CPlane3d plane;
  // The plane passes through the anchored point and faces the camera, so a pixel moved over the
  // window keeps the anchor's depth.
  plane.SetPointNormal(tdd::ToModel(context, m_anchor.Evaluate()), view);
  return tdd::PixelOnPlane(context, pixel.x, pixel.y, plane, point);
}

bool CText::AnchorPlaneToWindow(const IDrawingContext& context, const CPoint3d& point, CPoint3d& pixel) const {
  return context.ProjectToScreen(point, pixel);
}

CText::LeaderGeometry CText::ComputeLeaderGeometry(const IDrawingContext* context) const {
  LeaderGeometry g;
  g.anchored = m_leaderType == kScreenText ? CPoint3d() : m_anchor.Evaluate();
  g.textPoint = GetTextPoint(context);
  // All places start at the text point; the early returns below rely on this and on the default
  // placement 9 with alignment 0.
  g.extensionEnd = g.textBase = g.textPoint;
  if (context == nullptr) return g;

  if (m_leaderType == kScreenText) {
    CPoint3d pixel;
    GetScreenPixel(*context, pixel);
    const double distance = context->GetTextPlacementDistance();
    const double nearDistance = context->GetNearDistance();
    CPoint3d point;
    bool placed = false;
    // A text placed nearer than the near plane would be clipped. With the near plane at 1.0 and a
    // distance of 0.5 the fixed depth is used; at 0.9995 the difference is within the slack and
    // the plane at that distance serves.
    if (distance < nearDistance - tdd::kSame) {
      // Before the near plane: at a fixed depth of the view, else on the near plane.
      placed = context->UnprojectFromScreen(CPoint3d(pixel.x, pixel.y, tdd::kScreenTextDepth), point);
      if (!placed) placed = tdd::PixelOnPlane(*context, pixel.x, pixel.y, tdd::PlaneAcrossView(*context, nearDistance), point);
    } else {
      placed = tdd::PixelOnPlane(*context, pixel.x, pixel.y, tdd::PlaneAcrossView(*context, distance), point);
    }
    if (!placed) {
      // Last resort when the pixel has no usable ray: a point straight ahead of the eye, no nearer
      // than the near plane. The screen position is lost here.
      CVector3d view = context->GetViewDirection();
      view.Normalize();
      point = context->GetEyePoint() + view * std::max(distance, nearDistance);
    }
    g.anchored = g.textPoint = g.extensionEnd = g.textBase = point;
    return g;
  }

  // Without a leader there is no side to extend to: the text stands on the anchored point and the
  // extension direction is ignored.
  if (m_leaderVector.LengthSquared() < 1e-20 || m_leaderVector.Length() < kestor::geometry::LengthTolerance) {
    g.textPoint = g.extensionEnd = g.textBase = g.anchored;
    return g;
  }

  const CVector3d v = GetLeaderVectorInView(*context);
  // The view vector has no z part, so a model leader pointing along the line of sight shrinks to
  // nothing here. The text then stays at the leader's end without an extension.
  if (v.Length() < kestor::geometry::LengthTolerance) return g;
  // An explicit direction wins over the leader's. With kExtendByLeader a view x of -3 extends left
  // (10 and 2), while 0 still counts as right.
  const bool right = m_extensionDirection == kExtendRight || (m_extensionDirection == kExtendByLeader && v.x >= 0.0);
  g.placement = right ? 9 : 10;
  g.lineAlignment = right ? 0 : 2;
  CVector3d w = context->GetCameraXAxis();
  w.Normalize();
  if (!right) w = -w;
  // The size of a pixel is taken at the text point, so under perspective the extension keeps its
  // length on the screen.
  const CPoint3d textInModel = tdd::ToModel(*context, g.textPoint);
  const CPdFont* font = GetEffectiveFont();
  const double pixels = font != nullptr ? font->GetPixelHeight(context, textInModel) : 0.0;
  // One font height long: 12 pixels at 0.5 model units each give 6, so the extension ends 6 from
  // the text point and the text base lies at 9, leaving a gap of 3 before the text.
  w = w * (context->GetModelLengthOfPixels(textInModel, 1.0) * pixels);
  const CTransformation3d path = context->GetInstancePathTransform();
  // The offset was built in model axes but is added to a point in placement axes. Without the
  // inverse, a placement scaled by 2 would draw the extension twice as long.
  if (!path.isIdentity) path.Inverse().TransformVector(w);
  g.extensionEnd = g.textPoint + w;
  g.textBase = g.textPoint + w * 1.5;
  return g;
}

// --- visibility ----------------------------------------------------------------------------------

bool CText::IsOnScreen(const IDrawingContext& context) const {
  if (context.GetDrawingMode() == 4 || m_leaderType == kScreenText) return true;
  const double width = context.GetViewportWidth();
  const double height = context.GetViewportHeight();
  // Also hands back the window position, which the depth test below needs for the anchored point.
  // The window's borders count as inside.
  const auto inside = [&](const CPoint3d& local, CPoint3d& window) {
    if (!context.ProjectToScreen(tdd::ToModel(context, local), window)) return false;
    return window.x >= 0.0 && window.x <= width && window.y >= 0.0 && window.y <= height;
  };
  const CPoint3d anchored = m_anchor.Evaluate();
  CPoint3d window;
  if (!inside(anchored, window)) return false;
  // With a hidden leader the anchored point alone decides; the text point may then lie outside the
  // window.
  if (m_leaderVisible) {
    CPoint3d textWindow;
    if (!inside(GetTextPoint(&context), textWindow)) return false;
  }
  // The depth test is left for anchors tied to an entity, and there for leaders in view axes and
  // for hidden leaders of either type. A visible leader in model axes skips it.
  if (!context.HasGLAccess() || (m_leaderVisible && m_leaderType != kLeaderInView) || m_anchor.IsFreePoint()) {
    return true;
  }
  // Hidden behind what the depth buffer holds at the anchored point.
  float depth = 0.0f;
  // A depth that cannot be read or unprojected is no proof of being covered, so the text stays
  // shown.
  if (!context.ReadDepth(static_cast<int32_t>(window.x), static_cast<int32_t>(window.y), depth)) return true;
  CPoint3d seen;
  if (!context.UnprojectFromScreen(CPoint3d(window.x, window.y, depth), seen)) return true;
  CVector3d view = context.GetViewDirection();
  view.Normalize();
  const CPoint3d eye = context.GetEyePoint();
  const double seenDistance = (seen - eye).Dot(view);
  const double ownDistance = (tdd::ToModel(context, anchored) - eye).Dot(view);
  // The slack is a hundredth of the depth range, so the surface that carries the anchor does not
  // hide its own text. With planes at 10 and 1010 it is 10: for an anchor at 100, a surface seen
  // at 95 leaves the text shown and one at 85 hides it.
  return !(seenDistance < ownDistance - (context.GetFarDistance() - context.GetNearDistance()) / 100.0);
}

bool CText::IsVisibleInContext(const IDrawingContext* context) const {
  if (!CDrawingElement::IsVisibleInContext(context)) return false;
  if (context == nullptr) return true;
  if (!context->GetRenderingOptions().GetDisplayText()) return false;
  if (m_leaderType == kScreenText) return IsOnScreen(*context);
  const CPoint3d anchored = tdd::ToModel(*context, m_anchor.Evaluate());
  if (anchored.IsEqual(context->GetEyePoint(), tdd::kSame)) return false;
  auto* leaf = dynamic_cast<CDrawingElement*>(m_anchor.GetLeaf1());
  // Without a drawable leaf there is no entity whose visibility could be followed.
  if (leaf == nullptr) return IsOnScreen(*context);
  const CInstancePath& path = m_anchor.GetPath1();
  // One hidden instance on the way down to the leaf hides the text, even if the leaf itself is
  // shown.
  for (int32_t i = 0; i < path.GetInstanceCount(); ++i) {
    auto* instance = dynamic_cast<CDrawingElement*>(path.GetInstanceAt(i));
    if (instance != nullptr && !instance->IsVisibleInContext(context)) return false;
  }
  if (!leaf->IsVisibleInContext(context)) return false;
  if (m_leaderType == kLeaderInView) {
    if (const auto* face = dynamic_cast<const CFace*>(leaf)) {
      // The side of the face the camera sees must be the text's side.
      CPlane3d plane = face->GetPlane();
      // The face's plane is in its part's own axes: the anchor's path applies first, then the
      // placement being drawn, so that the eye can be tested against it in model axes.
      const CTransformation3d toModel = context->GetInstancePathTransform() * path.GetTransform();
      toModel.TransformPlane(plane);
      // An eye exactly on the plane counts as seeing the back.
      const bool seesFront = plane.Value(context->GetEyePoint()) > 0.0;
      if (seesFront != m_frontSide) return false;
    }
  }
  return IsOnScreen(*context);
}

// --- drawing -------------------------------------------------------------------------------------

void CText::Draw(IDrawingContext& context) {
  kestor::gl::IDrawingHelper* helper = context.GetDrawingHelper();
  if (helper == nullptr) return;
  if ((context.GetPassFlags() & kAnnotationPass) == 0 || !IsVisibleInContext(&context)) return;
  const IRenderingSettings& options = context.GetRenderingOptions();
  bool hiddenLook = IsHidden();
  if (m_hideWhenEdgeOn) {
    CVector3d view = context.GetViewDirection();
    view.Normalize();
    // The absolute value treats a view from behind like one from the front. At 60 degrees off the
    // cosine is 0.5, which is edge-on.
    if (std::fabs(view.Dot(CVector3d(m_originalViewDirection))) < tdd::kEdgeOnCosine) {
      if (!options.GetDrawHidden()) return;
      hiddenLook = true;
    }
  }
  const LeaderGeometry g = ComputeLeaderGeometry(&context);
  if (m_leaderType != kScreenText) {
    const ISectionCuts* cuts = context.GetSectionCutPlanes();
    // The anchored point decides for the whole text: leader and string are dropped together and
    // not cut at the plane.
    if (cuts != nullptr && !cuts->ContainsPoint(tdd::ToModel(context, g.anchored))) return;
  }

  CAnnotationDrawer drawer(context);
  drawer.SetLineWidth(hiddenLook ? 1.0 : m_leaderLineWidth);
  if (hiddenLook) context.SetLineStipple(tdd::kHiddenStipple);
  context.SetColor(hiddenLook ? tdd::kHiddenGrey : GetDisplayColor(context));

  CPdFont* font = GetEffectiveFont();
  if (m_leaderType != kScreenText && m_leaderVisible) {
    drawer.Line(g.anchored, g.textPoint);
    drawer.Line(g.textPoint, g.extensionEnd);
    CVector3d along = g.textPoint - g.anchored;
    CVector3d view = context.GetViewDirection();
    const CTransformation3d path = context.GetInstancePathTransform();
    // The leader is in placement axes, so the view direction must be brought there before the
    // cross product.
    if (!path.isIdentity) path.Inverse().TransformVector(view);
    // Perpendicular to both line of sight and leader, so the arrow head spreads flat towards the
    // camera.
    const CVector3d inPlane = view.CrossProduct(along);
    const double size = font != nullptr ? font->GetModelHeight(&context, tdd::ToModel(context, g.anchored)) / 2.0 : 0.0;
    drawer.Arrow(m_arrowType, g.anchored, along, inPlane, size, false);
  }
  if (font != nullptr) {
    CPlane3d plane;
    const CPlane3d* planeIn = nullptr;
    const int32_t kind = m_anchor.GetKind();
    // The anchor is asked for a plane for these three kinds only; other texts are drawn with no
    // plane given.
    if (m_leaderType != kScreenText &&
        (kind == kAnchorFacePoint || kind == kAnchorImagePoint || kind == kAnchorArcCenter)) {
      plane = m_anchor.GetPlane();
      planeIn = &plane;
    }
    // Ownership passes through the font and comes back, so the member must be assigned again
    // before its pointer is lent to the drawing call.
    m_cache = font->EnsureTextCache(std::move(m_cache));
    font->DrawText(context, g.textBase, m_text, g.placement, g.lineAlignment, nullptr, false, true, true, planeIn,
                   false, m_cache.get());
  }
  // Stipple and colour belong to the shared context and would carry over to whatever is drawn
  // next.
  if (hiddenLook) {
    context.SetLineStipple(0);
    context.SetColor(GetDisplayColor(context));
  }
}

// --- picking -------------------------------------------------------------------------------------

int32_t CText::Pick(IPicker& picker) {
  const IDrawingContext* context = picker.GetDrawingContext();
  if (context == nullptr) return 0;
  if (m_leaderType == kScreenText && context->GetDrawingMode() == 4) return 0;
  if (!picker.AcceptsElement(this)) return 0;
  const LeaderGeometry g = ComputeLeaderGeometry(context);
  const CPdFont* font = GetEffectiveFont();
  // The font gives the text's box, so without one not even the leader can be picked.
  if (font == nullptr) return 0;
  const CBoundingBox3d box = font->GetTextBox(*context, m_text, tdd::ToModel(*context, g.textBase), g.placement);
  std::vector<CPoint3d> points;
  // The three bits of the index choose the corner: 5 is binary 101, giving xmax, ymin, zmax.
  for (int i = 0; i < 8; ++i) {
    points.emplace_back((i & 1) ? box.xmax : box.xmin, (i & 2) ? box.ymax : box.ymin, (i & 4) ? box.zmax : box.zmin);
  }
  const bool leader = m_leaderType != kScreenText;
  // The corners fill places 0 to 7, so the anchored point is at 8 and the text point at 9; the
  // tests below rely on these places.
  if (leader) {
    points.push_back(tdd::ToModel(*context, g.anchored));
    points.push_back(tdd::ToModel(*context, g.textPoint));
  }
  const IRegion* region = picker.GetRegion();
  const auto inside = [&](const CPoint3d& p) {
    if (region == nullptr) return true;
    CBoundingBox3d single;
    single.Add(p);
    return region->MeetsBox(single);
  };
  // Tested before the mode is looked at: a visible leader whose anchored point is outside the
  // region answers as cut away in point and area picks alike.
  if (leader && m_leaderVisible && !inside(points[8])) return kPickCutAway;
  const CPoint3d base = tdd::ToModel(*context, g.textBase);
  const int32_t mode = picker.GetPickMode();
  // Outside the point modes, one corner or leader point beyond the region rejects the text; the
  // font then gives the final answer.
  if (mode != kPickPoint && mode != kPickPointAlternate) {
    for (const CPoint3d& p : points) {
      if (!inside(p)) return 0;
    }
    return font->PickText(picker, this, base, m_text, g.placement, g.lineAlignment, true, true);
  }
  if (leader) {
    const int32_t first = picker.TestSegment(points[8], points[9]);
    if (tdd::Hits(first)) return first;
    // Runs to the text base, not to the extension's end, so the gap before the text can be hit
    // too.
    const int32_t second = picker.TestSegment(points[9], base);
    if (tdd::Hits(second)) return second;
  }
  return font->PickText(picker, this, base, m_text, g.placement, g.lineAlignment, true, true);
}

bool CText::GetPickDepth(IPicker& picker, double& nearest, double& farthest) const {
  if (m_leaderType == kScreenText) {
    nearest = farthest = -1.0;
    return true;
  }
  const IDrawingContext* context = picker.GetDrawingContext();
  const LeaderGeometry g = ComputeLeaderGeometry(context);
  // Without a context the points are compared as they are, in placement axes.
  const auto model = [&](const CPoint3d& p) { return context != nullptr ? tdd::ToModel(*context, p) : p; };
  const CPoint3d a = model(g.anchored);
  const CPoint3d t = model(g.textPoint);
  const CPoint3d e = model(g.extensionEnd);
  const CPoint3d origin = picker.GetPickRay().origin;
  CPoint3d chosen = model(g.textBase);
  // The leader goes before the extension, and if neither is hit the text base chosen above stands.
  if (tdd::Hits(picker.TestSegment(a, t))) {
    chosen = tdd::NearestOnSegment(a, t, origin);
  } else if (tdd::Hits(picker.TestSegment(t, e))) {
    chosen = tdd::NearestOnSegment(t, e, origin);
  }
  // Measured straight from the ray's origin, not along the view; a text has no thickness, so both
  // ends are equal.
  nearest = farthest = origin.Distance(chosen);
  return true;
}

// --- bounds --------------------------------------------------------------------------------------

void CText::AccumulateBoundsTransformed(const CTransformation3d& transformation, CBoundingBox3d& box) const {
  // A screen text has no place in the model and leaves the box untouched.
  if (m_leaderType == kScreenText) return;
  const CPoint3d anchored = m_anchor.Evaluate();
  box.Add(transformation.TransformedPoint(anchored));
  // A leader in view axes ends somewhere else in every view, so it adds its anchored point alone.
  // Here the end is summed before transforming, so the vector turns and scales with the anchor.
  if (m_leaderType == kLeaderInModel) box.Add(transformation.TransformedPoint(anchored + m_leaderVector));
}

CBoundingBox3d CText::GetBoundingBox() const {
  CBoundingBox3d box;
  AccumulateBoundsTransformed(CTransformation3d(), box);
  return box;
}

void CText::AccumulateBounds(CBoundingBox3d& box) const { box.AddBox(GetBoundingBox()); }

void CText::RestoreAsScreenText(const IDrawingContext& view) {
  if (!m_restoreAsScreenText) return;
  CPoint3d window;
  const double width = view.GetViewportWidth();
  const double height = view.GetViewportHeight();
  // The place is read from the anchor before the references are dropped. Window point (200, 150)
  // in an 800 by 600 view becomes 0.25 and 0.25; if the projection fails or the view has no size,
  // the old screen position stays.
  if (view.ProjectToScreen(tdd::ToModel(view, m_anchor.Evaluate()), window) && width > 0.0 && height > 0.0) {
    SetScreenPosition(window.x / width, window.y / height);
  }
  DetachReferences();
  SetLeaderType(kScreenText);
  SetViewFlag(false);
}
