#pragma once
// CDimensionLinear: the distance between two anchored points of the model, shown as a dimension
// line at an offset (the Y position) from the points in a frame built from the first point, a
// normal and an X axis. The alignment decides what is measured: the points' own distance (0),
// along X (1) or along N x X (2).
//
// Size: 552 bytes, 400 beyond the dimension base (two anchors of 160 bytes each, two unit
// vectors, two positions and two small fields).

#include "AnchorPoint.h"
#include "Dimension.h"
#include "UnitVector3d.h"

#include <array>
#include <cstdint>

class CDimensionLinear : public CDimension {
  PD_DECLARE_PERSISTENT_CLASS(CDimensionLinear)

 public:
  using CUnitVector3d = kestor::geometry::CUnitVector3d;

  enum Alignment : int32_t { kAligned = 0, kAlongX = 1, kAlongY = 2 };

  CDimensionLinear() = default;
  // Both anchors and the frame data; no back references are added (undo copies).
  CDimensionLinear(const CDimensionLinear& other);
  // The anchors are copied and the dimension becomes a referrer of what they use.
  CDimensionLinear(const AnchorPoint& start, const AnchorPoint& end);
  CDimensionLinear& operator=(const CDimensionLinear&) = delete;
  ~CDimensionLinear() override = default;

  // --- entity slots -------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool GatherRelated(CEntitySet& set) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  // The start anchor is asked first, the end anchor only when the start answers false. When the
  // two points then coincide the dimension leaves its component once the delivery has ended.
  void OnReferencedEntityChanged(int32_t code, CEntity* target, void* data) override;
  void AttachReferences() override;
  void DetachReferences() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassDimensionLinear; }

  // --- dimension operations -----------------------------------------------------------------------
  bool ReferencesEntity(const CEntity* entity) const override;
  void CollectReferencedInstances(CEntitySet& set, bool outermost) const override;
  void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) override;
  void TransformWithMode(const CTransformation3d& transformation, int32_t secondMode, int32_t followMode) override;
  void ApplyStyle(CDimensionStyle* style) override;
  CPlane3d GetPlane() const override;
  CPoint3d GetMidpoint() const override;
  void OnEntitiesErased(const CEntitySet& set, bool markOnly) override;
  void OnEntitiesMovedIntoInstance(const CEntitySet& set, CEntity* instance) override;
  void OnInstanceExploded(CEntity* instance, const EntityCopyMap* copies) override;
  // False when either end is a free point.
  bool IsAttached() const override;
  kestor_ustring GetMeasuredTextThrough(const CTransformation3d& placements) const override;
  int32_t GetScreenSize(const IDrawingContext* context) const override;
  void AccumulateBoundsTransformed(const CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;

  // --- display ----------------------------------------------------------------------------------
  TextPlacement GetTextPlacement(const IDrawingContext* context) const override;
  void DrawGeometry(CAnnotationDrawer& drawer, IDrawingContext& context, bool text3D) override;
  int32_t Pick(IPicker& picker) override;
  // The placement, for 3D text or not.
  TextPlacement PlaceText(const IDrawingContext* context, bool text3D) const;

  // --- anchors and frame --------------------------------------------------------------------------
  const AnchorPoint& GetStartAnchor() const noexcept { return m_start; }
  const AnchorPoint& GetEndAnchor() const noexcept { return m_end; }
  void SetStartAnchor(const AnchorPoint& anchor);
  void SetEndAnchor(const AnchorPoint& anchor);
  CPoint3d GetStartPoint() const { return m_start.Evaluate(); }
  CPoint3d GetEndPoint() const { return m_end.Evaluate(); }

  const CUnitVector3d& GetNormal() const noexcept { return m_normal; }
  void SetNormal(const CUnitVector3d& normal);
  const CUnitVector3d& GetXAxis() const noexcept { return m_xAxis; }
  void SetXAxis(const CUnitVector3d& xAxis);
  int32_t GetAlignment() const noexcept { return m_alignment; }
  void SetAlignment(int32_t alignment);
  int32_t GetVerticalAlignment() const noexcept { return m_verticalAlignment; }
  void SetVerticalAlignment(int32_t alignment);
  double GetXPosition() const noexcept { return m_xPosition; }
  void SetXPosition(double x);
  double GetYPosition() const noexcept { return m_yPosition; }
  void SetYPosition(double y);
  // The Y position becomes the point's y in the frame.
  void SetYPositionThrough(const CPoint3d& point);
  // -1, 0 or 1 becomes the X position; other values are ignored.
  void SetHorizontalAlignment(int32_t side);
  // The sign of the X position.
  int32_t GetOffsetSide() const noexcept;

  // The frame: origin at the start point, z along the normal, x along what is measured.
  CTransformation3d GetFrame() const;
  // In the frame: the two measured points in the plane, the two ends of the dimension line, the
  // two measured points as they are.
  std::array<CPoint3d, 6> GetPoints() const;
  // In the frame: the middle of the dimension line, or one text height beyond the end the X
  // position names.
  CPoint3d GetTextPoint(const IDrawingContext* context) const;

 private:
  void SetAnchor(AnchorPoint& slot, const AnchorPoint& anchor);
  // The last notice made both points one: the dimension goes (never while the notice runs).
  void EraseWhenCollapsed();

  mutable AnchorPoint m_start;
  mutable AnchorPoint m_end;
  CUnitVector3d m_normal{0.0, 0.0, 1.0};
  CUnitVector3d m_xAxis{1.0, 0.0, 0.0};
  int32_t m_alignment = kAligned;
  double m_yPosition = 0.0;
  double m_xPosition = 0.0;
  int32_t m_verticalAlignment = 1;
};
