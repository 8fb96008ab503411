#pragma once
// CSliceFaceBuilder: closes the cut segments of one component slice into cut faces. The segments
// become a clean planar arrangement (crossings split, coincident ends joined, duplicates and
// zero-length edges dropped, dangling edges ignored), its bounded regions are traced, enclosed
// outlines become holes, every other region of each nesting level is kept (even-odd fill) and the
// result is triangulated. Only point lists leave the builder: the arrangement is its own, so
// neither the model, nor undo, nor entity ids see it.

#include "Plane3d.h"
#include "Point3d.h"

#include <cstdint>
#include <vector>

class CSliceFaceBuilder {
 public:
  struct Segment {
    kestor::geometry::CPoint3d start;
    kestor::geometry::CPoint3d end;
    bool shown = true;
  };

  void AddShownSegment(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) {
    m_segments.push_back({a, b, true});
  }
  void AddShownSegment(double ax, double ay, double az, double bx, double by, double bz) {
    AddShownSegment({ax, ay, az}, {bx, by, bz});
  }
  void AddHiddenSegment(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) {
    m_segments.push_back({a, b, false});
  }
  void AddHiddenSegment(double ax, double ay, double az, double bx, double by, double bz) {
    AddHiddenSegment({ax, ay, az}, {bx, by, bz});
  }

  // Builds the faces in the plane: fills the triangles (points in threes) and the open ends.
  bool Build(const kestor::geometry::CPlane3d& plane);

  const std::vector<Segment>& GetSegments() const noexcept { return m_segments; }
  const std::vector<kestor::geometry::CPoint3d>& GetTriangles() const noexcept { return m_triangles; }
  const std::vector<kestor::geometry::CPoint3d>& GetOpenEnds() const noexcept { return m_openEnds; }

 private:
  std::vector<Segment> m_segments;
  std::vector<kestor::geometry::CPoint3d> m_triangles;
  std::vector<kestor::geometry::CPoint3d> m_openEnds;
};
