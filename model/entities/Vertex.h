#pragma once
// CVertex: a point of the boundary representation where edges end. It keeps the edges that start
// or end at it, in the order they were added; it has no container and answers its edges' parent.

#include "Entity.h"
#include "SlabPool.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "PointerList.h"
#include "TopologyInterfaces.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

class CComponentBase;
class CEdge;
class CEntitySet;

class CVertex : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CVertex)
  PD_DECLARE_POOLED_ALLOCATION(CVertex)

 public:
  static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

  CVertex() = default;
  explicit CVertex(const kestor::geometry::CPoint3d& position) : m_position(position) {}
  // The same edge pointers (not registered again).
  CVertex(const CVertex& other);
  ~CVertex() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Every listed edge forgets this vertex first.
  bool Erase() override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  // Undo's exchange of position and edge list.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  // Its own parent, else the first edge's parent that is set.
  CEntity* GetParent() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  const kestor::geometry::CPoint3d& GetPosition() const noexcept { return m_position; }
  void SetPosition(const kestor::geometry::CPoint3d& position);

  // --- edges -------------------------------------------------------------------------------------
  uint16_t GetNumEdges() const noexcept { return m_edges.GetCount(); }
  // The caller keeps the index below the count.
  CEdge* GetEdge(uint32_t index) const noexcept { return m_edges[index]; }
  bool HasEdges() const noexcept { return !m_edges.IsEmpty(); }
  bool IsFirstEdge(const CEdge* edge) const noexcept { return !m_edges.IsEmpty() && m_edges[0] == edge; }
  bool HasEdge(const CEdge* edge) const noexcept { return m_edges.Find(edge) >= 0; }
  uint32_t IndexOfEdge(const CEdge* edge) const noexcept;
  const CPointerList<CEdge>& GetEdgeList() const noexcept { return m_edges; }
  CEdge* FindEdgeTo(const CVertex* vertex) const;
  CEdge* GetOtherEdge(const CEdge* edge) const;
  // The first two edges in curves; true only when exactly two are, and in the same curve.
  bool GetCurveEdgePair(CEdge*& first, CEdge*& second) const;
  bool GetCurvePair(CEdge*& first, CEdge*& second) const { return GetCurveEdgePair(first, second); }
  CEdgeUseBase* FindEdgeUseInFace(const CFaceBase* face) const;
  CEdgeUseBase* FindEdgeUseInLoop(const CLoopBase* loop) const;
  bool IsUsedByFace(const CFaceBase* face) const;
  int32_t GetNumFaces() const;
  int32_t GetNumLoops() const;
  CEnumEdge* NewEdgeEnumerator() const;
  CEnumFace* NewFaceEnumerator() const;
  CEnumLoop* NewLoopEnumerator() const;

  // Appends the edge (refused, answering the old count, once 65535 are listed); with
  // `splitCurves` a curve running through the vertex is broken here first.
  uint16_t AddEdge(CEdge* edge, bool splitCurves);
  // AddEdge(edge, false) for an edge being read; `quiet` as CEntity::ReadChangesAreQuiet answered.
  void AddReadEdge(CEdge* edge, bool quiet);
  // Removes the first entry of the edge; with `joinArcs` two arcs of one circle meeting here
  // become one.
  void RemoveEdge(CEdge* edge, bool joinArcs);
  // Folds a coincident vertex (within 0.001) into this one.
  void Merge(CVertex* other);
  // After an edge left: erases the vertex without edges, or (with `allowJoin`) joins two
  // collinear edges through it into one; true when it did either.
  bool Heal(CComponentBase* component, bool allowJoin);
  // Every edge leaves its curve (the curve loses the reference).
  void DetachCurves();
  // The faces around the vertex recompute their boxes.
  void ResetFaceBounds();
  // The one direction in the plane of `normal` that every edge leaves the vertex along.
  bool GetTangentInPlane(const kestor::geometry::CVector3d& normal, kestor::geometry::CUnitVector3d& direction) const;

  // --- check run -------------------------------------------------------------------------------
  // The mark holds either the run that found the vertex valid or, with kSettledMark, the cache
  // that holds a valid result for it (ValidityCache::SettleMark). A settled result answers more
  // than a run's: a run's mark does not replace it (a mark of a cache that has gone only costs a
  // check again).
  static constexpr uint32_t kSettledMark = 0x80000000u;
  uint32_t GetValidRunMark() const noexcept { return (m_checkMark & kSettledMark) != 0 ? 0 : m_checkMark; }
  void SetValidRunMark(uint32_t mark) noexcept {
    if ((m_checkMark & kSettledMark) == 0) m_checkMark = mark;
  }
  bool IsSettledIn(const ValidityCache& cache) const noexcept {
    const uint32_t mark = cache.SettleMark();
    return mark != 0 && m_checkMark == (mark | kSettledMark);
  }
  // Through SettleValidityResult only.
  void Settle(uint32_t cacheMark) noexcept { m_checkMark = cacheMark | kSettledMark; }

 private:
  // Joins two arcs of one circle that meet at this vertex when nothing else but soft edges does.
  void JoinArcs();

  kestor::geometry::CPoint3d m_position;
  // The mark takes the list's tail padding: a model holds millions of vertices.
  [[no_unique_address]] CPointerList<CEdge> m_edges;
  // The check run that found the vertex valid (ValidityRun.h), or the cache that settled it;
  // never copied.
  uint32_t m_checkMark = 0;
};

