/*
 * Cuts a component along a section plane into a tree of slices, with flat lists of cut segments,
 * fill triangles and open ends in the root's coordinates. Build starts the run; SliceComponent and
 * SliceInstance then call one another down through the placements, keeping the stacks of planes,
 * transforms and layers in step. A definition is cut once per distinct local plane, and its
 * placements share that slice, so GatherWorld walks the tree afterwards to place the results.
 * CreateGroup later turns the tree into model geometry. The free functions do the plane, segment
 * and triangle geometry, partly for picking as well.
 */
#include "SectionPlaneSlice.h"

#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "ComponentDefinitionBase.h"
#include "ComponentInstance.h"
#include "ComponentPlacementBase.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceOpenings.h"
#include "Interval.h"
#include "LayerBase.h"
#include "Loop.h"
#include "ModelContext.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "SliceFaceBuilder.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CInterval;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;
using kestor::utils::kestor_ustring;

namespace {

constexpr double kShift = CSectionPlane::kShift;

// The kept side is where the plane equation is positive, so lowering d moves the plane into it: z
// = 0 becomes z = 0.001.
CPlane3d Shifted(CPlane3d plane) {
  plane.d -= kShift;
  return plane;
}

// The definitions being sliced on this thread, outermost first, across the nested planes' own
// slices: a definition met again inside itself (a damaged file's placement cycle) is not entered.
thread_local std::vector<const CComponent*> t_slicing;

// Scopes must nest, since the destructor removes whatever is last on the list. They need to span
// the whole cut of a component, or a placement inside it could lead back in without end.
class SlicingScope {
 public:
  explicit SlicingScope(const CComponent* component) { t_slicing.push_back(component); }
  ~SlicingScope() { t_slicing.pop_back(); }
  SlicingScope(const SlicingScope&) = delete;
  SlicingScope& operator=(const SlicingScope&) = delete;
  static bool IsSlicing(const CComponent* component) {
    return std::find(t_slicing.begin(), t_slicing.end(), component) != t_slicing.end();
  }
};

bool IsPlacementClass(int32_t id) { return id == kClassComponentInstance || id == kClassGroup || id == kClassImage; }

}  // namespace

// --- element slices --------------------------------------------------------------------------------

CElementSlice::~CElementSlice() = default;

// The hidden flag keeps the segments out of what is shown: SliceComponent files them apart, for
// closing fills, and FillTarget skips them.
CFaceSlice::CFaceSlice(CFace* face, std::vector<Segment> segments, bool hidden)
    : CElementSlice(face), m_segments(std::move(segments)), m_hidden(hidden) {}
CFaceSlice::~CFaceSlice() = default;

CEdgeSlice::CEdgeSlice(CEdge* edge) noexcept : CElementSlice(edge) {}
CEdgeSlice::~CEdgeSlice() = default;
CEdge* CEdgeSlice::GetEdge() const noexcept { return static_cast<CEdge*>(GetElement()); }

CInstanceSlice::~CInstanceSlice() = default;

CComponentPlacementBase* CInstanceSlice::GetInstance() const {
  CDrawingElement* element = GetElement();
  if (element == nullptr || !IsPlacementClass(element->GetClassId())) return nullptr;
  return dynamic_cast<CComponentPlacementBase*>(element);
}

CComponentSlice::CComponentSlice(CComponent* component) noexcept : CElementSlice(component) {}
CComponentSlice::~CComponentSlice() = default;
CComponent* CComponentSlice::GetComponent() const noexcept { return static_cast<CComponent*>(GetElement()); }

CDefinitionSlice::~CDefinitionSlice() = default;

// --- helpers -------------------------------------------------------------------------------------------------

