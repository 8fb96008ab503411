/*
 * Draws helper geometry through a host's drawing helper: clipped segments and rays, axes, point
 * markers, end ticks and a selection rectangle. Segments and rays end in DrawClippedSegment, which
 * cuts them by the user clip planes in model coordinates, then by depth and the view's sides in
 * clip coordinates, and sends the result back through the inverse matrix as a line strip.
 * Homogeneous points carry both finite ends and directions along this path, so a ray needs no far
 * point made up for it. Markers and the rectangle skip the clipping and draw in pixels under
 * matrices they push and pop. The shared state is the helper's: several routines leave lighting
 * off, and colour and width as they last set them.
 */
#include "GLDrawing.h"

#include "ShaderUniforms.h"
#include "VertexArrayHelper.h"
#include "ViewInterfaces.h"

#include "GLHeaders.h"

#include <cmath>
#include <utility>

namespace kestor::gl {

namespace gl_drawing_detail {

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

using Matrix4 = std::array<double, 16>;  // column-major

// The limit is absolute, not relative to x, y and z, so it suits points whose w is 1 or 0, as the
// two conversion functions make them.
constexpr double kDirectionW = 1e-10;

bool IsDirection(const HomogeneousPoint& p) { return std::fabs(p.w) < kDirectionW; }

// With element (row, c) stored at c * 4 + row, the product applied to a point acts as b first and
// then a. DrawClippedSegment relies on this order when it passes the projection first and the
// model-view second.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 r{};
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = sum;
    }
  }
  return r;
}

HomogeneousPoint Apply(const Matrix4& m, const HomogeneousPoint& p) {
  const double v[4] = {p.x, p.y, p.z, p.w};
  double r[4];
  for (int row = 0; row < 4; ++row) {
    r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
  }
  return {r[0], r[1], r[2], r[3]};
}

Matrix4 Identity() {
  Matrix4 m{};
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

// Gauss-Jordan elimination with partial pivoting; the identity for a singular matrix.
Matrix4 Inverse(const Matrix4& m) {
  // The left half holds the matrix and the right half the identity. The row operations that turn
  // the left half into the identity turn the right half into the inverse.
  double a[4][8];
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) {
      a[row][c] = m[c * 4 + row];
      a[row][4 + c] = row == c ? 1.0 : 0.0;
    }
  }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int row = c + 1; row < 4; ++row) {
      if (std::fabs(a[row][c]) > std::fabs(a[pivot][c])) pivot = row;
    }
    // Written as a negated comparison so that a NaN pivot is refused along with a zero one.
    if (!(std::fabs(a[pivot][c]) > 0.0)) return Identity();
    if (pivot != c) std::swap(a[pivot], a[c]);
    // The scale is taken before the loop because the loop overwrites a[c][c] itself.
    const double scale = 1.0 / a[c][c];
    for (double& value : a[c]) value *= scale;
    for (int row = 0; row < 4; ++row) {
      if (row == c) continue;
      // This must be a copy: the subtraction below sets a[row][c] to zero on the way, and the
      // later columns still need the old value.
      const double factor = a[row][c];
      if (factor == 0.0) continue;
      for (int k = 0; k < 8; ++k) a[row][k] -= factor * a[c][k];
    }
  }
  Matrix4 r{};
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) {
      // A tiny but non-zero pivot can overflow to infinity or NaN, which also counts as singular.
      if (!std::isfinite(a[row][4 + c])) return Identity();
      r[c * 4 + row] = a[row][4 + c];
    }
  }
  return r;
}

double PlaneValue(const double (&plane)[4], const HomogeneousPoint& p) {
  return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] * p.w;
}

// The limit that decides is a length of 1e-6; the squared test just spares the square root for
// still shorter vectors.
bool IsTooShort(const CVector3d& v) {
  const double squared = v.LengthSquared();
  return squared <= 1e-20 || std::sqrt(squared) <= 1e-6;
}

