#pragma once
// CCurve: a chain of edges that is selected, measured and edited as one polyline. It is reached
// only through the edges that name it and takes their parent; it keeps its two end edges and the
// number of edges that name it, and goes when the last of them leaves. CArcCurve adds the arc the
// chain stands for.

#include "Plane3d.h"
#include "SlabPool.h"
#include "Point3d.h"
#include "TopologyInterfaces.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

class CArcCurve;
class CComponentBase;
class CEdge;
class CEntitySet;
class CVertex;

class CCurve : public CCurveBase {
  PD_DECLARE_PERSISTENT_CLASS(CCurve)
  PD_DECLARE_POOLED_ALLOCATION(CCurve)

 public:
  CCurve() = default;
  // Start, end, count and flag; the edges are not told.
  CCurve(const CCurve& other);

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool GatherRelated(CEntitySet& set) override;
  // The chain's shape lives in its vertices.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  // Undo's exchange of the ends, the count and the flag.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- the curve's own operations ------------------------------------------------------------------
  // 1 along the curve, 2 against it, 0 when it cannot be told.
  uint32_t GetDirectionOfEdge(const CEdge* edge) const override;
  // Loose: the end vertices within 0.001; strict: never for a plain curve.
  virtual bool IsClosed(bool loose) const;
  virtual bool GetQuarterPoints(kestor::geometry::CPoint3d (&points)[4]) const;
  virtual bool AreFacesInPlane() const;
  // closeFlag: a closed chain whose seam has only its two edges closes strictly; takeRadius: the
  // radius follows the start vertex.
  void UpdateGeometry(bool closeFlag, bool takeRadius) override;
  virtual void FitThroughPoint(const kestor::geometry::CPoint3d& point);
  // The smallest radius left when the point gives none, else 0.
  virtual double ResizeThroughPoint(const kestor::geometry::CPoint3d& directionPoint, const kestor::geometry::CPoint3d& point);
  // One end of the curve was dragged from `oldPosition` to `newPosition`: the chain follows.
  virtual void MoveVertex(CVertex* vertex, const kestor::geometry::CPoint3d& oldPosition,
                          const kestor::geometry::CPoint3d& newPosition);
  // A vertex of the chain moves from `oldPosition` to `newPosition` while the edge there stays:
  // the chain follows, and the vertex ends at its new position even where the chain cannot.
  void OnVertexMoved(CVertex* vertex, const kestor::geometry::CPoint3d& oldPosition,
                     const kestor::geometry::CPoint3d& newPosition);
  virtual double GetLength() const;
  virtual bool GetMidpoint(kestor::geometry::CPoint3d& point) const;
  virtual bool IsPointOnCurve(const kestor::geometry::CPoint3d& point) const;
  virtual bool IsArcCurve() const;
  virtual kestor::geometry::CPlane3d GetPlane() const;
  virtual kestor::geometry::CVector3d GetNormal() const;
  // No edges, the same polygon flag (an arc keeps its circle).
  virtual CCurve* NewEmptyOfSameKind() const;
  CCurve* NewLike() const { return NewEmptyOfSameKind(); }

  // --- counts and flags ----------------------------------------------------------------------------
  void AddEdgeReference() override;
  // Erases the curve when the count reaches 0.
  void RemoveEdgeReference() override;
  int32_t GetEdgeCount() const override { return m_edgeCount; }
  void SetEdgeCount(int32_t count) override { m_edgeCount = count; }
  bool GetPolygonFlag() const override { return m_polygon; }
  // Stores the flag without marking the curve changed.
  void SetPolygonFlag(bool on) override { m_polygon = on; }
  // Marks the curve changed when the flag differs.
  void SetFlag(bool flag);

  // --- ends ----------------------------------------------------------------------------------------
  CEdge* GetStartEdge() const override { return m_startEdge; }
  CEdge* GetEndEdge() const override { return m_endEdge; }
  // Plain stores: the curve is not marked changed.
  void SetStartEdge(CEdge* edge) noexcept { m_startEdge = edge; }
  void SetEndEdge(CEdge* edge) noexcept { m_endEdge = edge; }
  void ClearEnds() noexcept { m_startEdge = m_endEdge = nullptr; }
  CVertex* GetStartVertex() const override;
  CVertex* GetEndVertex() const override;

