// The operations that change the topology around one edge: folding, splitting, joining, erasing
// with its faces and dividing. Every entity is marked changed before it changes, so that the open
// undo operation records it.

#include "ArcCurve.h"
#include "ComponentBase.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeFaceOperations.h"
#include "EdgeUse.h"
#include "Face.h"
#include "KnownPlanes.h"
#include "LayerBase.h"
#include "Line3d.h"
#include "Loop.h"
#include "OctreeBase.h"
#include "Tolerance.h"
#include "UnitVector3d.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>

using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
// Cosine of about 45 degrees.
constexpr double kSteepCosine = 0.707;

// The face operations themselves; tests put others in their place.
class FaceOperations final : public IEdgeFaceOperations {
 public:
  CLoop* SplitAtEdge(CFace& face, CEdge& edge) override { return face.SplitAtEdge(&edge); }
  void MergeFace(CFace& face, CFace& other, CEdge& edge) override { face.MergeFace(&other, &edge); }
  CLoop* MergeLoopsAtEdge(CFace& face, CEdgeUse& use, CEdgeUse& otherUse) override {
    return face.MergeLoopsAtEdge(&use, &otherUse);
  }
};

FaceOperations g_ownOperations;
// Not owned: whoever sets another object must keep it alive while edges are edited. Null is
// allowed; merges then skip the face clean-up, and an erase that would have to merge faces is
// refused.
IEdgeFaceOperations* g_faceOperations = &g_ownOperations;

// The casts to face and use are unchecked and rely on the topology holding only these concrete
// classes. The curve cast is checked, and its callers handle null.
CFace* AsFace(CFaceBase* face) { return static_cast<CFace*>(face); }
CEdgeUse* AsUse(CEdgeUseBase* use) { return static_cast<CEdgeUse*>(use); }
CCurve* AsCurve(CCurveBase* curve) { return dynamic_cast<CCurve*>(curve); }

bool IsOnHiddenLayer(const CDrawingElement& element) {
  const CLayerBase* layer = element.GetLayer();
  return layer != nullptr && layer->IsHidden();
}

// Through the component when there is one; an element without one is erased as it stands.
bool RemoveAndErase(CDrawingElement* element, CComponentBase* component) {
  if (element == nullptr) return false;
  if (component != nullptr) return component->RemoveAndEraseEntity(element);
  return element->Erase();
}

CPoint3d Lerp(const CPoint3d& a, const CPoint3d& b, double t) {
  // Weighting both ends, instead of adding a fraction of the difference, gives exactly a at t = 0
  // and exactly b at t = 1.
  return CPoint3d((1.0 - t) * a.x + t * b.x, (1.0 - t) * a.y + t * b.y, (1.0 - t) * a.z + t * b.z);
}
}  // namespace

IEdgeFaceOperations* GetEdgeFaceOperations() noexcept { return g_faceOperations; }
void SetEdgeFaceOperations(IEdgeFaceOperations* operations) noexcept { g_faceOperations = operations; }

std::vector<CEdgeUseBase*> CEdge::ListUses() const {
  // The list is a snapshot, so callers can insert or remove uses while they go through it without
  // losing their place in the ring.
  std::vector<CEdgeUseBase*> uses;
  ForEachUse([&](CEdgeUseBase* use) {
    uses.push_back(use);
    return true;
  });
  return uses;
}

// --- folding -------------------------------------------------------------------------------------

void CEdge::MergeWith(CEdge* other, CComponentBase* component) { Absorb(other, component); }

// True means only that this edge still exists, so it is also the answer when the ends do not match
// and nothing was folded. The other edge is left without uses but not erased; that is the caller's
// task.
bool CEdge::Absorb(CEdge* other, CComponentBase* component) {
  if (other == nullptr || other == this) return true;
  bool opposite = false;
  if (other->m_start == m_start && m_start != nullptr) {
    if (other->m_end != m_end) return true;
  } else if (other->m_end == m_start && m_start != nullptr) {
    if (other->m_start != m_end) return true;
    opposite = true;
  } else {
    return true;
  }
  NotifyBackReferences(other, kBackRefMerged, this);
  // The folded edge stays visible if either of the two was.
  if (!other->IsHidden()) SetHidden(false);
  if (other->GetSecondFlag()) SetSecondFlag(true);
  SetChanged();

  CCurveBase* curve = m_curve;
  if (curve != nullptr && other->m_curve == curve) {
    curve->SetChanged();
    // Both edges were counted in the same curve and one of them goes. SetCurve counts this edge
    // once more and the two removals below take off two, so 5 becomes 6, 5 and then 4. Counting up
    // first keeps the curve from reaching zero on the way.
    SetCurve(curve);
    if (CCurve* chain = AsCurve(curve)) {
      // The chain's ends must stop naming the other edge before it leaves the curve, or the curve
      // would keep an end that is no longer its member.
      if (chain->GetStartEdge() == other) chain->SetStartEdge(this);
      if (chain->GetEndEdge() == other) chain->SetEndEdge(this);
    }
    other->SetChanged();
    NotifyBackReferences(other, kBackRefCurveChanged, nullptr);
    other->DropCurve();
    curve->RemoveEdgeReference();
    curve->RemoveEdgeReference();
  } else if (other->m_curve != nullptr) {
    other->DetachFromCurve();
  }

  for (uint32_t steps = 0; other->m_firstUse != nullptr && steps < kMaxRingWalk; ++steps) {
    CEdgeUse* use = AsUse(other->m_firstUse);
    // Moving a use takes it out of the other edge's ring, which brings up the next first use and
    // lets the loop end. The direction flips only when the edges run opposite ways: a forward use
    // becomes reversed and a reversed one forward.
    use->SetEdge(this, use->IsReversed() != opposite);
  }

  bool erased = false;
  CleanUpFacesAfterMerge(component, erased);
  return !erased;
}

