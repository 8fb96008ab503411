/*
 * Keeps the border of a face as a ring of doubly linked edge uses entered at m_first, each use
 * holding a direction and a pointer back to its loop. Walks follow the next links until they
 * return to the start, meet null or pass a count limit, so a damaged ring still ends. Areas, point
 * tests and polygons are worked out from the start vertices in ring order, and the sign of the
 * area about the face normal must agree with m_outer. Merging, bridging and splitting relink uses
 * first and then repair what depends on them: the entry pointer, the back pointers, the surplus
 * uses and the convex flag. Reading rebuilds the ring from a list, and the validity check tests
 * the rules that the other methods rely on.
 */
#include "Loop.h"

#include "Archive.h"
#include "EntityRecord.h"
#include "ComponentBase.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Line3d.h"
#include "ModelContext.h"
#include "Validity.h"
#include "ValidityRun.h"
#include "VersionMap.h"
#include "Vertex.h"
#include "Tolerance.h"

#include <algorithm>
#include <cmath>

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Serialize tells two record forms apart by this number: version 0 has its links in the use
// records, the current one lists the uses up to a null.
PD_IMPLEMENT_PERSISTENT_CLASS(CLoop, CEntity, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_POOLED_ALLOCATION(CLoop)

namespace {
using kestor::geometry::LengthTolerance;
// An area below this in absolute value counts as none: SplitWithEdgeChain drops such a ring and
// the validity check calls it invalid.
constexpr double kAreaTolerance = 1e-6;

// A missing vertex is read as a default-constructed point, and that point is transformed like a
// real one, so walks over a damaged ring need no null test of their own.
CPoint3d Position(const CVertex* vertex, const kestor::geometry::CTransformation3d* transformation) {
  const CPoint3d p = vertex != nullptr ? vertex->GetPosition() : CPoint3d();
  return transformation != nullptr ? transformation->TransformedPoint(p) : p;
}

double Coordinate(const CPoint3d& p, int32_t axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

CComponentBase* ComponentOf(const CEntity* entity) {
  CEntity* parent = entity != nullptr ? entity->GetParentComponent() : nullptr;
  return parent != nullptr ? parent->AsComponentBase() : nullptr;
}

// The use of `edge` in `loop`, in partner-ring order.
CEdgeUse* UseInLoop(const CEdge* edge, const CLoop* loop) {
  return edge != nullptr ? static_cast<CEdgeUse*>(edge->FindEdgeUseInLoop(loop)) : nullptr;
}
}  // namespace

// --- construction --------------------------------------------------------------------------------

CLoop::CLoop(const CVector3d& normal, int32_t count, CEdge* const* edges) { BuildFromEdges(count, edges, normal); }

// Makes a hole: not outer, and turned so that its area about the normal is not positive. The
// convex flag set by BuildFromEdges survives the Reverse, since reversing negates the turn at each
// corner and their signs still agree with each other.
CLoop::CLoop(int32_t count, CEdge* const* edges, const CVector3d& normal) : m_outer(false) {
  BuildFromEdges(count, edges, normal);
  if (GetSignedArea(normal) > 0) Reverse();
}

// Turns the ring counter-clockwise about the face's normal; one with zero area is reversed as
// well. m_face is set before the body runs because FaceNormal reads it.
CLoop::CLoop(int32_t count, CEdge* const* edges, CFaceBase* face) : m_face(face) {
  const CVector3d normal = FaceNormal();
  BuildFromEdges(count, edges, normal);
  if (GetSignedArea(normal) <= 0) Reverse();
}

// Takes over a ring that is already linked. Neither its sense nor its convexity is looked at here;
// SplitAtEdge and SplitWithEdgeChain settle both once the new loop exists.
CLoop::CLoop(CEdgeUse* firstUse, CFaceBase* face) : m_face(face), m_first(firstUse) { AdoptRing(firstUse); }

// Makes new uses on the same edges, so the two loops share edges but no use. The copy is not
// outer, whatever the source is, and does not take the source's face; the convex flag carries over
// because the shape is the same.
CLoop::CLoop(const CLoop& other, int) : CLoopBase(), m_outer(false), m_convex(other.m_convex) {
  CEdgeUse* last = nullptr;
  other.ForEachEdgeUse([&](CEdgeUse* use) {
    last = new CEdgeUse(use->GetEdge(), use->IsReversed(), last, this);
    return true;
  });
}

CEntity* CLoop::Clone() const { return new CLoop(*this); }
int32_t CLoop::GetClassId() const { return kClassLoop; }

// A parent of the loop's own goes before the face's. CheckValidity reports such a parent as
// repairable, so a sound loop answers with the parent of its face.
CEntity* CLoop::GetParent() const {
  if (CEntity* own = CEntity::GetParent()) return own;
  return m_face != nullptr ? m_face->GetParent() : nullptr;
}

// Without a face the z axis stands in, so areas and turns of a loop with no face are taken as seen
// from above the xy plane.
CVector3d CLoop::FaceNormal() const { return m_face != nullptr ? m_face->GetPlane().Normal() : CVector3d(0, 0, 1); }

// Points each use of the ring at this loop. It must run after a ring changes hands: Erase and the
// validity check both go by the loop a use names. The limit ends the walk in a chain that closes
// somewhere other than on its first use.
void CLoop::AdoptRing(CEdgeUse* first) {
  if (first == nullptr) return;
  const int64_t limit = GetCountLimit();
  CEdgeUse* use = first;
  for (int64_t steps = 0; steps <= limit; ++steps) {
    use->SetLoop(this);
    use = use->GetNext();
    if (use == nullptr || use == first) return;
  }
}

// Adopts the uses from first to last, both included. True means last was reached; on a null link
// or an overlong run the answer is false with part of the run adopted, and MergeLoop then walks
// the whole ring instead.
bool CLoop::AdoptRun(CEdgeUse* first, CEdgeUse* last) {
  CEdgeUse* use = first;
  for (uint32_t steps = 0; use != nullptr && steps <= CEdge::kMaxRingWalk; ++steps) {
    use->SetLoop(this);
    if (use == last) return true;
    use = use->GetNext();
  }
  return false;
}

void CLoop::EraseRing(CEdgeUse* first) {
  if (first == nullptr) return;
  // The uses are gathered before the first is erased, because the way on cannot be read from a use
  // that is gone.
  std::vector<CEdgeUse*> uses;
  CEdgeUse* use = first;
  do {
    uses.push_back(use);
    use = use->GetNext();
  } while (use != nullptr && use != first && uses.size() <= CEdge::kMaxRingWalk);
  for (CEdgeUse* each : uses) each->Erase();
}

// --- setters -------------------------------------------------------------------------------------

void CLoop::SetFirstEdgeUse(CEdgeUseBase* use) {
  // Moves the entry pointer alone. The uses keep the loop they name, so a caller that brings in
  // another loop's ring has to run AdoptRing too.
  SetChanged();
  m_first = static_cast<CEdgeUse*>(use);
}

// The convex flag is left as it was, although another face may bring another normal; TakeReadFace
// is the setter that works it out again.
void CLoop::SetFace(CFaceBase* face) {
  SetChanged();
  m_face = face;
}

// Both ways end with the same face and convex flag. The quiet one notes two changes because the
// other one marks two, one in SetFace and one in UpdateConvexity, and it calls ComputeConvexity
// directly to keep out the second mark.
void CLoop::TakeReadFace(CFaceBase* face, const CVector3d& normal, bool quiet) {
  if (!quiet) {
    SetFace(face);
    UpdateConvexity(normal, false);
    return;
  }
  NoteQuietChange();
  m_face = face;
  NoteQuietChange();
  ComputeConvexity(normal, false);
}

void CLoop::SetOuter(bool outer) {
  SetChanged();
  m_outer = outer;
}

void CLoop::ClearConvex() {
  SetChanged();
  m_convex = false;
}

void CLoop::RestoreConvex(bool convex) {
  // An equal value returns before SetChanged, so restoring what is already there does not mark the
  // loop as changed.
  if (m_convex == convex) return;
  SetChanged();
  m_convex = convex;
}

// --- queries -------------------------------------------------------------------------------------

int64_t CLoop::GetCountLimit() const {
  // Bounds the walks by the number of entities in the component, since a ring longer than that
  // must be a cycle. The loop's own component is asked first, then the face's. Small components
  // get kMinCountLimit instead, so the bound does not fall below it.
  const CComponentBase* component = ComponentOf(this);
  if (component == nullptr && m_face != nullptr) component = ComponentOf(m_face);
  // A loop not yet placed in a component of the model counts against the whole model.
  if (component == nullptr && GetActiveModel() != nullptr) component = GetActiveModel()->GetRootComponent();
  return component != nullptr ? std::max(kMinCountLimit, component->GetEntityCount()) : kMinCountLimit;
}

int32_t CLoop::GetNumEdgeUses() const {
  if (m_first == nullptr) return 0;
  return GetNumEdgeUsesWithin(GetCountLimit());
}

// Counts no further than limit + 1, which then means "more than limit". With a limit of 4, a ring
// of 4 answers 4 and a ring of 6 answers 5. MergeLoop relies on this to compare a ring with the
// shared run without walking all of a long ring.
int32_t CLoop::GetNumEdgeUsesWithin(int64_t limit) const {
  if (m_first == nullptr) return 0;
  int64_t count = 0;
  CEdgeUse* use = m_first;
  while (count <= limit) {
    ++count;
    CEdgeUse* next = use->GetNext();
    if (next == nullptr || next == use || next == m_first) break;
    use = next;
  }
  return static_cast<int32_t>(count);
}

namespace loop_area_detail {
// The signed area of one triangle of the fan about the normal.
inline double FanArea(const CPoint3d& first, const CPoint3d& previous, const CPoint3d& p, const CVector3d& normal) {
  // Positive when first, previous and p turn counter-clockwise about the normal, and a true area
  // only for a normal of length 1. With first (0,0,0), previous (2,0,0), p (2,2,0) and normal
  // (0,0,1) the cross product is (0,0,4) and the result 2.
  return 0.5 * (previous - first).CrossProduct(p - first).Dot(normal);
}

// The fan of triangles from the first point, summed in ring order as the points come.
template <class Walk>
double SignedArea(const CVector3d& normal, const kestor::geometry::CTransformation3d* transformation, Walk&& walk) {
  // The first two points only open the fan, so fewer than three give 0. The square (0,0), (2,0),
  // (2,2), (0,2) adds 2 at its third point and 2 at its fourth. In a concave ring the triangles
  // that lie outside come in with the opposite sign and cancel.
  double area = 0.0;
  size_t count = 0;
  CPoint3d first;
  CPoint3d previous;
  walk([&](CEdgeUse* use) {
    const CPoint3d p = Position(use->GetStartVertex(), transformation);
    if (count == 0) {
      first = p;
    } else if (count >= 2) {
      area += FanArea(first, previous, p, normal);
    }
    previous = p;
    ++count;
    return true;
  });
  return area;
}
}  // namespace loop_area_detail

// The transformation moves the points but not the normal, so with one given the normal has to be
// in the transformed space already.
double CLoop::GetSignedArea(const CVector3d& normal, const kestor::geometry::CTransformation3d* transformation) const {
  return loop_area_detail::SignedArea(normal, transformation, [&](auto&& test) { ForEachEdgeUse(test); });
}

double CLoop::GetSignedAreaWithin(int64_t limit, const CVector3d& normal) const {
  return loop_area_detail::SignedArea(normal, nullptr, [&](auto&& test) { ForEachEdgeUseWithin(limit, test); });
}

// The signed area is written out in both cases, also when the answer is false; a null pointer
// skips it.
bool CLoop::HasNonZeroArea(const CVector3d& normal, double* area) const {
  const double a = GetSignedArea(normal);
  if (area != nullptr) *area = a;
  return std::fabs(a) >= kAreaTolerance;
}

// Casts a ray from the point along u, the coordinate named by axis, and counts the sides it
// crosses; v is the next coordinate and the third plays no part in the crossings. Axis 0 works in
// x and y, so the loop must not be seen edge-on in that pair. Corners and sides within tolerance
// are answered before the parity matters.
int32_t CLoop::ClassifyPoint(const CPoint3d& point, double tolerance, int32_t axis,
                             const kestor::geometry::CTransformation3d* transformation) const {
  if (m_first == nullptr) return kOutside;
  // Wraps whatever axis comes in to 0, 1 or 2, negative ones included: -1 gives u = 2 and v = 0.
  const int32_t u = ((axis % 3) + 3) % 3;
  const int32_t v = (u + 1) % 3;
  const double pu = Coordinate(point, u);
  const double pv = Coordinate(point, v);
  // Sorts an end of a side as above (1), below (-1) or level with the ray (0) within the
  // tolerance, so that nearly level ends are treated alike by the two sides that meet there.
  const auto side = [&](double value) { return value > pv + tolerance ? 1 : value < pv - tolerance ? -1 : 0; };
  int32_t crossings = 0;
  int32_t answer = 0;
  ForEachEdgeUse([&](CEdgeUse* use) {
    const CPoint3d a = Position(use->GetStartVertex(), transformation);
    const CPoint3d b = Position(use->GetEndVertex(), transformation);
    // Corners go first: a corner also lies on two sides and would otherwise be answered as
    // kOnEdge.
    if (point.IsEqual(a, tolerance) || point.IsEqual(b, tolerance)) {
      answer = kOnVertex;
      return false;
    }
    const double au = Coordinate(a, u), av = Coordinate(a, v), bu = Coordinate(b, u), bv = Coordinate(b, v);
    const int32_t sa = side(av);
    const int32_t sb = side(bv);
    if (sa != sb) {
      if (kestor::geometry::IsPointOnSegment(a, b, point, tolerance)) {
        answer = kOnEdge;
        return false;
      }
      if (sa * sb < 0) {
        // Where the side meets the ray, measured from the point. From a = (0,0) to b = (4,4) with
        // the point (1,2) this is 0 + 4 * 2 / 4 - 1 = 1, a crossing ahead. The divisor is not
        // zero, as the ends lie on opposite sides of the ray.
        const double x = au + (bu - au) * (pv - av) / (bv - av) - pu;
        if (std::fabs(x) < tolerance) {
          answer = kOnEdge;
          return false;
        }
        if (x > 0) ++crossings;
      } else if ((sa == 0 && sb == -1 && au > pu) || (sb == 0 && sa == -1 && bu > pu)) {
        // A side that ends level with the ray counts only if its other end is below. Where the
        // ring passes through such a corner one of the two sides counts, where it touches from
        // below both do, and from above neither, which keeps the parity right. In the diamond
        // (3,0), (0,3), (-3,0), (0,-3) the centre gets one crossing at (3,0) and is inside.
        ++crossings;
      }
    } else if (sa == 0 && ((au < pu && pu < bu) || (bu < pu && pu < au))) {
      // Both ends are level and the point lies between them in u. A level side elsewhere adds no
      // crossing; its neighbours are counted by their own level ends.
      answer = kOnEdge;
      return false;
    }
    return true;
  });
  // 0 stands for "not decided yet", which works only while kOnVertex and kOnEdge are not 0.
  if (answer != 0) return answer;
  return (crossings % 2) == 1 ? kInside : kOutside;
}

// Projects the start vertices onto two axes in the plane. The plane is taken by value because
// Canonicalize changes it, and the origin and axes come from the plane alone, so polygons made
// with the same plane can be compared. A transformation moves the points only; the plane must
// already fit the moved points.
void CLoop::ToPolygon2d(kestor::geometry::CPlane3d plane, kestor::geometry::CPolygon2d& polygon,
                        const kestor::geometry::CTransformation3d* transformation) const {
  polygon.points.clear();
  polygon.box = kestor::geometry::CBoundingBox2d();
  polygon.points.reserve(static_cast<size_t>(GetNumEdgeUses()));
  plane.Canonicalize();
  const CPoint3d origin = plane.PointClosestToOrigin();
  kestor::geometry::CUnitVector3d xAxis, yAxis;
  plane.Normal().GetArbitraryAxes(xAxis, yAxis);
  ForEachVertexPosition([&](const CPoint3d& position) {
    const CPoint3d p = transformation != nullptr ? transformation->TransformedPoint(position) : position;
    const CVector3d offset = p - origin;
    polygon.AddPoint(kestor::geometry::CPoint2d(offset.Dot(xAxis), offset.Dot(yAxis)));
    return true;
  });
  polygon.source = this;
}

// No size is passed: the array needs room for one point per use of the ring, which GetNumEdgeUses
// tells.
void CLoop::GetPoints(CPoint3d* out) const {
  size_t i = 0;
  ForEachEdgeUse([&](CEdgeUse* use) {
    out[i++] = Position(use->GetStartVertex(), nullptr);
    return true;
  });
}

bool CLoop::UsesEdge(const CEdge* edge) const {
  bool found = false;
  ForEachEdgeUse([&](CEdgeUse* use) {
    found = use->GetEdge() == edge;
    return !found;
  });
  return found;
}

// Answers the first such edge in this ring's order, or null; further shared edges are not looked
// for.
CEdge* CLoop::FindSharedEdge(const CLoop* other) const {
  CEdge* found = nullptr;
  ForEachEdgeUse([&](CEdgeUse* use) {
    if (use->GetEdge() != nullptr && use->GetEdge()->HasUseInLoop(other)) found = use->GetEdge();
    return found == nullptr;
  });
  return found;
}

// An edge with two uses in this loop, found by looking for a partner use that names this loop.
// SplitAtEdge takes such an edge.
CEdge* CLoop::FindEdgeUsedTwice() const {
  CEdge* found = nullptr;
  ForEachEdgeUse([&](CEdgeUse* use) {
    CEnumEdgeUsePartners partners(*use);
    for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
      if (partner->GetLoop() == this) {
        found = use->GetEdge();
        break;
      }
    }
    return found == nullptr;
  });
  return found;
}

// Looks for an edge that joins this loop to another loop of the same face. The outputs are written
// only when the answer is true.
bool CLoop::FindUseSharedWithSameFace(CEdgeUse*& use, CEdgeUse*& partner) const {
  // Without this test, partners that have no face would match a loop that has none.
  if (m_face == nullptr) return false;
  bool found = false;
  ForEachEdgeUse([&](CEdgeUse* candidate) {
    CEnumEdgeUsePartners partners(*candidate);
    for (CEdgeUseBase* other = nullptr; partners.Next(other);) {
      if (other->GetLoop() != this && other->GetFace() == m_face) {
        use = candidate;
        partner = static_cast<CEdgeUse*>(other);
        found = true;
        break;
      }
    }
    return !found;
  });
  return found;
}

// Gives the use that ends at the vertex and the one that starts there, the two places where a
// chain can be spliced in. If the ring passes the vertex more than once, the start of the first
// use wins, then the first use in ring order that ends there. The outputs stay untouched on false.
bool CLoop::FindUsesAtVertex(const CVertex* vertex, CEdgeUse*& before, CEdgeUse*& after) const {
  if (m_first == nullptr) return false;
  if (m_first->GetStartVertex() == vertex) {
    before = m_first->GetPrevious();
    after = m_first;
    return true;
  }
  bool found = false;
  ForEachEdgeUse([&](CEdgeUse* use) {
    if (use->GetEndVertex() == vertex) {
      before = use;
      after = use->GetNext();
      found = true;
    }
    return !found;
  });
  return found;
}

// Finds a face in the same plane that uses each edge of this loop. Such a face must also use the
// first edge, so candidates come from that edge's partners alone and the later edges can only
// strike them out; the walk stops once none is left.
CFaceBase* CLoop::FindCoveringCoplanarFace() const {
  if (m_face == nullptr) return nullptr;
  const kestor::geometry::CPlane3d& reference = m_face->GetPlane();
  std::vector<CFaceBase*> candidates;
  bool first = true;
  ForEachEdgeUse([&](CEdgeUse* use) {
    if (first) {
      CEnumEdgeUsePartners partners(*use);
      for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
        CLoopBase* loop = partner->GetLoop();
        CFaceBase* face = partner->GetFace();
        // The partner must be in an outer loop, but later edges may be used by the face through
        // another of its loops. The search in the list keeps a face from going in twice when two
        // of its uses lie on the first edge.
        if (loop != nullptr && loop->IsOuter() && face != nullptr && face->GetPlane().IsEqual(reference, false, LengthTolerance) &&
            std::find(candidates.begin(), candidates.end(), face) == candidates.end()) {
          candidates.push_back(face);
        }
      }
      first = false;
    } else {
      std::erase_if(candidates, [&](CFaceBase* face) { return !use->GetEdge()->IsUsedByFace(face); });
    }
    return !candidates.empty();
  });
  return candidates.empty() ? nullptr : candidates.front();
}

