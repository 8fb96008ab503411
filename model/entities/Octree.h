#pragma once
// COctree: one vertex per location. Points closer than the length tolerance resolve to the same
// CVertex. Each node's vertex position is its split point; a point lying near a split plane is
// also looked for across it, so two points on either side of a plane still meet.
//
// The tree refers to vertices and owns only its nodes. It hears erasures (through the undo
// manager when registered there, and deletions made without recording through "EntityDeleted")
// so that it never hands out a vertex that is gone.
//
// Every walk is a loop over an explicit stack: an insertion order that makes a chain (sorted
// points) cannot exhaust the call stack.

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

  bool IsEmpty() const noexcept { return m_nodes.empty(); }
  std::size_t GetNodeCount() const noexcept { return m_nodes.size(); }

  // A vertex of the tree that is erased leaves a new vertex at its position in its node.
  void OnErased(CEntity* entity) override;

  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Node {
    CVertex* vertex = nullptr;
    uint32_t children[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    uint32_t parent = kNone;
    // The tree made the vertex (not a caller).
    bool madeHere = false;
  };

 private:
  void OnNotification(const char* name, void* data) override;
  // The node holding a vertex within the tolerance of m_query; with `insert`, a new node when
  // there is none.
  uint32_t Search(bool insert);
  // From `start` down, without insertion; kNone when nothing is found.
  uint32_t SearchBelow(uint32_t start);
  uint32_t Insert(uint32_t parent, int octant);
  void ReplaceErased(CVertex* vertex);

  std::vector<Node> m_nodes;  // m_nodes[0] is the root while the tree is not empty
  kestor::geometry::CPoint3d m_query;
  CVertex* m_pending = nullptr;
  std::vector<uint32_t> m_stack;
  bool m_clearing = false;
};

// The octree registered for a key entity (a component), made empty and registered with the
// current undo manager when there is none yet.
COctree* GetOctreeFor(CEntity* key);
// Unregisters and deletes every registered octree.
void FreeAllOctrees();
