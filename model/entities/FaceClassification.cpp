/*
 * Answers geometric questions about a face from its plane and loops: where a point or another loop
 * lies, whether the vertices fit a plane, which inner loops are misplaced, what a line crosses and
 * which faces continue it smoothly. Loop 0 is the outer border and later loops are holes; 2D tests
 * drop the coordinate that GetDominantAxis picks. A point passes the plane, the box, the outer
 * loop, the holes and then the openings, and the first decisive answer is returned. The
 * nearest-element and distance queries work in 3D from the edges and vertices instead.
 */
#include "Face.h"

#include "CrossingIntervals.h"
#include "Edge.h"
#include "EntitySet.h"
#include "FaceOpenings.h"
#include "ModelContext.h"
#include "PointProc.h"
#include "Polygon2d.h"
#include "Vertex.h"
#include "ViewInterfaces.h"
#include "Tolerance.h"

#include <cmath>
#include <unordered_set>
#include <vector>

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
// Each result is one of these values, not a combination. The classifying methods return 0, which
// matches none of them, when there is no outer loop to test against.
constexpr int32_t kInside = 1;
constexpr int32_t kOnVertex = 2;
constexpr int32_t kOnEdge = 4;
constexpr int32_t kOutside = 16;
constexpr int32_t kOffPlane = 32;
constexpr int32_t kCrossing = 64;

// The model's options draw hidden geometry.
bool DrawsHidden(const CModelContext* model) {
  const IRenderingSettings* options = model != nullptr ? model->GetRenderingOptions() : nullptr;
  return options != nullptr && options->GetDrawHidden();
}
}  // namespace

// Dropping the coordinate with the largest normal component keeps the 2D projection from
// collapsing: for a unit normal the projected area is at least 0.577 of the real one. Ties go to
// x, then y: components 2, 2, 1 give 1, and a horizontal face (0, 0, 1) gives 0.
int32_t CFace::GetDominantAxis() const {
  const double a = std::fabs(m_plane.a);
  const double b = std::fabs(m_plane.b);
  const double c = std::fabs(m_plane.c);
  if (a >= b && a >= c) return 1;
  if (b >= c) return 2;
  return 0;
}

int32_t CFace::ClassifyPoint(const CPoint3d& point, double tolerance, bool skipOpenings) const {
  const CLoop* outer = GetOuterLoop();
  if (outer == nullptr) return 0;
  // Cheap rejections first: no loop is walked for most faces.
  if (m_plane.Distance(point) > tolerance) return kOffPlane;
  if (!GetBoundingBox().Contains(point)) return kOutside;
  const int32_t axis = GetDominantAxis();
  const int32_t code = outer->ClassifyPoint(point, tolerance, axis);
  // A point on the outer border or beyond it is settled here; the holes matter just for points
  // strictly inside.
  if (code != kInside) return code;
  for (int32_t i = 1; i < GetNumLoops(); ++i) {
    const CLoop* hole = GetLoop(i);
    if (hole == nullptr) continue;
    const int32_t inHole = hole->ClassifyPoint(point, tolerance, axis);
    // The inside of a hole is outside the face, but the hole's border still belongs to the face,
    // so a border code is passed on as it is.
    if (inHole == kInside) return kOutside;
    if (inHole == kOnVertex || inHole == kOnEdge) return inHole;
  }
  // Skipping the openings also saves gathering them, and the list they need, for a caller that
  // wants the loops alone.
  if (skipOpenings) return kInside;
  std::vector<FaceOpeningLoop> openings;
  GetFaceOpenings(*this, nullptr, openings);
  for (const FaceOpeningLoop& opening : openings) {
    if (opening.loop == nullptr) continue;
    // An opening's loop is tested through its own placement, while the point and the axis stay
    // those of this face.
    const int32_t inOpening = opening.loop->ClassifyPoint(point, tolerance, axis, &opening.placement);
    if (inOpening == kInside) return kOutside;
    if (inOpening == kOnVertex || inOpening == kOnEdge) return inOpening;
  }
  return kInside;
}

