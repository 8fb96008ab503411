#pragma once
// CEdge: the straight segment between two vertices. A drawing element; faces use it through edge
// uses (it keeps one member of their partner ring), and it may belong to a curve that counts its
// edges. It keeps both vertices' edge lists, the curve's count and its uses consistent when it is
// built, changed, loaded and erased.

#include "BoundingBox3d.h"
#include "SlabPool.h"
#include "DrawingElement.h"
#include "LineProvider.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "TopologyInterfaces.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

class CComponentBase;
class CFace;
class CVertex;
class IDrawnEndView;

class CEdge : public CDrawingElement, public ILineProvider {
  PD_DECLARE_PERSISTENT_CLASS(CEdge)
  PD_DECLARE_POOLED_ALLOCATION(CEdge)

 public:
  // A partner ring longer than this is damage, not a model.
  static constexpr uint32_t kMaxRingWalk = 1u << 20;

  CEdge();
  // Registers the edge with the start and then the end vertex.
  CEdge(CVertex* start, CVertex* end, bool splitCurves);
  // The same links as the source, registered nowhere.
  CEdge(const CEdge& other);
  ~CEdge() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  bool GatherRelated(CEntitySet& set) override;
  // The geometry lives in the vertices: only the faces' boxes are emptied.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  // Whether the check run of this run mark (CurrentValidityRunMark) found the edge valid: its
  // check then answers 0 at once.
  bool IsValidInRun(uint32_t mark) const noexcept { return mark != 0 && ValidRunMark() == mark; }
  int32_t GetClassId() const override;
  // Origin at the start, direction towards the end; the z axis through the origin without both.
  void GetLine(kestor::geometry::CLine3d& line) const override;

  // --- vertices ----------------------------------------------------------------------------------
  CVertex* GetStartVertex() const noexcept { return m_start; }
  CVertex* GetEndVertex() const noexcept { return m_end; }
  // The old vertex lets the edge go (joining arcs) and is erased when it has no edge left.
  void SetStartVertex(CVertex* vertex, bool splitCurves);
  void SetEndVertex(CVertex* vertex, bool splitCurves);
  bool ReplaceVertex(CVertex* oldVertex, CVertex* newVertex);
  // Only the pointers that name the vertex are cleared.
  void ForgetVertex(const CVertex* vertex) noexcept;
  CVertex* GetOtherVertex(const CVertex* vertex) const noexcept { return vertex == m_start ? m_end : m_start; }
  bool UsesVertex(const CVertex* vertex) const noexcept { return vertex != nullptr && (vertex == m_start || vertex == m_end); }
  CVertex* GetSharedVertex(const CEdge* other) const noexcept;
  double GetLength() const;
  kestor::geometry::CPoint3d GetMidpoint() const;
  bool IsFreeStraightEnd() const;
  void SetSoftAndSmooth(bool soft, bool smooth);

  // --- uses ------------------------------------------------------------------------------------
  CEdgeUseBase* GetFirstEdgeUse() const noexcept { return m_firstUse; }
  void SetFirstEdgeUse(CEdgeUseBase* use);
  // SetFirstEdgeUse while CEntity::ReadChangesAreQuiet.
  void SetFirstEdgeUseQuietly(CEdgeUseBase* use) noexcept {
    NoteQuietChange();
    m_firstUse = use;
  }
  // Uses in the partner ring.
  int32_t GetNumFaces() const;
  int32_t CountFacesInPlane(const kestor::geometry::CPlane3d& plane) const;
  CEdgeUseBase* FindEdgeUseInFace(const CFaceBase* face) const;
  bool IsUsedByFace(const CFaceBase* face) const { return FindEdgeUseInFace(face) != nullptr; }
  CLoopBase* GetLoopInFace(const CFaceBase* face) const;
  CEdgeUseBase* FindEdgeUseInLoop(const CLoopBase* loop) const;
  bool HasUseInLoop(const CLoopBase* loop) const { return FindEdgeUseInLoop(loop) != nullptr; }
  bool IsFirstUseInFace(const CFaceBase* face) const;
  CLoopBase* FindInnerLoop() const;
  CFaceBase* FindCommonFace(const CEdge* other) const;
  CFaceBase* GetCommonFace(const CEdge* other) const { return FindCommonFace(other); }
  CEnumEdgeUse* NewEdgeUseEnumerator() const;
  CEnumFace* NewFaceEnumerator() const;
  CEnumLoop* NewLoopEnumerator() const;

