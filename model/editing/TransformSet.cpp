/*
 * Works out what has to move with a selection and applies one transformation to it. CollectMoved
 * derives the moved set, the extra placements, their glue children and the follow map from the
 * selection; Apply then moves the geometry and placements first, the annotations after them, and
 * last tells the definition being edited. Apply collects only while the moved set is empty, so an
 * entity inserted later does not move until the set is cleared or CollectMoved is called again.
 */
#include "TransformSet.h"

#include "AttachedAnnotation.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Curve.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "ComponentBase.h"
#include "Entity.h"
#include "ModelContext.h"
#include "Relationship.h"
#include "Vertex.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;

namespace transform_set_detail {

// The geometry a move is mostly made of: never a placement or an annotation, and told apart by
// its class id without the search through the class tree that a cast costs.
bool IsPlainGeometry(int32_t classId) {
  return classId == kClassVertex || classId == kClassEdge || classId == kClassFace || classId == kClassLoop ||
         classId == kClassEdgeUse;
}

CComponentInstance* AsInstance(CEntity* entity) {
  if (entity == nullptr || IsPlainGeometry(entity->GetClassId()) || !entity->IsDrawingElement()) return nullptr;
  return dynamic_cast<CComponentInstance*>(entity);
}

IAttachedAnnotation* AsAnnotation(CEntity* entity) {
  if (entity == nullptr || IsPlainGeometry(entity->GetClassId()) || !entity->IsDrawingElement()) return nullptr;
  return dynamic_cast<IAttachedAnnotation*>(entity);
}

// Unlike the two casts above, this one needs a non-null entity. An exact CVertex skips the dynamic
// cast; a derived class with the same class id still goes through it.
CVertex* AsVertex(CEntity* entity) {
  if (entity->GetClassId() != kClassVertex) return nullptr;
  return entity->GetRuntimeClass() == &CVertex::s_runtimeClass ? static_cast<CVertex*>(entity)
                                                                : dynamic_cast<CVertex*>(entity);
}

// The placement's first driving entity when it is a placement; null otherwise.
CComponentInstance* FirstDrivingInstance(const CComponentInstance& instance, std::size_t* count) {
  std::vector<CRelationship*> driving;
  instance.GetDrivingEntities(driving);
  // The count is written even when null is returned, so a caller can tell a single driving entity
  // from several.
  if (count != nullptr) *count = driving.size();
  if (driving.empty() || driving.front() == nullptr) return nullptr;
  return AsInstance(driving.front()->GetDriving());
}

}  // namespace transform_set_detail

CTransformSet::CTransformSet() = default;
CTransformSet::CTransformSet(const std::vector<CEntity*>& entities) { SetEntities(entities); }
CTransformSet::CTransformSet(const CEntitySet& entities) { SetEntities(entities); }
CTransformSet::CTransformSet(CEntity* entity) { SetEntity(entity); }
CTransformSet::~CTransformSet() = default;

void CTransformSet::Clear() {
  CEntitySet::Clear();
  m_moved.Clear();
  m_extraInstances.Clear();
  m_glueChildren.clear();
  m_follow.clear();
}

int32_t CTransformSet::SetEntities(const std::vector<CEntity*>& entities) {
  Clear();
  int32_t inserted = 0;
  for (CEntity* entity : entities) {
    if (entity != nullptr && Insert(entity)) ++inserted;
  }
  return inserted;
}

int32_t CTransformSet::SetEntities(const CEntitySet& entities) {
  // The argument must not be this set itself, because it is emptied before the loop reads it.
  Clear();
  int32_t inserted = 0;
  for (CEntity* entity : entities) {
    if (entity != nullptr && Insert(entity)) ++inserted;
  }
  return inserted;
}

bool CTransformSet::SetEntity(CEntity* entity) {
  Clear();
  return entity != nullptr && Insert(entity);
}

void CTransformSet::ResetOptions() {
  m_mode = 0;
  m_gluedInstances = false;
  m_pathSwitch = true;
  m_curveSwitch = true;
}

bool CTransformSet::SetMode(int32_t mode) {
  m_mode = mode;
  // Replaces whatever SetGluedInstances chose before, so a caller who wants another choice for a
  // mode has to make it afterwards.
  m_gluedInstances = mode == 3 || mode == 4;
  return m_gluedInstances;
}

