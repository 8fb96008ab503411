/*
 * Turns a camera, a viewport and a clipping range into the matrices, axes and pixel sizes for
 * drawing and picking, and converts between model and screen. Setters change the inputs and end in
 * Update, which derives the view axes, pixel size and projection and marks the combined matrix and
 * its inverse stale; those two are rebuilt on first use. Conversions rely on that derived state,
 * so code that changes the camera or near and far directly must call Update afterwards. Pixel y
 * grows downwards while view y grows upwards, hence the flips throughout.
 */
#include "ViewDefinition.h"

#include "Tolerance.h"

#include <cmath>
#include <cstring>
#include <limits>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CMatrix4x4;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace view_definition_detail {

// A homogeneous w smaller than this counts as zero, and the division by it is skipped.
constexpr double kWEpsilon = 1e-10;

// Twice this value is the view height per unit of distance: 90 degrees gives tan 45 = 1, so a view
// 2 high at distance 1.
double TanHalfDegrees(double degrees) { return std::tan(degrees * CCamera::kDegreesToRadians / 2.0); }

// The orthographic matrix; invalid extents leave the matrix as it was, as the graphics library
// reports an error and changes nothing.
void SetOrtho(CMatrix4x4& m, double l, double r, double b, double t, double n, double f) {
  if (l == r || b == t || n == f) return;
  m = CMatrix4x4();
  m.m[0] = 2.0 / (r - l);
  m.m[5] = 2.0 / (t - b);
  m.m[10] = -2.0 / (f - n);
  m.m[12] = -(r + l) / (r - l);
  m.m[13] = -(t + b) / (t - b);
  m.m[14] = -(f + n) / (f - n);
}

// The perspective counterpart, which also refuses near or far distances at or below zero and then
// keeps the earlier matrix. The -1 in m[11] makes w the distance in front of the eye, so that the
// later division by w produces the foreshortening; near ends up at depth -1 and far at +1.
void SetFrustum(CMatrix4x4& m, double l, double r, double b, double t, double n, double f) {
  if (n <= 0.0 || f <= 0.0 || l == r || b == t || n == f) return;
  m = CMatrix4x4();
  m.m[0] = 2.0 * n / (r - l);
  m.m[5] = 2.0 * n / (t - b);
  m.m[8] = (r + l) / (r - l);
  m.m[9] = (t + b) / (t - b);
  m.m[10] = -(f + n) / (f - n);
  m.m[11] = -1.0;
  m.m[14] = -2.0 * f * n / (f - n);
  m.m[15] = 0.0;
}

// Row r of a column-major matrix.
void Row(const CMatrix4x4& m, int r, double (&out)[4]) {
  for (int c = 0; c < 4; ++c) out[c] = m.m[4 * c + r];
}

// A point is inside a clip side when row 3 plus or minus another row gives a value of at least 0.
// Negating the sum turns the normal outwards, so inside points have negative values, as with the
// box planes.
CPlane3d NegatedCombination(const double (&a)[4], const double (&b)[4], double sign) {
  return CPlane3d(-(a[0] + sign * b[0]), -(a[1] + sign * b[1]), -(a[2] + sign * b[2]), -(a[3] + sign * b[3]));
}

CPoint3d Rotated(const CPoint3d& p, const CPoint3d& about, const CUnitVector3d& axis, double angle) {
  return CTransformation3d::Rotation(about, axis, angle).TransformedPoint(p);
}

// Turning a direction does not depend on where the axis lies, so no pivot is asked for.
CVector3d RotatedVector(const CVector3d& v, const CUnitVector3d& axis, double angle) {
  return CTransformation3d::Rotation(CPoint3d(), axis, angle).TransformedVector(v);
}

// One inverted axis is enough; a flat box with equal limits is not empty.
bool IsEmptyBox(const CBoundingBox3d& box) { return box.xmin > box.xmax || box.ymin > box.ymax || box.zmin > box.zmax; }

}  // namespace view_definition_detail

namespace vdd = view_definition_detail;

// The constructors work out only the fov factor, for an aspect of 1. The axes, the pixel size and
// the projection are derived by Update, which runs with the first setter.
CViewDefinition::CViewDefinition() { m_fovFactor = 2.0 * vdd::TanHalfDegrees(m_camera.GetVerticalFov(1.0)); }

CViewDefinition::CViewDefinition(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up)
    : m_camera(eye, target, up) {
  m_fovFactor = 2.0 * vdd::TanHalfDegrees(m_camera.GetVerticalFov(1.0));
}