bool ComputeFaceCut(const CFace& face, const CSectionCutPlanes& cutPlanes, std::vector<CFaceSlice::Segment>& segments) {
  // The face's triangles are clipped by the planes in force, and the sides this leaves on the
  // first plane are the cut; several are then joined along the line where face and plane meet.
  // Whenever the answer is false, segments is empty.
  segments.clear();
  if (cutPlanes.GetEntries().empty()) return false;
  FaceToVertexArray receiver(&face);
  // Openings that glued instances cut into the face are holes too.
  receiver.Tesselate(nullptr, true, false);
  receiver.DropPartialTriangle();
  SlicePoints clipped;
  cutPlanes.ClipTriangles(receiver.GetPoints(), clipped, true);
  if (clipped.empty()) return false;
  // The first entry is the plane Build pushed before the others. Planes nested deeper take part in
  // the clipping, but the cut is read off this one alone.
  const CPlane3d reference = Shifted(CSectionCutPlanes::CurrentPlane(cutPlanes.GetEntries().front()));

  for (std::size_t i = 0; i + 2 < clipped.size(); i += 3) {
    const CPoint3d* t = &clipped[i];
    const double dist[3] = {reference.Distance(t[0]), reference.Distance(t[1]), reference.Distance(t[2])};
    const int near = (dist[0] < LengthTolerance) + (dist[1] < LengthTolerance) + (dist[2] < LengthTolerance);
    if (near < 2) continue;
    // A side with both ends near the plane scores the sum of their distances, the others 1.0, and
    // a strictly lowest score wins. Distances 0, 0 and 5 score 0, 1 and 1, so the side from t[0]
    // to t[1] is taken. A triangle exactly flat in the plane scores 0 three times and adds
    // nothing.
    double score[3];
    for (int k = 0; k < 3; ++k) {
      const int j = (k + 1) % 3;
      score[k] = dist[k] < LengthTolerance && dist[j] < LengthTolerance ? dist[k] + dist[j] : 1.0;
    }
    for (int k = 0; k < 3; ++k) {
      if (score[k] < score[(k + 1) % 3] && score[k] < score[(k + 2) % 3]) {
        segments.emplace_back(t[k], t[(k + 1) % 3]);
        break;
      }
    }
  }
  if (segments.empty()) return false;
  if (segments.size() == 1) return true;

  // Several pieces: reduce them to maximal intervals of the line where face and plane meet.
  kestor::geometry::CLine3d line;
  if (!line.FromPlanes(face.GetPlane(), reference)) {
    segments.clear();
    return false;
  }
  for (auto& s : segments) {
    s.first = reference.Project(s.first);
    s.second = reference.Project(s.second);
  }
  // Next come the outermost crossings of the face's outline with the plane, a and b, which bound
  // the cut. With no outline or no crossing, highest stays below lowest and the test after the
  // loop answers false.
  double lowest = std::numeric_limits<double>::max();
  double highest = -lowest;
  CPoint3d a;
  CPoint3d b;
  const CLoop* outer = face.GetOuterLoop();
  const int32_t count = outer != nullptr ? outer->GetNumEdgeUses() : 0;
  std::vector<CPoint3d> ring(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0) outer->GetPoints(ring.data());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const CPoint3d& s = ring[i];
    const CPoint3d& e = ring[(i + 1) % ring.size()];
    CVector3d dir = e - s;
    const double squared = dir.LengthSquared();
    const double length = squared > 1e-20 ? std::sqrt(squared) : 0.0;
    if (length == 0.0) continue;
    dir /= length;
    const double k = reference.Normal().Dot(dir);
    // k is how fast the plane's value grows along the side; at zero the side runs parallel and has
    // no single crossing. A start value of 2 with k = -0.5 gives a crossing at t = 4.
    if (k == 0.0) continue;
    const double t = -reference.Value(s) / k;
    // The slack at both ends keeps a crossing at a corner from slipping between two sides. Finding
    // it twice does no harm, as the extremes alone are kept. Written as a negation, the test drops
    // a NaN too.
    if (!(t > -LengthTolerance && t < length + LengthTolerance)) continue;
    const CPoint3d x = s.Offset(t, dir);
    const double along = line.Parameter(x);
    if (along < lowest) {
      lowest = along;
      a = x;
    }
    if (along > highest) {
      highest = along;
      b = x;
    }
  }
  // One crossing only (the outline touches the plane at a point): nothing to cut.
  if (!(highest - lowest > 1e-10)) {
    segments.clear();
    return false;
  }
  CVector3d u = b - a;
  const double squared = u.LengthSquared();
  const double span = squared > 1e-20 ? std::sqrt(squared) : 0.0;
  if (span > 0.0) u /= span;
  std::vector<CInterval> intervals;
  intervals.reserve(segments.size());
  for (const auto& s : segments) {
    const double p = std::clamp((s.first - a).Dot(u), 0.0, span);
    const double q = std::clamp((s.second - a).Dot(u), 0.0, span);
    intervals.emplace_back(std::min(p, q), std::max(p, q));
  }
  // Sorted by start, so an interval need be compared with the last kept one alone. [0, 2], [2, 5]
  // and [7, 9] become [0, 5] and [7, 9]: two segments, with a gap such as a hole leaves.
  std::sort(intervals.begin(), intervals.end(), [](const CInterval& x, const CInterval& y) { return x.min < y.min; });
  std::vector<CInterval> kept;
  for (const CInterval& i : intervals) {
    if (!kept.empty() && kept.back().Overlaps(i, 1e-10)) {
      kept.back().AddInterval(i);
    } else {
      kept.push_back(i);
    }
  }
  segments.clear();
  for (const CInterval& i : kept) segments.emplace_back(a.Offset(i.min, u), a.Offset(i.max, u));
  return true;
}

