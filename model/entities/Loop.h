#pragma once
// CLoop: one closed boundary of a face, a ring of edge uses running counter-clockwise about the
// face normal for the outer loop and clockwise for a hole. It keeps its convexity, measures its
// area, classifies points and offers the ring surgery that face operations are built from.

#include "EdgeUse.h"
#include "SlabPool.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Polygon2d.h"
#include "TopologyInterfaces.h"
#include "Transformation3d.h"
#include "Vector3d.h"
#include "Vertex.h"

#include <cstdint>
#include <vector>

class CEdge;

class CLoop : public CLoopBase {
  PD_DECLARE_PERSISTENT_CLASS(CLoop)
  PD_DECLARE_POOLED_ALLOCATION(CLoop)

 public:
  // Point classification against a loop.
  enum PointClass : int32_t { kInside = 1, kOnVertex = 2, kOnEdge = 4, kOutside = 16 };

  CLoop() = default;
  // An outer loop built from the edges about the normal.
  CLoop(const kestor::geometry::CVector3d& normal, int32_t count, CEdge* const* edges);
  // An inner loop: built, then turned clockwise about the normal.
  CLoop(int32_t count, CEdge* const* edges, const kestor::geometry::CVector3d& normal);
  // An outer loop of the face: built about its normal, then turned counter-clockwise.
  CLoop(int32_t count, CEdge* const* edges, CFaceBase* face);
  // Adopts the ring at `firstUse`.
  CLoop(CEdgeUse* firstUse, CFaceBase* face);
  // New uses over the other loop's edges, in its order and directions.
  explicit CLoop(const CLoop& other, int /*ringCopy*/);
  // Face, first use and flags; relinks nothing.
  CLoop(const CLoop& other) = default;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  bool GatherRelated(CEntitySet& set) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  // Its own parent, else the face's.
  CEntity* GetParent() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  // The same, for the check of the loop's face: `ringClean` comes back true only when the ring
  // was walked once as sound and that walk also found what the face's own walks of the ring
  // look for (a use following a use of the same edge, a vertex off the face's plane) absent.
  int32_t CheckValidityInFace(int32_t mode, ValidityCache* cache, bool& ringClean);
  // In a check run that repairs nothing: whether the ring passes every test of the loop's walks.
  // With `ringClean`, it is also told whether the ring is clean as CheckValidityInFace says.
  bool IsSoundRingInRun(int32_t mode, const ValidityCache* cache, int64_t walkLimit, int64_t limit,
                        const CEntity* faceParent, bool* ringClean = nullptr) const;
  int32_t GetClassId() const override;

  CFaceBase* GetFace() const override { return m_face; }
  bool IsOuter() const override { return m_outer; }
  bool IsConvex() const noexcept { return m_convex; }
  CEdgeUseBase* GetFirstEdgeUse() const override { return m_first; }
  CEdgeUse* GetFirstUse() const noexcept { return m_first; }
  // Each marks the loop changed.
  void SetFirstEdgeUse(CEdgeUseBase* use) override;
  void SetFace(CFaceBase* face);
  // SetFace(face) and then UpdateConvexity(normal, false), for a face being read; `quiet` as
  // CEntity::ReadChangesAreQuiet answered.
  void TakeReadFace(CFaceBase* face, const kestor::geometry::CVector3d& normal, bool quiet);
  void SetOuter(bool outer);
  void ClearConvex();
  // Puts back a flag saved before asking UpdateConvexity only for its answer.
  void RestoreConvex(bool convex);

