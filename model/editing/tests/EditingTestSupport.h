/*
 * Builds small models from the bottom up for tests: loose vertices go into edges, edges are added
 * to a component, and faces or curves are then laid over those same edge pointers. Neighbouring
 * faces are joined by handing one edge to both, not by matching positions. The fixture's
 * constructor prepares the model and its root component, which the query helpers scan afresh on
 * each call, so they show the state after an operation. The annotation hooks itself to its target
 * on construction and logs the calls it gets.
 */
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
#include "Loop.h"
#include "OrderedSet.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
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
  // Refuses with false while the target is outside the set; without a target the base class
  // decides alone.
  bool GatherRelated(CEntitySet& set) override {
    if (m_target != nullptr && !set.Contains(m_target)) return false;
    return CDrawingElement::GatherRelated(set);
  }
  bool RefersIntoPlacement(const CEntity* placement) const override { return placement == m_target; }
  // After the mark is set the target is no longer reported, although m_target still points to it.
  void GatherReferencedEntities(CEntitySet& set, bool) const override {
    if (m_target != nullptr && !markedDetached) set.Insert(m_target);
  }
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override {
    if (old == m_target) m_target = replacement;
  }
  void ReplaceReference(CEntity*, const EntityCopyMap*) override {}
  // The mark is set when the target is absent from the set, not when it is in it, and only with
  // markOnly.
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override {
    if (m_target != nullptr && !set.Contains(m_target) && markOnly) markedDetached = true;
  }
  // Both vectors grow together, so index i in each belongs to the same call. The point moves by
  // the first transformation; the second is ignored.
  void TransformFollowing(const CTransformation3d& transformation, const CTransformation3d&, int32_t mode,
                          int32_t follow, const CInstancePath*) override {
    followModes.push_back(follow);
    modes.push_back(mode);
    point = transformation.TransformedPoint(point);
  }
  // Moves the point without logging, so a test can tell a plain transform from a following one by
  // the vectors' size.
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
    // Comes before NewModel so that recording is already off while the model and the test's
    // geometry are made.
    DisableUndoRecording();
    model = NewModel();
    SetActiveModel(model);
    root = dynamic_cast<CComponent*>(model->GetRootComponent());
  }
  // Runs before the base class destructor, so the model is no longer active when the base part is
  // torn down.
  ~EditingTest() override { SetActiveModel(nullptr); }

  // The vertex is not added to any component here; it gets into the model through the edges built
  // on it.
  static CVertex* V(double x, double y, double z = 0) { return new CVertex(CPoint3d(x, y, z)); }

  // The edges of a closed polygon through the vertices, added to the component.
  static std::vector<CEdge*> Ring(CComponent& component, const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> edges;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      // The modulo closes the ring: with four corners, edge 3 runs from corner 3 back to corner 0.
      edges.push_back(new CEdge(corners[i], corners[(i + 1) % corners.size()], false));
      component.Add(edges.back());
    }
    return edges;
  }
  // The list is taken by value, so the caller's vector stays as it was whatever the constructor
  // does with the array.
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
    // The shared edge is stored from b to c, so the right face, walking b, e, f, c, passes it
    // backwards.
    std::vector<CEdge*> right{new CEdge(b, e, false), new CEdge(e, f, false), new CEdge(f, c, false), shared};
    // Stops before the fourth edge, which Ring has already added with the left square.
    for (int i = 0; i < 3; ++i) component.Add(right[static_cast<std::size_t>(i)]);
    return {Face(component, left, CPlane3d(0, 0, 1, 0)), Face(component, right, CPlane3d(0, 0, 1, 0)), shared};
  }
  // The copies and the drawing elements their records brought along, into the component.
  static void Adopt(CComponent& component, const std::vector<CEntity*>& copies) {
    CEntitySet related;
    for (CEntity* copy : copies) copy->GatherRelated(related);
    for (CEntity* entity : related) {
      // The parent test leaves out elements that already have a place, so nothing is added twice.
      if (entity->IsDrawingElement() && entity->GetParent() == nullptr) component.Add(entity);
    }
  }
  // An open chain of edges through the points, made one curve.
  static std::vector<CEdge*> OpenCurve(CComponent& component, const std::vector<CPoint3d>& points, CCurve* curve) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list. Four points
    // give three edges.
    for (std::size_t i = 0; i + 1 < vertices.size(); ++i) {
      edges.push_back(new CEdge(vertices[i], vertices[i + 1], false));
      edges.back()->SetCurve(curve);
      component.Add(edges.back());
    }
    // Needs at least two points, since front() and back() are undefined on an empty vector.
    curve->SetStartEdge(edges.front());
    curve->SetEndEdge(edges.back());
    return edges;
  }

  // The root's elements of one class, in the root's order.
  template <class T>
  std::vector<T*> InRoot(int32_t classId) const {
    std::vector<T*> out;
    for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
      // A slot may hold the marker instead of an element, so this is tested before the pointer is
      // used.
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == classId) {
        out.push_back(dynamic_cast<T*>(element));
      }
    }
    return out;
  }
  std::vector<CEdge*> Edges() const { return InRoot<CEdge>(kClassEdge); }
  std::vector<CFace*> Faces() const { return InRoot<CFace>(kClassFace); }
  // Reached through the edges, with the set dropping repeats: the two squares' seven edges give
  // six vertices.
  std::set<CVertex*> Vertices() const {
    std::set<CVertex*> vertices;
    for (CEdge* edge : Edges()) {
      vertices.insert(edge->GetStartVertex());
      vertices.insert(edge->GetEndVertex());
    }
    return vertices;
  }
  // A 4 x 4 x 3 box facing out; with `window` its front wall (y = 0) has a window filling its
  // opening.
  struct BoxFaces {
    CFace* bottom;
    CFace* top;
    CFace* front;
    CFace* right;
    CFace* back;
    CFace* left;
    CFace* window;
  };
  static BoxFaces Box(CComponent& component, bool window) {
    // Corners 0 to 3 go round the floor and corner i + 4 lies straight above corner i.
    CVertex* c[8] = {V(0, 0, 0), V(4, 0, 0), V(4, 4, 0), V(0, 4, 0), V(0, 0, 3), V(4, 0, 3), V(4, 4, 3), V(0, 4, 3)};
    std::map<std::pair<int, int>, CEdge*> edges;
    const auto e = [&](int i, int j) {
      // Sorting the pair gives sides 0-1 and 1-0 one key, so two walls meeting there get the same
      // edge: the six faces' 24 sides make 12 edges.
      auto key = std::minmax(i, j);
      auto& edge = edges[key];
      if (edge == nullptr) {
        edge = new CEdge(c[key.first], c[key.second], false);
        component.Add(edge);
      }
      return edge;
    };
    const auto face = [&](std::vector<int> corners, const CPlane3d& plane) {
      std::vector<CEdge*> ring;
      for (size_t i = 0; i < corners.size(); ++i) ring.push_back(e(corners[i], corners[(i + 1) % corners.size()]));
      return Face(component, ring, plane);
    };
    BoxFaces box{};
    // Each corner list runs counter-clockwise seen from outside, in agreement with its plane's
    // normal. The plane's last number is minus the distance along that normal: the top at z = 3
    // has -3.
    box.bottom = face({0, 3, 2, 1}, CPlane3d(0, 0, -1, 0));
    box.top = face({4, 5, 6, 7}, CPlane3d(0, 0, 1, -3));
    box.front = face({0, 1, 5, 4}, CPlane3d(0, -1, 0, 0));
    box.right = face({1, 2, 6, 5}, CPlane3d(1, 0, 0, -4));
    box.back = face({2, 3, 7, 6}, CPlane3d(0, 1, 0, -4));
    box.left = face({3, 0, 4, 7}, CPlane3d(-1, 0, 0, 0));
    if (!window) return box;
    std::vector<CEdge*> ring = Ring(component, {V(1, 0, 1), V(3, 0, 1), V(3, 0, 2), V(1, 0, 2)});
    box.window = Face(component, ring, CPlane3d(0, -1, 0, 0));
    // The window's four edges are used again for the hole, so each borders both the window and the
    // front wall.
    box.front->AddInnerLoop(new CLoop(4, ring.data(), CVector3d(0, -1, 0)));
    return box;
  }

  CPlandrixModel* model = nullptr;
  CComponent* root = nullptr;
};

}  // namespace editing_test
