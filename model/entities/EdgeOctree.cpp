#include "EdgeOctree.h"

#include "Edge.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <array>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace edge_octree_detail {

// A coordinate strictly above the centre selects the upper half.
int BoxOctantOf(const CPoint3d& p, const CPoint3d& centre) noexcept {
  return (p.x > centre.x ? 4 : 0) + (p.y > centre.y ? 2 : 0) + (p.z > centre.z ? 1 : 0);
}

CBoundingBox3d ChildBox(const CBoundingBox3d& box, int octant) noexcept {
  const CPoint3d c = box.Center();
  CBoundingBox3d child = box;
  ((octant & 4) ? child.xmin : child.xmax) = c.x;
  ((octant & 2) ? child.ymin : child.ymax) = c.y;
  ((octant & 1) ? child.zmin : child.zmax) = c.z;
  return child;
}

// The region a node answers for: its box widened by half its size on every side, which holds
// every edge whose centre lies in the box and whose extent is at most the box's.
CBoundingBox3d LooseBox(const CBoundingBox3d& box) noexcept {
  CBoundingBox3d loose = box;
  const double hx = (box.xmax - box.xmin) * 0.5;
  const double hy = (box.ymax - box.ymin) * 0.5;
  const double hz = (box.zmax - box.zmin) * 0.5;
  loose.xmin -= hx;
  loose.xmax += hx;
  loose.ymin -= hy;
  loose.ymax += hy;
  loose.zmin -= hz;
  loose.zmax += hz;
  return loose;
}

bool FitsWithin(const CBoundingBox3d& edgeBox, const CBoundingBox3d& cell) noexcept {
  return edgeBox.xmax - edgeBox.xmin <= cell.xmax - cell.xmin && edgeBox.ymax - edgeBox.ymin <= cell.ymax - cell.ymin &&
         edgeBox.zmax - edgeBox.zmin <= cell.zmax - cell.zmin;
}

bool Inside(const CPoint3d& p, const CBoundingBox3d& box) noexcept {
  return p.x >= box.xmin && p.x <= box.xmax && p.y >= box.ymin && p.y <= box.ymax && p.z >= box.zmin && p.z <= box.zmax;
}

// An edge is straight between its two ends; an end it lost adds nothing.
CBoundingBox3d BoxOf(const CEdge& edge) {
  CBoundingBox3d box;
  if (const CVertex* start = edge.GetStartVertex()) box.Add(start->GetPosition());
  if (const CVertex* end = edge.GetEndVertex()) box.Add(end->GetPosition());
  return box;
}

}  // namespace edge_octree_detail

CEdgeOctree::~CEdgeOctree() { Clear(); }

bool CEdgeOctree::Insert(CEdge* edge) {
  namespace d = edge_octree_detail;
  const CBoundingBox3d edgeBox = d::BoxOf(*edge);
  if (!m_root) m_root = std::make_unique<Node>();
  Node* node = m_root.get();
  if (edgeBox.xmin > edgeBox.xmax || !edgeBox.IsValid()) {
    node->entries.push_back({edge, edgeBox});
    return true;
  }
  const CPoint3d centre = edgeBox.Center();
  CBoundingBox3d box = m_box;
  if (!d::Inside(centre, box)) {
    node->entries.push_back({edge, edgeBox});
    return true;
  }
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    const int octant = d::BoxOctantOf(centre, box.Center());
    const CBoundingBox3d childBox = d::ChildBox(box, octant);
    if (!d::FitsWithin(edgeBox, childBox)) break;
    std::unique_ptr<Node>& child = node->children[octant];
    if (!child) {
      child = std::make_unique<Node>();
      child->loose = d::LooseBox(childBox);
    }
    node = child.get();
    box = childBox;
  }
  node->entries.push_back({edge, edgeBox});
  return true;
}

template <class Visit>
void CEdgeOctree::ForEachMeeting(const CBoundingBox3d& query, Visit&& visit) const {
  if (!m_root) return;
  // The root also holds the edges outside its box: it is always read; a child only when its
  // widened box meets the query.
  // Depth first, so that at most seven siblings wait on each level: a fixed stack, no allocation
  // per query.
  std::array<const Node*, 8 * (kMaxDepth + 1)> stack;
  size_t size = 0;
  stack[size++] = m_root.get();
  while (size > 0) {
    const Node* node = stack[--size];
    for (const Entry& stored : node->entries) {
      if (stored.box.Overlaps(query, LengthTolerance)) visit(stored.edge);
    }
    for (const auto& child : node->children) {
      if (child && child->loose.Overlaps(query, LengthTolerance)) stack[size++] = child.get();
    }
  }
}

int32_t CEdgeOctree::FindInBox(const CBoundingBox3d& query, std::unordered_set<CEdge*>& edges) const {
  ForEachMeeting(query, [&edges](CEdge* edge) { edges.insert(edge); });
  return static_cast<int32_t>(edges.size());
}

int32_t CEdgeOctree::FindInBox(const CBoundingBox3d& query, std::vector<CEdge*>& edges) const {
  const size_t before = edges.size();
  ForEachMeeting(query, [&edges](CEdge* edge) { edges.push_back(edge); });
  return static_cast<int32_t>(edges.size() - before);
}

void CEdgeOctree::Clear() { m_root.reset(); }

int CEdgeOctree::GetDepthOf(const CEdge* edge) const {
  std::vector<std::pair<const Node*, int>> stack;
  if (m_root) stack.emplace_back(m_root.get(), 0);
  while (!stack.empty()) {
    const auto entry = stack.back();
    stack.pop_back();
    const auto& entries = entry.first->entries;
    if (std::any_of(entries.begin(), entries.end(), [edge](const Entry& e) { return e.edge == edge; })) return entry.second;
    for (const auto& child : entry.first->children) {
      if (child) stack.emplace_back(child.get(), entry.second + 1);
    }
  }
  return -1;
}
