#pragma once
// CEdgeChain: an ordered run of model edges, each sharing a vertex with the next, walked from its
// first vertex to its last: a polyline made of edges. It refers to the edges without owning them
// and lives inside the operation that builds it. The chain also offsets itself within its plane
// into new vertices, edges and curves (EdgeChainOffset.cpp).
//
// The edges sit in a gap buffer: AddEdge inserts where the run continues, and a run that wraps
// around a loop's first edge would otherwise shift the whole array for every edge it adds.

#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "TopologyInterfaces.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class CArcCurve;
class CCurve;
class CEdge;
class CEntitySet;
class CLoop;
class CVertex;
class IDrawingContext;

class CEdgeChain {
 public:
  explicit CEdgeChain(int32_t capacity = 0);
  CEdgeChain(const CEdgeChain& other);
  CEdgeChain& operator=(const CEdgeChain& other);
  virtual ~CEdgeChain();

  // Frees the array: no capacity, no edges, insertion index -1, both flags false.
  void Clear() noexcept;

  // Places the edge where the run continues, else in front; answers whether the chain is
  // connected (false also when it is full and nothing changed).
  bool AddEdge(CEdge* edge);
  int32_t GetCount() const noexcept { return m_count; }
  int32_t GetCapacity() const noexcept { return m_capacity; }
  int32_t GetInsertionIndex() const noexcept { return m_insertion; }
  bool IsConnected() const noexcept { return m_connected; }
  bool IsPlanar() const noexcept { return m_planar; }
  const kestor::geometry::CPlane3d& GetPlane() const noexcept { return m_plane; }
  // The count edges in chain order; null without an array.
  CEdge* const* GetEdges() const;
  // Null (and not reversed) outside 0 .. count - 1.
  CEdge* GetEdge(int32_t index, bool& reversed) const;
  // From the edge's walk start toward its walk end.
  static kestor::geometry::CLine3d GetEdgeLine(const CEdge* edge, bool reversed);
  bool Contains(const CEdge* edge) const;

  bool IsClosed() const;
  // count + 1 for an open chain, count for a closed one, 0 when empty.
  int32_t GetVertexCount() const;
  // In walking order; null outside the vertex count.
  CVertex* GetVertex(int32_t index) const;
  // Appends the positions of the vertices in walking order.
  void GetVertexPositions(std::vector<kestor::geometry::CPoint3d>& positions) const;
  // The same first and last vertex, in either order.
  bool SameEnds(const CEdgeChain& other) const;

  bool GetLine(kestor::geometry::CLine3d& line) const;
  // Whether edges first to last (either order) lie on one line, the line of edge first; false
  // when the chain is not connected or an index is outside the chain.
  bool GetLineOfRange(int32_t first, int32_t last, kestor::geometry::CLine3d& line) const;
  // Positive on one side of the edge within the plane, negative on the other; 0 outside the chain.
  double SideOfEdge(const kestor::geometry::CPoint3d& point, int32_t index) const;
  // The plane of the chain's vertices when all lie on it within 0.001; the plane is untouched
  // otherwise.
  bool FitPlane(kestor::geometry::CPlane3d& plane) const;
  void UpdatePlane();

  bool InitFromLoop(const CLoop* loop);
  // An unbranched run or ring of edges; anything else leaves the chain empty.
  bool InitFromEdgeSet(const CEntitySet& set);
  // The plane and the order of the edges; the insertion index stays.
  void Reverse();
  void OrientAgainst(const kestor::geometry::CVector3d& direction);
  // Owned by the caller.
  CEnumVertex* NewVertexEnumerator() const;

