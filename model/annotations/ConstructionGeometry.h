#pragma once
// Guides: construction geometry that the user places to measure and align against. Guide lines
// (CConstructionLine) are finite or infinite and drawn with a dash pattern; guide points
// (CConstructionPoint) may be drawn as a line from a second point. Guides never carry a material
// and are not drawn while the rendering options hide construction geometry.

#include "BoundedLine3d.h"
#include "DrawingElement.h"
#include "Line3d.h"
#include "LineProvider.h"
#include "Point3d.h"
#include "LineStipple.h"

#include <cstdint>

class CConstructionGeometry : public CDrawingElement {
  PD_DECLARE_PERSISTENT_CLASS(CConstructionGeometry)

 public:
  CConstructionGeometry() = default;
  CConstructionGeometry(const CConstructionGeometry& other) = default;
  CConstructionGeometry& operator=(const CConstructionGeometry&) = delete;
  ~CConstructionGeometry() override;

  // The drawing-element part; a material that the record named is dropped.
  void Serialize(kestor::mfc::CArchive& archive) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassConstructionGeometry; }
  bool CanHaveMaterial() const override { return false; }
  // False also while the context's options hide construction geometry.
  bool IsVisibleInContext(const IDrawingContext* context) const override;

  // Moves the guide: the line's origin, or the point.
  virtual void SetPosition(const kestor::geometry::CPoint3d& position);
};

class CConstructionLine : public CConstructionGeometry, public ILineProvider {
  PD_DECLARE_PERSISTENT_CLASS(CConstructionLine)

 public:
  // The z axis through the origin, unbounded both ways.
  CConstructionLine();
  // The finite guide from p to q.
  CConstructionLine(const kestor::geometry::CPoint3d& p, const kestor::geometry::CPoint3d& q);
  // The infinite guide along the line.
  explicit CConstructionLine(const kestor::geometry::CLine3d& line);
  explicit CConstructionLine(const kestor::geometry::CBoundedLine3d& line);
  CConstructionLine(const CConstructionLine& other);
  ~CConstructionLine() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // Origin and direction move; the bounds stay.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassConstructionLine; }
  void SetPosition(const kestor::geometry::CPoint3d& position) override;

  // Origin and direction.
  void GetLine(kestor::geometry::CLine3d& line) const override { line = m_line; }
  // A bounded guide adds its ends, an unbounded one its origin.
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  // Both distances: from the eye to the eye line's point nearest the unbounded guide line; false
  // when they are parallel.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  int32_t Pick(IPicker& picker) override;
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;

  const kestor::geometry::CBoundedLine3d& GetBoundedLine() const noexcept { return m_line; }
  bool IsInfinite() const noexcept { return !m_line.IsStartBounded() && !m_line.IsEndBounded(); }
  // Becomes that line, unbounded both ways.
  void SetLine(const kestor::geometry::CLine3d& line);
  const CStippleBits& GetStipple() const noexcept { return m_stipple; }
  void SetStipple(const CStippleBits& stipple);

  // The point of the guide nearest the pick line when it lies on it, no farther back than
  // 0.001 and, for a bounded pick line, no farther than 0.001 past its end.
  bool HitPoint(const kestor::geometry::CBoundedLine3d& pick, kestor::geometry::CPoint3d& point) const;

 private:
  kestor::geometry::CBoundedLine3d m_line;
  CStippleBits m_stipple;
};

class CConstructionPoint : public CConstructionGeometry, public IPointProvider {
  PD_DECLARE_PERSISTENT_CLASS(CConstructionPoint)

 public:
  CConstructionPoint() = default;
  explicit CConstructionPoint(const kestor::geometry::CPoint3d& position) : m_position(position) {}
  // Drawn as a line from `from` to the point.
  CConstructionPoint(const kestor::geometry::CPoint3d& position, const kestor::geometry::CPoint3d& from)
      : m_position(position), m_fromPosition(from), m_displayAsLine(true) {}
  CConstructionPoint(const CConstructionPoint& other);
  ~CConstructionPoint() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassConstructionPoint; }
  void SetPosition(const kestor::geometry::CPoint3d& position) override;

  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  // Both distances: from the eye to the point.
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  int32_t Pick(IPicker& picker) override;
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;
  // The position when it lies on the pick line (see CConstructionLine::HitPoint).
  bool HitPoint(const kestor::geometry::CBoundedLine3d& pick, kestor::geometry::CPoint3d& point) const;

  const kestor::geometry::CPoint3d& GetPosition() const noexcept { return m_position; }
  kestor::geometry::CPoint3d GetProvidedPoint() const override { return m_position; }
  const kestor::geometry::CPoint3d& GetFromPosition() const noexcept { return m_fromPosition; }
  bool IsDisplayedAsLine() const noexcept { return m_displayAsLine; }

 private:
  kestor::geometry::CPoint3d m_position;
  kestor::geometry::CPoint3d m_fromPosition;
  bool m_displayAsLine = false;
};
