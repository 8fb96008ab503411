#pragma once
// CEdgeOctree: edges sorted by their bounding boxes for box queries. An edge sits in the deepest
// node whose box holds its whole box, at most ten levels below the root.

#include "BoundingBox3d.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CEdge;

class CEdgeOctree {
 public:
  static constexpr int kMaxDepth = 10;

  // The box of the whole tree; edges outside it end in the root.
  explicit CEdgeOctree(const kestor::geometry::CBoundingBox3d& box) : m_box(box) {}
  ~CEdgeOctree();
  CEdgeOctree(const CEdgeOctree&) = delete;
  CEdgeOctree& operator=(const CEdgeOctree&) = delete;

  bool Insert(CEdge* edge);
  // Adds every stored edge whose box meets the query box within the length tolerance; answers
  // the set's size.
  int32_t FindInBox(const kestor::geometry::CBoundingBox3d& box, std::unordered_set<CEdge*>& edges) const;
  void Clear();

  const kestor::geometry::CBoundingBox3d& GetBox() const noexcept { return m_box; }
  // The depth (0 the root) of the node that holds the edge; -1 when it is not stored.
  int GetDepthOf(const CEdge* edge) const;

 private:
  struct Node {
    std::vector<CEdge*> edges;
    std::unique_ptr<Node> children[8];
  };

  std::unique_ptr<Node> m_root;
  kestor::geometry::CBoundingBox3d m_box;
};
