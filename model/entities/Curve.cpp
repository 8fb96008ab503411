/*
 * Keeps a curve as a chain of edges known by its first edge, last edge and a count. The edges
 * between are not stored: an edge points back to its curve, and walks pass through the edge lists
 * of shared vertices, picking edges that name this curve. Walks such as GetEdges start from the
 * stored ends, while AnchorEnds finds the ends again from one edge. Breaking, splitting and arc
 * conversion hand edges to a new curve, count the old one down and erase it after the loop if it
 * is empty. The validity check compares this state with what the walks find.
 */
#include "Curve.h"

#include "ArcCurve.h"
#include "Archive.h"
#include "EntityRecord.h"
#include "ComponentBase.h"
#include "Edge.h"
#include "EntityInterfaces.h"
#include "EntitySet.h"
#include "FileFormatVersion.h"
#include "ModelContext.h"
#include "Validity.h"
#include "Vertex.h"
#include "VersionMap.h"
#include "Tolerance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

// Serialize branches on the class version found in the file, so a change to the stored layout
// needs a higher number here and a matching branch there.
PD_IMPLEMENT_PERSISTENT_CLASS(CCurve, CEntity, kestor::mfc::VersionableSchema(4))
PD_IMPLEMENT_POOLED_ALLOCATION(CCurve)

namespace {
using kestor::geometry::LengthTolerance;
// Ring and chain walks of damaged data stop after this many steps beyond the count.
constexpr int64_t kWalkSlack = 10000;

// The null test lets list walks pass over an empty entry, such as the placeholder that
// BreakAtNewVertex adds to a vertex.
bool NamesCurve(const CEdge* edge, const CCurveBase* curve) { return edge != nullptr && edge->GetCurve() == curve; }

CEdge* ReadEdge(CArchive& archive) { return static_cast<CEdge*>(archive.ReadObject(&CEdge::s_runtimeClass)); }
}  // namespace

// --- construction and entity slots ---------------------------------------------------------------

CCurve::CCurve(const CCurve& other)
    : CCurveBase(other),
      m_startEdge(other.m_startEdge),
      m_endEdge(other.m_endEdge),
      m_edgeCount(other.m_edgeCount),
      m_polygon(other.m_polygon) {}

// The copy holds the same end edges, count and flag, but those edges still name the original
// curve. A walk on the copy therefore finds nothing after its start edge until edges are given to
// it.
CEntity* CCurve::Clone() const { return new CCurve(*this); }
bool CCurve::SupportsPersistentId() const { return true; }
int32_t CCurve::GetClassId() const { return kClassCurve; }
void CCurve::Transform(const kestor::geometry::CTransformation3d&) {}

// Swaps rather than copies: the other curve is left with this curve's former ends, count and flag.
// The edges themselves are not touched, so their curve pointers stay as they were.
void CCurve::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* curve = kestor::mfc::DynamicDowncast<CCurve>(&other)) {
    std::swap(m_startEdge, curve->m_startEdge);
    std::swap(m_endEdge, curve->m_endEdge);
    std::swap(m_edgeCount, curve->m_edgeCount);
    std::swap(m_polygon, curve->m_polygon);
  }
}

bool CCurve::GatherRelated(CEntitySet& set) {
  if (!CEntity::GatherRelated(set)) return false;
  std::vector<CEdge*> edges;
  GetEdges(edges);
  for (CEdge* edge : edges) edge->GatherRelated(set);
  return true;
}