// Appends one segment, as a pair of points, for a triangle that passes through the plane; what
// segments held before stays. A triangle that just touches the plane, at a corner or along a side,
// adds nothing.
void IntersectTrianglesWithPlane(const SlicePoints& triangles, const CPlane3d& plane, SlicePoints& segments) {
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    const CPoint3d* t = &triangles[i];
    const double v[3] = {plane.Value(t[0]), plane.Value(t[1]), plane.Value(t[2])};
    const bool above[3] = {v[0] > 0.0, v[1] > 0.0, v[2] > 0.0};
    if (above[0] && above[1] && above[2]) continue;
    if (!above[0] && !above[1] && !above[2]) continue;
    CPoint3d found[2];
    int count = 0;
    // Corner values 0, 1 and -1 trace as follows: the first side has no crossing, the second has
    // one, and the third has one at the zero corner itself, so the pair is complete.
    for (int k = 0; k < 3 && count < 2; ++k) {
      const int j = (k + 1) % 3;
      // An exact zero counts with the side that is not negative.
      if ((v[k] >= 0.0) == (v[j] >= 0.0)) continue;
      double param = 0.0;
      const kestor::geometry::CLine3d edge = kestor::geometry::CLine3d::FromPoints(t[k], t[j]);
      if (!plane.IntersectParameter(edge, param)) continue;
      found[count++] = edge.PointAt(param);
    }
    if (count == 2) {
      segments.push_back(found[0]);
      segments.push_back(found[1]);
    }
  }
}

namespace {
struct PointKey {
  double x, y, z;
  bool operator==(const PointKey& o) const noexcept { return x == o.x && y == o.y && z == o.z; }
};
struct PointKeyHash {
  std::size_t operator()(const PointKey& k) const noexcept {
    const std::hash<double> h;
    return h(k.x) ^ (h(k.y) * 0x9E3779B97F4A7C15ull) ^ (h(k.z) * 0xC2B2AE3D27D4EB4Full);
  }
};
// Adding 0.0 turns -0.0 into 0.0, so both zeros give the same key.
PointKey KeyOf(const CPoint3d& p) { return {p.x + 0.0, p.y + 0.0, p.z + 0.0}; }
}  // namespace

// Replaces the list by the joined segments: (0, 1) and (1, 3) on one line become (0, 3). The list
// is read in pairs; fewer than two segments are left as they are.
void MergeSegments(SlicePoints& segments, double tolerance) {
  const std::size_t count = segments.size() / 2;
  if (count < 2) return;
  // Segments that meet are chained through a hash of their end points; a tolerance below the
  // spacing of doubles at the model's scale makes meeting exact equality.
  const bool exact = tolerance <= 1e-12;
  std::unordered_multimap<PointKey, std::size_t, PointKeyHash> ends;
  if (exact) {
    for (std::size_t i = 0; i < count; ++i) {
      ends.emplace(KeyOf(segments[2 * i]), i);
      ends.emplace(KeyOf(segments[2 * i + 1]), i);
    }
  }
  std::vector<char> used(count, 0);
  auto meets = [&](const CPoint3d& p, const CPoint3d& q) { return p.DistanceSquared(q) <= tolerance * tolerance; };
  // The next unused segment that has an end at p (with its other end), or none.
  auto takeAt = [&](const CPoint3d& p, CPoint3d& far) -> bool {
    if (exact) {
      auto range = ends.equal_range(KeyOf(p));
      for (auto it = range.first; it != range.second; ++it) {
        const std::size_t k = it->second;
        if (used[k]) continue;
        used[k] = 1;
        far = meets(segments[2 * k], p) ? segments[2 * k + 1] : segments[2 * k];
        return true;
      }
      return false;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (used[k]) continue;
      if (meets(segments[2 * k], p) || meets(segments[2 * k + 1], p)) {
        used[k] = 1;
        far = meets(segments[2 * k], p) ? segments[2 * k + 1] : segments[2 * k];
        return true;
      }
    }
    return false;
  };
  SlicePoints merged;
  merged.reserve(segments.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (used[i]) continue;
    used[i] = 1;
    CPoint3d a = segments[2 * i];
    CPoint3d b = segments[2 * i + 1];
    // Grow at both ends. The segments lie on one line: a piece that doubles back over the
    // segment (a copy, an overlap) is absorbed without shortening it.
    for (CPoint3d far; takeAt(b, far);) {
      if (far.DistanceSquared(a) > b.DistanceSquared(a)) b = far;
    }
    for (CPoint3d far; takeAt(a, far);) {
      if (far.DistanceSquared(b) > a.DistanceSquared(b)) a = far;
    }
    merged.push_back(a);
    merged.push_back(b);
  }
  segments.swap(merged);
}

