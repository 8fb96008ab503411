/*
 * Keeps faces flat while part of a model moves, by splitting the faces around the moving entities
 * into triangles and merging back what turns out coplanar. AddEntities fills the moving set,
 * Prepare finds and splits the neighbouring faces, Refit fits their planes after the vertices have
 * moved, UpdateFoldEdges hides the folds that are flat, and Finish merges across the new edges.
 * The sets hold plain pointers to entities owned elsewhere, so the helper listens for erasures and
 * drops each erased entity. Erasures can happen in the middle of its own loops, which therefore
 * run over copies and often check membership again.
 */
#include "AutoFoldHelper.h"

#include "Component.h"
#include "ComponentInstance.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "MergeController.h"
#include "Relationship.h"
#include "Tolerance.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "UnitVector3d.h"
#include "Vertex.h"

#include <cstdint>
#include <unordered_set>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

namespace auto_fold_detail {

using kestor::geometry::LengthTolerance;

// Null when there is no current manager or when it is of another type. The callers then go on
// without a listener.
CUndoManager* CurrentManager() { return dynamic_cast<CUndoManager*>(GetCurrentUndoManager()); }

// The vertices of the curve in chain order (ends included); empty for a curve of another kind.
std::vector<CVertex*> CurveVertices(CCurveBase* base) {
  std::vector<CVertex*> vertices;
  if (auto* curve = dynamic_cast<CCurve*>(base)) curve->GetVertices(vertices);
  return vertices;
}

// Calls visit with each face at the vertex that AsFace accepts and passes over the rest. A face
// can come up again at another vertex, so callers collect into a set.
template <class Visit>
void ForEachFaceAt(const CVertex& vertex, Visit&& visit) {
  CEnumFaceVertex faces(vertex);
  for (CFaceBase* face = nullptr; faces.Next(face);) {
    if (CFace* f = AsFace(face)) visit(f);
  }
}

}  // namespace auto_fold_detail

// Erasures can arrive by two ways, the undo manager's broadcasts and the deletion notification.
// Both end in OnErased, where a second report of the same entity finds nothing left to drop.
CAutoFoldHelper::CAutoFoldHelper() {
  if (CUndoManager* manager = auto_fold_detail::CurrentManager()) manager->AddListener(this);
  CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this);
}

CAutoFoldHelper::~CAutoFoldHelper() {
  CNotificationCenter::Instance().RemoveObserver(this);
  if (CUndoManager* manager = auto_fold_detail::CurrentManager()) manager->RemoveListener(this);
}

void CAutoFoldHelper::OnNotification(const char*, void* data) {
  // The cast from void* is right only if the poster passed a CEntity*. A pointer to a derived
  // class could have another address.
  if (data != nullptr) OnErased(static_cast<CEntity*>(data));
}

void CAutoFoldHelper::OnErased(CEntity* entity) {
  if (entity == nullptr) return;
  // Compared before anything is read: most erased entities are in no list.
  m_moving.Erase(entity);
  m_adjacentEdges.Remove(entity);
  if (CFace* face = AsFace(entity)) {
    m_newFaces.Erase(face);
    m_foldFaces.Erase(face);
  } else if (CEdge* edge = AsEdge(entity)) {
    m_newEdges.Erase(edge);
  }
}

void CAutoFoldHelper::AddEntities(const CEntitySet& entities) {
  // Counts slots and not entities, because emptied slots stay in the table and still take up room.
  m_moving.Reserve(m_moving.GetSlotCount() + entities.GetSize());
  for (CEntity* entity : entities) m_moving.Insert(entity);
}

void CAutoFoldHelper::AddEntities(const std::vector<CEntity*>& entities) {
  for (CEntity* entity : entities) m_moving.Insert(entity);
}

void CAutoFoldHelper::Reset() {
  m_moving.Clear();
  m_foldFaces.Clear();
  m_newFaces.Clear();
  m_newEdges.Clear();
  // While the flag is up, Prepare and Finish return at once, so clearing it makes the helper fold
  // again.
  m_stretch = false;
}

