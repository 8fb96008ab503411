#pragma once
// CFace: a planar face, a drawing element with a plane and a list of loops: the first is the
// outer boundary, the others are holes. It owns its loops and keeps plane and loops consistent.

#include "BoundingBox3d.h"
#include "SlabPool.h"
#include "Loop.h"
#include "Plane3d.h"
#include "PointerList.h"
#include "TexturedFace.h"
#include "TopologyInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kestor::geometry {
class CCrossingIntervals;
class CLine3d;
}  // namespace kestor::geometry

class CEntitySet;
class CEnumOpeningLoopFace;
class IDrawingContext;

class CFace : public CFaceBase, public ITexturedFace {
  PD_DECLARE_PERSISTENT_CLASS(CFace)
  PD_DECLARE_POOLED_ALLOCATION(CFace)

 public:
  // A stored loop count above this is damage.
  static constexpr uint32_t kMaxStoredLoops = 99999;

  CFace() = default;
  // Takes the loop as its outer loop; the plane turns when the loop does not wind
  // counter-clockwise about it.
  CFace(const kestor::geometry::CPlane3d& plane, CLoop* outer);
  // A new outer loop over the edges, counter-clockwise about the plane.
  CFace(int32_t count, CEdge* const* edges, const kestor::geometry::CPlane3d& plane);
  // The same loops (shared) and materials: undo's copies.
  CFace(const CFace& other);
  ~CFace() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  bool GatherRelated(CEntitySet& set) override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  kestor::geometry::CBoundingBox3d GetBoundingBox() const override;
  // Room for the boxes of `faces` more faces in the table GetBoundingBox keeps them in, ahead of a
  // pass that asks for that many faces' boxes.
  static void ReserveCachedBoxes(size_t faces);
  void CopyDrawingPropertiesFrom(CDrawingElement& other) override;

  // --- display and picking --------------------------------------------------------------------
  bool MeetsRegion(const IRegion* region) override;
  // The depths the face covers inside the view rectangle of a drawing context; false for another
  // eye provider, or when a corner ray does not meet the plane in front of the view.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  bool IsVisibleInContext(const IDrawingContext* context) const override;
  // 0 no hit, kPickHit, or 2 when section planes cut the face away.
  int32_t Pick(IPicker& picker) override;
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;
  // The material and colour of the side that faces the eye.
  CMaterialBase* GetDisplayMaterial(const IDrawingContext* context) const override;
  kestor::utils::CColor GetDisplayColor(const IDrawingContext& context) const override;
  // Kinds: 0 none (monochrome), 1 the side's own, 3 the layer's colour, 4 the context's default.
  CMaterialBase* GetSideDisplayMaterial(const IDrawingContext* context, bool front, int32_t& kind) const;
  kestor::utils::CColor GetSideDisplayColor(const IDrawingContext& context, bool front) const;
  kestor::utils::CColor GetSideDisplayColorWithAlpha(const IDrawingContext& context, bool front) const;
  // `pathTransform` maps the face's coordinates into the model's (null: the identity).
  bool IsFrontFacing(const IDrawingContext& context, const kestor::geometry::CTransformation3d* pathTransform) const;
  bool OccludesInContext(const IDrawingContext& context) const;
  bool HasTextureOnSide(bool front, const IDrawingContext* context) const;
  // The planar texture mapping of one side (model point to (u, v, w) through ApplyTextureMapping):
  // the frame across the projection direction, then the side's placement when it has one.
  void GetTextureMapping(bool front, struct FaceTextureMapping& mapping) const;
  int32_t PickAtPoint(IPicker& picker);
  int32_t PickNearby(IPicker& picker);
  int32_t PickInWindow(IPicker& picker);
  // Process-wide, initially off: faces hide what lies behind them.
  static bool IsOcclusionOn() noexcept;
  static void SetOcclusionOn(bool on) noexcept;

