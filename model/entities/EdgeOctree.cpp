#include "EdgeOctree.h"

#include "Edge.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace {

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

// An edge is straight between its two ends; an end it lost adds nothing.
CBoundingBox3d BoxOf(const CEdge& edge) {
  CBoundingBox3d box;
  if (const CVertex* start = edge.GetStartVertex()) box.Add(start->GetPosition());
  if (const CVertex* end = edge.GetEndVertex()) box.Add(end->GetPosition());
  return box;
}

}  // namespace

CEdgeOctree::~CEdgeOctree() { Clear(); }

bool CEdgeOctree::Insert(CEdge* edge) {
  const CBoundingBox3d edgeBox = BoxOf(*edge);
  if (!m_root) m_root = std::make_unique<Node>();
  Node* node = m_root.get();
  CBoundingBox3d box = m_box;
  for (int depth = 0;; ++depth) {
    const CPoint3d centre = box.Center();
    const int low = BoxOctantOf(edgeBox.Min(), centre);
    const int high = BoxOctantOf(edgeBox.Max(), centre);
    if (low != high || depth == kMaxDepth) {
      node->edges.push_back(edge);
      return true;
    }
    std::unique_ptr<Node>& child = node->children[low];
    if (!child) child = std::make_unique<Node>();
    node = child.get();
    box = ChildBox(box, low);
  }
}

int32_t CEdgeOctree::FindInBox(const CBoundingBox3d& query, std::unordered_set<CEdge*>& edges) const {
  if (!m_root) return 0;
  std::vector<std::pair<const Node*, CBoundingBox3d>> stack{{m_root.get(), m_box}};
  while (!stack.empty()) {
    const auto [node, box] = stack.back();
    stack.pop_back();
    for (CEdge* edge : node->edges) {
      if (BoxOf(*edge).Overlaps(query, LengthTolerance)) edges.insert(edge);
    }
    for (int octant = 0; octant < 8; ++octant) {
      if (!node->children[octant]) continue;
      const CBoundingBox3d childBox = ChildBox(box, octant);
      if (childBox.Overlaps(query, LengthTolerance)) stack.emplace_back(node->children[octant].get(), childBox);
    }
  }
  return static_cast<int32_t>(edges.size());
}

void CEdgeOctree::Clear() { m_root.reset(); }

int CEdgeOctree::GetDepthOf(const CEdge* edge) const {
  std::vector<std::pair<const Node*, int>> stack;
  if (m_root) stack.emplace_back(m_root.get(), 0);
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (std::find(node->edges.begin(), node->edges.end(), edge) != node->edges.end()) return depth;
    for (const auto& child : node->children) {
      if (child) stack.emplace_back(child.get(), depth + 1);
    }
  }
  return -1;
}