// Gathers the corners of moving faces, the ends of moving edges and the moving vertices, each once
// and in the order first met. Two moving quads that share an edge give 6 vertices, not 8.
std::vector<CVertex*> CAutoFoldHelper::ContributedVertices() const {
  std::vector<CVertex*> vertices;
  // A flat table: a node per vertex of a large move would cost an allocation each.
  CPointerSet seen;
  // Sized to the move once: a grid's faces bring about as many vertices as there are faces.
  vertices.reserve(m_moving.GetSize());
  seen.Reserve(m_moving.GetSize());
  const auto add = [&](CVertex* vertex) {
    if (vertex != nullptr && seen.Insert(vertex)) vertices.push_back(vertex);
  };
  for (size_t slot = 0; slot < m_moving.GetSlotCount(); ++slot) {
    CEntity* entity = m_moving.GetSlot(slot);
    // An erased entity leaves an empty slot behind, so a null here is normal.
    if (entity == nullptr) continue;
    switch (entity->GetClassId()) {
      case kClassFace: {
        CEnumVertexFace corners(*static_cast<CFace*>(AsFace(entity)));
        for (CVertex* vertex = nullptr; corners.Next(vertex);) add(vertex);
        break;
      }
      case kClassEdge: {
        const CEdge* edge = AsEdge(entity);
        add(edge->GetStartVertex());
        add(edge->GetEndVertex());
        break;
      }
      case kClassVertex:
        add(dynamic_cast<CVertex*>(entity));
        break;
      default:
        break;
    }
  }
  return vertices;
}

// Fills the fold faces with the unmoving faces at the contributed vertices and along their curves.
// The result is false when nothing moves. It is true also when no such face was found.
bool CAutoFoldHelper::CollectFoldFaces() {
  m_foldFaces.Clear();
  if (m_moving.IsEmpty()) return false;
  // A curve through several moving vertices, and a vertex reached through several curves, are
  // visited once.
  std::unordered_set<const CCurveBase*> curves;
  const std::vector<CVertex*> contributed = ContributedVertices();
  CPointerSet visited;
  visited.Reserve(contributed.size());
  const auto collectAt = [&](const CVertex* vertex) {
    if (vertex == nullptr || !visited.Insert(vertex)) return;
    auto_fold_detail::ForEachFaceAt(*vertex, [&](CFace* face) {
      // A face that moves as a whole keeps its shape and needs no fold.
      if (!m_moving.Contains(face)) m_foldFaces.Insert(face);
    });
  };
  for (CVertex* vertex : contributed) {
    for (CEdge* edge : vertex->GetEdgeList()) {
      CCurveBase* curve = edge != nullptr ? edge->GetCurve() : nullptr;
      if (curve == nullptr || !curves.insert(curve).second) continue;
      // A curve touched at one vertex brings in the faces at all its vertices, not just those at
      // the moving one.
      for (CVertex* onCurve : auto_fold_detail::CurveVertices(curve)) collectAt(onCurve);
    }
    // Covers vertices whose edges have no curve. If a curve has already brought the vertex in, the
    // visited set makes this call do nothing.
    collectAt(vertex);
  }
  return true;
}

// Must run before the vertices move, since it splits the faces as they stand. On return the fold
// faces are the triangles together with the faces that were not split, which is the set Refit
// works on.
void CAutoFoldHelper::Prepare(CComponent* component, const CVector3d* direction) {
  if (m_stretch || !CollectFoldFaces()) return;
  m_newFaces.Clear();
  m_newEdges.Clear();

  // A fan about the one moving vertex keeps its folds apart from the rest of the face.
  CEntity* only = OnlyMoving();
  CVertex* preferred = only != nullptr && only->GetClassId() == kClassVertex ? dynamic_cast<CVertex*>(only) : nullptr;
  // A direction shorter than the tolerance is treated as none, since it cannot be normalized to a
  // meaningful axis.
  const bool directed = direction != nullptr && direction->Length() >= auto_fold_detail::LengthTolerance;
  const CUnitVector3d axis = directed ? CUnitVector3d(*direction) : CUnitVector3d();

  std::vector<CFace*> triangles;
  std::vector<CEdge*> edges;
  // Runs over a copy, because splitting a face changes the set, both through the erase below and
  // through OnErased.
  for (CFace* face : m_foldFaces.ToVector()) {
    // An earlier split may have erased it (compared before it is read).
    if (!m_foldFaces.Contains(face) || m_moving.Contains(face)) continue;
    if (directed && CUnitVector3d(face->GetNormal()).IsParallel(axis)) continue;
    triangles.clear();
    edges.clear();
    // A face that cannot be split stays among the fold faces and is refitted whole.
    if (!face->Triangulate(component, preferred, &triangles, &edges, true)) continue;
    // Taken out at once: without recording the next face may be made at its address.
    m_foldFaces.Erase(face);
    for (CFace* triangle : triangles) m_newFaces.Insert(triangle);
    for (CEdge* edge : edges) m_newEdges.Insert(edge);
  }
  // Added after the loop and not inside it. A triangle made at the address of an erased face that
  // is still waiting in the copy would otherwise pass the membership check and be split itself.
  for (CFace* triangle : m_newFaces.ToVector()) m_foldFaces.Insert(triangle);
}

