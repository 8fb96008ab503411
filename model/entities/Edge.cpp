/*
 * Ties two vertices, an optional curve and a ring of edge uses into one edge, and keeps those
 * links consistent while edges are built, changed, read, checked and erased. Vertices list the
 * edges that meet at them, so changing an end goes through SetVertex, which updates both sides.
 * Faces and loops are reached through the ring that starts at m_firstUse, and enumerators walk the
 * same ring. Reading records each edge that has a curve in CurveCheckList, and Resolve later keeps
 * or drops whole curves from those records. CheckValidity tests the links in turn and relies on
 * process-wide helpers that remember work done for vertices of many edges.
 */
#include "Edge.h"

#include "Archive.h"
#include "ComponentBase.h"
#include "EntitySet.h"
#include "Exception.h"
#include "ModelContext.h"
#include "Validity.h"
#include "ValidityRun.h"
#include "Vertex.h"
#include "VersionMap.h"
#include "Tolerance.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// Serialize compares the class version of the file being read with 1 to decide whether a curve
// follows, so a change to the record layout needs a new number here and a matching branch there.
PD_IMPLEMENT_PERSISTENT_CLASS(CEdge, CDrawingElement, kestor::mfc::VersionableSchema(2))
PD_IMPLEMENT_POOLED_ALLOCATION(CEdge)

namespace {
using kestor::geometry::LengthTolerance;

struct FoldNormals {
  CVector3d first;
  CVector3d second;
};
// Only edges whose profile test found a fold pair have them.
std::unordered_map<const CEdge*, FoldNormals>& FoldNormalTable() {
  // The key is the edge's address, so an entry must go when its edge is destroyed; otherwise a
  // later edge at the same address would find normals that are not its own.
  static std::unordered_map<const CEdge*, FoldNormals> table;
  return table;
}

// Inline in the edge's record: two of them in every edge read.
[[gnu::always_inline]] inline CVertex* ReadVertex(CArchive& archive) {
  return static_cast<CVertex*>(archive.ReadObject(&CVertex::s_runtimeClass));
}

CCurveBase* ReadCurve(CArchive& archive) {
  const kestor::mfc::CRuntimeClass* record = CurveRuntimeClass();
  // Without a registered curve class the read accepts the general entity class, and the cast below
  // still turns away an object that is not a curve.
  kestor::mfc::CObject* object = archive.ReadObject(record != nullptr ? record : &CEntity::s_runtimeClass);
  // A null object means an edge without a curve and is accepted; a non-null object of another
  // class raises an archive exception.
  if (object == nullptr) return nullptr;
  auto* curve = dynamic_cast<CCurveBase*>(object);
  if (curve == nullptr) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kBadClass, archive.GetFilePath().c_str());
  return curve;
}
}  // namespace

// --- construction --------------------------------------------------------------------------------

CEdge::CEdge(CVertex* start, CVertex* end, bool splitCurves) : m_start(start), m_end(end) {
  // Registration runs from the constructor body, after both ends are set, so a vertex that looks
  // back at this edge during AddEdge sees its two ends.
  SetProfileClass(1);
  if (m_start != nullptr) m_start->AddEdge(this, splitCurves);
  if (m_end != nullptr) m_end->AddEdge(this, splitCurves);
}

// The copy points at the same vertices, curve and first use as the source. Nothing here adds it to
// the vertices' lists or raises the curve's edge count.
CEdge::CEdge(const CEdge& other)
    : CDrawingElement(other),
      ILineProvider(other),
      m_start(other.m_start),
      m_end(other.m_end),
      m_curve(other.m_curve),
      m_firstUse(other.m_firstUse) {
  SetDirection(other.Direction());
  SetProfileClass(1);
}

CEdge::CEdge() { SetProfileClass(1); }

// The flag spares the table lookup for edges without fold normals, so the flag and the table entry
// have to be kept in step.
CEdge::~CEdge() {
  if (HasFoldNormals()) FoldNormalTable().erase(this);
}

CEntity* CEdge::Clone() const { return new CEdge(*this); }
int32_t CEdge::GetClassId() const { return kClassEdge; }

// Exchanges the links instead of copying them: the other edge ends up with this edge's former
// vertices, first use, curve and direction. The vertices' edge lists are not adjusted here. If the
// other entity is not an edge, just the base part runs.
void CEdge::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(&other)) {
    std::swap(m_start, edge->m_start);
    std::swap(m_end, edge->m_end);
    std::swap(m_firstUse, edge->m_firstUse);
    std::swap(m_curve, edge->m_curve);
    const uint32_t mine = Direction();
    SetDirection(edge->Direction());
    edge->SetDirection(mine);
  }
}

// With an end missing there is no direction to compute, so the result is a fixed line through a
// default point along +Z. Callers that must tell the two cases apart have to test the vertices
// themselves.
void CEdge::GetLine(kestor::geometry::CLine3d& line) const {
  if (m_start == nullptr || m_end == nullptr) {
    line = kestor::geometry::CLine3d(CPoint3d(), kestor::geometry::CUnitVector3d(0, 0, 1));
    return;
  }
  line = kestor::geometry::CLine3d(m_start->GetPosition(),
                                   kestor::geometry::CUnitVector3d::FromPoints(m_start->GetPosition(), m_end->GetPosition()));
}

