/*
 * Remembers on a face, as a mark bit, that its stored plane has been checked against its vertices,
 * and answers from that whether two faces share a plane or a merge keeps it. The marks count only
 * while a Scope is open on the thread. ShareKnownPlane sets them through Learn, and
 * KeepsPlaneThroughMerge only reads them. A marked face is not measured again, so Forget has to
 * follow any change to its geometry or plane.
 */
#include "KnownPlanes.h"

#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "Plane3d.h"
#include "Tolerance.h"

#include <cmath>
#include <cstdint>

namespace known_planes {
namespace {

// A count, so that closing an inner scope leaves the outer one in force.
thread_local int t_openScopes = 0;

constexpr uint32_t kMark = CDrawingElement::kKnownPlaneMark;

bool LoopLiesOn(const CLoop& loop, const kestor::geometry::CPlane3d& plane) {
  bool on = true;
  loop.ForEachVertexPosition([&](const kestor::geometry::CPoint3d& p) {
    on = std::fabs(plane.Value(p)) <= kestor::geometry::LengthTolerance;
    // The result is that of the last vertex visited, so the walk has to stop at the first false. A
    // loop without vertices counts as lying on the plane.
    return on;
  });
  return on;
}

// Loop 0 is taken as the outer one; null loops are passed over.
bool LiesOn(const CFace& face, const kestor::geometry::CPlane3d& plane, bool outerOnly) {
  const int32_t loops = outerOnly ? 1 : face.GetNumLoops();
  for (int32_t i = 0; i < loops; ++i) {
    const CLoop* loop = face.GetLoop(i);
    if (loop != nullptr && !LoopLiesOn(*loop, plane)) return false;
  }
  return true;
}

bool Learn(CFace& face) {
  if (IsKnown(face)) return true;
  const CLoop* outer = face.GetOuterLoop();
  if (outer == nullptr) return false;
  const kestor::geometry::CPlane3d& plane = face.GetPlane();
  const double length = plane.Normal().Length();
  // Plane values are distances, comparable with the length tolerance, only for a unit normal. The
  // negated form also turns away a NaN length.
  if (!(std::fabs(length - 1.0) < 1e-9)) return false;
  // All loops are measured, holes included, and the outer ring must run counter-clockwise about
  // the normal, so a mark vouches for the plane's side as well.
  if (!LiesOn(face, plane, false) || !outer->IsCounterClockwise(plane.Normal())) return false;
  face.SetPassMarks(kMark, kMark);
  return true;
}

// Steps through a face's rings one use at a time.
class UseCursor {
 public:
  UseCursor(const CFace& face, bool outerOnly) : m_face(face), m_loops(outerOnly ? 1 : face.GetNumLoops()) {
    Enter();
  }
  bool Done() const noexcept { return m_use == nullptr; }
  // Must not be called once Done. A ring ends at a null or self-linked next use or on return to
  // its first use; the step limit ends a ring that never comes back to it.
  void Step() {
    CEdgeUse* next = m_use->GetNext();
    if (next == nullptr || next == m_use || next == m_first || ++m_steps > CEdge::kMaxRingWalk) {
      ++m_loop;
      Enter();
    } else {
      m_use = next;
    }
  }

 private:
  // Passes over null and empty loops. When none is left, the current use stays null, which is what
  // Done tests.
  void Enter() {
    m_use = nullptr;
    for (; m_loop < m_loops; ++m_loop) {
      const CLoop* loop = m_face.GetLoop(m_loop);
      m_first = loop != nullptr ? static_cast<CEdgeUse*>(loop->GetFirstEdgeUse()) : nullptr;
      if (m_first != nullptr) {
        m_use = m_first;
        m_steps = 0;
        return;
      }
    }
  }
  const CFace& m_face;
  int32_t m_loops;
  int32_t m_loop = 0;
  CEdgeUse* m_first = nullptr;
  CEdgeUse* m_use = nullptr;
  uint32_t m_steps = 0;
};

// True when `a` has no more uses than `b`; costs the smaller count.
bool NoLargerThan(const CFace& a, const CFace& b, bool outerOnly) {
  UseCursor x(a, outerOnly);
  UseCursor y(b, outerOnly);
  // Both cursors move in lockstep: 4 uses against 1000 end after 4 steps. Equal counts finish
  // together and give true.
  while (!x.Done() && !y.Done()) {
    x.Step();
    y.Step();
  }
  return x.Done();
}

}  // namespace

Scope::Scope() noexcept { ++t_openScopes; }
Scope::~Scope() { --t_openScopes; }

bool IsOpen() noexcept { return t_openScopes > 0; }

bool IsKnown(const CFace& face) noexcept { return IsOpen() && (face.GetPassMarks() & kMark) != 0; }

void Forget(CFace& face) noexcept { face.SetPassMarks(kMark, 0); }

// Measures the face with fewer uses against the plane of the larger one. If only the smaller face
// could be marked the answer is false, so false means not established rather than not coplanar.
bool ShareKnownPlane(CFace& a, CFace& b, bool outerOnly) {
  if (!IsOpen() || &a == &b) return false;
  Learn(a);
  Learn(b);
  const bool aSmaller = NoLargerThan(a, b, outerOnly);
  const CFace& small = aSmaller ? a : b;
  const CFace& large = aSmaller ? b : a;
  if (IsKnown(large)) return LiesOn(small, large.GetPlane(), outerOnly);
  return false;
}

bool KeepsPlaneThroughMerge(const CFace& face, const CFace& other, const CLoop& loop, const CLoop& absorbed,
                            const CEdge& edge) {
  if (!IsKnown(face) || !LiesOn(other, face.GetPlane(), false)) return false;
  // Merging into a hole leaves the outer ring, whose direction the mark covers, as it was.
  if (!loop.IsOuter()) return true;
  if (!absorbed.IsOuter()) return false;
  const auto* mine = static_cast<const CEdgeUse*>(edge.FindEdgeUseInLoop(&loop));
  const auto* theirs = static_cast<const CEdgeUse*>(edge.FindEdgeUseInLoop(&absorbed));
  if (mine == nullptr || theirs == nullptr) return false;
  // The merge turns the absorbed ring round when both uses run the same way.
  double area = absorbed.GetSignedArea(face.GetPlane().Normal());
  // For example, an absorbed ring of signed area -6 counts as 6 when both uses run the same way,
  // and the plane is kept; with opposite uses it stays -6 and the answer is false.
  if (mine->IsReversed() == theirs->IsReversed()) area = -area;
  return area > 0;
}

}  // namespace known_planes