  // --- walking the chain ---------------------------------------------------------------------------
  // The first of the vertex's edges, other than `edge`, that names this curve.
  CEdge* NextEdgeAt(const CEdge* edge, const CVertex* vertex) const;
  // That edge only when it is the only one.
  CEdge* UniqueNextEdgeAt(const CEdge* edge, const CVertex* vertex) const;
  // The vertex's edges other than `state` that name this curve; `state` then holds the last one
  // found, scanning from the last listed edge.
  int32_t CountEdgesAt(const CVertex* vertex, CEdge*& state) const;
  // From the start edge forward to the end edge; answers the number appended.
  int32_t GetEdges(std::vector<CEdge*>& edges) const override;
  // n edges give n + 1 vertices; a closed chain repeats its first vertex last.
  int32_t GetVertices(std::vector<CVertex*>& vertices) const;
  // Every edge of this curve reachable from the vertex; answers the set's size.
  size_t CollectEdgesFrom(CVertex* vertex, CEntitySet& edges) const override;
  // From the start edge until the end edge, a fork or a dead end.
  int32_t CountChainEdges() const;
  bool IsSnapPoint(const kestor::geometry::CPoint3d& point) const;
  bool IsCircularArc() const override;
  CArcCurve* AsCircularArc();
  const kestor::geometry::CArc3d* GetArc() const override { return nullptr; }
  // A hard edge at the vertex leads into another curve or back into this one.
  bool IsBranchingAt(const CVertex* vertex) const;

  // --- changes of structure --------------------------------------------------------------------
  // `first` and `second` are the curve's two edges at the vertex: the chain through `first` moves
  // to a new curve (a closed curve only moves its seam).
  void BreakAtVertex(CVertex* vertex, CEdge* first, CEdge* second) override;
  // New start and end edges from the chain through `edge`.
  void ResetEnds(CEdge* edge) override;
  // Splits a chain that falls apart into new plain curves; true when it did.
  bool SplitIfBroken(std::vector<CCurve*>& newCurves);
  int32_t RebuildEnds(CEdge* edge, int32_t count) override;
  // Every edge lets the curve go, and the curve is erased.
  void Dissolve();
  // The merge's names: split between the curve's two edges at the vertex; one edge fewer
  // (erasing the curve at zero); an arc refits itself to its vertices, a plain curve has nothing
  // to refit.
  void SplitAt(CVertex* vertex, CEdge* first, CEdge* second) { BreakAtVertex(vertex, first, second); }
  void ReleaseEdge() { RemoveEdgeReference(); }
  void FitToVertices() { UpdateGeometry(false, false); }
  // Every edge of the component, its components and the model's definitions that names this
  // curve leaves it.
  void DetachFromComponent(CComponentBase* component);
  // A new arc curve takes over the edges when they all lie on one circle; else this curve.
  CCurve* ConvertToArcIfCircular();
  // As BreakAtVertex, with the vertex's other edges out of the way.
  void BreakAtNewVertex(CVertex* vertex, CEdge* first, CEdge* second);

 protected:
  // The end vertex that leads forward out of the edge.
  static CVertex* ForwardVertex(CEdge* edge);
  static CVertex* BackwardVertex(CEdge* edge);
  // Positions of GetVertices.
  void GetPositions(std::vector<kestor::geometry::CPoint3d>& positions) const;
  // A bound for walks over chains that damaged data could make endless.
  int64_t WalkLimit() const noexcept;
  // Lowers the count without erasing; answers whether it reached 0.
  bool DropReference() noexcept;
  // The curve's part of the check; `erased` tells that a repair erased the curve.
  int32_t RunCurveCheck(int32_t mode, ValidityCache* cache, bool& erased);
  // Each edge of a curve checks its curve without a cache: while nothing changes within a run, a
  // curve found valid in a mode that repairs nothing is not checked again.
  bool IsKnownValid(int32_t mode, const ValidityCache* cache) const;
  void RememberValid(int32_t result, int32_t mode, const ValidityCache* cache) const;

 private:
  template <bool Counting>
  int32_t AnchorEnds(CEdge* edge, int32_t count);
  int32_t CheckOwn(int32_t mode, ValidityCache* cache, bool& erased);

  CEdge* m_startEdge = nullptr;
  CEdge* m_endEdge = nullptr;
  int32_t m_edgeCount = 0;
  bool m_polygon = false;
};