  const kestor::geometry::CPlane3d& GetPlane() const override { return m_plane; }
  kestor::geometry::CVector3d GetNormal() const { return m_plane.Normal(); }
  // The smoothed normal at the use's corner from the parent component's vertex normals; the
  // plane normal where there is none.
  kestor::geometry::CVector3d GetNormalAtEdgeUse(const CEdgeUse& use) const;
  // Set by the vertex normals when a corner's smoothed normal is not the face normal.
  bool HasVertexNormalMark() const noexcept { return (GetFlags() & kVertexNormalMark) != 0; }
  void SetVertexNormalMark(bool on) noexcept { SetPassMarks(kVertexNormalMark, on ? uint32_t{kVertexNormalMark} : 0u); }
  void ResetBounds() override;
  bool HasCachedBounds() const noexcept { return (GetCacheBits() & 1u) != 0; }
  // Toggled by every reversal, never stored.
  bool IsReversed() const noexcept { return GetSecondFlag(); }

  int32_t GetNumLoops() const noexcept { return m_loops.GetCount(); }
  CLoop* GetLoop(int32_t index) const noexcept;
  CLoop* GetOuterLoop() const noexcept { return GetLoop(0); }
  int32_t GetNumVertices() const;
  double GetArea(const kestor::geometry::CTransformation3d* transformation = nullptr) const;
  CMaterialBase* GetBackMaterial() const noexcept { return m_backMaterial; }
  bool ContainsLoop(const CLoop* loop) const noexcept { return m_loops.Find(loop) >= 0; }
  int32_t IndexOfLoop(const CLoop* loop) const noexcept { return m_loops.Find(loop); }
  kestor::geometry::CPoint3d GetFirstVertexPosition() const;

  // Each marks the face changed first.
  void AddInnerLoop(CLoop* loop);
  void RemoveLoop(CLoop* loop, bool erase);
  void SetOuterLoop(CLoop* loop);
  void RemoveInnerLoops();
  void SetPlane(const kestor::geometry::CPlane3d& plane);
  void ReversePlane();
  void SetBackMaterial(CMaterialBase* material);
  void Reverse();
  // Refits the plane to the outer loop; answers whether the fit succeeded.
  bool RecomputePlane(kestor::geometry::CPlane3d* fitted, bool store);

  CEnumLoop* NewLoopEnumerator() const;
  CEnumEdgeUse* NewEdgeUseEnumerator() const;
  CEnumEdge* NewEdgeEnumerator() const;
  CEnumVertex* NewVertexEnumerator() const;
  // The openings cut by glued instances (those visible in the context, or all without one).
  CEnumOpeningLoopFace* NewOpeningEnumerator(const IDrawingContext* context) const;

  const CPointerList<CLoop>& GetLoops() const noexcept { return m_loops; }

  // Texture placement's view of the face.
  CEntity* GetFaceEntity() override { return this; }
  kestor::geometry::CPlane3d GetFacePlane() const override { return m_plane; }
  void SetSideMaterial(CMaterialBase* material, bool front) override;