// --- enumerators ---------------------------------------------------------------------------------

CEnumEdgeUse* CLoop::NewEdgeUseEnumerator() const { return new CEnumEdgeUseLoop(*this); }
// The loop keeps no pointer to an enumerator it makes, so freeing it falls to the caller.
CEnumEdge* CLoop::NewEdgeEnumerator() const { return new CEnumEdgeLoop(*this); }
CEnumVertex* CLoop::NewVertexEnumerator() const {
  if (m_first == nullptr) return new CEnumVertex;
  return new CEnumVertexLoop(*this);
}

// The first call gives the first use in either direction; later calls step on or back. Going back
// over A, B, C therefore gives A, C, B.
bool CEnumEdgeUseLoop::Next(CEdgeUseBase*& use, bool forward) {
  CEdgeUse* first = m_loop->GetFirstUse();
  if (first == nullptr) return false;
  if (m_cursor == nullptr) {
    // No cursor with a step count of 0 means not started; with any other count the ring has been
    // finished, and further calls keep answering false instead of starting over.
    if (m_steps != 0) return false;
    m_cursor = first;
  } else {
    CEdgeUse* step = forward ? m_cursor->GetNext() : m_cursor->GetPrevious();
    if (step == nullptr || step == first || step == m_cursor || m_steps > m_loop->GetCountLimit()) {
      m_cursor = nullptr;
      // Tells the finished state apart from the fresh one, since both have no cursor.
      m_steps = -1;
      return false;
    }
    m_cursor = step;
  }
  ++m_steps;
  use = m_cursor;
  return true;
}