void CCurve::Serialize(CArchive& archive) {
  SerializeEntityFields(archive);
  if (archive.IsStoring()) {
    // For this file format the two ends go in front of the flag and count, which gives the layout
    // that loading expects for class version 3. Other formats leave the ends out.
    if (kestor::mfc::GetFileFormatVersion() == 3000) {
      archive.WriteObject(m_startEdge);
      archive.WriteObject(m_endEdge);
    }
    archive.WriteByte(m_polygon ? 1 : 0);
    archive.WriteInt32(static_cast<uint32_t>(m_edgeCount));
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // Version 0 also holds two edges, which must be read to move past them but are then dropped. In
  // versions other than 3 the ends keep their present values and have to be found in another way,
  // as RebuildEnds does from one edge and the count.
  if (version == 0 || version == 3) {
    CEdge* start = ReadEdge(archive);
    CEdge* end = ReadEdge(archive);
    if (version == 3) {
      m_startEdge = start;
      m_endEdge = end;
    }
  }
  if (version >= 2) {
    uint8_t flag = 0;
    archive.ReadByte(flag);
    m_polygon = flag != 0;
  }
  if (version >= 3) archive.ReadInt32(m_edgeCount);
}

// --- counts and flags ----------------------------------------------------------------------------

void CCurve::AddEdgeReference() {
  SetChanged();
  ++m_edgeCount;
}

// Erases the curve as soon as the count reaches zero, so a caller must not go on using it after
// giving back the last reference.
void CCurve::RemoveEdgeReference() {
  SetChanged();
  if (DropReference()) Erase();
}

// Counts down without erasing and answers whether nothing is left. Loops that move edges use this
// in place of RemoveEdgeReference, because they still need the curve's ends and walks until the
// loop is done. A count that is already too low also answers true.
bool CCurve::DropReference() noexcept {
  --m_edgeCount;
  return m_edgeCount <= 0;
}

void CCurve::SetFlag(bool flag) {
  if (flag == m_polygon) return;
  SetChanged();
  m_polygon = flag;
}

// --- ends and walks ------------------------------------------------------------------------------

CVertex* CCurve::ForwardVertex(CEdge* edge) {
  return edge->GetDirectionInCurve() == 2 ? edge->GetStartVertex() : edge->GetEndVertex();
}

CVertex* CCurve::BackwardVertex(CEdge* edge) {
  return edge->GetDirectionInCurve() == 2 ? edge->GetEndVertex() : edge->GetStartVertex();
}

// A negative count is raised to 0 first, so a curve with a damaged count still gets the slack: a
// count of 12 gives 10012 steps, a count of -5 gives 10000.
int64_t CCurve::WalkLimit() const noexcept { return std::max<int64_t>(m_edgeCount, 0) + kWalkSlack; }

CVertex* CCurve::GetStartVertex() const { return m_startEdge != nullptr ? BackwardVertex(m_startEdge) : nullptr; }
CVertex* CCurve::GetEndVertex() const { return m_endEdge != nullptr ? ForwardVertex(m_endEdge) : nullptr; }

// Takes the first match in list order. Where more than two edges of the curve meet, the path
// followed therefore depends on the order of the vertex's list; UniqueNextEdgeAt refuses such a
// vertex instead.
CEdge* CCurve::NextEdgeAt(const CEdge* edge, const CVertex* vertex) const {
  if (vertex == nullptr) return nullptr;
  for (CEdge* candidate : vertex->GetEdgeList()) {
    if (candidate != edge && NamesCurve(candidate, this)) return candidate;
  }
  return nullptr;
}

// Answers null both when the chain ends here and when a second candidate makes the way on unclear,
// so counting walks stop at a fork.
CEdge* CCurve::UniqueNextEdgeAt(const CEdge* edge, const CVertex* vertex) const {
  if (vertex == nullptr) return nullptr;
  CEdge* found = nullptr;
  for (CEdge* candidate : vertex->GetEdgeList()) {
    if (candidate == edge || !NamesCurve(candidate, this)) continue;
    if (found != nullptr) return nullptr;
    found = candidate;
  }
  return found;
}

// On entry state is the edge to leave out; on return it is the match nearest the front of the
// list, since the list is read from the back. With no match it keeps its value, so the count must
// be tested before state is used.
int32_t CCurve::CountEdgesAt(const CVertex* vertex, CEdge*& state) const {
  if (vertex == nullptr) return 0;
  int32_t count = 0;
  CEdge* last = nullptr;
  const CPointerList<CEdge>& edges = vertex->GetEdgeList();
  for (uint32_t i = edges.GetCount(); i-- > 0;) {
    CEdge* candidate = edges[i];
    if (candidate == state || !NamesCurve(candidate, this)) continue;
    ++count;
    last = candidate;
  }
  if (last != nullptr) state = last;
  return count;
}

// Walks from the edge through its start vertex and sees which end of the curve it comes to. Coming
// out at the start edge means the edge runs with the curve (1), otherwise against it (2). In an
// open chain a, b, c with b starting at a, the walk goes b, a, then finds nothing while on the
// start edge: 1. If b starts at c, the next edge is the end edge while still on b: 2. The answer
// is 0 when the ends do not name this curve or the steps run out.
uint32_t CCurve::GetDirectionOfEdge(const CEdge* edge) const {
  if (edge == nullptr || !NamesCurve(m_startEdge, this) || !NamesCurve(m_endEdge, this)) return 0;
  const CVertex* r = edge->GetStartVertex();
  const CEdge* current = edge;
  for (int32_t step = 0; step < m_edgeCount; ++step) {
    CEdge* next = NextEdgeAt(current, r);
    if (next == nullptr || next == m_endEdge) {
      // With two edges the walk can stand on the start edge and meet the end edge at once. In an
      // open pair this means the start edge begins at the shared vertex and so runs against the
      // curve, which the test on current alone would report as 1.
      return (next != nullptr && m_edgeCount == 2) || current != m_startEdge ? 2 : 1;
    }
    r = next->GetOtherVertex(r);
    current = next;
  }
  return 0;
}

// Appends to the list and returns how many edges were added, in order from start to end. A chain
// that breaks off before the end edge gives the part that was reached, so the result can be
// smaller than the stored count.
int32_t CCurve::GetEdges(std::vector<CEdge*>& edges) const {
  if (m_startEdge == nullptr) return 0;
  const size_t before = edges.size();
  CEdge* current = m_startEdge;
  edges.push_back(current);
  CVertex* vertex = ForwardVertex(current);
  const int64_t limit = WalkLimit();
  for (int64_t step = 0; current != m_endEdge && step < limit; ++step) {
    CEdge* next = NextEdgeAt(current, vertex);
    // Back at the start: a ring without its end edge.
    if (next == nullptr || next == m_startEdge) break;
    edges.push_back(next);
    vertex = next->GetOtherVertex(vertex);
    current = next;
  }
  return static_cast<int32_t>(edges.size() - before);
}

// Appends one vertex more than there are edges: three edges give four vertices, and a ring gives
// its first vertex again at the end. Entries can be null on damaged edges, so callers here test
// for that or skip them.
int32_t CCurve::GetVertices(std::vector<CVertex*>& vertices) const {
  std::vector<CEdge*> edges;
  if (GetEdges(edges) == 0) return 0;
  const size_t before = vertices.size();
  CVertex* vertex = GetStartVertex();
  vertices.push_back(vertex);
  for (CEdge* edge : edges) {
    vertex = edge->GetOtherVertex(vertex);
    vertices.push_back(vertex);
  }
  return static_cast<int32_t>(vertices.size() - before);
}

void CCurve::GetPositions(std::vector<CPoint3d>& positions) const {
  std::vector<CVertex*> vertices;
  GetVertices(vertices);
  // Unlike GetEdges and GetVertices, this replaces what the list held. Null vertices are left out,
  // so the indexes need not match those of GetVertices.
  positions.clear();
  positions.reserve(vertices.size());
  for (const CVertex* vertex : vertices) {
    if (vertex != nullptr) positions.push_back(vertex->GetPosition());
  }
}

// Collects what is connected through edges of this curve, side branches included, without using
// the stored ends or count. That makes it the independent measure against which the count is
// checked. The result is the size of the whole set, so entries from an earlier call with the same
// set are counted too.
size_t CCurve::CollectEdgesFrom(CVertex* vertex, CEntitySet& edges) const {
  // Depth first with an explicit stack: a chain can be long.
  std::vector<CVertex*> stack;
  if (vertex != nullptr) stack.push_back(vertex);
  while (!stack.empty()) {
    CVertex* at = stack.back();
    stack.pop_back();
    const CPointerList<CEdge>& list = at->GetEdgeList();
    for (uint32_t i = list.GetCount(); i-- > 0;) {
      CEdge* edge = list[i];
      // Insert fails for an edge already in the set, and this is what ends the search on rings.
      if (!NamesCurve(edge, this) || !edges.Insert(edge)) continue;
      if (CVertex* other = edge->GetOtherVertex(at)) stack.push_back(other);
    }
  }
  return edges.GetSize();
}

// Same walk as GetEdges, but it stops at a vertex where the way on is not unique, so a forked
// curve gives the length up to the fork.
int32_t CCurve::CountChainEdges() const {
  if (m_startEdge == nullptr) return 0;
  int32_t count = 1;
  CEdge* current = m_startEdge;
  CVertex* vertex = ForwardVertex(current);
  const int64_t limit = WalkLimit();
  for (int64_t step = 0; current != m_endEdge && step < limit; ++step) {
    CEdge* next = UniqueNextEdgeAt(current, vertex);
    if (next == nullptr || next == m_startEdge) break;
    ++count;
    vertex = next->GetOtherVertex(vertex);
    current = next;
  }
  return count;
}

bool CCurve::IsSnapPoint(const CPoint3d& point) const {
  CPoint3d midpoint;
  if (GetMidpoint(midpoint) && midpoint.IsEqual(point, LengthTolerance)) return true;
  CPoint3d quarters[4];
  if (!GetQuarterPoints(quarters)) return false;
  return std::any_of(std::begin(quarters), std::end(quarters), [&](const CPoint3d& q) { return q.IsEqual(point, LengthTolerance); });
}

// The class id is tested as well as the arc, because AsCircularArc casts to CArcCurve on the
// strength of this answer.
bool CCurve::IsCircularArc() const {
  const kestor::geometry::CArc3d* arc = GetArc();
  return GetClassId() == kClassArcCurve && arc != nullptr && arc->IsCircular();
}

CArcCurve* CCurve::AsCircularArc() { return IsCircularArc() ? static_cast<CArcCurve*>(this) : nullptr; }

// Looks for a vertex inside the curve where something else also joins. The curve needs at least
// two edges of its own here, and then one foreign edge that is not soft decides: it counts if it
// belongs to another curve, or if it has no curve but its far vertex reports a curve edge pair
// whose first edge is on this curve.
bool CCurve::IsBranchingAt(const CVertex* vertex) const {
  if (vertex == nullptr || vertex->GetNumEdges() <= 2) return false;
  int32_t own = 0;
  for (const CEdge* edge : vertex->GetEdgeList()) {
    if (NamesCurve(edge, this)) ++own;
  }
  if (own < 2) return false;
  const CPointerList<CEdge>& edges = vertex->GetEdgeList();
  for (uint32_t i = edges.GetCount(); i-- > 0;) {
    const CEdge* edge = edges[i];
    if (edge == nullptr || NamesCurve(edge, this) || edge->IsSoft()) continue;
    if (edge->GetCurve() != nullptr) return true;
    const CVertex* other = edge->GetOtherVertex(vertex);
    CEdge* first = nullptr;
    CEdge* second = nullptr;
    if (other != nullptr && other->GetCurveEdgePair(first, second) && first->GetCurve() == this) return true;
  }
  return false;
}

// --- virtual operations of a plain curve ---------------------------------------------------------

bool CCurve::IsClosed(bool loose) const {
  if (!loose) return false;
  const CVertex* start = GetStartVertex();
  const CVertex* end = GetEndVertex();
  return start != nullptr && end != nullptr && start->GetPosition().IsEqual(end->GetPosition(), LengthTolerance);
}

bool CCurve::GetQuarterPoints(CPoint3d (&)[4]) const { return false; }
bool CCurve::AreFacesInPlane() const { return false; }
void CCurve::UpdateGeometry(bool, bool) {}
void CCurve::FitThroughPoint(const CPoint3d&) {}
double CCurve::ResizeThroughPoint(const CPoint3d&, const CPoint3d&) { return 0.0; }
bool CCurve::GetMidpoint(CPoint3d&) const { return false; }
bool CCurve::IsPointOnCurve(const CPoint3d&) const { return false; }
bool CCurve::IsArcCurve() const { return false; }
// The plane z = 0, whose normal serves MoveVertex when no plane can be fitted to the points.
kestor::geometry::CPlane3d CCurve::GetPlane() const { return {0, 0, 1, 0}; }

double CCurve::GetLength() const {
  std::vector<CEdge*> edges;
  GetEdges(edges);
  double length = 0.0;
  for (const CEdge* edge : edges) length += edge->GetLength();
  return length;
}

// Needs three points and a successful fit; a straight or single-edge curve gets the z axis
// instead.
CVector3d CCurve::GetNormal() const {
  std::vector<CPoint3d> positions;
  GetPositions(positions);
  kestor::geometry::CPlane3d plane;
  if (positions.size() >= 3 && plane.FitToPoints(positions)) return plane.Normal();
  return {0, 0, 1};
}

// Carries over the flag alone. BreakAtVertex then gives the new curve its edges and sets its ends
// through ResetEnds.
CCurve* CCurve::NewEmptyOfSameKind() const {
  auto* curve = new CCurve;
  curve->m_polygon = m_polygon;
  return curve;
}

// Turns and scales the whole curve about the end that did not move, so that the moved end lands on
// its new position and the shape is kept. Fixed at (0,0,0), an end going from (10,0,0) to (0,20,0)
// gives scale 2 and a quarter turn, so a vertex at (5,1,0) goes to (-2,10,0). A vertex other than
// the first is treated as the last one.
void CCurve::MoveVertex(CVertex* vertex, const CPoint3d& oldPosition, const CPoint3d& newPosition) {
  if (IsClosed(true)) return;
  std::vector<CVertex*> vertices;
  if (GetVertices(vertices) < 2 || std::find(vertices.begin(), vertices.end(), nullptr) != vertices.end()) return;
  std::vector<CPoint3d> positions;
  positions.reserve(vertices.size());
  for (const CVertex* v : vertices) positions.push_back(v->GetPosition());
  // The moved vertex may already stand at its new place, so its old position is put into the list
  // before the shape is measured.
  const bool movedFirst = vertex == vertices.front();
  (movedFirst ? positions.front() : positions.back()) = oldPosition;
  const CPoint3d fixed = movedFirst ? positions.back() : positions.front();

  CVector3d normal;
  if (IsArcCurve()) {
    normal = GetNormal();
  } else {
    kestor::geometry::CPlane3d plane;
    normal = positions.size() >= 3 && plane.FitToPoints(positions) ? plane.Normal() : GetPlane().Normal();
  }
  const double oldLength = (oldPosition - fixed).Length();
  const double newLength = (newPosition - fixed).Length();
  // With both ends at one place there is no direction to turn from and the scale would divide by
  // zero.
  if (oldLength == 0.0) return;
  const double scale = newLength / oldLength;
  // Two frames are built at the fixed end, with x along the old and the new chord. The map takes
  // points into the old frame, scales them and brings them out through the new one.
  const CUnitVector3d x1(oldPosition - fixed);
  const CUnitVector3d y1(normal.CrossProduct(x1));
  if (y1.IsNonZero()) {
    const CUnitVector3d z1(x1.CrossProduct(y1));
    const CUnitVector3d x2(newPosition - fixed);
    CUnitVector3d y2(z1.CrossProduct(x2));
    // The new chord can lie along the old z axis, which leaves no cross product; the old y axis is
    // then at right angles to it and can be used.
    if (!y2.IsNonZero()) y2 = y1;
    const CUnitVector3d z2(x2.CrossProduct(y2));
    const auto from = kestor::geometry::CTransformation3d::FromAxes(x1, y1, z1, fixed);
    const auto to = kestor::geometry::CTransformation3d::FromAxes(x2, y2, z2, fixed);
    const kestor::geometry::CTransformation3d map = to * kestor::geometry::CTransformation3d::Scaling(scale, scale, scale) * from.Inverse();
    Transform(map);
    for (size_t i = 0; i < vertices.size(); ++i) vertices[i]->SetPosition(map.TransformedPoint(positions[i]));
    return;
  }
  // Reached when the normal gives no usable side axis, as when it is parallel to the chord. The
  // vertices are then laid on the straight line to the new position, with their distances from the
  // fixed end scaled.
  const CUnitVector3d direction(newPosition - fixed);
  for (size_t i = 0; i < vertices.size(); ++i) {
    const double distance = (positions[i] - fixed).Length();
    vertices[i]->SetPosition(fixed.Offset(scale * distance, direction));
  }
}

void CCurve::OnVertexMoved(CVertex* vertex, const CPoint3d& oldPosition, const CPoint3d& newPosition) {
  if (vertex == nullptr) return;
  MoveVertex(vertex, oldPosition, newPosition);
  // MoveVertex returns without moving anything for closed or incomplete curves, so the vertex is
  // set here if it has not arrived.
  if (!vertex->GetPosition().IsEqual(newPosition, kestor::geometry::LengthTolerance)) vertex->SetPosition(newPosition);
}

// --- changes of structure ------------------------------------------------------------------------

void CCurve::BreakAtVertex(CVertex* vertex, CEdge* first, CEdge* second) {
  SetChanged();
  if (IsClosed(true)) {
    if (IsClosed(false)) {
      // True when the curve leaves the vertex along first, so that first becomes the start edge
      // and second, which arrives there, the end edge.
      const bool leavesForward = (vertex == first->GetStartVertex() && first->GetDirectionInCurve() != 2) ||
                                 (vertex == first->GetEndVertex() && first->GetDirectionInCurve() == 2);
      m_startEdge = leavesForward ? first : second;
      m_endEdge = leavesForward ? second : first;
      UpdateGeometry(false, false);
      return;
    }
    // The stored ends already meet at this vertex, so the loosely closed curve is open there and
    // needs no further break.
    if (m_startEdge != nullptr && m_startEdge->GetSharedVertex(m_endEdge) == vertex) return;
  }
  // In a chain a, b, c, d broken between b and c with first = c, the loop moves c and d and stops
  // because d is an end. ResetEnds(b) then finds a and b for this curve, and ResetEnds(c) finds c
  // and d for the new one.
  CCurve* piece = NewEmptyOfSameKind();
  CEdge* edge = first;
  CVertex* from = vertex;
  bool emptied = false;
  for (int64_t step = 0, limit = WalkLimit(); edge != nullptr && step < limit; ++step) {
    // The far vertex is taken before the edge changes curve. NextEdgeAt then passes over edges
    // already moved, as they no longer name this curve.
    CVertex* next = edge->GetOtherVertex(from);
    emptied = DropReference();
    edge->SetCurve(piece);
    if (edge == m_startEdge || edge == m_endEdge || emptied) break;
    edge = NextEdgeAt(edge, next);
    from = next;
  }
  if (emptied) {
    // Every edge went to the new piece.
    Erase();
  } else {
    ResetEnds(second);
    UpdateGeometry(false, false);
  }
  piece->ResetEnds(first);
  piece->UpdateGeometry(false, false);
}

// Finds both ends from one edge: first backward to the start, then forward from the other vertex
// to the end. The counting form accepts only unique neighbours, stores the count and returns it if
// exactly that many edges were walked. Otherwise it returns 0, and the ends may be null or only
// partly set by then. The other form returns 0 in every case, so its result says nothing.
template <bool Counting>
int32_t CCurve::AnchorEnds(CEdge* edge, int32_t count) {
  SetChanged();
  m_startEdge = m_endEdge = nullptr;
  const auto next = [&](const CEdge* from, const CVertex* at) {
    return Counting ? UniqueNextEdgeAt(from, at) : NextEdgeAt(from, at);
  };
  const int64_t limit = Counting ? int64_t{count} : WalkLimit();
  int64_t walked = 1;
  CEdge* hard = nullptr;
  CVertex* p = BackwardVertex(edge);
  CVertex* const q = edge->GetOtherVertex(p);
  CEdge* current = edge;
  bool closed = false;
  for (;;) {
    if (p == nullptr) {
      m_startEdge = current;
      break;
    }
    // Remembers the first edge, going backward, at whose vertex a foreign edge that is not soft
    // joins. It matters for a ring alone, which has no natural start.
    if (hard == nullptr && p->GetNumEdges() != 2) {
      for (const CEdge* other : p->GetEdgeList()) {
        if (other != nullptr && !NamesCurve(other, this) && !other->IsSoft()) {
          hard = current;
          break;
        }
      }
    }
    // Coming back to the other vertex of the first edge closes the ring. For a ring of three edges
    // this happens with walked at 3, so the forward walk is not needed.
    if (p == q) {
      closed = true;
      break;
    }
    CEdge* following = next(current, p);
    if (following == nullptr) {
      m_startEdge = current;
      break;
    }
    if (++walked > limit) return 0;
    current = following;
    p = following->GetOtherVertex(p);
  }
  if (!closed) {
    CEdge* last = edge;
    for (CVertex* v = q; v != nullptr;) {
      CEdge* following = next(last, v);
      if (following == nullptr) break;
      if (++walked > limit) return 0;
      last = following;
      v = following->GetOtherVertex(v);
    }
    m_endEdge = last;
  } else {
    // The seam of a ring goes to the vertex with the foreign edge if there was one, else to the
    // given edge. The end edge is the neighbour behind the start.
    m_startEdge = hard != nullptr ? hard : edge;
    m_endEdge = next(m_startEdge, BackwardVertex(m_startEdge));
  }
  if (!Counting) return 0;
  if (walked != count) return 0;
  m_edgeCount = count;
  return count;
}

// Finds the ends again but leaves the count as it is, in contrast to RebuildEnds.
void CCurve::ResetEnds(CEdge* edge) {
  if (edge == nullptr) return;
  AnchorEnds<false>(edge, 0);
  UpdateGeometry(true, false);
}

// A null edge or a count below 1 returns 0 before anything is changed; after that point the old
// ends are gone even if the walk fails.
int32_t CCurve::RebuildEnds(CEdge* edge, int32_t count) {
  if (edge == nullptr || count <= 0) return 0;
  return AnchorEnds<true>(edge, count);
}

// Answers false when the edges form one chain or ring that fits the stored ends, correcting the
// count on the way. Otherwise it moves edges to new plain curves, appends those to the list and
// answers true; this curve is erased if its count runs out.
bool CCurve::SplitIfBroken(std::vector<CCurve*>& newCurves) {
  CEntitySet collected;
  const size_t k = m_startEdge != nullptr ? CollectEdgesFrom(m_startEdge->GetStartVertex(), collected) : 0;
  bool stopped = false;
  CEdge* ends[2] = {nullptr, nullptr};
  int32_t endCount = 0;
  for (CEntity* entity : collected) {
    auto* edge = static_cast<CEdge*>(entity);
    for (CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
      int32_t own = 0;
      if (vertex != nullptr) {
        for (const CEdge* candidate : vertex->GetEdgeList()) own += NamesCurve(candidate, this) ? 1 : 0;
      }
      // A sound chain has one or two own edges at a vertex and at most two loose ends. A fork, a
      // third loose end or a vertex without edges settles the matter, so the search stops.
      if (vertex == nullptr || !vertex->HasEdges() || own > 2 || (own == 1 && endCount == 2)) {
        stopped = true;
        break;
      }
      // A one-edge curve enters the same edge twice, which still matches because its start and end
      // edge are the same. A ring enters none.
      if (own == 1) ends[endCount++] = edge;
    }
    if (stopped) break;
  }
  const bool endsMatch = (ends[0] == m_startEdge && ends[1] == m_endEdge) || (ends[0] == m_endEdge && ends[1] == m_startEdge);
  const bool broken = stopped || (endCount > 0 && !endsMatch);
  if (!broken) {
    if (static_cast<int64_t>(k) != m_edgeCount) {
      SetChanged();
      m_edgeCount = static_cast<int32_t>(k);
    }
    return false;
  }

  SetChanged();
  std::vector<CEntity*> order(collected.begin(), collected.end());
  std::unordered_set<const CEdge*> remaining;
  remaining.reserve(order.size());
  for (CEntity* entity : order) remaining.insert(static_cast<CEdge*>(entity));
  bool emptied = false;
  const int64_t limit = static_cast<int64_t>(order.size()) + 1;
  for (CEntity* entity : order) {
    auto* seed = static_cast<CEdge*>(entity);
    if (!remaining.contains(seed)) continue;
    // Back to the end of the chain the seed lies in.
    CEdge* chainEnd = seed;
    CVertex* back = seed->GetStartVertex();
    for (int64_t step = 0; back != nullptr && step < limit; ++step) {
      CEdge* state = chainEnd;
      // Steps back while exactly one other edge of this curve, not yet taken, joins here.
      // CountEdgesAt puts that edge into state, and the step limit ends the walk on a ring.
      if (CountEdgesAt(back, state) != 1 || !remaining.contains(state)) break;
      chainEnd = state;
      back = state->GetOtherVertex(back);
    }
    auto* piece = new CCurve;
    piece->m_startEdge = chainEnd;
    CEdge* current = chainEnd;
    CVertex* ahead = chainEnd->GetOtherVertex(back);
    for (int64_t step = 0; step < limit; ++step) {
      remaining.erase(current);
      // DropReference stands first in the condition so that the count still falls for later edges
      // once emptied is true.
      emptied = DropReference() || emptied;
      current->SetCurve(piece);
      piece->m_endEdge = current;
      // The chain goes on only through a vertex with exactly two edges, whatever they belong to,
      // so other geometry joining there also ends the piece.
      if (ahead == nullptr || ahead->GetNumEdges() != 2) break;
      CEdge* following = ahead->GetOtherEdge(current);
      if (!NamesCurve(following, this) || !remaining.contains(following)) break;
      ahead = following->GetOtherVertex(ahead);
      current = following;
    }
    piece->m_startEdge->ClearDirectionCache();
    piece->m_endEdge->ClearDirectionCache();
    newCurves.push_back(piece);
  }
  if (emptied) Erase();
  return true;
}

// Clears the curve pointer on edges found in the component, in the model's component definitions
// and in components nested in them. The visited set keeps a component reached by several ways from
// being searched twice.
void CCurve::DetachFromComponent(CComponentBase* component) {
  if (component == nullptr) return;
  std::unordered_set<const CComponentBase*> visited;
  std::vector<CComponentBase*> pending{component};
  CModelContext* model = component->GetModel() != nullptr ? component->GetModel() : GetActiveModel();
  if (model != nullptr) {
    if (CComponentBase* root = model->GetRootComponent()) root->GetComponentDefinitions(pending);
  }
  while (!pending.empty()) {
    CComponentBase* current = pending.back();
    pending.pop_back();
    if (current == nullptr || !visited.insert(current).second) continue;
    std::unique_ptr<IEntityIterator> entities(current->NewIterator());
    if (!entities) continue;
    for (CEntity* entity = nullptr; entities->Next(entity);) {
      if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(entity)) {
        if (edge->GetCurve() == this) {
          edge->SetChanged();
          edge->SetCurve(nullptr);
        }
      } else if (auto* held = dynamic_cast<CComponentBase*>(entity)) {
        pending.push_back(held);
      }
    }
  }
}