// --- vertices ------------------------------------------------------------------------------------

void CEdge::LeaveVertex(CVertex* vertex) {
  // The edge leaves the list first, because the test that follows decides by what remains. A
  // vertex that listed just this edge is then empty and gets erased; one with three edges keeps
  // two and stays.
  vertex->RemoveEdge(this, true);
  if (!vertex->HasEdges()) vertex->Erase();
}

// The field is a reference to m_start or m_end. It is emptied before LeaveVertex runs, so while
// the old vertex is updated, and perhaps erased, this end no longer points at it. Setting the same
// vertex again still marks the edge as changed but leaves the lists alone.
void CEdge::SetVertex(CVertex*& field, CVertex* vertex, bool splitCurves) {
  SetChanged();
  if (vertex == field) return;
  if (CVertex* old = std::exchange(field, nullptr)) LeaveVertex(old);
  field = vertex;
  if (vertex != nullptr) vertex->AddEdge(this, splitCurves);
}

void CEdge::SetStartVertex(CVertex* vertex, bool splitCurves) { SetVertex(m_start, vertex, splitCurves); }
void CEdge::SetEndVertex(CVertex* vertex, bool splitCurves) { SetVertex(m_end, vertex, splitCurves); }

// The start is tested first, so if both ends hold the old vertex, one call replaces the start
// alone. A null old vertex matches an empty end, which makes this a way to fill it.
bool CEdge::ReplaceVertex(CVertex* oldVertex, CVertex* newVertex) {
  if (oldVertex == m_start) {
    SetStartVertex(newVertex, true);
    return true;
  }
  if (oldVertex == m_end) {
    SetEndVertex(newVertex, true);
    return true;
  }
  return false;
}

// Clears the pointers without calling back into the vertex and without marking a change, unlike
// SetVertex. Both ends are tested, since they may hold the same vertex.
void CEdge::ForgetVertex(const CVertex* vertex) noexcept {
  if (m_start == vertex) m_start = nullptr;
  if (m_end == vertex) m_end = nullptr;
}

// If the two edges share both vertices, the answer is this edge's start. Empty ends are skipped,
// so two edges that each lack a vertex do not count as joined.
CVertex* CEdge::GetSharedVertex(const CEdge* other) const noexcept {
  if (other == nullptr) return nullptr;
  if (m_start != nullptr && other->UsesVertex(m_start)) return m_start;
  if (m_end != nullptr && other->UsesVertex(m_end)) return m_end;
  return nullptr;
}

double CEdge::GetLength() const {
  if (m_start == nullptr || m_end == nullptr) return 0.0;
  return m_start->GetPosition().Distance(m_end->GetPosition());
}

// Each coordinate is halved before adding, so two very large values cannot overflow in the sum: 2
// and 6 give 1 + 3 = 4. A missing vertex counts as a default point rather than making the call
// fail.
CPoint3d CEdge::GetMidpoint() const {
  const CPoint3d a = m_start != nullptr ? m_start->GetPosition() : CPoint3d();
  const CPoint3d b = m_end != nullptr ? m_end->GetPosition() : CPoint3d();
  return CPoint3d(0.5 * a.x + 0.5 * b.x, 0.5 * a.y + 0.5 * b.y, 0.5 * a.z + 0.5 * b.z);
}

// Fewer than two edges at a vertex means that nothing but this edge can be listed there. One such
// end is enough, while a curve or a missing vertex rules the edge out.
bool CEdge::IsFreeStraightEnd() const {
  if (m_start == nullptr || m_end == nullptr || m_curve != nullptr) return false;
  return m_start->GetNumEdges() < 2 || m_end->GetNumEdges() < 2;
}

void CEdge::SetSoftAndSmooth(bool soft, bool smooth) {
  SetSoft(soft);
  SetSmooth(smooth);
}

// --- uses ----------------------------------------------------------------------------------------

void CEdge::SetFirstEdgeUse(CEdgeUseBase* use) {
  SetChanged();
  m_firstUse = use;
}

// Counts uses rather than distinct faces, so a face that uses the edge twice adds two. The
// callback returns true to go on round the ring; the finders below return false to stop at the
// first hit.
int32_t CEdge::GetNumFaces() const {
  int32_t count = 0;
  ForEachUse([&](CEdgeUseBase*) {
    ++count;
    return true;
  });
  return count;
}

// The first use counts as 1 without a plane test, so an edge with uses yields at least 1. Later
// uses add one if their face lies in the plane within LengthTolerance: a second use in the plane
// and a third outside it give 2. Setting the count to 1 relies on the first use being visited
// before the others.
int32_t CEdge::CountFacesInPlane(const kestor::geometry::CPlane3d& plane) const {
  if (m_firstUse == nullptr) return 0;
  int32_t count = 0;
  ForEachUse([&](CEdgeUseBase* use) {
    if (use == m_firstUse) {
      count = 1;
    } else if (const CFaceBase* face = use->GetFace(); face != nullptr && face->GetPlane().IsEqual(plane, false, LengthTolerance)) {
      ++count;
    }
    return true;
  });
  return count;
}