// Perpendicular to the segment within the picture plane.
CVector3d TickDirection(const IDrawingContext& context, const CPoint3d& a, const CPoint3d& b) {
  // The cross product with the view direction is perpendicular to both, so it lies in the picture
  // plane. It vanishes when the segment runs along the line of sight, and then the camera's y axis
  // chooses the side. The caller has already turned away ends within 0.001, so d has a direction.
  CVector3d d = b - a;
  d.Normalize();
  CVector3d tick = d.CrossProduct(context.GetViewDirection());
  if (!IsTooShort(tick) && tick.Normalize()) return tick;
  return PerpendicularDirection(a, b, context.GetCameraYAxis());
}

kestor::utils::CColor AxisColor(int32_t axis, double intensity) {
  switch (axis) {
    case 0: return kestor::utils::GetAxisColorX(intensity);
    case 1: return kestor::utils::GetAxisColorY(intensity);
    default: return kestor::utils::GetAxisColorZ(intensity);
  }
}

}  // namespace gl_drawing_detail

namespace gdd = gl_drawing_detail;

// Divides without a check, so w must not be zero. ClipSegmentToPlane meets this by passing the
// finite end of a ray.
HomogeneousPoint DivideByW(const HomogeneousPoint& p) { return {p.x / p.w, p.y / p.w, p.z / p.w, 1.0}; }

HomogeneousPoint DivideByWSafe(const HomogeneousPoint& p) {
  HomogeneousPoint q = p;
  if (std::fabs(q.w) < 1e-10) q.w = 1e-10;
  return DivideByW(q);
}

// The values are compared without dividing by w, so points with zero or negative w are classified
// too. A value of exactly 0 counts as inside. With sides, (2, 0, 0, 1) gives w - x = -1 and so the
// bits 2.
uint32_t ClipOutcodes(double limit, bool sides, const HomogeneousPoint& p) {
  uint32_t bits = 0;
  if (sides) {
    const double values[4] = {p.w + p.x, p.w - p.x, p.w + p.y, p.w - p.y};
    for (uint32_t i = 0; i < 4; ++i) {
      if (values[i] < 0.0) bits |= 1u << i;
    }
  } else {
    if (limit * p.w + p.z < 0.0) bits |= 1u;
    if (limit * p.w - p.z < 0.0) bits |= 2u;
  }
  return bits;
}

int32_t ClipSegmentHomogeneous(ClipInterval& interval, bool sides, const HomogeneousPoint& p,
                               const HomogeneousPoint& q) {
  const uint32_t bp = ClipOutcodes(interval.limit, sides, p);
  const uint32_t bq = ClipOutcodes(interval.limit, sides, q);
  // Both ends are outside the same plane, so the whole segment is. Ends outside different planes
  // may still cross the view and go on to the interval test.
  if ((bp & bq) != 0) return 0;
  // The interval's tmin and tmax are left as they were, so a caller may read them after an answer
  // of 2 but not rely on them after 1.
  if ((bp | bq) == 0) return 1;
  // The plane numbers must follow the bit order of ClipOutcodes, since the loop below picks planes
  // by those bits.
  const auto value = [&](uint32_t plane, const HomogeneousPoint& h) {
    if (sides) {
      switch (plane) {
        case 0: return h.w + h.x;
        case 1: return h.w - h.x;
        case 2: return h.w + h.y;
        default: return h.w - h.y;
      }
    }
    return plane == 0 ? interval.limit * h.w + h.z : interval.limit * h.w - h.z;
  };
  interval.tmin = 0.0;
  interval.tmax = 1.0;
  const uint32_t planes = sides ? 4 : 2;
  for (uint32_t plane = 0; plane < planes; ++plane) {
    if (((bp | bq) & (1u << plane)) == 0) continue;
    // One end is outside and the other not, so the values differ.
    const double vp = value(plane, p);
    const double vq = value(plane, q);
    // The value changes linearly along the segment, so this is where it reaches zero. From x = 0
    // to x = 4 with w = 1, plane 1 gives 1 and -3, so t = 1 / 4, the point where x equals w.
    const double t = vp / (vp - vq);
    // If p is outside, the segment enters at t and the start moves up; otherwise it leaves there
    // and the end moves down.
    if ((bp & (1u << plane)) != 0) {
      interval.tmin = std::max(interval.tmin, t);
    } else {
      interval.tmax = std::min(interval.tmax, t);
    }
  }
  // The segment passes a corner of the view without entering. From (-3, 0) to (0, 3) with w = 1 it
  // enters past the left side at t = 2/3 but has left through the top at t = 1/3.
  if (interval.tmin > interval.tmax) return 0;
  return 2;
}