  // --- offset (EdgeChainOffset.cpp) ---------------------------------------------------------------
  // One point per vertex in walking order, on the chain's plane; flags marks the segments the
  // offset turned over. Answers the number of points.
  int32_t GetOffsetPoints(double distance, std::vector<kestor::geometry::CPoint3d>& points,
                          std::vector<bool>& flags) const;
  void GetOffsetSegment(int32_t index, double distance, kestor::geometry::CPoint3d& start,
                        kestor::geometry::CPoint3d& end) const;
  // New vertices, edges and curves, in no component; answers the number of offset points.
  int32_t OffsetChain(double distance, std::vector<CEdge*>& newEdges, bool raw) const;
  CCurve* MakeOffsetCurve(CCurve* source, double distance, const kestor::geometry::CVector3d& normal,
                          const std::vector<CEdge*>& newEdges, bool raw) const;
  // Null when the run cannot stay an arc.
  CArcCurve* MakeOffsetArcCurve(CCurve* source, double distance, const kestor::geometry::CVector3d& normal,
                                const std::vector<CEdge*>& newEdges, CEdge* firstNew, CEdge* lastNew,
                                bool raw) const;
  bool CanOffsetAsArc(CCurve* curve, bool raw) const;
  static double ScaleOffsetForPolygon(const CEdge* edge, double distance);
  // The chain edge at the curve's start (or end) vertex that is not the curve's own end edge.
  CEdge* FindNeighbourEdge(const CCurve* curve, bool atStart) const;
  // -1 unless the chain is connected and planar; the view's active section planes clip the edges.
  int32_t FindNearestEdge(const kestor::geometry::CPoint3d& point, kestor::geometry::CPoint3d& nearest,
                          const IDrawingContext* view) const;
  void DrawOffsetPreview(double distance, IDrawingContext& context, bool raw) const;

 private:
  // Logical position to array slot, skipping the gap.
  int32_t Slot(int32_t index) const noexcept { return index < m_gapStart ? index : index + (m_capacity - m_count); }
  CEdge* At(int32_t index) const noexcept { return m_edges[static_cast<size_t>(Slot(index))]; }
  void MoveGap(int32_t position) const noexcept;
  void InsertAt(int32_t position, CEdge* edge);
  // Room for at least `capacity` edges, the present ones kept in order.
  void Reserve(int32_t capacity);
  void CountBrokenLinks();
  bool IsReversedAt(int32_t index) const;
  CVertex* WalkStart(int32_t index) const;
  CVertex* WalkEnd(int32_t index) const;
  static bool FitPlaneThrough(std::span<const kestor::geometry::CPoint3d> points, kestor::geometry::CPlane3d& plane);
  // The same given the sums of the points' coordinates, added in point order.
  static bool FitPlaneThrough(std::span<const kestor::geometry::CPoint3d> points, const kestor::geometry::CVector3d& sums,
                              kestor::geometry::CPlane3d& plane);

  std::unique_ptr<CEdge*[]> m_edges;
  int32_t m_capacity = 0;
  int32_t m_count = 0;
  int32_t m_insertion = -1;
  bool m_connected = false;
  bool m_planar = false;
  kestor::geometry::CPlane3d m_plane{0.0, 0.0, 1.0, 0.0};
  // The gap of capacity - count free slots begins at this position; at count the array is whole.
  mutable int32_t m_gapStart = 0;
  // Neighbouring pairs that share no vertex: the chain is connected when there is none.
  int32_t m_brokenLinks = 0;
};

class CEnumVertexEdgeChain final : public CEnumVertex {
 public:
  explicit CEnumVertexEdgeChain(const CEdgeChain& chain) : m_chain(&chain) {}
  void Reset() override { m_index = 0; }
  bool Next(CVertex*& vertex) override;

 private:
  const CEdgeChain* m_chain;
  int32_t m_index = 0;
};

// Filling a chain from a set numbers the vertices by a radix sort of their addresses, or through a
// hash table where the addresses do not pack (sets of millions of edges spread over the address
// space). A seam for the tests, which force the hash table on sets of any size; false puts the
// radix sort back.
void SetEdgeChainHashNumbering(bool forced) noexcept;