// Compares pointers, so a null face finds the first use that has no face. If a face uses the edge
// more than once, the first such use in ring order is returned.
CEdgeUseBase* CEdge::FindEdgeUseInFace(const CFaceBase* face) const {
  CEdgeUseBase* found = nullptr;
  ForEachUse([&](CEdgeUseBase* use) {
    if (use->GetFace() == face) found = use;
    return found == nullptr;
  });
  return found;
}

CLoopBase* CEdge::GetLoopInFace(const CFaceBase* face) const {
  CEdgeUseBase* use = FindEdgeUseInFace(face);
  return use != nullptr ? use->GetLoop() : nullptr;
}

CEdgeUseBase* CEdge::FindEdgeUseInLoop(const CLoopBase* loop) const {
  CEdgeUseBase* found = nullptr;
  ForEachUse([&](CEdgeUseBase* use) {
    if (use->GetLoop() == loop) found = use;
    return found == nullptr;
  });
  return found;
}

bool CEdge::IsFirstUseInFace(const CFaceBase* face) const { return m_firstUse != nullptr && m_firstUse->GetFace() == face; }

// A use without a loop is passed over. Null therefore means either that the edge has no uses or
// that none of them lies in an inner loop.
CLoopBase* CEdge::FindInnerLoop() const {
  CLoopBase* found = nullptr;
  ForEachUse([&](CEdgeUseBase* use) {
    if (CLoopBase* loop = use->GetLoop(); loop != nullptr && !loop->IsOuter()) found = loop;
    return found == nullptr;
  });
  return found;
}

// Walks this edge's ring and asks the other edge about each face, so with several common faces the
// first in this edge's ring order wins. Uses without a face are skipped, or a null face could pass
// for a common one.
CFaceBase* CEdge::FindCommonFace(const CEdge* other) const {
  if (other == nullptr) return nullptr;
  CFaceBase* found = nullptr;
  ForEachUse([&](CEdgeUseBase* use) {
    CFaceBase* face = use->GetFace();
    if (face != nullptr && other->IsUsedByFace(face)) found = face;
    return found == nullptr;
  });
  return found;
}

// The three enumerators are allocated with new and returned as plain pointers, so the caller takes
// ownership.
CEnumEdgeUse* CEdge::NewEdgeUseEnumerator() const { return new CEnumEdgeUseEdge(*this); }
CEnumFace* CEdge::NewFaceEnumerator() const { return new CEnumFaceEdge(*this); }
CEnumLoop* CEdge::NewLoopEnumerator() const { return new CEnumLoopEdge(*this); }

// --- curve ---------------------------------------------------------------------------------------

void CEdge::SetCurve(CCurveBase* curve) {
  SetChanged();
  // Sent before m_curve is replaced, so a listener that looks at the edge still finds the old
  // curve there and receives the new one as the argument.
  NotifyBackReferences(this, kBackRefCurveChanged, curve);
  m_curve = curve;
  // Zero stands for a direction not yet known. The value belonged to the old curve, and
  // GetDirectionInCurve asks the new one when it is first needed.
  SetDirection(0);
  if (curve == nullptr) return;
  // Only the new curve's count is raised here. The count of a curve the edge had before is not
  // lowered; DetachFromCurve does that.
  curve->AddEdgeReference();
  curve->SetParent(GetParent());
  // The edge's own model first: a curve set on an edge of a model that is not the active one is
  // written with the edge and needs an id of that model.
  CModelContext* model = GetModel();
  if (model == nullptr) model = GetActiveModel();
  // A curve that already has an id keeps it, so setting one curve on several edges in turn does
  // not number it again.
  if (model != nullptr && curve->GetPersistentId() == 0) model->AssignPersistentId(curve);
}

// Looks the direction up on first request and stores it, which is why the method is not const. If
// the curve answers 0, nothing is settled and the next call asks again.
uint32_t CEdge::GetDirectionInCurve() {
  if (Direction() == 0 && m_curve != nullptr) SetDirection(m_curve->GetDirectionOfEdge(this));
  return Direction();
}

// Takes the curve away from the whole chain of edges, not just from this one. The chain is
// collected from the start vertex before any edge lets go, and the local pointer keeps the curve
// reachable after this edge has dropped it.
void CEdge::DetachFromCurve() {
  CCurveBase* curve = m_curve;
  if (curve == nullptr) return;
  curve->SetChanged();
  CEntitySet edges;
  if (m_start != nullptr) curve->CollectEdgesFrom(m_start, edges);
  for (CEntity* entity : std::vector<CEntity*>(edges.begin(), edges.end())) {
    auto* edge = static_cast<CEdge*>(entity);
    edge->SetChanged();
    NotifyBackReferences(edge, kBackRefCurveChanged, nullptr);
    edge->DropCurve();
    // The last reference erases the curve; a count lower than the chain must not reach it again.
    if (curve != nullptr && curve->GetEdgeCount() != 0) {
      // The count is read before the reference is removed, because the curve may be gone
      // afterwards. With two edges, the first sees 2 and leaves 1; the second sees 1, so the
      // pointer is cleared after the removal.
      const bool last = curve->GetEdgeCount() <= 1;
      curve->RemoveEdgeReference();
      if (last) curve = nullptr;
    }
  }
}

int32_t CEdge::GetCurveEdges(std::vector<CEdge*>& edges) const { return m_curve != nullptr ? m_curve->GetEdges(edges) : 0; }