bool CEnumEdgeLoop::Next(CEdge*& edge) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  edge = use->GetEdge();
  return true;
}

bool CEnumVertexLoop::Next(CVertex*& vertex) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  vertex = static_cast<CEdgeUse*>(use)->GetStartVertex();
  return true;
}

// --- ring operations -----------------------------------------------------------------------------

void CLoop::BuildFromEdges(int32_t count, CEdge* const* edges, const CVector3d& normal) {
  // The edges must come in chain order, the last one meeting the first. Each runs forward if the
  // next edge uses its end vertex. For P-Q, R-Q, R-P the first is forward (Q is in R-Q), the
  // second reversed (Q is not in R-P), the third forward (P is in P-Q), which gives P, Q, R, P.
  CEdgeUse* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    CEdge* edge = edges[i];
    CEdge* next = edges[(i + 1) % count];
    const bool forward = next != nullptr && next->UsesVertex(edge->GetEndVertex());
    last = new CEdgeUse(edge, !forward, last, this);
  }
  SetChanged();
  UpdateConvexity(normal, false);
}

// Marks the loop as changed and computes the flag; ComputeConvexity also writes m_convex but
// leaves the marking to its caller.
bool CLoop::UpdateConvexity(const CVector3d& normal, bool allowStraight) {
  SetChanged();
  return ComputeConvexity(normal, allowStraight);
}

// Convex means that the turns about the normal have one sign, whichever it is, so holes can be
// convex too. Corners without a turn fail unless allowStraight is set.
bool CLoop::ComputeConvexity(const CVector3d& normal, bool allowStraight) {
  // The turns at the corners, in order: q1 - q0 leads, the closing side and then q1 - q0 again
  // end the round. Every face read runs this: the state in locals, the turn's products as
  // CrossProduct and Dot form them.
  const double nx = normal.x;
  const double ny = normal.y;
  const double nz = normal.z;
  double px = 0.0, py = 0.0, pz = 0.0;  // the previous side
  double reference = 0.0;
  bool convex = true;
  const auto turn = [&](double cx, double cy, double cz) {
    // The cross product of the previous and current side along the normal. It is not divided by
    // the side lengths, so the tolerance acts on an area and short sides reach it sooner than long
    // ones.
    const double t = (py * cz - pz * cy) * nx + (pz * cx - px * cz) * ny + (px * cy - py * cx) * nz;
    if (std::fabs(t) < LengthTolerance) {
      // A straight corner may pass only if the path goes on: sides (1,0,0) and (1,0,0) have the
      // dot product 1 and pass, while (1,0,0) and (-1,0,0) have -1, a path that doubles back, and
      // fail.
      if (!(allowStraight && px * cx + py * cy + pz * cz > -LengthTolerance)) convex = false;
    } else if (reference == 0.0) {
      // The first real turn sets the sign for the rest. Its size is at least the tolerance, so 0
      // can stand for "none yet".
      reference = t;
    } else if ((t >= 0) != (reference >= 0)) {
      convex = false;
    }
    px = cx;
    py = cy;
    pz = cz;
  };
  CPoint3d first;
  CPoint3d last;
  double lx = 0.0, ly = 0.0, lz = 0.0;  // the leading side
  size_t m = 0;
  ForEachVertexPosition([&](const CPoint3d& p) {
    if (m == 0) {
      first = p;
    } else if (m == 1) {
      lx = px = p.x - first.x;
      ly = py = p.y - first.y;
      lz = pz = p.z - first.z;
    } else {
      turn(p.x - last.x, p.y - last.y, p.z - last.z);
    }
    last = p;
    ++m;
    // Stops at the first corner that fails; the closing turns below are then left out as well.
    return convex;
  });
  // Points A, B, C, D give turns at B and C in the walk, at D here with the side D-A, and at A on
  // the next line with the leading side again: four corners, four turns. Two points turn straight
  // back and are not convex; fewer make no turn and leave the flag true.
  if (m >= 2 && convex) turn(first.x - last.x, first.y - last.y, first.z - last.z);
  if (m >= 2 && convex) turn(lx, ly, lz);
  m_convex = convex;
  return convex;
}

