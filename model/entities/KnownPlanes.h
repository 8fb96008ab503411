#pragma once
// While a component merges its coplanar faces no vertex moves. A face shown to have every vertex
// on its plane, its outer loop turning counter-clockwise about the normal, carries the known-plane
// pass mark and keeps that plane through the merges it survives: a merge then tests only the
// vertices the absorbed face brings instead of fitting the grown face again.

class CFace;
class CLoop;
class CEdge;

namespace known_planes {

// Open while a merge pass runs; marks count only then.
class Scope {
 public:
  Scope() noexcept;
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};

bool IsOpen() noexcept;
bool IsKnown(const CFace& face) noexcept;
void Forget(CFace& face) noexcept;

// Both faces lie on the plane of one of them that is known (learnt here with one walk if need
// be), the smaller face tested against the larger one's plane: all loops, or the outer loops
// only. False says only that this was not shown.
bool ShareKnownPlane(CFace& a, CFace& b, bool outerOnly);

// Whether `face` (known) keeps its plane when `loop` of it absorbs `absorbed` of `other` across
// `edge`: every vertex of the other face lies on the plane, and where the outer loop grows the
// absorbed ring adds area in the outer loop's own sense.
bool KeepsPlaneThroughMerge(const CFace& face, const CFace& other, const CLoop& loop, const CLoop& absorbed,
                            const CEdge& edge);

}  // namespace known_planes