// Frees the edges from the curve and then erases it; the edges themselves stay. The order matters:
// the pointers must be cleared while the curve still exists, and the count is set to 0 directly
// because the edges are released without DropReference.
void CCurve::Dissolve() {
  auto* component = dynamic_cast<CComponentBase*>(GetParent());
  if (component == nullptr) {
    if (CModelContext* model = GetActiveModel()) component = model->GetRootComponent();
  }
  DetachFromComponent(component);
  // Edges that no component lists (or a curve without component) must not keep the pointer
  // once the curve is gone.
  CEntitySet reachable;
  for (CEdge* end : {m_startEdge, m_endEdge}) {
    // Dissolve also serves the validity check when an end is not really an edge, so the type is
    // tested before the pointer is used as one.
    if (end == nullptr || !end->IsKindOf(&CEdge::s_runtimeClass)) continue;
    // The end is added by itself, since the walk finds edges through vertex lists and would miss
    // one whose vertices are null or do not list it.
    if (NamesCurve(end, this)) reachable.Insert(end);
    CollectEdgesFrom(end->GetStartVertex(), reachable);
    CollectEdgesFrom(end->GetEndVertex(), reachable);
  }
  for (CEntity* entity : reachable) {
    auto* edge = static_cast<CEdge*>(entity);
    if (edge->GetCurve() != this) continue;
    edge->SetChanged();
    edge->SetCurve(nullptr);
  }
  SetChanged();
  m_edgeCount = 0;
  Erase();
}