// Corners are tested first, then sides, then the inside, so the most particular answer wins. The
// inside test takes no account of height above the triangle, so p is expected to lie in its plane.
int32_t ClassifyPointInTriangle(const CPoint3d& p, const CPoint3d& t0, const CPoint3d& t1, const CPoint3d& t2) {
  if (p.IsEqual(t0, LengthTolerance) || p.IsEqual(t1, LengthTolerance) || p.IsEqual(t2, LengthTolerance)) {
    return kSliceOnVertex;
  }
  auto onEdge = [&](const CPoint3d& a, const CPoint3d& b) {
    const CVector3d d = b - a;
    const double squared = d.LengthSquared();
    if (squared <= 0.0) return false;
    const double t = (p - a).Dot(d) / squared;
    if (t < 0.0 || t > 1.0) return false;
    return p.Distance(a.Offset(t, d)) < LengthTolerance;
  };
  if (onEdge(t0, t1) || onEdge(t1, t2) || onEdge(t2, t0)) return kSliceOnEdge;
  // Inside, the three cross products point the same way, whichever way round the corners run. For
  // (0, 0), (4, 0), (0, 4) and p = (1, 1) their z values are 4, 8 and 4.
  const CVector3d c1 = (t1 - t0).CrossProduct(p - t0);
  const CVector3d c2 = (t2 - t1).CrossProduct(p - t1);
  const CVector3d c3 = (t0 - t2).CrossProduct(p - t2);
  return c1.Dot(c2) >= 0.0 && c3.Dot(c2) >= 0.0 && c3.Dot(c1) >= 0.0 ? kSliceInside : kSliceOutside;
}

bool IsPointInTriangles(const CPoint3d& p, const SlicePoints& triangles) {
  if (triangles.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < triangles.size(); i += 3) {
    if (ClassifyPointInTriangle(p, triangles[i], triangles[i + 1], triangles[i + 2]) != kSliceOutside) return true;
  }
  return false;
}

int32_t ClassifyPointInPolygon2d(float px, float py, const std::vector<std::pair<float, float>>& polygon) {
  constexpr float kTol = 0.001f;
  for (const auto& [x, y] : polygon) {
    if (std::fabs(x - px) < kTol && std::fabs(y - py) < kTol) return kSliceOnVertex;
  }
  // Crossings are counted to the right on a line slightly above the point and to the left on one
  // slightly below; differing parity means the point sits on the outline. In the square from 0 to
  // 4, (2, 2) counts 1 and 1 and is inside, while (2, 0) counts 1 and 0 and is on an edge.
  int upper = 0;
  int lower = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const auto [ax, ay] = polygon[i];
    const auto [bx, by] = polygon[(i + 1) % polygon.size()];
    if (ay == by) continue;
    const float x = ax + (py - ay) * (bx - ax) / (by - ay);
    const float up = py + kTol;
    // Using >= for both ends makes a corner belong to just one of two sides that pass through it,
    // so the crossing is not counted twice.
    if ((ay >= up) != (by >= up) && x >= px + kTol) ++upper;
    const float down = py - kTol;
    if ((ay >= down) != (by >= down) && x <= px - kTol) ++lower;
  }
  if ((upper % 2) != (lower % 2)) return kSliceOnEdge;
  return upper % 2 == 1 ? kSliceInside : kSliceOutside;
}

// --- the section-plane slice ------------------------------------------------------------------------------

CSectionPlaneSlice::CSectionPlaneSlice(CComponent* component) : m_root(std::make_unique<CComponentSlice>(component)) {}

CSectionPlaneSlice::~CSectionPlaneSlice() = default;

// One crossing plane is enough, be it the slicing plane or a nested one. An empty box, whose
// minimum exceeds its maximum, is not cut.
bool CSectionPlaneSlice::IsBoxCut(const CBoundingBox3d& box) const {
  if (box.xmin > box.xmax) return false;
  for (const auto& entry : m_cutPlanes.GetEntries()) {
    if (Shifted(CSectionCutPlanes::CurrentPlane(entry)).ClassifyBox(box) == 3) return true;
  }
  return false;
}

bool CSectionPlaneSlice::IsComponentCut(CComponent& component) const { return IsBoxCut(component.GetBounds()); }

bool CSectionPlaneSlice::IsElementCut(const CDrawingElement& element) const { return IsBoxCut(element.GetBoundingBox()); }

CDefinitionSlice* CSectionPlaneSlice::FindDefinitionSlice(const CComponent* definition, const CPlane3d& plane) const {
  // The first made of the matching ones: the map keeps no order, the indices do.
  std::size_t first = m_definitionSlices.size();
  auto range = m_slicesByDefinition.equal_range(definition);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second < first && m_definitionSlices[it->second]->GetPlane().IsEqual(plane, false, LengthTolerance)) {
      first = it->second;
    }
  }
  return first < m_definitionSlices.size() ? m_definitionSlices[first].get() : nullptr;
}

CElementSlice* CSectionPlaneSlice::FindElementSlice(const CDrawingElement* element) const {
  if (m_root == nullptr) return nullptr;
  for (const auto& child : m_root->GetChildren()) {
    if (child->GetElement() == element) return child.get();
  }
  return nullptr;
}