CViewDefinition::CViewDefinition(const CCamera& camera) : m_camera(camera) {
  m_fovFactor = 2.0 * vdd::TanHalfDegrees(m_camera.GetVerticalFov(1.0));
}

CViewDefinition::~CViewDefinition() = default;

// --- update ---------------------------------------------------------------------------------------

void CViewDefinition::NearExtents(double& left, double& right, double& bottom, double& top) const {
  if (m_explicitExtents) {
    left = m_left;
    right = m_right;
    bottom = m_bottom;
    top = m_top;
    return;
  }
  const double u = m_camera.IsPerspective() ? m_near * m_fovFactor / 2.0 : m_camera.GetOrthographicHeight() / 2.0;
  const double t = u * m_aspect;
  left = -t;
  right = t;
  bottom = -u;
  top = u;
  Apply2D(left, right, bottom, top);
}

// Narrows symmetric extents to the 2D window, whose scale and centre are fractions of the half
// extents. With a half width of 2, scale 0.5 and centre 0.5, left becomes 0 and right 2: the right
// half of the picture. Only right and top are read, so the input must be symmetric.
void CViewDefinition::Apply2D(double& left, double& right, double& bottom, double& top) const {
  if (!m_camera.Is2D()) return;
  const double s = m_camera.GetScale2D();
  const double cx = m_camera.GetCenter2DX();
  const double cy = m_camera.GetCenter2DY();
  const double t = right;
  const double u = top;
  left = -t * (s - cx);
  right = t * (cx + s);
  bottom = -u * (s - cy);
  top = u * (cy + s);
}

// Derives everything that depends on the inputs. The order matters: the aspect feeds the fov
// factor, and both feed the pixel size and the near extents that the projection is built from.
void CViewDefinition::Update() {
  const double height = ViewportHeightOr1();
  // A viewport without height would divide by zero, so it counts as square.
  m_aspect = m_height > 0.0 ? m_width / m_height : 1.0;
  m_fovFactor = 2.0 * vdd::TanHalfDegrees(m_camera.GetVerticalFov(m_aspect));
  m_camera.Repair();
  // Taken after Repair, so that the axes come from the repaired orientation. Z points from the
  // target back to the eye, which is why code that goes forward subtracts it.
  m_viewZ = CUnitVector3d(m_camera.GetEye() - m_camera.GetTarget());
  m_viewX = CUnitVector3d(m_camera.GetUp().CrossProduct(m_viewZ));
  // Built from two perpendicular unit vectors, so Y is the up direction straightened to be square
  // to the line of sight.
  m_viewY = CUnitVector3d(m_viewZ.CrossProduct(m_viewX));
  if (m_camera.IsPerspective()) {
    // Size of a pixel at the target's distance; in perspective it holds only there. A target 10
    // away with a fov factor of 2 and 500 pixels of height gives 10 x 2 / 500 = 0.04.
    m_pixelSize = m_camera.GetEye().Distance(m_camera.GetTarget()) * m_fovFactor / height;
  } else {
    const double h = m_explicitExtents ? m_top - m_bottom : m_camera.GetOrthographicHeight();
    m_viewWidth = h * m_aspect;
    m_pixelSize = h / height;
  }
  m_centerX = m_x + m_width / 2.0;
  m_centerY = m_y + m_height / 2.0;
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
  NearExtents(left, right, bottom, top);
  if (m_camera.IsPerspective()) {
    vdd::SetFrustum(m_projection, left, right, bottom, top, m_near, m_far);
  } else {
    vdd::SetOrtho(m_projection, left, right, bottom, top, m_near, m_far);
  }
  // Only marked here, so a run of setters costs no matrix product or inversion until a conversion
  // asks for one.
  m_combinedDirty = true;
  m_inverseDirty = true;
}

// The view transformation stands on the right, so it acts on a point before the projection does. A
// rebuild also makes the inverse stale.
const CMatrix4x4& CViewDefinition::GetCombinedMatrix() {
  if (m_combinedDirty) {
    CTransformation3d view;
    m_camera.GetViewTransformation(view, true);
    m_combined = m_projection * view.ToMatrix4x4();
    m_combinedDirty = false;
    m_inverseDirty = true;
  }
  return m_combined;
}

bool CViewDefinition::EnsureInverse() {
  // Must come first: rebuilding the combined matrix can set the inverse flag tested next.
  GetCombinedMatrix();
  if (!m_inverseDirty) return true;
  CMatrix4x4 inverse;
  // A matrix that cannot be inverted leaves the flag set, so the next call tries again instead of
  // using the old inverse.
  if (!m_combined.Inverse(inverse)) return false;
  m_inverse = inverse;
  m_inverseDirty = false;
  return true;
}