void CEdge::CleanUpFacesAfterMerge(CComponentBase* component, bool& erased) {
  IEdgeFaceOperations* operations = GetEdgeFaceOperations();
  const int32_t n = GetNumFaces();
  if (n < 2 || operations == nullptr) return;
  // Each round repairs one pair of uses that share a face and lists the ring anew, because the
  // repair changes it. The use count taken before the first round limits the number of rounds.
  for (int32_t round = 0; round < n; ++round) {
    const std::vector<CEdgeUseBase*> uses = ListUses();
    CEdgeUseBase* first = nullptr;
    CEdgeUseBase* second = nullptr;
    for (size_t i = 0; i < uses.size() && first == nullptr; ++i) {
      for (size_t j = i + 1; j < uses.size(); ++j) {
        if (uses[i]->GetFace() != nullptr && uses[i]->GetFace() == uses[j]->GetFace()) {
          first = uses[i];
          second = uses[j];
          break;
        }
      }
    }
    if (first == nullptr) return;
    CFace* face = AsFace(first->GetFace());
    // Two passes in one loop mean the loop touches itself along the edge, so it is split there.
    // Passes in two different loops of the face mean those loops now meet, so they are joined into
    // one.
    if (first->GetLoop() == second->GetLoop()) {
      if (CLoop* loop = operations->SplitAtEdge(*face, *this)) {
        CFaceBase* owner = loop->GetFace();
        // The split may have put the loop into a new face, which has to be added to the component
        // to become part of the model.
        if (owner != nullptr && owner != face && component != nullptr) component->AddEntity(owner);
      } else {
        // A split without a result can leave a loop with no uses. The loops are copied first
        // because RemoveLoop changes the list being walked.
        for (CLoop* loop : std::vector<CLoop*>(face->GetLoops().begin(), face->GetLoops().end())) {
          if (loop != nullptr && loop->GetFirstUse() == nullptr) {
            face->RemoveLoop(loop, true);
            break;
          }
        }
        // Without parent and uses nothing holds this edge any more. Once it is erased no member
        // may be touched, hence the immediate return and the flag for the caller.
        if (GetParent() == nullptr && m_firstUse == nullptr) {
          Erase();
          erased = true;
          return;
        }
      }
      if (face->GetNumVertices() < 3 && component != nullptr) component->RemoveAndEraseEntity(face);
    } else {
      operations->MergeLoopsAtEdge(*face, *AsUse(first), *AsUse(second));
    }
  }
}

// --- splitting -----------------------------------------------------------------------------------

void CEdge::HandCurveEndsTo(CEdge* newEdge, uint32_t direction) {
  CCurve* curve = AsCurve(m_curve);
  if (curve == nullptr) return;
  curve->SetChanged();
  // This edge keeps the part at its start and the new one takes the part at its old end. Along the
  // curve the new edge therefore comes last and can become the end edge; against it (direction 2)
  // it comes first and can become the start edge.
  if (curve->GetStartEdge() == this && direction == 2) curve->SetStartEdge(newEdge);
  if (curve->GetEndEdge() == this && direction != 2) curve->SetEndEdge(newEdge);
}