// The first segment of the face that passes within tolerance of the point decides; its two ends
// are then matched to edges of the face. On false one of the outputs may still be set, so the
// answer must be checked.
bool CSectionPlaneSlice::FindCutEdges(const CFace* face, const CPoint3d& point, CEdge*& first, CEdge*& second) const {
  first = nullptr;
  second = nullptr;
  if (m_root == nullptr || face == nullptr) return false;
  auto onSegment = [](const CPoint3d& p, const CPoint3d& a, const CPoint3d& b) {
    const CVector3d d = b - a;
    const double squared = d.LengthSquared();
    if (squared <= 0.0) return p.Distance(a) < LengthTolerance;
    const double t = std::clamp((p - a).Dot(d) / squared, 0.0, 1.0);
    return p.Distance(a.Offset(t, d)) < LengthTolerance;
  };
  auto edgeAt = [&](const CPoint3d& p) -> CEdge* {
    std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
    for (CEdge* edge = nullptr; edges->Next(edge);) {
      if (onSegment(p, edge->GetStartVertex()->GetPosition(), edge->GetEndVertex()->GetPosition())) return edge;
    }
    return nullptr;
  };
  for (const auto& child : m_root->GetChildren()) {
    const auto* slice = dynamic_cast<const CFaceSlice*>(child.get());
    if (slice == nullptr || slice->GetElement() != face) continue;
    for (const auto& [a, b] : slice->GetSegments()) {
      if (!onSegment(point, a, b)) continue;
      first = edgeAt(a);
      second = edgeAt(b);
      return first != nullptr && second != nullptr;
    }
  }
  return false;
}

// An element without a layer of its own takes that of the placement around it, which SliceInstance
// has put on the stack, or the default layer at the top level.
CLayerBase* CSectionPlaneSlice::LayerOf(const CDrawingElement& element) const {
  if (CLayerBase* layer = element.GetLayerField()) return layer;
  return m_layerStack.empty() ? nullptr : m_layerStack.back();
}

// Meant to fill a slice once: a root that has children is left alone. The plane has to be pushed
// before SliceComponent, which finds what is cut through the pushed planes, and what is pushed
// here is popped before the method ends.
void CSectionPlaneSlice::Build(const CSectionPlane& sectionPlane) {
  if (m_root == nullptr || m_root->HasChildren()) return;
  CComponent* component = m_root->GetComponent();
  if (component == nullptr) return;
  m_root->SetPlane(sectionPlane.GetPlane());
  m_cutPlanes.Push(&sectionPlane);

  CModelContext* model = sectionPlane.GetModel();
  if (model == nullptr) model = GetActiveModel();
  CLayerBase* defaultLayer = nullptr;
  bool drawHidden = false;
  bool fills = false;
  if (model != nullptr) {
    const auto* root = dynamic_cast<const CComponent*>(model->GetRootComponent());
    CLayerManagerBase* layers = root != nullptr ? root->GetLayerManager() : model->GetLayerManager();
    if (layers != nullptr) defaultLayer = layers->GetDefaultLayer();
    if (const IRenderingSettings* settings = model->GetRenderingOptions()) {
      drawHidden = settings->GetDrawHidden();
      if (const auto* options = dynamic_cast<const CRenderingOptions*>(settings)) fills = options->GetSectionCutFilled();
    }
  }
  m_layerStack.push_back(defaultLayer);
  {
    const SlicingScope scope(component);
    SliceComponent(*m_root, sectionPlane.GetPlane(), drawHidden, fills);
  }
  m_layerStack.pop_back();
  m_cutPlanes.Pop();
  GatherWorld(*m_root, CTransformation3d());
  // Notes that fills were asked for, even if no triangle came out; PickByRay would otherwise
  // discard such a slice again on the next pick.
  m_hasFills = fills;
}