  // --- curve -----------------------------------------------------------------------------------
  CCurveBase* GetCurve() const noexcept { return m_curve; }
  // Tells the referrers, stores the curve and counts the edge in it; leaving a curve does not
  // lower the old curve's count.
  void SetCurve(CCurveBase* curve);
  // 1 along the curve, 2 against it, 0 without a curve; cached.
  uint32_t GetDirectionInCurve();
  bool IsReversedInCurve() { return GetDirectionInCurve() == 2; }
  // Dissolves the whole curve: its edges become plain edges and the curve goes with its last
  // reference.
  void DetachFromCurve();
  void DissolveCurve() { DetachFromCurve(); }
  int32_t GetCurveEdges(std::vector<CEdge*>& edges) const;
  CCurveBase* GetArcCurve() const;
  bool IsCurveStartEdge() const;
  bool IsCurveEndEdge() const;
  CEdge* GetCurveStartEdge() const;
  CEdge* GetCurveEndEdge() const;
  void MarkCurvePolygon();
  void ClearDirectionCache() noexcept { SetDirection(0); }
  // Clears the curve link and the direction cache without marking or telling anyone.
  void DropCurve() noexcept {
    m_curve = nullptr;
    SetDirection(0);
  }

  // --- editing --------------------------------------------------------------------------------
  // Folds another edge joining the same two vertices into this one: its uses, visibility and
  // curve membership; faces left with a loop passing this edge twice are split or merged.
  void MergeWith(CEdge* other, CComponentBase* component);
  // This edge ends at the vertex and the new edge runs on to the old end; edges already joining
  // the vertex to an end are folded in. Null when nothing was split.
  CEdge* Split(CVertex* vertex);
  CEdge* SplitAtVertex(CVertex* vertex) { return Split(vertex); }
  // As Split for a vertex inside the segment, folding nothing; the caller adds the new edge to a
  // component.
  CEdge* SplitAtPoint(CVertex* vertex);
  // Folds the other edge, meeting this one at a vertex of only these two, into this one.
  bool JoinAtVertex(CEdge* other, CVertex* vertex, CComponentBase* component, bool healVertices);
  // Erases the edge with the faces it bounds, merging two coplanar faces across it instead where
  // they exist; false when it stays (a face on a hidden layer keeps it).
  bool EraseMergingFaces(CComponentBase* component, bool respectOrientation, bool healVertices);
  bool FindCoplanarFacePair(CFace*& kept, CFace*& absorbed, bool respectOrientation);
  // The two coplanar faces across the edge become one and the edge goes; false when it stays.
  bool MergeFaces(CComponentBase* component) { return EraseMergingFaces(component, false, false); }
  // Removes and erases every inner loop that uses the edge.
  void RemoveInnerLoops();
  void EraseUses();
  // `count` equal parts; the new edges are appended.
  void Divide(int32_t count, std::vector<CEdge*>& newEdges);
  void TakeMaterialIfPreferred(const CEdge& other);
  void TakeLayerIfPreferred(const CEdge& other);
  // Moves the end without other edges (the end vertex first) to the length from the other end;
  // answers the vertex moved, null when neither end is free.
  CVertex* SetLengthFromFixedEnd(double length);
  kestor::geometry::CVector3d GetDirectionAwayFrom(const kestor::geometry::CPoint3d& point) const;
  // 1 for the midpoint of an open curve, 2 to 5 for a quarter point of a closed one, 0 for none.
  int32_t FindCurveSnapPoint(kestor::geometry::CPoint3d& point) const;
  // Pulls the drawn ends back where another edge meets at a steep angle.
  void AdjustDrawnEnds(kestor::geometry::CPoint3d& start, kestor::geometry::CPoint3d& end, const IDrawnEndView& view) const;
  // An edge leaves its component through EraseMergingFaces.
  bool RemoveFromComponent(CComponentBase* component) override;

