#pragma once
// CArcCurve: a curve whose chain stands for a circular arc or a full circle. It keeps the arc
// beside the chain, so that radius, centre, angles and length come from the arc, and re-fits the
// arc whenever the chain changes.

#include "Arc3d.h"
#include "SlabPool.h"
#include "Curve.h"

#include <cstdint>

class CComponentBase;
class COctreeBase;

class CArcCurve : public CCurve {
  PD_DECLARE_PERSISTENT_CLASS(CArcCurve)
  PD_DECLARE_POOLED_ALLOCATION(CArcCurve)

 public:
  // Centre and axes zero, normal (0, 0, 1), angles 0 and 2 pi.
  CArcCurve() = default;
  CArcCurve(const kestor::geometry::CPoint3d& center, const kestor::geometry::CVector3d& xAxis,
            const kestor::geometry::CVector3d& normal, double startAngle, double endAngle);
  CArcCurve(const CArcCurve& other) = default;

  void Serialize(kestor::mfc::CArchive& archive) override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  uint32_t GetDirectionOfEdge(const CEdge* edge) const override;
  bool IsClosed(bool loose) const override;
  bool GetQuarterPoints(kestor::geometry::CPoint3d (&points)[4]) const override;
  bool AreFacesInPlane() const override;
  void UpdateGeometry(bool closeFlag, bool takeRadius) override;
  void FitThroughPoint(const kestor::geometry::CPoint3d& point) override;
  double ResizeThroughPoint(const kestor::geometry::CPoint3d& directionPoint, const kestor::geometry::CPoint3d& point) override;
  void MoveVertex(CVertex* vertex, const kestor::geometry::CPoint3d& oldPosition,
                  const kestor::geometry::CPoint3d& newPosition) override;
  double GetLength() const override;
  bool GetMidpoint(kestor::geometry::CPoint3d& point) const override;
  bool IsPointOnCurve(const kestor::geometry::CPoint3d& point) const override;
  bool IsArcCurve() const override;
  kestor::geometry::CPlane3d GetPlane() const override;
  kestor::geometry::CVector3d GetNormal() const override;
  CCurve* NewEmptyOfSameKind() const override;
  const kestor::geometry::CArc3d* GetArc() const override { return &m_arc; }

  kestor::geometry::CArc3d& Arc() noexcept { return m_arc; }
  // The point carried onto the chain along the ray from the centre; false at the centre or when
  // the ray meets no segment.
  bool ProjectToEdges(const kestor::geometry::CPoint3d& point, kestor::geometry::CPoint3d& out) const;
  // A new arc curve of `count` new edges from angle t to angle v, its vertices shared through
  // the octree and its edges added to the component; null for equal end points.
  CArcCurve* MakePiece(double t, double v, int32_t count, CComponentBase* component, COctreeBase& octree) const;
  // Every edge of the vertex in the arc's plane, other than the arc's own, runs along the tangent.
  bool IsTangentAt(const CVertex* vertex) const;

 private:
  // The arc through the chain's end vertices and `through`; the inner vertices at equal angles.
  bool RefitThrough(const kestor::geometry::CPoint3d& through);
  // Places the first n - 1 vertices at equal steps of a whole turn.
  void PlaceAroundCircle();

  kestor::geometry::CArc3d m_arc;
};