  // --- point classification and measures -------------------------------------------------------
  // Codes against the face: 0 no loops, 1 inside, 2 on a vertex, 4 on an edge, 16 outside, 32 off
  // the plane by more than the tolerance.
  int32_t ClassifyPoint(const kestor::geometry::CPoint3d& point, double tolerance, bool skipOpenings) const;
  // 0 an empty loop, 1 inside the outer loop, 16 around the face, 32 off the plane, 64 crossing or
  // touching the outer loop.
  int32_t ClassifyLoop(const CLoop* loop, bool outerOnly, const kestor::geometry::CTransformation3d* transformation) const;
  // The coordinate the loop point test drops: 1 x, 2 y, 0 z.
  int32_t GetDominantAxis() const;
  bool AreVerticesOnPlane() const;
  // Null: the face's own plane.
  bool FitsPlane(const kestor::geometry::CPlane3d* plane = nullptr) const;
  // Inner loops outside the outer loop (with the outside test), inside another hole, or equal to
  // another hole.
  void ClassifyInnerLoops(std::vector<CLoop*>& outside, std::vector<CLoop*>& insideHole, std::vector<CLoop*>& coincident,
                          bool withOutsideTest) const;
  // Removes and erases the holes outside the outer loop or inside another hole.
  void RemoveStrayInnerLoops();
  bool HasRepeatedVertex() const;
  // Feeds the boundary to the builder when the line lies in the plane.
  bool GetLineCrossings(const kestor::geometry::CLine3d& line, kestor::geometry::CCrossingIntervals& result) const;
  // A vertex or an edge within 0.001 of the point, else the face.
  CEntity* FindNearestVertexOrEdge(const kestor::geometry::CPoint3d& point) const;
  double DistanceToVertexOrEdge(const kestor::geometry::CLine3d& line, const CEntity* vertexOrEdge) const;
  double GetMaxDistanceFromEdgeLine(const CEdge* edge) const;
  // The faces joined to the entity across soft edges of two faces; answers the set's size.
  static size_t GetSmoothSurface(CEntity* entity, CEntitySet& set);
  bool IsOnSmoothSurface() const;
  // One least-squares plane fits the outer loops of both faces.
  bool CanFitCommonPlane(const CFace& other) const;
  // Both planes equal and every vertex of this face inside the other.
  bool IsInsideFace(const CFace* other) const;

  // --- topology editing ------------------------------------------------------------------------
  // Splits the loop that passes the edge twice; a new outer loop gets a new face (the caller adds
  // it to its component), a new inner loop becomes a hole here. Null when nothing split.
  CLoop* SplitAtEdge(CEdge* edge);
  // Splits the loop along the chain; the new face is the caller's to add.
  CFace* SplitWithEdgeChain(int32_t count, CEdge* const* edges, CLoop* loop);
  // Holes that now lie outside the outer loop move to the other face.
  void MoveInnerLoopsInto(CFace* face);
  // Elements glued here move to the other face when they lie inside it: a cutting instance by its
  // openings (or, lying in neither outline, by its bounds centre), anything else by the centre of
  // its box.
  void TransferAttachments(CFace* other);
  // Absorbs the other face across the shared edge; the caller erases the other face.
  void MergeFace(CFace* other, CEdge* edge);
  CLoop* MergeLoopsAtEdge(CEdgeUse* use, CEdgeUse* otherUse);
  bool MergeLoopsAtVertices(CVertex* vertex, CEdge* edge, CLoop* loop, CVertex* otherVertex, CEdge* otherEdge,
                            CLoop* otherLoop);
  // The face finder's names: a split between two points of one loop, a join of two loops
  // through the chain between them.
  CFace* SplitAlongChain(int32_t count, CEdge* const* edges, CLoop* loop) { return SplitWithEdgeChain(count, edges, loop); }
  bool JoinLoopsAlongChain(CVertex* vertex, CEdge* edge, CLoop* loop, CVertex* otherVertex, CEdge* otherEdge,
                           CLoop* otherLoop) {
    return MergeLoopsAtVertices(vertex, edge, loop, otherVertex, otherEdge, otherLoop);
  }
  // Joins loops of this face that share an edge.
  void MergeTouchingLoops();
  void JoinTouchingLoops() { MergeTouchingLoops(); }
  bool HasLoop(const CLoop* loop) const noexcept { return loop != nullptr && ContainsLoop(loop); }
  // Reverses the faces connected to this one so that every shared edge is run both ways.
  void OrientConnected(std::unordered_set<CFace*>& visited);
  void OrientConnectedFresh();
  // One step of the orientation walk over the visited marks; reversed and marked faces go on the list.
  void OrientNeighbours(std::vector<CFace*>& work);
  CFace* FindNeighbourAcross(const CEdgeUse* use) const;
  CEdge* FindSharedEdge(const CFace* other) const;
  // A hole of a coplanar face bounded by the same edges as this face's outer loop.
  CLoop* FindMatchingInnerLoop() const;
  // The same hole when it has exactly as many uses as the outer loop.
  CLoop* FindEnclosingLoop() const;

