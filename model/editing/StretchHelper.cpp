/*
 * Decides how moving entities may travel while the faces around them stay planar. CheckMove tests
 * one given direction and returns a refusal text, empty when the move is allowed; GetConstraint
 * takes no direction and narrows a motion constraint instead. Both go from the moving entities to
 * their vertices, from there to the faces around, and judge a face by which edges of its outer
 * loop move. The fold faces are shared state: each of the two clears them at its start and then
 * records the faces it has dealt with, so that a face is judged once per run.
 */
#include "StretchHelper.h"

#include "ArcCurve.h"
#include "ComponentInstance.h"
#include "Curve.h"
#include "Dimension.h"
#include "Edge.h"
#include "EdgeChain.h"
#include "Entity.h"
#include "Face.h"
#include "Localization.h"
#include "Loop.h"
#include "Relationship.h"
#include "SectionPlane.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using kestor::geometry::CLine3d;
using kestor::geometry::CMotionConstraint;
using kestor::geometry::CMotionConstraintFree;
using kestor::geometry::CMotionConstraintOnPlane;
using kestor::geometry::CMotionConstraintParallelToLine;
using kestor::geometry::CMotionConstraintParallelToPlane;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::GetLocalizedString;
using kestor::utils::kestor_ustring;

namespace {

// Serves both as a distance between points and as a bound on the dot product of two unit vectors,
// where 0.001 is about 0.06 degrees off perpendicular.
constexpr double kStretchTolerance = 0.001;

// These texts are what CheckFace hands to GetLocalizedString, so the wording is also the key of
// the lookup.
constexpr const char* kRefusalHoles = "adjacent face has holes";
constexpr const char* kRefusalCorner = "Cannot move face - face touching at corner must be a triangle.";
constexpr const char* kRefusalNonPlanar = "Stretch would result in non-planar face";
constexpr const char* kRefusalNonParallel = "adjacent face has non-parallel edge";

// The faces at a vertex, in the vertex's order.
std::vector<CFace*> FacesAtVertex(const CVertex* vertex) {
  std::vector<CFace*> faces;
  if (vertex == nullptr) return faces;
  CEnumFaceVertex walk(*vertex);
  for (CFaceBase* face = nullptr; walk.Next(face);) {
    // Faces of another class than CFace are dropped here, so callers can use the result without a
    // null test.
    if (auto* f = dynamic_cast<CFace*>(face)) faces.push_back(f);
  }
  return faces;
}

std::vector<CVertex*> VerticesOfFace(const CFace* face) {
  std::vector<CVertex*> vertices;
  std::unique_ptr<CEnumVertex> walk(face->NewVertexEnumerator());
  for (CVertex* vertex = nullptr; walk->Next(vertex);) vertices.push_back(vertex);
  return vertices;
}

// The outer loop's edges in loop order, sorted into the moving and the staying chain.
struct FaceChains {
  int32_t n = 0;
  CEdgeChain moving;
  CEdgeChain staying;
  std::vector<CEdge*> loopEdges;
};

FaceChains SortFaceEdges(const CFace* face, const CStretchHelper& helper) {
  FaceChains chains;
  const CLoop* outer = face->GetOuterLoop();
  // Without an outer loop n stays 0 and the edge list empty.
  if (outer == nullptr) return chains;
  outer->ForEachEdge([&](CEdge* edge) {
    chains.loopEdges.push_back(edge);
    return true;
  });
  chains.n = static_cast<int32_t>(chains.loopEdges.size());
  chains.moving = CEdgeChain(chains.n);
  chains.staying = CEdgeChain(chains.n);
  // An edge goes into exactly one chain, so the two counts add up to n and callers need only the
  // staying count k. k == n means that no edge moves, k == 0 that all do.
  for (CEdge* edge : chains.loopEdges) (helper.IsEdgeMoving(edge) ? chains.moving : chains.staying).AddEdge(edge);
  return chains;
}

// The moving edges one straight run, and the inner staying edges on a parallel line.
bool StaysParallel(const FaceChains& chains, bool plainStayingEdges) {
  // Callers make sure that k is at least 3, so the range 1 to k - 2 holds at least one edge. The
  // first and last staying edges are left out because they join the moving run and tilt with it.
  // In a four-sided face with one moving edge k is 3, and the range is the single edge opposite.
  // Two parallel lines always share a plane, so the face stays flat wherever the moving run goes.
  const int32_t k = chains.staying.GetCount();
  CLine3d movingLine;
  if (!chains.moving.GetLine(movingLine)) return false;
  if (plainStayingEdges) {
    bool reversed = false;
    for (int32_t i = 0; i < k; ++i) {
      if (chains.staying.GetEdge(i, reversed)->GetCurve() != nullptr) return false;
    }
  }
  CLine3d stayingLine;
  return chains.staying.GetLineOfRange(1, k - 2, stayingLine) && stayingLine.direction.IsParallel(movingLine.direction);
}

// A face of four edges between two curves, one the translate of the other along the straight
// sides, moved across the curves' normal.
bool IsTranslatedCurvedStrip(const CFace* face, const std::vector<CEdge*>& e, const CUnitVector3d& direction) {
  // Four edges and four vertices mean that each curve contributes a single edge to this face, with
  // a straight side between them on either hand.
  if (e.size() != 4 || face->GetNumVertices() != 4) return false;
  const auto curveOf = [&](size_t i) { return dynamic_cast<CCurve*>(e[i]->GetCurve()); };
  CCurve* a = nullptr;
  CCurve* b = nullptr;
  const CEdge* side = nullptr;
  if (curveOf(0) && curveOf(2) && !e[1]->GetCurve() && !e[3]->GetCurve()) {
    a = curveOf(0);
    b = curveOf(2);
    side = e[1];
  } else if (curveOf(1) && curveOf(3) && !e[0]->GetCurve() && !e[2]->GetCurve()) {
    a = curveOf(1);
    b = curveOf(3);
    side = e[0];
  } else {
    return false;
  }
  const CUnitVector3d normal(a->GetNormal());
  // The curves' normals must be parallel, and the direction nearly perpendicular to them, which
  // keeps the motion within the curves' planes.
  if (!normal.IsParallel(b->GetNormal()) || !(std::fabs(normal.Dot(direction)) < kStretchTolerance)) return false;
  if (a->GetEdgeCount() != b->GetEdgeCount()) return false;

  std::vector<CVertex*> av, bv;
  a->GetVertices(av);
  b->GetVertices(bv);
  if (av.empty() || av.size() != bv.size()) return false;
  // The side gives the offset between the curves but not its sign, nor whether both curves list
  // their vertices the same way round. The four cases below settle both from the first vertex of
  // one curve; in the first case the offset already fits and nothing changes.
  CVector3d s = side->GetEndVertex()->GetPosition() - side->GetStartVertex()->GetPosition();
  const auto same = [](const CPoint3d& p, const CVertex* q) { return p.IsEqual(q->GetPosition(), kStretchTolerance); };
  const CPoint3d& a0 = av.front()->GetPosition();
  bool forward = true;
  if (same(a0 + s, bv.front())) {
  } else if (same(a0 - s, bv.front())) {
    s = -s;
  } else if (same(a0 + s, bv.back())) {
    forward = false;
  } else if (same(a0 - s, bv.back())) {
    forward = false;
    s = -s;
  } else {
    return false;
  }
  const size_t count = av.size();
  for (size_t i = 0; i < count; ++i) {
    // One matching end proves little, since curves of different shape can share it, so each vertex
    // has to land on its counterpart. With 5 vertices listed in opposite order, vertex 0 is
    // compared with vertex 4, vertex 1 with vertex 3.
    if (!same(av[i]->GetPosition() + s, forward ? bv[i] : bv[count - 1 - i])) return false;
  }
  return true;
}

// The normal of the first plane when every entity has one (planeOf) and all are parallel.
template <class PlaneOf>
std::optional<CVector3d> CommonNormal(const std::vector<CEntity*>& entities, PlaneOf planeOf) {
  // Stays empty for an empty list, and one entity without a plane spoils the whole result, so a
  // mixed selection has no common normal.
  std::optional<CVector3d> first;
  for (CEntity* entity : entities) {
    CPlane3d plane;
    if (!planeOf(entity, plane)) return std::nullopt;
    if (!first) {
      first = plane.Normal();
    } else if (!CUnitVector3d(*first).IsParallel(plane.Normal())) {
      return std::nullopt;
    }
  }
  return first;
}

// A constraint that has become null stays null, and the Constrain methods return as soon as they
// see one.
void Narrow(CStretchHelper::Constraint& constraint, const CMotionConstraint& by) {
  // Positions on a plane and directions combine: a direction within the plane stays free.
  if (constraint) constraint = constraint->Intersect(by, true);
}

}  // namespace

