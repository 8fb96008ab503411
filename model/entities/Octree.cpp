#include "Octree.h"

#include "BoundingBox3d.h"
#include "Entity.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::LengthTolerance;

namespace {

int OctantOf(const CPoint3d& p, const CPoint3d& v) noexcept {
  return (p.x >= v.x ? 4 : 0) + (p.y >= v.y ? 2 : 0) + (p.z >= v.z ? 1 : 0);
}

int NearBits(const CPoint3d& q, const CPoint3d& v) noexcept {
  return (std::fabs(q.x - v.x) < LengthTolerance ? 4 : 0) + (std::fabs(q.y - v.y) < LengthTolerance ? 2 : 0) +
         (std::fabs(q.z - v.z) < LengthTolerance ? 1 : 0);
}

// The bits to flip in the own octant, per near-axis set, in search order. A point near a split
// plane may equal a vertex stored on the other side of it.
struct Neighbours {
  int count;
  int flips[7];
};
constexpr Neighbours kNeighbours[8] = {
    {0, {}},
    {1, {1}},
    {1, {2}},
    {3, {2, 3, 1}},
    {1, {4}},
    {3, {4, 5, 1}},
    {3, {4, 6, 2}},
    {7, {4, 6, 7, 3, 1, 5, 2}},
};

}  // namespace

COctree::COctree() { CNotificationCenter::Instance().AddObserver(kEntityDeletedNotification, this); }

COctree::~COctree() {
  CNotificationCenter::Instance().RemoveObserver(this);
  Clear(true);
}

CVertex* COctree::FindOrAddVertex(const CPoint3d& point) {
  m_query = point;
  m_pending = nullptr;
  return m_nodes[Search(true)].vertex;
}

CVertex* COctree::FindOrAddVertex(CVertex* vertex) {
  if (vertex == nullptr) return nullptr;
  m_query = vertex->GetPosition();
  m_pending = vertex;
  const uint32_t node = Search(true);
  m_pending = nullptr;
  return m_nodes[node].vertex;
}

CVertex* COctree::FindVertex(const CPoint3d& point) {
  m_query = point;
  m_pending = nullptr;
  const uint32_t node = Search(false);
  return node == kNone ? nullptr : m_nodes[node].vertex;
}

CVertex* COctree::FindVertex(const CVertex* vertex) {
  return vertex == nullptr ? nullptr : FindVertex(vertex->GetPosition());
}

uint32_t COctree::Search(bool insert) {
  if (m_nodes.empty()) return insert ? Insert(kNone, 0) : kNone;
  uint32_t n = 0;
  for (;;) {
    const CPoint3d& v = m_nodes[n].vertex->GetPosition();
    const int g = NearBits(m_query, v);
    const int h = OctantOf(m_query, v);
    if (g == 7 && m_query.IsEqual(v, LengthTolerance)) return n;
    const Neighbours& across = kNeighbours[g];
    for (int i = 0; i < across.count; ++i) {
      const uint32_t child = m_nodes[n].children[h ^ across.flips[i]];
      if (child == kNone) continue;
      const uint32_t hit = SearchBelow(child);
      if (hit != kNone) return hit;
    }
    const uint32_t own = m_nodes[n].children[h];
    if (own != kNone) {
      n = own;
      continue;
    }
    return insert ? Insert(n, h) : kNone;
  }
}

uint32_t COctree::SearchBelow(uint32_t start) {
  // Children are pushed in reverse search order, so the first hit is the one a depth-first
  // search in that order meets first.
  const std::size_t base = m_stack.size();
  m_stack.push_back(start);
  uint32_t found = kNone;
  while (m_stack.size() > base) {
    const uint32_t n = m_stack.back();
    m_stack.pop_back();
    const Node& node = m_nodes[n];
    const CPoint3d& v = node.vertex->GetPosition();
    const int g = NearBits(m_query, v);
    const int h = OctantOf(m_query, v);
    if (g == 7 && m_query.IsEqual(v, LengthTolerance)) {
      found = n;
      break;
    }
    if (node.children[h] != kNone) m_stack.push_back(node.children[h]);
    const Neighbours& across = kNeighbours[g];
    for (int i = across.count - 1; i >= 0; --i) {
      const uint32_t child = node.children[h ^ across.flips[i]];
      if (child != kNone) m_stack.push_back(child);
    }
  }
  m_stack.resize(base);
  return found;
}

