// The face operations that change topology: splitting, merging loops and faces, moving holes and
// glued elements, and orienting connected faces.

#include "ComponentBase.h"
#include "Edge.h"
#include "Face.h"
#include "FaceOpenings.h"
#include "FaceProjection.h"
#include "KnownPlanes.h"
#include "LayerBase.h"
#include "PlacementBase.h"
#include "Polyline.h"
#include "Relationship.h"
#include "TexturedFace.h"
#include "Tolerance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygon2d;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
constexpr int32_t kOutsideOuter = 8;

CLoop* LoopOf(const CEdgeUseBase* use) { return use != nullptr ? static_cast<CLoop*>(use->GetLoop()) : nullptr; }

CFace* FaceOfUse(const CEdgeUseBase* use) {
  CLoop* loop = LoopOf(use);
  return loop != nullptr ? static_cast<CFace*>(loop->GetFace()) : nullptr;
}

// A point in the frame that CLoop::ToPolygon2d uses for the plane.
CPoint2d ToFrame(CPlane3d plane, const CPoint3d& point) {
  // The copy taken by value is canonicalized, so the caller's plane stays as it was. Origin and
  // axes must come from the canonical plane just as in CLoop::ToPolygon2d, or Classify would
  // compare coordinates of two different frames. A point 3 along xAxis and 2 along yAxis from the
  // origin gives (3, 2).
  plane.Canonicalize();
  const CPoint3d origin = plane.PointClosestToOrigin();
  kestor::geometry::CUnitVector3d xAxis, yAxis;
  plane.Normal().GetArbitraryAxes(xAxis, yAxis);
  const CVector3d offset = plane.Project(point) - origin;
  return CPoint2d(offset.Dot(xAxis), offset.Dot(yAxis));
}

bool IsVisited(const CFace& face) {
  return (face.GetPassMarks() & CDrawingElement::kOrientationMarks) == CDrawingElement::kOrientationVisited;
}

void MarkVisited(CFace& face) { face.SetPassMarks(CDrawingElement::kOrientationMarks, CDrawingElement::kOrientationVisited); }

// Calls visit(use, partner, partner's face) for every other face's use of each edge of the face
// that has more than one face.
template <class Visit>
void ForEachFaceAcross(const CFace& face, Visit&& visit) {
  CEnumEdgeUseFace uses(face);
  for (CEdgeUseBase* base = nullptr; uses.Next(base);) {
    auto* use = static_cast<CEdgeUse*>(base);
    CEdge* edge = use != nullptr ? use->GetEdge() : nullptr;
    // An edge with a single face is a border and has nothing across it.
    if (edge == nullptr || edge->GetNumFaces() <= 1) continue;
    CEnumEdgeUsePartners partners(*use);
    for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
      CFace* other = FaceOfUse(partner);
      // Partners in the face itself are skipped. A face that shares several edges is passed once
      // for each of them, so the visitor must cope with repeats.
      if (other != nullptr && other != &face) visit(use, static_cast<CEdgeUse*>(partner), other);
    }
  }
}
}  // namespace

// --- splitting -----------------------------------------------------------------------------------

CLoop* CFace::SplitAtEdge(CEdge* edge) {
  if (edge == nullptr) return nullptr;
  // The edge is looked up through its use in this face, so an edge that bounds only other faces
  // ends here with null and nothing changed.
  CLoop* loop = LoopOf(edge->FindEdgeUseInFace(this));
  if (loop == nullptr) return nullptr;
  CLoop* created = loop->SplitAtEdge(edge);
  if (created == nullptr) return nullptr;
  // The outer loop lost a part: its turn is shown again when asked.
  known_planes::Forget(*this);
  // A part that winds as an outer loop becomes a face of its own on the same plane, and takes the
  // holes and glued elements that now lie in it. A part that does not is a hole cut off the
  // outline and stays in this face.
  if (created->IsOuter()) {
    auto* face = new CFace(m_plane, created);
    MoveInnerLoopsInto(face);
    TransferAttachments(face);
    face->CopyDrawingPropertiesFrom(*this);
  } else {
    AddInnerLoop(created);
  }
  return created;
}