void CTransformSet::CollectMoved(bool withGlue) {
  m_moved.Clear();
  m_extraInstances.Clear();
  m_glueChildren.clear();

  CEntitySet selectedInstances;
  for (CEntity* entity : *this) {
    if (entity == nullptr) continue;
    entity->GatherRelated(m_moved);
    if (transform_set_detail::AsInstance(entity) != nullptr) selectedInstances.Insert(entity);
  }
  // A loop of its own, because an annotation may be gathered through an entity that comes later in
  // the selection: 3 or 2 can be told apart only once the moved set is complete.
  for (CEntity* entity : *this) {
    if (transform_set_detail::AsAnnotation(entity) != nullptr) {
      m_follow.emplace(entity, m_moved.Contains(entity) ? 3 : 2);
    }
  }
  for (CEntity* entity : m_moved) {
    // emplace leaves an existing entry alone, so an annotation that was selected as well keeps its
    // 3 and only the merely gathered ones get 1.
    if (transform_set_detail::AsAnnotation(entity) != nullptr) m_follow.emplace(entity, 1);
  }
  if (!withGlue) return;

  for (CEntity* entity : m_moved) {
    if (transform_set_detail::AsInstance(entity) != nullptr && !selectedInstances.Contains(entity)) {
      m_extraInstances.Insert(entity);
    }
  }
  // With the path switch off, a selected placement whose definition has a path is treated like a
  // gathered one: MoveInstance then keeps its scales and removes its shear.
  if (!m_pathSwitch) {
    for (CEntity* entity : selectedInstances) {
      const CComponentDefinition* definition = transform_set_detail::AsInstance(entity)->GetDefinition();
      if (definition != nullptr && !definition->GetPath().IsEmpty()) m_extraInstances.Insert(entity);
    }
  }
  // Placements glued to another moving-only placement follow that one's motion instead.
  std::vector<CComponentInstance*> followers;
  // Followers are noted first and removed afterwards, so that each test sees the full set. With C
  // glued to B and B to A, all three extra, C still finds B there and both B and C become
  // followers.
  for (CEntity* entity : m_extraInstances) {
    CComponentInstance* instance = transform_set_detail::AsInstance(entity);
    CComponentInstance* driving =
        instance != nullptr ? transform_set_detail::FirstDrivingInstance(*instance, nullptr) : nullptr;
    if (driving != nullptr && m_extraInstances.Contains(driving)) followers.push_back(instance);
  }
  for (CComponentInstance* follower : followers) {
    m_extraInstances.Remove(follower);
    m_moved.Remove(follower);
  }
  for (CComponentInstance* follower : followers) {
    // Climbs from the follower to the nearest driver that is still an extra placement. In the
    // chain above, C passes B, which was removed, and reaches A, so B and C both end up directly
    // under A. The climb goes on only through placements with exactly one driving entity, and
    // `walked` ends it when the glue runs in a circle.
    std::unordered_set<const CComponentInstance*> walked{follower};
    for (CComponentInstance* current = follower;;) {
      std::size_t count = 0;
      CComponentInstance* driving = transform_set_detail::FirstDrivingInstance(*current, &count);
      if (count != 1 || driving == nullptr || !walked.insert(driving).second) break;
      if (m_extraInstances.Contains(driving)) {
        m_glueChildren[driving].push_back(follower);
        break;
      }
      current = driving;
    }
  }
}

void CTransformSet::MoveInstance(CComponentInstance& instance, const CTransformation3d& transformation) {
  if (!m_gluedInstances || !m_extraInstances.Contains(&instance)) {
    instance.Transform(transformation);
    return;
  }
  const CTransformation3d old = instance.GetTransform();
  instance.Transform(transformation);
  instance.SetScales(old.Scales());
  instance.RemoveShear();
  const auto children = m_glueChildren.find(&instance);
  if (children == m_glueChildren.end()) return;
  // Restoring the scales and removing the shear can make the placement's real motion differ from
  // `transformation`, so the children get the motion it really made. Take unrotated placements of
  // scale 1 at x = 3 and x = 5 and a doubling about the origin: if the driver lands at 6 with its
  // scale back at 1, the motion is a shift by 3 and the child goes to 8, not 10.
  const CTransformation3d motion = instance.GetTransform() * old.Inverse();
  for (CComponentInstance* child : children->second) {
    if (child == nullptr) continue;
    const auto scales = child->GetTransform().Scales();
    child->Transform(motion);
    child->SetScales(scales);
    child->RemoveShear();
  }
}

