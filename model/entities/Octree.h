#pragma once
// COctree: one vertex per location. Points closer than the length tolerance resolve to the same
// CVertex; when several stored vertices lie within the tolerance of a point, the one stored first
// answers. The vertices are filed in a hashed grid of cells ten times the tolerance wide, so a search
// looks at most at two cells per axis and the index takes the same shape whatever order the
// points come in (sorted runs and lattices cost what a random cloud costs).
//
// The tree refers to vertices and owns only its nodes. It hears erasures (through the undo
// manager when registered there, and deletions made without recording through "EntityDeleted")
// so that it never hands out a vertex that is gone.

#include "LargeBlock.h"
#include "NotificationCenter.h"
#include "OctreeBase.h"
#include "UndoRecording.h"

#include <cstdint>
#include <vector>

namespace kestor::geometry {
class CBoundingBox3d;
}

class CEntity;
class CVertex;

class COctree final : public COctreeBase, public IErasureListener, private kestor::IObserver {
 public:
  COctree();
  ~COctree() override;
  COctree(const COctree&) = delete;
  COctree& operator=(const COctree&) = delete;

  // The tree's vertex within the tolerance of the point, or a new vertex there, inserted.
  CVertex* FindOrAddVertex(const kestor::geometry::CPoint3d& point) override;
  // The same for the vertex's position; when nothing is found the vertex itself is inserted.
  CVertex* FindOrAddVertex(CVertex* vertex);
  // The searches without insertion; null when nothing lies within the tolerance.
  CVertex* FindVertex(const kestor::geometry::CPoint3d& point);
  CVertex* FindVertex(const CVertex* vertex);
  // Empties `found`, then appends every vertex whose position lies in the box, bounds included.
  int32_t FindVerticesInBox(const kestor::geometry::CBoundingBox3d& box, std::vector<CVertex*>& found) const;

  // Frees every node. Vertices without edges are erased first unless `keepEdgeless`, and always
  // while undo recording is on (the open operation then holds them); with recording off the
  // edgeless vertices the tree made itself are erased too, since nothing else refers to them.
  void Clear(bool keepEdgeless);

  // Asks for the table line of the point's own cell ahead of a search there.
  void Prefetch(const kestor::geometry::CPoint3d& point) const noexcept {
    if (!m_cells.empty()) __builtin_prefetch(&m_cells[HashOf(CellOf(point)) & (m_cells.size() - 1)]);
  }
  bool IsEmpty() const noexcept { return m_nodes.empty(); }
  // Room for this many filled cells without growing.
  void Reserve(std::size_t cells);
  std::size_t GetNodeCount() const noexcept { return m_nodes.size(); }

  // A vertex of the tree that is erased leaves a new vertex at its position in its node.
  void OnErased(CEntity* entity) override;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // 16 bytes; an occupied cell costs a 32-byte slot in a table at most half full.
  struct Node {
    CVertex* vertex = nullptr;
    // The next node filed in the same cell.
    uint32_t next = kNone;
    // The tree made the vertex (not a caller).
    bool madeHere = false;
  };

 private:
  struct Cell {
    int64_t x, y, z;
    bool operator==(const Cell& other) const noexcept = default;
  };
  // One slot of the open-addressed table of cells: the cell and its most recently filed node.
  struct Slot {
    Cell cell;
    uint32_t head = kNone;  // kNone: a free slot
  };

  void OnNotification(const char* name, void* data) override;
  static Cell CellOf(const kestor::geometry::CPoint3d& point) noexcept;
  static std::size_t HashOf(const Cell& cell) noexcept;
  // The cell's head node; kNone when nothing is filed there.
  uint32_t HeadOf(const Cell& cell) const noexcept;
  // The slot of the cell, claimed when free (the table grows first when needed).
  Slot& Claim(const Cell& cell);
  void Rehash(std::size_t size);
  // The first-stored node within the tolerance of the point; kNone when there is none. With
  // `exact`, only the node holding that very vertex.
  uint32_t Search(const kestor::geometry::CPoint3d& point, const CVertex* exact) const;
  uint32_t Insert(const kestor::geometry::CPoint3d& point, CVertex* vertex);
  void ReplaceErased(CVertex* vertex);

  kestor::mfc::LargeVector<Node> m_nodes;  // in insertion order
  // Filled to at most half; the size a power of two.
  kestor::mfc::LargeVector<Slot> m_cells;
  std::size_t m_cellCount = 0;
  bool m_clearing = false;
};

// The octree registered for a key entity (a component), made empty and registered with the
// current undo manager when there is none yet.
COctree* GetOctreeFor(CEntity* key);
// Unregisters and deletes every registered octree.
void FreeAllOctrees();