void ClampDepth(double limit, HomogeneousPoint& p) {
  // The same replaced w serves the division and the multiplication, so a depth already within the
  // limit comes back unchanged apart from rounding. x, y and w stay as they are, which keeps the
  // point's place on the screen.
  const double w = std::fabs(p.w) < 1e-10 ? 1e-10 : p.w;
  const double depth = std::clamp(p.z / w, -limit, limit);
  p.z = depth * w;
}

bool ClipSegmentToPlane(const double (&plane)[4], HomogeneousPoint& p, HomogeneousPoint& q) {
  // Two directions have no finite point to cut from, so they are kept whole or dropped whole.
  if (gdd::IsDirection(p) && gdd::IsDirection(q)) return gdd::PlaneValue(plane, p) >= 0.0 || gdd::PlaneValue(plane, q) >= 0.0;
  // A ray: the finite end first.
  const bool swapped = gdd::IsDirection(p);
  // References, so that a cut is written back to the caller's p or q and their order survives the
  // swap.
  HomogeneousPoint& from = swapped ? q : p;
  HomogeneousPoint& to = swapped ? p : q;
  const double vFrom = gdd::PlaneValue(plane, from);
  const double vTo = gdd::PlaneValue(plane, to);
  const bool fromInside = vFrom >= 0.0;
  const bool toInside = vTo >= 0.0;
  if (fromInside && toInside) return true;
  if (!fromInside && !toInside) return false;
  if (gdd::IsDirection(to)) {
    // Along from + s * direction the value changes by vTo per unit of s.
    if (std::fabs(vTo) < 1e-10) return fromInside;
    const HomogeneousPoint start = DivideByW(from);
    // For the plane x >= 0, a ray from (2, 0, 0) along (-1, 0, 0) has the value 2 at its start and
    // vTo = -1, so s = 2 and the meeting point is the origin.
    const double s = -gdd::PlaneValue(plane, start) / vTo;
    const HomogeneousPoint meet{start.x + s * to.x, start.y + s * to.y, start.z + s * to.z, 1.0};
    if (fromInside) {
      to = meet;  // the ray leaves the kept side: a segment remains
    } else {
      from = meet;  // the ray enters it
    }
    return true;
  }
  // One end is inside and the other not, so the two values have different signs and the difference
  // is small just when both are near zero.
  const double denominator = vFrom - vTo;
  if (std::fabs(denominator) < 1e-10) return true;  // both ends lie in the plane
  // With vFrom = 3 and vTo = -1 the cut lies at 3 / 4 of the way.
  const HomogeneousPoint meet = PointAlong(from, vFrom / denominator, to - from);
  if (fromInside) {
    to = meet;
  } else {
    from = meet;
  }
  return true;
}

kestor::geometry::CVector3d PerpendicularDirection(const kestor::geometry::CPoint3d& a,
                                                   const kestor::geometry::CPoint3d& b,
                                                   const kestor::geometry::CVector3d& reference) {
  using kestor::geometry::CVector3d;
  CVector3d d = b - a;
  if (!d.Normalize()) return {};
  // Crossing z with d and then d with the result gives the part of z perpendicular to d. For d
  // along x the candidate is y and the answer is z, reversed if the reference points down.
  CVector3d candidate = CVector3d(0.0, 0.0, 1.0).CrossProduct(d);
  if (gdd::IsTooShort(candidate)) {
    const double along = reference.Dot(d);
    // The segment runs along z, so the reference with its share along d taken out replaces the
    // candidate.
    candidate = CVector3d(reference.x - along * d.x, reference.y - along * d.y, reference.z - along * d.z);
    // The reference runs along d as well. As d is near z here, the y axis cannot be parallel to
    // it.
    if (gdd::IsTooShort(candidate)) candidate = CVector3d(0.0, 1.0, 0.0).CrossProduct(d);
  }
  CVector3d answer = d.CrossProduct(candidate);
  if (!answer.Normalize()) return {};
  if (answer.Dot(reference) < 0.0) answer.Reverse();
  return answer;
}