// Works in two directions: first the vertices of the given loop against the outer loop, then this
// face's vertices against the given loop. The second pass finds overlaps where no vertex of the
// given loop changes side, such as a corner of the face poking into it. kInside means the loop
// lies within the outer border, kOutside that it encloses the tested vertices of the face.
int32_t CFace::ClassifyLoop(const CLoop* loop, bool outerOnly, const kestor::geometry::CTransformation3d* transformation) const {
  const CLoop* outer = GetOuterLoop();
  if (loop == nullptr || loop->GetFirstUse() == nullptr || outer == nullptr) return 0;
  const int32_t axis = GetDominantAxis();
  int32_t result = 0;
  int32_t previous = 0;
  loop->ForEachVertexPosition([&](const CPoint3d& position) {
    const CPoint3d p = transformation != nullptr ? transformation->TransformedPoint(position) : position;
    if (m_plane.Distance(p) >= LengthTolerance) {
      result = kOffPlane;
      return false;
    }
    const int32_t code = outer->ClassifyPoint(p, LengthTolerance, axis);
    // Touching the border counts as crossing, as does a change of side between vertices. While
    // previous is 0 there is no earlier vertex to compare with.
    if (code == kOnVertex || code == kOnEdge || (previous != 0 && code != previous)) {
      result = kCrossing;
      return false;
    }
    previous = code;
    return true;
  });
  if (result != 0) return result;
  const bool inside = previous == kInside;
  // A 2 by 2 loop inside a 10 by 10 face must leave the face's corners outside itself; a 20 by 20
  // loop around that face must have them inside.
  const int32_t expected = inside ? kOutside : kInside;
  const auto test = [&](const CPoint3d& p) {
    if (loop->ClassifyPoint(p, LengthTolerance, axis, transformation) == expected) return true;
    result = kCrossing;
    return false;
  };
  if (outerOnly) {
    outer->ForEachVertexPosition(test);
  } else {
    for (const CLoop* each : m_loops) {
      // Returning false from the callback ends the walk of one loop, so result is checked again
      // before the next loop starts.
      if (each != nullptr && result == 0) each->ForEachVertexPosition(test);
    }
  }
  if (result != 0) return result;
  return inside ? kInside : kOutside;
}

bool CFace::AreVerticesOnPlane() const {
  bool on = true;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    // The assignment serves twice: it records the outcome and, when false, stops the walk at the
    // first vertex off the plane.
    loop->ForEachVertexPosition([&](const CPoint3d& p) { return on = m_plane.Distance(p) <= LengthTolerance; });
    if (!on) return false;
  }
  return true;
}

// With no plane given, the face is tested against its own. A plain triangle gets a stricter test
// than other faces: its vertices must be near the plane and the plane fitted through them must
// have the same normal to 1e-10. Distance alone would accept a triangle about as small as the
// tolerance at almost any tilt.
bool CFace::FitsPlane(const kestor::geometry::CPlane3d* plane) const {
  const kestor::geometry::CPlane3d& target = plane != nullptr ? *plane : m_plane;
  const CLoop* outer = GetOuterLoop();
  if (GetNumLoops() == 1 && outer != nullptr && outer->GetNumEdgeUses() == 3) {
    CPoint3d points[3];
    // The array holds exactly three points, which the count of edge uses above guarantees.
    outer->GetPoints(points);
    for (const CPoint3d& p : points) {
      if (target.Distance(p) > LengthTolerance) return false;
    }
    kestor::geometry::CPlane3d fitted;
    if (!fitted.FitToPoints(points, 3)) return false;
    return fitted.Normal().IsEqual(target.Normal(), 1e-10);
  }
  bool on = true;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    loop->ForEachVertexPosition([&](const CPoint3d& p) { return on = target.Distance(p) <= LengthTolerance; });
    if (!on) return false;
  }
  return true;
}