// plane is in the coordinates of the slice's own component, and the stacks must already match it.
// Instances are cut first, then faces; the children's segments are gathered after that and, when
// wanted, joined into fills. A component whose bounds no plane crosses gets no children here.
void CSectionPlaneSlice::SliceComponent(CComponentSlice& slice, const CPlane3d& plane, bool drawHidden, bool fills) {
  CComponent* component = slice.GetComponent();
  if (!IsComponentCut(*component)) return;
  const auto marker = OrderedSet<CDrawingElement*>::Marker();

  // Instances first: their definitions are cut once per distinct local plane.
  for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
    if (element == marker || element == nullptr) continue;
    if (element->IsHidden() && !drawHidden) continue;
    CLayerBase* layer = LayerOf(*element);
    if (layer != nullptr && layer->IsHidden()) continue;
    if (!IsPlacementClass(element->GetClassId())) continue;
    auto* instance = dynamic_cast<CComponentPlacementBase*>(element);
    CComponentDefinitionBase* definition = instance != nullptr ? instance->GetDefinition() : nullptr;
    if (definition == nullptr) continue;
    // Such a component turns with the view, so a stored cut would fit one view direction alone.
    if (const CComponentBehavior* behavior = definition->GetBehavior(); behavior != nullptr && behavior->GetAlwaysFaceCamera()) {
      continue;
    }
    SliceInstance(slice, *instance, *definition, plane, drawHidden, fills);
  }

  // Then the faces whose boxes a plane in force crosses; hidden faces help to close the fills.
  for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
    if (element == marker || element == nullptr) continue;
    const int32_t id = element->GetClassId();
    if (IsPlacementClass(id) || id != kClassFace) continue;
    CLayerBase* layer = LayerOf(*element);
    if (layer != nullptr && layer->IsHidden()) continue;
    auto* face = dynamic_cast<CFace*>(element);
    if (face == nullptr || !IsElementCut(*face)) continue;
    std::vector<CFaceSlice::Segment> segments;
    if (!ComputeFaceCut(*face, m_cutPlanes, segments)) continue;
    slice.AddChild(std::make_unique<CFaceSlice>(face, std::move(segments), face->IsHidden() && !drawHidden));
  }

  for (const auto& child : slice.GetChildren()) {
    if (const auto* faceSlice = dynamic_cast<const CFaceSlice*>(child.get())) {
      SlicePoints& target = faceSlice->IsHidden() ? slice.HiddenSegments() : slice.CutSegments();
      for (const auto& [a, b] : faceSlice->GetSegments()) {
        target.push_back(a);
        target.push_back(b);
      }
    } else if (const auto* edgeSlice = dynamic_cast<const CEdgeSlice*>(child.get())) {
      const CEdge* edge = edgeSlice->GetEdge();
      if (edge != nullptr && edge->GetStartVertex() != nullptr && edge->GetEndVertex() != nullptr) {
        slice.CutSegments().push_back(edge->GetStartVertex()->GetPosition());
        slice.CutSegments().push_back(edge->GetEndVertex()->GetPosition());
      }
    }
  }

  if (fills) {
    CSliceFaceBuilder builder;
    const SlicePoints& cut = slice.CutSegments();
    for (std::size_t i = 0; i + 1 < cut.size(); i += 2) builder.AddShownSegment(cut[i], cut[i + 1]);
    const SlicePoints& hidden = slice.HiddenSegments();
    for (std::size_t i = 0; i + 1 < hidden.size(); i += 2) builder.AddHiddenSegment(hidden[i], hidden[i + 1]);
    // These lines show where a nested section plane's filled cut meets this plane. The nested
    // plane removes part of the outline, and they close the gap.
    const SlicePoints& nested = slice.NestedCutSegments();
    for (std::size_t i = 0; i + 1 < nested.size(); i += 2) builder.AddShownSegment(nested[i], nested[i + 1]);
    // The segments lie in the shifted plane, so the fills have to be built there as well.
    builder.Build(Shifted(slice.GetPlane()));
    slice.FillTriangles() = builder.GetTriangles();
    slice.OpenEnds() = builder.GetOpenEnds();
  }
}

void CSectionPlaneSlice::SliceInstance(CComponentSlice& slice, CComponentPlacementBase& instance,
                                       CComponentDefinitionBase& definition, const CPlane3d& plane, bool drawHidden,
                                       bool fills) {
  const CTransformation3d& placement = instance.GetTransform();
  const CTransformation3d inverse = placement.Inverse();
  // The plane moves the opposite way to the placement: for an instance raised by 2, z = 5 becomes
  // z = 3 inside the definition.
  const CPlane3d local = inverse.TransformedPlane(plane);

  // A definition met again inside itself (a damaged file) is not entered, nor is its slice in the
  // making reused: the slice tree stays a tree.
  if (SlicingScope::IsSlicing(&definition)) return;
  // Placements that see the same local plane share a slice: moving an instance along the plane
  // changes nothing, while raising it off the plane needs a new cut.
  CDefinitionSlice* definitionSlice = FindDefinitionSlice(&definition, local);
  if (definitionSlice == nullptr) {
    const SlicingScope scope(&definition);
    // Entered in the list before its contents are cut. The unique_ptr keeps the object in place
    // while deeper calls add more slices, so the raw pointer stays good.
    definitionSlice = m_definitionSlices.emplace_back(std::make_unique<CDefinitionSlice>(&definition)).get();
    m_slicesByDefinition.emplace(&definition, m_definitionSlices.size() - 1);
    definitionSlice->SetPlane(local);
    // From here to PopTransform the planes already pushed are seen in the definition's
    // coordinates; the nested plane is pushed after the transform because it belongs to the
    // definition itself. Taking things off runs in the reverse order.
    m_cutPlanes.PushTransform(placement);

    bool pushedNested = false;
    if (auto* nested = dynamic_cast<CSectionPlane*>(definition.GetActiveSectionPlane())) {
      // May build the nested plane's own slice on the spot, a separate run on this thread that
      // sees the same list of definitions in progress. Its fill triangles, cut by this plane, give
      // the closing lines.
      if (CSectionPlaneSlice* nestedSlice = nested->GetSlice(false)) {
        IntersectTrianglesWithPlane(nestedSlice->GetTriangles(), Shifted(local), definitionSlice->NestedCutSegments());
        MergeSegments(definitionSlice->NestedCutSegments(), 1e-20);
      }
      m_cutPlanes.Push(nested);
      pushedNested = true;
    }
    // Closing lines from the levels above are carried down in local coordinates, so that they
    // reach the fills of deeper components too.
    for (const CPoint3d& p : slice.NestedCutSegments()) {
      definitionSlice->NestedCutSegments().push_back(inverse.TransformedPoint(p));
    }

    CLayerBase* layer = instance.GetLayerField();
    m_layerStack.push_back(layer != nullptr ? layer : (m_layerStack.empty() ? nullptr : m_layerStack.back()));
    SliceComponent(*definitionSlice, local, drawHidden, fills);
    m_layerStack.pop_back();
    if (pushedNested) m_cutPlanes.Pop();
    m_cutPlanes.PopTransform();
  }
  // Added even when the shared slice turned out empty. The pointer does not own it;
  // m_definitionSlices does.
  slice.AddChild(std::make_unique<CInstanceSlice>(&instance, definitionSlice));
}

