#pragma once
// CMergeController: joins new geometry to what a component already holds. Crossing edges get a
// vertex, coincident vertices become one, edges split where a vertex lies on them, collapsed and
// duplicate edges go, curves split where they branch, coincident coplanar faces merge, closed
// loops get faces and gluing placements glue to the face they stand on. One controller serves
// one call of Merge; it hears every erasure meanwhile, so its lists never hold an erased entity.
//
// CEdgeEraseSet: a set of edges of one component whose coplanar faces are to be merged; erased
// edges leave it.

#include "BoundingBox3d.h"
#include "DBListener.h"
#include "EntitySet.h"
#include "FaceFinder.h"
#include "InsertionOrderSet.h"
#include "LargeBlock.h"
#include "NotificationCenter.h"
#include "OrderedSet.h"

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CComponent;
class CComponentInstance;
class CCurve;
class CDrawingElement;
class CEdge;
class CEdgeUse;
class CEntity;
class CFace;
class CLoop;
class CVertex;

// The observer of a merge's progress; nothing in the system installs one.
class IMergeProgress {
 public:
  virtual ~IMergeProgress() = default;
  virtual bool IsCancelled() = 0;
  virtual void SetIncrement(double increment) = 0;
  virtual void Step() = 0;
};

// A set of pointers without a node per element: a short list while small (sets cleared for every
// edge stay cheap), then an open-addressing table. Sets of a million entities are one array.
class CPointerSet {
 public:
  bool Insert(const void* item);
  bool Erase(const void* item);
  bool Contains(const void* item) const;
  // Room for `count` items without growing.
  void Reserve(size_t count);
  // A hint ahead of a lookup of the item.
  void Prefetch(const void* item) const noexcept {
    if (m_inTable) m_table.Prefetch(Key(item));
  }
  // Keeps the short list's storage.
  void Clear() noexcept;
  size_t GetSize() const noexcept { return m_inTable ? m_table.GetCount() : m_flat.size(); }
  bool IsEmpty() const noexcept { return GetSize() == 0; }

 private:
  static constexpr size_t kFlatLimit = 16;
  static uint64_t Key(const void* item) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item)); }
  // Moves the short list's items into the table.
  void SwitchToTable();

  std::vector<const void*> m_flat;
  CFinderKeyTable m_table;
  bool m_inTable = false;
};

class CMergeController final : public CDBListener, private kestor::IObserver {
 public:
  // Registered with the current undo manager (when there is one) until destroyed; hears
  // deletions made without recording through "EntityDeleted".
  CMergeController(CComponent* component, CEntitySet* newEntities);
  CMergeController(const CMergeController&) = delete;
  CMergeController& operator=(const CMergeController&) = delete;
  ~CMergeController() override;

  void OnErased(CEntity* entity) override;
  void OnModelEvent(CPlandrixModel* model) override;

  // True when faces were found, a vertex merged or split an edge, or a placement was glued. The
  // extra entity (may be null) is never a glue target. Throws -1 (int) when a progress observer
  // cancels.
  bool Merge(bool glue, bool allowFreeFaces, bool intersect, CEntity* extraEntity);
  // The vertex and edge steps only.
  bool MergeWithoutFaces();

  // The faces the face step makes join the new entities and the work set, and are offered as hole
  // candidates.
  void SetRecordFoundFaces(bool on) noexcept { m_recordFoundFaces = on; }
  bool GetRecordFoundFaces() const noexcept { return m_recordFoundFaces; }
  void SetFindFaces(bool on) noexcept { m_findFaces = on; }
  bool GetFindFaces() const noexcept { return m_findFaces; }

  void SetProgress(IMergeProgress* observer, double scale) noexcept {
    m_progress = observer;
    m_progressScale = scale;
  }
  // SetIncrement(share * scale / (count * 100)) when an observer is set.
  void ReportProgress(double share, double count);
  // Asks the observer: cancelled throws -1, else one step.
  void CheckCancel();
  // Erased loops and faces are nulled in the lists while they are set.
  void SetRepairLists(std::vector<CLoop*>* loops, std::vector<CFace*>* faces) noexcept {
    m_repairLoops = loops;
    m_repairFaces = faces;
  }
  void DropFromWorkSet(CDrawingElement* element);

  // The state the steps leave, for callers and tests.
  const OrderedSet<CDrawingElement*>& GetWorkSet() const noexcept { return m_workSet; }
  const CInsertionOrderSet<CVertex*>& GetMergedVertices() const noexcept { return m_mergedVertices; }
  const CInsertionOrderSet<CEdge*>& GetTouchedEdges() const noexcept { return m_touchedEdges; }
  const kestor::geometry::CBoundingBox3d& GetMergeBox() const noexcept { return m_mergeBox; }