CEdge* CEdge::Split(CVertex* vertex) {
  if (m_start == nullptr || m_end == nullptr || vertex == nullptr || UsesVertex(vertex)) return nullptr;
  SetChanged();
  // Both neighbours are looked up before this edge is attached to the vertex; afterwards the
  // search towards the start could find this edge itself.
  CEdge* towardsStart = vertex->FindEdgeTo(m_start);
  CEdge* towardsEnd = vertex->FindEdgeTo(m_end);
  auto* component = dynamic_cast<CComponentBase*>(GetParent());
  // The direction is read while the edge still has its old end, since the curve's ends are handed
  // over according to the undivided edge.
  const uint32_t direction = GetDirectionInCurve();

  CVertex* oldEnd = m_end;
  oldEnd->RemoveEdge(this, true);
  m_end = vertex;
  vertex->AddEdge(this, false);
  auto* added = new CEdge(vertex, oldEnd, false);
  if (component != nullptr) component->AddEntity(added);
  for (CEdgeUseBase* use : ListUses()) AsUse(use)->InsertSplitUse(added);
  added->CopyDrawingPropertiesFrom(*this);
  if (m_curve != nullptr) {
    added->SetCurve(m_curve);
    m_curve->SetParent(component);
    HandCurveEndsTo(added, direction);
  }

  // Kept in a local because the first fold can erase this edge, after which its curve member may
  // no longer be read.
  CCurve* curve = AsCurve(m_curve);
  // A fold erases this edge only when the clean-up leaves it without uses and parent.
  if (towardsStart != nullptr && towardsStart != this && Absorb(towardsStart, component)) {
    RemoveAndErase(towardsStart, component);
  }
  if (towardsEnd != nullptr && towardsEnd != added && added->Absorb(towardsEnd, component)) {
    RemoveAndErase(towardsEnd, component);
  }
  // Folding can take edges out of the chain, so the curve is checked for gaps only after both
  // folds.
  if (curve != nullptr) {
    std::vector<CCurve*> pieces;
    curve->SplitIfBroken(pieces);
  }
  return added;
}

CEdge* CEdge::SplitAtPoint(CVertex* vertex) {
  if (m_start == nullptr || m_end == nullptr || vertex == nullptr || UsesVertex(vertex)) return nullptr;
  // The vertex must lie on the segment within the tolerance. This test comes before any change, so
  // a null result leaves the edge as it was and the vertex in the caller's hands.
  if (!kestor::geometry::IsPointOnSegment(m_start->GetPosition(), m_end->GetPosition(), vertex->GetPosition(), LengthTolerance)) {
    return nullptr;
  }
  SetChanged();
  CEntity* parent = GetParent();
  const uint32_t direction = GetDirectionInCurve();

  CVertex* oldEnd = m_end;
  oldEnd->RemoveEdge(this, false);
  m_end = vertex;
  vertex->AddEdge(this, false);
  auto* added = new CEdge(vertex, oldEnd, false);
  if (m_curve != nullptr) {
    added->SetCurve(m_curve);
    m_curve->SetParent(parent);
    HandCurveEndsTo(added, direction);
  }
  for (CEdgeUseBase* use : ListUses()) AsUse(use)->InsertSplitUse(added);
  added->CopyDrawingPropertiesFrom(*this);
  if (CCurve* curve = AsCurve(m_curve)) {
    std::vector<CCurve*> pieces;
    curve->SplitIfBroken(pieces);
  }
  return added;
}

// --- joining -------------------------------------------------------------------------------------

void CEdge::TakeMaterialIfPreferred(const CEdge& other) {
  CMaterialBase* material = other.GetMaterial();
  if (material == nullptr || material == GetMaterial()) return;
  // The longer edge decides. An edge of length 2 takes the material of one of length 3 but keeps
  // its own against one of length 2; an edge without material takes what it is offered.
  if (GetMaterial() == nullptr || other.GetLength() > GetLength()) SetMaterial(material);
}

void CEdge::TakeLayerIfPreferred(const CEdge& other) {
  CLayerBase* layer = other.GetLayer();
  // The default layer counts as no layer: it is never taken over, and an edge on it gives way to a
  // named layer whatever the lengths.
  if (layer == nullptr || layer->IsDefaultLayer() || layer == GetLayer()) return;
  const CLayerBase* mine = GetLayer();
  if (mine == nullptr || mine->IsDefaultLayer() || other.GetLength() > GetLength()) SetLayer(layer);
}