// --- lifetime ----------------------------------------------------------------------------------------

CStretchHelper::CStretchHelper() { SetStretch(true); }

void CStretchHelper::Reset() {
  CAutoFoldHelper::Reset();
  // Set again after the base class's reset, so that a reset helper is in the same mode as a new
  // one.
  SetStretch(true);
}

void CStretchHelper::AddEntity(CEntity* entity) { InsertMoving(entity); }

// GetConstraint reads the hint, so it has to be set before that call; there only kind 1 with an
// edge on an arc has an effect.
void CStretchHelper::SetHint(CEntity* entity, CEntity* second, int32_t kind, int32_t subKind) {
  m_hintEntity = entity;
  m_hintSecondEntity = second;
  m_hintKind = kind;
  m_hintSubKind = subKind;
}

std::vector<CEntity*> CStretchHelper::MovingInSetOrder() const {
  std::vector<CEntity*> moving = GetMovingEntities();
  // Sorted by address. std::less gives a total order even for unrelated pointers, which a plain <
  // does not promise. The order decides which refusal CheckMove returns when several faces would
  // refuse.
  std::sort(moving.begin(), moving.end(), std::less<CEntity*>());
  return moving;
}

// An edge moves when it is in the moving set itself or bounds a face that is. Moving end vertices
// alone do not count: with a single moving vertex no edge moves, and the faces there fall under
// the k == n case.
bool CStretchHelper::IsEdgeMoving(const CEdge* edge) const {
  if (edge == nullptr) return false;
  if (IsMoving(edge)) return true;
  CEnumFaceEdge faces(*edge);
  for (CFaceBase* face = nullptr; faces.Next(face);) {
    if (face != nullptr && IsMoving(dynamic_cast<const CEntity*>(face))) return true;
  }
  return false;
}