// Reads the six planes straight from the rows of the combined matrix, which puts them in model
// coordinates with normals pointing outwards.
void CViewDefinition::ComputeFrustumPlanes() {
  const CMatrix4x4& m = GetCombinedMatrix();
  double r0[4], r1[4], r2[4], r3[4];
  vdd::Row(m, 0, r0);
  vdd::Row(m, 1, r1);
  vdd::Row(m, 2, r2);
  vdd::Row(m, 3, r3);
  m_frustum.planes[0] = vdd::NegatedCombination(r3, r0, 1.0);   // left
  m_frustum.planes[1] = vdd::NegatedCombination(r3, r0, -1.0);  // right
  m_frustum.planes[2] = vdd::NegatedCombination(r3, r1, -1.0);  // top
  m_frustum.planes[3] = vdd::NegatedCombination(r3, r1, 1.0);   // bottom
  m_frustum.planes[4] = vdd::NegatedCombination(r3, r2, 1.0);   // near
  m_frustum.planes[5] = vdd::NegatedCombination(r3, r2, -1.0);  // far
}

// --- viewport -----------------------------------------------------------------------------------

void CViewDefinition::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_x = x;
  m_y = y;
  m_width = width;
  m_height = height;
  Update();
}

void CViewDefinition::SetViewportSize(int32_t width, int32_t height) { SetViewport(0, 0, width, height); }

void CViewDefinition::SetViewportSize(double width, double height) {
  m_x = 0.0;
  m_y = 0.0;
  m_width = width;
  m_height = height;
  Update();
}

// The value is a field of view for a perspective camera and a view height for an orthographic one.
void CViewDefinition::SetViewportSizeAndFov(double value, int32_t width, int32_t height) {
  SetViewportSize(width, height);
  if (m_camera.IsPerspective()) {
    m_camera.SetFieldOfView(value);
  } else {
    m_camera.SetOrthographicHeight(value);
  }
  Update();
}

// Fractions set through the floating-point overload are cut off: a width of 100.7 is reported as
// 100.
void CViewDefinition::GetViewport(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
  x = static_cast<int32_t>(m_x);
  y = static_cast<int32_t>(m_y);
  width = static_cast<int32_t>(m_width);
  height = static_cast<int32_t>(m_height);
}

void CViewDefinition::GetViewportCenter(int32_t& x, int32_t& y) const {
  x = static_cast<int32_t>(m_width * 0.5 + m_x);
  y = static_cast<int32_t>(m_height * 0.5 + m_y);
}

// Keeps what was visible from being cut off at the sides. When the new viewport is taller in
// proportion, the view height grows by the same ratio: from 200 x 100 to 100 x 100, an
// orthographic height of 10 becomes 20 and the visible width stays 20. Otherwise the height is
// kept and more shows at the sides. Returns the field of view or height from before the change.
double CViewDefinition::ResizeKeepingView(int32_t width, int32_t height) {
  const double c = static_cast<double>(height) / static_cast<double>(width);
  const double oldWidth = m_width;
  const double oldHeight = m_height;
  double previous = 0.0;
  if (m_camera.IsPerspective()) {
    previous = m_camera.GetFieldOfView();
    if (oldHeight / oldWidth < c) {
      const double fov = 2.0 * std::atan(vdd::TanHalfDegrees(previous) * oldWidth * c / oldHeight);
      m_camera.SetFieldOfView(fov * CCamera::kRadiansToDegrees);
    }
  } else {
    previous = m_camera.GetOrthographicHeight();
    if (oldHeight / oldWidth < c) m_camera.SetOrthographicHeight(previous * (c / (oldHeight / oldWidth)));
  }
  SetViewport(0, 0, width, height);
  return previous;
}

double CViewDefinition::ResizeKeepingAspect(int32_t width, int32_t height) {
  const double r = m_camera.GetAspectRatio();
  double h = static_cast<int32_t>(m_height);
  double w = static_cast<int32_t>(m_width);
  if (r > h / w) {
    h = w / r;
  } else if (r < h / w) {
    w = h * r;
  }
  const double c = static_cast<double>(height) / static_cast<double>(width);
  double previous = 0.0;
  if (m_camera.IsPerspective()) {
    previous = m_camera.GetFieldOfView();
    if (r < c) {
      const double fov = 2.0 * std::atan(vdd::TanHalfDegrees(previous) * w * c / h);
      m_camera.SetFieldOfView(fov * CCamera::kRadiansToDegrees);
    }
  } else {
    previous = GetViewHeight();
    if (r < c) m_camera.SetOrthographicHeight(previous * c / r);
  }
  SetViewport(0, 0, width, height);
  return previous;
}

