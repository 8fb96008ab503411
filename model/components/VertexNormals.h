#pragma once
// Smoothed vertex normals. A surface of flat faces joined by smooth edges is shaded as one curved
// surface: every corner of a face (an edge use and its start vertex) can carry the angle-weighted
// average of the normals of the faces around the vertex that are joined to it across smooth
// edges. A component keeps them in one cache; each edge use holds an index into it (0 not
// computed, -1 the face normal applies, n >= 1 the n-th entry). The cache is never stored: it is
// built when first asked for and stays until the component is reset or erased.

#include "FaceProjection.h"
#include "Vector3d.h"

#include <cstdint>
#include <vector>

class CComponent;
class CEdgeUse;
class CFace;

struct VertexNormalCache final : IVertexNormals {
  // Unit vectors, one per smoothed fan.
  std::vector<kestor::geometry::CVector3d> normals;
  // Built for the component's current geometry.
  bool valid = false;
  // While set a build leaves the cache invalid.
  bool hold = false;

  kestor::geometry::CVector3d GetVertexNormal(const CEdgeUse& use,
                                              const kestor::geometry::CVector3d& fallback) const override;
};

// One corner of a fan around a vertex: a use that starts at the vertex, and whether its face is
// oriented like the face of the corner the walk started from.
struct VertexFanEntry {
  CEdgeUse* use = nullptr;
  bool same = true;
};
using VertexFan = std::vector<VertexFanEntry>;

// One guard for both directions of a fan walk, so that a damaged ring ends.
inline constexpr uint32_t kMaxVertexFanSteps = 1000;

// Answers of WalkVertexFan.
enum VertexFanEnd : int32_t {
  kFanClosed = 0,          // back at the start, or the guard ran out going forward
  kFanGuardedBack = 1,     // the guard ran out going back
  kFanOpen = 2,            // stopped by an edge at both ends
};

// Nothing while the cache is valid; otherwise the marks are reset and every face with a smooth
// edge gets its normals, in the component's entity order.
void BuildVertexNormals(VertexNormalCache& cache, CComponent& component);
// The corners of the face (face edge-use order) that have no index yet.
void ComputeFaceVertexNormals(VertexNormalCache& cache, CFace& face);
void ComputeUseVertexNormal(VertexNormalCache& cache, CEdgeUse& use);
// Entry i of the use's index, turned to the side of `fallback`; `fallback` without one.
kestor::geometry::CVector3d GetVertexNormal(const VertexNormalCache& cache, const CEdgeUse& use,
                                            const kestor::geometry::CVector3d& fallback);
// With the normal of the use's face as the fallback.
kestor::geometry::CVector3d GetVertexNormal(const VertexNormalCache& cache, const CEdgeUse& use);

// The corners around the use's start vertex joined to it across smooth edges of two uses, in
// order around the vertex.
int32_t WalkVertexFan(CEdgeUse& use, VertexFan& fan);
// Writes the indices of the fan's uses (and appends the fan's normal to the cache where a corner
// needs it); `end` is the walk's answer.
void ComputeFanNormal(VertexNormalCache& cache, const VertexFan& fan, int32_t end);