CFace* CFace::SplitWithEdgeChain(int32_t count, CEdge* const* edges, CLoop* loop) {
  SetChanged();
  if (loop == nullptr || edges == nullptr) return nullptr;
  CLoop* created = loop->SplitWithEdgeChain(count, edges);
  if (created == nullptr) return nullptr;
  auto* face = new CFace(m_plane, created);
  // Both faces start from the plane of the undivided face, and each then gets its own from the
  // loops it has left. This comes before the holes and attachments are shared out, since those
  // tests project onto m_plane.
  RecomputePlane(nullptr, true);
  face->RecomputePlane(nullptr, true);
  // Only a split of the outer loop can leave holes beyond this face's outline; splitting a hole
  // leaves the outline as it was.
  if (loop == GetOuterLoop()) MoveInnerLoopsInto(face);
  TransferAttachments(face);
  face->CopyDrawingPropertiesFrom(*this);
  // The notice goes out once loops, attachments and drawing properties are in place, so a listener
  // sees two finished faces.
  NotifyBackReferences(this, kBackRefFaceSplit, face);
  ResetBounds();
  return face;
}

void CFace::MoveInnerLoopsInto(CFace* face) {
  if (face == nullptr || m_loops.GetCount() < 2) return;
  // The projection is made after the split, so holes are tested against the reduced outline and
  // not the former one.
  const CFaceProjection2d projection(this);
  bool marked = false;
  // Counting down keeps RemoveAt from shifting loops that are still to be tested, and stopping at
  // 1 spares the outer loop at index 0. With three loops the indices are 2, then 1.
  for (uint32_t i = m_loops.GetCount(); i-- > 1;) {
    CLoop* loop = m_loops[i];
    if (loop == nullptr) continue;
    bool outside = false;
    loop->ForEachVertexPosition([&](const CPoint3d& p) {
      // The walk stops at the first vertex outside the outer loop, and that one vertex is enough
      // to move the hole. Vertices on the outline do not decide, so a hole touching the cut is
      // judged by its others.
      outside = projection.ClassifyPointOuter(p) == kOutsideOuter;
      return !outside;
    });
    if (!outside) continue;
    // Both faces are marked as changed once, before the first loop moves, and not at all when
    // every hole stays.
    if (!marked) {
      SetChanged();
      face->SetChanged();
      marked = true;
    }
    m_loops.RemoveAt(i);
    loop->SetFace(face);
    face->AppendLoop(loop);
  }
  if (marked) ResetBounds();
}

