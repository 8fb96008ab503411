/*
 * Keeps a vertex's position and edge list in step with the curves, loops and faces around it while
 * edges are added, removed, merged, healed or checked. Editing methods call SetChanged before they
 * alter anything, then advance the global edge-list or position generation so that results
 * computed from the old state can be recognised as stale. Faces are reached from the edge list
 * through each edge's uses and their loops; both the bounds reset and the face and loop
 * enumerators take that path. The validity check walks the same list and, in a repairing mode,
 * removes bad entries from it.
 */
#include "Vertex.h"

#include "Arc3d.h"
#include "Archive.h"
#include "EntityRecord.h"
#include "ComponentBase.h"
#include "Edge.h"
#include "Line3d.h"
#include "EntitySet.h"
#include "PlaneFromPoints.h"
#include "Tolerance.h"
#include "Validity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CVertex, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_POOLED_ALLOCATION(CVertex)

// The check run's mark sits in the edge list's tail padding.
static_assert(sizeof(CVertex) == sizeof(CEntity) + sizeof(CPoint3d) + sizeof(CPointerList<CEdge>));

namespace {
using kestor::geometry::LengthTolerance;

// Whether an edge occurs twice. Every vertex of a model is checked on each load and almost none
// has a repeat, so the usual few edges are compared in place and only a long list is sorted.
bool HasRepeatedEdge(const CPointerList<CEdge>& edges) {
  const uint32_t count = edges.GetCount();
  // At 16 entries this is at most 120 comparisons and no allocation.
  if (count <= 16) {
    // Each entry against the ones before it, read once.
    for (uint32_t i = 1; i < count; ++i) {
      const CEdge* edge = edges[i];
      // Null entries are not repeats of each other; the sorted branch skips them as well.
      if (edge == nullptr) continue;
      for (uint32_t j = 0; j < i; ++j) {
        if (edges[j] == edge) return true;
      }
    }
    return false;
  }
  // Sorting a copy brings equal pointers side by side and leaves the vertex's own edge order as it
  // was.
  std::vector<const CEdge*> sorted(edges.begin(), edges.end());
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    if (sorted[i] != nullptr && sorted[i] == sorted[i + 1]) return true;
  }
  return false;
}
}  // namespace


// A vertex takes its edge list with it when it goes, so whatever was indexed over edge lists has
// to see a new generation even though no list was edited.
CVertex::~CVertex() { ++vertex_edge_list_detail::g_generation; }

bool CEnumVertex::Next(CVertex*&) { return false; }

// The check mark is not in this list, so the copy starts with 0 and has to be checked itself.
CVertex::CVertex(const CVertex& other) : CEntity(other), m_position(other.m_position), m_edges(other.m_edges) {
  ResetFaceBounds();
}

CEntity* CVertex::Clone() const { return new CVertex(*this); }
bool CVertex::SupportsPersistentId() const { return true; }
int32_t CVertex::GetClassId() const { return kClassVertex; }

CEntity* CVertex::GetParent() const {
  if (CEntity* own = CEntity::GetParent()) return own;
  for (const CEdge* edge : m_edges) {
    if (edge != nullptr && edge->GetParent() != nullptr) return edge->GetParent();
  }
  return nullptr;
}

// Only the position goes through the archive here, not the edge list; an edge being read registers
// itself through AddReadEdge.
void CVertex::Serialize(CArchive& archive) {
  SerializeEntityFields(archive);
  if (archive.IsStoring()) {
    archive.WritePoint3d(m_position);
  } else {
    archive.ReadPoint3d(m_position);
    ++vertex_edge_list_detail::g_positionGeneration;
  }
}

bool CVertex::Erase() {
  SetChanged();
  for (CEdge* edge : m_edges) {
    if (edge != nullptr) edge->ForgetVertex(this);
  }
  return CEntity::Erase();
}