// Sorts the inner loops into three lists by comparing their projections onto the face plane. With
// fewer than two loops the lists are left as they came, so callers should pass empty ones. A loop
// lands in at most one list, because one set aside is not compared again.
void CFace::ClassifyInnerLoops(std::vector<CLoop*>& outside, std::vector<CLoop*>& insideHole, std::vector<CLoop*>& coincident,
                               bool withOutsideTest) const {
  const int32_t n = GetNumLoops();
  if (n < 2) return;
  outside.clear();
  insideHole.clear();
  coincident.clear();
  std::vector<kestor::geometry::CPolygon2d> polygons(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (const CLoop* loop = GetLoop(i)) loop->ToPolygon2d(m_plane, polygons[static_cast<size_t>(i)]);
  }
  std::vector<bool> aside(static_cast<size_t>(n), false);
  int32_t remaining = n - 1;
  if (withOutsideTest) {
    for (int32_t k = 1; k < n; ++k) {
      if (polygons[0].ContainsPolygon(polygons[static_cast<size_t>(k)], true)) continue;
      outside.push_back(GetLoop(k));
      aside[static_cast<size_t>(k)] = true;
      --remaining;
    }
  }
  // With one hole left, or none, there is no pair to compare.
  if (remaining <= 1) return;
  for (int32_t i = 1; i < n; ++i) {
    if (aside[static_cast<size_t>(i)]) continue;
    const kestor::geometry::CPolygon2d& hole = polygons[static_cast<size_t>(i)];
    for (int32_t j = 1; j < n; ++j) {
      if (j == i || aside[static_cast<size_t>(j)]) continue;
      const kestor::geometry::CPolygon2d& other = polygons[static_cast<size_t>(j)];
      if (hole.ContainsPolygon(other, false)) {
        insideHole.push_back(GetLoop(j));
        aside[static_cast<size_t>(j)] = true;
      } else if (hole.IsEqual(other)) {
        // Of two coincident holes the later one is listed and the first stays: with holes 1 and 2
        // equal, i = 1 lists 2 and sets it aside, so i = 2 is skipped.
        coincident.push_back(GetLoop(j));
        aside[static_cast<size_t>(j)] = true;
      }
    }
  }
}

// All loops are classified before the first is removed, since removal changes the loops being
// indexed. Coincident loops are left in place here.
void CFace::RemoveStrayInnerLoops() {
  std::vector<CLoop*> outside, insideHole, coincident;
  ClassifyInnerLoops(outside, insideHole, coincident, true);
  for (const std::vector<CLoop*>* list : {&outside, &insideHole}) {
    for (CLoop* loop : *list) {
      if (loop != nullptr) RemoveLoop(loop, true);
    }
  }
}

bool CFace::HasRepeatedVertex() const {
  std::unordered_set<const CVertex*> seen;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    // Cleared for each loop, so a vertex shared by two loops is not a repeat; one met twice within
    // a loop is.
    seen.clear();
    bool repeated = false;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      repeated = !seen.insert(use->GetStartVertex()).second;
      return !repeated;
    });
    if (repeated) return true;
  }
  return false;
}

bool CFace::GetLineCrossings(const kestor::geometry::CLine3d& line, kestor::geometry::CCrossingIntervals& result) const {
  // The line must lie in the plane: its origin on it and its direction at right angles to the
  // normal. Otherwise result is not touched.
  if (m_plane.Distance(line.origin) > LengthTolerance || std::fabs(line.direction.Dot(m_plane.Normal())) > LengthTolerance) return false;
  if (!result.SetPlaneAndLine(m_plane, line)) return false;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    bool first = true;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      const CVertex* start = use->GetStartVertex();
      const CVertex* end = use->GetEndVertex();
      if (start != nullptr && end != nullptr) {
        // The flag marks the start of a new loop. It stays set until an edge with both ends has
        // been added, so a leading use without a vertex does not lose it.
        result.AddEdge(first, start->GetPosition(), end->GetPosition());
        first = false;
      }
      return true;
    });
  }
  return true;
}

// The vertices of all loops are tried before any edge, because a point at a corner is also near
// the edges that meet there. When neither is near, the face itself is returned, so the result is
// not null.
CEntity* CFace::FindNearestVertexOrEdge(const CPoint3d& point) const {
  CEntity* found = nullptr;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr || found != nullptr) continue;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      CVertex* vertex = use->GetStartVertex();
      if (vertex != nullptr && vertex->GetPosition().Distance(point) < LengthTolerance) found = vertex;
      return found == nullptr;
    });
  }
  if (found != nullptr) return found;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr || found != nullptr) continue;
    loop->ForEachEdge([&](CEdge* edge) {
      if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return true;
      const CPoint3d& start = edge->GetStartVertex()->GetPosition();
      CVector3d d = edge->GetEndVertex()->GetPosition() - start;
      double length = 0.0;
      if (!d.NormalizeGetLength(length) || length == 0.0) return true;
      const CVector3d offset = point - start;
      const double t = offset.Dot(d);
      // With d of unit length, t is the distance along the edge and the cross product's length the
      // distance from it. For an edge from (0,0,0) to (10,0,0) and the point (4,0.5,0), t is 4 and
      // the distance 0.5. The ends are excluded; the vertex pass has covered them.
      if (t > 0.0 && t < length && d.CrossProduct(offset).Length() < LengthTolerance) found = edge;
      return found == nullptr;
    });
  }
  return found != nullptr ? found : const_cast<CFace*>(this);
}