bool CEdge::JoinAtVertex(CEdge* other, CVertex* vertex, CComponentBase* component, bool healVertices) {
  if (other == nullptr || other == this || m_start == nullptr || m_end == nullptr) return false;
  if (vertex == nullptr) vertex = GetSharedVertex(other);
  // The vertex must carry exactly these two edges, because a third would lose its connection when
  // the joined edge no longer ends there. The directions of the two edges are not compared here.
  if (vertex == nullptr || !UsesVertex(vertex) || !other->UsesVertex(vertex) || vertex->GetNumEdges() != 2) return false;
  CVertex* far = other->GetOtherVertex(vertex);
  // Two edges between the same two vertices would join into a point.
  if (far == nullptr || far == GetOtherVertex(vertex)) return false;

  CCurveBase* curve = m_curve;
  if (curve != other->m_curve) {
    CCurveBase* mine = GetArcCurve();
    CCurveBase* theirs = other->GetArcCurve();
    // Edges of different curves join only when both curves are arcs on an equal circle; then the
    // whole second chain moves into this edge's curve.
    if (mine == nullptr || theirs == nullptr || !mine->GetArc()->IsEqual(*theirs->GetArc())) return false;
    curve->SetChanged();
    std::vector<CEdge*> chain;
    theirs->GetEdges(chain);
    std::vector<CEdge*> moving;
    for (CEdge* edge : chain) {
      // The members are collected before the first one moves, since moving them changes the curve
      // being read.
      if (edge != nullptr && edge->m_curve == theirs) moving.push_back(edge);
    }
    bool gone = false;
    for (CEdge* edge : moving) {
      // The other edge goes below: it leaves the curves instead of joining this one, so that
      // erasing it does not dissolve the joined chain.
      if (edge == other) {
        edge->SetChanged();
        NotifyBackReferences(edge, kBackRefCurveChanged, nullptr);
        edge->DropCurve();
      } else {
        edge->SetCurve(curve);
      }
      if (!gone) {
        // The count is read before the removal because the curve goes with its last reference. For
        // a chain of three it reads 3, 2 and 1; after the third removal the old curve is not
        // touched again.
        gone = theirs->GetEdgeCount() <= 1;
        theirs->RemoveEdgeReference();
      }
    }
  } else if (curve != nullptr) {
    // Two edges of one and the same curve stay separate; two edges without a curve go on to be
    // joined.
    return false;
  }

  // Material and layer are compared while each edge still has its own length. After the end has
  // moved, this edge would span both and the comparison would mean nothing.
  TakeMaterialIfPreferred(*other);
  TakeLayerIfPreferred(*other);
  CEnumFaceEdge faces(*this);
  for (CFaceBase* face = nullptr; faces.Next(face);) {
    if (face != nullptr) face->ResetBounds();
  }

  SetChanged();
  vertex->RemoveEdge(this, true);
  far->AddEdge(this, false);
  (m_start == vertex ? m_start : m_end) = far;
  // The cached direction belonged to the old end vertex, so it is worked out again when next asked
  // for.
  SetDirection(0);
  if (curve != nullptr && m_curve == curve) {
    curve->ResetEnds(this);
    curve->UpdateGeometry(true, false);
  }

  other->SetChanged();
  // The uses go first so that the erase below finds no faces on the other edge. With its uses
  // still in place it would take the faces with it, although they live on through this edge.
  other->EraseUses();
  other->EraseMergingFaces(component, true, healVertices);
  return true;
}

// --- erasing -------------------------------------------------------------------------------------

bool CEdge::FindCoplanarFacePair(CFace*& kept, CFace*& absorbed, bool respectOrientation) {
  kept = absorbed = nullptr;
  const std::vector<CEdgeUseBase*> uses = ListUses();
  if (uses.size() < 2) return false;
  for (size_t i = 0; i < uses.size(); ++i) {
    CEdgeUse* u = AsUse(uses[i]);
    for (size_t j = i + 1; j < uses.size(); ++j) {
      CEdgeUse* w = AsUse(uses[j]);
      CFace* p = AsFace(u->GetFace());
      CFace* q = AsFace(w->GetFace());
      if (p == nullptr || q == nullptr) continue;
      if (p == q) {
        // One loop running along the edge and back again is reported as the same face twice, which
        // tells the caller to split the loop, not to merge two faces.
        if (u->GetLoop() == w->GetLoop() && u->IsReversed() != w->IsReversed()) {
          kept = absorbed = p;
          return true;
        }
        continue;
      }
      const CUnitVector3d pn(p->GetNormal());
      const CVector3d qn = q->GetNormal();
      if (!pn.IsParallel(CUnitVector3d(qn))) continue;
      // A shared known plane settles the matter cheaply; only without one are the outer vertices
      // of both faces fitted to a common plane.
      if (!known_planes::ShareKnownPlane(*p, *q, true) && !p->CanFitCommonPlane(*q)) continue;
      if (respectOrientation) {
        const bool sameWay = pn.Dot(qn) > 0;
        // Faces with the same normal that fit together run through their shared edge in opposite
        // directions, and faces with opposed normals in the same direction. Any other combination
        // ends the search without trying further pairs.
        if (sameWay == (u->IsReversed() == w->IsReversed())) return false;
      }
      const bool uOuter = u->GetLoop()->IsOuter();
      const bool wOuter = w->GetLoop()->IsOuter();
      if (!uOuter && !wOuter) return false;
      // When one face has the edge on a hole and the other on its outline, the face with the hole
      // is kept and the one filling it is absorbed. With two outlines, the face met first in the
      // ring is kept.
      if (uOuter && !wOuter) std::swap(p, q);
      kept = p;
      absorbed = q;
      return true;
    }
  }
  return false;
}

bool CFace::CanFitCommonPlane(const CFace& other) const {
  const CLoop* mine = GetOuterLoop();
  const CLoop* theirs = other.GetOuterLoop();
  if (mine == nullptr || theirs == nullptr) return false;
  std::vector<CPoint3d> points;
  for (const CLoop* loop : {mine, theirs}) {
    std::unique_ptr<CEnumVertex> vertices(loop->NewVertexEnumerator());
    for (CVertex* vertex = nullptr; vertices->Next(vertex);) {
      if (vertex != nullptr) points.push_back(vertex->GetPosition());
    }
  }
  kestor::geometry::CPlane3d plane;
  // Corners shared by both outlines are in the list twice, so more than two points does not mean
  // more than two different positions.
  return points.size() > 2 && plane.FitToPoints(points);
}

