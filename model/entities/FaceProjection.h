#pragma once
// Read-only views of a face for many questions in a row: its vertices as 2D points in a frame of
// its plane (CFaceProjection2d), its loops as clippable lists of vertex records
// (CFaceLoopPolygons), and where a plane crosses it (CFacePlaneSection).

#include "BoundingBox2d.h"
#include "CrossingIntervals.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "Vector3d.h"
#include "ViewInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CEdge;
class CEdgeUse;
class CFace;
class CLoop;
class IDrawingContext;

// Codes against a projection: 0 no face, 1 inside, 2 on an edge, 4 on a vertex, 8 outside.
class CFaceProjection2d {
 public:
  // Empty: no face, origin (0, 0, 0), both axes (0, 0, 1).
  CFaceProjection2d() = default;
  explicit CFaceProjection2d(const CFace* face);

  void SetFace(const CFace* face);
  // Frame and points again from the face; the arrays are reused.
  void Rebuild();

  const CFace* GetFace() const noexcept { return m_face; }
  kestor::geometry::CPoint2d ToLocal(const kestor::geometry::CPoint3d& point) const;
  const std::vector<kestor::geometry::CPoint2d>& GetPoints() const noexcept { return m_points; }
  const kestor::geometry::CBoundingBox2d& GetBox() const noexcept { return m_box; }
  size_t GetLoopCount() const noexcept { return m_loopEnds.size(); }

  int32_t ClassifyPoint2d(const kestor::geometry::CPoint2d& point, bool outerOnly) const;
  int32_t ClassifyPoint(const kestor::geometry::CPoint3d& point) const;
  int32_t ClassifyPointOuter(const kestor::geometry::CPoint3d& point) const;
  // 0 no face, 5 apart, 3 a point on the other's boundary, 4 overlapping, 1 the other inside
  // this, 2 this inside the other.
  int32_t ClassifyProjection(const CFaceProjection2d& other, bool outerOnly) const;
  int32_t ClassifyFace(const CFace* face) const;
  // 0 undecided, 2 the loop inside this face enclosing none of its points, 3 the loop outside
  // surrounding all of them, 4 anything else.
  int32_t ClassifyLoop(const CFaceProjection2d& projection, const CLoop* loop, bool outerOnly) const;
  int32_t ClassifyLoop3d(const CLoop* loop, const kestor::geometry::CTransformation3d* transformation) const;

 private:
  // Points [begin, end) of loop i.
  std::pair<size_t, size_t> LoopRange(size_t i) const noexcept {
    return {i == 0 ? 0 : m_loopEnds[i - 1], m_loopEnds[i]};
  }
  const kestor::geometry::CPoint2d* LoopPoints(size_t i) const noexcept { return m_points.data() + LoopRange(i).first; }
  size_t LoopSize(size_t i) const noexcept { return LoopRange(i).second - LoopRange(i).first; }

  const CFace* m_face = nullptr;
  std::vector<kestor::geometry::CPoint2d> m_points;
  std::vector<size_t> m_loopEnds;
  kestor::geometry::CBoundingBox2d m_box;
  kestor::geometry::CPoint3d m_origin;
  kestor::geometry::CVector3d m_xAxis{0, 0, 1};
  kestor::geometry::CVector3d m_yAxis{0, 0, 1};
  // Scratch points of ClassifyLoop3d.
  mutable std::vector<kestor::geometry::CPoint2d> m_scratch;
};

// The smoothed normals at the corners of a component's faces (built with the vertex normals).
class IVertexNormals {
 public:
  virtual ~IVertexNormals() = default;
  // The normal at the use's corner; `fallback` (the face normal) where none is kept.
  virtual kestor::geometry::CVector3d GetVertexNormal(const CEdgeUse& use, const kestor::geometry::CVector3d& fallback) const = 0;
};

