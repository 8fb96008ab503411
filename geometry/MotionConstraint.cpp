/*
 * Works out what two movement rules allow together, and moves points to where a pick line points
 * on a line or plane. Each Intersect finds the other operand's type by dynamic_cast, answers the
 * pairs it knows and hands the rest to the other object with the roles swapped. This ends after
 * one swap because for every pair of types at least one side has an answer; a new type that
 * neither side knows would send the two calls back and forth without end. Results are new objects,
 * even where one operand is simply copied, and null reports that the two do not combine.
 */
#include "MotionConstraint.h"

#include <utility>

namespace kestor::geometry {

namespace {

using Result = std::unique_ptr<CMotionConstraint>;

template <typename T, typename... Args>
Result Make(Args&&... args)
{
  return std::make_unique<T>(std::forward<Args>(args)...);
}

// x moved onto the line through base with direction d.
bool OntoLineThrough(const CLine3d& pick, const CPoint3d& base, const CUnitVector3d& d, CPoint3d& x)
{
  const CLine3d l(base, d);
  // Tested first, so that a point already on the line keeps its exact coordinates and the caller
  // learns that nothing moved.
  if (x.IsOnLine(l)) return false;
  CPoint3d onL, onPick;
  // The pick line need not cross l in space, so the target is the point of l nearest to it. When
  // there is no single closest pair, as with parallel lines, x drops onto l by the shortest way
  // instead.
  if (l.ClosestPoints(pick, onL, onPick))
    x = onL;
  else
    x = l.ClosestPoint(x);
  return true;
}

// x moved onto the plane through base with normal n.
bool OntoPlaneThrough(const CLine3d& pick, const CPoint3d& base, const CUnitVector3d& n, CPoint3d& x)
{
  CPlane3d plane;
  // The normal is stored unscaled, so n must have unit length for Project below to land on the
  // plane.
  plane.SetPointNormal(base, n);
  if (x.IsOnPlane(plane)) return false;
  CPoint3d hit;
  // A pick line parallel to the plane gives no hit, and x then moves along the normal: onto z = 0,
  // the point (3, 4, 5) goes to (3, 4, 0).
  if (plane.IntersectLine(pick, hit))
    x = hit;
  else
    x = plane.Project(x);
  return true;
}

}  // namespace

// Free

Result CMotionConstraintFree::CreateAt(const CPoint3d&) const { return Make<CMotionConstraintFree>(); }

Result CMotionConstraintFree::Intersect(const CMotionConstraint& other, bool parallel) const
{
  // Any other type treats a free operand as no restriction and returns a copy of itself.
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintFree>();
  return other.Intersect(*this, parallel);
}

// On a line

bool CMotionConstraintOnLine::IntersectLine(const CLine3d& pick, CPoint3d& p) const
{
  CPoint3d onPick;
  return line.ClosestPoints(pick, p, onPick);
}

bool CMotionConstraintOnLine::IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const
{
  return OntoLineThrough(pick, base, line.direction, x);
}

Result CMotionConstraintOnLine::CreateAt(const CPoint3d& p) const
{
  return Make<CMotionConstraintOnLine>(p, line.direction);
}

Result CMotionConstraintOnLine::Intersect(const CMotionConstraint& other, bool parallel) const
{
  if (const auto* m = dynamic_cast<const CMotionConstraintOnLine*>(&other)) {
    // Equal lines are handled before the parallel test; otherwise, with parallel set, they would
    // lose their position and keep only a direction.
    if (line == m->line) return Make<CMotionConstraintOnLine>(*m);
    if (parallel && line.direction.IsParallel(m->line.direction))
      return Make<CMotionConstraintParallelToLine>(line.direction);
    CPoint3d p, q;
    // Lines in space usually pass each other, so they count as meeting only when their closest
    // points agree within LengthTolerance. The x axis and a line along y at height 1 have closest
    // points 1 apart, which is no meeting at ordinary tolerances.
    if (line.ClosestPoints(m->line, p, q) && p.IsEqual(q, LengthTolerance)) return Make<CMotionConstraintOnPoint>(p);
    return nullptr;
  }
  if (const auto* d = dynamic_cast<const CMotionConstraintParallelToLine*>(&other)) {
    // A bare direction has no position to disagree with, so only the directions are compared.
    // Without parallel the line survives with its position.
    if (!line.direction.IsParallel(d->direction)) return nullptr;
    if (parallel) return Make<CMotionConstraintParallelToLine>(*d);
    return Make<CMotionConstraintOnLine>(*this);
  }
  if (const auto* p = dynamic_cast<const CMotionConstraintOnPoint*>(&other)) {
    if (p->point.IsOnLine(line)) return Make<CMotionConstraintOnPoint>(*p);
    return nullptr;
  }
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintOnLine>(*this);
  return other.Intersect(*this, parallel);
}

// On a plane

CVector3d CMotionConstraintOnPlane::ProjectVector(const CVector3d& v) const
{
  const CVector3d n = plane.Normal();
  // Removes the part of v along the normal, which needs a unit normal: with n = (0, 0, 1), (3, 4,
  // 5) becomes (3, 4, 0).
  return v - n * n.Dot(v);
}

bool CMotionConstraintOnPlane::IntersectLineThrough(const CLine3d& pick, const CPoint3d& base, CPoint3d& x) const
{
  CUnitVector3d n;
  n.x = plane.a;  // stored as it is: the plane's normal is already of unit length
  n.y = plane.b;
  n.z = plane.c;
  return OntoPlaneThrough(pick, base, n, x);
}

Result CMotionConstraintOnPlane::CreateAt(const CPoint3d& p) const
{
  CPlane3d through;
  through.SetPointNormal(p, plane.Normal());
  return Make<CMotionConstraintOnPlane>(through);
}

Result CMotionConstraintOnPlane::Intersect(const CMotionConstraint& other, bool parallel) const
{
  const CVector3d n = plane.Normal();
  if (const auto* s = dynamic_cast<const CMotionConstraintOnPlane*>(&other)) {
    // Orientation is ignored here, so a plane and its reverse count as the same one.
    if (plane.IsEqual(s->plane, false, LengthTolerance)) return Make<CMotionConstraintOnPlane>(*s);
    if (parallel && CUnitVector3d(n).IsParallel(s->plane.Normal()))
      return Make<CMotionConstraintParallelToPlane>(CUnitVector3d(n));
    CLine3d meet;
    // Distinct parallel planes fail here and end in null, unless parallel was set and the test
    // above already returned their shared normal.
    if (plane.IntersectPlane(s->plane, meet)) return Make<CMotionConstraintOnLine>(meet);
    return nullptr;
  }
  if (const auto* pp = dynamic_cast<const CMotionConstraintParallelToPlane*>(&other)) {
    if (!parallel) return nullptr;
    if (CUnitVector3d(n).IsParallel(pp->normal)) return Make<CMotionConstraintParallelToPlane>(*pp);
    // The cross product of the normals lies in both planes. It cannot vanish here because parallel
    // normals returned on the line before.
    return Make<CMotionConstraintParallelToLine>(CUnitVector3d(n.CrossProduct(pp->normal)));
  }
  if (const auto* l = dynamic_cast<const CMotionConstraintOnLine*>(&other)) {
    // Containment comes first: a line inside the plane is also perpendicular to the normal and
    // would otherwise be reduced to its direction.
    if (l->line.IsOnPlane(plane)) return Make<CMotionConstraintOnLine>(*l);
    if (parallel && l->line.direction.IsPerpendicular(n))
      return Make<CMotionConstraintParallelToLine>(l->line.direction);
    CPoint3d hit;
    if (l->line.IntersectPlane(plane, hit)) return Make<CMotionConstraintOnPoint>(hit);
    return nullptr;
  }
  if (const auto* d = dynamic_cast<const CMotionConstraintParallelToLine*>(&other)) {
    if (parallel && d->direction.IsPerpendicular(n)) return Make<CMotionConstraintParallelToLine>(*d);
    return nullptr;
  }
  if (const auto* p = dynamic_cast<const CMotionConstraintOnPoint*>(&other)) {
    if (p->point.IsOnPlane(plane)) return Make<CMotionConstraintOnPoint>(*p);
    return nullptr;
  }
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintOnPlane>(*this);
  return other.Intersect(*this, parallel);
}

// On a point

Result CMotionConstraintOnPoint::CreateAt(const CPoint3d& p) const { return Make<CMotionConstraintOnPoint>(p); }

Result CMotionConstraintOnPoint::Intersect(const CMotionConstraint& other, bool parallel) const
{
  if (const auto* q = dynamic_cast<const CMotionConstraintOnPoint*>(&other)) {
    if (point.IsEqual(q->point, LengthTolerance)) return Make<CMotionConstraintOnPoint>(*q);
    return nullptr;
  }
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintOnPoint>(*this);
  return other.Intersect(*this, parallel);
}

// Parallel to a line

bool CMotionConstraintParallelToLine::IntersectLineThrough(const CLine3d& pick, const CPoint3d& base,
                                                           CPoint3d& x) const
{
  return OntoLineThrough(pick, base, direction, x);
}

Result CMotionConstraintParallelToLine::CreateAt(const CPoint3d& p) const
{
  // Adding a point turns the bare direction into a positioned line, so the result is of another
  // type than this object.
  return Make<CMotionConstraintOnLine>(p, direction);
}

Result CMotionConstraintParallelToLine::Intersect(const CMotionConstraint& other, bool parallel) const
{
  if (const auto* e = dynamic_cast<const CMotionConstraintParallelToLine*>(&other)) {
    if (direction.IsParallel(e->direction)) return Make<CMotionConstraintParallelToLine>(*e);
    return nullptr;
  }
  // A direction says nothing about position, so it accepts any point and the point alone remains.
  if (const auto* q = dynamic_cast<const CMotionConstraintOnPoint*>(&other)) return Make<CMotionConstraintOnPoint>(*q);
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintParallelToLine>(*this);
  return other.Intersect(*this, parallel);
}

// Parallel to a plane

bool CMotionConstraintParallelToPlane::IntersectLineThrough(const CLine3d& pick, const CPoint3d& base,
                                                            CPoint3d& x) const
{
  return OntoPlaneThrough(pick, base, normal, x);
}

Result CMotionConstraintParallelToPlane::CreateAt(const CPoint3d& p) const
{
  return Make<CMotionConstraintOnPlane>(p, normal);
}

Result CMotionConstraintParallelToPlane::Intersect(const CMotionConstraint& other, bool parallel) const
{
  if (const auto* m = dynamic_cast<const CMotionConstraintParallelToPlane*>(&other)) {
    if (normal.IsParallel(m->normal)) return Make<CMotionConstraintParallelToPlane>(*m);
    // Two different plane directions share one line direction: normals (0, 0, 1) and (1, 0, 0)
    // give (0, 1, 0). The parallel case must return first, as its cross product has no direction.
    return Make<CMotionConstraintParallelToLine>(CUnitVector3d(normal.CrossProduct(m->normal)));
  }
  if (const auto* l = dynamic_cast<const CMotionConstraintOnLine*>(&other)) {
    // The line fits when it runs along the plane direction, wherever it lies; the result then
    // keeps its position.
    if (l->line.direction.IsPerpendicular(normal)) return Make<CMotionConstraintOnLine>(*l);
    return nullptr;
  }
  if (const auto* d = dynamic_cast<const CMotionConstraintParallelToLine*>(&other)) {
    if (d->direction.IsPerpendicular(normal)) return Make<CMotionConstraintParallelToLine>(*d);
    return nullptr;
  }
  if (const auto* q = dynamic_cast<const CMotionConstraintOnPoint*>(&other)) return Make<CMotionConstraintOnPoint>(*q);
  if (dynamic_cast<const CMotionConstraintFree*>(&other)) return Make<CMotionConstraintParallelToPlane>(*this);
  return other.Intersect(*this, parallel);
}

}  // namespace kestor::geometry
