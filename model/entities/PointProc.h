#pragma once
// Point procedures: callbacks that a loop's walk over its vertex positions feeds, so that boxes,
// extents and distances are gathered without collecting the points.

#include "BoundingBox3d.h"
#include "Line3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <cmath>

class CPointProc {
 public:
  virtual ~CPointProc() = default;
  // False stops the walk.
  virtual bool Apply(const kestor::geometry::CPoint3d& point) = 0;
};

// Grows a box by every point, transformed first when a transformation is set.
class CAccumulateExtents final : public CPointProc {
 public:
  explicit CAccumulateExtents(kestor::geometry::CBoundingBox3d* box,
                              const kestor::geometry::CTransformation3d* transformation = nullptr) noexcept
      : m_box(box), m_transformation(transformation) {}
  bool Apply(const kestor::geometry::CPoint3d& point) override {
    m_box->Add(m_transformation != nullptr ? m_transformation->TransformedPoint(point) : point);
    return true;
  }

 private:
  kestor::geometry::CBoundingBox3d* m_box;
  const kestor::geometry::CTransformation3d* m_transformation;
};

// The extents of the points along two axes, measured from the first point.
class CCornersProc final : public CPointProc {
 public:
  CCornersProc(const kestor::geometry::CVector3d& firstAxis, const kestor::geometry::CVector3d& secondAxis) noexcept
      : m_first{firstAxis.x, firstAxis.y, firstAxis.z}, m_second{secondAxis.x, secondAxis.y, secondAxis.z} {}
  bool Apply(const kestor::geometry::CPoint3d& point) override {
    if (!m_started) {
      m_origin = point;
      m_min1 = m_min2 = m_max1 = m_max2 = 0.0;
      m_started = true;
      return true;
    }
    const kestor::geometry::CVector3d d = point - m_origin;
    const double e1 = d.x * m_first[0] + d.y * m_first[1] + d.z * m_first[2];
    if (e1 < m_min1) {
      m_min1 = e1;
    } else if (e1 > m_max1) {
      m_max1 = e1;
    }
    const double e2 = d.x * m_second[0] + d.y * m_second[1] + d.z * m_second[2];
    if (e2 < m_min2) {
      m_min2 = e2;
    } else if (e2 > m_max2) {
      m_max2 = e2;
    }
    return true;
  }
  double GetWidth() const noexcept { return std::fabs(m_max1 - m_min1); }
  double GetHeight() const noexcept { return std::fabs(m_max2 - m_min2); }
  const kestor::geometry::CPoint3d& GetOrigin() const noexcept { return m_origin; }

 private:
  double m_first[3];
  double m_second[3];
  bool m_started = false;
  kestor::geometry::CPoint3d m_origin;
  double m_min1 = 0.0;
  double m_min2 = 0.0;
  double m_max1 = 0.0;
  double m_max2 = 0.0;
};

// The largest distance of the points from a line.
class CDistanceFromLineProc final : public CPointProc {
 public:
  explicit CDistanceFromLineProc(const kestor::geometry::CLine3d& line) noexcept : m_line(line) {}
  bool Apply(const kestor::geometry::CPoint3d& point) override {
    const double distance = point.DistanceToLine(m_line);
    if (distance > m_largest) m_largest = distance;
    return true;
  }
  double GetLargest() const noexcept { return m_largest; }

 private:
  kestor::geometry::CLine3d m_line;
  double m_largest = 0.0;
};