void CFace::TransferAttachments(CFace* other) {
  if (other == nullptr || other == this) return;
  std::vector<CRelationship*> relationships;
  // The relationships are gathered into a local list first, so SetDriving can move them to the
  // other face without disturbing the loop below.
  if (GetDrivenEntities(relationships) == 0) return;
  const CLoop* mine = GetOuterLoop();
  const CLoop* theirs = other->GetOuterLoop();
  if (mine == nullptr || theirs == nullptr) return;
  CPolygon2d own;
  CPolygon2d target;
  // Both outlines are laid out in this face's plane, even if the other face has recomputed its
  // own, so that they and the points from ToFrame share one frame.
  mine->ToPolygon2d(m_plane, own);
  theirs->ToPolygon2d(m_plane, target);
  // True when the other face fills an area within this outline. An opening can then lie inside
  // both polygons, and it belongs to the inner face.
  const bool otherInside = own.ContainsPolygon(target, true);
  for (CRelationship* relationship : relationships) {
    auto* driven = dynamic_cast<CDrawingElement*>(relationship->GetDriven());
    if (driven == nullptr) continue;
    CPoint3d centre;
    if (COpening opening; opening.SetFromRelationship(nullptr, relationship)) {
      // A cutting instance follows its openings; only when they lie in neither outline does its
      // definition's centre decide.
      const bool inOwn = opening.IsInside(own);
      const bool inOther = opening.IsInside(target);
      if (inOwn) {
        // An opening inside this outline stays here unless the other face lies within the outline
        // and holds the opening too.
        if (otherInside && inOther) relationship->SetDriving(other);
        continue;
      }
      if (inOther) {
        relationship->SetDriving(other);
        continue;
      }
      auto* placement = dynamic_cast<CPlacementBase*>(driven);
      CComponentBase* definition = placement != nullptr ? placement->GetPlacedComponent() : nullptr;
      if (definition == nullptr) continue;
      // The centre of the definition's bounds is in the definition's own coordinates, so the
      // instance's transformation must place it before it is compared with the outline.
      centre = placement->GetTransform().TransformedPoint(definition->GetBoundsCenter());
    } else {
      centre = driven->GetBoundingBox().Center();
    }
    // Only a centre strictly inside moves the element; one on the shared border stays with this
    // face.
    if (target.Classify(ToFrame(m_plane, centre)) == kestor::geometry::kPointInside) relationship->SetDriving(other);
  }
}

// --- merging -------------------------------------------------------------------------------------

void CFace::MergeFace(CFace* other, CEdge* edge) {
  if (other == nullptr || other == this || edge == nullptr) return;
  SetChanged();
  // The areas are measured only when a choice depends on them: each walks a whole loop, and a
  // face grown by many merges has a long one.
  int8_t larger = -1;
  const auto otherLarger = [&] {
    // The comparison is strict and its result is kept: with areas 6 and 4 the other face wins,
    // with 5 and 5 this face keeps its own. Every call has to come before MergeLoop, which changes
    // the loops being measured.
    if (larger < 0) larger = other->GetArea() > GetArea() ? 1 : 0;
    return larger == 1;
  };
  const auto* otherCoords =
      dynamic_cast<const CFaceTextureCoordsBase*>(other->FindAttributeByClassId(kClassFaceTextureCoords));
  const bool otherHasCoords = otherCoords != nullptr && !otherCoords->IsEmpty();
  // Front and back are decided separately. A side of this face without a material stays without
  // one, however large the other face is. Texture coordinates follow the material they belong to.
  if (GetMaterial() != nullptr && otherLarger()) {
    SetMaterial(other->GetMaterial());
    if (otherHasCoords) otherCoords->CopySideTo(*this, true);
  }
  if (GetBackMaterial() != nullptr && otherLarger()) {
    SetBackMaterial(other->GetBackMaterial());
    if (otherHasCoords) otherCoords->CopySideTo(*this, false);
  }
  CLayerBase* otherLayer = other->GetLayer();
  if (otherLayer != nullptr && !otherLayer->IsDefaultLayer()) {
    CLayerBase* layer = GetLayer();
    // A layer other than the default beats the default whatever the areas; between two such layers
    // the larger face's layer wins.
    if (layer == nullptr || layer->IsDefaultLayer() || otherLarger()) SetLayer(otherLayer);
  }
  // Relationships are moved to this face while the other still has its loops.
  other->ReplaceInRelationships(this);

  CLoop* loop = static_cast<CLoop*>(edge->GetLoopInFace(this));
  CLoop* absorbed = static_cast<CLoop*>(edge->GetLoopInFace(other));
  if (loop == nullptr || absorbed == nullptr) return;
  // This has to be asked before MergeLoop, while both loops and the edge between them are still as
  // they were.
  const bool keepPlane = known_planes::KeepsPlaneThroughMerge(*this, *other, *loop, *absorbed, *edge);
  loop->MergeLoop(*absorbed, edge);

  other->SetChanged();
  // Counting down keeps the indices valid while holes are taken out. The absorbed loop is passed
  // over if it is met here, since its edges already went into the surviving loop.
  for (uint32_t i = other->m_loops.GetCount(); i-- > 1;) {
    CLoop* hole = other->m_loops[i];
    if (hole == absorbed) continue;
    other->m_loops.RemoveAt(i);
    if (hole == nullptr) continue;
    hole->SetFace(nullptr);
    AddInnerLoop(hole);
  }
  other->ResetBounds();
  if (keepPlane) {
    // Adopting the absorbed holes forgot the plane; their vertices were tested with the rest.
    SetPassMarks(kKnownPlaneMark, kKnownPlaneMark);
    ResetBounds();
  } else {
    RecomputePlane(nullptr, true);
  }
  NotifyBackReferences(other, kBackRefMerged, this);
}