// --- the check ---------------------------------------------------------------------------------------

kestor_ustring CStretchHelper::CheckMove(const CVector3d& direction) {
  // Faces recorded by an earlier check were judged for another direction and would be skipped if
  // they stayed.
  ClearFoldFaces();
  std::unordered_set<const CCurveBase*> seenCurves;
  // Entities of other kinds leave the vertex list empty and are never a reason to refuse.
  for (CEntity* entity : MovingInSetOrder()) {
    std::vector<CVertex*> vertices;
    if (entity->GetClassId() == kClassFace) {
      vertices = VerticesOfFace(static_cast<CFace*>(entity));
    } else if (CEdge* edge = AsEdge(entity)) {
      vertices = {edge->GetStartVertex(), edge->GetEndVertex()};
    } else if (entity->GetClassId() == kClassVertex) {
      vertices = {static_cast<CVertex*>(entity)};
    }
    for (CVertex* vertex : vertices) {
      kestor_ustring refusal = CheckVertex(vertex, direction, seenCurves);
      if (!refusal.IsEmpty()) return refusal;
    }
  }
  return {};
}

kestor_ustring CStretchHelper::CheckVertex(CVertex* vertex, const CVector3d& direction,
                                           std::unordered_set<const CCurveBase*>& seenCurves) {
  if (vertex == nullptr) return {};
  const auto checkFaces = [&](const CVertex* at) -> kestor_ustring {
    // A face that moves as a whole keeps its shape, and a recorded one has already passed.
    // Recording comes after the check, so a refused face is not recorded by this call.
    for (CFace* face : FacesAtVertex(at)) {
      if (IsMoving(face) || IsFoldFace(face)) continue;
      kestor_ustring refusal = CheckFace(face, direction);
      if (!refusal.IsEmpty()) return refusal;
      AddFoldFace(face);
    }
    return {};
  };
  for (CEdge* edge : std::vector<CEdge*>(vertex->GetEdgeList().begin(), vertex->GetEdgeList().end())) {
    auto* curve = dynamic_cast<CCurve*>(edge->GetCurve());
    // The set is shared by the whole check, so a curve is expanded at the first of its vertices
    // reached and not again.
    if (curve == nullptr || !seenCurves.insert(curve).second) continue;
    std::vector<CVertex*> vertices;
    curve->GetVertices(vertices);
    const bool closed = curve->IsClosed(true);
    for (size_t i = 0; i < vertices.size(); ++i) {
      // The ends of an open curve are passed over, while a closed one has no ends and all its
      // vertices count. The vertex being checked is left to the last call of this method.
      if (!closed && (i == 0 || i + 1 == vertices.size())) continue;
      if (vertices[i] == vertex) continue;
      kestor_ustring refusal = checkFaces(vertices[i]);
      if (!refusal.IsEmpty()) return refusal;
    }
  }
  return checkFaces(vertex);
}