  // --- queries -----------------------------------------------------------------------------------
  // Bounded by GetCountLimit (so at most the limit + 1); 0 for an empty loop.
  int32_t GetNumEdgeUses() const;
  int32_t GetNumEdgeUsesWithin(int64_t limit) const;
  // The larger of kMinCountLimit and the entities of the loop's component.
  static constexpr int64_t kMinCountLimit = 10000;
  int64_t GetCountLimit() const;
  double GetSignedArea(const kestor::geometry::CVector3d& normal,
                       const kestor::geometry::CTransformation3d* transformation = nullptr) const;
  // The same within a limit the caller took from GetCountLimit.
  double GetSignedAreaWithin(int64_t limit, const kestor::geometry::CVector3d& normal) const;
  bool IsCounterClockwise(const kestor::geometry::CVector3d& normal) const { return GetSignedArea(normal) > 0; }
  bool HasNonZeroArea(const kestor::geometry::CVector3d& normal, double* area = nullptr) const;
  int32_t ClassifyPoint(const kestor::geometry::CPoint3d& point, double tolerance, int32_t axis,
                        const kestor::geometry::CTransformation3d* transformation = nullptr) const;
  void ToPolygon2d(kestor::geometry::CPlane3d plane, kestor::geometry::CPolygon2d& polygon,
                   const kestor::geometry::CTransformation3d* transformation = nullptr) const;
  // One start-vertex position per use, in ring order.
  void GetPoints(kestor::geometry::CPoint3d* out) const;
  bool UsesEdge(const CEdge* edge) const;
  CEdge* FindSharedEdge(const CLoop* other) const;
  CEdge* FindEdgeUsedTwice() const;
  bool FindUseSharedWithSameFace(CEdgeUse*& use, CEdgeUse*& partner) const;
  bool FindUsesAtVertex(const CVertex* vertex, CEdgeUse*& before, CEdgeUse*& after) const;
  CFaceBase* FindCoveringCoplanarFace() const;
  // A coplanar face whose outer loop runs exactly along this loop's edges; null when none.
  CFaceBase* FindFillingFace() const;

  // --- walks -------------------------------------------------------------------------------------
  CEnumEdgeUse* NewEdgeUseEnumerator() const;
  CEnumEdge* NewEdgeEnumerator() const;
  CEnumVertex* NewVertexEnumerator() const;
  // `test` answers false to stop.
  template <class Test>
  void ForEachEdgeUse(Test&& test) const;
  template <class Test>
  void ForEachEdge(Test&& test) const {
    ForEachEdgeUse([&](CEdgeUse* use) { return test(use->GetEdge()); });
  }
  template <class Test>
  void ForEachVertexPosition(Test&& test) const;
  // The same within a limit the caller took from GetCountLimit: a check that changes nothing
  // walks a loop several times, and the limit asks the component.
  template <class Test>
  void ForEachEdgeUseWithin(int64_t limit, Test&& test) const;
  template <class Test>
  void ForEachVertexPositionWithin(int64_t limit, Test&& test) const;

  // --- ring operations ---------------------------------------------------------------------------
  void BuildFromEdges(int32_t count, CEdge* const* edges, const kestor::geometry::CVector3d& normal);
  bool UpdateConvexity(const kestor::geometry::CVector3d& normal, bool allowStraight) override;
  void Reverse();
  bool Orient(const kestor::geometry::CVector3d& normal, bool counterClockwise);
  void SwapRings(CLoop& other);
  CEdgeUse* AppendEdgeChain(CEdgeUse* afterUse, CVertex* startVertex, CEdge* firstEdge, CEdge* lastEdge);
  CEdgeUse* AppendEdges(CEdgeUse* afterUse, int32_t count, CEdge* const* edges);
  CEdgeUse* AppendEdgesReversed(CEdgeUse* afterUse, int32_t count, CEdge* const* edges);
  void MergeLoop(CLoop& other, CEdge* edge);
  bool BridgeLoop(CVertex* vertexA, CEdge* firstEdge, CVertex* vertexB, CEdge* lastEdge, CLoop& inner);
  CLoop* SplitAtEdge(CEdge* edge);
  CLoop* SplitWithEdgeChain(int32_t count, CEdge* const* edges);
  void ReplaceRunWithReversed(CEdgeUse* first, CEdgeUse* last, CEdgeUse* otherStart, CEdgeUse* otherEnd);
  // The uses from `first` to `last` give way to the other loop's path from `otherStart` back to
  // `otherEnd` (walked through the previous uses), each use flipped.
  void ReplaceRun(CEdgeUse* first, CEdgeUse* last, CEdgeUse* otherStart, CEdgeUse* otherEnd) {
    ReplaceRunWithReversed(first, last, otherStart, otherEnd);
  }
  int32_t RemoveDegenerateEdges(int32_t mode, ValidityCache* cache);