// Both tests are needed: a curve of the arc class that is not a circular arc gives null, just as a
// curve of another class does.
CCurveBase* CEdge::GetArcCurve() const {
  return m_curve != nullptr && m_curve->GetClassId() == kClassArcCurve && m_curve->IsCircularArc() ? m_curve : nullptr;
}

bool CEdge::IsCurveStartEdge() const { return m_curve != nullptr && m_curve->GetStartEdge() == this; }
bool CEdge::IsCurveEndEdge() const { return m_curve != nullptr && m_curve->GetEndEdge() == this; }
CEdge* CEdge::GetCurveStartEdge() const { return m_curve != nullptr ? m_curve->GetStartEdge() : nullptr; }
CEdge* CEdge::GetCurveEndEdge() const { return m_curve != nullptr ? m_curve->GetEndEdge() : nullptr; }

// A curve already flagged is left alone, so repeated calls do not mark it as changed again.
void CEdge::MarkCurvePolygon() {
  if (m_curve == nullptr || m_curve->GetPolygonFlag()) return;
  m_curve->SetChanged();
  m_curve->SetPolygonFlag(true);
}

void CEdge::GetFoldNormals(CVector3d& first, CVector3d& second) const {
  if (HasFoldNormals()) {
    // The lookup throws if the entry is missing, so the flag may be set only together with an
    // entry, as SetFoldNormals does.
    const FoldNormals& normals = FoldNormalTable().at(this);
    first = normals.first;
    second = normals.second;
    return;
  }
  first = second = CVector3d(0, 0, 1);
}

void CEdge::SetFoldNormals(const CVector3d& first, const CVector3d& second) {
  // The entry is stored before the flag is set, so the flag does not announce normals that are not
  // there yet. A second call overwrites the earlier pair.
  FoldNormalTable()[this] = FoldNormals{first, second};
  SetHasFoldNormals();
}

// --- entity slots --------------------------------------------------------------------------------

bool CEdge::Erase() {
  SetChanged();
  // Has to come before the vertices are cleared: DetachFromCurve collects the curve's edges from
  // m_start, and with an empty start it would release none of them.
  if (m_curve != nullptr) DetachFromCurve();
  // Works on the addresses of the fields so that each end can be emptied before its vertex is
  // left. If both ends hold the same vertex, each is handled in its own round.
  for (CVertex** field : {&m_start, &m_end}) {
    if (CVertex* vertex = *field) {
      vertex->SetChanged();
      *field = nullptr;
      LeaveVertex(vertex);
    }
  }
  SetChanged();
  // Each use's erase takes it out of the ring and moves the first use on; a ring that does not
  // move on is damage and ends the loop.
  for (uint32_t steps = 0; m_firstUse != nullptr && steps < kMaxRingWalk; ++steps) {
    CEdgeUseBase* use = m_firstUse;
    use->Erase();
    if (m_firstUse == use) m_firstUse = nullptr;
  }
  return CDrawingElement::Erase();
}

// A false from the base call ends the gathering here, so the vertices and the curve are not
// visited through this edge.
bool CEdge::GatherRelated(CEntitySet& set) {
  if (!CEntity::GatherRelated(set)) return false;
  if (m_start != nullptr) m_start->GatherRelated(set);
  if (m_end != nullptr) m_end->GatherRelated(set);
  if (m_curve != nullptr) m_curve->GatherRelated(set);
  return true;
}

// The edge stores no coordinates of its own, since its position comes from the vertices, so the
// matrix is unused. What goes stale is the bounds of the adjoining faces. A use without a face
// yields null and is skipped.
void CEdge::Transform(const kestor::geometry::CTransformation3d&) {
  CEnumFaceEdge faces(*this);
  for (CFaceBase* face = nullptr; faces.Next(face);) {
    if (face != nullptr) face->ResetBounds();
  }
}

void CEdge::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    // The reading branch takes the objects back in this same order: start, end, curve.
    archive.WriteObject(m_start);
    archive.WriteObject(m_end);
    archive.WriteObject(m_curve);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  m_start = ReadVertex(archive);
  m_end = ReadVertex(archive);
  // Version 0 records end after the two vertices. Trying to read a curve from one would consume
  // data that belongs to whatever follows.
  m_curve = version >= 1 ? ReadCurve(archive) : nullptr;
  // Whether the curve's edges form a complete chain cannot be judged from one edge, so the edge is
  // queued and CurveCheckList::Resolve decides later.
  if (m_curve != nullptr) CurveCheckList::AddEdge(this);
  SetDirection(0);
  // A null vertex is damage: the check reports it.
  const bool quiet = ReadChangesAreQuiet();
  // The vertices are told only after both ends and the curve are in place, so this edge is
  // complete when it enters their lists.
  if (m_start != nullptr) m_start->AddReadEdge(this, quiet);
  if (m_end != nullptr) m_end->AddReadEdge(this, quiet);
}

// --- validity ------------------------------------------------------------------------------------

namespace {
// The other edges of a vertex by the vertex at their other end: the edge check asks it once per
// edge, so that a vertex of many edges costs its degree once, not once per edge. Only vertices of
// many edges are indexed; the index is dropped when the vertex's list changes.
class DuplicateEdgeIndex {
 public:
  // At 15 edges a vertex is still walked directly; at 16 the index takes over. CheckValidity uses
  // the same limit for its own walk, so the two must agree.
  static constexpr uint16_t kIndexedDegree = 16;