// --- clipped segments ------------------------------------------------------------------------------

void IDrawingHelper::DrawClippedSegment(const HomogeneousPoint& start, const HomogeneousPoint& end) {
  HomogeneousPoint p = start;
  HomogeneousPoint q = end;
  if (gdd::IsDirection(p)) {
    // A line with both ends at infinity is not drawn, so a caller wanting one sends two rays from
    // a point, as DrawRay does.
    if (gdd::IsDirection(q)) return;
    std::swap(p, q);  // the ray from the finite end
  }

  // 1. The enabled user clip planes and the matrices.
  double planes[kClipPlaneCount][4];
  int32_t planeCount = 0;
  for (int32_t i = 0; i < kClipPlaneCount; ++i) {
    // Enabled planes are packed to the front, so planes[i] need not be clip plane i.
    if (IsClipPlaneEnabled(i)) GetClipPlane(i, planes[planeCount++]);
  }
  double projection[16];
  double modelView[16];
  GetMatrix(kGLProjection, projection);
  GetMatrix(kGLModelView, modelView);
  gdd::Matrix4 projectionMatrix, modelViewMatrix;
  std::copy_n(projection, 16, projectionMatrix.begin());
  std::copy_n(modelView, 16, modelViewMatrix.begin());
  const gdd::Matrix4 toClip = gdd::Multiply(projectionMatrix, modelViewMatrix);

  // 2. The user clip planes.
  for (int32_t i = 0; i < planeCount; ++i) {
    // The ends are cut in place, so each plane works on what the earlier ones left, and an end at
    // infinity may become finite here.
    if (!ClipSegmentToPlane(planes[i], p, q)) return;
  }

  // 3. Clip coordinates, cut to the depth range.
  HomogeneousPoint cp = gdd::Apply(toClip, p);
  HomogeneousPoint cq = gdd::Apply(toClip, q);
  ClipInterval depth;
  const int32_t depthAnswer = ClipSegmentHomogeneous(depth, false, cp, cq);
  if (depthAnswer == 0) return;
  if (depthAnswer == 2) {
    const HomogeneousPoint d = cq - cp;
    // The end is moved first because it is measured from the uncut start; d was also taken before
    // either changed. Moving cp first would put cq in the wrong place.
    if (depth.tmax < 1.0) cq = PointAlong(cp, depth.tmax, d);
    if (depth.tmin > 0.0) cp = PointAlong(cp, depth.tmin, d);
  }

  // 4. An end still at infinity is a ray along the picture plane: it ends where it leaves the
  // view's sides.
  if (std::fabs(cq.w) < 1e-6) {
    ClipInterval sides;
    // The ray must leave through a side at a t below 1; otherwise it has no finite end to draw to,
    // and nothing is drawn.
    if (ClipSegmentHomogeneous(sides, true, cp, cq) != 2 || !(sides.tmax < 1.0)) return;
    cq = PointAlong(cp, sides.tmax, cq - cp);
    if (std::fabs(cq.w) < 1e-6) return;
  }

  // 5. The polyline, with the points where it crosses the view's sides.
  ClipInterval sides;
  const int32_t sideAnswer = ClipSegmentHomogeneous(sides, true, cp, cq);
  std::vector<HomogeneousPoint> polyline;
  polyline.reserve(4);
  HomogeneousPoint first = cp;
  HomogeneousPoint last = cq;
  // An answer of 0 does not stop the drawing: the two ends still go out as a plain segment, with
  // their depth clamped as for a crossing one.
  if (sideAnswer != 1) {
    ClampDepth(kDepthClipLimit, first);
    ClampDepth(kDepthClipLimit, last);
  }
  polyline.push_back(first);
  // The crossings are added in order of t, so the strip never doubles back. With tmin = 0.25 and
  // tmax = 0.75 it has four points; with one end in view it has three.
  if (sideAnswer == 2) {
    const HomogeneousPoint d = cq - cp;
    if (sides.tmin > 0.0) polyline.push_back(PointAlong(cp, sides.tmin, d));
    if (sides.tmax < 1.0) polyline.push_back(PointAlong(cp, sides.tmax, d));
  }
  polyline.push_back(last);

  // 6. Back to model coordinates, as a line strip.
  const gdd::Matrix4 fromClip = gdd::Inverse(toClip);
  VertexArrayHelper vertices;
  vertices.Configure(kVertexBlockA | kVertexBlockB | kVertexBlockC, kGLLineStrip, 1);
  vertices.Reserve(static_cast<int32_t>(polyline.size()));
  int32_t index = 0;
  for (const HomogeneousPoint& point : polyline) {
    // The points go back to model coordinates because the helper's matrices are still in place for
    // the draw. The guarded division covers a w that comes out near zero.
    const HomogeneousPoint model = DivideByWSafe(gdd::Apply(fromClip, point));
    const float position[3] = {static_cast<float>(model.x), static_cast<float>(model.y), static_cast<float>(model.z)};
    vertices.AddData(position, 3, index++, vertices.GetPositionOffset());
    vertices.GetBox().Add(kestor::geometry::CPoint3d(model.x, model.y, model.z));
  }

  // 7. The GL clip planes would cut the line a second time.
  {
    // The inner block ends the scope right after the draw, so the planes are switched back before
    // the function goes on.
    ClipPlaneDisableScope scope(*this);
    DrawVertexArray(vertices);
  }
  vertices.Clear();
}

