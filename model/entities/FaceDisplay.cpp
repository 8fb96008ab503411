// How a face is drawn and picked: the side that faces the eye, its material and colour,
// visibility, ray hits and the point, nearby and window picks.

#include "Face.h"

#include "ComponentBase.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "FaceEditing.h"
#include "FaceProjection.h"
#include "LayerBase.h"
#include "MaterialBase.h"
#include "ModelContext.h"
#include "Tolerance.h"
#include "Vertex.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;
using kestor::utils::CColor;

namespace {

// One switch for all faces of the process, off at the start. Relaxed order is enough because no
// other data is published through it.
std::atomic<bool> g_occlusion{false};

// Takes the codes of ClassifyPoint: inside, on a vertex and on an edge count as on the face. 0, 16
// and 32 do not.
bool IsOnFace(int32_t code) { return code == 1 || code == 2 || code == 4; }

bool HasCuts(const ISectionCuts* cuts) { return cuts != nullptr && cuts->GetActiveCount() != 0; }

// Grey for hidden faces in the line modes: dark on a dark background, light on a light one.
CColor HiddenGrey(CColor background) {
  const uint8_t brightest = std::max({background.GetRed(), background.GetGreen(), background.GetBlue()});
  // The brightest channel decides: 127 / 255 is 0.498 and gives the dark grey, 128 / 255 is 0.502
  // and gives the light one. A pure blue of 200 counts as light.
  return brightest / 255.0 < 0.5 ? CColor::FromRGBA(64, 64, 64, 255) : CColor::FromRGBA(192, 192, 192, 255);
}

// Clamped before the cast, since converting a double outside the byte's range is undefined. The
// fraction is cut off: 76.5 becomes 76.
uint8_t AlphaByte(double value) { return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)); }

}  // namespace

bool CFace::IsOcclusionOn() noexcept { return g_occlusion.load(std::memory_order_relaxed); }
void CFace::SetOcclusionOn(bool on) noexcept { g_occlusion.store(on, std::memory_order_relaxed); }

bool CFace::MeetsRegion(const IRegion* region) { return region == nullptr || region->MeetsBox(GetBoundingBox()); }

// In render mode 0 a face shows just while it is selected. Without a context there is no mode to
// consult, so the base class's answer stands.
bool CFace::IsVisibleInContext(const IDrawingContext* context) const {
  if (!CDrawingElement::IsVisibleInContext(context)) return false;
  if (context == nullptr || context->GetRenderingOptions().GetRenderMode() != 0) return true;
  return IsSelected();
}

// In perspective the side depends on where the eye is relative to the plane; in a parallel view
// there is one direction for all faces, so normals are compared with it. A face seen exactly
// edge-on counts as back-facing in both cases.
bool CFace::IsFrontFacing(const IDrawingContext& context, const CTransformation3d* pathTransform) const {
  if (context.IsPerspective()) {
    // Worked on as a copy, because TransformPlane changes its argument in place.
    CPlane3d plane = m_plane;
    if (pathTransform != nullptr) pathTransform->TransformPlane(plane);
    return plane.Value(context.GetEyePoint()) > 0.0;
  }
  CVector3d direction = context.GetViewDirection();
  if (const CTransformation3d* view = context.GetViewTransformation()) view->TransformVector(direction);
  CVector3d normal = m_plane.Normal();
  if (pathTransform != nullptr) {
    CPlane3d plane = m_plane;
    pathTransform->TransformPlane(plane);
    normal = plane.Normal();
  }
  // A face looks at the viewer when its normal runs against the view direction: normal (0,0,1) and
  // direction (0,0,-1) give -1, so the front is seen.
  return normal.Dot(direction) < 0.0;
}

