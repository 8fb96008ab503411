#pragma once
// What vertices and edges need of the topology classes built above them in this layer: edge uses,
// loops, faces and curves. CEdgeUse, CLoop, CFace and CCurve derive from these bases and answer
// every operation.

#include "DrawingElement.h"
#include "Entity.h"
#include "Plane3d.h"
#include "Vector3d.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestor::geometry {
class CArc3d;
}

class CEdge;
class CEntitySet;
class CFaceBase;
class CLoopBase;
class CVertex;

class CEdgeUseBase : public CEntity {
 public:
  virtual CEdge* GetEdge() const = 0;
  // The next use of the same edge in the partner ring.
  virtual CEdgeUseBase* GetPartner() const = 0;
  // Null for a use without loop.
  virtual CLoopBase* GetLoop() const = 0;
  // The loop's face; null without loop or face.
  virtual CFaceBase* GetFace() const = 0;

 protected:
  CEdgeUseBase() = default;
  CEdgeUseBase(const CEdgeUseBase&) = default;
};

class CLoopBase : public CEntity {
 public:
  virtual CFaceBase* GetFace() const = 0;
  // The outer loop of its face.
  virtual bool IsOuter() const = 0;
  // Where walks of the ring start; null for an empty loop.
  virtual CEdgeUseBase* GetFirstEdgeUse() const = 0;
  virtual void SetFirstEdgeUse(CEdgeUseBase* use) = 0;
  // Recomputes and stores the convex flag about the normal; answers it.
  virtual bool UpdateConvexity(const kestor::geometry::CVector3d& normal, bool allowStraight) = 0;

 protected:
  CLoopBase() = default;
  CLoopBase(const CLoopBase&) = default;
};

class CFaceBase : public CDrawingElement {
 public:
  virtual const kestor::geometry::CPlane3d& GetPlane() const = 0;
  // Empties the cached bounding box, so that it is recomputed.
  virtual void ResetBounds() = 0;

 protected:
  CFaceBase() = default;
  CFaceBase(const CFaceBase&) = default;
};

// A chain of edges that acts as one polyline or arc; it counts the edges that name it.
class CCurveBase : public CEntity {
 public:
  virtual void AddEdgeReference() = 0;
  // One edge fewer; the curve erases itself when the count reaches 0.
  virtual void RemoveEdgeReference() = 0;
  virtual int32_t GetEdgeCount() const = 0;
  virtual void SetEdgeCount(int32_t count) = 0;
  // Splits the curve at the vertex between its two edges `first` and `second`.
  virtual void BreakAtVertex(CVertex* vertex, CEdge* first, CEdge* second) = 0;
  virtual CVertex* GetStartVertex() const = 0;
  virtual CVertex* GetEndVertex() const = 0;
  virtual CEdge* GetStartEdge() const = 0;
  virtual CEdge* GetEndEdge() const = 0;
  // The edges in chain order; answers their number.
  virtual int32_t GetEdges(std::vector<CEdge*>& edges) const = 0;
  // The curve's edges reachable from the vertex through its vertices; answers the set's size.
  virtual size_t CollectEdgesFrom(CVertex* vertex, CEntitySet& edges) const = 0;
  // Sets new start and end edges from the edge the chain is walked from.
  virtual void ResetEnds(CEdge* edge) = 0;
  // Clears the ends, walks the chain from `start` and sets new ones; answers `count` only when
  // the chain holds exactly that many edges.
  virtual int32_t RebuildEnds(CEdge* start, int32_t count) = 0;
  // Refits what the chain stands for; closeFlag lets a closed chain close strictly, takeRadius
  // takes the radius from the start vertex.
  virtual void UpdateGeometry(bool closeFlag, bool takeRadius) = 0;
  // 1 along the curve, 2 against it.
  virtual uint32_t GetDirectionOfEdge(const CEdge* edge) const = 0;
  // An arc curve whose arc is a circle's arc.
  virtual bool IsCircularArc() const = 0;
  // The arc of an arc curve; null for other curves.
  virtual const kestor::geometry::CArc3d* GetArc() const = 0;
  virtual bool GetPolygonFlag() const = 0;
  virtual void SetPolygonFlag(bool on) = 0;

 protected:
  CCurveBase() = default;
  CCurveBase(const CCurveBase&) = default;
};

const kestor::mfc::CRuntimeClass* CurveRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* EdgeUseRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* LoopRuntimeClass() noexcept;
const kestor::mfc::CRuntimeClass* FaceRuntimeClass() noexcept;

// --- enumerators -------------------------------------------------------------------------------
// Reset goes back to before the first element; Next hands out the next one or answers false.
// Enumerators made by New...Enumerator operations are owned by the caller.

class CEnumEdge {
 public:
  virtual ~CEnumEdge() = default;
  virtual void Reset() = 0;
  virtual bool Next(CEdge*& edge) = 0;
};

class CEnumFace {
 public:
  virtual ~CEnumFace() = default;
  virtual void Reset() = 0;
  virtual bool Next(CFaceBase*& face) = 0;
};

class CEnumLoop {
 public:
  virtual ~CEnumLoop() = default;
  virtual void Reset() = 0;
  virtual bool Next(CLoopBase*& loop) = 0;
};

class CEnumEdgeUse {
 public:
  virtual ~CEnumEdgeUse() = default;
  virtual void Reset() = 0;
  // Over the uses of one loop `forward` chooses the direction along the ring; others ignore it.
  virtual bool Next(CEdgeUseBase*& use, bool forward) = 0;
  virtual bool Next(CEdgeUseBase*& use) { return Next(use, true); }
};

// The empty vertex enumerator.
class CEnumVertex {
 public:
  virtual ~CEnumVertex() = default;
  virtual void Reset() {}
  virtual bool Next(CVertex*& vertex);
};