  // --- triangulation ---------------------------------------------------------------------------
  // Replaces the face in the component by triangles: the ring between two convex loops of as many
  // corners, or the fan about the apex of a convex face (special cases), else its tessellation.
  // The triangles and the new edges are appended to the lists given (either may be null); the
  // face is removed and erased. False, with nothing changed, for fewer than four edge uses, no
  // component, a tessellation of one polygon or a tessellator error. Referrers of a tessellated
  // face hear kBackRefFaceTriangulated with a std::vector<CFace*>* of its triangles.
  bool Triangulate(CComponentBase* component, CVertex* apex, std::vector<CFace*>* newFaces,
                   std::vector<CEdge*>* newEdges, bool specialCases);
  // A face over the edges p-q, q-r and r-p (found or created) appended to the list; false when
  // p is q or an edge cannot be had.
  static bool MakeTriangleFace(CVertex* p, CVertex* q, CVertex* r, bool soft, bool smooth,
                               std::vector<CEdge*>* newEdges, std::vector<CFace*>& newFaces,
                               const kestor::geometry::CPlane3d& plane);
  // The edge between the vertices, or a new straight one with the flags (appended to the list
  // when given, `created` set); null when p is q.
  static CEdge* GetOrCreateEdgeBetween(CVertex* p, CVertex* q, bool& created, bool soft, bool smooth,
                                       std::vector<CEdge*>* newEdges);

 private:
  bool AppendLoop(CLoop* loop);
  void TakeLoadedBackMaterial(CMaterialBase* material);
  // Files of applications up to 7.0 gave a transparent material to one side only.
  void ShareLoadedTransparentMaterial();

  kestor::geometry::CPlane3d m_plane{0.0, 0.0, 1.0, 0.0};
  CPointerList<CLoop> m_loops;
  // The cached box lives beside the face (most faces of a converted model are never bounded);
  // bit 0 of the cache bits tells whether there is one.
  CMaterialBase* m_backMaterial = nullptr;
};

class CEnumLoopArray final : public CEnumLoop {
 public:
  explicit CEnumLoopArray(const CPointerList<CLoop>& loops) : m_loops(&loops) {}
  void Reset() override { m_index = 0; }
  bool Next(CLoopBase*& loop) override;

 private:
  const CPointerList<CLoop>* m_loops;
  uint32_t m_index = 0;
};

// The uses of every loop, loop by loop, each in ring order.
class CEnumEdgeUseFace final : public CEnumEdgeUse {
 public:
  explicit CEnumEdgeUseFace(const CFace& face) : m_loops(face.GetLoops()) {}
  void Reset() override;
  bool Next(CEdgeUseBase*& use, bool forward) override;
  using CEnumEdgeUse::Next;

 private:
  CEnumLoopArray m_loops;
  std::unique_ptr<CEnumEdgeUseLoop> m_current;
  bool m_finished = false;
};

class CEnumEdgeFace final : public CEnumEdge {
 public:
  explicit CEnumEdgeFace(const CFace& face) : m_uses(face) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CEdge*& edge) override;

 private:
  CEnumEdgeUseFace m_uses;
};

class CEnumVertexFace final : public CEnumVertex {
 public:
  explicit CEnumVertexFace(const CFace& face) : m_uses(face) {}
  void Reset() override { m_uses.Reset(); }
  bool Next(CVertex*& vertex) override;

 private:
  CEnumEdgeUseFace m_uses;
};

// The entity as a face; null for anything else.
inline CFace* AsFace(CEntity* entity) {
  if (entity == nullptr || entity->GetClassId() != kClassFace) return nullptr;
  // The exact class answers without the search through the class tree.
  return entity->GetRuntimeClass() == &CFace::s_runtimeClass ? static_cast<CFace*>(entity) : dynamic_cast<CFace*>(entity);
}