void CVertex::Transform(const kestor::geometry::CTransformation3d& transformation) {
  SetChanged();
  m_position = transformation.TransformedPoint(m_position);
  ++vertex_edge_list_detail::g_positionGeneration;
  ResetFaceBounds();
  InvalidateContainerBounds(this);
}

// Swapping leaves the previous state in the other entity, so a second call with it brings that
// state back. Position and list both change, hence both generations move. The bounds are reset
// after the swap and so reach the faces around the edges the vertex has now.
void CVertex::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* vertex = kestor::mfc::DynamicDowncast<CVertex>(&other)) {
    std::swap(m_position, vertex->m_position);
    m_edges.Swap(vertex->m_edges);
    ++vertex_edge_list_detail::g_generation;
    ++vertex_edge_list_detail::g_positionGeneration;
    ResetFaceBounds();
    InvalidateContainerBounds(this);
  }
}

void CVertex::SetPosition(const CPoint3d& position) {
  SetChanged();
  m_position = position;
  ++vertex_edge_list_detail::g_positionGeneration;
  ResetFaceBounds();
  InvalidateContainerBounds(this);
}

// --- queries -------------------------------------------------------------------------------------

uint32_t CVertex::IndexOfEdge(const CEdge* edge) const noexcept {
  const int32_t index = m_edges.Find(edge);
  return index < 0 ? kNoIndex : static_cast<uint32_t>(index);
}

CEdge* CVertex::FindEdgeTo(const CVertex* vertex) const {
  for (CEdge* edge : m_edges) {
    if (edge != nullptr && edge->UsesVertex(vertex)) return edge;
  }
  return nullptr;
}

// Answers the first entry that differs from the given edge, which is unambiguous only at a vertex
// with two edges. A null entry counts as different and comes back as null.
CEdge* CVertex::GetOtherEdge(const CEdge* edge) const {
  for (CEdge* listed : m_edges) {
    if (listed != edge) return listed;
  }
  return nullptr;
}

// The count runs on past two, so that a third edge in a curve makes the answer false. The out
// parameters may be set even then: with three such edges they hold the first two.
bool CVertex::GetCurveEdgePair(CEdge*& first, CEdge*& second) const {
  first = second = nullptr;
  int32_t inCurves = 0;
  for (CEdge* edge : m_edges) {
    if (edge == nullptr || edge->GetCurve() == nullptr) continue;
    if (inCurves == 0) first = edge;
    if (inCurves == 1) second = edge;
    ++inCurves;
  }
  // The count is tested first because with fewer than two edges in curves at least one of the
  // pointers is null.
  return inCurves == 2 && first->GetCurve() == second->GetCurve();
}

CEdgeUseBase* CVertex::FindEdgeUseInFace(const CFaceBase* face) const {
  for (const CEdge* edge : m_edges) {
    if (edge == nullptr) continue;
    if (CEdgeUseBase* use = edge->FindEdgeUseInFace(face)) return use;
  }
  return nullptr;
}

CEdgeUseBase* CVertex::FindEdgeUseInLoop(const CLoopBase* loop) const {
  for (const CEdge* edge : m_edges) {
    if (edge == nullptr) continue;
    if (CEdgeUseBase* use = edge->FindEdgeUseInLoop(loop)) return use;
  }
  return nullptr;
}

bool CVertex::IsUsedByFace(const CFaceBase* face) const { return FindEdgeUseInFace(face) != nullptr; }

int32_t CVertex::GetNumFaces() const { return static_cast<int32_t>(CEnumFaceVertex(*this).GetSize()); }
int32_t CVertex::GetNumLoops() const { return static_cast<int32_t>(CEnumLoopVertex(*this).GetSize()); }
// These three hand the caller an object allocated with new. The edge enumerator points into
// m_edges and must not outlive the vertex; the face and loop ones hold their own snapshot.
CEnumEdge* CVertex::NewEdgeEnumerator() const { return new CEnumEdgeArray(m_edges); }
CEnumFace* CVertex::NewFaceEnumerator() const { return new CEnumFaceVertex(*this); }
CEnumLoop* CVertex::NewLoopEnumerator() const { return new CEnumLoopVertex(*this); }

