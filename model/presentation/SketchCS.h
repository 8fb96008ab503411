#pragma once
// CSketchCS: the drawing axes, an origin and three axis directions that define the coordinate
// system the user draws in. The model owns one (which knows its model), scenes hold copies. A
// drawing element without material or layer, drawn and picked as three lines through the origin.

#include "DrawingElement.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"

#include <cstdint>

class CSketchCS : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(CSketchCS)

 public:
  using CPoint3d = kestor::geometry::CPoint3d;
  using CVector3d = kestor::geometry::CVector3d;
  using CUnitVector3d = kestor::geometry::CUnitVector3d;
  using CTransformation3d = kestor::geometry::CTransformation3d;

  CSketchCS();
  CSketchCS(const CPoint3d& origin, const CVector3d& x, const CVector3d& y, const CVector3d& z);
  // The drawing-element part, origin and axes; no owning model.
  CSketchCS(const CSketchCS& other);
  CSketchCS& operator=(const CSketchCS&) = delete;
  ~CSketchCS() override;

  // --- entity and drawing-element slots --------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Only rigid, unmirrored transformations move the axes.
  void Transform(const CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  // After the drawing element's exchange, origin and axes swap, nothing marked.
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  // The hidden flag alone.
  bool IsHiddenInContext(const IDrawingContext* context) const override;
  // In point picking, the points of the axis lines nearest the pick ray, X, Y then Z.
  int32_t Pick(IPicker& picker) override;
  bool CanHaveMaterial() const override;
  // Nothing is removed.
  bool RemoveFromComponent(CComponentBase* component) override;

  // The smallest distance from the view's eye to the points of the axis lines nearest its line
  // of sight, in both outputs; false (both 0) when every axis is parallel to it.
  bool DistanceToRay(const IEyeProvider& view, double& distance, double& sameDistance) const;

  // --- axes ------------------------------------------------------------------------------------
  void SetOwningModel(CModelContext* model) noexcept { m_model = model; }
  CModelContext* GetOwningModel() const noexcept { return m_model; }

  const CPoint3d& GetOrigin() const noexcept { return m_origin; }
  const CUnitVector3d& GetXAxis() const noexcept { return m_xAxis; }
  const CUnitVector3d& GetYAxis() const noexcept { return m_yAxis; }
  const CUnitVector3d& GetZAxis() const noexcept { return m_zAxis; }
  // YAxis for 1, ZAxis for 2, XAxis otherwise.
  const CUnitVector3d& GetAxis(int32_t index) const noexcept;

  // Copies origin and axes; nothing is marked changed.
  void CopyAxes(const CSketchCS& other);
  // These mark the entity changed, then store (each axis normalised).
  void Set(const CPoint3d& origin, const CVector3d& x, const CVector3d& y, const CVector3d& z);
  void SetOrigin(const CPoint3d& origin);
  void SetXAxis(const CVector3d& axis);
  void SetYAxis(const CVector3d& axis);
  void SetZAxis(const CVector3d& axis);
  void SetFromTransformation(const CTransformation3d& transformation);
  // Marks changed; the origin and the world axes.
  void Reset();
  // Moves the origin along the axes, then turns about the new origin's X, Y and Z axes (radians;
  // turns below 0.001 are skipped).
  void Offset(double dx, double dy, double dz, double rx, double ry, double rz);

  CTransformation3d GetTransformation() const;
  CTransformation3d GetTransformationAt(const CPoint3d& point) const;
  // z = the normal, x = unit(A x n) with A the Z axis (the Y axis when n is parallel to it).
  CTransformation3d GetTransformationForNormal(const CPoint3d& point, const CVector3d& normal) const;
  kestor::geometry::CPlane3d GetXYPlane() const;

 private:
  // Gives back a material use and drops the layer that a record or a copy brought.
  void DropMaterialAndLayer();

  CPoint3d m_origin{0.0, 0.0, 0.0};
  CUnitVector3d m_xAxis{1.0, 0.0, 0.0};
  CUnitVector3d m_yAxis{0.0, 1.0, 0.0};
  CUnitVector3d m_zAxis{0.0, 0.0, 1.0};
  CModelContext* m_model = nullptr;
};