// Reports through kind where the material came from: 0 for none in mode 5, 3 for a layer, 1 for
// the face's own side, 4 for the context's default. The result can be null with any kind, so
// callers must check the pointer and not rely on kind.
CMaterialBase* CFace::GetSideDisplayMaterial(const IDrawingContext* context, bool front, int32_t& kind) const {
  const IRenderingSettings* options = context != nullptr ? &context->GetRenderingOptions() : nullptr;
  if (options != nullptr && options->GetRenderMode() == 5) {
    kind = 0;
    return nullptr;
  }
  if (options != nullptr && options->GetDisplayColorByLayer()) {
    kind = 3;
    CLayerBase* met = GetLayer();
    // A layer other than the default one wins outright. A face without a layer stands in for the
    // manager's first layer. If that leaves the default layer or none, the context's override
    // layer goes before it.
    if (met != nullptr && !met->IsDefaultLayer()) return met->GetMaterial();
    if (met == nullptr) {
      CLayerManagerBase* manager = context->GetLayerManager();
      auto* first = manager != nullptr ? dynamic_cast<CLayerBase*>(manager->GetAt(0)) : nullptr;
      if (first != nullptr && !first->IsDefaultLayer()) return first->GetMaterial();
      met = first;
    }
    if (CLayerBase* supplied = context->GetOverrideLayer()) return supplied->GetMaterial();
    // Neither the face, the model nor the context yields a layer: no colour of a layer.
    return met != nullptr ? met->GetMaterial() : nullptr;
  }
  kind = 1;
  CMaterialBase* material = front ? GetMaterial() : m_backMaterial;
  if (material == nullptr) {
    kind = 4;
    material = context != nullptr ? context->GetDefaultMaterial() : nullptr;
  }
  return material;
}

// Starts from the options' front or back colour and replaces it by mode: mode 5 keeps it, mode 1
// and selected faces in mode 0 take the background colour or a grey, and the rest take the
// material's colour if there is one. Alpha is set last, over whatever the chosen colour carried.
CColor CFace::GetSideDisplayColor(const IDrawingContext& context, bool front) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  CColor color = front ? options.GetFaceFrontColor() : options.GetFaceBackColor();
  int32_t kind = 0;
  const CMaterialBase* material = GetSideDisplayMaterial(&context, front, kind);
  const int32_t mode = options.GetRenderMode();
  if (mode != 5) {
    if (mode == 1 || (mode == 0 && IsSelected())) {
      color = IsHidden() ? HiddenGrey(context.GetBackgroundColor()) : options.GetBackgroundColor();
    } else if (material != nullptr) {
      color = material->GetDisplayColor();
    }
  }
  const bool transparent = material != nullptr && material->GetUseTransparency();
  const double opacity = transparent ? 1.0 - material->GetTransparency() : 1.0;
  // Model transparency goes before material transparency and starts from half opacity. For a
  // material transparency of 0.25 the alpha is 127 * 0.75 = 95 in the first case and 255 * 0.75 =
  // 191 in the second.
  if (options.GetModelTransparency()) {
    color.SetAlpha(AlphaByte(127.0 * opacity));
  } else if (options.GetMaterialTransparency() && transparent) {
    color.SetAlpha(AlphaByte(255.0 * opacity));
  } else {
    color.SetAlpha(255);
  }
  return color;
}

// Differs from GetSideDisplayColor just under model transparency, where the configured opacity
// replaces the fixed half. An opacity of 0.6 with a material transparency of 0.5 gives 153 * 0.5,
// stored as 76.
CColor CFace::GetSideDisplayColorWithAlpha(const IDrawingContext& context, bool front) const {
  CColor color = GetSideDisplayColor(context, front);
  const IRenderingSettings& options = context.GetRenderingOptions();
  if (!options.GetModelTransparency()) return color;
  int32_t kind = 0;
  const CMaterialBase* material = GetSideDisplayMaterial(&context, front, kind);
  double alpha = options.GetTransparencyOpacity() * 255.0;
  if (material != nullptr && material->GetUseTransparency()) alpha *= 1.0 - material->GetTransparency();
  color.SetAlpha(AlphaByte(alpha));
  return color;
}

CMaterialBase* CFace::GetDisplayMaterial(const IDrawingContext* context) const {
  // Without a context there is no eye to judge the side by, so the front is assumed.
  bool front = true;
  if (context != nullptr) {
    const CTransformation3d path = context->GetInstancePathTransform();
    front = IsFrontFacing(*context, &path);
  }
  int32_t kind = 0;
  return GetSideDisplayMaterial(context, front, kind);
}

CColor CFace::GetDisplayColor(const IDrawingContext& context) const {
  const CTransformation3d path = context.GetInstancePathTransform();
  return GetSideDisplayColor(context, IsFrontFacing(context, &path));
}

// A face can hide others only while the switch is on, faces are drawn as a rule (mode other than
// 0), and neither model transparency nor back edges need what lies behind it to show.
bool CFace::OccludesInContext(const IDrawingContext& context) const {
  const IRenderingSettings& options = context.GetRenderingOptions();
  return IsOcclusionOn() && options.GetRenderMode() != 0 && !options.GetModelTransparency() &&
         !options.GetDrawBackEdges();
}