// Call after the vertices have moved. The membership check skips faces that were erased while
// earlier ones were being refitted.
void CAutoFoldHelper::Refit(const CVector3d& direction) {
  if (m_foldFaces.IsEmpty()) return;
  for (CFace* face : m_foldFaces.ToVector()) {
    if (m_foldFaces.Contains(face)) RefitFace(*face, direction);
  }
}

void CAutoFoldHelper::RefitFace(CFace& face, const CVector3d& direction) {
  // Without a usable direction the face's own normal serves, read here before the plane is
  // recomputed and so still the old one.
  const CVector3d projection =
      direction.Length() < auto_fold_detail::LengthTolerance ? face.GetNormal() : direction;
  // A copy, because the next statement overwrites the face's plane and the glued instances need
  // both the old and the new one.
  const CPlane3d oldPlane = face.GetPlane();
  face.RecomputePlane(nullptr, true);
  const CPlane3d& plane = face.GetPlane();
  const CVector3d normal = face.GetNormal();

  std::vector<CRelationship*> glued;
  face.GetDrivenEntities(glued);
  for (CRelationship* relationship : glued) {
    if (auto* instance = relationship != nullptr ? dynamic_cast<CComponentInstance*>(relationship->GetDriven()) : nullptr) {
      instance->ProjectOntoPlane(projection, oldPlane, plane);
    }
  }

  // A triangle is always convex, so its flags cannot change with the move.
  if (face.GetNumVertices() > 3) {
    if (CLoop* outer = face.GetOuterLoop()) outer->UpdateConvexity(normal, false);
  }

  // A hole slides along its walls: each vertex moves along the first edge at it that leaves the
  // face, or along the direction the previous vertex used.
  if (face.GetNumLoops() > 1 && !projection.IsPerpendicular(normal)) {
    for (int32_t i = 1; i < face.GetNumLoops(); ++i) {
      CLoop* hole = face.GetLoop(i);
      if (hole == nullptr) continue;
      std::vector<CVertex*> corners;
      hole->ForEachEdgeUse([&](CEdgeUse* use) {
        corners.push_back(use->GetStartVertex());
        return true;
      });
      CVector3d current = projection;
      for (CVertex* vertex : corners) {
        if (vertex == nullptr) continue;
        for (CEdge* edge : vertex->GetEdgeList()) {
          // Edges of the hole itself run within the face and cannot carry a vertex onto the new
          // plane.
          if (edge == nullptr || edge->HasUseInLoop(hole)) continue;
          const CVector3d along = edge->GetEndVertex()->GetPosition() - edge->GetStartVertex()->GetPosition();
          if (along.Length() < auto_fold_detail::LengthTolerance) continue;
          const CVector3d unit = CUnitVector3d(along);
          if (unit.IsPerpendicular(normal)) continue;
          // Kept for the following vertices too, so one without a usable wall edge follows its
          // predecessor.
          current = unit;
          break;
        }
        CPoint3d onPlane;
        // With the new plane at z = 2 and a wall edge along z, a corner at (1, 1, 0) goes to (1,
        // 1, 2). If there is no intersection the vertex stays where it is.
        if (plane.IntersectPointDirection(vertex->GetPosition(), current, onPlane)) vertex->SetPosition(onPlane);
      }
    }
  }
  // Comes last, because the hole vertices may have moved after the plane was recomputed.
  face.ResetBounds();
}

// Sets the flag both ways, so a fold hidden while flat shows again once its two faces bend apart.
// Edges without exactly two faces are left as they are.
void CAutoFoldHelper::UpdateFoldEdges() {
  for (CEdge* edge : m_newEdges.ToVector()) {
    if (edge->GetNumFaces() != 2) continue;
    CEnumFaceEdge faces(*edge);
    CFaceBase* first = nullptr;
    CFaceBase* second = nullptr;
    if (!faces.Next(first) || !faces.Next(second) || first == nullptr || second == nullptr) continue;
    edge->SetHidden(first->GetPlane().IsEqual(second->GetPlane(), false, auto_fold_detail::LengthTolerance));
  }
}