// Measured from the line's origin: to the vertex itself, or to the point where the edge's line
// passes nearest the given line. That point is not limited to the edge's ends. Anything else gives
// 0.
double CFace::DistanceToVertexOrEdge(const kestor::geometry::CLine3d& line, const CEntity* vertexOrEdge) const {
  if (const auto* vertex = kestor::mfc::DynamicDowncast<CVertex>(vertexOrEdge)) return line.origin.Distance(vertex->GetPosition());
  const auto* edge = kestor::mfc::DynamicDowncast<CEdge>(vertexOrEdge);
  if (edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return 0.0;
  const CPoint3d& p = edge->GetStartVertex()->GetPosition();
  const CVector3d d1 = edge->GetEndVertex()->GetPosition() - p;
  const CVector3d& d2 = line.direction;
  // The point of the edge's line nearest the given line.
  const CVector3d w = p - line.origin;
  const double a = d1.Dot(d1);
  const double b = d1.Dot(d2);
  const double c = d2.Dot(d2);
  const double dd = d1.Dot(w);
  const double e = d2.Dot(w);
  const double denominator = a * c - b * b;
  double s = 0.0;
  // The denominator is a * c times the squared sine of the angle between the lines, so comparing
  // it with a * c makes the parallel test independent of their lengths. With p (0,0,5), d1
  // (10,0,0), origin (4,0,0) and direction (0,0,1), s is 40 / 100 = 0.4, the point is (4,0,5) and
  // the distance 5.
  if (std::fabs(denominator) > 1e-12 * a * c) {
    s = (b * e - c * dd) / denominator;
  } else if (a > 0.0) {
    // For parallel lines every point is equally near, so the origin is projected onto the edge's
    // line instead.
    s = -dd / a;
  }
  return line.origin.Distance(p.Offset(s, d1));
}

// The outer loop is enough: holes within it cannot reach farther from a line than its farthest
// vertex.
double CFace::GetMaxDistanceFromEdgeLine(const CEdge* edge) const {
  const CLoop* outer = GetOuterLoop();
  if (edge == nullptr || outer == nullptr) return 0.0;
  kestor::geometry::CLine3d line;
  edge->GetLine(line);
  CDistanceFromLineProc proc(line);
  outer->ForEachVertexPosition([&](const CPoint3d& p) { return proc.Apply(p); });
  return proc.GetLargest();
}

// Floods from face to face across soft edges, with an explicit stack so that a large surface does
// not deepen the call stack. The entity is inserted before any check, so one that is not a face,
// or has no model, still ends up in the set. The returned size includes what the set held on
// entry.
size_t CFace::GetSmoothSurface(CEntity* entity, CEntitySet& set) {
  if (entity == nullptr) return set.GetSize();
  set.Insert(entity);
  const CModelContext* model = entity->GetModel();
  if (model == nullptr || DrawsHidden(model)) return set.GetSize();
  auto* start = kestor::mfc::DynamicDowncast<CFace>(entity);
  if (start == nullptr) return set.GetSize();
  std::vector<CFace*> stack{start};
  while (!stack.empty()) {
    CFace* face = stack.back();
    stack.pop_back();
    CEnumEdgeFace edges(*face);
    for (CEdge* edge = nullptr; edges.Next(edge);) {
      if (edge == nullptr || !edge->IsSoft() || edge->GetNumFaces() != 2) continue;
      CEnumFaceEdge faces(*edge);
      for (CFaceBase* other = nullptr; faces.Next(other);) {
        auto* next = kestor::mfc::DynamicDowncast<CFace>(other);
        // Insert doubles as the visited mark: a face is pushed just when it is new to the set,
        // which ends the walk on closed surfaces. Faces already in the set on entry are not walked
        // through.
        if (next != nullptr && set.Insert(next)) stack.push_back(next);
      }
    }
  }
  return set.GetSize();
}

bool CFace::IsOnSmoothSurface() const {
  if (DrawsHidden(GetModel())) return false;
  bool smooth = false;
  CEnumEdgeFace edges(*this);
  // One soft edge shared with another face is enough and ends the walk; a soft edge with this face
  // alone has nothing to continue onto.
  for (CEdge* edge = nullptr; !smooth && edges.Next(edge);) smooth = edge != nullptr && edge->IsSoft() && edge->GetNumFaces() > 1;
  return smooth;
}