bool CFace::HasTextureOnSide(bool front, const IDrawingContext*) const {
  // Looks at the face's own materials alone: the default and layer materials that
  // GetSideDisplayMaterial may substitute are not considered.
  const CMaterialBase* material = front ? GetMaterial() : m_backMaterial;
  return material != nullptr && material->HasTexture();
}

void CFace::GetTextureMapping(bool front, FaceTextureMapping& mapping) const {
  // Reset first, so that an early return leaves a mapping without texture coordinates and no
  // remains of an earlier call.
  mapping = FaceTextureMapping();
  const auto* coords = dynamic_cast<const CFaceTextureCoordsBase*>(FindAttributeByClassId(kClassFaceTextureCoords));
  const bool hasCoords = coords != nullptr && !coords->IsSideEmpty(front);
  CVector3d direction = m_plane.Normal();
  // A stored projection direction takes the place of the face normal, so the axes are laid out
  // across that direction and not across the face.
  if (CUnitVector3d projection; hasCoords && coords->GetSideProjection(front, projection)) direction = projection;

  CUnitVector3d x, y;
  CVector3d uAxis, vAxis;
  // A face that belongs to no model is mapped by the active model's edit path.
  const CModelContext* model = GetModel() != nullptr ? GetModel() : GetActiveModel();
  const IActiveEditPath* path = GetActiveEditPath(model);
  if (!hasCoords && path != nullptr && path->GetActiveInstance() != nullptr &&
      GetParentComponent() != nullptr && path->GetActiveComponent() == GetParentComponent()) {
    // Inside an open instance the arbitrary axes follow the edited definition's axes, so untextured
    // faces line up the same way whatever the placement.
    const CTransformation3d axes = path->GetActiveAxesTransform();
    // The plane is taken into the edited axes' space, the arbitrary axes are chosen there, and the
    // two vectors are brought back.
    axes.Inverse().TransformedPlane(m_plane).Normal().GetArbitraryAxes(x, y);
    uAxis = axes.TransformedVector(x);
    vAxis = axes.TransformedVector(y);
  } else {
    direction.GetArbitraryAxes(x, y);
    uAxis = x;
    vAxis = y;
  }
  mapping.uRow[0] = uAxis.x;
  mapping.uRow[1] = uAxis.y;
  mapping.uRow[2] = uAxis.z;
  mapping.uRow[3] = 0.0;
  mapping.vRow[0] = vAxis.x;
  mapping.vRow[1] = vAxis.y;
  mapping.vRow[2] = vAxis.z;
  mapping.vRow[3] = 0.0;

  // Without texture coordinates the two rows are the whole mapping.
  if (!hasCoords) return;
  mapping.hasTextureCoords = true;
  mapping.matrix = coords->GetSideInverse(front);
  mapping.projective = !mapping.matrix.IsAffine();
  if (!mapping.projective) mapping.matrix.Normalize();
}

// --- rays and picks --------------------------------------------------------------------------------

bool CFace::IntersectRay(const CBoundedLine3d& ray, double, CPoint3d& point, CInstancePath&, bool skipHidden) {
  if (skipHidden && IsHiddenInContext(nullptr)) return false;
  CBoundingBox3d box = GetBoundingBox();
  // The box of a face parallel to a coordinate plane has no thickness; widening it keeps rounding
  // from rejecting a ray that does hit.
  box.Expand(LengthTolerance);
  if (!ray.IntersectsBox(box)) return false;
  double t = 0.0;
  if (!m_plane.IntersectParameter(ray, t)) return false;
  // A bounded start lies at t = 0 and a bounded end at tmax, both with tolerance, so a ray that
  // begins or ends on the face still hits it.
  if (ray.IsStartBounded() && t <= -LengthTolerance) return false;
  if (ray.IsEndBounded() && t - ray.tmax >= LengthTolerance) return false;
  const CPoint3d hit = ray.PointAt(t);
  if (!IsOnFace(ClassifyPoint(hit, LengthTolerance, false))) return false;
  // Written just on a hit; after a miss the caller's point is unchanged.
  point = hit;
  return true;
}

