#pragma once
// CFaceFinder: turns new edges into faces. Given an edge of a component it finds the closed planar
// loops the edge completes (the leftmost turn at every junction) and makes a face for each, or
// splits an existing face the edges cut across; new faces are oriented and placed among the
// coplanar faces around them (holes taken, holes given). The caller adds the found faces.

#include "BoundingBox3d.h"
#include "DBListener.h"
#include "EntityInterfaces.h"
#include "LargeBlock.h"
#include "Plane3d.h"
#include "Point3d.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CComponent;
class CEdge;
class CEdgeUse;
class CFace;
class CLoop;
class CVertex;

// An array that only grows at its end, kept in chunks of one large block each instead of one
// block copied to twice its length as it grows: filling it to a million records touches their
// room once, not that of every shorter copy before it. The first chunk grows in the usual way up
// to its full length, so that a small array takes no more than it holds. Clearing keeps the
// chunks for the next fill.
template <class T>
class CFinderArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  CFinderArray() = default;
  CFinderArray(const CFinderArray&) = delete;
  CFinderArray& operator=(const CFinderArray&) = delete;
  ~CFinderArray() {
    for (size_t i = 1; i < m_chunks.size(); ++i) kestor::mfc::CLargeBlockAllocator<T>().deallocate(m_chunks[i], kPerChunk);
  }

  size_t size() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  T& operator[](size_t i) noexcept { return m_chunks[i >> kShift][i & kMask]; }
  const T& operator[](size_t i) const noexcept { return m_chunks[i >> kShift][i & kMask]; }
  void push_back(const T& value) {
    if (m_size == Capacity()) Grow();
    (*this)[m_size++] = value;
  }
  // Appends `count` copies of the value.
  void Append(size_t count, const T& value) {
    for (size_t i = 0; i < count; ++i) push_back(value);
  }
  void clear() noexcept { m_size = 0; }

 private:
  static constexpr size_t kShift = std::bit_width(kestor::mfc::kLargeBlockBytes / sizeof(T)) - 1;
  static constexpr size_t kPerChunk = size_t{1} << kShift;
  static constexpr size_t kMask = kPerChunk - 1;

  size_t Capacity() const noexcept {
    return m_chunks.size() <= 1 ? m_first.size() : m_chunks.size() * kPerChunk;
  }
  void Grow() {
    if (m_first.size() < kPerChunk) {
      m_first.resize(std::min(kPerChunk, std::max<size_t>(16, m_first.size() * 2)));
      if (m_chunks.empty()) m_chunks.push_back(nullptr);
      m_chunks[0] = m_first.data();
      return;
    }
    m_chunks.reserve(m_chunks.size() + 1);
    m_chunks.push_back(kestor::mfc::CLargeBlockAllocator<T>().allocate(kPerChunk));
  }

  kestor::mfc::LargeVector<T> m_first;  // chunk 0
  std::vector<T*> m_chunks;
  size_t m_size = 0;
};

// Open addressing from a 64-bit key (a pointer or a cell) to a 32-bit number, at most half
// full: no node per key, so a table of a million faces is one array.
class CFinderKeyTable {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  uint32_t Find(uint64_t key) const noexcept;
  void Set(uint64_t key, uint32_t value);
  // The value stored for the key; when there is none, stores `value` and answers it.
  uint32_t FindOrSet(uint64_t key, uint32_t value);
  void Erase(uint64_t key) noexcept;
  void Clear() noexcept;
  // Asks for the line of the key's home slot ahead of a lookup.
  void Prefetch(uint64_t key) const noexcept {
    if (!m_slots.empty()) __builtin_prefetch(&m_slots[Home(key)]);
  }
  // Room for `count` keys without growing.
  void Reserve(size_t count);
  size_t GetCount() const noexcept { return m_count; }
  // The home slot of the key in a table of `size` slots (a power of two) with the given shift.
  static size_t HomeIn(uint64_t key, unsigned shift, size_t size) noexcept;

