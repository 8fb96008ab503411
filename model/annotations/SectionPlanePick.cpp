// Picking of section planes: the frame, the area inside it, the arrows at its corners and, for
// the active plane with cuts shown, the cut lines and cut faces of its slice; and the label
// rectangles of annotations picked as temporary faces.

#include "Component.h"
#include "Edge.h"
#include "Face.h"
#include "LayerBase.h"
#include "Loop.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PickContext.h"
#include "RenderingOptions.h"
#include "SectionCutPlanes.h"
#include "SectionPlane.h"
#include "SectionPlaneSlice.h"
#include "Tolerance.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <cmath>
#include <limits>

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;

namespace {

// Stands for "nothing hit yet". Being the largest finite double, it gives way to the first real
// distance handed to LowerPickDepth, and GetPickDepth compares with it exactly, so reset and test
// must use this same constant.
constexpr double kNoDepth = std::numeric_limits<double>::max();

const ISectionCuts& CutPlanesOf(const IPicker& picker) {
  static const CSectionCutPlanes none;
  const ISectionCuts* planes = picker.GetSectionCutPlanes();
  return planes != nullptr ? *planes : none;
}

bool Hits(int32_t answer) { return (answer & kPickHit) != 0; }

// The distance from the ray's origin to its point closest to the line through a and b; false when
// the lines are parallel.
bool RayDistanceToLine(const CLine3d& ray, const CPoint3d& a, const CPoint3d& b, double& distance) {
  // Coincident end points give no direction, hence no line: the answer is false and the caller
  // goes on as if the segment had been missed.
  CVector3d d = b - a;
  if (!d.Normalize()) return false;
  CPoint3d onRay;
  CPoint3d onLine;
  if (!ray.ClosestPoints(CLine3d(a, CUnitVector3d(d)), onRay, onLine)) return false;
  // Measured to the point on the ray, not to the one on the line, so the depth is a distance along
  // the pick ray and can be compared with other depths.
  distance = ray.origin.Distance(onRay);
  return true;
}

// The two triangles of the frame.
SlicePoints FrameTriangles(const CPoint3d (&c)[4]) { return {c[0], c[1], c[2], c[0], c[2], c[3]}; }

}  // namespace

// --- display state -----------------------------------------------------------------------------------

void CSectionPlane::ResetPickDepth() noexcept { m_pickDepth = kNoDepth; }

// The drawing-element rule comes first, so selecting a plane cannot show one which that rule
// hides. Null options count as section planes switched off, which leaves selection as the sole way
// to be seen.
bool CSectionPlane::IsVisibleWith(const IDrawingContext* context, const CRenderingOptions* options) const {
  if (!CDrawingElement::IsVisibleInContext(context)) return false;
  return (options != nullptr && options->GetDisplaySectionPlanes()) || IsSelected();
}

bool CSectionPlane::IsVisibleInContext(const IDrawingContext* context) const {
  const CRenderingOptions* options = nullptr;
  if (context != nullptr) {
    options = dynamic_cast<const CRenderingOptions*>(&context->GetRenderingOptions());
  } else if (CModelContext* model = GetModel() != nullptr ? GetModel() : GetActiveModel()) {
    options = dynamic_cast<const CRenderingOptions*>(model->GetRenderingOptions());
  }
  return IsVisibleWith(context, options);
}

bool CSectionPlane::IsVisibleInContext(const IPickContext& context) const {
  return IsVisibleWith(context.GetDrawingContext(), context.GetViewRenderingOptions());
}

bool CSectionPlane::IsActiveWithCutsShown(const IPickContext& context) const {
  const CRenderingOptions* options = context.GetViewRenderingOptions();
  return options != nullptr && options->GetDisplaySectionCuts() && IsActive();
}

// Both outputs are set before the answer is formed, so they hold on false too. Pick uses them
// separately, since a plane with its frame switched off can still be picked by its cuts.
bool CSectionPlane::GetDisplayState(const IPickContext& context, bool& visible, bool& cutShown) const {
  visible = IsVisibleInContext(context);
  cutShown = IsActiveWithCutsShown(context);
  return visible || cutShown;
}