void CEdge::RemoveInnerLoops() {
  for (uint32_t steps = 0; steps < kMaxRingWalk; ++steps) {
    // The search starts afresh after each removal, because removing a loop also takes its uses out
    // of the ring.
    CLoopBase* found = FindInnerLoop();
    if (found == nullptr) return;
    auto* loop = static_cast<CLoop*>(found);
    if (CFace* face = AsFace(loop->GetFace()); face != nullptr && face->ContainsLoop(loop)) {
      face->RemoveLoop(loop, true);
    } else {
      loop->Erase();
    }
  }
}

void CEdge::EraseUses() {
  SetChanged();
  for (uint32_t steps = 0; m_firstUse != nullptr && steps < kMaxRingWalk; ++steps) {
    CEdgeUseBase* use = m_firstUse;
    use->Erase();
    // If the erased use is still named as the first, the link is cleared here; otherwise the next
    // round would reach into an erased use.
    if (m_firstUse == use) m_firstUse = nullptr;
  }
}

void CEdge::LeaveCurveForErase() {
  CCurveBase* curve = m_curve;
  if (curve == nullptr) return;
  const bool wasStart = curve->GetStartEdge() == this;
  const bool wasEnd = curve->GetEndEdge() == this;
  // An inner edge would leave a gap, so the whole curve is dissolved. An edge at either end can
  // leave alone and the rest stays one shorter chain, as from 4 edges to 3.
  if (!wasStart && !wasEnd) {
    DetachFromCurve();
    return;
  }
  SetChanged();
  NotifyBackReferences(this, kBackRefCurveChanged, nullptr);
  DropCurve();
  // Read before the reference is given up, since the last one takes the curve with it.
  const bool remains = curve->GetEdgeCount() > 1;
  curve->RemoveEdgeReference();
  if (!remains) return;
  // The ends are found again from the opposite end edge, which is still a member.
  CEdge* from = wasStart ? curve->GetEndEdge() : curve->GetStartEdge();
  if (from != nullptr && from != this) curve->ResetEnds(from);
}

bool CEdge::EraseMergingFaces(CComponentBase* component, bool respectOrientation, bool healVertices) {
  SetChanged();
  if (m_curve != nullptr) m_curve->SetChanged();

  CFace* kept = nullptr;
  CFace* absorbed = nullptr;
  if (FindCoplanarFacePair(kept, absorbed, respectOrientation)) {
    IEdgeFaceOperations* operations = GetEdgeFaceOperations();
    // Without the face operations the faces would be lost instead of merged.
    if (operations == nullptr) return false;
    if (kept == absorbed) {
      if (CLoop* loop = operations->SplitAtEdge(*kept, *this)) {
        CFaceBase* owner = loop->GetFace();
        if (owner != nullptr && owner != kept && component != nullptr) component->AddEntity(owner);
      }
    } else if (!IsOnHiddenLayer(*kept) && !IsOnHiddenLayer(*absorbed)) {
      operations->MergeFace(*kept, *absorbed, *this);
      RemoveAndErase(absorbed, component);
    }
  }

  // Inner loops go before the faces are collected. A face that has the edge only on a hole then
  // loses just the hole and is not erased below.
  RemoveInnerLoops();

  std::vector<CFace*> faces;
  ForEachUse([&](CEdgeUseBase* use) {
    if (CFaceBase* face = use->GetFace()) faces.push_back(AsFace(face));
    return true;
  });
  // A face with several uses on the edge is listed more than once; sorting and removing repeats
  // ensures that it is erased only once.
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  CFace* hidden = nullptr;
  for (CFace* face : faces) {
    if (IsOnHiddenLayer(*face)) {
      if (hidden == nullptr) hidden = face;
    } else {
      RemoveAndErase(face, component);
    }
  }
  // The edge has to stay as the boundary of a hidden face, so it moves to that face's layer. The
  // faces on visible layers have already been erased by then.
  if (hidden != nullptr) {
    SetLayer(hidden->GetLayer());
    return false;
  }

  LeaveCurveForErase();
  for (CVertex** field : {&m_start, &m_end}) {
    CVertex* vertex = *field;
    if (vertex == nullptr) continue;
    // The component's bounds are checked while the vertex still has a position to ask for; healing
    // may remove it afterwards.
    if (component != nullptr) component->InvalidateBoundsIfOutside(vertex->GetPosition());
    vertex->RemoveEdge(this, true);
    // Healing may erase the vertex.
    *field = nullptr;
    vertex->Heal(component, healVertices);
  }
  return RemoveAndErase(this, component);
}

bool CEdge::RemoveFromComponent(CComponentBase* component) { return EraseMergingFaces(component, true, true); }

// --- dividing ------------------------------------------------------------------------------------