 private:
  // Twelve bytes, not sixteen: a table of a million keys is a quarter smaller for no padding.
  struct __attribute__((packed, aligned(4))) Slot {
    uint64_t key;
    uint32_t value;  // kNone: empty
  };
  static_assert(sizeof(Slot) == 12);
  size_t Home(uint64_t key) const noexcept;
  // The key's slot, taken for it (still empty, counted) when the key was not stored.
  Slot& Claim(uint64_t key);
  void Rehash(size_t size);

  kestor::mfc::LargeVector<Slot> m_slots;
  size_t m_count = 0;
  unsigned m_shift = 64;
};

// Faces by their boxes, for hole placement against a component of a million faces: a hashed grid
// per size class (a face sits in the class whose cells are at least as wide as its box, so in at
// most 8 cells). Answers candidates, never decides: callers test the real boxes. Faces and cell
// entries live in pools, each cell chaining its entries, so inserting allocates nothing per face.
class CFaceBoxIndex {
 public:
  void Insert(CFace* face);
  // Only compared: a face already deleted may be passed.
  void Remove(const CFace* face);
  void Clear();
  // Appends every stored face whose stored box meets the box (each once, in no order).
  void Query(const kestor::geometry::CBoundingBox3d& box, std::vector<CFace*>& out) const;
  // Also files each face inserted from now on by its plane, for QueryNearPlane.
  void TrackPlanes(double tolerance);
  // As Query, but may leave out the faces whose plane when inserted differs from the plane (in
  // either orientation) by more than the tracked tolerance in some coefficient: a box across a
  // large loop spans thousands of cells while few faces, if any, lie in its plane.
  void QueryNearPlane(const kestor::geometry::CBoundingBox3d& box, const kestor::geometry::CPlane3d& plane,
                      std::vector<CFace*>& out) const;
  size_t GetSize() const noexcept { return m_faceSlots.GetCount(); }
  bool Contains(const CFace* face) const noexcept { return m_faceSlots.Find(Key(face)) != CFinderKeyTable::kNone; }

 private:
  struct Stored {
    CFace* face;  // null: free
    kestor::geometry::CBoundingBox3d box;
    int32_t level;
    uint32_t nextFree;
  };
  // A face in one cell, by its slot in m_stored; the entries of a cell are chained through `next`.
  // A face sits in up to 8 cells: its face and box are read from its one stored record.
  struct Entry {
    uint32_t slot;
    uint32_t next;
  };
  struct Level {
    int32_t level;
    CFinderKeyTable cells;  // cell key to its first entry
    size_t members = 0;
  };
  static uint64_t Key(const CFace* face) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(face)); }
  static int32_t LevelFor(const kestor::geometry::CBoundingBox3d& box);
  static double CellSize(int32_t level);
  template <class Visit>
  static void ForEachCell(const kestor::geometry::CBoundingBox3d& box, int32_t level, Visit&& visit);
  static uint64_t CellKey(int64_t x, int64_t y, int64_t z);
  Level* FindLevel(int32_t level);
  uint32_t NewEntry(const Entry& entry);
  // The cells a query of the box reads, over all levels.
  double CellsSpanned(const kestor::geometry::CBoundingBox3d& box) const;
  // Calls visit(bucket) for each plane bucket that may hold a plane within the tolerance of the
  // plane or of its reverse; false (nothing visited) for a plane too far out to quantise.
  template <class Visit>
  bool ForEachNearPlaneBucket(const kestor::geometry::CPlane3d& plane, Visit&& visit) const;
  void FilePlane(uint32_t slot, const kestor::geometry::CPlane3d& plane);
  void UnfilePlane(uint32_t slot);

  // The faces of one plane bucket, chained through m_planeLinks by stored slot.
  struct PlaneBucket {
    uint32_t head;
    uint32_t count;
  };
  struct PlaneLink {
    uint32_t bucket;  // kNone: not filed
    uint32_t previous;
    uint32_t next;
  };
  double m_planeCell = 0;  // 0: planes not tracked
  CFinderKeyTable m_planeBuckets;  // quantised plane to its bucket
  CFinderArray<PlaneBucket> m_buckets;
  CFinderArray<PlaneLink> m_planeLinks;  // by stored slot

  CFinderKeyTable m_faceSlots;  // face to its slot in m_stored
  CFinderArray<Stored> m_stored;
  uint32_t m_freeStored = CFinderKeyTable::kNone;
  CFinderArray<Entry> m_entries;
  uint32_t m_freeEntry = CFinderKeyTable::kNone;
  std::vector<Level> m_levels;
};