// Filters from cheap to exact: the picker's own filter, the bounding box, then the test for the
// mode. Window mode without a box test skips the middle step. A mode not listed picks nothing.
int32_t CFace::Pick(IPicker& picker) {
  if (!picker.AcceptsElement(this)) return 0;
  const int32_t mode = picker.GetPickMode();
  if (mode != kPickWindowNoBoxTest && (picker.TestBox(GetBoundingBox()) & kPickHit) == 0) return 0;
  if (mode == kPickPoint || mode == kPickPointAlternate) {
    const int32_t answer = PickAtPoint(picker);
    // The nearby pick is for a ray that misses the face but passes close to its border. A cut-away
    // answer is not 0 either, so it ends the pick and the border is not tried.
    return answer != 0 ? answer : PickNearby(picker);
  }
  if (mode == kPickWindow || mode == kPickWindowNoBoxTest) return PickInWindow(picker);
  return 0;
}

int32_t CFace::PickAtPoint(IPicker& picker) {
  CPoint3d point;
  if (!picker.GetPickRay().IntersectPlane(m_plane, point)) return 0;
  const ISectionCuts* cuts = picker.GetSectionCutPlanes();
  // A face lying in a cut plane, or a hit on the part cut off, is reported as cut away, which is
  // distinct from a plain miss.
  if (HasCuts(cuts) && (cuts->CoplanarMask(m_plane) != 0 || !cuts->ContainsPoint(point))) return kPickCutAway;
  if ((picker.TestPoint(point) & kPickHit) == 0) return 0;
  // The picker's tolerance can narrow the border test but not widen it past the length tolerance;
  // near misses are left to PickNearby.
  const double tolerance = std::min(LengthTolerance, picker.GetPickTolerance(point));
  if (!IsOnFace(ClassifyPoint(point, tolerance, false))) return 0;
  picker.ReportPickedEntity(this);
  return kPickHit;
}

namespace {

// The outer loop as the cut planes leave it: 2 when the face lies in a cut plane or nothing is
// left, 1 when something was cut away, 0 when the planes leave it whole.
int32_t CutOuterLoop(const CFace& face, const IPicker& picker, CFaceLoopPolygons& polygons) {
  const ISectionCuts* cuts = picker.GetSectionCutPlanes();
  if (!HasCuts(cuts)) return 0;
  if (cuts->CoplanarMask(face.GetPlane()) != 0) return 2;
  // Filled only once cuts are known to apply, so callers may read the polygons just when the
  // result is 1.
  polygons.Fill(&face, picker.GetDrawingContext(), true);
  bool cut = false;
  if (!cuts->TestShape(polygons, cut)) return 2;
  return cut ? 1 : 0;
}

// Keeps the part of the segment on the non-positive side of each bounding plane of the pick
// region; false when a plane has it wholly on its positive side.
bool ClipToPickRegion(const IPicker& picker, CPoint3d& a, CPoint3d& b) {
  // Each plane shortens the segment that the next one sees, so after the loop a and b bound the
  // part within all five planes.
  for (int32_t i = 0; i < 5; ++i) {
    if (picker.GetBoundingPlane(i).ClipSegment(a, b) == 1) return false;
  }
  return true;
}

}  // namespace

