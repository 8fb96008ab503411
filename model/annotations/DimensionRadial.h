#pragma once
// CDimensionRadial: the radius or the diameter of an arc edge. It refers to the edge directly (a
// back reference, no anchor, no instance path), keeps a copy of the last arc it saw so that it
// can stand alone once the edge goes, and places its leader by an angle on the circle and a
// break-point ratio along that direction.
//
// Size: 320 bytes, 168 beyond the dimension base (the arc copy, two doubles, the edge pointer,
// two flags).

#include "Arc3d.h"
#include "Dimension.h"

#include <cstdint>

class CArcCurve;
class CEdge;

class CDimensionRadial : public CDimension {
  PD_DECLARE_PERSISTENT_CLASS(CDimensionRadial)

 public:
  using CArc3d = kestor::geometry::CArc3d;

  CDimensionRadial() = default;
  // Stores the edge and becomes a referrer of it.
  explicit CDimensionRadial(CEdge* edge);
  // Edge pointer, leader angle and ratio and the diameter flag; the arc stays default and no back
  // reference is added (undo copies).
  CDimensionRadial(const CDimensionRadial& other);
  CDimensionRadial& operator=(const CDimensionRadial&) = delete;
  ~CDimensionRadial() override = default;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool GatherRelated(CEntitySet& set) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) override;
  void AttachReferences() override;
  void DetachReferences() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassDimensionRadial; }

  // --- dimension operations -----------------------------------------------------------------------
  bool ReferencesEntity(const CEntity* entity) const override;
  void CollectReferencedInstances(CEntitySet& set, bool outermost) const override;
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override;
  void TransformWithMode(const CTransformation3d& transformation, int32_t secondMode, int32_t followMode) override;
  CPlane3d GetPlane() const override;
  CPoint3d GetMidpoint() const override;
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override;
  void OnEntitiesMovedIntoInstance(const CEntitySet& set, CEntity* instance) override;
  // There is an edge and its curve is a circular arc.
  bool IsAttached() const override;
  // "?" when the placements scale the arc's plane unevenly.
  kestor_ustring GetMeasuredTextThrough(const CTransformation3d& placements) const override;
  int32_t GetScreenSize(const IDrawingContext* context) const override;
  void AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;

  // --- display ----------------------------------------------------------------------------------
  TextPlacement GetTextPlacement(const IDrawingContext* context) const override;
  void DrawGeometry(CAnnotationDrawer& drawer, IDrawingContext& context, bool text3D) override;
  int32_t Pick(IPicker& picker) override;

  // --- fields -------------------------------------------------------------------------------------
  CEdge* GetArcEdge() const noexcept { return m_edge; }
  void SetArcEdge(CEdge* edge);
  // The edge forgotten; the arc copy stays.
  void DropArcEdge();
  // The edge's arc (copied in first) or the last one seen.
  const CArc3d& GetArc() const;
  CArcCurve* GetArcCurve() const;
  bool IsDiameter() const noexcept { return m_diameter; }
  void SetDiameter(bool diameter);
  double GetLeaderAngle() const noexcept { return m_leaderAngle; }
  void SetLeaderAngle(double angle);
  double GetLeaderRatio() const noexcept { return m_leaderRatio; }
  void SetLeaderRatio(double ratio);
  // The angle and ratio of a break point; `fixedRatio` takes 0 (diameter) or 1.5 (radius), and
  // without `keepInside` a point outside the circle is stored as its distance beyond it.
  void SetLeaderBreakPoint(const CPoint3d& point, bool fixedRatio, bool keepInside);
  // The break point, the arrow point on the circle and the point opposite it.
  void GetLeaderPoints(CPoint3d& breakPoint, CPoint3d& arrowPoint, CPoint3d& oppositePoint) const;
  bool IsDetached() const noexcept { return m_detached; }
  void SetDetached(bool detached) noexcept { m_detached = detached; }

 private:
  void AddEdgeReference();
  void RemoveEdgeReference();
  // The table lists the dimension as a referrer of its edge.
  bool IsAnchorHeld(const CBackReferenceTable& table) const;

  CEdge* m_edge = nullptr;
  mutable CArc3d m_arc;
  double m_leaderAngle = 0.0;
  double m_leaderRatio = 0.0;
  bool m_diameter = false;
  bool m_detached = false;
};