// A count per edge: a short list while small, then an open-addressing table that stays
// allocated. The walk clears it for every search, and the walk round an outer boundary puts
// thousands of edges in: a node per edge and a bucket array to clear each time would cost more
// than the walk.
class CEdgeCounter {
 public:
  int32_t Add(const CEdge* edge, int32_t delta);
  bool Contains(const CEdge* edge) const;
  void Clear();

 private:
  struct Slot {
    const CEdge* edge;
    int32_t count;
    // The slot is live when it carries the counter's current generation.
    uint32_t generation;
  };
  static constexpr size_t kFlatLimit = 32;
  size_t Home(const CEdge* edge) const noexcept;
  Slot* FindSlot(const CEdge* edge) noexcept;
  void Grow();

  std::vector<std::pair<const CEdge*, int32_t>> m_flat;
  kestor::mfc::LargeVector<Slot> m_table;
  uint32_t m_generation = 1;
  size_t m_occupied = 0;
  bool m_inTable = false;
};

// The faces across the edges of one loop, one record per distinct neighbouring face.
class CLoopNeighbours {
 public:
  struct CLoopNeighbour {
    CEdgeUse* use;
    CEdgeUse* partner;
    bool coplanar;
    // A coplanar record whose uses run the same way with loops of one kind (both outer or both
    // inner), or opposite ways otherwise; false when not coplanar.
    bool IsConsistent() const;
  };
  explicit CLoopNeighbours(CLoop* loop);
  CLoopNeighbours(const CLoopNeighbours&) = delete;
  CLoopNeighbours& operator=(const CLoopNeighbours&) = delete;

  int32_t GetCount() const noexcept { return static_cast<int32_t>(m_records.size()); }
  const CLoopNeighbour* GetAt(int32_t index) const;
  bool HasCoplanar() const noexcept { return m_anyCoplanar; }
  CLoop* GetLoop() const noexcept { return m_loop; }

 private:
  // A loop has few neighbours: they are told apart by a scan until there are this many.
  static constexpr size_t kScanLimit = 16;

  CLoop* m_loop;
  std::vector<CLoopNeighbour> m_records;
  bool m_anyCoplanar = false;
};

class CFaceFinder final : public CDBListener {
 public:
  // The candidate source of hole placement: the component's faces, or the iterator's.
  explicit CFaceFinder(CComponent* component);
  explicit CFaceFinder(IEntityIterator* faces);
  CFaceFinder(const CFaceFinder&) = delete;
  CFaceFinder& operator=(const CFaceFinder&) = delete;
  ~CFaceFinder() override;

  void OnErased(CEntity* entity) override;

  bool FindFaces(CEdge* edge, bool requireEnclosingFace);
  bool SplitFacesWithEdge(CEdge* edge);
  void AddFoundFacesTo(CComponent* component);
  int32_t GetFaceCount() const noexcept { return static_cast<int32_t>(m_found.size()); }
  CFace* GetFace(int32_t index) const;

  // Hole placement (holes taken, holes given); answers how many faces took the face as a hole.
  int32_t PlaceAmongCoplanarFaces(CFace* face, IEntityIterator& candidates);
  // False when neither box, grown by the placement margin, holds the other: then neither face can
  // lie in the other, and hole placement passes the pair over.
  static bool BoxesMayNest(const kestor::geometry::CBoundingBox3d& a, const kestor::geometry::CBoundingBox3d& b);
  int32_t PlaceNewFace(CFace* face);
  void OrientNewFace(CFace* face);
  // 0 made (out face set), 1 no plane fits, 2 the edges do not chain into a loop, 3 fewer than 3
  // edges, 4 they already bound one face of the owner (out face set). Chained entries are nulled.
  int32_t MakeFaceFromEdges(int32_t count, CEdge** edges, CFace*& face, CComponent* owner);