// Each plane's state is saved before it is switched off. The helper is kept by pointer and used
// again in the destructor, so it must outlive the scope.
ClipPlaneDisableScope::ClipPlaneDisableScope(IDrawingHelper& helper) : m_helper(&helper) {
  for (int32_t i = 0; i < kClipPlaneCount; ++i) {
    m_saved[static_cast<size_t>(i)] = helper.IsClipPlaneEnabled(i);
    helper.EnableClipPlane(i, false);
  }
}

ClipPlaneDisableScope::ClipPlaneDisableScope(Uniform1iArray& switches) : m_switches(&switches) {
  for (int32_t i = 0; i < kClipPlaneCount; ++i) {
    m_saved[static_cast<size_t>(i)] = switches.Get(i) != 0;
    switches.Set(i, 0);
  }
}

// Puts back the saved states instead of switching everything on, so a plane that was off stays
// off. Changes made to the switches during the scope are lost. Each constructor sets one of the
// two pointers, which decides where the states go.
ClipPlaneDisableScope::~ClipPlaneDisableScope() {
  for (int32_t i = 0; i < kClipPlaneCount; ++i) {
    const bool enabled = m_saved[static_cast<size_t>(i)];
    if (m_helper != nullptr) m_helper->EnableClipPlane(i, enabled);
    if (m_switches != nullptr) m_switches->Set(i, enabled ? 1 : 0);
  }
}

// --- lines, rays and axes ----------------------------------------------------------------------------

void DrawSegmentClippedByCutPlanes(IDrawingContext& context, const kestor::geometry::CPoint3d& p,
                                   const kestor::geometry::CPoint3d& q) {
  IDrawingHelper* helper = context.GetDrawingHelper();
  if (helper == nullptr || (q - p).Length() <= 0.001) return;
  const ISectionCuts* cuts = context.GetSectionCutPlanes();
  // Without active cuts the ends go on unchanged.
  if (cuts == nullptr || cuts->GetActiveCount() == 0) {
    helper->DrawClippedSegment(ToHomogeneous(p), ToHomogeneous(q));
    return;
  }
  // Copies, because the cut moves the ends while the parameters are const.
  kestor::geometry::CPoint3d a = p;
  kestor::geometry::CPoint3d b = q;
  if (cuts->ClipSegment(a, b)) helper->DrawClippedSegment(ToHomogeneous(a), ToHomogeneous(b));
}

void DrawRay(IDrawingContext& context, const kestor::geometry::CPoint3d& origin,
             const kestor::geometry::CVector3d& direction, const LineStipple& stipple, bool bothWays,
             kestor::utils::CColor color, double width) {
  IDrawingHelper* helper = context.GetDrawingHelper();
  if (helper == nullptr) return;
  helper->EnableLighting(false);
  helper->SetLineStipple(stipple);
  context.SetLineWidth(width);
  context.SetColor(color);
  helper->DrawClippedSegment(ToHomogeneous(origin), DirectionToHomogeneous(direction));
  // The opposite ray starts at the same origin, and together the two make a full line.
  if (bothWays) helper->DrawClippedSegment(ToHomogeneous(origin), DirectionToHomogeneous(-direction));
  helper->SetLineStipple(kSolidLineStipple);
}