// Returns the curve to use from now on: this one if it is not circular, else a new arc curve that
// has taken over the edges. Callers must go on with the result, as this curve is erased when its
// count runs out.
CCurve* CCurve::ConvertToArcIfCircular() {
  std::vector<CVertex*> vertices;
  if (m_edgeCount <= 1 || GetVertices(vertices) < 3 ||
      std::find(vertices.begin(), vertices.end(), nullptr) != vertices.end()) {
    return this;
  }
  // The arc is laid through the first, middle and last vertex; with five vertices the middle one
  // is index 2. The loop then requires the rest to lie in its plane and at its radius within
  // tolerance.
  const kestor::geometry::CArc3d arc(vertices.front()->GetPosition(), vertices[vertices.size() / 2]->GetPosition(),
                                     vertices.back()->GetPosition());
  for (const CVertex* vertex : vertices) {
    const CPoint3d& p = vertex->GetPosition();
    if (arc.plane.Distance(p) > LengthTolerance || std::fabs(p.Distance(arc.center) - arc.radius) > LengthTolerance) return this;
  }
  std::vector<CEdge*> edges;
  GetEdges(edges);
  auto* converted = new CArcCurve(arc.center, arc.xaxis, arc.Normal(), arc.start, arc.end);
  SetChanged();
  bool emptied = false;
  for (CEdge* edge : edges) {
    emptied = DropReference() || emptied;
    edge->SetCurve(converted);
  }
  converted->SetStartEdge(edges.front());
  converted->SetEndEdge(edges.back());
  if (emptied) Erase();
  return converted;
}