  void Reset();
  void ResetSearch();
  void ClearLoopRecords();

  void SetIncludeFoundFaces(bool on) noexcept { m_includeFound = on; }
  void SetPlaceHoles(bool on) noexcept { m_placeHoles = on; }
  // How many vertices the last search for candidate planes looked at.
  uint32_t GetPlaneWalkVertexCount() const noexcept { return m_planeWalkVertices; }
  // How many junction choices the walks of this finder made.
  uint64_t GetJunctionChoiceCount() const noexcept { return m_junctionChoices; }
  bool GetPlaceHoles() const noexcept { return m_placeHoles; }

 private:
  struct LoopRecord {
    CEdge* edge;
    bool reversed;
    CEdgeUse* inside;
    CEdgeUse* outside;
  };
  // A junction the walk chose at, kept so that a failed walk retries the tied candidates.
  struct Junction {
    CEdge* incoming;
    CVertex* vertex;
    size_t tail;
    double turning;
    int32_t tie;
    // The choice there had candidates of other turns (see m_branched).
    bool branched;
  };
  // A loop a walk closed and refused for its turning, on a plane kept bit for bit. Refused from
  // every start, or (the walk round an outer boundary) from a start while one of the loop's other
  // junctions branched.
  struct RefusedLoop {
    double a, b, c, d;
    bool always;
    uint32_t branched;  // junctions of the loop whose choice branched
  };
  enum class Step { kFailed, kJunction, kTarget };

  bool SplitFacesAlongChain();
  bool ChainLiesInFace(CFace* face, const std::vector<CEdge*>& chain, CVertex* p) const;
  void SearchAllPlanes();
  void CollectCandidatePlanes(std::vector<kestor::geometry::CPlane3d>& planes);
  // The planes from the laid-out line of the current edge; false when the line forks.
  bool CollectPlanesFromRun(std::vector<kestor::geometry::CPlane3d>& planes);
  // The same by walking the line from the current edge's end.
  void CollectPlanesByWalk(std::vector<kestor::geometry::CPlane3d>& planes);
  // Lays out the line through the current edge; false when it forks.
  bool BuildPlaneRun();
  // Drops every laid-out line (vertices moved or edge lists changed, or the numbers ran out).
  void ForgetPlaneRuns();
  // Asks for the laid-out place of the edge ahead of the search for candidate planes.
  void PrefetchPlaneRun(const CEdge* edge) const noexcept;
  static void AppendCandidatePlane(std::vector<kestor::geometry::CPlane3d>& planes,
                                   const kestor::geometry::CPlane3d& plane);
  int32_t SearchLoopOnPlane(const kestor::geometry::CPlane3d& plane);
  // The walk from the edge left at `from`; null with `closed` false when it found nothing.
  CFace* WalkLoop(const kestor::geometry::CPlane3d& plane, CEdge* edge, CVertex* from, bool& closed);
  Step Advance(const kestor::geometry::CPlane3d& plane, CEdge*& edge, CVertex* from, CVertex*& arrival);
  CFace* CloseLoop(const kestor::geometry::CPlane3d& plane, CEdge* last, CVertex* arrival, bool& closed);
  CEdge* ChooseNextEdge(CEdge* incoming, CVertex* junction, const kestor::geometry::CPlane3d& plane, int32_t& tie);
  // True, with m_branched as the walk would leave it, when the walk from the edge left at `from`
  // goes round a loop refused before.
  bool RecallRefusedWalk(const kestor::geometry::CPlane3d& plane, CEdge* edge, CVertex* from);
  // The walk just closed the records and was refused with this turning total.
  void RememberRefusedLoop(const kestor::geometry::CPlane3d& plane, double turning);
  // Forgets the refused loops once any vertex edge list or position changed since they were kept.
  void SyncRefusedLoops();
  bool AppendLoopRecord(CEdge* edge, bool reversed);
  // Finds each record's inside and outside uses among the faces on the plane.
  void ClassifyLoopRecords(const kestor::geometry::CPlane3d& plane);
  void TruncateLoopRecords(size_t count);
  void ReverseLoopRecords();
  double LoopArea(const kestor::geometry::CVector3d& normal) const;
  CFace* MakeFaceFromLoop(const kestor::geometry::CPlane3d& plane);
  CFace* SplitFaceAlongRecords();
  CFace* AcceptFace(CFace* face, bool fromScratch);
  void OrientAgainstNeighbour(CFace* face, const CLoopNeighbours::CLoopNeighbour& record);

