#pragma once
// Octree: items by position, one item per position within the length tolerance. Despite the
// name each node halves its cell at the midpoint of one axis; a node keeps up to 8 items of its
// own before it splits, items never move once stored, and the root cell doubles towards a
// position outside it (the old root hangs below the new one). Cells are derived on the way down,
// never stored.
//
// `Item` is a pointer whose `GetPosition()` gives a CPoint3d; `ListItem` types the node's spare
// list, which nothing fills.

#include "BoundingBox3d.h"
#include "Point3d.h"
#include "Tolerance.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::geometry {

namespace split_octree_detail {

inline double Coordinate(const CPoint3d& p, int axis) noexcept { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
inline double& LowRef(CBoundingBox3d& b, int axis) noexcept { return axis == 0 ? b.xmin : axis == 1 ? b.ymin : b.zmin; }
inline double& HighRef(CBoundingBox3d& b, int axis) noexcept { return axis == 0 ? b.xmax : axis == 1 ? b.ymax : b.zmax; }
inline double Low(const CBoundingBox3d& b, int axis) noexcept { return LowRef(const_cast<CBoundingBox3d&>(b), axis); }
inline double High(const CBoundingBox3d& b, int axis) noexcept { return HighRef(const_cast<CBoundingBox3d&>(b), axis); }
inline void SetLow(CBoundingBox3d& b, int axis, double v) noexcept { LowRef(b, axis) = v; }
inline void SetHigh(CBoundingBox3d& b, int axis, double v) noexcept { HighRef(b, axis) = v; }
inline double Side(const CBoundingBox3d& b, int axis) noexcept {
  const double side = High(b, axis) - Low(b, axis);
  return side > 0 ? side : 0;
}
// min <= p < max on every axis.
inline bool ContainsHalfOpen(const CBoundingBox3d& b, const CPoint3d& p) noexcept {
  return b.xmin <= p.x && p.x < b.xmax && b.ymin <= p.y && p.y < b.ymax && b.zmin <= p.z && p.z < b.zmax;
}
inline bool ContainsWithin(const CBoundingBox3d& b, const CPoint3d& p) noexcept {
  return p.x >= b.xmin - LengthTolerance && p.x <= b.xmax + LengthTolerance && p.y >= b.ymin - LengthTolerance &&
         p.y <= b.ymax + LengthTolerance && p.z >= b.zmin - LengthTolerance && p.z <= b.zmax + LengthTolerance;
}
inline bool OverlapsWithin(const CBoundingBox3d& a, const CBoundingBox3d& b) noexcept {
  for (int axis = 0; axis < 3; ++axis) {
    if (High(a, axis) < Low(a, axis) || High(b, axis) < Low(b, axis)) return false;
    if (Low(a, axis) > High(b, axis) + LengthTolerance || Low(b, axis) > High(a, axis) + LengthTolerance) return false;
  }
  return true;
}
inline bool IsFinite(const CPoint3d& p) noexcept {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace split_octree_detail

template <class Item, class ListItem>
class OctreeNode {
 public:
  static constexpr int32_t kCapacity = 8;
  static constexpr int32_t kNotSplit = 3;

  OctreeNode() = default;
  explicit OctreeNode(Item item) : m_items(new Item[kCapacity]) { m_items[m_count++] = item; }
  virtual ~OctreeNode() {
    delete m_high;
    delete m_low;
    delete m_list;
    delete[] m_items;
  }
  OctreeNode(const OctreeNode&) = delete;
  OctreeNode& operator=(const OctreeNode&) = delete;

  // The stored item equal to `p`, looking across the split plane where p is near it.
  Item Find(const CPoint3d& p, const CBoundingBox3d& cell) const {
    const OctreeNode* node = this;
    CBoundingBox3d box = cell;
    for (;;) {
      if (Item found = node->OwnItemAt(p)) return found;
      if (node->m_axis == kNotSplit) return nullptr;
      const double m = node->Midpoint(box);
      const double d = split_octree_detail::Coordinate(p, node->m_axis) - m;
      if (std::fabs(d) < LengthTolerance) {
        // Both halves: the high one first, by recursion (rare: only within the tolerance).
        if (node->m_high != nullptr) {
          if (Item found = node->m_high->Find(p, node->HighCell(box))) return found;
        }
        if (node->m_low == nullptr) return nullptr;
        box = node->LowCell(box);
        node = node->m_low;
        continue;
      }
      const OctreeNode* next = d < 0 ? node->m_low : node->m_high;
      if (next == nullptr) return nullptr;
      box = d < 0 ? node->LowCell(box) : node->HighCell(box);
      node = next;
    }
  }

  Item Insert(Item item, const CBoundingBox3d& cell) {
    const CPoint3d& p = item->GetPosition();
    OctreeNode* node = this;
    CBoundingBox3d box = cell;
    for (;;) {
      if (Item found = node->OwnItemAt(p)) return found;
      if (node->m_count < kCapacity) {
        if (Item found = node->Find(p, box)) return found;
        node->Append(item);
        return item;
      }
      if (node->m_axis == kNotSplit) node->m_axis = ChooseAxis(box);
      const double m = node->Midpoint(box);
      const double d = split_octree_detail::Coordinate(p, node->m_axis) - m;
      const bool low = d < 0;
      if (std::fabs(d) < LengthTolerance) {
        OctreeNode* across = low ? node->m_high : node->m_low;
        if (across != nullptr) {
          if (Item found = across->Find(p, low ? node->HighCell(box) : node->LowCell(box))) return found;
        }
      }
      OctreeNode*& child = low ? node->m_low : node->m_high;
      if (child == nullptr) {
        child = new OctreeNode(item);
        return item;
      }
      box = low ? node->LowCell(box) : node->HighCell(box);
      node = child;
    }
  }

  bool Remove(Item item, const CBoundingBox3d& cell) {
    const CPoint3d& p = item->GetPosition();
    for (int32_t i = 0; i < m_count; ++i) {
      if (m_items[i] != item) continue;
      m_items[i] = m_items[m_count - 1];
      --m_count;
      return true;
    }
    if (m_axis == kNotSplit) return false;
    const double m = Midpoint(cell);
    const double d = split_octree_detail::Coordinate(p, m_axis) - m;
    if (std::fabs(d) < LengthTolerance) {
      if (m_high != nullptr && m_high->Remove(item, HighCell(cell))) return true;
      return m_low != nullptr && m_low->Remove(item, LowCell(cell));
    }
    OctreeNode* child = d < 0 ? m_low : m_high;
    return child != nullptr && child->Remove(item, d < 0 ? LowCell(cell) : HighCell(cell));
  }

  void FindInBox(const CBoundingBox3d& query, const CBoundingBox3d& cell, std::vector<Item>& out) const {
    for (int32_t i = 0; i < m_count; ++i) {
      if (split_octree_detail::ContainsWithin(query, m_items[i]->GetPosition())) out.push_back(m_items[i]);
    }
    if (m_axis == kNotSplit) return;
    if (m_low != nullptr) {
      const CBoundingBox3d low = LowCell(cell);
      if (split_octree_detail::OverlapsWithin(low, query)) m_low->FindInBox(query, low, out);
    }
    if (m_high != nullptr) {
      const CBoundingBox3d high = HighCell(cell);
      if (split_octree_detail::OverlapsWithin(high, query)) m_high->FindInBox(query, high, out);
    }
  }

  // The node's items, then everything under the low child, then under the high child.
  void CollectAll(std::vector<Item>& out) const {
    for (int32_t i = 0; i < m_count; ++i) out.push_back(m_items[i]);
    if (m_low != nullptr) m_low->CollectAll(out);
    if (m_high != nullptr) m_high->CollectAll(out);
  }

  int32_t GetItemCount() const noexcept { return m_count; }
  int32_t GetSplitAxis() const noexcept { return m_axis; }
  const OctreeNode* GetLow() const noexcept { return m_low; }
  const OctreeNode* GetHigh() const noexcept { return m_high; }

 private:
  template <class, class>
  friend class Octree;

  Item OwnItemAt(const CPoint3d& p) const {
    for (int32_t i = 0; i < m_count; ++i) {
      if (m_items[i]->GetPosition().IsEqual(p, LengthTolerance)) return m_items[i];
    }
    return nullptr;
  }
  void Append(Item item) {
    if (m_items == nullptr) m_items = new Item[kCapacity];
    m_items[m_count++] = item;
  }
  double Midpoint(const CBoundingBox3d& cell) const noexcept {
    return (split_octree_detail::Low(cell, m_axis) + split_octree_detail::High(cell, m_axis)) * 0.5;
  }
  CBoundingBox3d LowCell(const CBoundingBox3d& cell) const noexcept {
    CBoundingBox3d low = cell;
    split_octree_detail::SetHigh(low, m_axis, Midpoint(cell));
    return low;
  }
  CBoundingBox3d HighCell(const CBoundingBox3d& cell) const noexcept {
    CBoundingBox3d high = cell;
    split_octree_detail::SetLow(high, m_axis, Midpoint(cell));
    return high;
  }
  // x when its side is at least both others, else z when at least y's, else y.
  static int32_t ChooseAxis(const CBoundingBox3d& cell) noexcept {
    const double x = split_octree_detail::Side(cell, 0);
    const double y = split_octree_detail::Side(cell, 1);
    const double z = split_octree_detail::Side(cell, 2);
    if (x >= y && x >= z) return 0;
    return z >= y ? 2 : 1;
  }

  int32_t m_count = 0;
  Item* m_items = nullptr;
  std::vector<ListItem>* m_list = nullptr;
  int32_t m_axis = kNotSplit;
  OctreeNode* m_low = nullptr;
  OctreeNode* m_high = nullptr;
};

template <class Item, class ListItem>
class Octree {
 public:
  using Node = OctreeNode<Item, ListItem>;

  Octree() {
    m_cell += CPoint3d(5, 5, 5);
    m_cell += CPoint3d(-5, -5, -5);
  }
  virtual ~Octree() { delete m_root; }
  Octree(const Octree&) = delete;
  Octree& operator=(const Octree&) = delete;

  // The item already stored within the tolerance of the item's position, or the item itself once
  // stored. A position with a coordinate that is not finite is refused: null, nothing stored.
  Item Insert(Item item) {
    if (item == nullptr) return nullptr;
    const CPoint3d& p = item->GetPosition();
    if (!split_octree_detail::IsFinite(p)) return nullptr;
    Item result = nullptr;
    if (split_octree_detail::ContainsHalfOpen(m_cell, p)) {
      if (m_root == nullptr) {
        m_root = new Node(item);
        result = item;
      } else {
        result = m_root->Insert(item, m_cell);
      }
    } else {
      if (m_root != nullptr) result = m_root->Find(p, m_cell);
      if (result == nullptr) {
        GrowToContain(p);
        m_root->Append(item);
        result = item;
      }
    }
    if (result == item) ++m_count;
    return result;
  }

  // That very item; false when it is not stored where its position leads.
  bool Remove(Item item) {
    if (item == nullptr || m_root == nullptr) return false;
    if (!split_octree_detail::ContainsHalfOpen(m_cell, item->GetPosition())) return false;
    if (!m_root->Remove(item, m_cell)) return false;
    --m_count;
    return true;
  }

  // Empties `out`, then appends every item within the tolerance of the box.
  int32_t FindInBox(const CBoundingBox3d& box, std::vector<Item>& out) const {
    out.clear();
    if (m_root != nullptr) m_root->FindInBox(box, m_cell, out);
    return static_cast<int32_t>(out.size());
  }

  // Doubles the root cell, one axis at a time, until it holds `p` (finite).
  void GrowToContain(const CPoint3d& p) {
    bool towardsMin[3];
    double size[3];
    for (int axis = 0; axis < 3; ++axis) {
      towardsMin[axis] = split_octree_detail::Low(m_cell, axis) > split_octree_detail::Coordinate(p, axis);
      size[axis] = split_octree_detail::Side(m_cell, axis);
    }
    while (!split_octree_detail::ContainsHalfOpen(m_cell, p)) {
      int axis;
      if (size[0] < size[1] && size[0] < size[2]) {
        axis = 0;
      } else {
        axis = size[2] <= size[1] ? 2 : 1;
      }
      if (towardsMin[axis]) {
        split_octree_detail::SetLow(m_cell, axis, split_octree_detail::Low(m_cell, axis) - size[axis]);
      } else {
        split_octree_detail::SetHigh(m_cell, axis, split_octree_detail::High(m_cell, axis) + size[axis]);
      }
      size[axis] *= 2;
      auto* root = new Node();
      root->m_axis = axis;
      (towardsMin[axis] ? root->m_high : root->m_low) = m_root;
      m_root = root;
    }
  }

  const CBoundingBox3d& GetRootCell() const noexcept { return m_cell; }
  const Node* GetRoot() const noexcept { return m_root; }
  uint64_t GetCount() const noexcept { return m_count; }

 private:
  CBoundingBox3d m_cell;
  Node* m_root = nullptr;
  uint64_t m_count = 0;
};

}  // namespace kestor::geometry