void CEdge::Divide(int32_t count, std::vector<CEdge*>& newEdges) {
  if (count < 2 || m_start == nullptr || m_end == nullptr) return;
  if (m_curve != nullptr && m_curve->IsCircularArc()) {
    // Only the arc's end edge does the work. A caller that divides every edge of an arc in turn
    // therefore divides the arc once, not once per edge.
    if (m_curve->GetEndEdge() == this) DivideArc(count, newEdges);
    return;
  }
  const CPoint3d from = m_start->GetPosition();
  const CPoint3d to = m_end->GetPosition();
  auto* component = dynamic_cast<CComponentBase*>(GetParent());
  CEdge* rest = this;
  for (int32_t i = 1; i < count; ++i) {
    // The cut points come from the original ends, so rounding does not add up from part to part.
    // For 4 parts of an edge from 0 to 8 they are 2, 4 and 6; this edge keeps the first part and
    // three new ones are appended.
    auto* vertex = new CVertex(Lerp(from, to, static_cast<double>(i) / count));
    CEdge* added = rest->SplitAtPoint(vertex);
    if (added == nullptr) {
      // A vertex that could not be used is erased at once, while the parts already cut off stay in
      // the list.
      vertex->Erase();
      return;
    }
    if (component != nullptr) component->AddEntity(added);
    newEdges.push_back(added);
    rest = added;
  }
}

namespace {
// The vertices the pieces of a divided arc are built on: the arc's own vertices first, so that
// the pieces keep those that lie where they pass, then each new one. Hashed by cells of the
// tolerance, so that an arc of many edges costs its edges once.
class ArcPieceVertices final : public COctreeBase {
 public:
  explicit ArcPieceVertices(const std::vector<CVertex*>& vertices) {
    for (CVertex* vertex : vertices) {
      // Of several vertices closer together than the tolerance only the first is entered, so later
      // lookups agree on one.
      if (vertex != nullptr && Find(vertex->GetPosition()) == nullptr) Insert(vertex);
    }
  }
  CVertex* FindOrAddVertex(const CPoint3d& point) override {
    if (CVertex* found = Find(point)) return found;
    auto* vertex = new CVertex(point);
    Insert(vertex);
    return vertex;
  }

 private:
  struct Cell {
    int64_t x, y, z;
    bool operator==(const Cell&) const = default;
  };
  struct CellHash {
    size_t operator()(const Cell& c) const noexcept {
      return std::hash<int64_t>()(c.x * 73856093 ^ c.y * 19349663 ^ c.z * 83492791);
    }
  };
  // Rounding down keeps the cells equally wide across zero: -0.5 and 0.5 cell widths fall into
  // cells -1 and 0, where cutting off the fraction would put both into cell 0.
  static int64_t Index(double value) { return static_cast<int64_t>(std::floor(value / LengthTolerance)); }
  static Cell CellOf(const CPoint3d& p) { return {Index(p.x), Index(p.y), Index(p.z)}; }
  void Insert(CVertex* vertex) { m_cells[CellOf(vertex->GetPosition())].push_back(vertex); }
  CVertex* Find(const CPoint3d& point) const {
    // A cell is as wide as the tolerance, so a match can lie at most one cell away on each axis:
    // 0.9 and 1.1 widths are in cells 0 and 1. The 27 cells around the point are therefore enough.
    const Cell centre = CellOf(point);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          auto found = m_cells.find({centre.x + dx, centre.y + dy, centre.z + dz});
          if (found == m_cells.end()) continue;
          for (CVertex* vertex : found->second) {
            if (vertex->GetPosition().IsEqual(point, LengthTolerance)) return vertex;
          }
        }
      }
    }
    return nullptr;
  }

  std::unordered_map<Cell, std::vector<CVertex*>, CellHash> m_cells;
};

struct ArcLoop {
  CLoop* loop;
  // The use after which the new ones are inserted. It is recorded before anything is built, while
  // the old run can still be followed.
  CEdgeUse* anchor;
  bool backwards;
};
}  // namespace