// --- the pick -------------------------------------------------------------------------------------------

int32_t CSectionPlane::Pick(IPicker& picker) {
  if (auto* context = dynamic_cast<IPickContext*>(&picker)) return Pick(*context);
  return CDrawingElement::Pick(picker);
}

// The depth is reset before the early exit, so a plane that shows nothing does not keep the depth
// of an earlier pick. The mode then decides what is offered: the point mode tries frame, cuts and
// arrows, while the other modes deal with the frame alone.
int32_t CSectionPlane::Pick(IPickContext& context) {
  ResetPickDepth();
  bool visible = false;
  bool cutShown = false;
  if (!GetDisplayState(context, visible, cutShown)) return kPickCutAway;
  const CRenderingOptions* options = context.GetViewRenderingOptions();
  const bool fills = options != nullptr && options->GetSectionCutFilled();
  // Must come before GetPickCorners, which grows the stored rectangle; otherwise the corners would
  // follow bounds the component had earlier.
  UpdateFrameRect();
  CPoint3d corners[4];
  GetPickCorners(context, corners);
  switch (context.GetPickMode()) {
    case kPickPoint:
      return PickByRay(context, corners, visible, cutShown, fills) ? kPickHit : 0;
    case kPickWindow:
      if (!visible) return kPickCutAway;
      return OfferFrameArea(context, corners) ? kPickHit : 0;
    case kPickPointAlternate: {
      if (!visible) return kPickCutAway;
      const int32_t kind = PickFrameOrFace(context, corners);
      if (kind == 0) return 0;
      context.ReportHit(kind);
      return kPickHit;
    }
    case kPickWindowNoBoxTest:
      for (int i = 0; i < 4; ++i) context.TestSegment(corners[i], corners[(i + 1) % 4]);
      return kPickHit;
    default:
      return 0;
  }
}

// A 10 by 0 rectangle, with 100 pixels spanning 4 units at its centre, has its height widened to
// 4; the margin is then (10 + 4) / 2 / 10 = 0.7, and the result measures 11.4 by 5.4. The stored
// rectangle stays as it was.
kestor::geometry::CBoundingBox2d CSectionPlane::GrowFrameRect(const IPickContext& context) const {
  kestor::geometry::CBoundingBox2d rect = m_frameRect;
  double width = rect.xmax - rect.xmin;
  double height = rect.ymax - rect.ymin;
  if (width < LengthTolerance || height < LengthTolerance) {
    const CPoint3d centre = GetFrame().TransformedPoint({(rect.xmin + rect.xmax) / 2, (rect.ymin + rect.ymax) / 2, 0.0});
    const double half = context.GetModelLengthOfPixels(centre, 100.0) / 2;
    if (width < LengthTolerance) {
      rect.xmin -= half;
      rect.xmax += half;
    }
    if (height < LengthTolerance) {
      rect.ymin -= half;
      rect.ymax += half;
    }
    width = rect.xmax - rect.xmin;
    height = rect.ymax - rect.ymin;
  }
  const double margin = (width + height) / 2 / 10;
  rect.xmin -= margin;
  rect.xmax += margin;
  rect.ymin -= margin;
  rect.ymax += margin;
  return rect;
}

// Frame points with z = 0 lie on the plane. The order round the rectangle matters: FrameTriangles
// splits the quad along corners 0 and 2, and the edge tests join each corner to the next.
void CSectionPlane::GetPickCorners(const IPickContext& context, CPoint3d (&corners)[4]) const {
  const kestor::geometry::CBoundingBox2d rect = GrowFrameRect(context);
  const kestor::geometry::CTransformation3d frame = GetFrame();
  corners[0] = frame.TransformedPoint({rect.xmin, rect.ymin, 0.0});
  corners[1] = frame.TransformedPoint({rect.xmax, rect.ymin, 0.0});
  corners[2] = frame.TransformedPoint({rect.xmax, rect.ymax, 0.0});
  corners[3] = frame.TransformedPoint({rect.xmin, rect.ymax, 0.0});
}