// Moves the two edges to a temporary vertex at the same position, breaks the curve there and moves
// them back. During the break just these two edges meet at that vertex, so others at the original
// vertex cannot steer the walks or the choice of a ring's start.
void CCurve::BreakAtNewVertex(CVertex* vertex, CEdge* first, CEdge* second) {
  if (vertex == nullptr || first == nullptr || second == nullptr) return;
  // A placeholder keeps the vertex from going while its two edges are away.
  vertex->AddEdge(nullptr, false);
  auto* away = new CVertex(vertex->GetPosition());
  const auto move = [](CEdge* edge, CVertex* from, CVertex* to) {
    if (edge->GetStartVertex() == from) {
      edge->SetStartVertex(to, false);
    } else if (edge->GetEndVertex() == from) {
      edge->SetEndVertex(to, false);
    }
  };
  move(first, vertex, away);
  move(second, vertex, away);
  BreakAtVertex(away, first, second);
  move(first, away, vertex);
  // The second move lets the new vertex go.
  move(second, away, vertex);
  vertex->RemoveEdge(nullptr, false);
}

// --- validity ------------------------------------------------------------------------------------

namespace {
// Every edge of a curve checks its curve (without a cache, so a valid result is never kept): a
// curve of n edges would cost n walks of n edges. While nothing changes within one run, a curve
// found valid in a mode that repairs nothing is not checked again; a valid check appends nothing.
class ValidCurveMemo {
 public:
  bool Holds(const CCurve* curve, int32_t mode, const ValidityCache* cache) const {
    if (mode == kValidityRepair || !Current(mode, cache)) return false;
    auto found = m_valid.find(curve);
    // Plain stores of the ends and the count change no generation: they are compared too.
    return found != m_valid.end() && found->second == State::Of(curve);
  }
  // A change of cache, mode or either generation drops the results kept so far before the new one
  // is stored, so entries from different situations do not mix.
  void Remember(const CCurve* curve, int32_t mode, const ValidityCache* cache) {
    if (mode == kValidityRepair) return;
    if (!Current(mode, cache)) {
      m_cache = cache;
      m_mode = mode;
      m_changes = GetEntityChangeGeneration();
      m_lists = VertexEdgeListGeneration();
      m_valid.clear();
    }
    m_valid[curve] = State::Of(curve);
  }