// --- clipping and extents -------------------------------------------------------------------------

void CViewDefinition::SetClipping(double nearDistance, double farDistance, bool fixed) {
  m_near = nearDistance;
  m_far = farDistance;
  m_fixedClipping = fixed;
  Update();
}

// Derives near and far from the stored depth range with a tenth of slack, without rebuilding the
// projection; the caller runs Update. Depths of 2 to 5000 give near 1.8 and far 5500.
void CViewDefinition::UpdateClipping() {
  if (m_fixedClipping) return;
  if (m_depthMax > 0.01) m_far = m_depthMax;
  const double m = m_depthMin > 0.01 ? m_depthMin : m_far / 1000.0;
  m_near = 0.9 * m;
  m_far = 1.1 * m_far;
  // Limits far to 1000 times near, since a wider ratio wastes depth precision. In the example 5500
  // / 1.8 is too much, so near moves out to 5.5.
  if (m_far / m_near > 1000.0) m_near = m_far / 1000.0;
}

// Measures the eight corners along the viewing direction and keeps the smallest and largest
// distance, widened by half an inch at either end so that a flat box still has depth. An empty box
// counts as depth 0 and gives -0.5 to 0.5.
void CViewDefinition::FitClippingToBox(const CBoundingBox3d& box) {
  double smallest = 0.0;
  double largest = 0.0;
  if (!vdd::IsEmptyBox(box)) {
    const CPoint3d& eye = m_camera.GetEye();
    const CUnitVector3d direction = m_camera.GetDirection();
    for (int bits = 0; bits < 8; ++bits) {
      const double d = (box.Corner(bits) - eye).Dot(direction);
      if (bits == 0 || d < smallest) smallest = d;
      if (bits == 0 || d > largest) largest = d;
    }
  }
  const double depthMin = smallest - 0.5;
  const double depthMax = largest + 0.5;
  // Compared with the stored range before it is overwritten; an unchanged range skips the rebuild,
  // so repeated calls are cheap.
  const bool same = std::fabs(depthMin - m_depthMin) < kestor::geometry::LengthTolerance &&
                    std::fabs(depthMax - m_depthMax) < kestor::geometry::LengthTolerance;
  m_depthMin = depthMin;
  m_depthMax = depthMax;
  if (same) return;
  UpdateClipping();
  Update();
}

void CViewDefinition::SetExtents(bool explicitExtents, double left, double right, double bottom, double top) {
  m_explicitExtents = explicitExtents;
  m_left = left;
  m_right = right;
  m_bottom = bottom;
  m_top = top;
  Update();
}

bool CViewDefinition::GetViewExtents(double& left, double& right, double& bottom, double& top) const {
  NearExtents(left, right, bottom, top);
  return m_explicitExtents;
}

// Explicit extents are given on the near plane and grow in proportion to distance in perspective:
// with near 1, a right edge of 2 is 20 at distance 10. They take no 2D window, whatever apply2D
// says.
void CViewDefinition::GetExtentsAtDistance(double distance, bool apply2D, double& left, double& right,
                                           double& bottom, double& top) const {
  if (m_explicitExtents) {
    const double k = m_camera.IsPerspective() ? distance / m_near : 1.0;
    left = m_left * k;
    right = m_right * k;
    bottom = m_bottom * k;
    top = m_top * k;
    return;
  }
  const double height = m_camera.IsPerspective() ? distance * m_fovFactor : GetViewHeight();
  top = height / 2.0;
  bottom = -top;
  right = m_aspect * top;
  left = -right;
  if (apply2D) Apply2D(left, right, bottom, top);
}

void CViewDefinition::GetFrustum(double& left, double& right, double& bottom, double& top, double& nearDistance,
                                 double& farDistance) const {
  NearExtents(left, right, bottom, top);
  nearDistance = m_near;
  farDistance = m_far;
}

double CViewDefinition::GetViewHeight() const {
  return m_explicitExtents ? m_top - m_bottom : m_camera.GetOrthographicHeight();
}

double CViewDefinition::GetViewHeightAtDistance(double distance) const {
  return m_explicitExtents ? (m_top - m_bottom) * distance / m_near : distance * m_fovFactor;
}

// --- camera --------------------------------------------------------------------------------------

void CViewDefinition::SetCamera(const CCamera& camera) {
  m_camera.CopyFrom(camera);
  Update();
}

void CViewDefinition::SetOrientation(const CPoint3d& eye, const CPoint3d& target, const CVector3d& up) {
  m_camera.SetOrientation(eye, target, up);
  Update();
}