// True when the holes do not hinder the move, which is when no inner loop has an edge with two or
// more faces. A hole bordered by this face alone passes. Returning false from the callback ends
// the loop at the first shared edge.
bool CStretchHelper::CheckHoles(const CFace* face) {
  bool shared = false;
  for (int32_t i = 0; i < face->GetNumLoops() && !shared; ++i) {
    const CLoop* loop = face->GetLoop(i);
    if (loop == nullptr || loop->IsOuter()) continue;
    loop->ForEachEdge([&](CEdge* edge) {
      shared = edge->GetNumFaces() >= 2;
      return !shared;
    });
  }
  return !shared;
}

kestor_ustring CStretchHelper::CheckFace(CFace* face, const CVector3d& direction) {
  const CUnitVector3d v(direction);
  // A motion within the face's own plane cannot bend it, so the edges need no look.
  if (v.IsPerpendicular(face->GetNormal())) return {};
  if (face->GetNumLoops() > 1 && !CheckHoles(face)) return GetLocalizedString(kRefusalHoles);
  const FaceChains chains = SortFaceEdges(face, *this);
  const int32_t n = chains.n;
  // Three corners always lie in one plane.
  if (n == 3) return {};
  const int32_t k = chains.staying.GetCount();
  // No edge moves, so the face is touched at a corner only. Pulling one corner of a larger face
  // out of its plane bends it; the curved strip is the one exception.
  if (k == n) {
    if (IsTranslatedCurvedStrip(face, chains.loopEdges, v)) return {};
    return GetLocalizedString(kRefusalCorner);
  }
  if (k == 0) return {};
  // Too few edges stay to leave an inner one for the parallel test. With n = 4 and two adjacent
  // edges moving, three corners travel and the fourth stays behind.
  if (k < 3) return GetLocalizedString(kRefusalNonPlanar);
  if (StaysParallel(chains, false)) return {};
  return GetLocalizedString(kRefusalNonParallel);
}

// --- the constraint ----------------------------------------------------------------------------------

