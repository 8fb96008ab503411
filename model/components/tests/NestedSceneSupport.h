#pragma once
// A root holding a placement `outer` of definition A, which holds a placement `inner` of
// definition B; A and B each hold a unit square face (with its edges and vertices) in z = 0.
// `outer` moves by (10, 0, 0); `inner` turns a quarter about z, then moves by (0, 5, 0).

#include "ComponentTestSupport.h"
#include "Edge.h"
#include "Face.h"
#include "Vertex.h"

#include <memory>
#include <vector>

namespace component_test {

struct SquareParts {
  std::vector<CVertex*> corners;
  std::vector<CEdge*> edges;
  CFace* face = nullptr;
};

// A square of the given size with its corner at (x, y, 0), counter-clockwise about +z, added
// with its edges to the component.
inline SquareParts AddSquare(CComponent& component, double x, double y, double size = 1.0) {
  UndoRecordingSuspendScope suspend;
  SquareParts parts;
  parts.corners = {new CVertex({x, y, 0}), new CVertex({x + size, y, 0}), new CVertex({x + size, y + size, 0}),
                   new CVertex({x, y + size, 0})};
  for (size_t i = 0; i < 4; ++i) {
    parts.edges.push_back(new CEdge(parts.corners[i], parts.corners[(i + 1) % 4], false));
    component.Add(parts.edges.back());
  }
  parts.face = new CFace(4, parts.edges.data(), kestor::geometry::CPlane3d(0, 0, 1, 0));
  component.Add(parts.face);
  return parts;
}

struct NestedScene {
  ComponentPtr root{new CComponent};
  CComponentDefinition* a = MakeDefinition("A");
  CComponentDefinition* b = MakeDefinition("B");
  CComponentInstance* outer = nullptr;
  CComponentInstance* inner = nullptr;
  SquareParts inA;
  SquareParts inB;

  NestedScene() {
    root->GetDefinitionList()->Add(a);
    root->GetDefinitionList()->Add(b);
    inA = AddSquare(*a, 0, 0);
    inB = AddSquare(*b, 0, 0);
    outer = Place(a, *root);
    inner = Place(b, *a);
    UndoRecordingSuspendScope suspend;
    outer->SetTransform(kestor::geometry::CTransformation3d::Translation({10, 0, 0}));
    inner->SetTransform(kestor::geometry::CTransformation3d::Translation({0, 5, 0}) *
                        kestor::geometry::CTransformation3d::Rotation({0, 0, 0}, {0, 0, 1}, 1.5707963267948966));
  }
};

}  // namespace component_test