// Edges win over the area. An edge hit lowers the pick depth, whereas an area hit leaves it alone,
// so that GetPickDepth can work it out from where the ray meets the plane.
int32_t CSectionPlane::PickFrameOrFace(IPickContext& context, const CPoint3d (&corners)[4]) {
  const CLine3d ray = context.GetPickRay();
  for (int i = 0; i < 4; ++i) {
    const CPoint3d& a = corners[i];
    const CPoint3d& b = corners[(i + 1) % 4];
    double distance = 0.0;
    if (Hits(context.TestSegment(a, b)) && RayDistanceToLine(ray, a, b, distance)) {
      LowerPickDepth(distance);
      return kSectionPickFrame;
    }
  }
  CPoint3d hit;
  if (!m_plane.IntersectLine(ray, hit)) return 0;
  SlicePoints kept;
  CutPlanesOf(context).ClipTriangles(FrameTriangles(corners), kept, false);
  return IsPointInTriangles(hit, kept) ? kSectionPickArea : 0;
}

int32_t CSectionPlane::PickSlice(IPickContext& context, const CSectionPlaneSlice& slice, bool fills) {
  const CLine3d ray = context.GetPickRay();
  const SlicePoints& segments = slice.GetSegments();
  for (std::size_t i = 0; i + 1 < segments.size(); i += 2) {
    double distance = 0.0;
    if (Hits(context.TestSegment(segments[i], segments[i + 1])) &&
        RayDistanceToLine(ray, segments[i], segments[i + 1], distance)) {
      LowerPickDepth(distance);
      return kSectionPickCutLine;
    }
  }
  if (!fills) return 0;
  CPoint3d hit;
  if (!m_plane.IntersectLine(ray, hit) || !Hits(context.TestPoint(hit))) return 0;
  const SlicePoints& triangles = slice.GetTriangles();
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const CPoint3d* t = &triangles[i];
    // Besides containing the point, a triangle counts when the context accepts one of its sides,
    // which can catch narrow triangles that the point test alone would miss.
    if (ClassifyPointInTriangle(hit, t[0], t[1], t[2]) != kSliceOutside || Hits(context.TestSegment(t[0], t[1])) ||
        Hits(context.TestSegment(t[1], t[2])) || Hits(context.TestSegment(t[2], t[0]))) {
      return kSectionPickCutFace;
    }
  }
  return 0;
}