// A shared slice is visited once for each placement, which is how one cut appears in several
// places. The instance's transform stands on the right, so it acts first and the outer placements
// after it.
void CSectionPlaneSlice::GatherWorld(const CComponentSlice& slice, const CTransformation3d& transformation) {
  for (const CPoint3d& p : slice.CutSegments()) m_segments.push_back(transformation.TransformedPoint(p));
  for (const CPoint3d& p : slice.FillTriangles()) m_triangles.push_back(transformation.TransformedPoint(p));
  for (const CPoint3d& p : slice.OpenEnds()) m_openEnds.push_back(transformation.TransformedPoint(p));
  for (const auto& child : slice.GetChildren()) {
    const auto* instanceSlice = dynamic_cast<const CInstanceSlice*>(child.get());
    if (instanceSlice == nullptr || instanceSlice->GetDefinitionSlice() == nullptr) continue;
    const CComponentPlacementBase* instance = instanceSlice->GetInstance();
    if (instance == nullptr) continue;
    GatherWorld(*instanceSlice->GetDefinitionSlice(), transformation * instance->GetTransform());
  }
}

// --- group creation -----------------------------------------------------------------------------------

namespace {

// The frame a target's cut is laid out in: z along the slice plane's normal (turned up when it
// points down), origin the plane's point nearest the world origin.
CTransformation3d CutFrame(const CPlane3d& plane) {
  CVector3d normal = plane.Normal();
  if (normal.z <= -LengthTolerance) normal = -normal;
  return CTransformation3d::FromOriginZAxis(plane.PointClosestToOrigin(), normal);
}

// The vertices of one target, one per position within the tolerance, hashed by tolerance cells.
class TargetVertices {
 public:
  // Points closer than the tolerance can fall into neighbouring cells: at 0.9 and 1.1 tolerances
  // they lie in cells 0 and 1. Hence the search through the 27 cells around and including the
  // point's own.
  CVertex* Find(const CPoint3d& p) const {
    const Key k = KeyOf(p);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto it = m_cells.find({k.x + dx, k.y + dy, k.z + dz});
          if (it == m_cells.end()) continue;
          for (CVertex* v : it->second) {
            if (v->GetPosition().IsEqual(p, LengthTolerance)) return v;
          }
        }
      }
    }
    return nullptr;
  }
  CVertex* At(const CPoint3d& p) {
    if (CVertex* found = Find(p)) return found;
    auto* made = new CVertex(p);
    m_cells[KeyOf(p)].push_back(made);
    return made;
  }

 private:
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key& o) const noexcept { return x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return static_cast<std::size_t>(k.x * 0x9E3779B97F4A7C15ull) ^ static_cast<std::size_t>(k.y * 0xC2B2AE3D27D4EB4Full) ^
             static_cast<std::size_t>(k.z * 0x165667B19E3779F9ull);
    }
  };
  static int64_t Index(double v) {
    // floor, unlike a plain cast, keeps the cells around zero the same width as the rest. The
    // clamp holds the index within int64_t, with room for the neighbours Find adds, and where
    // doubles still represent whole numbers exactly.
    return static_cast<int64_t>(std::floor(std::clamp(v / LengthTolerance, -4.0e15, 4.0e15)));
  }
  static Key KeyOf(const CPoint3d& p) { return {Index(p.x), Index(p.y), Index(p.z)}; }
  std::unordered_map<Key, std::vector<CVertex*>, KeyHash> m_cells;
};

}  // namespace