 private:
  // UpdateConvexity without marking the loop changed.
  bool ComputeConvexity(const kestor::geometry::CVector3d& normal, bool allowStraight);
  // The face's normal, (0, 0, 1) without a face.
  kestor::geometry::CVector3d FaceNormal() const;
  // Every use of the ring at `first` gets this loop.
  void AdoptRing(CEdgeUse* first);
  // The uses from `first` on to `last` get this loop; false when `last` did not come.
  bool AdoptRun(CEdgeUse* first, CEdgeUse* last);
  // Erases the ring at `first`.
  static void EraseRing(CEdgeUse* first);

  // The flags first, in the entity's tail padding: a loop takes 64 bytes.
  bool m_outer = true;
  bool m_convex = true;
  CFaceBase* m_face = nullptr;
  CEdgeUse* m_first = nullptr;
};

// Erases back-and-forth pairs around the use; answers how many pairs went.
int32_t RemoveEdgeSpikes(CEdgeUse* use);

template <class Test>
void CLoop::ForEachEdgeUse(Test&& test) const {
  // Within GetCountLimit, which is never below kMinCountLimit and is asked (of the component) only
  // by a ring that long: a face's few uses end the walk first, and every face read or written
  // walks them.
  CEdgeUse* use = m_first;
  int64_t limit = kMinCountLimit;
  bool limitAsked = false;
  for (int64_t steps = 0; use != nullptr; ++steps) {
    if (steps > limit) {
      if (limitAsked) return;
      limit = GetCountLimit();
      limitAsked = true;
      if (steps > limit) return;
    }
    if (!test(use)) return;
    CEdgeUse* next = use->GetNext();
    if (next == nullptr || next == use || next == m_first) return;
    use = next;
  }
}

template <class Test>
void CLoop::ForEachEdgeUseWithin(int64_t limit, Test&& test) const {
  if (m_first == nullptr) return;
  CEdgeUse* use = m_first;
  for (int64_t steps = 0; steps <= limit; ++steps) {
    if (!test(use)) return;
    CEdgeUse* next = use->GetNext();
    if (next == nullptr || next == use || next == m_first) return;
    use = next;
  }
}

template <class Test>
void CLoop::ForEachVertexPosition(Test&& test) const {
  ForEachEdgeUse([&](CEdgeUse* use) {
    const CVertex* start = use->GetStartVertex();
    return start == nullptr || test(start->GetPosition());
  });
}

template <class Test>
void CLoop::ForEachVertexPositionWithin(int64_t limit, Test&& test) const {
  ForEachEdgeUseWithin(limit, [&](CEdgeUse* use) {
    const CVertex* start = use->GetStartVertex();
    return start == nullptr || test(start->GetPosition());
  });
}

class CEnumEdgeUseLoop final : public CEnumEdgeUse {
 public:
  explicit CEnumEdgeUseLoop(const CLoop& loop) : m_loop(&loop) {}
  void Reset() override {
    m_cursor = nullptr;
    m_steps = 0;
  }
  bool Next(CEdgeUseBase*& use, bool forward) override;
  using CEnumEdgeUse::Next;

 private:
  const CLoop* m_loop;
  CEdgeUse* m_cursor = nullptr;
  int64_t m_steps = 0;
};

class CEnumEdgeLoop final : public CEnumEdge {
 public:
  explicit CEnumEdgeLoop(const CLoop& loop) : m_uses(loop) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CEdge*& edge) override;

 private:
  CEnumEdgeUseLoop m_uses;
};

class CEnumVertexLoop final : public CEnumVertex {
 public:
  explicit CEnumVertexLoop(const CLoop& loop) : m_uses(loop) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CVertex*& vertex) override;

 private:
  CEnumEdgeUseLoop m_uses;
};