// Each arrow is a disc of radius b, centred b outward from its corner, plus a triangle from base -
// a to base + a with its tip a along the normal. For a diagonal of 100, a is 2.5 and b about 1.77.
// Empty bounds give size zero.
bool CSectionPlane::PickArrows(IPickContext& context, const CPoint3d (&corners)[4]) {
  CBoundingBox3d bounds;
  if (CComponent* component = GetOwningComponent()) bounds = component->GetBounds();
  const double diagonal = bounds.xmin > bounds.xmax ? 0.0 : bounds.Diagonal();
  const double a = 0.05 * 0.5 * diagonal;
  const double b = a / std::sqrt(2.0);
  const CVector3d normal = m_plane.Normal();
  CUnitVector3d xAxis;
  CUnitVector3d yAxis;
  normal.GetArbitraryAxes(xAxis, yAxis);
  const CVector3d view = context.GetViewDirection();
  const double dx = xAxis.Dot(view);
  const double dy = yAxis.Dot(view);
  // Of the two axes in the plane the one nearer the view direction is taken and turned against it,
  // so the arrows face the viewer. With dx = 0.3 and dy = -0.8, e is the y axis unchanged.
  CVector3d e = std::fabs(dx) >= std::fabs(dy) ? CVector3d(xAxis) : CVector3d(yAxis);
  if ((std::fabs(dx) >= std::fabs(dy) ? dx : dy) >= 0.0) e = -e;
  CVector3d g = normal.CrossProduct(e);
  if (!g.Normalize()) return false;

  CBoundingBox3d box;
  for (const CPoint3d& c : corners) {
    box.Add(c.Offset(a + b, g));
    box.Add(c.Offset(-(a + b), g));
  }
  box.Add(corners[0].Offset(a, normal));
  box.Add(corners[0].Offset(-b, normal));
  if (!Hits(context.TestBox(box))) return false;

  const CPoint3d centre = CPoint3d::Combine(0.5, CPoint3d::Midpoint(corners[0], corners[1]), 0.5,
                                            CPoint3d::Midpoint(corners[2], corners[3]));
  const ISectionCuts& cut = CutPlanesOf(context);
  const CLine3d ray = context.GetPickRay();
  bool hit = false;
  for (const CPoint3d& c : corners) {
    if (!cut.ContainsPoint(c)) continue;
    // Points away from the frame's centre, so the arrows stand outside its corners.
    const CVector3d o = (c - centre).Dot(g) >= 0.0 ? g : -g;
    const CPoint3d base = c.Offset(b, o);
    CPlane3d arrowPlane;
    arrowPlane.SetPointNormal(base, e);
    double t = 0.0;
    if (!arrowPlane.IntersectParameter(ray, t) || t <= 0.0) continue;
    const CPoint3d p = ray.PointAt(t);
    const double distance = p.Distance(base);
    // No point of the arrow is farther than a from the base: b is smaller than a, and the
    // triangle's corners are exactly a away.
    if (distance > a) continue;
    if (distance <= b ||
        ClassifyPointInTriangle(p, base.Offset(a, o), base.Offset(-a, o), base.Offset(a, normal)) != kSliceOutside) {
      // The loop goes on after a hit, so that LowerPickDepth ends with the nearest arrow. t serves
      // as a distance because the ray's direction is a unit vector.
      LowerPickDepth(t);
      hit = true;
    }
  }
  return hit;
}

// Order of precedence: frame edge, cut line or face, arrows, frame area. The area is found early
// but reported last, because it covers a wide region and would otherwise hide the cuts and arrows
// within it.
bool CSectionPlane::PickByRay(IPickContext& context, const CPoint3d (&corners)[4], bool visible, bool cutShown,
                              bool fills) {
  int32_t frameKind = 0;
  if (visible) {
    frameKind = PickFrameOrFace(context, corners);
    if (frameKind == kSectionPickFrame) {
      context.ReportHit(kSectionPickFrame);
      return true;
    }
  }
  if (cutShown) {
    // A slice built while fills were off has no triangles to pick; dropping it makes GetSlice
    // build another.
    if (fills && m_slice != nullptr && !m_slice->HasFills()) ClearSliceCache();
    if (const CSectionPlaneSlice* slice = GetSlice(false)) {
      if (const int32_t kind = PickSlice(context, *slice, fills)) {
        context.ReportHit(kind);
        return true;
      }
    }
  }
  if (visible) {
    if (PickArrows(context, corners)) {
      context.ReportHit(kSectionPickFrame);
      return true;
    }
    if (frameKind == kSectionPickArea) {
      context.ReportHit(kSectionPickArea);
      return true;
    }
  }
  return false;
}

bool CSectionPlane::OfferFrameArea(IPickContext& context, const CPoint3d (&corners)[4]) const {
  if (!context.HasAreaReceiver()) return false;
  const ISectionCuts& cut = CutPlanesOf(context);
  if (cut.GetEntryCount() != 0) {
    SlicePoints kept;
    cut.ClipTriangles(FrameTriangles(corners), kept, false);
    for (const CPoint3d& p : kept) {
      if (!context.OfferAreaPoint(p)) return false;
    }
    return true;
  }
  for (const CPoint3d& p : corners) {
    if (!context.OfferAreaPoint(p)) return false;
  }
  return true;
}