  // Whether the vertex lists the edge.
  bool Lists(const CVertex* vertex, const CEdge* edge) {
    if (vertex->GetNumEdges() < kIndexedDegree) return vertex->HasEdge(edge);
    return IndexOf(vertex).members.contains(edge);
  }

  // The last listed edge of `vertex` other than `edge` whose other vertex is `other`.
  CEdge* Find(const CVertex* vertex, const CEdge* edge, const CVertex* other) {
    const CPointerList<CEdge>& edges = vertex->GetEdgeList();
    if (edges.GetCount() < kIndexedDegree) {
      // Walks from the back so that the last listed match wins, the same choice the index makes
      // for larger vertices.
      for (uint32_t i = edges.GetCount(); i-- > 0;) {
        CEdge* candidate = edges[i];
        if (candidate != nullptr && candidate != edge && candidate->GetOtherVertex(vertex) == other) return candidate;
      }
      return nullptr;
    }
    const Index& index = IndexOf(vertex);
    auto found = index.lastTwo.find(other);
    if (found == index.lastTwo.end()) return nullptr;
    // Two entries per far vertex are enough because just one edge is excluded. If e1 and then e2
    // lead to the same vertex, the pair is (e2, e1): asking for e2 gives e1, and asking for e1
    // gives e2. With e1 alone the second is null, meaning no duplicate.
    if (found->second.first != edge) return found->second.first;
    return found->second.second;
  }

 private:
  struct Index {
    // The last and the one before it.
    std::unordered_map<const CVertex*, std::pair<CEdge*, CEdge*>> lastTwo;
    std::unordered_set<const CEdge*> members;
  };

  // Holds the index of one vertex at a time and rebuilds it when another vertex is asked for or
  // the list generation has moved on. The returned reference therefore describes this vertex only
  // until the next call.
  const Index& IndexOf(const CVertex* vertex) {
    const CPointerList<CEdge>& edges = vertex->GetEdgeList();
    const uint64_t generation = VertexEdgeListGeneration();
    if (m_vertex == vertex && m_generation == generation) return m_index;
    m_vertex = vertex;
    m_generation = generation;
    m_index.lastTwo.clear();
    m_index.lastTwo.reserve(edges.GetCount());
    m_index.members.clear();
    m_index.members.reserve(edges.GetCount());
    for (CEdge* candidate : edges) {
      if (candidate == nullptr) continue;
      m_index.members.insert(candidate);
      // A far vertex seen for the first time gets a pair of nulls. Shifting first into second
      // before storing keeps the two latest edges in list order.
      auto& slot = m_index.lastTwo[candidate->GetOtherVertex(vertex)];
      slot.second = slot.first;
      slot.first = candidate;
    }
    return m_index;
  }

  const CVertex* m_vertex = nullptr;
  uint64_t m_generation = 0;
  Index m_index;
};

DuplicateEdgeIndex& Duplicates() {
  static DuplicateEdgeIndex index;
  return index;
}

// A valid result is never cached, so each edge would check its vertices again: a vertex of d
// edges would cost d squared. While nothing changes within one run (same cache, a mode without
// repairs), the last vertices found valid are not checked again; a valid check appends nothing,
// so the problem text is the same.
class ValidVertexMemo {
 public:
  // Vertices of fewer edges are cheap to check again.
  static constexpr uint16_t kMemoDegree = 16;

  // Repair mode is excluded because a repair changes entities while the check is running. In the
  // other modes the remembered set counts only while cache, mode and both change counters are the
  // same.
  bool Holds(const CVertex* vertex, int32_t mode, const ValidityCache* cache) const {
    return mode != kValidityRepair && Current(mode, cache) && m_valid.contains(vertex);
  }
  // A vertex of fewer edges is never held: it was remembered under the current lists with more.
  static bool MayHold(const CVertex* vertex) noexcept { return vertex->GetNumEdges() >= kMemoDegree; }
  // When the stored state no longer matches, the whole set is emptied before the vertex goes in,
  // so results from different states are not mixed.
  void Remember(const CVertex* vertex, int32_t mode, const ValidityCache* cache) {
    if (mode == kValidityRepair || vertex->GetNumEdges() < kMemoDegree) return;
    if (!Current(mode, cache)) {
      m_cache = cache;
      m_mode = mode;
      m_changes = GetEntityChangeGeneration();
      m_lists = VertexEdgeListGeneration();
      m_valid.clear();
    }
    m_valid.insert(vertex);
  }

 private:
  // The two counters cover different changes, entity edits and edits of the vertices' edge lists,
  // and either one moving on makes the set out of date.
  bool Current(int32_t mode, const ValidityCache* cache) const {
    return cache == m_cache && mode == m_mode && m_changes == GetEntityChangeGeneration() &&
           m_lists == VertexEdgeListGeneration();
  }
  const ValidityCache* m_cache = nullptr;
  int32_t m_mode = -1;
  uint64_t m_changes = 0;
  uint64_t m_lists = 0;
  std::unordered_set<const CVertex*> m_valid;
};

ValidVertexMemo& ValidVertices() {
  static ValidVertexMemo memo;
  return memo;
}
}  // namespace