  // --- display and picking ---------------------------------------------------------------------
  // The distance from the eye to the point of the edge's line closest to the eye line; false when
  // the two are parallel.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  bool IsVisibleInContext(const IDrawingContext* context) const override;
  int32_t Pick(IPicker& picker) override;
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;
  kestor::utils::CColor GetDisplayColor(const IDrawingContext& context) const override;
  bool UsesHighlightColors() const override;
  // The soft bit; with options, false while their soft-edge switch is off.
  bool GetSoft(const IRenderingSettings* options) const;
  // The profile class; `first` and `second` are the unit fold normals of class 1.
  int32_t ComputeProfileNormals(kestor::geometry::CVector3d& first, kestor::geometry::CVector3d& second) const;
  // Whether the edge outlines its faces seen along the direction (computed once, then kept).
  bool IsProfileForDirection(const kestor::geometry::CVector3d& direction);
  // Recomputed for the context's view every time.
  bool IsProfileInContext(const IDrawingContext& context);

  // --- profile-test cache ---------------------------------------------------------------------
  // 0 not computed, 1 a fold pair (normals valid), 2 fewer than two uses, 3 no fold pair.
  int32_t GetProfileClass() const noexcept { return static_cast<int32_t>((GetCacheBits() >> 2) & 3u); }
  void SetProfileClass(int32_t value) noexcept {
    SetCacheBits((GetCacheBits() & ~(3u << 2)) | ((static_cast<uint32_t>(value) & 3u) << 2));
  }
  // (0, 0, 1) each until set; kept beside the edge, since few edges ever have them.
  void GetFoldNormals(kestor::geometry::CVector3d& first, kestor::geometry::CVector3d& second) const;
  void SetFoldNormals(const kestor::geometry::CVector3d& first, const kestor::geometry::CVector3d& second);

 private:
  void SetVertex(CVertex*& field, CVertex* vertex, bool splitCurves);
  // Removes the edge from the vertex (joining arcs) and erases a vertex left without edges.
  void LeaveVertex(CVertex* vertex);
  // Calls `visit` for every use of the ring, from the first use, each once; stops when it answers
  // false.
  template <class Visit>
  void ForEachUse(Visit&& visit) const;
  // The uses in ring order.
  std::vector<CEdgeUseBase*> ListUses() const;
  // MergeWith; false when the face clean-up erased this edge.
  bool Absorb(CEdge* other, CComponentBase* component);
  void CleanUpFacesAfterMerge(CComponentBase* component, bool& erased);
  // Split step: the curve's ends follow the part the new edge takes over.
  void HandCurveEndsTo(CEdge* newEdge, uint32_t direction);
  void LeaveCurveForErase();
  bool DivideArc(int32_t count, std::vector<CEdge*>& newEdges);

  CVertex* m_start = nullptr;
  CVertex* m_end = nullptr;
  CCurveBase* m_curve = nullptr;
  CEdgeUseBase* m_firstUse = nullptr;
  // The caches live in the drawing element's spare bits: direction in curve (bits 0-1), profile
  // class (bits 2-3), fold normals kept in the side table (bit 4), the mark of the check run that
  // found the edge valid (bits 5-30).
  static constexpr uint32_t kValidRunMarkShift = 5;
  uint32_t Direction() const noexcept { return GetCacheBits() & 3u; }
  void SetDirection(uint32_t value) noexcept { SetCacheBits((GetCacheBits() & ~3u) | (value & 3u)); }
  bool HasFoldNormals() const noexcept { return (GetCacheBits() & (1u << 4)) != 0; }
  void SetHasFoldNormals() noexcept { SetCacheBits(GetCacheBits() | (1u << 4)); }
  uint32_t ValidRunMark() const noexcept { return GetCacheBits() >> kValidRunMarkShift; }
  void SetValidRunMark(uint32_t mark) noexcept {
    SetCacheBits((GetCacheBits() & ((1u << kValidRunMarkShift) - 1)) | (mark << kValidRunMarkShift));
  }
};

