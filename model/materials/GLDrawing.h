#pragma once
// Immediate-mode drawing routines over a host's drawing helper: segments and rays clipped in
// software against the user clip planes and the view volume, the drawing axes, point markers in
// window pixels, a segment with end ticks, and the rubber-band rectangle drawn over a finished
// picture. The clipping steps are pure functions of homogeneous points.

#include "Color.h"
#include "DrawingHelper.h"
#include "Point3d.h"
#include "Vector3d.h"

#include <array>
#include <cstdint>
#include <vector>

class IDrawingContext;

namespace kestor::gl {

class Uniform1iArray;

// (x, y, z, w): a model point has w 1, a direction w 0.
struct HomogeneousPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;
  bool operator==(const HomogeneousPoint&) const = default;
};

inline HomogeneousPoint ToHomogeneous(const kestor::geometry::CPoint3d& p) { return {p.x, p.y, p.z, 1.0}; }
inline HomogeneousPoint DirectionToHomogeneous(const kestor::geometry::CVector3d& d) { return {d.x, d.y, d.z, 0.0}; }
inline HomogeneousPoint operator-(const HomogeneousPoint& p, const HomogeneousPoint& q) {
  return {p.x - q.x, p.y - q.y, p.z - q.z, p.w - q.w};
}
// p + t * d.
inline HomogeneousPoint PointAlong(const HomogeneousPoint& p, double t, const HomogeneousPoint& d) {
  return {p.x + t * d.x, p.y + t * d.y, p.z + t * d.z, p.w + t * d.w};
}
// x, y, z divided by w, and w 1.
HomogeneousPoint DivideByW(const HomogeneousPoint& p);
// The same with a |w| below 1e-10 taken as 1e-10.
HomogeneousPoint DivideByWSafe(const HomogeneousPoint& p);

// The depth limit of the view-volume clipping.
inline constexpr double kDepthClipLimit = 0.9999;

struct ClipInterval {
  double limit = kDepthClipLimit;
  double tmin = 0.0;
  double tmax = 1.0;
};

// Bit i set when value i is negative: with `sides` w + x, w - x, w + y, w - y; otherwise
// limit * w + z and limit * w - z.
uint32_t ClipOutcodes(double limit, bool sides, const HomogeneousPoint& p);
// 0 outside, 1 inside, 2 crossing with the interval's tmin and tmax set (along p + t * (q - p)).
int32_t ClipSegmentHomogeneous(ClipInterval& interval, bool sides, const HomogeneousPoint& p,
                               const HomogeneousPoint& q);
// z / w clamped to -limit .. limit.
void ClampDepth(double limit, HomogeneousPoint& p);
// Keeps the part on the side a*x + b*y + c*z + d*w >= 0; an end with |w| below 1e-10 is a
// direction (a ray from the other end). False when nothing remains.
bool ClipSegmentToPlane(const double (&plane)[4], HomogeneousPoint& p, HomogeneousPoint& q);
// A unit vector perpendicular to b - a, turned to the reference's side.
kestor::geometry::CVector3d PerpendicularDirection(const kestor::geometry::CPoint3d& a,
                                                   const kestor::geometry::CPoint3d& b,
                                                   const kestor::geometry::CVector3d& reference);

// Switches the six user clip planes off for its lifetime: those of a drawing helper, or the
// clip-plane switches (an integer uniform array) of a shader.
class ClipPlaneDisableScope {
 public:
  explicit ClipPlaneDisableScope(IDrawingHelper& helper);
  explicit ClipPlaneDisableScope(Uniform1iArray& switches);
  ~ClipPlaneDisableScope();
  ClipPlaneDisableScope(const ClipPlaneDisableScope&) = delete;
  ClipPlaneDisableScope& operator=(const ClipPlaneDisableScope&) = delete;

 private:
  IDrawingHelper* m_helper = nullptr;
  Uniform1iArray* m_switches = nullptr;
  std::array<bool, kClipPlaneCount> m_saved{};
};

// Nothing for ends within 0.001; clipped by the active section cut planes first.
void DrawSegmentClippedByCutPlanes(IDrawingContext& context, const kestor::geometry::CPoint3d& p,
                                   const kestor::geometry::CPoint3d& q);
// From the origin along the direction to infinity (and the other way too when asked); the solid
// stipple is put back afterwards.
void DrawRay(IDrawingContext& context, const kestor::geometry::CPoint3d& origin,
             const kestor::geometry::CVector3d& direction, const LineStipple& stipple, bool bothWays,
             kestor::utils::CColor color, double width);
// The three drawing axes in their colours. Where b - a runs along an axis, that axis is drawn as
// a dashed ray behind the segment and a solid ray ahead of it; every other axis as a solid line
// through b.
void DrawAxes(IDrawingContext& context, const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b);

enum PointMarkerType : int32_t {
  kMarkerPoint = 0,  // also any unknown type
  kMarkerOpenSquare = 1,
  kMarkerFilledSquare = 2,
  kMarkerPlus = 3,
  kMarkerCross = 4,
  kMarkerStar = 5,
  kMarkerOpenTriangle = 6,
  kMarkerFilledTriangle = 7,
};
// A marker of `size` pixels at every point that projects into the view.
void DrawPointMarkers(IDrawingContext& context, const std::vector<kestor::geometry::CPoint3d>& points, int32_t size,
                      int32_t type, kestor::utils::CColor color);
// The segment, and at each end asked for a tick across it, 5 pixels to each side, in the picture
// plane.
void DrawSegmentWithEndTicks(IDrawingContext& context, const kestor::geometry::CPoint3d& a,
                             const kestor::geometry::CPoint3d& b, double width, const LineStipple& stipple,
                             bool tickAtA, bool tickAtB, kestor::utils::CColor color);

// A selection rectangle drawn over the front buffer by exclusive or, so that drawing the same
// rectangle again takes it away. Corners are window pixels, y from the top.
class RubberBandRect {
 public:
  struct Corner {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Corner&) const = default;
  };

  // Draws the rectangle once.
  RubberBandRect(IDrawingContext& context, Corner first, Corner second, const LineStipple& stipple);
  RubberBandRect(const RubberBandRect&) = delete;
  RubberBandRect& operator=(const RubberBandRect&) = delete;

  // Draws over the old rectangle (taking it away) and then the new one.
  void MoveFirstCorner(Corner corner);
  void MoveSecondCorner(Corner corner);

  void Begin();
  void Draw();
  void End();

  Corner GetFirstCorner() const noexcept { return m_first; }
  Corner GetSecondCorner() const noexcept { return m_second; }

 private:
  IDrawingContext& m_context;
  Corner m_first;
  Corner m_second;
  LineStipple m_stipple;
  int32_t m_viewportWidth = 0;
  int32_t m_viewportHeight = 0;
};

}  // namespace kestor::gl