// --- changes -------------------------------------------------------------------------------------

uint16_t CVertex::AddEdge(CEdge* edge, bool splitCurves) {
  SetChanged();
  if (splitCurves && !m_edges.IsEmpty()) {
    CEdge* first = nullptr;
    CEdge* second = nullptr;
    // The break has to come before the append: once the new edge is listed, and lies in a curve
    // itself, three edges would be in curves and the pair would no longer be recognised.
    if (GetCurveEdgePair(first, second)) first->GetCurve()->BreakAtVertex(this, first, second);
  }
  // The list is not searched first, so an edge added twice is listed twice. A refused append
  // changes nothing and leaves the generation alone.
  if (m_edges.Append(edge)) ++vertex_edge_list_detail::g_generation;
  return m_edges.GetCount();
}

void CVertex::AddReadEdge(CEdge* edge, bool quiet) {
  if (quiet) {
    NoteQuietChange();
  } else {
    SetChanged();
  }
  if (m_edges.Append(edge)) ++vertex_edge_list_detail::g_generation;
}

void CVertex::RemoveEdge(CEdge* edge, bool joinArcs) {
  SetChanged();
  const int32_t index = m_edges.Find(edge);
  if (index >= 0) {
    m_edges.RemoveAt(static_cast<uint32_t>(index));
    ++vertex_edge_list_detail::g_generation;
  }
  // The join follows the removal, so the edge that leaves has no say in whether the remaining ones
  // allow it. It is tried even when the edge was not listed.
  if (joinArcs && !m_edges.IsEmpty()) JoinArcs();
}

// Works in three stages: it finds the two arcs among the edges, compares their geometry and
// direction, then moves the edges of the second onto the first. Each early return comes before the
// first modification, so a refused join leaves both arcs as they were.
void CVertex::JoinArcs() {
  CCurveBase* arcs[2] = {nullptr, nullptr};
  CEdge* firstArcEdge = nullptr;
  int32_t found = 0;
  for (CEdge* edge : m_edges) {
    if (edge == nullptr) return;
    CCurveBase* curve = edge->GetCurve();
    if (curve != nullptr && curve->GetClassId() == kClassArcCurve && curve->GetEdgeCount() != 0) {
      // A third arc edge is counted but not stored, which keeps the index within the array and
      // makes the test for exactly two fail below.
      if (found < 2) arcs[found] = curve;
      if (found == 0) firstArcEdge = edge;
      ++found;
    } else if (!edge->IsSoft()) {
      return;
    }
  }
  CCurveBase* a = arcs[0];
  CCurveBase* b = arcs[1];
  // Two edges of the same arc give a == b: there is nothing to join.
  if (found != 2 || a == b) return;
  const kestor::geometry::CArc3d* arcA = a->GetArc();
  const kestor::geometry::CArc3d* arcB = b->GetArc();
  if (arcA == nullptr || arcB == nullptr) return;
  if (!arcA->plane.IsEqual(arcB->plane, false, LengthTolerance)) return;
  if (!arcA->center.IsEqual(arcB->center, LengthTolerance)) return;
  // Each point of B is compared with the point of A at the same angle. With radii 4 and 5 around
  // one center the first pair is already 1 apart. The second point, a quarter turn on, refuses
  // shapes that agree in one direction only.
  for (double angle : {0.0, std::numbers::pi / 2}) {
    const CPoint3d onB = arcB->PointAt(angle);
    if (!arcA->PointAt(arcA->AngleOf(onB)).IsEqual(onB, LengthTolerance)) return;
  }
  // Here the orientation of the planes counts. Arcs turning the same way continue each other when
  // one ends where the other starts; arcs turning opposite ways do so when both start or both end
  // at this vertex.
  if (arcA->plane.IsEqual(arcB->plane, true, LengthTolerance)) {
    const bool chained = (a->GetStartVertex() == this && b->GetEndVertex() == this) ||
                         (a->GetEndVertex() == this && b->GetStartVertex() == this);
    if (!chained) return;
  } else {
    const bool sameEnds = (a->GetStartVertex() == this && b->GetStartVertex() == this) ||
                          (a->GetEndVertex() == this && b->GetEndVertex() == this);
    if (!sameEnds) return;
  }
  a->SetChanged();
  b->SetChanged();
  // The edges are collected first because the loop takes them away from B one by one. B must not
  // be used after the loop.
  std::vector<CEdge*> moved;
  b->GetEdges(moved);
  for (CEdge* edge : moved) {
    edge->SetCurve(a);
    // The last reference erases B.
    b->RemoveEdgeReference();
  }
  a->ResetEnds(firstArcEdge);
  a->UpdateGeometry(true, false);
}