  // Hole placement over candidates in source order.
  int32_t PlaceAmong(CFace* face, const std::vector<CFace*>& candidates, bool boxesChecked);
  void FilterPlacementLists(CFace* face, std::vector<CFace*>& contained, std::vector<CFace*>& containers);
  // The component's faces whose boxes meet the face's, in the component's order, then the found
  // faces that are not in it when include found faces is set.
  void CollectComponentCandidates(CFace* face, std::vector<CFace*>& out);
  void SyncComponentIndex();
  CFace* NextCandidateFace(IEntityIterator& iterator);
  void AddFound(CFace* face);

  bool m_includeFound = false;
  CEdge* m_currentEdge = nullptr;
  kestor::geometry::CPoint3d m_startPosition;
  kestor::geometry::CPoint3d m_endPosition;
  CVertex* m_target = nullptr;
  CFinderArray<CFace*> m_found;
  CFinderKeyTable m_foundIndex;  // found face to its place in m_found
  uint32_t m_candidateIndex = 0;
  double m_turning = 0.0;
  bool m_branched = false;
  int32_t m_insideCount = 0;
  int32_t m_outsideCount = 0;
  std::vector<LoopRecord> m_records;
  // How often each edge stands in the records: the walk refuses an edge already in its loop.
  CEdgeCounter m_recordEdges;
  bool m_placeHoles = true;
  bool m_closingUTurn = false;
  bool m_requireEnclosing = false;
  CComponent* m_component = nullptr;
  IEntityIterator* m_faces = nullptr;
  CEdgeCounter m_visited;
  uint32_t m_planeWalkVertices = 0;
  // The lines of collinear edges laid out so far, one direction each, as the search for candidate
  // planes walks them. The places of all lines are numbered one after another in making order, and
  // their vertices and the planes those bring are kept in one array each: a search reads a record
  // or two of a line it did not touch since the last row of a grid, and a small array per line
  // would put each of those on its own page.
  struct RunOccurrence {
    uint32_t place;  // its vertex in m_runVertices
    uint32_t edge;   // in that vertex's edge list
  };
  // What a search reads of its edge's place: from the place's vertex the
  // walk meets the planes at places aBegin to bEnd of m_runOccurrences, the first of them a copy
  // of the place aBegin (when the stretch is not empty).
  struct RunPlace {
    uint32_t aBegin;
    uint32_t bEnd;
    RunOccurrence first;
  };
  // Places in m_runOccurrences side by side that bring one plane.
  struct RunSpan {
    uint32_t begin;
    uint32_t end;
  };
  // A plane of a line, as the walk tells planes apart: its spans in m_runSpans, in order.
  struct RunClass {
    uint32_t firstSpan;
    uint32_t endSpan;
  };
  // A line's planes in m_runClasses.
  struct PlaneRun {
    uint32_t firstClass;
    uint32_t endClass;
  };
  std::vector<PlaneRun> m_runs;
  // The number of each line's first place, ascending: an edge's entry in the index is its place,
  // and its line is found by a search in this short list rather than in a record per edge.
  std::vector<uint32_t> m_runFirstPlaces;
  // An edge laid out along its own direction to its place and what a search reads of the place,
  // kept beside the edge's key: edges made one after another are searched one after another and
  // their keys lie side by side in the table, while their places lie wherever their lines were
  // laid out (one row of a grid reads a place of every column).
  class PlaceIndex {
   public:
    struct __attribute__((packed, aligned(4))) Slot {
      uint64_t key;
      uint32_t place;  // CFinderKeyTable::kNone: empty
      RunPlace run;
    };
    const Slot* Find(uint64_t key) const noexcept;
    void Set(uint64_t key, uint32_t place, const RunPlace& run);
    void Clear() noexcept;
    void Prefetch(uint64_t key) const noexcept {
      if (!m_slots.empty()) __builtin_prefetch(&m_slots[CFinderKeyTable::HomeIn(key, m_shift, m_slots.size())]);
    }

