#pragma once
// CPolyline3d: an open chain of points drawn as connected segments, with no faces and no topology
// of its own. Exploding it turns it into ordinary edges merged into the surrounding geometry.

#include "DrawingElement.h"
#include "Point3d.h"
#include "PolylineExplodeTarget.h"

#include <cstdint>
#include <vector>

class CEntitySet;

class CPolyline3d : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(CPolyline3d)

 public:
  CPolyline3d() = default;
  // Room for that many points.
  explicit CPolyline3d(std::size_t capacity);
  CPolyline3d(const CPolyline3d& other);
  CPolyline3d& operator=(const CPolyline3d&) = delete;
  ~CPolyline3d() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassPolyline3d; }
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  // The distance from the eye to the nearest point of the segments seen along the eye line.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  int32_t Pick(IPicker& picker) override;
  // ExplodeInto without a result set.
  void Explode(IDrawingContext* context) override;
  bool CanExplode() const override { return true; }

  std::size_t GetNumPoints() const noexcept { return m_points.size(); }
  const std::vector<kestor::geometry::CPoint3d>& GetPoints() const noexcept { return m_points; }
  void AddPoint(const kestor::geometry::CPoint3d& point);
  // Replaces the last point, or appends the first.
  void SetLastPoint(const kestor::geometry::CPoint3d& point);
  void Clear();

  // Turns the points into vertices and edges of the parent component, merged with its geometry;
  // the new entities also go into `result` when given. The polyline stays.
  void ExplodeInto(CEntitySet* result);

 private:
  std::vector<kestor::geometry::CPoint3d> m_points;
};
