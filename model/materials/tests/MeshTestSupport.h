#pragma once
// Faces for the meshing and texture-writer tests: rings of real vertices and edges in a plane,
// erased with the fixture.

#include "Edge.h"
#include "Face.h"
#include "Loop.h"
#include "MaterialTestSupport.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace material_test {

inline kestor::geometry::CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

class FaceFixture : public entity_test::EntityTest {
 protected:
  FaceFixture() { DisableUndoRecording(); }
  ~FaceFixture() override {
    for (CFace* face : m_faces) face->Erase();
    for (const auto& edges : m_edges) {
      for (CEdge* edge : edges) edge->Erase();
    }
  }

  std::vector<CEdge*>& Ring(const std::vector<kestor::geometry::CPoint3d>& points) {
    std::vector<CVertex*> vertices;
    for (const auto& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < vertices.size(); ++i)
      edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
    m_edges.push_back(edges);
    return m_edges.back();
  }
  std::vector<CEdge*>& Rectangle(double x0, double y0, double x1, double y1, double z = 0) {
    return Ring({P(x0, y0, z), P(x1, y0, z), P(x1, y1, z), P(x0, y1, z)});
  }
  CFace* Face(std::vector<CEdge*>& edges, const kestor::geometry::CPlane3d& plane = kestor::geometry::CPlane3d(0, 0, 1, 0)) {
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane);
    m_faces.push_back(face);
    return face;
  }
  static void Hole(CFace* face, std::vector<CEdge*>& edges) {
    face->AddInnerLoop(new CLoop(face->GetNormal(), static_cast<int32_t>(edges.size()), edges.data()));
  }
  // A material whose texture covers x by y inches per repeat; kept until the fixture ends.
  CMaterial* Textured(const char* name = "wood.png", double x = 24.0, double y = 12.0) {
    auto* material = new CMaterial;
    material->SetTexture(PictureTexture(name, x, y));
    m_materials.emplace_back(material);
    return material;
  }

  // Declared first: the faces release their materials before these go.
  std::vector<std::unique_ptr<CMaterial>> m_materials;
  std::vector<CFace*> m_faces;
  std::deque<std::vector<CEdge*>> m_edges;
};

}  // namespace material_test
