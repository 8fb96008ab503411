#pragma once
// CFaceTesselator: feeds a face's loops, and optionally the openings cut into it, to the polygon
// tessellator as one polygon about the face normal; subclasses receive the triangles.
//
// Cost: the tessellator sweeps the projected contours, O(n log n) for n points plus, at every
// point where the boundary turns back against the sweep, a walk over the edges the sweep line
// crosses at that moment. Ordinary faces (convex, with holes, L and U shapes) stay n log n; only
// a face with many teeth lined up across the sweep grows towards n times the number of teeth.

#include "Tesselator.h"

class CFace;
class IDrawingContext;

class CFaceTesselator : public kestor::geometry::Tesselator::Callback {
 public:
  explicit CFaceTesselator(const CFace* face) noexcept : m_face(face) {}
  ~CFaceTesselator() override = default;

  void VertexData(const double /*data*/[3]) override {}
  void EdgeFlag(bool /*boundary*/) override {}
  void End() override {}

  // Loops in order (outer first), each use's start vertex; with data, each point carries the
  // face's normal at that corner (the smoothed vertex normal where the component keeps them).
  // With openings, the opening loops of the face for the context become holes. False without a
  // face or when the tessellator reported an error (the triangles already delivered stay).
  bool Tesselate(const IDrawingContext* openingContext, bool withOpenings, bool withData);

  const CFace* GetFace() const noexcept { return m_face; }

 protected:
  const CFace* m_face;
};