// Flips the order of the ring and the direction of each use together, so one use still ends where
// the next starts. The first use stays first but now starts at its old end: A-B, B-C, C-A becomes
// B-A, A-C, C-B. m_outer is not touched, although the area changes sign.
void CLoop::Reverse() {
  SetChanged();
  // Gathered beforehand, because a walk along the next links would turn back once they are
  // swapped.
  std::vector<CEdgeUse*> uses;
  ForEachEdgeUse([&](CEdgeUse* use) {
    uses.push_back(use);
    return true;
  });
  for (CEdgeUse* use : uses) {
    CEdgeUse* next = use->GetNext();
    use->SetNext(use->GetPrevious());
    use->SetPrevious(next);
    use->SetReversed(!use->IsReversed());
  }
}

bool CLoop::Orient(const CVector3d& normal, bool counterClockwise) {
  if (IsCounterClockwise(normal) != counterClockwise) Reverse();
  return UpdateConvexity(normal, false);
}

// Exchanges the rings but not the faces, outer flags or convex flags, which the callers settle
// afterwards. Both rings are adopted again, because their uses still name the loop they came from
// and Erase would pass them over.
void CLoop::SwapRings(CLoop& other) {
  SetChanged();
  other.SetChanged();
  std::swap(m_first, other.m_first);
  AdoptRing(m_first);
  other.AdoptRing(other.m_first);
}

// Walks from startVertex along the edges to lastEdge, asking each vertex for its other edge, and
// puts one use per edge after afterUse. An edge entered at its end vertex is used reversed. The
// walk also ends where the chain does, so the use returned need not lie on lastEdge; with no first
// edge it is afterUse itself.
CEdgeUse* CLoop::AppendEdgeChain(CEdgeUse* afterUse, CVertex* startVertex, CEdge* firstEdge, CEdge* lastEdge) {
  SetChanged();
  CEdge* edge = firstEdge;
  CVertex* vertex = startVertex;
  for (uint32_t steps = 0; edge != nullptr && steps < CEdge::kMaxRingWalk; ++steps) {
    afterUse = new CEdgeUse(edge, vertex == edge->GetEndVertex(), afterUse, this);
    if (edge == lastEdge) break;
    vertex = edge->GetOtherVertex(vertex);
    if (vertex == nullptr) break;
    edge = vertex->GetOtherEdge(edge);
  }
  return afterUse;
}

CEdgeUse* CLoop::AppendEdges(CEdgeUse* afterUse, int32_t count, CEdge* const* edges) {
  SetChanged();
  for (int32_t i = 0; i < count; ++i) {
    CEdge* edge = edges[i];
    // An edge whose end vertex is where the chain has got to must run backwards: after a use that
    // ends at Q, the edge P-Q is taken from Q to P. With no use before it the edge runs forward.
    const bool reversed = afterUse != nullptr && edge->GetEndVertex() == afterUse->GetEndVertex();
    afterUse = new CEdgeUse(edge, reversed, afterUse, this);
  }
  return afterUse;
}

// Takes the array from its end and picks each direction by the vertex reached, as AppendEdges
// does. SplitWithEdgeChain uses the pair to run one chain out in one loop and back in the other.
CEdgeUse* CLoop::AppendEdgesReversed(CEdgeUse* afterUse, int32_t count, CEdge* const* edges) {
  SetChanged();
  for (int32_t i = count - 1; i >= 0; --i) {
    CEdge* edge = edges[i];
    const bool reversed = afterUse != nullptr && edge->GetEndVertex() == afterUse->GetEndVertex();
    afterUse = new CEdgeUse(edge, reversed, afterUse, this);
  }
  return afterUse;
}

// Joins the other loop's ring to this one across the run of edges they share around `edge`. Two
// squares with one common edge, 4 uses each, give a ring of 3 + 3 = 6. The other loop is not
// erased here: it ends up holding its own uses of the shared run.
void CLoop::MergeLoop(CLoop& other, CEdge* edge) {
  SetChanged();
  CEdgeUse* uA = UseInLoop(edge, this);
  CEdgeUse* uB = UseInLoop(edge, &other);
  if (uA == nullptr || uB == nullptr) return;
  // On a common edge the two rings must run in opposite directions for the splice to keep each
  // use's end at the next one's start, so the other ring is turned when they agree.
  const bool reversedOther = uA->IsReversed() == uB->IsReversed();
  if (reversedOther) other.Reverse();
  CEdgeUse* endA = nullptr;
  CEdgeUse* endB = nullptr;
  // From here uA to endA is the shared run in this ring, in ring order, and endB to uB is the same
  // run in the other ring, which passes it the opposite way.
  const int32_t n = CountSharedEdgeRun(uA, uB, endA, endB);
  // Whether a ring is all shared, counted no further than the shared run.
  const bool allOfThis = GetNumEdgeUsesWithin(n) == n;
  const bool allOfOther = other.GetNumEdgeUsesWithin(n) == n;
  if (allOfThis) {
    if (allOfOther) {
      // The rings are the same all round, so there is nothing to join; the turn made above is
      // taken back to leave the other loop as it was.
      if (reversedOther) other.Reverse();
      return;
    }
    // Trades the roles of the rings, so that uA to endA now names the run inside the ring that has
    // more than the run. The swap crosses start and end because the rings run in opposite
    // directions.
    std::swap(uA, endB);
    std::swap(uB, endA);
  }
  // Both entry pointers are set before the links change: this loop's leaves the shared run, which
  // is about to be erased, and the other's goes onto the run it will keep.
  SetFirstEdgeUse(uA->GetPrevious());
  other.SetFirstEdgeUse(uB);
  // The four neighbours of the runs are read now, since the relinking below overwrites the links
  // they are found by.
  CEdgeUse* aBefore = uA->GetPrevious();
  CEdgeUse* bAfter = uB->GetNext();
  CEdgeUse* aAfter = endA->GetNext();
  CEdgeUse* bBefore = endB->GetPrevious();
  if (allOfThis || allOfOther) {
    // One ring is all shared (a face the other's loop runs around, touching itself at a vertex):
    // it adds nothing, and the shared run is cut out of the other ring, whose ends meet there.
    // Splicing it in would link the rings into one that the erased loop takes with it.
    aBefore->SetNext(aAfter);
    aAfter->SetPrevious(aBefore);
  } else {
    // The ring comes up to the shared run, goes round the rest of the other ring and returns
    // behind the run. The vertices match because uB ends where uA starts and endB starts where
    // endA ends.
    aBefore->SetNext(bAfter);
    bAfter->SetPrevious(aBefore);
    aAfter->SetPrevious(bBefore);
    bBefore->SetNext(aAfter);
  }
  // Each run is closed on itself, so that EraseRing stays within this run and the other loop keeps
  // a proper ring of its own. For a single shared edge the use is linked to itself.
  uA->SetPrevious(endA);
  endA->SetNext(uA);
  uB->SetNext(endB);
  endB->SetPrevious(uB);
  // Only the other ring's rest joins this loop; when a ring was all shared the whole is walked.
  if (allOfThis || allOfOther || !AdoptRun(bAfter, bBefore)) AdoptRing(m_first);
  other.AdoptRing(other.m_first);
  EraseRing(uA);
  UpdateConvexity(FaceNormal(), false);
}