void CSectionPlaneSlice::FillTarget(const CComponentSlice& slice) const {
  CComponentDefinitionBase* target = slice.GetTargetDefinition();
  if (target == nullptr) return;
  // The cut goes straight into the target's xy plane.
  const CTransformation3d toCut = CutFrame(slice.GetPlane()).Inverse();
  TargetVertices vertices;
  auto addSegment = [&](const CPoint3d& from, const CPoint3d& to) {
    const CPoint3d a = toCut.TransformedPoint(from);
    const CPoint3d b = toCut.TransformedPoint(to);
    if (a.IsEqual(b, LengthTolerance)) return;
    CVertex* start = vertices.At(a);
    CVertex* end = vertices.At(b);
    // Two points slightly more than the tolerance apart can still be matched to one vertex lying
    // between them, which would make an edge without length.
    if (start == end) return;
    target->AddEntity(new CEdge(start, end, false));
  };
  for (const auto& child : slice.GetChildren()) {
    if (const auto* faceSlice = dynamic_cast<const CFaceSlice*>(child.get())) {
      if (faceSlice->IsHidden()) continue;
      for (const auto& [a, b] : faceSlice->GetSegments()) addSegment(a, b);
    } else if (const auto* edgeSlice = dynamic_cast<const CEdgeSlice*>(child.get())) {
      const CEdge* edge = edgeSlice->GetEdge();
      if (edge != nullptr && edge->GetStartVertex() != nullptr && edge->GetEndVertex() != nullptr) {
        addSegment(edge->GetStartVertex()->GetPosition(), edge->GetEndVertex()->GetPosition());
      }
    } else if (const auto* instanceSlice = dynamic_cast<const CInstanceSlice*>(child.get())) {
      const CDefinitionSlice* nestedSlice = instanceSlice->GetDefinitionSlice();
      const CComponentPlacementBase* source = instanceSlice->GetInstance();
      auto* nested = nestedSlice != nullptr ? dynamic_cast<CComponentDefinition*>(nestedSlice->GetTargetDefinition()) : nullptr;
      // CreateGroup gives no target to a slice without children, so placements of it are left out.
      if (nested == nullptr || source == nullptr) continue;
      CComponentInstance* placed = nested->CreateInstance();
      if (placed == nullptr) continue;
      // Both cuts were laid flat: the source placement, seen between the two frames.
      placed->SetTransform(toCut * source->GetTransform() * CutFrame(nestedSlice->GetPlane()));
      target->AddEntity(placed);
    }
  }
}

CComponentInstance* CSectionPlaneSlice::CreateGroup(CModelContext* model, CMaterialBase* material, const kestor_ustring& name,
                                                    const kestor_ustring& suffix) {
  if (IsEmpty() || model == nullptr) return nullptr;
  auto* root = dynamic_cast<CComponent*>(model->GetRootComponent());
  CDefinitionList* list = root != nullptr ? root->GetDefinitionList() : nullptr;
  if (list == nullptr) return nullptr;

  CComponentDefinition* group =
      CComponentDefinition::Create(list->MakeUniqueName(name, true, nullptr), CComponentDefinitionBase::kGroupDefinition);
  list->AddDefinition(group, false);
  m_root->SetTargetDefinition(group);
  // The targets are made in a pass of their own, because filling one places instances of others
  // that must exist by then.
  for (const auto& slice : m_definitionSlices) {
    if (!slice->HasChildren()) continue;
    const auto* sliced = dynamic_cast<const CComponentDefinitionBase*>(slice->GetComponent());
    const kestor_ustring base = (sliced != nullptr ? sliced->GetName() : kestor_ustring()) + u"-" + suffix;
    CComponentDefinition* definition =
        CComponentDefinition::Create(list->MakeUniqueName(base, false, nullptr), CComponentDefinitionBase::kPlainComponent);
    list->AddDefinition(definition, false);
    slice->SetTargetDefinition(definition);
  }

  CComponentInstance* placed = group->CreateInstance();
  if (placed != nullptr) {
    placed->SetMaterial(material);
    CComponent* active = nullptr;
    if (const IActiveEditPath* path = GetActiveEditPath(model)) active = dynamic_cast<CComponent*>(path->GetActiveComponent());
    (active != nullptr ? active : root)->AddEntity(placed);
  }

  FillTarget(*m_root);
  for (const auto& slice : m_definitionSlices) FillTarget(*slice);
  group->ClearInsertPoint();
  // The links serve this one run. Clearing them keeps the slice from pointing at definitions the
  // model may delete later.
  m_root->SetTargetDefinition(nullptr);
  for (const auto& slice : m_definitionSlices) {
    if (CComponentDefinitionBase* target = slice->GetTargetDefinition()) target->ClearInsertPoint();
    slice->SetTargetDefinition(nullptr);
  }
  return placed;
}