void CVertex::Merge(CVertex* other) {
  if (other == nullptr || other == this || !m_position.IsEqual(other->m_position, LengthTolerance)) return;
  // Back references are redirected while the other vertex still exists, since both ways out of
  // this method can erase it.
  NotifyBackReferences(other, kBackRefMerged, this);
  SetChanged();
  // Without edges no move below would bring about the erasure, so it is done directly.
  if (!other->HasEdges()) {
    other->Erase();
    return;
  }
  // Counts down because each move takes entries out of the other list. One move may remove
  // several: if a list of three shrinks to one after index 2, index 1 is skipped by the test below
  // and index 0 still gets its turn.
  for (uint32_t i = other->GetNumEdges(); i-- > 0;) {
    if (i >= other->GetNumEdges()) continue;
    CEdge* edge = other->GetEdge(i);
    if (edge == nullptr) continue;
    // Moving the last edge erases the other vertex.
    if (edge->GetStartVertex() == other) {
      edge->SetStartVertex(this, false);
    } else {
      edge->SetEndVertex(this, false);
    }
  }
}

// True can mean that this vertex has been erased, so a caller should not go on using it. The
// change is recorded even when nothing is healed.
bool CVertex::Heal(CComponentBase* component, bool allowJoin) {
  SetChanged();
  if (!HasEdges()) {
    Erase();
    return true;
  }
  if (!allowJoin || GetNumEdges() != 2) return false;
  CEdge* first = GetEdge(0);
  CEdge* second = GetEdge(1);
  if (first == nullptr || second == nullptr || first == second) return false;
  const CVertex* p = first->GetOtherVertex(this);
  const CVertex* q = second->GetOtherVertex(this);
  // An edge without its other end is damage, not a straight run through the vertex.
  if (p == nullptr || q == nullptr || p == this || q == this || p == q) return false;
  // The vertex must lie between the far ends, not merely on their line. With ends at (0,0,0) and
  // (10,0,0), a vertex at (4,0,0) qualifies, while (4,1,0) is off the line and (12,0,0) is where
  // the edges fold back.
  if (!kestor::geometry::IsPointOnSegment(p->GetPosition(), q->GetPosition(), m_position, LengthTolerance)) return false;
  return first->JoinAtVertex(second, this, component, true);
}

void CVertex::DetachCurves() {
  // Walks a copy, so the loop does not depend on m_edges staying as it is while curves lose their
  // references.
  for (CEdge* edge : std::vector<CEdge*>(m_edges.begin(), m_edges.end())) {
    if (edge == nullptr) continue;
    if (CCurveBase* curve = edge->GetCurve()) {
      // The edge lets go of the curve before the reference is given up, because the last reference
      // erases the curve and the edge would be left pointing at it.
      edge->SetCurve(nullptr);
      curve->RemoveEdgeReference();
    }
  }
}