void CViewDefinition::SetDirection(const CPoint3d& eye, const CVector3d& direction, const CVector3d& up) {
  m_camera.SetDirection(eye, direction, up);
  Update();
}

void CViewDefinition::SetPerspective(bool on) {
  m_camera.SetPerspective(on);
  Update();
}

void CViewDefinition::SetFieldOfView(double fov) {
  m_camera.SetFieldOfView(fov);
  Update();
}

void CViewDefinition::SetFieldOfView(double fov, bool fovIsHeight) {
  m_camera.SetFieldOfView(fov);
  m_camera.SetFovIsHeight(fovIsHeight);
  Update();
}

void CViewDefinition::SetOrthographicHeight(double height) {
  m_camera.SetOrthographicHeight(height);
  Update();
}

void CViewDefinition::SetIs2D(bool on) {
  // Set2D takes all four values at once, so the current scale and centre are passed back to keep
  // them.
  m_camera.Set2D(on, m_camera.GetScale2D(), m_camera.GetCenter2DX(), m_camera.GetCenter2DY());
  Update();
}

void CViewDefinition::Set2D(bool on, double scale, double x, double y) {
  m_camera.Set2D(on, scale, x, y);
  Update();
}

void CViewDefinition::SetScale2D(double scale) {
  m_camera.Set2D(m_camera.Is2D(), scale, m_camera.GetCenter2DX(), m_camera.GetCenter2DY());
  Update();
}

void CViewDefinition::SetCenter2D(double x, double y) {
  m_camera.SetCenter2D(x, y);
  Update();
}

void CViewDefinition::SetCenter2DX(double x) { SetCenter2D(x, m_camera.GetCenter2DY()); }

void CViewDefinition::SetCenter2DY(double y) { SetCenter2D(m_camera.GetCenter2DX(), y); }

void CViewDefinition::TransformCamera(const CTransformation3d& transformation) {
  m_camera.Transform(transformation);
  Update();
}

void CViewDefinition::ScaleCamera(double factor) {
  m_camera.Scale(factor);
  Update();
}

void CViewDefinition::ScaleCamera(double factor, const CPoint3d& point) {
  m_camera.ScaleAbout(factor, point);
  Update();
}

// --- interaction ---------------------------------------------------------------------------------

void CViewDefinition::MoveCamera(const CVector3d& v) {
  m_camera.SetOrientation(m_camera.GetEye() + v, m_camera.GetTarget() + v, m_camera.GetUp());
  Update();
}

// The point becomes the new target, so the view turns to face it as well as orbiting it. The angle
// is in radians.
void CViewDefinition::RotateAbout(const CPoint3d& point, const CVector3d& axis, double angle) {
  const CUnitVector3d unit(axis);
  const CPoint3d eye = vdd::Rotated(m_camera.GetEye(), point, unit, angle);
  const CVector3d up = vdd::RotatedVector(m_camera.GetUp(), unit, angle);
  m_camera.SetOrientation(eye, point, up);
  Update();
}

// 1 is the view's X axis, 2 its Y axis, and any other number the line of sight. The target stays
// in place, and the axes are those of the last Update.
void CViewDefinition::RotateAboutViewAxis(int32_t which, double degrees) {
  const CUnitVector3d axis = which == 1 ? m_viewX : which == 2 ? m_viewY : m_viewZ;
  const double angle = degrees * CCamera::kDegreesToRadians;
  const CPoint3d target = m_camera.GetTarget();
  const CPoint3d eye = vdd::Rotated(m_camera.GetEye(), target, axis, angle);
  const CVector3d up = vdd::RotatedVector(m_camera.GetUp(), axis, angle);
  m_camera.SetOrientation(eye, target, up);
  Update();
}

void CViewDefinition::Pan2DPixels(double dx, double dy) {
  // The viewport spans 2 units in normalized coordinates, so 400 pixels of an 800 pixel width are
  // a pan of 1.
  m_camera.Pan2D(dx * 2.0 / m_width, dy * 2.0 / m_height);
  Update();
}

void CViewDefinition::Zoom(double distance, double factor) {
  if (m_camera.Is2D()) {
    m_camera.Set2D(true, m_camera.GetScale2D() * (factor + 1.0), m_camera.GetCenter2DX(), m_camera.GetCenter2DY());
  } else if (m_camera.IsPerspective()) {
    CVector3d v = m_camera.GetTarget() - m_camera.GetEye();
    // The target moves along with the eye, so repeated zooming never reaches it: distance 40 and
    // factor 0.25 move both by 10.
    if (v.SetLength(distance * factor)) {
      m_camera.SetOrientation(m_camera.GetEye() + v, m_camera.GetTarget() + v, m_camera.GetUp());
    }
  } else {
    // Factor 0.25 turns a view height of 8 into 10.
    m_camera.SetOrthographicHeight((factor + 1.0) * GetViewHeight());
  }
  Update();
}

