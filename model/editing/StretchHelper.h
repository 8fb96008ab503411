#pragma once
// CStretchHelper: decides whether vertices, edges or faces may move in a direction without bending
// a neighbouring face, and says why not when they may not. It never splits or merges faces: a
// neighbour is accepted only when the move keeps it planar by itself, and the accepted faces (the
// fold faces) are refitted after the move. It also derives the motion constraint that keeps every
// neighbouring face planar during a drag.
//
// It is an auto-fold whose stretch flag stays on: the inherited moving set, fold faces, erasure
// listening and refit serve the check, and the flag keeps the auto-fold's split and merge away.
// The check and the constraint visit the moving set in address order, whatever order it was
// filled in.

#include "AutoFoldHelper.h"
#include "MotionConstraint.h"
#include "UString.h"
#include "Vector3d.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CCurveBase;
class CEdge;
class CEntity;
class CFace;
class CVertex;

class CStretchHelper : public CAutoFoldHelper {
 public:
  CStretchHelper();

  // Empties the moving set and the fold faces; the stretch flag stays on.
  void Reset() override;

  void AddEntity(CEntity* entity);
  // Kind 1 with an edge of an arc curve restricts the constraint to the arc's radial direction;
  // the sub-kind and the second entity are kept and not read.
  void SetHint(CEntity* entity, CEntity* second, int32_t kind, int32_t subKind);

  // Empty when the move is allowed, else the refusal; the accepted faces are left in the fold
  // faces.
  kestor::utils::kestor_ustring CheckMove(const kestor::geometry::CVector3d& direction);
  // Null when nothing can move.
  std::unique_ptr<kestor::geometry::CMotionConstraint> GetConstraint();

  bool IsEdgeMoving(const CEdge* edge) const;
  int32_t GetHintKind() const noexcept { return m_hintKind; }
  int32_t GetHintSubKind() const noexcept { return m_hintSubKind; }
  CEntity* GetHintEntity() const noexcept { return m_hintEntity; }
  CEntity* GetHintSecondEntity() const noexcept { return m_hintSecondEntity; }

  // --- the steps (each also run by CheckMove or GetConstraint) -----------------------------------
  kestor::utils::kestor_ustring CheckVertex(CVertex* vertex, const kestor::geometry::CVector3d& direction,
                                            std::unordered_set<const CCurveBase*>& seenCurves);
  kestor::utils::kestor_ustring CheckFace(CFace* face, const kestor::geometry::CVector3d& direction);
  // False when an edge of an inner loop is used by two or more faces.
  static bool CheckHoles(const CFace* face);

  using Constraint = std::unique_ptr<kestor::geometry::CMotionConstraint>;
  void ConstrainByEntity(CEntity* entity, Constraint& constraint, std::unordered_set<const CCurveBase*>& seenCurves);
  void ConstrainByVertex(CVertex* vertex, Constraint& constraint, std::unordered_set<const CCurveBase*>& seenCurves);
  void ConstrainByFace(CFace* face, Constraint& constraint);
  void ConstrainByInstance(CEntity* instance, Constraint& constraint);
  static void IntersectWithPlane(const kestor::geometry::CPlane3d& plane, Constraint& constraint);
  // Along the face's normal; no operation uses it.
  static void ConstrainAlongNormal(const CFace* face, Constraint& constraint);

 private:
  // The moving entities in address order.
  std::vector<CEntity*> MovingInSetOrder() const;

  int32_t m_hintKind = 0;
  int32_t m_hintSubKind = 0;
  CEntity* m_hintEntity = nullptr;
  CEntity* m_hintSecondEntity = nullptr;
};