std::unique_ptr<CMotionConstraint> CStretchHelper::GetConstraint() {
  // The constraint is found by recording faces too, so the records of a previous run have to go
  // first.
  ClearFoldFaces();
  const std::vector<CEntity*> moving = MovingInSetOrder();
  if (moving.empty()) return std::make_unique<CMotionConstraintFree>();

  // Section planes move along their common normal, dimensions within their common plane.
  if (const auto normal = CommonNormal(moving, [](CEntity* entity, CPlane3d& plane) {
        auto* section = entity->GetClassId() == kClassSectionPlane ? dynamic_cast<CSectionPlane*>(entity) : nullptr;
        if (section != nullptr) plane = section->GetPlane();
        return section != nullptr;
      })) {
    return std::make_unique<CMotionConstraintParallelToLine>(CUnitVector3d(*normal));
  }
  if (const auto normal = CommonNormal(moving, [](CEntity* entity, CPlane3d& plane) {
        auto* dimension = dynamic_cast<CDimension*>(entity);
        if (dimension != nullptr) plane = dimension->GetPlane();
        return dimension != nullptr;
      })) {
    return std::make_unique<CMotionConstraintParallelToPlane>(CUnitVector3d(*normal));
  }

  Constraint constraint = std::make_unique<CMotionConstraintFree>();
  // The mean of the arc's two angles gives its middle point: from 0 to 90 degrees that is 45. The
  // edge may then move only along the line from the centre through that point.
  if (m_hintKind == 1) {
    const CEdge* edge = AsEdge(m_hintEntity);
    const CCurveBase* arcCurve = edge != nullptr ? edge->GetArcCurve() : nullptr;
    if (const kestor::geometry::CArc3d* arc = arcCurve != nullptr ? arcCurve->GetArc() : nullptr) {
      const CPoint3d middle = arc->PointAt(0.5 * (arc->start + arc->end));
      constraint = std::make_unique<CMotionConstraintParallelToLine>(CUnitVector3d::FromPoints(arc->center, middle));
    }
  }
  std::unordered_set<const CCurveBase*> seenCurves;
  for (CEntity* entity : moving) {
    // Further entities could only narrow the motion more, so the loop ends once nothing is left of
    // it. The fold faces then cover only the entities reached.
    if (!constraint || constraint->GetDegreesOfFreedom() == 0) break;
    ConstrainByEntity(entity, constraint, seenCurves);
  }
  return constraint;
}

void CStretchHelper::ConstrainByEntity(CEntity* entity, Constraint& constraint,
                                       std::unordered_set<const CCurveBase*>& seenCurves) {
  if (entity == nullptr || !constraint) return;
  if (entity->GetClassId() == kClassFace) {
    for (CVertex* vertex : VerticesOfFace(static_cast<CFace*>(entity))) {
      if (!constraint) return;
      ConstrainByVertex(vertex, constraint, seenCurves);
    }
  } else if (CEdge* edge = AsEdge(entity)) {
    ConstrainByVertex(edge->GetStartVertex(), constraint, seenCurves);
    // The first end may have used up the constraint, hence the second test.
    if (constraint) ConstrainByVertex(edge->GetEndVertex(), constraint, seenCurves);
  } else if (entity->GetClassId() == kClassVertex) {
    ConstrainByVertex(static_cast<CVertex*>(entity), constraint, seenCurves);
  } else if (dynamic_cast<CComponentInstance*>(entity) != nullptr) {
    ConstrainByInstance(entity, constraint);
  }
}

