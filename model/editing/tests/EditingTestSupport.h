#pragma once
// Shared pieces of the editing tests: an active model without undo recording, builders of faces,
// edges and curves in a component, and an annotation attached to one entity.

#include "../../document/model/tests/ModelTestSupport.h"
#include "AttachedAnnotation.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Curve.h"
#include "DefinitionList.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <vector>

namespace editing_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

// An annotation attached to one entity: gathered with it (through the model's back references),
// recording what the editing operations tell it.
class TestAnnotation final : public CDrawingElement, public IAttachedAnnotation {
 public:
  explicit TestAnnotation(CEntity* target = nullptr) : m_target(target) {
    if (target != nullptr) AddBackReference(target, this);
  }
  ~TestAnnotation() override {
    if (m_target != nullptr) RemoveBackReference(m_target, this);
  }
  bool GatherRelated(CEntitySet& set) override {
    if (m_target != nullptr && !set.Contains(m_target)) return false;
    return CDrawingElement::GatherRelated(set);
  }
  bool RefersIntoPlacement(const CEntity* placement) const override { return placement == m_target; }
  void GatherReferencedEntities(CEntitySet& set, bool) const override {
    if (m_target != nullptr && !markedDetached) set.Insert(m_target);
  }
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override {
    if (old == m_target) m_target = replacement;
  }
  void ReplaceReference(CEntity*, const EntityCopyMap*) override {}
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override {
    if (m_target != nullptr && !set.Contains(m_target) && markOnly) markedDetached = true;
  }
  void TransformFollowing(const CTransformation3d& transformation, const CTransformation3d&, int32_t mode,
                          int32_t follow, const CInstancePath*) override {
    followModes.push_back(follow);
    modes.push_back(mode);
    point = transformation.TransformedPoint(point);
  }
  void Transform(const CTransformation3d& transformation) override { point = transformation.TransformedPoint(point); }

  CEntity* m_target;
  bool markedDetached = false;
  std::vector<int32_t> followModes;
  std::vector<int32_t> modes;
  CPoint3d point;
};

class EditingTest : public model_test::ModelTest {
 protected:
  EditingTest() {
    DisableUndoRecording();
    model = NewModel();
    SetActiveModel(model);
    root = dynamic_cast<CComponent*>(model->GetRootComponent());
  }
  ~EditingTest() override { SetActiveModel(nullptr); }

  static CVertex* V(double x, double y, double z = 0) { return new CVertex(CPoint3d(x, y, z)); }

  // The edges of a closed polygon through the vertices, added to the component.
  static std::vector<CEdge*> Ring(CComponent& component, const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> edges;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      edges.push_back(new CEdge(corners[i], corners[(i + 1) % corners.size()], false));
      component.Add(edges.back());
    }
    return edges;
  }
  static CFace* Face(CComponent& component, std::vector<CEdge*> edges, const CPlane3d& plane) {
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane);
    component.Add(face);
    return face;
  }
  // Two unit squares in z = 0 side by side, sharing the edge from (1, 0) to (1, 1).
  struct TwoSquares {
    CFace* left;
    CFace* right;
    CEdge* shared;
  };
  static TwoSquares Squares(CComponent& component) {
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c = V(1, 1);
    CVertex* d = V(0, 1);
    CVertex* e = V(2, 0);
    CVertex* f = V(2, 1);
    std::vector<CEdge*> left = Ring(component, {a, b, c, d});
    auto* shared = left[1];
    std::vector<CEdge*> right{new CEdge(b, e, false), new CEdge(e, f, false), new CEdge(f, c, false), shared};
    for (int i = 0; i < 3; ++i) component.Add(right[static_cast<std::size_t>(i)]);
    return {Face(component, left, CPlane3d(0, 0, 1, 0)), Face(component, right, CPlane3d(0, 0, 1, 0)), shared};
  }
  // The copies and the drawing elements their records brought along, into the component.
  static void Adopt(CComponent& component, const std::vector<CEntity*>& copies) {
    CEntitySet related;
    for (CEntity* copy : copies) copy->GatherRelated(related);
    for (CEntity* entity : related) {
      if (entity->IsDrawingElement() && entity->GetParent() == nullptr) component.Add(entity);
    }
  }
  // An open chain of edges through the points, made one curve.
  static std::vector<CEdge*> OpenCurve(CComponent& component, const std::vector<CPoint3d>& points, CCurve* curve) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
      edges.push_back(new CEdge(vertices[i], vertices[i + 1], false));
      edges.back()->SetCurve(curve);
      component.Add(edges.back());
    }
    curve->SetStartEdge(edges.front());
    curve->SetEndEdge(edges.back());
    return edges;
  }

  CPlandrixModel* model = nullptr;
  CComponent* root = nullptr;
};

}  // namespace editing_test