uint32_t COctree::Insert(uint32_t parent, int octant) {
  Node node;
  if (m_pending == nullptr) {
    m_pending = new CVertex(m_query);
    node.madeHere = true;
  }
  node.vertex = m_pending;
  node.parent = parent;
  const auto index = static_cast<uint32_t>(m_nodes.size());
  m_nodes.push_back(node);
  if (parent != kNone) m_nodes[parent].children[octant] = index;
  return index;
}

int32_t COctree::FindVerticesInBox(const CBoundingBox3d& box, std::vector<CVertex*>& found) const {
  found.clear();
  if (m_nodes.empty()) return 0;
  std::vector<uint32_t> stack{0};
  while (!stack.empty()) {
    const Node& node = m_nodes[stack.back()];
    stack.pop_back();
    const CPoint3d& v = node.vertex->GetPosition();
    if (v.x >= box.xmin && v.x <= box.xmax && v.y >= box.ymin && v.y <= box.ymax && v.z >= box.zmin &&
        v.z <= box.zmax) {
      found.push_back(node.vertex);
    }
    // Upper octants hold coordinates at or above the split, lower ones below it.
    const bool lower[3] = {box.xmin < v.x, box.ymin < v.y, box.zmin < v.z};
    const bool upper[3] = {box.xmax >= v.x, box.ymax >= v.y, box.zmax >= v.z};
    for (int octant = 7; octant >= 0; --octant) {
      const uint32_t child = node.children[octant];
      if (child == kNone) continue;
      const bool meets = ((octant & 4) ? upper[0] : lower[0]) && ((octant & 2) ? upper[1] : lower[1]) &&
                         ((octant & 1) ? upper[2] : lower[2]);
      if (meets) stack.push_back(child);
    }
  }
  return static_cast<int32_t>(found.size());
}

void COctree::Clear(bool keepEdgeless) {
  if (m_nodes.empty()) return;
  // Erasing below reports back through the erasure paths; those must not refill the tree.
  m_clearing = true;
  const bool recording = IsUndoRecordingOn();
  const bool eraseAll = !keepEdgeless || recording;
  for (Node& node : m_nodes) {
    CVertex* vertex = node.vertex;
    if (vertex == nullptr || vertex->HasEdges()) continue;
    if (eraseAll || node.madeHere) vertex->Erase();
  }
  m_nodes.clear();
  m_stack.clear();
  m_pending = nullptr;
  m_clearing = false;
}

void COctree::OnErased(CEntity* entity) {
  if (m_clearing || m_nodes.empty()) return;
  if (auto* vertex = kestor::mfc::DynamicDowncast<CVertex>(entity)) ReplaceErased(vertex);
}

void COctree::OnNotification(const char*, void* data) { OnErased(static_cast<CEntity*>(data)); }

void COctree::ReplaceErased(CVertex* vertex) {
  m_query = vertex->GetPosition();
  m_pending = vertex;
  const uint32_t node = Search(false);
  m_pending = nullptr;
  if (node == kNone || m_nodes[node].vertex != vertex) return;
  m_nodes[node].vertex = new CVertex(m_query);
  m_nodes[node].madeHere = true;
}

// --- registry --------------------------------------------------------------------------------------

namespace {

struct Registry {
  std::vector<std::pair<std::unique_ptr<COctree>, CEntity*>> entries;
  std::unordered_map<const CEntity*, COctree*> byKey;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

COctree* GetOctreeFor(CEntity* key) {
  Registry& registry = TheRegistry();
  if (auto it = registry.byKey.find(key); it != registry.byKey.end()) return it->second;
  auto octree = std::make_unique<COctree>();
  COctree* result = octree.get();
  registry.entries.emplace_back(std::move(octree), key);
  registry.byKey.emplace(key, result);
  if (CUndoHistory* undo = GetCurrentUndoManager()) undo->AddErasureListener(result);
  return result;
}

void FreeAllOctrees() {
  Registry& registry = TheRegistry();
  // Taken out first: erasures made while the trees clear must not find a half-freed registry.
  auto entries = std::move(registry.entries);
  registry.entries.clear();
  registry.byKey.clear();
  CUndoHistory* undo = GetCurrentUndoManager();
  for (auto& entry : entries) {
    if (undo != nullptr) undo->RemoveErasureListener(entry.first.get());
    entry.first.reset();
  }
}