bool CEdge::DivideArc(int32_t count, std::vector<CEdge*>& newEdges) {
  auto* curve = AsCurve(m_curve);
  CArcCurve* arc = curve != nullptr ? curve->AsCircularArc() : nullptr;
  if (arc == nullptr) return false;
  std::vector<CEdge*> chain;
  // This and the tests up to the loop collection come before any new edge is built, so a refusal
  // there leaves the arc undivided.
  if (arc->GetEdges(chain) == 0 || std::find(chain.begin(), chain.end(), nullptr) != chain.end()) return false;
  CEdge* first = chain.front();
  CEdge* last = chain.back();
  CVertex* startVertex = arc->GetStartVertex();
  CVertex* endVertex = arc->GetEndVertex();
  if (startVertex == nullptr || endVertex == nullptr) return false;

  // Each loop through the arc gets the new uses just before the run of the old ones.
  const std::vector<CEdgeUseBase*> uses = first->ListUses();
  if (uses.size() > 2) return false;
  const bool firstAlong = first->GetDirectionInCurve() != 2;
  std::vector<ArcLoop> loops;
  for (CEdgeUseBase* base : uses) {
    CEdgeUse* use = AsUse(base);
    auto* loop = static_cast<CLoop*>(use->GetLoop());
    if (loop == nullptr) continue;
    // Whether the loop runs through the arc from its end to its start. A reversed use of an edge
    // lying along the curve does, and so does a forward use of an edge lying against it. The loop
    // then enters the arc at its last edge.
    const bool backwards = use->IsReversed() == firstAlong;
    CEdgeUse* entry = backwards ? AsUse(last->FindEdgeUseInLoop(loop)) : use;
    if (entry == nullptr) return false;
    loops.push_back({loop, entry->GetPrevious(), backwards});
  }

  auto* component = dynamic_cast<CComponentBase*>(GetParent());
  const kestor::geometry::CArc3d& circle = arc->Arc();
  const double sweep = circle.IsClosed(false) ? 2.0 * std::numbers::pi : circle.end - circle.start;
  const int32_t edgeCount = static_cast<int32_t>(chain.size());
  // The old edges are shared out and rounded up so that the pieces are no coarser than the arc
  // was: 10 edges in 4 pieces give 3 segments each.
  const int32_t segments = std::max(1, edgeCount / count + (edgeCount % count != 0 ? 1 : 0));
  std::vector<CVertex*> own;
  arc->GetVertices(own);
  ArcPieceVertices vertices(own);
  std::vector<CEdge*> made;
  double t = circle.start;
  for (int32_t o = 1; o <= count; ++o) {
    // Each boundary is computed from the arc's start and then reused as the next piece's start, so
    // neighbouring pieces meet at exactly the same parameter. A half circle from 0 in two pieces
    // is cut at a quarter turn.
    const double v = circle.start + o * (sweep / count);
    if (CArcCurve* piece = arc->MakePiece(t, v, segments, component, vertices)) {
      piece->SetParent(component);
      piece->GetEdges(made);
    }
    t = v;
  }
  if (made.empty()) return false;
  // The outer ends must be the arc's own vertices, or the neighbouring edges would lose their
  // connection to the new pieces.
  if (made.front()->GetStartVertex() != startVertex) made.front()->SetStartVertex(startVertex, false);
  if (made.back()->GetEndVertex() != endVertex) made.back()->SetEndVertex(endVertex, false);

  for (const ArcLoop& entry : loops) {
    CEdgeUse* after = entry.anchor;
    // Each new use follows the one before it. For pieces 1, 2, 3 a forward loop gets 1, 2, 3 after
    // its anchor, and a backward loop gets 3, 2, 1, all reversed.
    if (entry.backwards) {
      for (auto edge = made.rbegin(); edge != made.rend(); ++edge) after = new CEdgeUse(*edge, true, after, entry.loop);
    } else {
      for (CEdge* edge : made) after = new CEdgeUse(edge, false, after, entry.loop);
    }
  }
  // The old chain goes last, so that the vertices the pieces took over stay; it leaves its
  // vertices without joining arcs there, which would fold the new pieces into one.
  first->DetachFromCurve();
  std::vector<CVertex*> left;
  for (CEdge* edge : chain) {
    edge->SetChanged();
    for (CVertex* vertex : {edge->m_start, edge->m_end}) {
      if (vertex == nullptr) continue;
      vertex->RemoveEdge(edge, false);
      left.push_back(vertex);
    }
    // With both ends cleared, erasing the old edges can no longer reach the vertices, which the
    // new pieces may be using.
    edge->m_start = edge->m_end = nullptr;
  }
  for (CEdge* edge : chain) RemoveAndErase(edge, component);
  std::sort(left.begin(), left.end());
  left.erase(std::unique(left.begin(), left.end()), left.end());
  for (CVertex* vertex : left) {
    // A vertex between two old edges was collected twice, hence the sorting above. It goes only
    // when no piece has taken it over.
    if (!vertex->HasEdges()) vertex->Erase();
  }
  newEdges.insert(newEdges.end(), made.begin(), made.end());
  return true;
}

// --- measures and drawing ------------------------------------------------------------------------

CVertex* CEdge::SetLengthFromFixedEnd(double length) {
  if (m_start == nullptr || m_end == nullptr) return nullptr;
  CVertex* moving = nullptr;
  CVertex* fixed = nullptr;
  // A vertex with one edge is free to move. If both are, the end moves; if neither is, nothing
  // changes.
  if (m_end->GetNumEdges() == 1) {
    moving = m_end;
    fixed = m_start;
  } else if (m_start->GetNumEdges() == 1) {
    moving = m_start;
    fixed = m_end;
  } else {
    return nullptr;
  }
  const CUnitVector3d direction = CUnitVector3d::FromPoints(fixed->GetPosition(), moving->GetPosition());
  moving->SetPosition(fixed->GetPosition() + direction * length);
  return moving;
}

