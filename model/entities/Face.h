#pragma once
// CFace: a planar face, a drawing element with a plane and a list of loops: the first is the
// outer boundary, the others are holes. It owns its loops and keeps plane and loops consistent.

#include "BoundingBox3d.h"
#include "Loop.h"
#include "Plane3d.h"
#include "PointerList.h"
#include "TexturedFace.h"
#include "TopologyInterfaces.h"

#include <cstdint>
#include <memory>

class CFace : public CFaceBase, public ITexturedFace {
  PD_DECLARE_PERSISTENT_CLASS(CFace)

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
  void CopyDrawingPropertiesFrom(CDrawingElement& other) override;

  const kestor::geometry::CPlane3d& GetPlane() const override { return m_plane; }
  kestor::geometry::CVector3d GetNormal() const { return m_plane.Normal(); }
  void ResetBounds() override;
  bool HasCachedBounds() const noexcept { return (GetCacheBits() & 1u) != 0; }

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

  const CPointerList<CLoop>& GetLoops() const noexcept { return m_loops; }

  // Texture placement's view of the face.
  CEntity* GetFaceEntity() override { return this; }
  kestor::geometry::CPlane3d GetFacePlane() const override { return m_plane; }
  void SetSideMaterial(CMaterialBase* material, bool front) override;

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