namespace {
// The outer loop survives when exactly one is outer, else the first.
void ChooseSurvivor(CLoop*& survivor, CLoop*& absorbed) {
  if (!survivor->IsOuter() && absorbed->IsOuter()) std::swap(survivor, absorbed);
}
}  // namespace

CLoop* CFace::MergeLoopsAtEdge(CEdgeUse* use, CEdgeUse* otherUse) {
  CLoop* survivor = LoopOf(use);
  CLoop* absorbed = LoopOf(otherUse);
  if (survivor == nullptr || absorbed == nullptr) return nullptr;
  if (survivor == absorbed) return survivor;
  ChooseSurvivor(survivor, absorbed);
  // Both uses belong to the same edge, so the first one's edge is right even when ChooseSurvivor
  // has exchanged the loops.
  survivor->MergeLoop(*absorbed, use->GetEdge());
  RemoveLoop(absorbed, true);
  return survivor;
}

bool CFace::MergeLoopsAtVertices(CVertex* vertex, CEdge* edge, CLoop* loop, CVertex* otherVertex, CEdge* otherEdge,
                                 CLoop* otherLoop) {
  if (loop == nullptr || otherLoop == nullptr || loop == otherLoop) return false;
  bool bridged = false;
  CLoop* absorbed = otherLoop;
  if (!loop->IsOuter() && otherLoop->IsOuter()) {
    // The outer loop must be the one that survives, so it makes the bridge here, with the vertex
    // and edge arguments exchanged to match. The loop to be removed changes accordingly.
    bridged = otherLoop->BridgeLoop(otherVertex, otherEdge, vertex, edge, *loop);
    absorbed = loop;
  } else {
    bridged = loop->BridgeLoop(vertex, edge, otherVertex, otherEdge, *otherLoop);
  }
  // A failed bridge leaves both loops in the face.
  if (bridged) RemoveLoop(absorbed, true);
  return bridged;
}