void CStretchHelper::ConstrainByVertex(CVertex* vertex, Constraint& constraint,
                                       std::unordered_set<const CCurveBase*>& seenCurves) {
  if (vertex == nullptr || !constraint) return;
  std::vector<const CCurve*> curves;
  const CEntity* only = OnlyMoving();
  // Curves are followed only when a single vertex or edge is moving; otherwise the list stays
  // empty and just the faces at this vertex count.
  if (only != nullptr && (only->GetClassId() == kClassVertex || only->GetClassId() == kClassEdge)) {
    const CPoint3d& p = vertex->GetPosition();
    for (CEdge* edge : std::vector<CEdge*>(vertex->GetEdgeList().begin(), vertex->GetEdgeList().end())) {
      const auto* curve = dynamic_cast<const CCurve*>(edge->GetCurve());
      if (curve == nullptr || !seenCurves.insert(curve).second) continue;
      curves.push_back(curve);
      if (!curve->IsCircularArc()) continue;
      CVector3d chord;
      bool found = false;
      CPoint3d quarter[4];
      CPoint3d middle;
      if (curve->IsClosed(true)) {
        if (curve->GetQuarterPoints(quarter)) {
          for (int i = 0; i < 4 && !found; ++i) {
            if (!p.IsEqual(quarter[i], kStretchTolerance)) continue;
            // The chord joins the two quarter points beside the one that was hit: 3 and 1 for
            // points 0 and 2, 2 and 0 for points 1 and 3. Being parallel to the tangent, it gives
            // the radius when crossed with the normal.
            chord = i % 2 == 0 ? quarter[3] - quarter[1] : quarter[2] - quarter[0];
            found = true;
          }
        }
      } else if (curve->GetMidpoint(middle) && p.IsEqual(middle, kStretchTolerance)) {
        // At the middle of an open arc the chord between its ends is parallel to the tangent, so
        // the same cross product yields the radial direction.
        chord = curve->GetEndVertex()->GetPosition() - curve->GetStartVertex()->GetPosition();
        found = true;
      }
      if (found) Narrow(constraint, CMotionConstraintParallelToLine(CUnitVector3d(chord.CrossProduct(curve->GetNormal()))));
      if (!constraint) return;
    }
  }

  // Unlike CheckVertex this takes in the ends of open curves as well. A vertex listed twice does
  // no harm, since its faces are recorded on the first pass.
  std::vector<const CVertex*> around = {vertex};
  for (const CCurve* curve : curves) {
    std::vector<CVertex*> vertices;
    curve->GetVertices(vertices);
    around.insert(around.end(), vertices.begin(), vertices.end());
  }
  for (const CVertex* at : around) {
    for (CFace* face : FacesAtVertex(at)) {
      if (IsMoving(face) || IsFoldFace(face)) continue;
      ConstrainByFace(face, constraint);
      AddFoldFace(face);
      if (!constraint) return;
    }
  }
}

// Follows the cases of CheckFace, but with no direction to test it holds the motion to the face's
// plane where CheckFace would refuse. It is stricter in two places: a translated curved strip gets
// no exception, and a curved staying edge rules out the parallel case.
void CStretchHelper::ConstrainByFace(CFace* face, Constraint& constraint) {
  if (face == nullptr || !constraint) return;
  const CPlane3d& plane = face->GetPlane();
  if (face->GetNumLoops() > 1 && !CheckHoles(face)) return IntersectWithPlane(plane, constraint);
  const FaceChains chains = SortFaceEdges(face, *this);
  const int32_t n = chains.n;
  if (n == 3) return;
  const int32_t k = chains.staying.GetCount();
  if (k == n) return IntersectWithPlane(plane, constraint);
  if (k == 0) return;
  if (k < 3 || !StaysParallel(chains, true)) IntersectWithPlane(plane, constraint);
}

void CStretchHelper::ConstrainByInstance(CEntity* instance, Constraint& constraint) {
  auto* placement = dynamic_cast<CComponentInstance*>(instance);
  if (placement == nullptr || !constraint) return;
  std::vector<CRelationship*> glue;
  placement->GetDrivingEntities(glue);
  for (const CRelationship* relationship : glue) {
    const CEntity* driving = relationship != nullptr ? relationship->GetDriving() : nullptr;
    // A driving entity that moves along sets no limit. The first one that stays holds the
    // placement to the plane through its own origin across its z axis; the others would give the
    // same plane, so the loop ends there.
    if (driving == nullptr || IsMoving(driving)) continue;
    const kestor::geometry::CTransformation3d transformation = placement->GetTransform();
    CPlane3d plane;
    plane.SetPointNormal(transformation.Origin(), transformation.ZAxis());
    IntersectWithPlane(plane, constraint);
    return;
  }
}

void CStretchHelper::IntersectWithPlane(const CPlane3d& plane, Constraint& constraint) {
  Narrow(constraint, CMotionConstraintOnPlane(plane));
}

// Leaves motion along the face's normal only; a null face changes nothing.
void CStretchHelper::ConstrainAlongNormal(const CFace* face, Constraint& constraint) {
  if (face != nullptr) Narrow(constraint, CMotionConstraintParallelToLine(CUnitVector3d(face->GetNormal())));
}