// Over an edge list, read live.
class CEnumEdgeArray final : public CEnumEdge {
 public:
  explicit CEnumEdgeArray(const CPointerList<CEdge>& edges) : m_edges(&edges) {}
  void Reset() override { m_index = 0; }
  bool Next(CEdge*& edge) override;

 private:
  const CPointerList<CEdge>* m_edges;
  uint32_t m_index = 0;
};

// A snapshot of the distinct faces around a vertex.
class CEnumFaceVertex final : public CEnumFace {
 public:
  explicit CEnumFaceVertex(const CVertex& vertex);
  void Reset() override { m_cursor = 0; }
  bool Next(CFaceBase*& face) override;
  size_t GetSize() const noexcept { return m_faces.size(); }

 private:
  std::vector<CFaceBase*> m_faces;
  size_t m_cursor = 0;
};

// A snapshot of the distinct loops around a vertex.
class CEnumLoopVertex final : public CEnumLoop {
 public:
  explicit CEnumLoopVertex(const CVertex& vertex);
  void Reset() override { m_cursor = 0; }
  bool Next(CLoopBase*& loop) override;
  size_t GetSize() const noexcept { return m_loops.size(); }

 private:
  std::vector<CLoopBase*> m_loops;
  size_t m_cursor = 0;
};

// Over an entity set in its order; members that are no vertex come out as null.
class CEnumVertexSet final : public CEnumVertex {
 public:
  explicit CEnumVertexSet(const CEntitySet& set);
  void Reset() override;
  bool Next(CVertex*& vertex) override;

 private:
  const CEntitySet* m_set;
  std::vector<CEntity*> m_members;
  size_t m_cursor = 0;
};

// Moves on whenever any vertex's edge list changes or a vertex goes (indexes over edge lists
// compare it). Inline: the model check compares it at every entity.
namespace vertex_edge_list_detail {
inline uint64_t g_generation = 1;
}  // namespace vertex_edge_list_detail
inline uint64_t VertexEdgeListGeneration() noexcept { return vertex_edge_list_detail::g_generation; }
// Moves on whenever any vertex moves: what was computed from positions and edge lists alone (the
// face finder's collinear runs) holds while both stand.
namespace vertex_edge_list_detail {
inline uint64_t g_positionGeneration = 1;
}  // namespace vertex_edge_list_detail
inline uint64_t VertexPositionGeneration() noexcept { return vertex_edge_list_detail::g_positionGeneration; }

// 0 with the plane; 1 when the vertices run out first, 2 when no plane results, 3 when a later
// vertex is off the plane.
int32_t FitPlaneToVertices(CEnumVertex& vertices, kestor::geometry::CPlane3d& plane);
