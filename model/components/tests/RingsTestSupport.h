#pragma once
// Faces built from corner lists for the face-editing tests: edges shared between every ring that
// names the same pair of corners, added to a component.

#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "Face.h"
#include "Loop.h"
#include "Plane3d.h"
#include "Vertex.h"

#include "../../entities/tests/EntityTestSupport.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace component_test {

inline const kestor::geometry::CPlane3d kUp(0, 0, 1, 0);

inline CVertex* V(double x, double y, double z = 0) { return new CVertex(kestor::geometry::CPoint3d(x, y, z)); }

// Edges between the corner pairs, one per pair, shared by every ring that names the pair, added to
// the component when there is one.
class Rings {
 public:
  explicit Rings(CComponent* component) : m_component(component) {}
  CEdge* Edge(CVertex* a, CVertex* b) {
    auto key = std::minmax(a, b);
    CEdge*& edge = m_edges[{key.first, key.second}];
    if (edge == nullptr) {
      edge = new CEdge(a, b, false);
      if (m_component != nullptr) m_component->Add(edge);
    }
    return edge;
  }
  std::vector<CEdge*> Ring(const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> ring;
    for (size_t i = 0; i < corners.size(); ++i) ring.push_back(Edge(corners[i], corners[(i + 1) % corners.size()]));
    return ring;
  }
  // A face over the corners, counter-clockwise about the plane's normal.
  CFace* Face(const std::vector<CVertex*>& corners, const kestor::geometry::CPlane3d& plane = kUp) {
    std::vector<CEdge*> ring = Ring(corners);
    auto* face = new CFace(static_cast<int32_t>(ring.size()), ring.data(), plane);
    if (m_component != nullptr) m_component->Add(face);
    return face;
  }
  // A hole over the corners (any winding).
  CLoop* Hole(CFace* face, const std::vector<CVertex*>& corners) {
    std::vector<CEdge*> ring = Ring(corners);
    auto* loop = new CLoop(static_cast<int32_t>(ring.size()), ring.data(), face->GetNormal());
    face->AddInnerLoop(loop);
    return loop;
  }
  // One curve over the ring's edges; polygon curves stand for straight segments.
  void Curve(const std::vector<CVertex*>& corners, bool polygon) {
    auto* curve = new CCurve;
    curve->SetPolygonFlag(polygon);
    std::vector<CEdge*> ring = Ring(corners);
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    for (CEdge* edge : ring) edge->SetCurve(curve);
    curve->SetStartEdge(ring.front());
    curve->SetEndEdge(ring.back());
  }

 private:
  CComponent* m_component;
  std::map<std::pair<CVertex*, CVertex*>, CEdge*> m_edges;
};

}  // namespace component_test