// Keeps the point under the pixel in place. In perspective the camera moves along the ray through
// that pixel; in an orthographic view the height is scaled and the camera shifted sideways to make
// up for it.
void CViewDefinition::ZoomAboutScreenPoint(const CPoint3d& pixel, double distance, double factor) {
  if (m_camera.IsPerspective()) {
    if (m_camera.Is2D()) {
      Zoom2DAboutPixel(pixel.x, pixel.y, factor);
      return;
    }
    const CLine3d ray = ScreenToRay(pixel);
    const CVector3d v = ray.direction * (distance * factor);
    m_camera.SetOrientation(m_camera.GetEye() + v, m_camera.GetTarget() + v, m_camera.GetUp());
  } else {
    const CLine3d ray = ScreenToRay(pixel);
    CPlane3d plane;
    plane.SetPointNormal(m_camera.GetEye(), m_camera.GetDirection());
    CPoint3d p;
    // Without an intersection the eye itself is the fixed point, so the shift below is zero.
    if (!plane.IntersectLine(ray, p)) p = m_camera.GetEye();
    // The offset from eye to p grows by factor + 1, exactly as the view height does, so p keeps
    // its place on the screen. With p 4 to the right and factor 0.5, the eye moves 2 to the left;
    // the offset is 6 in a view 1.5 times as high.
    const CVector3d v = (m_camera.GetEye() - p) * factor;
    // A factor of -1 or less would make the height zero or negative, so the height is then kept.
    if (factor > -1.0) m_camera.SetOrthographicHeight((factor + 1.0) * GetViewHeight());
    m_camera.SetOrientation(m_camera.GetEye() + v, m_camera.GetTarget() + v, m_camera.GetUp());
  }
  Update();
}

void CViewDefinition::Zoom2DAboutPixel(double x, double y, double factor) {
  // Pixels become -1..1 with y upwards: in an 800 x 600 viewport, pixel (600, 150) becomes (0.5,
  // 0.5).
  m_camera.Zoom2DAbout(x * 2.0 / m_width - 1.0, (m_height - y) * 2.0 / m_height - 1.0, factor);
  Update();
}

void CViewDefinition::ScaleAndPan2DAboutPixel(double x, double y, double factor) {
  m_camera.ScaleAndPan2D(x * 2.0 / m_width - 1.0, (m_height - y) * 2.0 / m_height - 1.0, factor);
  Update();
}

// --- conversions ---------------------------------------------------------------------------------

bool CViewDefinition::ProjectToScreen(const CPoint3d& model, CPoint3d& screen) {
  double v[4] = {model.x, model.y, model.z, 1.0};
  GetCombinedMatrix().Transform4(v);
  const bool divided = std::fabs(v[3]) > vdd::kWEpsilon;
  if (divided) {
    v[0] /= v[3];
    v[1] /= v[3];
    v[2] /= v[3];
  }
  screen.x = (v[0] + 1.0) * m_width / 2.0 + m_x;
  screen.y = m_height - ((v[1] + 1.0) * m_height / 2.0 + m_y);
  screen.z = (v[2] + 1.0) / 2.0;
  return divided;
}

// Runs the steps of ProjectToScreen backwards, so depth 0 gives a point on the near plane and
// depth 1 one on the far plane. If there is no inverse the model point is left untouched.
bool CViewDefinition::Unproject(double sx, double sy, double depth, CPoint3d& model) {
  if (!EnsureInverse()) return false;
  double v[4] = {(sx - m_x) * 2.0 / m_width - 1.0, (m_height - sy - m_y) * 2.0 / m_height - 1.0, 2.0 * depth - 1.0,
                 1.0};
  m_inverse.Transform4(v);
  const bool divided = std::fabs(v[3]) > vdd::kWEpsilon;
  if (divided) {
    v[0] /= v[3];
    v[1] /= v[3];
    v[2] /= v[3];
  }
  model = CPoint3d(v[0], v[1], v[2]);
  return divided;
}