   private:
    void Rehash(size_t size);
    kestor::mfc::LargeVector<Slot> m_slots;
    size_t m_count = 0;
    unsigned m_shift = 64;
  };
  uint32_t m_runPlaceCount = 0;  // places numbered so far
  CFinderArray<CVertex*> m_runVertices;  // by place
  CFinderArray<RunOccurrence> m_runOccurrences;
  kestor::mfc::LargeVector<RunSpan> m_runSpans;
  kestor::mfc::LargeVector<RunClass> m_runClasses;
  // An edge's vertices and their edge lists do not change while the lines are kept, so the place
  // answered is the edge's.
  PlaceIndex m_runIndex;
  uint64_t m_runLists = 0;
  uint64_t m_runPositions = 0;
  // The walk's junctions (innermost last), kept between walks.
  std::vector<Junction> m_junctions;
  // Set by the last choice: it branched; set by any choice of the walk: it had tied candidates.
  bool m_choiceBranched = false;
  uint64_t m_junctionChoices = 0;
  bool m_walkTied = false;
  // The loops refused so far, and their starts: a directed edge (its address, plus 1 when walked
  // from its end) to its loop's index times 2, plus 1 when the choice at its start branched. A
  // walk from any start of a refused loop goes round the same loop (every choice on it has one
  // best candidate), so the walk round an outer boundary is made once, not once for every edge
  // of the boundary. Kept while the generations of edge lists and vertex positions stand.
  std::vector<RefusedLoop> m_refusedLoops;
  CFinderKeyTable m_refusedStarts;
  uint64_t m_refusedLists = 0;
  uint64_t m_refusedPositions = 0;

  // Scratch of one search or placement, kept so that the next does not allocate it again (none of
  // them runs inside another).
  std::vector<kestor::geometry::CPlane3d> m_scratchPlanes;
  std::vector<uint32_t> m_scratchFirsts;
  std::vector<CFace*> m_scratchCandidates;
  std::vector<CFace*> m_scratchHits;
  std::vector<std::pair<uint64_t, CFace*>> m_scratchOrdered;
  // A plane a vertex of a line being laid out brings through one of its edges.
  struct LinePlane {
    kestor::geometry::CPlane3d plane;
    uint32_t edge;     // in the vertex's edge list
    bool afterOnward;  // listed after the edge going on along the line
  };
  std::vector<LinePlane> m_scratchLinePlanes;
  std::vector<uint32_t> m_scratchLaidPlanes;
  std::vector<RunPlace> m_scratchRunPlaces;

  // The component's faces by box, built on the first placement and kept current: new slots of
  // the component are taken in, erased faces leave through the listener.
  CFaceBoxIndex m_index;
  bool m_indexBuilt = false;
  uint64_t m_indexedSlots = 0;
  uint32_t m_indexedCompactions = 0;
  bool m_listening = false;
};

// The perimeter finder's face finder: over its faces, outside any component.
class IFaceFinder;
IFaceFinder* NewPerimeterFaceFinder(IEntityIterator& faces, std::vector<CEdge*>& edges);