void DrawAxes(IDrawingContext& context, const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) {
  using kestor::geometry::CVector3d;
  if (context.GetDrawingHelper() == nullptr) return;
  CVector3d axes[3];
  context.GetDrawingAxes(axes);
  const double intensity = kestor::utils::ComputeAxisFadeFactor();
  const CVector3d ab = b - a;
  const double length = ab.Length();
  for (int32_t i = 0; i < 3; ++i) {
    CVector3d axis = axes[i];
    // An axis without length has no direction and is skipped, leaving the others to be drawn.
    if (!axis.Normalize()) continue;
    // The axis colour goes with the ray too, so that the axes keep their colours.
    const kestor::utils::CColor color = gdd::AxisColor(i, intensity);
    context.SetColor(color);
    const double along = ab.Dot(axis);
    // The projection equals the length when the segment runs along the axis. The tolerance is on
    // length, not angle: a segment 10 long that strays 0.1 sideways projects to about 9.9995 and
    // still counts. The test for a positive length keeps equal points out, where both values would
    // be 0 and match.
    if (length > 0.0 && std::fabs(along - length) <= 0.001) {
      DrawRay(context, a, -axis, kDashedLineStipple, false, color, 1.0);
      DrawRay(context, b, axis, kSolidLineStipple, false, color, 1.0);
    } else if (length > 0.0 && std::fabs(along + length) <= 0.001) {
      // The segment runs against the axis, so a is now the end ahead and the two rays change
      // places.
      DrawRay(context, b, -axis, kDashedLineStipple, false, color, 1.0);
      DrawRay(context, a, axis, kSolidLineStipple, false, color, 1.0);
    } else {
      DrawRay(context, b, axis, kSolidLineStipple, true, color, 1.0);
    }
  }
}

// --- markers and ticks ---------------------------------------------------------------------------------