bool CSectionPlane::OfferSlice(IPickContext& context, bool fills) {
  const CSectionPlaneSlice* slice = GetSlice(false);
  if (slice == nullptr) return true;
  for (const CPoint3d& p : slice->GetSegments()) {
    if (!Hits(context.TestPoint(p))) return false;
  }
  if (fills && context.HasAreaReceiver()) {
    SlicePoints kept;
    CutPlanesOf(context).ClipTriangles(slice->GetTriangles(), kept, false);
    // A refusal here just ends the offering, unlike a refused cut point above, which makes the
    // answer false.
    for (const CPoint3d& p : kept) {
      if (!context.OfferAreaPoint(p)) break;
    }
  }
  return true;
}

bool CSectionPlane::GetPickDepth(const IPickContext& context, double& nearest, double& farthest) const {
  double depth = m_pickDepth;
  // Exact comparison works because ResetPickDepth stores this very value. When the ray misses the
  // plane too, the outputs stay untouched.
  if (depth == kNoDepth) {
    const CLine3d ray = context.GetPickRay();
    CPoint3d hit;
    if (!m_plane.IntersectLine(ray, hit)) return false;
    depth = ray.origin.Distance(hit);
  }
  nearest = depth;
  farthest = depth;
  return true;
}

// --- label rectangles ------------------------------------------------------------------------------------

int32_t PickQuadAsFace(IPickContext& context, const CPoint3d (&quad)[4], bool hidden, CLayerBase* layer) {
  CPlane3d plane;
  if (!plane.FitToPoints(quad, 4)) return 0;
  const ISectionCuts& cut = CutPlanesOf(context);
  if (context.GetPickMode() == kPickWindowNoBoxTest) {
    // Keeps the low kMaskEntries bits of the mask; for six entries that is 63. A quad lying in one
    // of those planes is offered whole, since clipping it by its own plane would hang on rounding.
    const uint32_t firstSix = (1u << CSectionCutPlanes::kMaskEntries) - 1;
    if (cut.GetActiveCount() == 0 || (cut.CoplanarMask(plane) & firstSix) != 0) {
      for (const CPoint3d& p : quad) context.TestPoint(p);
      return kPickHit;
    }
    for (int i = 0; i < 4; ++i) {
      const CPoint3d& a = quad[(i + 3) % 4];
      const CPoint3d& b = quad[i];
      if (a.IsEqual(b, LengthTolerance)) continue;
      CBoundedLine3d edge = CBoundedLine3d::FromPoints(a, b);
      if (!cut.ClipBoundedLine(edge)) continue;
      context.TestPoint(edge.PointAt(edge.tmin));
      context.TestPoint(edge.PointAt(edge.tmax));
    }
    return kPickHit;
  }

  // Any other mode: a face of the quad, made and erased out of sight of undo and observers.
  const UndoRecordingSuspendScope noUndo;
  const NotificationSuspendScope quiet;
  CVertex* vertices[4];
  CEdge* edges[4];
  for (int i = 0; i < 4; ++i) vertices[i] = new CVertex(quad[i]);
  for (int i = 0; i < 4; ++i) edges[i] = new CEdge(vertices[i], vertices[(i + 1) % 4], false);
  auto* face = new CFace(4, edges, plane);
  face->SetHidden(hidden);
  face->SetLayer(layer);
  CRenderingOptions* options = context.GetViewRenderingOptions();
  const int32_t savedMode = options != nullptr ? options->GetRenderMode() : 0;
  // The options belong to the view, so the mode is changed for this one pick and put back right
  // after it; a return added in between would leave the view altered.
  if (options != nullptr) options->SetRenderMode(2);
  const int32_t answer = face->Pick(context);
  if (options != nullptr) options->SetRenderMode(savedMode);
  face->Erase();
  for (CEdge* edge : edges) edge->Erase();
  return answer;
}
