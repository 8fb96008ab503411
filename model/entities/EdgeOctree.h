#pragma once
// CEdgeOctree: edges sorted by their bounding boxes for box queries. A loose octree: an edge goes
// down the nodes that hold its box centre, as deep as a node whose cells are still at least as
// wide as the edge's box (at most ten levels below the root); a node answers for its box widened
// by half its size on every side. An edge is therefore kept at the level of its own size wherever
// it lies, and a query reads only edges near its own place: edges on the centre lines of a grid
// no longer pile up in the upper nodes.

#include "BoundingBox3d.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class CEdge;

class CEdgeOctree {
 public:
  static constexpr int kMaxDepth = 10;

  // The box of the whole tree; edges whose centre lies outside it end in the root.
  explicit CEdgeOctree(const kestor::geometry::CBoundingBox3d& box) : m_box(box) {}
  ~CEdgeOctree();
  CEdgeOctree(const CEdgeOctree&) = delete;
  CEdgeOctree& operator=(const CEdgeOctree&) = delete;

  bool Insert(CEdge* edge);
  // Adds every stored edge whose box meets the query box within the length tolerance; answers
  // the set's size.
  int32_t FindInBox(const kestor::geometry::CBoundingBox3d& box, std::unordered_set<CEdge*>& edges) const;
  // The same edges appended to a list, each once (an edge is stored once); answers how many.
  int32_t FindInBox(const kestor::geometry::CBoundingBox3d& box, std::vector<CEdge*>& edges) const;
  void Clear();
  const kestor::geometry::CBoundingBox3d& GetBox() const noexcept { return m_box; }
  // The depth (0 the root) of the node that holds the edge; -1 when it is not stored.
  int GetDepthOf(const CEdge* edge) const;

 private:
  // An edge with its box, kept so that queries do not read the vertices of every candidate.
  struct Entry {
    CEdge* edge;
    kestor::geometry::CBoundingBox3d box;
  };
  // 160 bytes: the widened box, the entry vector and the child pointers; an entry is 56 bytes.
  struct Node {
    kestor::geometry::CBoundingBox3d loose;
    std::vector<Entry> entries;
    std::unique_ptr<Node> children[8];
  };
  template <class Visit>
  void ForEachMeeting(const kestor::geometry::CBoundingBox3d& box, Visit&& visit) const;

  std::unique_ptr<Node> m_root;
  kestor::geometry::CBoundingBox3d m_box;
};