void DrawPointMarkers(IDrawingContext& context, const std::vector<kestor::geometry::CPoint3d>& points, int32_t size,
                      int32_t type, kestor::utils::CColor color) {
  IDrawingHelper* helper = context.GetDrawingHelper();
  if (helper == nullptr || points.empty()) return;
  const double viewportWidth = context.GetViewportWidth();
  const double viewportHeight = context.GetViewportHeight();
  helper->PushMatrix(kGLProjection);
  helper->LoadIdentity(kGLProjection);
  // One unit is one pixel with y counted from the bottom, so the marker offsets below are plain
  // pixel counts.
  helper->Ortho(kGLProjection, 0.0, viewportWidth, 0.0, viewportHeight, 0.0, 1.0);
  helper->PushMatrix(kGLModelView);
  helper->LoadIdentity(kGLModelView);
  helper->EnableLighting(false);
  // Markers show even where geometry lies in front of them. The test is switched on at the end
  // whatever it was before.
  helper->EnableDepthTest(false);
  context.SetColor(color);

  // The offsets are cut down to whole pixels: a size of 10 gives g = 5, u = 2, v = 4, m = 2 and n
  // = 5.
  const int32_t g = size / 2;
  // u and v are half of size times the cosine and sine of 60 degrees, which makes the star's
  // slanted strokes about as long as its level one.
  const int32_t u = static_cast<int32_t>(0.25 * size);
  const int32_t v = static_cast<int32_t>(0.433 * size);
  // m and n are the distances from the centre of an equilateral triangle of side size to its edge
  // and to its corner, so the triangle is centred on the point.
  const int32_t m = static_cast<int32_t>(0.2887 * size);
  const int32_t n = static_cast<int32_t>(0.5774 * size);
  for (const kestor::geometry::CPoint3d& point : points) {
    kestor::geometry::CPoint3d window;
    if (!context.ProjectToScreen(point, window)) continue;
    const auto x = static_cast<int32_t>(std::lround(window.x));
    // The projected y is turned over to match the projection set above.
    const auto y = static_cast<int32_t>(std::lround(viewportHeight - window.y));
    switch (type) {
      case kMarkerOpenSquare:
      case kMarkerFilledSquare:
        helper->Begin(type == kMarkerOpenSquare ? kGLLineStrip : kGLQuads);
        helper->Vertex2i(x - g, y - g);
        helper->Vertex2i(x - g, y + g);
        helper->Vertex2i(x + g, y + g);
        helper->Vertex2i(x + g, y - g);
        // A line strip does not close itself, so the outline repeats its first corner; the filled
        // form must not.
        if (type == kMarkerOpenSquare) helper->Vertex2i(x - g, y - g);
        break;
      case kMarkerPlus:
        helper->Begin(kGLLines);
        helper->Vertex2i(x - g, y);
        helper->Vertex2i(x + g, y);
        helper->Vertex2i(x, y - g);
        helper->Vertex2i(x, y + g);
        break;
      case kMarkerCross:
        helper->Begin(kGLLines);
        helper->Vertex2i(x - g, y - g);
        helper->Vertex2i(x + g, y + g);
        helper->Vertex2i(x + g, y - g);
        helper->Vertex2i(x - g, y + g);
        break;
      case kMarkerStar:
        helper->Begin(kGLLines);
        helper->Vertex2i(x - g, y);
        helper->Vertex2i(x + g, y);
        helper->Vertex2i(x - u, y - v);
        helper->Vertex2i(x + u, y + v);
        helper->Vertex2i(x + u, y - v);
        helper->Vertex2i(x - u, y + v);
        break;
      case kMarkerOpenTriangle:
      case kMarkerFilledTriangle:
        helper->Begin(type == kMarkerOpenTriangle ? kGLLineStrip : kGLTriangles);
        helper->Vertex2i(x - g, y - m);
        helper->Vertex2i(x + g, y - m);
        helper->Vertex2i(x, y + n);
        if (type == kMarkerOpenTriangle) helper->Vertex2i(x - g, y - m);
        break;
      default:
        helper->Begin(kGLPoints);
        helper->Vertex2i(x, y);
        break;
    }
    // Closes the Begin made in whichever case ran, so a new marker type must call Begin exactly
    // once.
    helper->End();
  }

  helper->EnableDepthTest(true);
  helper->PopMatrix(kGLModelView);
  helper->PopMatrix(kGLProjection);
}

void DrawSegmentWithEndTicks(IDrawingContext& context, const kestor::geometry::CPoint3d& a,
                             const kestor::geometry::CPoint3d& b, double width, const LineStipple& stipple,
                             bool tickAtA, bool tickAtB, kestor::utils::CColor color) {
  IDrawingHelper* helper = context.GetDrawingHelper();
  if (helper == nullptr) return;
  helper->EnableLighting(false);
  context.SetColor(color);
  context.SetLineWidth(width);
  helper->SetLineStipple(stipple);
  DrawSegmentClippedByCutPlanes(context, a, b);
  // The ticks are solid whatever the segment's stipple.
  helper->SetLineStipple(kSolidLineStipple);
  if ((!tickAtA && !tickAtB) || (b - a).Length() <= 0.001) return;
  const kestor::geometry::CVector3d tick = gdd::TickDirection(context, a, b);
  for (int32_t end = 0; end < 2; ++end) {
    if (!(end == 0 ? tickAtA : tickAtB)) continue;
    const kestor::geometry::CPoint3d& at = end == 0 ? a : b;
    // Measured at each end separately, because under perspective 5 pixels cover a different model
    // length at a different depth.
    const double half = context.GetModelLengthOfPixels(at, 5.0);
    // A tick is cut by the section planes like the segment, and also falls under the 0.001
    // minimum: a half length of 0.0005 or less draws nothing.
    DrawSegmentClippedByCutPlanes(context, at.Offset(-half, tick), at.Offset(half, tick));
  }
}

// --- the rubber band -----------------------------------------------------------------------------------