void CTransformSet::Apply(const CTransformation3d& transformation, const CTransformation3d& textTransformation,
                          const CInstancePath* path) {
  // Glue is collected by the setting in force now, so the mode has to be set before the first
  // application.
  if (m_moved.IsEmpty()) CollectMoved(m_gluedInstances);

  // Walked in place: what is moved may change the set's members' neighbours, not the set, and a
  // copy of a million-entity set would cost fresh memory for nothing.
  // Kept across the vertices: a move of a million vertices must not allocate twice for each.
  std::vector<CCurve*> told;
  std::vector<CEdge*> atVertex;
  for (CEntity* entity : m_moved) {
    // Annotations are left to the follow pass below; moving them here too would move them twice.
    if (entity == nullptr || (!m_follow.empty() && m_follow.count(entity) != 0)) continue;
    if (CComponentInstance* instance = transform_set_detail::AsInstance(entity)) {
      MoveInstance(*instance, transformation);
    } else if (auto* vertex = m_curveSwitch ? transform_set_detail::AsVertex(entity) : nullptr) {
      // Taken once before any curve is told, because the first curve already moves the vertex and
      // a second one must still get the old position.
      const CPoint3d from = vertex->GetPosition();
      const CPoint3d to = transformation.TransformedPoint(from);
      told.clear();
      atVertex.clear();
      // The edges are copied first, since a curve reshaping itself may change the list that is
      // being walked.
      for (CEdge* edge : vertex->GetEdgeList()) atVertex.push_back(edge);
      for (CEdge* edge : atVertex) {
        // Plain edges first: the set lookup only for curve edges.
        if (edge == nullptr || edge->GetCurve() == nullptr || m_moved.Contains(edge)) continue;
        auto* curve = dynamic_cast<CCurve*>(edge->GetCurve());
        // Two edges of one curve can meet at the vertex, and the curve must hear of the move only
        // once. Curves whose edge moves itself were passed over above.
        if (curve == nullptr || std::find(told.begin(), told.end(), curve) != told.end()) continue;
        told.push_back(curve);
        // The curve reshapes itself and puts the vertex in its new place.
        curve->OnVertexMoved(vertex, from, to);
      }
      // Only when no curve was told: otherwise the vertex already stands at `to` and would be
      // moved a second time.
      if (told.empty()) vertex->Transform(transformation);
    } else {
      entity->Transform(transformation);
    }
    if (entity->IsDrawingElement()) static_cast<CDrawingElement*>(entity)->OnTransformed();
    // Edge uses and loops hold no geometry of their own and move with the edges they were
    // gathered with, which sit in the same component: their walk up to it would find nothing new.
    const int32_t classId = entity->GetClassId();
    if (classId != kClassEdgeUse && classId != kClassLoop) InvalidateContainerBounds(entity);
  }

  // Runs after the moved set, so the geometry the annotations are attached to is already in its
  // new place.
  for (const auto& [entity, followMode] : m_follow) {
    if (IAttachedAnnotation* annotation = transform_set_detail::AsAnnotation(entity)) {
      annotation->TransformFollowing(transformation, textTransformation, m_mode, followMode, path);
    }
  }

  if (CModelContext* model = GetActiveModel()) {
    const IActiveEditPath* editPath = GetActiveEditPath(model);
    CComponentBase* active = editPath != nullptr ? editPath->GetActiveComponent() : nullptr;
    // The cast gives null when no component is being edited or the active one is not a definition,
    // and then nobody is told.
    if (auto* definition = dynamic_cast<CComponentDefinition*>(active)) definition->OnTransformed();
  }
}

void CTransformSet::Transform(const CTransformation3d& transformation) {
  Apply(transformation, CTransformation3d(), nullptr);
}

void CTransformSet::TransformWithPath(const CTransformation3d& transformation, const CInstancePath* path) {
  Apply(transformation, CTransformation3d(), path);
}