// Perspective rays start at the eye and pass through the pixel's point on the near plane.
// Orthographic rays all run along the viewing direction, each with its own origin.
CLine3d CViewDefinition::ScreenToRay(const CPoint3d& pixel) {
  CPoint3d p;
  Unproject(pixel.x, pixel.y, 0.0, p);
  const CPoint3d& eye = m_camera.GetEye();
  if (m_camera.IsPerspective()) {
    CLine3d ray;
    ray.origin = eye;
    // A point that coincides with the eye gives no direction, so a fixed one is used.
    ray.direction = p.IsEqual(eye, kestor::geometry::LengthTolerance) ? CUnitVector3d(0.0, 0.0, 1.0)
                                                                      : CUnitVector3d(p - eye);
    return ray;
  }
  const CUnitVector3d d = CUnitVector3d::FromPoints(eye, m_camera.GetTarget());
  // Moved back by the near distance, so that the origin lies level with the eye and ray lengths
  // compare with distances from it.
  return CLine3d(p - d * m_near, d);
}

bool CViewDefinition::ScreenToViewPlane(const CPoint3d& pixel, const CPoint3d& through, CPoint3d& model) {
  CPlane3d plane;
  plane.SetPointNormal(through, m_camera.GetDirection());
  return plane.IntersectLine(ScreenToRay(pixel), model);
}

// Works from the extents and axes instead of the inverse matrix, which lets const methods use it.
// With extents of -2..2 and a width of 800, pixel 200 is -2 + 4 x 0.25 = -1 along the X axis.
CPoint3d CViewDefinition::ScreenToNearPlane(const CPoint3d& pixel) const {
  double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
  NearExtents(left, right, bottom, top);
  const double w = static_cast<int32_t>(m_width);
  const double h = static_cast<int32_t>(m_height);
  return m_camera.GetEye() + m_viewX * (left + (right - left) * pixel.x / w) +
         m_viewY * (bottom + (top - bottom) * (h - pixel.y) / h) - m_viewZ * m_near;
}

// Based on the pixel size, so in perspective the offset is right for points at the target's
// distance.
CVector3d CViewDefinition::ScreenToViewOffset(const CPoint3d& pixel) const {
  return {(pixel.x - m_centerX) * m_pixelSize, (m_centerY - pixel.y) * m_pixelSize, 0.0};
}

CVector3d CViewDefinition::ViewToModelVector(const CVector3d& v) const {
  return m_viewX * v.x + m_viewY * v.y + m_viewZ * v.z;
}

// The axes are perpendicular unit vectors, so dot products are enough to undo ViewToModelVector.
CVector3d CViewDefinition::ModelToViewVector(const CVector3d& v) const {
  return {v.Dot(m_viewX), v.Dot(m_viewY), v.Dot(m_viewZ)};
}

// Undoes the projection's depth mapping, which is not linear in perspective: with near 1 and far
// 100, depth 0.5 is 200 / 101, only about 1.98 away. Orthographic depth is linear.
double CViewDefinition::DepthToDistance(double depth) const {
  const double n = m_near;
  const double f = m_far;
  if (m_camera.IsPerspective()) return 2.0 * f * n / (f + n - (2.0 * depth - 1.0) * (f - n));
  return n + depth * (f - n);
}

// The exact inverse of DepthToDistance; a perspective distance must not be zero.
double CViewDefinition::DistanceToDepth(double distance) const {
  const double n = m_near;
  const double f = m_far;
  if (m_camera.IsPerspective()) return ((f + n - 2.0 * f * n / distance) / (f - n) + 1.0) / 2.0;
  return (distance - n) / (f - n);
}

// Tells how much nearer a surface must be for its depth to differ by 2047 float steps. The
// arithmetic is in float on purpose, as the spacing of float values is what is measured. With near
// 1 and far 100, a point 50 away gives about 0.3; in perspective the value rises steeply with
// distance.
double CViewDefinition::GetDepthResolution(const CPoint3d& point) const {
  const float distance = static_cast<float>(point.Distance(m_camera.GetEye()));
  float depth = static_cast<float>(DistanceToDepth(distance));
  // 2047 units in the last place below the depth; a depth at or below 0 keeps stepping down
  // through the float line.
  for (int i = 0; i < 2047; ++i) depth = std::nextafter(depth, -std::numeric_limits<float>::infinity());
  const float lowered = static_cast<float>(DepthToDistance(depth));
  return static_cast<double>(distance - lowered);
}

// Takes the view height at the point's depth along the viewing direction and shares it out over
// the viewport. With a fov factor of 2 and a depth of 10 the view is 20 high, so 5 of 500 pixels
// measure 0.2. The 2D scale applies because the 2D window shrinks or widens the extents by it.
double CViewDefinition::GetModelSizeOfPixels(double pixels, const CPoint3d& point) const {
  if (pixels <= 0.0) return 0.0;
  double height = GetViewHeight();
  if (m_camera.IsPerspective()) {
    const double t = (point - m_camera.GetEye()).Dot(m_camera.GetDirection());
    height = m_explicitExtents ? (m_top - m_bottom) * t / m_near : t * m_fovFactor;
  }
  return height / ViewportHeightOr1() * pixels * (m_camera.Is2D() ? m_camera.GetScale2D() : 1.0);
}