// Turns an inner loop into part of this one by a chain of edges passed twice, out from vertexA to
// vertexB and back. An outer square, a square hole and one bridging edge give 4 + 4 + 2 = 10 uses.
// The inner loop is left without a ring and is not erased here.
bool CLoop::BridgeLoop(CVertex* vertexA, CEdge* firstEdge, CVertex* vertexB, CEdge* lastEdge, CLoop& inner) {
  SetChanged();
  CEdgeUse* beforeA = nullptr;
  CEdgeUse* afterA = nullptr;
  CEdgeUse* b0 = nullptr;
  CEdgeUse* b1 = nullptr;
  // Both vertices are looked up before a link changes, so on false the two rings are as they were.
  if (!FindUsesAtVertex(vertexA, beforeA, afterA) || !inner.FindUsesAtVertex(vertexB, b0, b1)) return false;
  // The way out and the way back go in one behind the other after beforeA; c1 is the last use of
  // the way out, and the inner ring is put in right behind it.
  CEdgeUse* c1 = AppendEdgeChain(beforeA, vertexA, firstEdge, lastEdge);
  CEdgeUse* back = AppendEdgeChain(c1, vertexB, lastEdge, firstEdge);
  inner.AdoptRing(inner.m_first);
  // The inner ring has to change hands while it is still closed, since this walk ends on returning
  // to b1; after the splice it would run on into the outer ring.
  for (CEdgeUse* use = b1;;) {
    use->SetLoop(this);
    use = use->GetNext();
    if (use == nullptr || use == b1) break;
  }
  // With its entry pointer cleared, erasing the inner loop later cannot take the uses that moved
  // here.
  inner.SetFirstEdgeUse(nullptr);
  // The first use of the way back, read before c1 is linked to the inner ring.
  CEdgeUse* c2 = c1->GetNext();
  c1->SetNext(b1);
  b1->SetPrevious(c1);
  b0->SetNext(c2);
  c2->SetPrevious(b0);
  (void)back;
  // The bridge is passed both ways, so the ring doubles back on itself and no walk is needed to
  // know the flag.
  m_convex = false;
  return true;
}

// Erases neighbouring uses of the same edge, first with the use and its previous one, then with
// the use and its next one, and goes on as long as the removal brings together another such pair.
// In w, x, y, y, x, z, started at the second y, the y pair goes, then the x pair, and the answer
// is 2.
int32_t RemoveEdgeSpikes(CEdgeUse* use) {
  int32_t pairs = 0;
  for (uint32_t steps = 0; use != nullptr && steps < CEdge::kMaxRingWalk; ++steps) {
    CEdgeUse* previous = use->GetPrevious();
    if (previous == nullptr || previous == use || previous->GetEdge() != use->GetEdge()) break;
    CEdgeUse* next = use->GetNext();
    previous->Erase();
    use->Erase();
    ++pairs;
    // The pair was the whole ring, so no use is left to go on from.
    if (next == nullptr || next == use || next == previous) return pairs;
    use = next;
  }
  for (uint32_t steps = 0; use != nullptr && steps < CEdge::kMaxRingWalk; ++steps) {
    CEdgeUse* next = use->GetNext();
    if (next == nullptr || next == use || next->GetEdge() != use->GetEdge()) break;
    CEdgeUse* previous = use->GetPrevious();
    next->Erase();
    use->Erase();
    ++pairs;
    if (previous == nullptr || previous == use || previous == next) return pairs;
    use = previous;
  }
  return pairs;
}

// Cuts this loop in two at an edge it uses twice. Null does not mean unchanged: a spike may have
// been removed, or one of the two parts dropped for having too few edges. The created loop gets
// this loop's face pointer, but the face is not told of it here.
CLoop* CLoop::SplitAtEdge(CEdge* edge) {
  SetChanged();
  CEdgeUse* u = UseInLoop(edge, this);
  if (u == nullptr) return nullptr;
  CEdgeUse* u2 = nullptr;
  CEnumEdgeUsePartners partners(*u);
  for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
    if (partner->GetLoop() == this) {
      u2 = static_cast<CEdgeUse*>(partner);
      break;
    }
  }
  if (u2 == nullptr) return nullptr;
  CEdgeUse* b1 = u->GetPrevious();
  CEdgeUse* a1 = u->GetNext();
  CEdgeUse* b2 = u2->GetPrevious();
  CEdgeUse* a2 = u2->GetNext();
  // Opposite directions mean a bridge or spike, whose two uses both go. With equal directions each
  // of the two rings keeps one use of the edge.
  const bool opposite = u->IsReversed() != u2->IsReversed();
  CLoop* created = nullptr;
  if (opposite) {
    const bool wasB1 = u2 == b1;
    const bool wasA1 = u2 == a1;
    // The entry pointer leaves the two uses before they are erased, and becomes null when they are
    // the whole ring.
    if (m_first == u || m_first == u2) SetFirstEdgeUse(b1 != u2 ? b1 : a1 != u2 ? a1 : nullptr);
    u->Erase();
    u2->Erase();
    // The two uses are neighbours, so a spike is removed and one ring remains instead of two. What
    // closes up behind it may be a spike again, which RemoveEdgeSpikes takes from the remaining
    // neighbour. With both flags set the ring had no other use.
    if (wasB1) {
      if (!wasA1) RemoveEdgeSpikes(a1);
      return nullptr;
    }
    if (wasA1) {
      RemoveEdgeSpikes(b1);
      return nullptr;
    }
    // For the ring b1, u, a1 ... b2, u2, a2 ... the parts are a2 ... b1, which stays here, and a1
    // ... b2, which goes to the created loop.
    b1->SetNext(a2);
    a2->SetPrevious(b1);
    b2->SetNext(a1);
    a1->SetPrevious(b2);
    created = new CLoop(b2, m_face);
    SetFirstEdgeUse(b1);
  } else {
    // The uses trade followers: this ring becomes u, a2 ... b1 and the created one u2, a1 ... b2,
    // each with one use of the edge.
    u->SetNext(a2);
    a2->SetPrevious(u);
    u2->SetNext(a1);
    a1->SetPrevious(u2);
    SetFirstEdgeUse(u);
    created = new CLoop(u2, m_face);
  }
  // Closing each part brings uses together that were apart before, and two of the same edge would
  // form a new spike; b1 lies in one part and b2 in the other.
  RemoveEdgeSpikes(b1);
  RemoveEdgeSpikes(b2);
  const int32_t c = GetNumEdgeUses();
  const int32_t d = created->GetNumEdgeUses();
  // A part needs at least three uses to have an area; with fewer it is dropped further down.
  if (c > 2 && d > 2) {
    const CVector3d normal = FaceNormal();
    const double a = GetSignedArea(normal);
    const double b = created->GetSignedArea(normal);
    if (!opposite) {
      if (b <= 0) created->Reverse();
      created->SetOuter(true);
    } else if (!m_outer || a > 0) {
      // The created part is outer or a hole by the sign of its own area, this loop being a hole or
      // already having a positive one.
      created->SetOuter(!(b <= 0));
    } else {
      // This loop is outer but holds the part that is not positive. With areas -1 here and 9 in
      // the created loop the rings are swapped, so this loop stays the outer border and the
      // created one becomes the hole.
      if (b > 0) SwapRings(*created);
      created->SetOuter(false);
    }
    UpdateConvexity(normal, false);
    created->UpdateConvexity(normal, false);
    return created;
  }
  // If only the created part has enough uses, its ring is brought here before the created loop is
  // erased; otherwise the usable ring would be lost with it.
  if (c <= 2 && d > 2) SwapRings(*created);
  created->Erase();
  return nullptr;
}