void CVertex::ResetFaceBounds() {
  // Straight from the edge uses: a face met twice is reset twice, which changes nothing, where a
  // list of the distinct faces would cost an allocation for every vertex moved.
  for (const CEdge* edge : m_edges) {
    if (edge == nullptr) continue;
    CEnumEdgeUseEdge uses(*edge);
    for (CEdgeUseBase* use = nullptr; uses.Next(use);) {
      CLoopBase* loop = use != nullptr ? use->GetLoop() : nullptr;
      if (CFaceBase* face = loop != nullptr ? loop->GetFace() : nullptr) face->ResetBounds();
    }
  }
}

// Takes the direction in which each edge leaves the vertex, skips those that leave the plane, and
// requires the rest to be parallel to the first one kept. The out parameter is written only on
// success; with no edge in the plane the answer is false.
bool CVertex::GetTangentInPlane(const CVector3d& normal, CUnitVector3d& direction) const {
  bool have = false;
  CUnitVector3d kept;
  for (const CEdge* edge : m_edges) {
    if (edge == nullptr) continue;
    CUnitVector3d away;
    const CCurveBase* curve = edge->GetCurve();
    const kestor::geometry::CArc3d* arc = curve != nullptr && curve->GetClassId() == kClassArcCurve ? curve->GetArc() : nullptr;
    // A circular arc leaves along its tangent. An arc with the polygon flag, like any other edge,
    // is taken along the straight line to its other vertex.
    if (arc != nullptr && curve->IsCircularArc() && !curve->GetPolygonFlag()) {
      const CUnitVector3d radial = CUnitVector3d::FromPoints(arc->center, m_position);
      // Normal cross radial points the way the arc runs: with normal (0,0,1) and the vertex at
      // (1,0,0) from the center it gives (0,1,0). At the arc's end vertex that leads out of the
      // arc, so it is turned round.
      CVector3d tangent = arc->Normal().CrossProduct(radial);
      if (curve->GetEndVertex() == this) tangent = -tangent;
      away = CUnitVector3d(tangent);
    } else {
      const CVertex* other = edge->GetOtherVertex(this);
      if (other == nullptr) continue;
      away = CUnitVector3d::FromPoints(m_position, other->GetPosition());
    }
    // The normal is used at the length it was given, so a longer one makes this test stricter.
    if (std::fabs(away.Dot(normal)) >= LengthTolerance) continue;
    if (!have) {
      kept = away;
      have = true;
    } else if (!kept.IsParallel(away)) {
      return false;
    }
  }
  if (have) direction = kept;
  return have;
}

// --- validity ------------------------------------------------------------------------------------