 private:
  struct State {
    const CEdge* start;
    const CEdge* end;
    int32_t count;
    static State Of(const CCurve* curve) { return {curve->GetStartEdge(), curve->GetEndEdge(), curve->GetEdgeCount()}; }
    bool operator==(const State&) const = default;
  };

  bool Current(int32_t mode, const ValidityCache* cache) const {
    return cache == m_cache && mode == m_mode && m_changes == GetEntityChangeGeneration() &&
           m_lists == VertexEdgeListGeneration();
  }
  const ValidityCache* m_cache = nullptr;
  int32_t m_mode = -1;
  uint64_t m_changes = 0;
  uint64_t m_lists = 0;
  std::unordered_map<const CCurve*, State> m_valid;
};

ValidCurveMemo& ValidCurves() {
  static ValidCurveMemo memo;
  return memo;
}
}  // namespace

// With checks switched off the memo is neither asked nor filled, so a skipped check cannot later
// pass as a real one.
bool CCurve::IsKnownValid(int32_t mode, const ValidityCache* cache) const {
  return !IsValiditySkipped() && ValidCurves().Holds(this, mode, cache);
}

void CCurve::RememberValid(int32_t result, int32_t mode, const ValidityCache* cache) const {
  if (result == kValid && !IsValiditySkipped()) ValidCurves().Remember(this, mode, cache);
}