  // --- steps (each also run by Merge) ----------------------------------------------------------
  bool IntersectNewEdges();
  bool MergeVertices(bool moveOntoEdges);
  void MergeEdgesAtMergedVertices();
  void SplitCurvesAtBranches();
  // False when the curve was not split at the vertex; the two pieces are appended to the list.
  bool SplitCurveAtVertex(CCurve* curve, CVertex* vertex, std::vector<CCurve*>& curves);
  void UpdateTouchedFaces();
  void MergeFacesAtCollectedEdges();
  void MergeFacesAtEdge(CEdge* edge);
  // `a` and `b` are slots of uses of one edge in two coplanar faces on the same side of it; a slot
  // whose use went is cleared.
  bool MergeFacePair(CEdgeUse*& a, CEdgeUse*& b);
  void ProcessNewFaces();
  bool FindFaces(bool allowFreeFaces);

 private:
  void OnNotification(const char* name, void* data) override;

  void GatherNewEntities(bool withFaceEdges);
  void BuildWorkSet();
  // `stored` and `storedSet` keep the octree's vertices in its storing order.
  bool MergeNewVertices(class COctree& octree, kestor::mfc::LargeVector<CVertex*>& stored, CPointerSet& storedSet);
  void CollectTouchedEdges();
  void RemoveDegenerateLoops(std::vector<CLoop*>& loops);
  bool GlueInstances(CEntity* extraEntity);
  // A rest of one use: its midpoint; a longer one: every vertex between its first and last use;
  // each strictly inside the face.
  static bool PathInsideFace(CEdgeUse* first, CEdgeUse* last, const CFace* face);
  // Keeps a curve on the list of SplitCurvesAtBranches (each once).
  void ListCurve(CCurve* curve, std::vector<CCurve*>& curves);
  void EraseUnusedCrossingVertices();
  void PlaceNewFacesAsHoles(CFaceFinder& finder, bool& placed);
  void IndexWorkSetFaces();
  bool ErasedMeanwhile(const CEntity* entity) const { return m_erasedMeanwhile.Contains(entity); }
  // A copy of the new-entity set taken at `erasures` is still whole while nothing was erased
  // since: its entities need no membership test before they are read.
  bool IsStillNew(const CEntity* entity, uint64_t erasures) const {
    return erasures == m_erasures || m_newEntities->Contains(entity);
  }

  bool m_recordFoundFaces = false;
  bool m_findFaces = true;
  CComponent* m_component;
  CEntitySet* m_newEntities;
  kestor::geometry::CBoundingBox3d m_mergeBox;
  // The faces among the new entities when they were gathered.
  size_t m_newFaceCount = 0;
  OrderedSet<CDrawingElement*> m_workSet;
  kestor::geometry::CBoundingBox3d m_workBox;
  CInsertionOrderSet<CVertex*> m_mergedVertices;
  CInsertionOrderSet<CEdge*> m_touchedEdges;
  std::vector<CLoop*>* m_repairLoops = nullptr;
  std::vector<CFace*>* m_repairFaces = nullptr;
  IMergeProgress* m_progress = nullptr;
  double m_progressScale = 0;

  // Placements remembered for the glue step (class ids 5, 20, 21); an erased one is nulled.
  std::vector<CComponentInstance*> m_placements;
  std::unordered_map<const CEntity*, size_t> m_placementSlots;
  // The vertices the crossing step made that are still alive.
  std::unordered_set<const CEntity*> m_crossingVertices;
  // Curves on the list of the curve step that are still alive.
  std::unordered_set<const CEntity*> m_liveCurves;
  // The uses of one edge while its faces merge.
  std::vector<CEdgeUse*>* m_useSlots = nullptr;
  // Entities erased while a split or a fold runs (it may take the edges it works on).
  uint64_t m_erasures = 0;
  // Vertices erased while the vertex step runs; while the filter is set, only those in it (the
  // vertices the octree stored so far, the only ones the box index will hold).
  CPointerSet* m_goneVertices = nullptr;
  const CPointerSet* m_goneFilter = nullptr;
  bool m_trackErasures = false;
  CPointerSet m_erasedMeanwhile;
  // The work set's faces by box, for hole placement; built on first use.
  CFaceBoxIndex m_faceIndex;
  bool m_faceIndexBuilt = false;
};

// Edges of one component whose faces are to be merged. Construction does not register it: its
// owner adds it to the undo manager's listeners; the destructor removes it from the current one.
class CEdgeEraseSet : public CEntitySet, public CDBListener, private kestor::IObserver {
 public:
  // Hears deletions made without recording ("EntityDeleted") from the start.
  explicit CEdgeEraseSet(CComponent* component);
  CEdgeEraseSet(const CEdgeEraseSet&) = delete;
  CEdgeEraseSet& operator=(const CEdgeEraseSet&) = delete;
  ~CEdgeEraseSet() override;

  void OnErased(CEntity* entity) override;
  // Repeatedly merges the two coplanar faces across the first edge of the set (in set order) that
  // has them, erasing that edge, until no edge has them or a merge fails.
  void MergeCoplanarFaces();
  CComponent* GetComponent() const noexcept { return m_component; }

 private:
  void OnNotification(const char* name, void* data) override;

  CComponent* m_component;
};