void CAutoFoldHelper::Finish(CComponent* component, CFace* face) {
  if (m_stretch) return;
  CEdgeEraseSet set(component);
  // The set has to hear of the edges that a merge erases, or the next pass would work on dead
  // ones.
  if (CUndoManager* manager = auto_fold_detail::CurrentManager()) manager->AddListener(&set);
  for (CEdge* edge : m_newEdges.ToVector()) set.Insert(edge);
  // Each pass merges across every edge whose faces are coplanar by then; a pass that merges
  // nothing ends it.
  for (size_t before = set.GetSize() + 1; !set.IsEmpty() && set.GetSize() < before;) {
    // With 5 edges the limit starts at 6, so the first pass always runs. If it leaves 3, then 3 <
    // 5 allows another, and if that one leaves 3 again the loop ends.
    before = set.GetSize();
    set.MergeCoplanarFaces();
  }
  if (face != nullptr) face->RecomputePlane(nullptr, true);
}

// Collects the edges that do not move themselves but hang on the moving vertices. An edge without
// a curve is taken directly, while a curve brings in the edges at its inner vertices.
bool CAutoFoldHelper::CollectAdjacentEdges() {
  m_adjacentEdges.Clear();
  if (m_moving.IsEmpty()) return false;
  std::unordered_set<const CCurveBase*> curves;
  for (CVertex* vertex : ContributedVertices()) {
    for (CEdge* edge : vertex->GetEdgeList()) {
      if (edge == nullptr) continue;
      CCurveBase* curve = edge->GetCurve();
      if (curve == nullptr) {
        if (!m_moving.Contains(edge)) m_adjacentEdges.Insert(edge);
        continue;
      }
      if (!curves.insert(curve).second) continue;
      const std::vector<CVertex*> onCurve = auto_fold_detail::CurveVertices(curve);
      // Leaves out both ends of the chain: with 5 vertices it visits 1, 2 and 3, with 2 none.
      // Writing i + 1 < size keeps an empty chain from wrapping around.
      for (size_t i = 1; i + 1 < onCurve.size(); ++i) {
        for (CEdge* inner : onCurve[i]->GetEdgeList()) {
          if (inner != nullptr && !m_moving.Contains(inner)) m_adjacentEdges.Insert(inner);
        }
      }
    }
  }
  return true;
}

void CAutoFoldHelper::GetNewEntities(CEntitySet& out) const {
  for (CEdge* edge : m_newEdges.ToVector()) out.Insert(edge);
  for (CFace* face : m_newFaces.ToVector()) out.Insert(face);
}

// Replaces the contents of out and collects the adjacent edges anew, so the result fits the
// current moving set.
void CAutoFoldHelper::GetAffectedEntities(CEntitySet& out) {
  CollectAdjacentEdges();
  out.Clear();
  for (CEntity* entity : m_moving.ToVector()) out.Insert(entity);
  for (CFace* face : m_foldFaces.ToVector()) out.Insert(face);
  out.InsertSet(m_adjacentEdges);
  for (CEdge* edge : m_newEdges.ToVector()) out.Insert(edge);
  // What is glued to them is affected with them, and what is glued to that in turn.
  std::vector<CEntity*> work;
  out.ToVector(work);
  std::vector<CRelationship*> glued;
  while (!work.empty()) {
    CEntity* entity = work.back();
    work.pop_back();
    glued.clear();
    entity->GetDrivenEntities(glued);
    for (CRelationship* relationship : glued) {
      CEntity* driven = relationship != nullptr ? relationship->GetDriven() : nullptr;
      // An entity is queued only when it is new to the set, so things glued in a circle do not
      // keep the loop going.
      if (driven != nullptr && out.Insert(driven)) work.push_back(driven);
    }
  }
}

// Takes the entity out of the moving set and the adjacent edges by address, without reading it.
// The fold faces and the new faces and edges are not touched.
void CAutoFoldHelper::DropEntity(CEntity* entity) {
  m_moving.Erase(entity);
  m_adjacentEdges.Remove(entity);
}
