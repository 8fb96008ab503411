/*
 * Describes the ways a point may be restricted while it is dragged: not at all, to a plane, line
 * or point, or only to a direction of travel. Callers work through the abstract base, asking
 * whether a position is allowed, projecting positions and displacements, or resolving a pick line.
 * The two parallel types restrict displacements but not positions, until CreateAt gives them a
 * point and yields the positioned type. Intersect narrows two constraints to one, with each
 * concrete type reading the public data of the others. That data is const, so a constraint can be
 * read freely but never changed after construction.
 */
#pragma once

#include "Line3d.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <memory>

namespace kestor::geometry {

// Where a point may go while geometry moves. Constraints are immutable; the operations that create
// one hand it to the caller.
class CMotionConstraint {
public:
  // Results are owned through pointers to this base, so deleting them needs a virtual destructor.
  virtual ~CMotionConstraint() = default;
  // Counts the independent directions of travel, from 3 for a free point down to 0 for a fixed
  // one. The parallel types count like their positioned counterparts, although they accept every
  // position.
  virtual int GetDegreesOfFreedom() const = 0;
  virtual bool IsOn(const CPoint3d& p) const = 0;
  virtual CPoint3d ProjectPoint(const CPoint3d& p) const = 0;
  // Keeps the part of a displacement that the constraint permits. It works on directions alone, so
  // the position of a line or plane has no effect.
  virtual CVector3d ProjectVector(const CVector3d& v) const = 0;
  // The allowed point picked by the line.
  virtual bool IntersectLine(const CLine3d& pick, CPoint3d& p) const = 0;
  // Moves x onto the line or plane through base with this constraint's direction or normal, as
  // picked; false, leaving x alone, when x already lies on it.
  virtual bool IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const = 0;
  // The same kind of constraint through the point.
  virtual std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const = 0;
  // What both allow, or null when they are incompatible. With parallel set, parallel lines and
  // planes leave their common direction free.
  virtual std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const = 0;

protected:
  // Construction and copying are protected, so code outside the hierarchy cannot slice a
  // constraint down to its base. The concrete types make copying public again, which Intersect
  // uses to return one of its operands.
  CMotionConstraint() = default;
  CMotionConstraint(const CMotionConstraint&) = default;
  CMotionConstraint& operator=(const CMotionConstraint&) = delete;
};

// Leaves positions and displacements as they are. It is the neutral operand of Intersect: combined
// with it, another constraint comes back as a copy.
class CMotionConstraintFree final : public CMotionConstraint {
public:
  CMotionConstraintFree() = default;
  CMotionConstraintFree(const CMotionConstraintFree&) = default;

  int GetDegreesOfFreedom() const override { return 3; }
  bool IsOn(const CPoint3d&) const override { return true; }
  CPoint3d ProjectPoint(const CPoint3d& p) const override { return p; }
  CVector3d ProjectVector(const CVector3d& v) const override { return v; }
  // A pick line alone does not single out a point in free space, so this fails and leaves the
  // output untouched.
  bool IntersectLine(const CLine3d&, CPoint3d&) const override { return false; }
  bool IntersectLineThrough(const CLine3d&, const CPoint3d&, CPoint3d&) const override { return false; }
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;
};

// Holds the point on one line with a fixed position. The direction must have unit length for the
// vector projection to scale correctly.
class CMotionConstraintOnLine final : public CMotionConstraint {
public:
  explicit CMotionConstraintOnLine(const CLine3d& l) : line(l) {}
  CMotionConstraintOnLine(const CPoint3d& p, const CUnitVector3d& direction) : line(p, direction) {}
  CMotionConstraintOnLine(const CMotionConstraintOnLine&) = default;

  int GetDegreesOfFreedom() const override { return 1; }
  bool IsOn(const CPoint3d& p) const override { return p.IsOnLine(line); }
  CPoint3d ProjectPoint(const CPoint3d& p) const override { return line.ClosestPoint(p); }
  // The dot product is the signed length along the line: with direction (1, 0, 0), (3, 4, 5)
  // becomes (3, 0, 0).
  CVector3d ProjectVector(const CVector3d& v) const override { return line.direction.Dot(v) * line.direction; }
  bool IntersectLine(const CLine3d& pick, CPoint3d& p) const override;
  bool IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const override;
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;

