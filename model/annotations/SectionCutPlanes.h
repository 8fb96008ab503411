#pragma once
// CSectionCutPlanes: the section planes in force at the current depth of component nesting, each
// expressed in the coordinates of the instance being entered, with clipping and containment
// tests against all of them at once. Drawing, picking and slicing keep one while they walk.

#include "BoundedLine3d.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "ViewInterfaces.h"

#include <cstdint>
#include <vector>

class CSectionPlane;


class CSectionCutPlanes final : public ISectionCuts {
 public:
  struct Entry {
    const CSectionPlane* sectionPlane = nullptr;  // not owned
    // The plane mapped into each nested instance entered since the entry was pushed.
    std::vector<kestor::geometry::CPlane3d> transformed;
  };

  // Results of ClassifyPoints.
  enum PointsClass : int32_t { kAllKept = 0, kSomeKept = 1, kAllRemoved = 2 };
  // Only the first six active entries appear in a mask.
  static constexpr int kMaskEntries = 6;

  CSectionCutPlanes();

  bool IsOff() const noexcept { return m_off; }
  void SetOff(bool off) noexcept { m_off = off; }
  bool IsExcludingInnermost() const noexcept { return m_excludeInnermost; }
  void SetExcludeInnermost(bool exclude) noexcept { m_excludeInnermost = exclude; }
  const std::vector<Entry>& GetEntries() const noexcept { return m_entries; }
  // The entries that take part in the tests.
  std::size_t GetEntryCount() const noexcept override { return m_entries.size(); }
  std::size_t GetActiveCount() const noexcept override;

  // --- upkeep --------------------------------------------------------------------------------------
  void Push(const CSectionPlane* sectionPlane);
  void Pop();
  // Maps every entry's current plane into the coordinates of an instance with that placement.
  void PushTransform(const kestor::geometry::CTransformation3d& instanceTransformation);
  void PopTransform();
  // The last transformed plane, else the section plane's own plane.
  static kestor::geometry::CPlane3d CurrentPlane(const Entry& entry);

  // --- tests (all pass while off) ------------------------------------------------------------------
  bool ContainsPoint(const kestor::geometry::CPoint3d& point) const override;
  bool ClipBoundedLine(kestor::geometry::CBoundedLine3d& line) const override;
  bool ClipSegment(kestor::geometry::CPoint3d& a, kestor::geometry::CPoint3d& b) const override;
  // A closed polygon; true also when no entry is active.
  bool ClipPolygon(std::vector<kestor::geometry::CPoint3d>& polygon) const override;
  bool TestShape(ICutShape& shape, bool& cut) const override;
  int32_t ClassifyPoints(const std::vector<kestor::geometry::CPoint3d>& points) const;
  // With `shifted`, each plane is first moved 0.001 towards its kept side, so that geometry lying
  // in the plane is removed.
  void ClipTriangles(const std::vector<kestor::geometry::CPoint3d>& triangles,
                     std::vector<kestor::geometry::CPoint3d>& result, bool shifted) const override;

  // --- masks (0 while off) -------------------------------------------------------------------------------
  uint32_t CoplanarMask(const kestor::geometry::CPlane3d& plane) const override;
  uint32_t SegmentOnPlaneMask(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) const;
  uint32_t PointOnPlaneMask(const kestor::geometry::CPoint3d& point) const;
  uint32_t LineOnPlaneMask(const kestor::geometry::CLine3d& line) const;

 private:
  template <class Test>
  uint32_t Mask(Test&& test) const;

  bool m_off = false;
  bool m_excludeInnermost = false;
  std::vector<Entry> m_entries;
};

// One plane of the stack's line clip: false when nothing of the line is left.
bool ClipBoundedLineByPlane(kestor::geometry::CBoundedLine3d& line, const kestor::geometry::CPlane3d& plane);