RubberBandRect::RubberBandRect(IDrawingContext& context, Corner first, Corner second, const LineStipple& stipple)
    : m_context(context),
      m_first(first),
      m_second(second),
      m_stipple(stipple),
      m_viewportWidth(static_cast<int32_t>(context.GetViewportWidth())),
      m_viewportHeight(static_cast<int32_t>(context.GetViewportHeight())) {
  // The viewport size was read once above and is not refreshed later. There is no destructor to
  // remove the rectangle: the owner takes it away by calling Begin, Draw and End once more.
  Begin();
  Draw();
  End();
}

void RubberBandRect::MoveFirstCorner(Corner corner) {
  Begin();
  // This must run before the corner changes, since it erases by repeating exactly the lines on the
  // screen.
  Draw();
  m_first = corner;
  Draw();
  End();
}

void RubberBandRect::MoveSecondCorner(Corner corner) {
  Begin();
  Draw();
  m_second = corner;
  Draw();
  End();
}

void RubberBandRect::Draw() {
  IDrawingHelper* helper = m_context.GetDrawingHelper();
  // Equal corners draw nothing, and so need no erasing on the next move.
  if (helper == nullptr || m_first == m_second) return;
  // Dragged right to left: the stipple marks the other kind of selection.
  const bool stippled = !(m_stipple == kSolidLineStipple) && m_second.x < m_first.x;
  if (stippled) helper->SetLineStipple(m_stipple);
  // Smoothed edges would blend with the picture and not cancel on the second pass, so smoothing is
  // off for the lines and then returned to its earlier state.
  const bool smoothing = helper->IsLineSmoothing();
  helper->EnableLineSmoothing(false);
  const int32_t x1 = m_first.x;
  const int32_t x2 = m_second.x;
  // Corners count y from the top, the projection from the bottom: in a view 600 high, y = 100
  // becomes 500.
  const int32_t y1 = m_viewportHeight - m_first.y;
  const int32_t y2 = m_viewportHeight - m_second.y;
  helper->BeginLines(kGLLines);
  helper->Vertex2i(x1, y1);
  helper->Vertex2i(x2, y1);
  helper->Vertex2i(x1, y2);
  helper->Vertex2i(x2, y2);
  helper->Vertex2i(x1, y1);
  helper->Vertex2i(x1, y2);
  helper->Vertex2i(x2, y1);
  helper->Vertex2i(x2, y2);
  helper->End();
  if (stippled) helper->SetLineStipple(kSolidLineStipple);
  helper->EnableLineSmoothing(smoothing);
}

// Sets up pixel drawing on the front buffer, and must come before Draw and be paired with End, or
// the matrix stacks stay unbalanced. White under exclusive or inverts the pixels beneath, so a
// second pass brings them back. Depth writing is off so that the finished picture's depth values
// survive.
void RubberBandRect::Begin() {
  IDrawingHelper* helper = m_context.GetDrawingHelper();
  if (helper == nullptr) return;
  helper->EnableLighting(false);
  helper->SetDrawBuffer(kGLFrontBuffer);
  m_context.SetColor(kestor::utils::CColor::FromRGBA(255, 255, 255, 255));
  helper->EnableXorDrawing(true);
  helper->EnableDepthTest(false);
  helper->EnableDepthWrite(false);
  m_context.SetLineWidth(1.0);
  helper->PushMatrix(kGLProjection);
  helper->LoadIdentity(kGLProjection);
  helper->PushMatrix(kGLModelView);
  helper->LoadIdentity(kGLModelView);
  helper->Ortho(kGLProjection, 0.0, m_viewportWidth, 0.0, m_viewportHeight, -1.0, 1.0);
}

// Undoes Begin with fixed settings, not saved ones: depth test and writing come back on, exclusive
// or goes off and the back buffer is chosen, whatever held before. Matrices are popped in the
// reverse order of the pushes.
void RubberBandRect::End() {
  IDrawingHelper* helper = m_context.GetDrawingHelper();
  if (helper == nullptr) return;
  helper->PopMatrix(kGLModelView);
  helper->PopMatrix(kGLProjection);
  helper->EnableDepthWrite(true);
  helper->EnableDepthTest(true);
  helper->EnableXorDrawing(false);
  helper->SetDrawBuffer(kGLBackBuffer);
  // No buffer swap follows front-buffer drawing, so the commands are pushed out here to show
  // promptly.
  glFlush();
}

}  // namespace kestor::gl