template <class Visit>
void CEdge::ForEachUse(Visit&& visit) const {
  CEdgeUseBase* use = m_firstUse;
  for (uint32_t steps = 0; use != nullptr && steps < kMaxRingWalk; ++steps) {
    if (!visit(use)) return;
    use = use->GetPartner();
    if (use == m_firstUse) return;
  }
}

// Over the uses of an edge in partner-ring order, from the first use taken when it was made.
class CEnumEdgeUseEdge final : public CEnumEdgeUse {
 public:
  explicit CEnumEdgeUseEdge(const CEdge& edge) : m_first(edge.GetFirstEdgeUse()) {}
  void Reset() override {
    m_cursor = nullptr;
    m_steps = 0;
  }
  bool Next(CEdgeUseBase*& use, bool forward) override;
  using CEnumEdgeUse::Next;

 private:
  CEdgeUseBase* m_first;
  CEdgeUseBase* m_cursor = nullptr;
  uint32_t m_steps = 0;
};

// The faces of an edge's uses, in ring order (null for a use without loop).
class CEnumFaceEdge final : public CEnumFace {
 public:
  explicit CEnumFaceEdge(const CEdge& edge) : m_uses(edge) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CFaceBase*& face) override;

 private:
  CEnumEdgeUseEdge m_uses;
};

class CEnumLoopEdge final : public CEnumLoop {
 public:
  explicit CEnumLoopEdge(const CEdge& edge) : m_uses(edge) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CLoopBase*& loop) override;

 private:
  CEnumEdgeUseEdge m_uses;
};

// What AdjustDrawnEnds needs of a view.
class IDrawnEndView {
 public:
  virtual ~IDrawnEndView() = default;
  virtual kestor::geometry::CVector3d GetViewDirection() const = 0;
  // The model length one screen pixel spans at the point.
  virtual double GetPixelSize(const kestor::geometry::CPoint3d& at) const = 0;
  // In pixels.
  virtual double GetPickTolerance() const = 0;
};

// An edge's two positions, optionally transformed.
struct EdgeSegment {
  kestor::geometry::CPoint3d start;
  kestor::geometry::CPoint3d end;
  CEdge* edge = nullptr;

  EdgeSegment() = default;
  explicit EdgeSegment(CEdge* source, const kestor::geometry::CTransformation3d* transformation = nullptr);
  void Refresh(const kestor::geometry::CTransformation3d* transformation = nullptr);
  kestor::geometry::CBoundingBox3d GetBoundingBox() const;
};

// The process-wide list of curves whose edges were read or copied, resolved afterwards.
namespace CurveCheckList {
// Only for an edge with a curve; each edge once per curve.
void AddEdge(CEdge* edge);
// Keeps every curve whose edges form one chain of its count; dissolves the others (erasing
// edges without parent when `eraseOrphans`). With `wholeOnly` a curve is kept only when every
// edge its record counts was read (a copy of part of a curve dissolves it). Empties the list.
void Resolve(bool eraseOrphans, bool wholeOnly = false);
void Clear();
size_t GetEntryCount();
}  // namespace CurveCheckList

// The entity as an edge; null for anything else.
inline CEdge* AsEdge(CEntity* entity) {
  return entity != nullptr && entity->GetClassId() == kClassEdge ? dynamic_cast<CEdge*>(entity) : nullptr;
}