// --- pick planes ------------------------------------------------------------------------------------

void CViewDefinition::PlanesForRect(double x0, double x1, double y0, double y1, CPlane3d (&planes)[6]) const {
  const CPoint3d& eye = m_camera.GetEye();
  if (m_camera.IsPerspective()) {
    // Corners on the near plane, counter-clockwise as seen from the eye: bottom-left,
    // bottom-right, top-right, top-left (pixel y grows downwards).
    const CPoint3d corners[4] = {ScreenToNearPlane(CPoint3d(x0, y1, 0.0)), ScreenToNearPlane(CPoint3d(x1, y1, 0.0)),
                                 ScreenToNearPlane(CPoint3d(x1, y0, 0.0)), ScreenToNearPlane(CPoint3d(x0, y0, 0.0))};
    // Lies inside the region, so its side of each plane shows whether the normal must be flipped.
    const CPoint3d centre = ScreenToNearPlane(CPoint3d((x0 + x1) / 2.0, (y0 + y1) / 2.0, 0.0));
    // Sides: left (top-left, bottom-left), right (bottom-right, top-right), top (top-right,
    // top-left), bottom (bottom-left, bottom-right).
    const int sides[4][2] = {{3, 0}, {1, 2}, {2, 3}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      CVector3d n = (corners[sides[i][0]] - eye).CrossProduct(corners[sides[i][1]] - eye);
      n.Normalize();
      CPlane3d plane;
      plane.SetPointNormal(eye, n);
      // The normal points out of the picked region.
      if (plane.Value(centre) > 0.0) plane.SetPointNormal(eye, -n);
      planes[i] = plane;
    }
  } else {
    // Two opposite corners are enough, since each of them lies on two of the four sides.
    const CPoint3d lowLeft = ScreenToNearPlane(CPoint3d(x0, y1, 0.0));
    const CPoint3d topRight = ScreenToNearPlane(CPoint3d(x1, y0, 0.0));
    planes[0].SetPointNormal(lowLeft, -m_viewX);
    planes[1].SetPointNormal(topRight, m_viewX);
    planes[2].SetPointNormal(topRight, m_viewY);
    planes[3].SetPointNormal(lowLeft, -m_viewY);
  }
  // Passes through the eye with its normal pointing backwards, so the region begins at the eye,
  // not at the near distance.
  planes[4].SetPointNormal(eye, m_viewZ);
  planes[5].a = 0.0;
  planes[5].b = 0.0;
  planes[5].c = 0.0;
  planes[5].d = std::numeric_limits<double>::infinity();
}

void CViewDefinition::GetPickPlanesForRect(const CPoint3d& a, const CPoint3d& b, CPlane3d (&planes)[6]) const {
  // Sorted here, so the rectangle may be dragged in any direction.
  PlanesForRect(std::fmin(a.x, b.x), std::fmax(a.x, b.x), std::fmin(a.y, b.y), std::fmax(a.y, b.y), planes);
}

void CViewDefinition::GetPickPlanesAroundPixel(const CPoint3d& pixel, double size, CPlane3d (&planes)[6]) const {
  // The size is the full edge length: 10 around pixel (100, 50) covers 95..105 by 45..55.
  const double h = size / 2.0;
  PlanesForRect(pixel.x - h, pixel.x + h, pixel.y - h, pixel.y + h, planes);
}

// Planes with outward normals in the box's own coordinates, then moved by the transformation. With
// xmin 2 the first plane gives -5 + 2 = -3 for x = 5, which is inside, and +1 for x = 1, which is
// outside.
void CViewDefinition::GetBoxPlanes(const CBoundingBox3d& box, const CTransformation3d& transformation,
                                   CPlane3d (&planes)[6]) {
  planes[0] = CPlane3d(-1.0, 0.0, 0.0, box.xmin);
  planes[1] = CPlane3d(1.0, 0.0, 0.0, -box.xmax);
  planes[2] = CPlane3d(0.0, -1.0, 0.0, box.ymin);
  planes[3] = CPlane3d(0.0, 1.0, 0.0, -box.ymax);
  planes[4] = CPlane3d(0.0, 0.0, -1.0, box.zmin);
  planes[5] = CPlane3d(0.0, 0.0, 1.0, -box.zmax);
  for (CPlane3d& plane : planes) transformation.TransformPlane(plane);
}