  const CLine3d line;
};

// Holds the point on one plane. The projections subtract a multiple of the normal, so they rely on
// a plane whose normal has unit length.
class CMotionConstraintOnPlane final : public CMotionConstraint {
public:
  explicit CMotionConstraintOnPlane(const CPlane3d& p) : plane(p) {}
  CMotionConstraintOnPlane(const CPoint3d& p, const CUnitVector3d& normal) : plane(FromPointNormal(p, normal)) {}
  CMotionConstraintOnPlane(const CMotionConstraintOnPlane&) = default;

  int GetDegreesOfFreedom() const override { return 2; }
  bool IsOn(const CPoint3d& p) const override { return p.IsOnPlane(plane); }
  CPoint3d ProjectPoint(const CPoint3d& p) const override { return plane.Project(p); }
  CVector3d ProjectVector(const CVector3d& v) const override;
  // Fails when the pick line runs parallel to the plane, and p then keeps its old value.
  bool IntersectLine(const CLine3d& pick, CPoint3d& p) const override { return plane.IntersectLine(pick, p); }
  bool IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const override;
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;

  const CPlane3d plane;

private:
  // Static because it runs in the initializer list, where the const plane has to receive its final
  // value; it cannot be filled in afterwards.
  static CPlane3d FromPointNormal(const CPoint3d& p, const CUnitVector3d& normal)
  {
    CPlane3d result;
    result.SetPointNormal(p, normal);
    return result;
  }
};

// Fixes the point completely: every position projects to the stored one and every displacement to
// zero.
class CMotionConstraintOnPoint final : public CMotionConstraint {
public:
  explicit CMotionConstraintOnPoint(const CPoint3d& p) : point(p) {}
  CMotionConstraintOnPoint(const CMotionConstraintOnPoint&) = default;

  int GetDegreesOfFreedom() const override { return 0; }
  bool IsOn(const CPoint3d& p) const override { return p.IsEqual(point, LengthTolerance); }
  CPoint3d ProjectPoint(const CPoint3d&) const override { return point; }
  CVector3d ProjectVector(const CVector3d&) const override { return {}; }
  // There is only one candidate, so the pick line plays no part.
  bool IntersectLine(const CLine3d&, CPoint3d& p) const override
  {
    p = point;
    return true;
  }
  bool IntersectLineThrough(const CLine3d&, const CPoint3d& base, CPoint3d& x) const override
  {
    // With no direction of travel, base itself is the only target.
    x = base;
    return true;
  }
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;

  const CPoint3d point;
};

// Restricts travel to one direction without saying where the line lies. Every position is
// therefore accepted and projects to itself, while displacements lose whatever is not along the
// direction.
class CMotionConstraintParallelToLine final : public CMotionConstraint {
public:
  explicit CMotionConstraintParallelToLine(const CUnitVector3d& d) : direction(d) {}
  CMotionConstraintParallelToLine(const CMotionConstraintParallelToLine&) = default;

  int GetDegreesOfFreedom() const override { return 1; }
  bool IsOn(const CPoint3d&) const override { return true; }
  CPoint3d ProjectPoint(const CPoint3d& p) const override { return p; }
  CVector3d ProjectVector(const CVector3d& v) const override { return direction.Dot(v) * direction; }
  // Without a position there is no line for the pick to meet; IntersectLineThrough supplies one
  // through base.
  bool IntersectLine(const CLine3d&, CPoint3d&) const override { return false; }
  bool IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const override;
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;

  const CUnitVector3d direction;
};

// Restricts travel to the directions of a plane whose position is left open, so any position is
// accepted and only the normal part of a displacement is removed.
class CMotionConstraintParallelToPlane final : public CMotionConstraint {
public:
  explicit CMotionConstraintParallelToPlane(const CUnitVector3d& n) : normal(n) {}
  CMotionConstraintParallelToPlane(const CMotionConstraintParallelToPlane&) = default;

  int GetDegreesOfFreedom() const override { return 2; }
  bool IsOn(const CPoint3d&) const override { return true; }
  CPoint3d ProjectPoint(const CPoint3d& p) const override { return p; }
  // Correct only for a unit normal; a longer one would take away too much.
  CVector3d ProjectVector(const CVector3d& v) const override { return v - normal * normal.Dot(v); }
  bool IntersectLine(const CLine3d&, CPoint3d&) const override { return false; }
  bool IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const override;
  std::unique_ptr<CMotionConstraint> CreateAt(const CPoint3d& p) const override;
  std::unique_ptr<CMotionConstraint> Intersect(const CMotionConstraint& other, bool parallel) const override;

  const CUnitVector3d normal;
};

}  // namespace kestor::geometry