// Picks a vertex or edge close to the ray, with vertices before edges because a corner is also
// near its edges. With a cut the trimmed outline is searched, otherwise the loops themselves,
// holes included.
int32_t CFace::PickNearby(IPicker& picker) {
  CFaceLoopPolygons polygons;
  const int32_t cutState = CutOuterLoop(*this, picker, polygons);
  if (cutState == 2) return kPickCutAway;
  if (cutState == 1) {
    const CLine3d ray = picker.GetPickRay();
    for (size_t loop = 0; loop < polygons.GetNumLoops(); ++loop) {
      const size_t n = polygons.GetNumVertices(loop);
      for (size_t i = 0; i < n; ++i) {
        const CPoint3d& p = polygons.GetRecord(loop, i).position;
        if ((picker.TestPoint(p) & kPickHit) != 0) {
          // A corner made by a cut need not be a vertex of the face. The lookup turns the point
          // into the vertex or edge found there, or into the face itself when the cut runs through
          // its interior.
          picker.ReportPickedEntity(FindNearestVertexOrEdge(p));
          return kPickHit;
        }
      }
      for (size_t i = 0; i < n; ++i) {
        CPoint3d from;
        CPoint3d to;
        const CEdge* edge = polygons.GetSide(loop, i, from, to);
        // A side shrunk to a point has no direction to measure along, and its corner was tried in
        // the pass above.
        if (from.IsEqual(to, LengthTolerance) || (picker.TestSegment(from, to) & kPickHit) == 0) continue;
        // A side without an edge was made by the cut and may run across a hole or an opening. It
        // counts only if the middle of the part within the pick region lies on the face: a part
        // from (0,0,0) to (4,2,0) is tested at (2,1,0).
        if (edge == nullptr) {
          CPoint3d a = from;
          CPoint3d b = to;
          if (!ClipToPickRegion(picker, a, b)) continue;
          const CPoint3d mid((a.x + b.x) * 0.5, (a.y + b.y) * 0.5, (a.z + b.z) * 0.5);
          if (!IsOnFace(ClassifyPoint(mid, LengthTolerance, false))) continue;
        }
        CPoint3d onSide = from;
        CPoint3d onRay;
        const CLine3d side = CLine3d::FromPoints(from, to);
        // A side parallel to the pick ray has no single nearest point, so its start is used.
        if (!side.ClosestPoints(ray, onSide, onRay)) onSide = from;
        picker.ReportPickedEntity(FindNearestVertexOrEdge(onSide));
        return kPickHit;
      }
    }
    return 0;
  }
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    CEntity* found = nullptr;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      CVertex* vertex = use->GetStartVertex();
      if (vertex != nullptr && (picker.TestPoint(vertex->GetPosition()) & kPickHit) != 0) found = vertex;
      return found == nullptr;
    });
    if (found != nullptr) {
      picker.ReportPickedEntity(found);
      return kPickHit;
    }
  }
  // A second pass over all loops, so that a vertex of any loop goes before an edge of any other.
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    CEntity* found = nullptr;
    loop->ForEachEdge([&](CEdge* edge) {
      if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return true;
      if ((picker.TestSegment(edge->GetStartVertex()->GetPosition(), edge->GetEndVertex()->GetPosition()) & kPickHit) != 0) {
        found = edge;
      }
      return found == nullptr;
    });
    if (found != nullptr) {
      picker.ReportPickedEntity(found);
      return kPickHit;
    }
  }
  return 0;
}

// The face is picked when its whole outer border is in the window, or, with a cut, when all that
// is left of the border is. Holes need no test, as they lie within that border.
int32_t CFace::PickInWindow(IPicker& picker) {
  CFaceLoopPolygons polygons;
  const int32_t cutState = CutOuterLoop(*this, picker, polygons);
  if (cutState == 2) return kPickCutAway;
  if (cutState == 1) {
    for (size_t loop = 0; loop < polygons.GetNumLoops(); ++loop) {
      for (size_t i = 0, n = polygons.GetNumVertices(loop); i < n; ++i) {
        if ((picker.TestPoint(polygons.GetRecord(loop, i).position) & kPickHit) == 0) return 0;
      }
    }
    picker.ReportPickedEntity(this);
    return kPickHit;
  }
  const CLoop* outer = GetOuterLoop();
  if (outer == nullptr) return 0;
  bool all = true;
  outer->ForEachEdgeUse([&](CEdgeUse* use) {
    const CVertex* vertex = use->GetStartVertex();
    // Start vertices are enough: in a closed loop each corner starts one of the uses. A use
    // without a vertex makes the face fail.
    all = vertex != nullptr && (picker.TestPoint(vertex->GetPosition()) & kPickHit) != 0;
    return all;
  });
  if (!all) return 0;
  picker.ReportPickedEntity(this);
  return kPickHit;
}

// --- depth range -----------------------------------------------------------------------------------