void CFace::MergeTouchingLoops() {
  bool merged = false;
  // Each round removes a loop or puts one cut-off part back as a hole; damaged rings could
  // otherwise keep it going.
  for (uint32_t rounds = 4u * m_loops.GetCount() + 8u; rounds > 0 && m_loops.GetCount() > 1; --rounds) {
    CEdgeUse* use = nullptr;
    CEdgeUse* partner = nullptr;
    bool found = false;
    for (const CLoop* candidate : m_loops) {
      if (candidate != nullptr && candidate->FindUseSharedWithSameFace(use, partner)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    CLoop* survivor = LoopOf(use);
    CLoop* absorbed = LoopOf(partner);
    if (survivor == nullptr || absorbed == nullptr) return;
    if (!survivor->IsOuter() && absorbed->IsOuter()) std::swap(survivor, absorbed);
    survivor->MergeLoop(*absorbed, use->GetEdge());
    RemoveLoop(absorbed, true);
    merged = true;
    // Loops that touched along several edges are joined at just one of them, so the merged ring
    // can still run over another edge twice. Splitting there cuts the ring into two parts.
    CEdge* twice = survivor->FindEdgeUsedTwice();
    if (twice == nullptr) continue;
    CLoop* cut = survivor->SplitAtEdge(twice);
    if (cut == nullptr) continue;
    CPolygon2d survivorPolygon;
    CPolygon2d cutPolygon;
    survivor->ToPolygon2d(m_plane, survivorPolygon);
    cut->ToPolygon2d(m_plane, cutPolygon);
    // A part within the outer loop becomes a hole of this face.
    if (survivor->IsOuter() && survivorPolygon.ContainsPolygon(cutPolygon, false)) {
      AddInnerLoop(cut);
    } else if (!cut->IsOuter() && cutPolygon.ContainsPolygon(survivorPolygon, false)) {
      // Here the cut-off part surrounds the survivor, so the survivor goes and the larger ring
      // remains as the hole.
      RemoveLoop(survivor, true);
      AddInnerLoop(cut);
    } else {
      // Neither holds the other: the part goes, so that no edge keeps a use of a loop of no face.
      cut->Erase();
    }
  }
  if (merged) RemoveStrayInnerLoops();
}

// --- orientation ---------------------------------------------------------------------------------

void CFace::OrientConnected(std::unordered_set<CFace*>& visited) {
  // The walk keeps its own stack instead of recursing, so a large connected surface cannot exhaust
  // the call stack. Faces the caller has already put into the set are neither turned nor walked
  // through.
  visited.insert(this);
  std::vector<CFace*> stack{this};
  while (!stack.empty()) {
    CFace* face = stack.back();
    stack.pop_back();
    std::vector<CFace*> preferred;
    std::vector<CFace*> later;
    CEnumEdgeUseFace uses(*face);
    for (CEdgeUseBase* base = nullptr; uses.Next(base);) {
      auto* use = static_cast<CEdgeUse*>(base);
      CEdge* edge = use != nullptr ? use->GetEdge() : nullptr;
      if (edge == nullptr) continue;
      const int32_t faces = edge->GetNumFaces();
      if (faces <= 1) continue;
      // Where three or more faces meet, the start face's normal picks the one to follow.
      CFace* choice = faces >= 3 ? FindNeighbourAcross(use) : nullptr;
      CEnumEdgeUsePartners partners(*use);
      for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
        CFace* other = FaceOfUse(partner);
        // A face enters the set when first reached, so it is turned and pushed at most once. On a
        // surface that cannot be oriented consistently, the first edge to reach a face decides and
        // later disagreements are left.
        if (other == nullptr || other == face || !visited.insert(other).second) continue;
        // Two faces agree when they run along their common edge in opposite directions; equal
        // flags mean the neighbour has to be turned.
        if (static_cast<CEdgeUse*>(partner)->IsReversed() == use->IsReversed()) other->Reverse();
        (choice == nullptr || other == choice ? preferred : later).push_back(other);
      }
    }
    // The stack is popped from its end, so pushing the preferred faces last has them followed
    // first.
    stack.insert(stack.end(), later.begin(), later.end());
    stack.insert(stack.end(), preferred.begin(), preferred.end());
  }
}

void CFace::OrientConnectedFresh() {
  std::unordered_set<CFace*> visited;
  OrientConnected(visited);
}

void CFace::OrientNeighbours(std::vector<CFace*>& work) {
  // This does one step of the walk: direct neighbours are turned and appended to the work list for
  // the caller to go on from. The marks stay on the faces, so marks left from an earlier pass
  // would make it skip them.
  MarkVisited(*this);
  ForEachFaceAcross(*this, [&](CEdgeUse* use, CEdgeUse* partner, CFace* other) {
    if (IsVisited(*other)) return;
    if (partner->IsReversed() == use->IsReversed()) other->Reverse();
    MarkVisited(*other);
    work.push_back(other);
  });
}

CFace* CFace::FindNeighbourAcross(const CEdgeUse* use) const {
  if (use == nullptr) return nullptr;
  const CVector3d normal = GetNormal();
  CFace* best = nullptr;
  double bestAngle = 2.0 * std::numbers::pi;
  CEnumEdgeUsePartners partners(*use);
  for (CEdgeUseBase* partner = nullptr; partners.Next(partner);) {
    CFace* other = FaceOfUse(partner);
    if (other == nullptr || other == this) continue;
    CVector3d n = other->GetNormal();
    // The turn of the neighbour must not count, so its normal is flipped to this face's side
    // first. One at 170 degrees counts as 10 and beats one at 30. Among equal angles the first
    // partner wins.
    if (n.Dot(normal) < 0) n = CVector3d(-n.x, -n.y, -n.z);
    const double angle = normal.AngleBetween(n);
    if (angle < bestAngle) {
      bestAngle = angle;
      best = other;
    }
  }
  return best;
}

CEdge* CFace::FindSharedEdge(const CFace* other) const {
  if (other == nullptr) return nullptr;
  for (const CLoop* loop : m_loops) {
    if (loop == nullptr) continue;
    for (const CLoop* otherLoop : other->m_loops) {
      if (otherLoop == nullptr) continue;
      if (CEdge* edge = loop->FindSharedEdge(otherLoop)) return edge;
    }
  }
  return nullptr;
}

CLoop* CFace::FindMatchingInnerLoop() const {
  const CLoop* outer = GetOuterLoop();
  const CEdgeUse* first = outer != nullptr ? outer->GetFirstUse() : nullptr;
  CEdge* firstEdge = first != nullptr ? first->GetEdge() : nullptr;
  if (firstEdge == nullptr) return nullptr;
  // The loops that use the first outer edge are the only possible matches, so the rest of the ring
  // just has to thin out this list.
  std::vector<CLoop*> candidates;
  CEnumEdgeUseEdge uses(*firstEdge);
  for (CEdgeUseBase* use = nullptr; uses.Next(use);) {
    CLoop* loop = LoopOf(use);
    auto* face = loop != nullptr ? static_cast<CFace*>(loop->GetFace()) : nullptr;
    if (face == nullptr || face == this || loop->IsOuter() || face->GetOuterLoop() == loop) continue;
    if (!face->GetPlane().IsEqual(m_plane, false, LengthTolerance)) continue;
    // A loop may use the edge more than once, but is listed once.
    if (std::find(candidates.begin(), candidates.end(), loop) == candidates.end()) candidates.push_back(loop);
  }
  outer->ForEachEdgeUse([&](CEdgeUse* use) {
    if (use == first) return true;
    const CEdge* edge = use->GetEdge();
    // Each further outer edge drops the loops that lack it, and the walk ends early when none is
    // left. A survivor uses every outer edge but may have more edges besides.
    std::erase_if(candidates, [&](const CLoop* loop) { return !loop->UsesEdge(edge); });
    return !candidates.empty();
  });
  return candidates.empty() ? nullptr : candidates.front();
}

CLoop* CFace::FindEnclosingLoop() const {
  CLoop* hole = FindMatchingInnerLoop();
  const CLoop* outer = GetOuterLoop();
  if (hole == nullptr || outer == nullptr) return nullptr;
  // The hole already uses every outer edge, so equal counts mean it has no others. An outline of 4
  // edges matched by a hole of 6 gives null.
  return hole->GetNumEdgeUses() == outer->GetNumEdgeUses() ? hole : nullptr;
}

CFaceBase* CLoop::FindFillingFace() const {
  auto* face = static_cast<CFace*>(FindCoveringCoplanarFace());
  if (face == nullptr || face == m_face) return nullptr;
  const CLoop* outer = face->GetOuterLoop();
  // The covering face must have as many outer edges as this loop has, or it fills more or less
  // than this ring.
  return outer != nullptr && outer->GetNumEdgeUses() == GetNumEdgeUses() ? face : nullptr;
}