// Cuts this loop in two along a chain of edges that joins two of its vertices: a square cut by its
// diagonal gives two rings of 2 + 1 = 3 uses. The created loop has no face, which is left to the
// caller. Null from a test before the relinking leaves the ring alone; null for a zero area leaves
// this loop with the other part, chain included.
CLoop* CLoop::SplitWithEdgeChain(int32_t count, CEdge* const* edges) {
  SetChanged();
  if (count < 1) return nullptr;
  CVertex* firstEnd = nullptr;
  CVertex* lastEnd = nullptr;
  if (count == 1) {
    firstEnd = edges[0]->GetStartVertex();
    lastEnd = edges[0]->GetEndVertex();
  } else {
    CVertex* shared = edges[0]->GetSharedVertex(edges[1]);
    if (shared == nullptr) return nullptr;
    // The free end of the chain is the vertex that its first edge does not share with the second;
    // the same is done at the other end. A single edge has no neighbour to compare with and gives
    // its own two vertices.
    firstEnd = edges[0]->GetOtherVertex(shared);
    CVertex* lastShared = edges[count - 1]->GetSharedVertex(edges[count - 2]);
    if (lastShared == nullptr) return nullptr;
    lastEnd = edges[count - 1]->GetOtherVertex(lastShared);
  }
  // A closed chain meets the loop at one vertex at most by its ends and cannot cut it in two.
  if (firstEnd == lastEnd) return nullptr;
  CEdgeUse* a0 = nullptr;
  CEdgeUse* a1 = nullptr;
  CEdgeUse* b0 = nullptr;
  CEdgeUse* b1 = nullptr;
  if (!FindUsesAtVertex(firstEnd, a0, a1) || !FindUsesAtVertex(lastEnd, b0, b1)) return nullptr;
  // a0 ends at the chain's first end and b0 at its last one. Linking them across leaves b1 ... a0
  // here and a1 ... b0 for the created loop, both closed before the new loop's constructor walks
  // its ring. The gaps at the vertices are filled by the chain below.
  a0->SetNext(b1);
  b1->SetPrevious(a0);
  b0->SetNext(a1);
  a1->SetPrevious(b0);
  auto* created = new CLoop(b0, nullptr);
  SetFirstEdgeUse(a0);
  AppendEdges(a0, count, edges);
  created->AppendEdgesReversed(b0, count, edges);
  const CVector3d normal = FaceNormal();
  double a = GetSignedArea(normal);
  const double b = created->GetSignedArea(normal);
  if (std::fabs(b) < kAreaTolerance) {
    created->Erase();
    return nullptr;
  }
  // The part kept here has no area, so the other ring is taken over and the created loop goes with
  // the empty one.
  if (std::fabs(a) < kAreaTolerance) {
    SwapRings(*created);
    created->Erase();
    return nullptr;
  }
  if (!m_outer) {
    // A hole keeps the ring that is not positive. With areas 1 here and -5 in the created loop
    // they are swapped: the hole grows to -5 and the created loop is the piece of area 1 cut off.
    if (a > 0) SwapRings(*created);
  } else if (a < 0) {
    Reverse();
  }
  // The area is worked out again, since b no longer fits after a swap. The created loop ends up
  // counter-clockwise in each case, also when this loop is a hole.
  if (created->GetSignedArea(normal) < 0) created->Reverse();
  UpdateConvexity(normal, false);
  created->UpdateConvexity(normal, false);
  return created;
}

// Puts new uses of another run of edges in the place of first to last. The other run is followed
// backwards from otherStart with each direction flipped, so the new uses still join end to start.
// The use before first must lie outside the run, as it anchors the new ones.
void CLoop::ReplaceRunWithReversed(CEdgeUse* first, CEdgeUse* last, CEdgeUse* otherStart, CEdgeUse* otherEnd) {
  SetChanged();
  CEdgeUse* before = first->GetPrevious();
  std::vector<CEdgeUse*> run;
  for (CEdgeUse* use = first; use != nullptr && run.size() <= CEdge::kMaxRingWalk; use = use->GetNext()) {
    run.push_back(use);
    if (use == last) break;
  }
  // The entry pointer is moved off the run before its uses are erased.
  if (std::find(run.begin(), run.end(), m_first) != run.end()) SetFirstEdgeUse(before);
  for (CEdgeUse* use : run) use->Erase();
  CEdgeUse* after = before;
  for (CEdgeUse* use = otherStart; use != nullptr;) {
    after = new CEdgeUse(use->GetEdge(), !use->IsReversed(), after, this);
    if (use == otherEnd) break;
    use = use->GetPrevious();
  }
  if (m_face != nullptr) {
    // The border now goes through other points, so bounds the face holds from the old run no
    // longer fit.
    m_face->ResetBounds();
    UpdateConvexity(FaceNormal(), false);
  }
}

// Looks for edges without length and for an edge used twice in a row. Repair mode removes them and
// answers kValid; the other modes only report, store the finding and answer kRepairable.
int32_t CLoop::RemoveDegenerateEdges(int32_t mode, ValidityCache* cache) {
  int32_t result = kValid;
  // Answers true once a repair changed the ring.
  const auto visit = [&](CEdgeUse* use) -> bool {
    CVertex* start = use->GetStartVertex();
    CVertex* end = use->GetEndVertex();
    // Built only for a problem line.
    const auto edgeName = [use] { return use->GetEdge() != nullptr ? use->GetEdge()->GetDisplayName() : kestor_ustring(); };
    if (start != nullptr && end != nullptr &&
        (start == end || start->GetPosition().IsEqual(end->GetPosition(), LengthTolerance))) {
      if (mode == kValidityRepair) {
        AppendValidityProblem("zero length edge (%s) removed from %s\n", edgeName().c_str(), GetDisplayName().c_str());
        // A result stored for this loop describes the ring before the repair, so it is taken out.
        if (cache != nullptr) cache->erase(this);
        // The two vertices become one, which lets the neighbouring uses still meet when the use
        // between them is gone.
        if (start != end) start->Merge(end);
        // A ring of one use is left with a null entry pointer.
        if (m_first == use) SetFirstEdgeUse(use->GetPrevious() != use ? use->GetPrevious() : nullptr);
        use->Erase();
        return true;
      }
      AppendValidityProblem("zero length edge (%s) was found %s\n", edgeName().c_str(), GetDisplayName().c_str());
      SetValidityResult(this, kRepairable, cache);
      result = kRepairable;
      return false;
    }
    CEdgeUse* previous = use->GetPrevious();
    if (previous != nullptr && previous != use && previous->GetEdge() == use->GetEdge()) {
      if (mode == kValidityRepair) {
        AppendValidityProblem("Repeated edge (%s) removed from %s\n", edgeName().c_str(), GetDisplayName().c_str());
        // Counted before the erasing: a ring of two is used up by the removal and has no
        // neighbours left to join.
        const bool larger = GetNumEdgeUses() > 2;
        CEdgeUse* before = previous->GetPrevious();
        CEdgeUse* after = use->GetNext();
        previous->Erase();
        use->Erase();
        if (larger && before != nullptr && after != nullptr && before != use && after != previous) {
          CVertex* beforeEnd = before->GetEndVertex();
          CVertex* afterStart = after->GetStartVertex();
          if (beforeEnd != nullptr && afterStart != nullptr && beforeEnd != afterStart &&
              beforeEnd->GetPosition().IsEqual(afterStart->GetPosition(), LengthTolerance)) {
            // The neighbours now follow each other but may meet in two vertices at one place;
            // these are merged so that the ring is connected by vertex and not only by position.
            beforeEnd->Merge(afterStart);
          }
        }
        if (cache != nullptr) cache->erase(this);
        return true;
      }
      AppendValidityProblem("Repeated edge (%s) found in %s\n", edgeName().c_str(), GetDisplayName().c_str());
      SetValidityResult(this, kRepairable, cache);
      result = kRepairable;
    }
    return false;
  };
  if (mode != kValidityRepair) {
    // Nothing is repaired: the ring is walked as it stands.
    ForEachEdgeUse([&](CEdgeUse* use) {
      visit(use);
      return true;
    });
    return result;
  }
  // After each repair the gathered uses may include erased ones, so the list is dropped and the
  // ring walked anew. A repair removes one use or two, so the passes come to an end, the last one
  // finding nothing.
  for (bool repaired = true; repaired;) {
    repaired = false;
    std::vector<CEdgeUse*> uses;
    ForEachEdgeUse([&](CEdgeUse* use) {
      uses.push_back(use);
      return true;
    });
    for (CEdgeUse* use : uses) {
      if (visit(use)) {
        repaired = true;
        break;
      }
    }
  }
  return kValid;
}

// --- entity slots --------------------------------------------------------------------------------

bool CLoop::Erase() {
  SetChanged();
  for (uint32_t steps = 0; m_first != nullptr && steps <= CEdge::kMaxRingWalk; ++steps) {
    CEdgeUse* use = m_first;
    // Only uses that name this loop are erased; at one that has gone to another loop the entry
    // pointer is dropped and the loop ends, which leaves the other loop's ring whole.
    if (use->GetLoop() == this) {
      use->Erase();
      // If erasing the use did not move the entry pointer on, it is cleared here so that the same
      // use is not met again.
      if (m_first == use) m_first = nullptr;
    } else {
      m_first = nullptr;
    }
  }
  return CEntity::Erase();
}

bool CLoop::GatherRelated(CEntitySet& set) {
  if (!CEntity::GatherRelated(set)) return false;
  if (m_first != nullptr) m_first->GatherRelated(set);
  return true;
}

// The fields are exchanged, not copied: two loops never hold one ring, and the other loop leaves
// with what this one had. The uses still name the loop they named before.
void CLoop::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* loop = kestor::mfc::DynamicDowncast<CLoop>(&other)) {
    std::swap(m_face, loop->m_face);
    std::swap(m_first, loop->m_first);
    std::swap(m_outer, loop->m_outer);
    std::swap(m_convex, loop->m_convex);
  }
}