namespace {

// The two coordinates left after dropping the axis (1 x, 2 y, 0 z).
kestor::geometry::CPoint2d Drop(const CPoint3d& p, int32_t axis) {
  // The pairs keep the cyclic order y z, z x, x y, so a loop counter-clockwise about a normal with
  // a positive dropped component stays counter-clockwise in 2D.
  if (axis == 1) return {p.y, p.z};
  if (axis == 2) return {p.z, p.x};
  return {p.x, p.y};
}

// Positive on the inner side of the counter-clockwise side from a to b.
double SideValue(const kestor::geometry::CPoint2d& a, const kestor::geometry::CPoint2d& b,
                 const kestor::geometry::CPoint2d& p) {
  // The cross product of the side and the vector to p, which is the distance times the side's
  // length: for a (0,0), b (4,0) and p (1,2) it is 8, and divided by the length 4 it is 2.
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

}  // namespace

// Finds the depths between which the visible part of the face lies. The view's four corner rays
// are cut with the plane, giving a quadrilateral, and depth varies linearly over the plane, so the
// extremes lie at corners of the overlap: view corners on the face, edge ends in view, and points
// where an edge crosses a side of the view. An eye that is no drawing context is left to the base
// class.
bool CFace::GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) {
  const auto* context = dynamic_cast<const IDrawingContext*>(&eye);
  if (context == nullptr) return CDrawingElement::GetDistanceRange(eye, nearest, farthest);
  CLine3d rays[4];
  CPoint3d origin;
  CVector3d direction;
  if (!context->GetViewRectangle(rays, origin, direction) || !direction.Normalize()) return false;
  // Depth is measured along the view direction, not as distance from the origin: with direction
  // (0,0,1), the offset (3,0,4) has depth 4, not 5.
  const auto depth = [&](const CPoint3d& p) { return CVector3d(p - origin).Dot(direction); };
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  const auto take = [&](double d) {
    low = std::min(low, d);
    high = std::max(high, d);
  };
  const int32_t axis = GetDominantAxis();
  kestor::geometry::CPoint2d corner[4];
  for (int i = 0; i < 4; ++i) {
    CPoint3d hit;
    // All four rays must meet the plane in front of the origin; otherwise the hits form no
    // quadrilateral to clip against and no range is given.
    if (!rays[i].IntersectPlane(m_plane, hit) || depth(hit) < LengthTolerance) return false;
    if (IsOnFace(ClassifyPoint(hit, LengthTolerance, true))) take(depth(hit));
    corner[i] = Drop(hit, axis);
  }
  double area = 0.0;
  for (int i = 0; i < 4; ++i) area += corner[i].x * corner[(i + 1) % 4].y - corner[(i + 1) % 4].x * corner[i].y;
  // The sum is twice the signed area. Swapping corners 1 and 3 turns a clockwise order round,
  // which the inside test needs, as it takes positive values to be the inner side. Corners (0,0),
  // (0,1), (1,1), (1,0) sum to -2 and are swapped.
  if (area < 0.0) std::swap(corner[1], corner[3]);
  // Each side's value scaled to a distance, so that the tolerance is a length.
  double sideLength[4];
  for (int i = 0; i < 4; ++i) {
    const double dx = corner[(i + 1) % 4].x - corner[i].x;
    const double dy = corner[(i + 1) % 4].y - corner[i].y;
    sideLength[i] = std::sqrt(dx * dx + dy * dy);
  }
  const auto distance = [&](int side, const kestor::geometry::CPoint2d& p) {
    // A side of no length gives 0, so it rejects no point and counts as crossed by no edge.
    return sideLength[side] > 0.0 ? SideValue(corner[side], corner[(side + 1) % 4], p) / sideLength[side] : 0.0;
  };
  const auto inside = [&](const kestor::geometry::CPoint2d& p) {
    for (int side = 0; side < 4; ++side) {
      if (distance(side, p) < -LengthTolerance) return false;
    }
    return true;
  };
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    loop->ForEachEdge([&](CEdge* edge) {
      if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return true;
      const CPoint3d& p = edge->GetStartVertex()->GetPosition();
      const CPoint3d& q = edge->GetEndVertex()->GetPosition();
      const kestor::geometry::CPoint2d a = Drop(p, axis);
      const kestor::geometry::CPoint2d b = Drop(q, axis);
      if (inside(a)) take(depth(p));
      if (inside(b)) take(depth(q));
      for (int side = 0; side < 4; ++side) {
        const double va = distance(side, a);
        const double vb = distance(side, b);
        // The ends must lie clearly on opposite sides, which also keeps va - vb away from zero.
        if ((va < -LengthTolerance && vb > LengthTolerance) || (va > LengthTolerance && vb < -LengthTolerance)) {
          // The share of the edge before the crossing: va = 3 and vb = -1 give 0.75. It holds in
          // 3D too, since dropping a coordinate keeps ratios along a line.
          const double s = va / (va - vb);
          const CPoint3d x(p.x + s * (q.x - p.x), p.y + s * (q.y - p.y), p.z + s * (q.z - p.z));
          // The crossing is with the side's endless line, so the point must still be checked
          // against the other sides.
          if (inside(Drop(x, axis))) take(depth(x));
        }
      }
      return true;
    });
  }
  // If no part of the face is in view, nearest is plus infinity and farthest minus infinity, and
  // the result is still true; merging such a range by minimum and maximum changes nothing.
  nearest = low;
  farthest = high;
  return true;
}