CVector3d CEdge::GetDirectionAwayFrom(const CPoint3d& point) const {
  const CCurveBase* arc = GetArcCurve();
  if (arc != nullptr && !arc->GetPolygonFlag() && arc->GetArc() != nullptr) {
    const kestor::geometry::CArc3d& circle = *arc->GetArc();
    // The normal crossed with the radius points forward along the arc: about the z axis, the point
    // (1,0,0) gives (0,1,0). At the arc's end vertex forward would lead out of the arc, so it is
    // turned round.
    CVector3d tangent = CUnitVector3d(circle.Normal().CrossProduct(CUnitVector3d(point - circle.center)));
    const CVertex* end = arc->GetEndVertex();
    if (end != nullptr && end->GetPosition().IsEqual(point, LengthTolerance)) tangent = -tangent;
    return tangent;
  }
  if (m_start == nullptr || m_end == nullptr) return CVector3d(0, 0, 1);
  CVector3d direction = CUnitVector3d::FromPoints(m_start->GetPosition(), m_end->GetPosition());
  if (m_end->GetPosition().IsEqual(point, LengthTolerance)) direction = -direction;
  return direction;
}

int32_t CEdge::FindCurveSnapPoint(CPoint3d& point) const {
  const CCurve* curve = dynamic_cast<const CCurve*>(m_curve);
  if (curve == nullptr || m_start == nullptr || m_end == nullptr) return 0;
  const CPoint3d a = m_start->GetPosition();
  const CPoint3d b = m_end->GetPosition();
  // A snap point that coincides with an end of this edge is not reported.
  const auto usable = [&](const CPoint3d& candidate) {
    return !candidate.IsEqual(a, LengthTolerance) && !candidate.IsEqual(b, LengthTolerance);
  };
  if (!curve->IsClosed(true)) {
    CPoint3d middle;
    if (curve->GetMidpoint(middle) && kestor::geometry::IsPointOnSegment(a, b, middle, LengthTolerance) && usable(middle)) {
      point = middle;
      return 1;
    }
    return 0;
  }
  CPoint3d quarters[4];
  if (!curve->GetQuarterPoints(quarters)) return 0;
  for (int32_t k = 0; k < 4; ++k) {
    if (!kestor::geometry::IsPointOnSegment(a, b, quarters[k], LengthTolerance)) continue;
    if (!usable(quarters[k])) return 0;
    point = quarters[k];
    // The answer carries the index of the quarter point, so index 0 gives 2 and index 3 gives 5.
    return 2 + k;
  }
  return 0;
}

void CEdge::AdjustDrawnEnds(CPoint3d& start, CPoint3d& end, const IDrawnEndView& view) const {
  if (m_start == nullptr || m_end == nullptr) return;
  const CVector3d segment = end - start;
  const double length = segment.Length();
  const double aperture = view.GetPixelSize(start) * view.GetPickTolerance();
  // An edge shorter than two pick tolerances has no room to be pulled back at both ends.
  if (length < 2.0 * aperture || length <= 0.0) return;
  const CUnitVector3d along(segment);
  const CVector3d sight = view.GetViewDirection();
  // An edge within about 45 degrees of the viewing direction is strongly foreshortened on screen,
  // so its ends are left alone.
  if (sight.Length() > 0.0 && std::fabs(along.Dot(CUnitVector3d(sight))) > kSteepCosine) return;

  // Whether another edge (not of this curve) meets the vertex steeply; `out` points along this
  // edge away from the vertex.
  const auto meetsSteeply = [&](const CVertex* vertex, const CVector3d& out) {
    for (const CEdge* edge : vertex->GetEdgeList()) {
      if (edge == nullptr || edge == this || (m_curve != nullptr && edge->m_curve == m_curve)) continue;
      const CVertex* other = edge->GetOtherVertex(vertex);
      if (other == nullptr || other->GetPosition().IsEqual(vertex->GetPosition(), LengthTolerance)) continue;
      const CUnitVector3d direction = CUnitVector3d::FromPoints(vertex->GetPosition(), other->GetPosition());
      if (std::fabs(direction.Dot(out)) < kSteepCosine) return true;
    }
    return false;
  };
  // Where the curve continues into another edge the end stays put; pulling it back would show a
  // gap in the curve.
  const auto insideCurve = [&](const CVertex* vertex) {
    if (m_curve == nullptr) return false;
    for (const CEdge* edge : vertex->GetEdgeList()) {
      if (edge != nullptr && edge != this && edge->m_curve == m_curve) return true;
    }
    return false;
  };
  const CPoint3d originalStart = start;
  const CPoint3d originalEnd = end;
  if (!insideCurve(m_start) && meetsSteeply(m_start, along)) {
    const double offset = view.GetPixelSize(originalStart) * view.GetPickTolerance();
    // The offset is measured at each end, as a pixel may span a different length there. A pixel of
    // 0.01 and a tolerance of 5 give 0.05. Moving at most half the length keeps the two ends from
    // passing each other.
    if (offset <= 0.5 * length) start = originalStart + along * offset;
  }
  if (!insideCurve(m_end) && meetsSteeply(m_end, -along)) {
    const double offset = view.GetPixelSize(originalEnd) * view.GetPickTolerance();
    if (offset <= 0.5 * length) end = originalEnd - along * offset;
  }
}