// Writes the two flags, then the uses in ring order, then a null. The links themselves are not
// written here, since the order of the list is enough to restore them.
void CLoop::Serialize(CArchive& archive) {
  SerializeEntityFields(archive);
  if (archive.IsStoring()) {
    archive.WriteBool(m_outer);
    archive.WriteBool(m_convex);
    // Each use's record names its edge first: the edges of the first uses are asked for together
    // rather than one after another.
    const CEdgeUse* ahead = m_first;
    for (int i = 0; i < 8 && ahead != nullptr; ++i) {
      __builtin_prefetch(ahead->GetEdge());
      ahead = ahead->GetNext();
      if (ahead == m_first) break;
    }
    ForEachEdgeUse([&](CEdgeUse* use) {
      archive.WriteObject(use);
      return true;
    });
    // Ends the list; the reading loop has no count and stops at this null. An empty loop is just
    // the flags and the null.
    archive.WriteObject(nullptr);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // The list form's uses join their edges together at the end; the ring form links them as read.
  const CEdgeUseLinkBatch links(version == 0 ? nullptr : this);
  archive.ReadBool(m_outer);
  archive.ReadBool(m_convex);
  const auto readUse = [&]() {
    auto* use = static_cast<CEdgeUse*>(archive.ReadObject(&CEdgeUse::s_runtimeClass));
    // A use that names another loop would tie two rings together. No class derives from the use:
    // its loop is asked without the virtual call.
    if (use != nullptr && use->CEdgeUse::GetLoop() != this) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    return use;
  };
  m_first = readUse();
  if (m_first == nullptr) return;
  if (version == 0) {
    // The uses carried the ring: it must close on the first use, each link both ways and in this
    // loop, or erasing the loop would follow a link to a use already freed.
    CEdgeUse* use = m_first;
    for (uint32_t steps = 0;; ++steps) {
      CEdgeUse* next = use->GetNext();
      if (steps > CEdge::kMaxRingWalk || next == nullptr || next->GetPrevious() != use || next->GetLoop() != this) {
        kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
      }
      if (next == m_first) return;
      use = next;
    }
  }
  // The list form builds the ring itself: a first use that already carries one (an old use record
  // under a newer loop record) would have its ring, and what only that ring reaches, dropped.
  if (m_first->GetNext() != m_first || m_first->GetPrevious() != m_first) {
    kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
  }
  // One question for the whole ring: the uses' records read no listener and open no operation.
  const bool quiet = ReadChangesAreQuiet();
  // Both branches set the same two links; they differ only in whether the change goes through the
  // ordinary setters.
  const auto join = [quiet](CEdgeUse* before, CEdgeUse* after) {
    if (quiet) {
      before->SetNextQuietly(after);
      after->SetPreviousQuietly(before);
    } else {
      before->SetNext(after);
      after->SetPrevious(before);
    }
  };
  CEdgeUse* last = m_first;
  for (CEdgeUse* use = readUse(); use != nullptr; use = readUse()) {
    // A use that has not been joined is linked to itself, so other links show one listed twice.
    // The first use needs the test by pointer, because it too is linked to itself until the second
    // one is joined.
    if (use == m_first || use->GetNext() != use || use->GetPrevious() != use) {
      // Already in this ring: a damaged list that would close it early or twice.
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    join(last, use);
    last = use;
  }
  // Closes the ring. For a list of one use this links the use to itself, as it already was.
  join(last, m_first);
}

// --- validity ------------------------------------------------------------------------------------

bool CLoop::IsSoundRingInRun(int32_t mode, const ValidityCache* cache, int64_t walkLimit, int64_t limit,
                             const CEntity* faceParent, bool* ringClean) const {
  // Uses and edges that the open run found valid answer 0 to their checks: a ring of them is
  // walked once, with every test of the walks of the check, and only when each one passes.
  const uint32_t useMark = CurrentUncachedValidityRunMark(mode);
  const uint32_t edgeMark = CurrentValidityRunMark(mode, cache);
  // A mark of 0 leaves nothing to rely on. False never means that the ring is broken, only that
  // the full check has to walk it and write the problem lines.
  if (useMark == 0 || edgeMark == 0) return false;
  const kestor::geometry::CPlane3d& plane = m_face->GetPlane();
  const CVector3d normal = plane.Normal();
  // What the face's walks of the ring test: a use after a use of the same edge, a start vertex off
  // the plane. A zero-length edge needs no test here: an edge found valid in a run of this mode
  // has two vertices apart.
  bool clean = true;
  // Neither an edge nor a face has a parent of its own making (GetParent), and the component
  // follows from the parent alone.
  const CEntity* const faceOwner = m_face->GetParent();
  double area = 0.0;
  int64_t count = 0;
  CPoint3d first;
  CPoint3d previousPoint;
  const CEdgeUse* previous = nullptr;
  const CEdge* previousEdge = nullptr;
  const CEdgeUse* use = m_first;
  for (int64_t steps = 0; steps <= walkLimit; ++steps) {
    // Of the exact classes, tested first: their own members answer without a virtual call.
    if (!use->HasRecordOf<CEdgeUse>() || !use->PassedOwnTestsIn(useMark) ||
        use->CEdgeUse::GetLoop() != this) {
      return false;
    }
    const CEdge* edge = use->CEdgeUse::GetEdge();
    if (edge == nullptr || !edge->HasRecordOf<CEdge>() || !edge->IsValidInRun(edgeMark)) return false;
    const CVertex* start = use->GetStartVertex();
    if (previous != nullptr && previous->GetEndVertex() != start) return false;
    // An edge beside the face under one parent has the face's component.
    const CEntity* edgeParent = edge->CEntity::GetParent();
    // An edge without a parent or in another component is something the full check reports, so the
    // short way gives up on it.
    if (edgeParent == nullptr || (edgeParent != faceOwner && edge->GetParentComponent() != faceParent)) return false;
    const CPoint3d p = Position(start, nullptr);
    if (ringClean != nullptr) {
      // The previous link is used instead of the use just visited, so the first use is compared
      // with the last one as well. Where the two agree, the edge is already at hand.
      const CEdgeUse* before = use->GetPrevious();
      clean = clean && start != nullptr && plane.Distance(p) < LengthTolerance &&
              (before == nullptr || before == use || (before == previous ? previousEdge : before->GetEdge()) != edge);
    }
    if (count == 0) {
      first = p;
    } else if (count >= 2) {
      area += loop_area_detail::FanArea(first, previousPoint, p, normal);
    }
    previousPoint = p;
    ++count;
    previous = use;
    previousEdge = edge;
    const CEdgeUse* next = use->GetNext();
    if (next == nullptr || next == use || next == m_first) break;
    use = next;
  }
  // The same conditions as in the full check: three uses or more, below the limit, closed, with an
  // area, and positive just when the loop is outer. The count is tested first, which also ensures
  // that `previous` is set.
  const bool sound = count >= 3 && count < limit && m_first->GetStartVertex() == previous->GetEndVertex() &&
                     std::fabs(area) >= kAreaTolerance && (area > 0) == m_outer;
  if (ringClean != nullptr) *ringClean = sound && clean;
  return sound;
}

int32_t CLoop::CheckValidity(int32_t mode, ValidityCache* cache) {
  bool ringClean = false;
  return CheckValidityInFace(mode, cache, ringClean);
}

// Flattened: it runs for millions of entities, and the small tests it calls cost less inline
// than as calls.
[[gnu::flatten]] int32_t CLoop::CheckValidityInFace(int32_t mode, ValidityCache* cache, bool& ringClean) {
  // Set to true only by the short way through IsSoundRingInRun; on the other ways out the caller
  // is told nothing about the ring and has to walk it itself.
  ringClean = false;
  return RunValidityCheck(
      this, &s_runtimeClass, "CLoop", cache, false, [&] { return CheckEntityTests(mode, cache); },
      [&]() -> int32_t {
        // The names are built by calls, so they cost nothing while no problem line is written.
        const auto name = [this] { return GetDisplayName(); };
        const auto faceName = [this] { return m_face->GetDisplayName(); };
        const kestor::mfc::CRuntimeClass* faceClass = FaceRuntimeClass();
        if (m_face == nullptr || faceClass == nullptr || !m_face->IsKindOf(faceClass)) {
          AppendValidityProblem("The face for %s is not a CFace\n", name().c_str());
          if (m_face != nullptr) SetValidityResult(m_face, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        int32_t result = kValid;
        // A parent of its own would make GetParent answer something other than the face's parent.
        if (mode != kValidityReportForSave && CEntity::GetParent() != nullptr) {
          AppendValidityProblem("The parent for loop %d is not NULL", GetEntityId());
          if (ReportValidityFixOrEndLine(this, mode)) {
            SetChanged();
            SetParent(nullptr);
          } else {
            result = kRepairable;
          }
        }
        const kestor::mfc::CRuntimeClass* useClass = &CEdgeUse::s_runtimeClass;
        if (m_first == nullptr || !m_first->IsKindOf(useClass)) {
          AppendValidityProblem("The first edge use pointer for %s is not a CEdgeUse\n", name().c_str());
          if (m_first != nullptr) SetValidityResult(m_first, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        // Without a cache the check stays shallow: the uses are counted and their class is tested,
        // but uses and edges are not checked in turn, nor are joints, closing and area.
        if (cache != nullptr) {
          // A use or an edge that the open run found valid answers 0 to its check at once.
          const int32_t first =
              m_first->PassedOwnTestsIn(CurrentUncachedValidityRunMark(mode)) ? kValid : m_first->CheckValidity(mode, nullptr);
          if (first >= kInvalid) return first;
          if (m_first->GetLoop() != this) {
            AppendValidityProblem("%s for %s has a bad first EdgeUse\n", name().c_str(), faceName().c_str());
            return kInvalid;
          }
          if (first == kRepairable) result = kRepairable;
        }
        // The face's component, asked once for the limit and for the walks below.
        CEntity* const faceComponent = m_face->GetParentComponent();
        const CComponentBase* component = faceComponent != nullptr ? faceComponent->AsComponentBase() : nullptr;
        const int64_t limit =
            component != nullptr ? std::max(kMinCountLimit, component->GetEntityCount()) : GetCountLimit();
        // A check that repairs nothing changes nothing: the walks share one limit (the one above
        // unless the loop has a parent of its own), and the face's component is asked once.
        const bool repairs = mode == kValidityRepair;
        // A repair can change the number of entities, so repairing walks ask for the limit afresh
        // and the 0 here is not used by them.
        const int64_t walkLimit = repairs ? 0 : CEntity::GetParent() == nullptr ? limit : GetCountLimit();
        const auto walk = [&](auto&& test) {
          if (repairs) {
            ForEachEdgeUse(test);
          } else {
            ForEachEdgeUseWithin(walkLimit, test);
          }
        };
        // For the same reason a repair asks for the component at each edge.
        CEntity* const faceParent = repairs ? nullptr : faceComponent;
        // Left out once something repairable was found, because kValid would hide it.
        if (mode == kValidityReport && cache != nullptr && result == kValid && IsSoundRingInRun(mode, cache, walkLimit, limit, faceParent, &ringClean)) {
          return kValid;
        }
        if (mode != kValidityReportForSave) {
          const int64_t n = repairs ? GetNumEdgeUses() : GetNumEdgeUsesWithin(walkLimit);
          if (n < 3) {
            AppendValidityProblem("%s for %s has too few edges\n", name().c_str(), faceName().c_str());
            return kInvalid;
          }
          // A ring that never returns to its first use is counted to one past the walk limit and
          // ends up here.
          if (n >= limit) {
            AppendValidityProblem("%s for %s has too many edges\n", name().c_str(), faceName().c_str());
            AppendValidityProblem("\t This probably indicates a cycle within the list\n");
            return kInvalid;
          }
        }
        int32_t stop = kValid;
        int32_t index = 0;
        CEdgeUse* previous = nullptr;
        CEdgeUse* last = nullptr;
        walk([&](CEdgeUse* use) {
          if (!use->IsKindOf(useClass)) {
            AppendValidityProblem("An edge use for %s is not a CEdgeUse\n", name().c_str());
            SetValidityResult(use, kSeverelyBroken, cache);
            stop = kSeverelyBroken;
            return false;
          }
          last = use;
          // The class test is the part of the walk that a shallow check needs.
          if (cache == nullptr) return true;
          const int32_t own =
              use->PassedOwnTestsIn(CurrentUncachedValidityRunMark(mode)) ? kValid : use->CheckValidity(mode, nullptr);
          if (own >= kInvalid) {
            SetValidityResult(use, own, cache);
            stop = own;
            return false;
          }
          if (use->GetLoop() != this) {
            AppendValidityProblem("%s for %s has bad EdgeUse (%s)\n", name().c_str(), faceName().c_str(),
                                  use->GetDisplayName().c_str());
            stop = kInvalid;
            return false;
          }
          // The first use has nothing before it in the walk; its joint with the last one is tested
          // after the walk.
          if (previous != nullptr && previous->GetEndVertex() != use->GetStartVertex()) {
            AppendValidityProblem("Edges are not connected in %s for %s\n", name().c_str(), faceName().c_str());
            stop = kInvalid;
            return false;
          }
          CEdge* edge = use->GetEdge();
          if (edge == nullptr || !edge->IsKindOf<CEdge>()) {
            AppendValidityProblem("Edge %d in %s is not a CEdge\n", index, name().c_str());
            if (edge != nullptr) SetValidityResult(edge, kSeverelyBroken, cache);
            stop = kSeverelyBroken;
            return false;
          }
          const int32_t edgeResult =
              edge->IsValidInRun(CurrentValidityRunMark(mode, cache)) ? kValid : edge->CheckValidity(mode, cache);
          if (edgeResult >= kInvalid) {
            stop = edgeResult;
            return false;
          }
          if (own == kRepairable || edgeResult == kRepairable) result = CombineValidityResults(result, kRepairable);
          if (edge->GetParentComponent() != (repairs ? m_face->GetParentComponent() : faceParent)) {
            AppendValidityProblem("Edge parent for %s does not match Face parent in %s", edge->GetDisplayName().c_str(),
                                  faceName().c_str());
            if (ReportValidityFixOrEndLine(this, mode)) {
              edge->SetChanged();
              // An edge that no component lists goes into the face's list, not only under its
              // parent: erasing the component then frees it with its vertices.
              const auto* listing = dynamic_cast<const IEntityContainer*>(edge->GetParentComponent());
              CComponentBase* owner = ComponentOf(m_face);
              if (owner != nullptr && (listing == nullptr || !listing->Contains(edge))) {
                owner->AddEntity(edge);
              } else {
                edge->SetParent(m_face->GetParentComponent());
              }
            } else {
              result = CombineValidityResults(result, kRepairable);
            }
          }
          previous = use;
          ++index;
          return true;
        });
        // A walk that was stopped has met something that cannot be repaired here, and the area of
        // such a ring would say nothing.
        if (stop != kValid) return stop;
        if (cache != nullptr) {
          if (last == nullptr || m_first->GetStartVertex() != last->GetEndVertex()) {
            AppendValidityProblem("%s for %s is not closed\n", name().c_str(), faceName().c_str());
            return kInvalid;
          }
          if (mode != kValidityReportForSave) {
            const CVector3d normal = m_face->GetPlane().Normal();
            const double area = repairs ? GetSignedArea(normal) : GetSignedAreaWithin(walkLimit, normal);
            if (std::fabs(area) < kAreaTolerance) {
              AppendValidityProblem("%s for %s has zero area\n", name().c_str(), faceName().c_str());
              return kInvalid;
            }
            // Outer loops must be positive and holes negative. Zero is already excluded, so one
            // comparison covers both cases: an area of -4 in an outer loop is wrong, in a hole it
            // is right.
            if ((area > 0) != m_outer) {
              AppendValidityProblem("%s for %s is oriented wrong", name().c_str(), faceName().c_str());
              if (ReportValidityFixOrEndLine(this, mode)) {
                // Reversing is the whole repair: it negates the area and leaves the convex flag
                // true to the shape.
                Reverse();
              } else {
                result = CombineValidityResults(result, kRepairable);
              }
            }
            index = 0;
            walk([&](CEdgeUse* use) {
              CEdge* edge = use->GetEdge();
              if (edge->GetParent() == nullptr) {
                AppendValidityProblem("%s is missing from this component (%s)", edge->GetDisplayName().c_str(),
                                      faceName().c_str());
                CComponentBase* owner = ComponentOf(m_face);
                if (owner == nullptr) {
                  // No component to add it to: the line stands unrepaired.
                  AppendValidityText(kestor_ustring(u"\n"));
                  result = CombineValidityResults(result, kRepairable);
                } else if (ReportValidityFixOrEndLine(this, mode)) {
                  owner->SetChanged();
                  owner->AddEntity(edge);
                } else {
                  result = CombineValidityResults(result, kRepairable);
                }
              }
              ++index;
              return true;
            });
          }
        }
        return result;
      });
}