int32_t CCurve::RunCurveCheck(int32_t mode, ValidityCache* cache, bool& erased) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CCurve", cache, false, [&] { return CheckEntityTests(mode, cache); },
      [&] { return CheckOwn(mode, cache, erased); });
}

int32_t CCurve::CheckValidity(int32_t mode, ValidityCache* cache) {
  if (IsKnownValid(mode, cache)) return kValid;
  bool erased = false;
  const int32_t result = RunCurveCheck(mode, cache, erased);
  // A repair may have erased the curve.
  if (!erased) RememberValid(result, mode, cache);
  return result;
}

// Tests go from the ends outward, because later ones follow pointers that earlier ones have
// checked. Problems that dissolve or split the curve end the check at once, with kValid after the
// fix; a wrong parent can be put right in place and the check goes on.
int32_t CCurve::CheckOwn(int32_t mode, ValidityCache* cache, bool& erased) {
  int32_t result = kValid;
  const auto name = [this] { return GetDisplayName(); };
  // A problem whose fix dissolves the curve: answers 0 after the fix, else 1.
  const auto dissolving = [&](const char* line) {
    AppendValidityProblem(line, name().c_str());
    if (!ReportValidityFixOrEndLine(this, mode)) return kRepairable;
    erased = true;
    Dissolve();
    return kValid;
  };
  if (m_startEdge == nullptr || m_endEdge == nullptr) {
    // Saving checks less, but never follows a null end.
    if (mode == kValidityReportForSave) {
      AppendValidityProblem("The start or end edge for %s is NULL", name().c_str());
      AppendValidityText(kestor::utils::kestor_ustring(u"\n"));
      return kRepairable;
    }
    return dissolving("The start or end edge for %s is NULL");
  }
  if (mode != kValidityReportForSave) {
    if (!m_startEdge->IsKindOf(&CEdge::s_runtimeClass) || !m_endEdge->IsKindOf(&CEdge::s_runtimeClass)) {
      return dissolving("The start or end edge for %s is not valid");
    }
    if (m_startEdge->GetCurve() != this || m_endEdge->GetCurve() != this) {
      return dissolving("The start or end edge for %s is not on the curve");
    }
  }
  // The end edges are checked only when there is a cache. An edge checks its curve without one, so
  // the null cache stops the two from calling each other without end.
  if (cache != nullptr) {
    for (CEdge* edge : {m_startEdge, m_endEdge}) {
      if (MergeChildValidity(edge->CheckValidity(mode, cache), result)) return result;
    }
  }
  if (mode != kValidityReportForSave) {
    CEntity* edgeParent = m_startEdge->GetParent();
    const char* parentLine = GetParent() == nullptr ? "Parent for %s is NULL"
                             : GetParent() != edgeParent ? "Parent for %s is different than edge parent"
                                                         : nullptr;
    if (parentLine != nullptr) {
      AppendValidityProblem(parentLine, name().c_str());
      if (ReportValidityFixOrEndLine(this, mode)) {
        SetChanged();
        SetParent(edgeParent);
      } else {
        result = CombineValidityResults(result, kRepairable);
      }
    }
    if (GetStartVertex() == nullptr || GetEndVertex() == nullptr) {
      return dissolving("The start or end vertex for %s is NULL");
    }
    CEntitySet edges;
    // The edges are counted from the start vertex, side branches included. A stored count of 3
    // with two connected edges fails, and so does a branch the count does not know of.
    if (static_cast<int64_t>(CollectEdgesFrom(GetStartVertex(), edges)) != m_edgeCount || m_edgeCount < 1) {
      return dissolving("The reference count for %s is incorrect");
    }
    std::unordered_set<const CVertex*> seen;
    seen.reserve(edges.GetSize() + 1);
    for (CEntity* entity : edges) {
      auto* edge = static_cast<CEdge*>(entity);
      for (CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        // Neighbouring edges share vertices, so the set lets each vertex be tested once.
        if (vertex == nullptr || !seen.insert(vertex).second) continue;
        int32_t own = 0;
        for (const CEdge* candidate : vertex->GetEdgeList()) own += NamesCurve(candidate, this) ? 1 : 0;
        const bool tooMany = own > 2;
        if (!tooMany && !IsBranchingAt(vertex)) continue;
        AppendValidityProblem("The connectivity for %s is bad", name().c_str());
        if (!ReportValidityFixOrEndLine(this, mode)) return kRepairable;
        // Splitting moves every edge to new curves, which erases this one.
        erased = true;
        // Too many own edges can be sorted into separate chains, so the curve is split. When
        // foreign geometry makes the branch, the curve is dissolved instead.
        if (tooMany) {
          std::vector<CCurve*> pieces;
          SplitIfBroken(pieces);
        } else {
          Dissolve();
        }
        return kValid;
      }
    }
  }
  // This part also runs when saving, where a null vertex has not been ruled out and is passed
  // over. The vertices are checked without the cache, so an invalid result is entered into it here
  // by hand.
  for (CVertex* vertex : {GetStartVertex(), GetEndVertex()}) {
    if (vertex == nullptr) continue;
    const int32_t vertexResult = vertex->CheckValidity(mode, nullptr);
    if (vertexResult >= kInvalid) {
      SetValidityResult(vertex, vertexResult, cache);
      return vertexResult;
    }
    if (vertexResult == kRepairable) result = CombineValidityResults(result, kRepairable);
  }
  return result;
}
