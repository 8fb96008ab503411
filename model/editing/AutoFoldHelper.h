#pragma once
// CAutoFoldHelper: keeps the faces around moving vertices planar. Before the move it splits each
// face at a moving vertex that does not move itself into triangles (a triangle stays planar
// whatever its corners do); after the move it refits the plane of each such face, carrying the
// placements glued to it and its holes onto the new plane, shows the new splitting edges only
// where the surface folds, and merges the triangles back wherever they stayed coplanar.
//
// It listens to the current undo manager from construction to destruction (and to deletions made
// without recording), so that faces and edges erased meanwhile leave its lists.

#include "DBListener.h"
#include "EntitySet.h"
#include "InsertionOrderSet.h"
#include "NotificationCenter.h"

#include <vector>

namespace kestor::geometry {
class CVector3d;
}

class CComponent;
class CEdge;
class CEntity;
class CFace;
class CVertex;

class CAutoFoldHelper : public CDBListener, private kestor::IObserver {
 public:
  CAutoFoldHelper();
  CAutoFoldHelper(const CAutoFoldHelper&) = delete;
  CAutoFoldHelper& operator=(const CAutoFoldHelper&) = delete;
  ~CAutoFoldHelper() override;

  // Removes an erased face from the new and the fold faces, an erased edge from the new edges;
  // an erased entity of the moving set or the adjacent edges leaves them too.
  void OnErased(CEntity* entity) override;

  void AddEntities(const CEntitySet& entities);
  void AddEntities(const std::vector<CEntity*>& entities);
  // Empties the moving set, the fold faces and both lists of new entities and clears the stretch
  // flag; the adjacent edges stay.
  virtual void Reset();

  // The faces at the vertices the moving set contributes (and at every vertex of a curve through
  // one) that are not in the moving set; false when the moving set is empty.
  bool CollectFoldFaces();
  // Collects the fold faces and splits each into triangles, except one whose normal is parallel to
  // the direction (may be null). Nothing while stretching.
  void Prepare(CComponent* component, const kestor::geometry::CVector3d* direction);
  // Refits every fold face; the direction projects glued placements and holes onto the new plane
  // (the zero vector: each face's own normal).
  void Refit(const kestor::geometry::CVector3d& direction);
  // A new edge between two faces is hidden exactly when their planes are equal.
  void UpdateFoldEdges();
  // Merges the coplanar faces across the new edges, then refits the face (may be null). Nothing
  // while stretching.
  void Finish(CComponent* component, CFace* face);

  // The edges at the contributed vertices that do not move (the inner vertices' edges for a curve
  // through one); false when the moving set is empty.
  bool CollectAdjacentEdges();
  // The new edges, then the new faces.
  void GetNewEntities(CEntitySet& out) const;
  // The moving set, the fold faces, the adjacent edges and the new edges.
  void GetAffectedEntities(CEntitySet& out);
  // Out of the moving set and the adjacent edges.
  void DropEntity(CEntity* entity);

  void SetStretch(bool on) noexcept { m_stretch = on; }
  bool IsStretch() const noexcept { return m_stretch; }
  bool IsMoving(const CEntity* entity) const { return m_moving.Contains(const_cast<CEntity*>(entity)); }
  std::vector<CEntity*> GetMovingEntities() const { return m_moving.ToVector(); }
  std::vector<CFace*> GetFoldFaces() const { return m_foldFaces.ToVector(); }
  std::vector<CFace*> GetNewFaces() const { return m_newFaces.ToVector(); }
  std::vector<CEdge*> GetNewEdges() const { return m_newEdges.ToVector(); }
  const CEntitySet& GetAdjacentEdges() const noexcept { return m_adjacentEdges; }

 protected:
  // The stretch check's side: it fills the moving set one entity at a time and collects the fold
  // faces itself.
  void InsertMoving(CEntity* entity) { m_moving.Insert(entity); }
  // The moving entity when there is exactly one, else null.
  CEntity* OnlyMoving() const noexcept { return m_moving.GetSize() == 1 ? m_moving.GetFirst() : nullptr; }
  bool IsFoldFace(const CFace* face) const { return m_foldFaces.Contains(const_cast<CFace*>(face)); }
  void AddFoldFace(CFace* face) { m_foldFaces.Insert(face); }
  void ClearFoldFaces() { m_foldFaces.Clear(); }

 private:
  void OnNotification(const char* name, void* data) override;
  // Each vertex the moving set contributes, once.
  std::vector<CVertex*> ContributedVertices() const;
  void RefitFace(CFace& face, const kestor::geometry::CVector3d& direction);

  // Insertion-ordered with a hash index: membership tests and erasures cost the same at a million.
  CInsertionOrderSet<CEntity*> m_moving;
  CInsertionOrderSet<CFace*> m_foldFaces;
  CEntitySet m_adjacentEdges;
  CInsertionOrderSet<CFace*> m_newFaces;
  CInsertionOrderSet<CEdge*> m_newEdges;
  bool m_stretch = false;
};