// One vertex of a loop polygon: position, normal and the edge that arrives at it (null for points
// made by clipping and for opening loops).
struct FaceVertexRecord {
  kestor::geometry::CPoint3d position;
  kestor::geometry::CVector3d normal;
  CEdge* edge = nullptr;
};

class CFaceLoopPolygons final : public ICutShape {
 public:
  CFaceLoopPolygons();
  CFaceLoopPolygons(const CFace* face, const IDrawingContext* context, bool outerOnly);
  CFaceLoopPolygons(const CFaceLoopPolygons&) = delete;
  CFaceLoopPolygons& operator=(const CFaceLoopPolygons&) = delete;
  ~CFaceLoopPolygons() override;

  void Fill(const CFace* face, const IDrawingContext* context, bool outerOnly);
  void AddLoop(const CLoop* loop, const kestor::geometry::CTransformation3d& transformation, const IVertexNormals* normals,
               bool reversed, bool withEdges);
  void SetLoopNormals(const CLoop* loop, const IVertexNormals* normals);
  void RefillWithNormals(const CFace* face, const IDrawingContext* context, const IVertexNormals* normals);

  // Keeps what lies on the positive side; `cut` tells whether a point was made.
  bool ClipByPlane(const kestor::geometry::CPlane3d& plane, bool& cut) override;
  // Over the outer loop: 0 all on the positive side, 1 both sides, 2 all negative (or none).
  int32_t SideOfPlane(const kestor::geometry::CPlane3d& plane) const;

  size_t GetNumLoops() const noexcept { return m_loopEnds.size(); }
  size_t GetNumVertices(size_t loop) const noexcept;
  const FaceVertexRecord& GetRecord(size_t loop, size_t index) const noexcept;
  const kestor::geometry::CVector3d& GetNormal(size_t loop, size_t index) const noexcept { return GetRecord(loop, index).normal; }
  CEdge* GetEdge(size_t loop, size_t index) const noexcept { return GetRecord(loop, index).edge; }
  // From the previous record (the loop's last for index 0) to the record; answers the record's edge.
  CEdge* GetSide(size_t loop, size_t index, kestor::geometry::CPoint3d& from, kestor::geometry::CPoint3d& to) const noexcept;
  const kestor::geometry::CPlane3d& GetPlane() const noexcept { return m_plane; }
  bool HasNormals() const noexcept { return m_hasNormals; }
  bool IsConvex() const noexcept { return m_convex; }
  const CFace* GetFace() const noexcept { return m_face; }

  // Gives both lists back to their pools.
  void Release();

 private:
  size_t LoopBegin(size_t loop) const noexcept { return loop == 0 ? 0 : m_loopEnds[loop - 1]; }
  void AppendOpenings(const CFace* face, const IDrawingContext* context, const IVertexNormals* normals, bool withEdges);

  std::vector<FaceVertexRecord> m_records;
  std::vector<uint32_t> m_loopEnds;
  bool m_hasNormals = false;
  bool m_convex = false;
  kestor::geometry::CPlane3d m_plane{0, 0, 1, 0};
  kestor::geometry::CVector3d m_normal{0, 0, 1};
  const CFace* m_face = nullptr;
};

// Where a plane crosses a face: the stretches of the intersection line inside the face.
class CFacePlaneSection {
 public:
  bool IntersectFace(const CFace* face, const kestor::geometry::CPlane3d& plane, const IDrawingContext* context);
  bool IntersectLoopPolygons(const CFaceLoopPolygons& polygons, const kestor::geometry::CPlane3d& plane);

  size_t GetNumSegments() const noexcept { return m_segments.size(); }
  const std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>& GetSegment(size_t i) const noexcept { return m_segments[i]; }

 private:
  bool Begin(const kestor::geometry::CPlane3d& host, const kestor::geometry::CPlane3d& plane);
  bool Finish();

  kestor::geometry::CLine3d m_line;
  kestor::geometry::CCrossingIntervals m_builder;
  std::vector<std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>> m_segments;
};