// Flattened: it runs for millions of entities, and the small tests it calls cost less inline
// than as calls.
[[gnu::flatten]] int32_t CEdge::CheckValidity(int32_t mode, ValidityCache* cache) {
  // Each edge is reached from the component and from every face it bounds.
  if (IsValidInRun(CurrentValidityRunMark(mode, cache))) return kValid;
  // Remembers the length of the problem text so that the end of the method can tell whether this
  // check wrote anything.
  const size_t textBefore = GetValidityProblems().size();
  const int32_t checked = RunValidityCheck(
      this, &s_runtimeClass, "CEdge", cache, false, [&] { return CheckDrawingElementTests(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        // Built only for a problem line: most entities have none.
        const auto name = [this] { return GetDisplayName(); };
        // Writes the problem line and tells the caller whether to repair now. True means the
        // caller must carry out the fix; false means the problem was just recorded, and the result
        // becomes kRepairable.
        const auto repairable = [&](const char* line, auto&&... arguments) {
          AppendValidityProblem(line, arguments...);
          if (ReportValidityFixOrEndLine(this, mode)) return true;
          result = kRepairable;
          return false;
        };
        // The tests below read both vertices, so a missing one ends the check at once instead of
        // being collected with other problems.
        if (m_start == nullptr || m_end == nullptr) {
          AppendValidityProblem("One of the vertices for %s is NULL.\n", name().c_str());
          return kInvalid;
        }
        // The class is tested before positions or edge lists are read, because those calls make
        // sense only on a real vertex. The bad result is also stored for the vertex itself.
        if (!m_start->IsKindOf<CVertex>()) {
          AppendValidityProblem("The start vertex for %s is not a CVertex\n", name().c_str());
          SetValidityResult(m_start, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        if (!m_end->IsKindOf<CVertex>()) {
          AppendValidityProblem("The end vertex for %s is not a CVertex\n", name().c_str());
          SetValidityResult(m_end, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        // Without a cache the vertices' own checks are skipped, and just this edge's links to them
        // are tested.
        if (cache != nullptr) {
          // Asked again only after a vertex's check, which may store results.
          uint32_t mark = CurrentValidityRunMark(mode, cache);
          for (CVertex* vertex : {m_start, m_end}) {
            // A mark of 0 means that no run mark is in force, so a vertex whose mark is also 0
            // must not be taken as already checked.
            if (mark != 0 && vertex->GetValidRunMark() == mark) continue;
            // The vertex's own check answers a result settled in the vertex at once (and a
            // settled vertex keeps no run mark).
            const bool memo = ValidVertexMemo::MayHold(vertex);
            // A settled vertex is skipped only if the cache holds no entry for it; with an entry,
            // its own check is asked for the answer.
            if (vertex->IsSettledIn(*cache) && !cache->contains(vertex)) {
              if (memo) ValidVertices().Remember(vertex, mode, cache);
              continue;
            }
            if (memo && ValidVertices().Holds(vertex, mode, cache)) continue;
            const size_t vertexTextBefore = GetValidityProblems().size();
            const int32_t vertexResult = vertex->CheckValidity(mode, cache);
            if (vertexResult == kValid) {
              if (memo) ValidVertices().Remember(vertex, mode, cache);
              // The vertex is marked only if its check wrote no text, since marked vertices are
              // skipped later and their lines would then be missing.
              if (GetValidityProblems().size() == vertexTextBefore) vertex->SetValidRunMark(KeepValidityRunMark(mode, cache));
            }
            if (MergeChildValidity(vertexResult, result)) return result;
            mark = CurrentValidityRunMark(mode, cache);
          }
        }
        // A check made for saving skips the tests of geometry, edge lists, curve and duplicates,
        // but still walks the ring of uses below.
        if (mode != kValidityReportForSave) {
          // Two different vertices closer than LengthTolerance count as identical, because the
          // edge between them would have no usable length.
          if (m_start == m_end || m_start->GetPosition().IsEqual(m_end->GetPosition(), LengthTolerance)) {
            AppendValidityProblem("The start and end vertices are identical for %s\n", name().c_str());
            return kInvalid;
          }
          // A start vertex of few edges (nearly every one) answers whether it lists this edge and
          // which other edge joins the same two vertices in one walk of its list, as the index
          // would; a repair may change the lists between the two questions.
          constexpr uint16_t kFew = DuplicateEdgeIndex::kIndexedDegree;
          const bool fewAtStart = mode != kValidityRepair && m_start->GetEdgeList().GetCount() < kFew;
          bool startLists = false;
          CEdge* sameEnds = nullptr;
          if (fewAtStart) {
            const CPointerList<CEdge>& edges = m_start->GetEdgeList();
            // Goes from the back so that sameEnds is the last listed match, as in Find. The walk
            // does not stop at a match, because this edge itself may stand earlier in the list.
            for (uint32_t i = edges.GetCount(); i-- > 0;) {
              CEdge* candidate = edges[i];
              if (candidate == this) {
                startLists = true;
              } else if (sameEnds == nullptr && candidate != nullptr && candidate->GetOtherVertex(m_start) == m_end) {
                sameEnds = candidate;
              }
            }
          }
          const auto lists = [&](const CVertex* vertex) {
            if (vertex == m_start && fewAtStart) return startLists;
            return vertex->GetNumEdges() < kFew ? vertex->HasEdge(this) : Duplicates().Lists(vertex, this);
          };
          for (CVertex* vertex : {m_start, m_end}) {
            if (!lists(vertex) &&
                repairable("%s is not referenced by %s", name().c_str(), vertex->GetDisplayName().c_str())) {
              // Reached only when the repair is to be applied. The edge is put back into the
              // vertex's list without splitting curves, since just the missing link is being
              // restored.
              vertex->SetChanged();
              vertex->AddEdge(this, false);
            }
          }
          if (m_curve != nullptr) {
            const kestor::mfc::CRuntimeClass* curveClass = CurveRuntimeClass();
            // The pointer must prove to be a curve before its own check is called. Dropping it is
            // the repair for a pointer of another class.
            if (curveClass == nullptr || !m_curve->IsKindOf(curveClass)) {
              if (repairable("The curve pointer for %s is not valid", name().c_str())) {
                SetChanged();
                DropCurve();
              }
            } else {
              int32_t curveResult = kValid;
              int32_t standIn = kValid;
              if (cache != nullptr) {
                auto found = cache->find(m_curve);
                if (found != cache->end()) (cache->IsStandIn(m_curve) ? standIn : curveResult) = found->second;
              }
              if (curveResult == kValid) curveResult = CombineValidityResults(m_curve->CheckValidity(mode, nullptr), standIn);
              if (MergeChildValidity(curveResult, result)) return result;
            }
          }
          if (CEdge* other = fewAtStart ? sameEnds : Duplicates().Find(m_start, this, m_end)) {
            if (repairable("%s and %s connect the same 2 vertices", name().c_str(), other->GetDisplayName().c_str())) {
              // The component pointer is null if the parent is not a component, and both calls
              // below receive it as it is.
              auto* component = dynamic_cast<CComponentBase*>(GetParent());
              other->MergeWith(this, component);
              EraseMergingFaces(component, true, false);
              // Ends the check right after the merge; the ring is not walked, since the merge may
              // have rearranged the links that were being examined.
              return kValid;
            }
          }
        }
        const kestor::mfc::CRuntimeClass* useClass = EdgeUseRuntimeClass();
        int32_t ringResult = kValid;
        ForEachUse([&](CEdgeUseBase* use) {
          // The class is tested before the use's own check or its edge pointer is consulted, and a
          // use of the wrong class ends the walk.
          if (useClass == nullptr || !use->IsKindOf(useClass)) {
            AppendValidityProblem("An edge use for %s is not a CEdgeUse\n", name().c_str());
            SetValidityResult(use, kSeverelyBroken, cache);
            ringResult = kSeverelyBroken;
            return false;
          }
          if (cache != nullptr && MergeChildValidity(use->CheckValidity(mode, cache), result)) {
            ringResult = result;
            return false;
          }
          // The ring and the use must agree: a use reached from this edge has to name this edge as
          // its own.
          if (use->GetEdge() != this) {
            AppendValidityProblem("The edge use (%s) for %s is not valid\n", use->GetDisplayName().c_str(), name().c_str());
            SetValidityResult(use, kInvalid, cache);
            ringResult = kInvalid;
            return false;
          }
          return true;
        });
        // A failure that stopped the ring walk takes precedence; otherwise the result gathered so
        // far is returned, which may be kRepairable from an earlier test.
        return ringResult != kValid ? ringResult : result;
      });
  // The edge is marked for this run only if it was valid, not skipped and wrote no text. A marked
  // edge is passed over when reached again through another face, so an unreported line must not
  // hide behind the mark.
  if (checked == kValid && !IsValiditySkipped() && GetValidityProblems().size() == textBefore) {
    SetValidRunMark(KeepValidityRunMark(mode, cache));
  }
  return checked;
}

// --- enumerators ---------------------------------------------------------------------------------

bool CEnumEdgeUseEdge::Next(CEdgeUseBase*& use, bool) {
  // A null cursor means either not started or finished, and m_steps tells them apart: 0 is not
  // started. With uses u1 and u2, the calls return u1 at step 1 and u2 at step 2; the next partner
  // is u1 again, which ends the walk.
  if (m_cursor == nullptr) {
    if (m_steps != 0) return false;
    m_cursor = m_first;
  } else {
    m_cursor = m_cursor->GetPartner();
    if (m_cursor == m_first) m_cursor = nullptr;
  }
  // Covers an empty ring, a completed round, a missing partner and a ring that does not return to
  // its first use within the limit. Setting the steps past the limit keeps later calls returning
  // false instead of starting over.
  if (m_cursor == nullptr || ++m_steps > CEdge::kMaxRingWalk) {
    m_cursor = nullptr;
    m_steps = CEdge::kMaxRingWalk + 1;
    return false;
  }
  use = m_cursor;
  return true;
}

// Gives one face for each use, so a face can come up twice, and it is null for a use that has no
// face. Callers need to test the pointer even when the call returns true.
bool CEnumFaceEdge::Next(CFaceBase*& face) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  face = use->GetFace();
  return true;
}

bool CEnumLoopEdge::Next(CLoopBase*& loop) {
  CEdgeUseBase* use = nullptr;
  if (!m_uses.Next(use)) return false;
  loop = use->GetLoop();
  return true;
}

EdgeSegment::EdgeSegment(CEdge* source, const kestor::geometry::CTransformation3d* transformation) : edge(source) {
  Refresh(transformation);
}

// Takes a snapshot of the end points; later vertex moves show up only after another call. A null
// edge leaves the stored points untouched, and without a transformation the positions are kept as
// the vertices give them.
void EdgeSegment::Refresh(const kestor::geometry::CTransformation3d* transformation) {
  if (edge == nullptr) return;
  start = edge->GetStartVertex() != nullptr ? edge->GetStartVertex()->GetPosition() : CPoint3d();
  end = edge->GetEndVertex() != nullptr ? edge->GetEndVertex()->GetPosition() : CPoint3d();
  if (transformation != nullptr) {
    start = transformation->TransformedPoint(start);
    end = transformation->TransformedPoint(end);
  }
}

kestor::geometry::CBoundingBox3d EdgeSegment::GetBoundingBox() const {
  kestor::geometry::CBoundingBox3d box;
  box.Add(start);
  box.Add(end);
  return box;
}

// --- curve check list ----------------------------------------------------------------------------

namespace {
// The vector keeps the order in which edges were added, which Resolve uses for its fallback start;
// the set is there to recognise an edge added twice.
struct CurveEntry {
  CCurveBase* curve;
  std::vector<CEdge*> edges;
  std::unordered_set<const CEdge*> members;
};

// The map holds positions in the vector, so entries may be removed only from the back; removing
// one from the middle would shift those after it.
struct CurveList {
  std::vector<CurveEntry> entries;
  std::unordered_map<const CCurveBase*, size_t> byCurve;
};

CurveList& Curves() {
  static CurveList list;
  return list;
}
}  // namespace

namespace CurveCheckList {

void AddEdge(CEdge* edge) {
  if (edge == nullptr || edge->GetCurve() == nullptr) return;
  CurveList& list = Curves();
  // The position offered is the one the new entry is about to take: with two entries present, the
  // third curve gets 2. If the curve is already known, the stored position stays and the edge
  // joins that entry.
  auto [position, added] = list.byCurve.try_emplace(edge->GetCurve(), list.entries.size());
  if (added) {
    list.entries.push_back(CurveEntry{edge->GetCurve(), {edge}, {edge}});
    return;
  }
  CurveEntry& entry = list.entries[position->second];
  if (entry.members.insert(edge).second) entry.edges.push_back(edge);
}

// Decides each curve as a whole. It stays if its recorded edges form one chain consistent with its
// stored end; otherwise its edges drop it and it is erased. With wholeOnly, the curve's own edge
// count must also equal the number recorded, so 3 recorded edges of a curve counting 5 are not
// enough.
void Resolve(bool eraseOrphans, bool wholeOnly) {
  CurveList& list = Curves();
  while (!list.entries.empty()) {
    // The entry leaves the list before the curve is touched, so calls made below do not meet a
    // half-processed entry. The loop tests for emptiness each round and also takes up entries
    // added meanwhile.
    CurveEntry entry = std::move(list.entries.back());
    list.entries.pop_back();
    list.byCurve.erase(entry.curve);
    CCurveBase* curve = entry.curve;
    // Read before RebuildEnds, which may replace the stored end; the comparison below needs the
    // old value. A curve without a stored start begins at the first edge recorded for it.
    CEdge* oldEnd = curve->GetEndEdge();
    CEdge* start = curve->GetStartEdge() != nullptr ? curve->GetStartEdge() : entry.edges.front();
    const auto n = static_cast<int32_t>(entry.edges.size());
    bool keep = false;
    // RebuildEnds has to account for every recorded edge: with three recorded, a return of 2 means
    // the chain is broken and the curve is dropped.
    if ((!wholeOnly || curve->GetEdgeCount() == n) && curve->RebuildEnds(start, n) == n) {
      if (oldEnd == nullptr) {
        curve->UpdateGeometry(true, false);
        keep = true;
      } else if (oldEnd == curve->GetEndEdge()) {
        keep = true;
      } else {
        // The chain is complete but finishes elsewhere, so it is tried again from the old end. It
        // is accepted if it again covers all n edges and finishes at the edge the first try
        // started from.
        keep = curve->RebuildEnds(oldEnd, n) == n && start == curve->GetEndEdge();
      }
    }
    if (keep) continue;
    for (size_t i = entry.edges.size(); i-- > 0;) {
      CEdge* edge = entry.edges[i];
      edge->SetChanged();
      NotifyBackReferences(edge, kBackRefCurveChanged, nullptr);
      edge->DropCurve();
      // Edges without a parent are erased only on request, and only after they have let go of the
      // curve, which is itself erased after this loop.
      if (eraseOrphans && edge->GetParent() == nullptr) edge->Erase();
    }
    // The edges above were released without RemoveEdgeReference, so the count is set to zero in
    // one step before the curve is erased.
    curve->SetEdgeCount(0);
    curve->Erase();
  }
  list.byCurve.clear();
}

// Forgets the pending records without touching the curves or edges they name, so curves waiting
// here are not judged by Resolve.
void Clear() {
  Curves().entries.clear();
  Curves().byCurve.clear();
}

size_t GetEntryCount() { return Curves().entries.size(); }

}  // namespace CurveCheckList