// Flattened: it runs for millions of entities, and the small tests it calls cost less inline
// than as calls.
[[gnu::flatten]] int32_t CVertex::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The valid result the cache keeps in the vertex, as the map's entry would answer it (a result
  // stored later in the map answers first).
  if (cache != nullptr && IsSettledIn(*cache) && !cache->contains(this)) return kValid;
  return RunValidityCheck(
      this, &s_runtimeClass, "CVertex", cache, false, [&] { return CheckEntityTests(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        bool moved = false;
        // Built only for a problem line: most entities have none.
        const auto name = [this] { return GetDisplayName(); };
        // Appends the problem line, then answers whether the caller has to make the repair now. If
        // not, the result drops to repairable; a problem that is repaired leaves the result as it
        // was.
        const auto repairable = [&](const char* line, auto&&... arguments) {
          AppendValidityProblem(line, arguments...);
          if (ReportValidityFixOrEndLine(this, mode)) return true;
          result = kRepairable;
          return false;
        };
        if (mode != kValidityReportForSave) {
          // The base-class call matters: CVertex::GetParent would answer the parent of an edge,
          // and an ordinary attached vertex would be reported.
          if (CEntity::GetParent() != nullptr && repairable("The parent for %s is not NULL", name().c_str())) {
            SetChanged();
            SetParent(nullptr);
          }
          if (!m_position.IsValid() && repairable("The position for %s is not valid", name().c_str())) {
            SetChanged();
            m_position = CPoint3d();
            ++vertex_edge_list_detail::g_positionGeneration;
            moved = true;
          }
        }
        bool nulled = false;
        bool marked = false;
        for (uint32_t i = 0; i < m_edges.GetCount(); ++i) {
          CEdge* edge = m_edges[i];
          // A null found here was in the list before the check and ends it as severely broken.
          // Only entries nulled by the repairs below are compacted away.
          if (edge == nullptr || !edge->IsKindOf<CEdge>()) {
            AppendValidityProblem("Edge %d attached to %s not a CEdge\n", static_cast<int32_t>(i), name().c_str());
            if (edge != nullptr) SetValidityResult(edge, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          // Whether the edge uses this vertex is asked only with a cache; a check without one
          // tests the entity alone. The call to repairable stands last because it writes the
          // problem line.
          if (cache != nullptr && mode != kValidityReportForSave && !edge->UsesVertex(this) &&
              repairable("%s references %s that does not use it", name().c_str(), edge->GetDisplayName().c_str())) {
            if (!marked) SetChanged();
            marked = true;
            // The entry is nulled, not removed, so the indexes of the entries still to be visited
            // do not shift.
            m_edges[i] = nullptr;
            nulled = true;
          }
        }
        // This test keeps the hash map, and its allocation, for lists that do hold a repeat.
        if (mode != kValidityReportForSave && m_edges.GetCount() > 1 && HasRepeatedEdge(m_edges)) {
          // Each entry against every later one, counted through a hash map: an entry that occurs
          // k times gives the lines of all its pairs, in entry order.
          std::unordered_map<const CEdge*, uint32_t> remaining;
          remaining.reserve(m_edges.GetCount());
          for (const CEdge* edge : m_edges) {
            if (edge != nullptr) ++remaining[edge];
          }
          for (uint32_t i = 0; i < m_edges.GetCount(); ++i) {
            CEdge* edge = m_edges[i];
            if (edge == nullptr) continue;
            uint32_t& later = remaining[edge];
            // After the decrement the count is the number of later occurrences. For A, B, A, A the
            // first A gives two lines, the third entry one and the last none: three lines for the
            // three pairs.
            --later;
            if (later == 0) continue;
            const kestor_ustring edgeName = edge->GetDisplayName();
            bool fixed = false;
            for (uint32_t k = 0; k < later; ++k) {
              // The call stands left of the || so that it runs for each pair; the other way round,
              // the lines after the first repair would be lost.
              fixed = repairable("%s references %s more than once", name().c_str(), edgeName.c_str()) || fixed;
            }
            if (fixed) {
              // The first occurrence stays, so the edge keeps its earliest place in the order.
              for (uint32_t j = i + 1; j < m_edges.GetCount(); ++j) {
                if (m_edges[j] == edge) m_edges[j] = nullptr;
              }
              later = 0;
              nulled = true;
            }
          }
        }
        // Both kinds of repair only left nulls behind. One pass closes the gaps in the old order,
        // and the generation moves once for all of them.
        if (nulled) {
          CPointerList<CEdge> kept;
          for (CEdge* edge : m_edges) {
            if (edge != nullptr) kept.Append(edge);
          }
          m_edges.Swap(kept);
          ++vertex_edge_list_detail::g_generation;
        }
        if (moved) {
          // A read computes each loop's convexity from its positions: the loops through the moved
          // vertex take theirs again now, so that what is written after the repair reads back
          // as written.
          CEnumLoopVertex loops(*this);
          for (CLoopBase* loop = nullptr; loops.Next(loop);) {
            if (CFaceBase* face = loop->GetFace()) {
              loop->UpdateConvexity(face->GetPlane().Normal(), false);
              face->ResetBounds();
            }
          }
        }
        return result;
      });
}

// --- enumerators ---------------------------------------------------------------------------------

bool CEnumEdgeArray::Next(CEdge*& edge) {
  // The count is read at each call, so an edge appended during the walk is still reached, while
  // removing an entry already passed makes the walk miss one. Null entries are handed out like the
  // others.
  if (m_index >= m_edges->GetCount()) return false;
  edge = (*m_edges)[m_index++];
  return true;
}

namespace {
// Visits the uses of each edge and collects what pick answers, in the order first met. A null
// answer is dropped, so the enumerators built on this never yield null.
template <class T, class Pick>
std::vector<T*> DistinctAround(const CVertex& vertex, Pick&& pick) {
  std::vector<T*> found;
  for (const CEdge* edge : vertex.GetEdgeList()) {
    if (edge == nullptr) continue;
    CEnumEdgeUseEdge uses(*edge);
    for (CEdgeUseBase* use = nullptr; uses.Next(use);) {
      T* item = pick(use);
      // Few faces meet at a vertex: a linear test is cheapest.
      if (item != nullptr && std::find(found.begin(), found.end(), item) == found.end()) found.push_back(item);
    }
  }
  return found;
}
}  // namespace

CEnumFaceVertex::CEnumFaceVertex(const CVertex& vertex)
    : m_faces(DistinctAround<CFaceBase>(vertex, [](CEdgeUseBase* use) {
        CLoopBase* loop = use->GetLoop();
        return loop != nullptr ? loop->GetFace() : nullptr;
      })) {}

bool CEnumFaceVertex::Next(CFaceBase*& face) {
  if (m_cursor >= m_faces.size()) return false;
  face = m_faces[m_cursor++];
  return true;
}

CEnumLoopVertex::CEnumLoopVertex(const CVertex& vertex)
    : m_loops(DistinctAround<CLoopBase>(vertex, [](CEdgeUseBase* use) { return use->GetLoop(); })) {}

bool CEnumLoopVertex::Next(CLoopBase*& loop) {
  if (m_cursor >= m_loops.size()) return false;
  loop = m_loops[m_cursor++];
  return true;
}

CEnumVertexSet::CEnumVertexSet(const CEntitySet& set) : m_set(&set) { Reset(); }

// Reads the set again, so members added since the last snapshot appear. Reset of the face and loop
// enumerators only rewinds.
void CEnumVertexSet::Reset() {
  m_members.clear();
  m_set->ToVector(m_members);
  m_cursor = 0;
}

// The end is told by the return value alone: a member that is no vertex gives true with a null
// pointer, and a loop that stops at null would miss the rest.
bool CEnumVertexSet::Next(CVertex*& vertex) {
  if (m_cursor >= m_members.size()) {
    vertex = nullptr;
    return false;
  }
  vertex = kestor::mfc::DynamicDowncast<CVertex>(m_members[m_cursor++]);
  return true;
}

// One enumerator serves both loops and is not reset between them: the first feeds points until the
// fit needs no more, the second measures only the vertices after that.
int32_t FitPlaneToVertices(CEnumVertex& vertices, kestor::geometry::CPlane3d& plane) {
  kestor::geometry::CPlaneFromPoints fit;
  CVertex* vertex = nullptr;
  bool spanned = false;
  while (vertices.Next(vertex)) {
    if (vertex == nullptr) continue;
    if (!fit.AddPoint(vertex->GetPosition())) {
      spanned = true;
      break;
    }
  }
  if (!spanned) return 1;
  if (!fit.GetPlane(plane)) return 2;
  // If the first three vertices settle the plane z = 0, a fourth at height 0.5 gives 3. The plane
  // is already filled in by then, so callers must go by the return value.
  while (vertices.Next(vertex)) {
    if (vertex != nullptr && plane.Distance(vertex->GetPosition()) >= LengthTolerance) return 3;
  }
  return 0;
}
