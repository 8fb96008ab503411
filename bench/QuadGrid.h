#pragma once
// A grid of n x n unit quads in the plane z = 0 as vertices, edges (with their edge uses and
// loops) and faces: the bulk of a large model, shared by the topology and component benchmarks.
#include "Edge.h"
#include "Face.h"
#include "Vertex.h"

#include <vector>

struct QuadGrid {
  // Stands in for the component that holds the edges and faces.
  CEntity owner;
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  std::vector<CFace*> faces;

  explicit QuadGrid(int64_t n) {
    const auto side = static_cast<size_t>(n);
    vertices.reserve((side + 1) * (side + 1));
    edges.reserve(2 * side * (side + 1));
    faces.reserve(side * side);
  }

  // Horizontal edge (i, j) -> (i + 1, j) and vertical edge (i, j) -> (i, j + 1).
  void Build(int64_t n) {
    const int64_t m = n + 1;
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        vertices.push_back(new CVertex(kestor::geometry::CPoint3d(static_cast<double>(i), static_cast<double>(j), 0)));
      }
    }
    const auto V = [&](int64_t i, int64_t j) { return vertices[static_cast<size_t>(j * m + i)]; };
    std::vector<CEdge*> horizontal(static_cast<size_t>(n * m));
    std::vector<CEdge*> vertical(static_cast<size_t>(n * m));
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < n; ++i) {
        edges.push_back(horizontal[static_cast<size_t>(j * n + i)] = new CEdge(V(i, j), V(i + 1, j), false));
        edges.back()->SetParent(&owner);
      }
    }
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        edges.push_back(vertical[static_cast<size_t>(j * m + i)] = new CEdge(V(i, j), V(i, j + 1), false));
        edges.back()->SetParent(&owner);
      }
    }
    const kestor::geometry::CPlane3d plane(0, 0, 1, 0);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < n; ++i) {
        CEdge* quad[4] = {horizontal[static_cast<size_t>(j * n + i)], vertical[static_cast<size_t>(j * m + i + 1)],
                          horizontal[static_cast<size_t>((j + 1) * n + i)], vertical[static_cast<size_t>(j * m + i)]};
        faces.push_back(new CFace(4, quad, plane));
        faces.back()->SetParent(&owner);
      }
    }
  }

  // The edges and faces now belong to someone else (a component), who erases them.
  void Release() noexcept {
    vertices.clear();
    edges.clear();
    faces.clear();
  }

  ~QuadGrid() {
    for (CFace* face : faces) face->Erase();
    for (CEdge* edge : edges) edge->Erase();  // the vertices go with their last edge
  }
};
