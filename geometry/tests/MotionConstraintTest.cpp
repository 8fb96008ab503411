/*
 * Checks the constraints that limit a moving point to a point, line, plane or direction, or leave
 * it free. Intersecting two of them returns a newly owned constraint, or null when they cannot be
 * combined, and the tests identify the result by its dynamic type. The flag passed along decides
 * how parallel cases end, for instance whether two separate parallel lines still leave their
 * common direction. Later tests cover projecting points and vectors, following a pick line, and
 * placing a constraint at a new position.
 */
#include "MotionConstraint.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestor::geometry {
namespace motion_constraint_test {

using Ptr = std::unique_ptr<CMotionConstraint>;

// Gives null both for an empty pointer and for a constraint of another kind, so a single check
// covers both. The result is borrowed and is valid only while the owning pointer lives.
template <typename T>
const T* As(const Ptr& p)
{
  return dynamic_cast<const T*>(p.get());
}

// A template so that points and vectors, which are different types, can share one check.
template <typename P>
void ExpectXyz(const P& p, double x, double y, double z, double tol = 1e-9)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// One sample of each of the six kinds, shared by all the tests. For the plane kinds the vector is
// the normal, so kLevel allows motion parallel to the xy plane.
const CMotionConstraintFree kFree;
const CMotionConstraintOnLine kXAxis(CPoint3d(), CUnitVector3d(1, 0, 0));
const CMotionConstraintOnPlane kGround(CPoint3d(), CUnitVector3d(0, 0, 1));
const CMotionConstraintOnPoint kPoint(CPoint3d(1, 2, 3));
const CMotionConstraintParallelToLine kAlongY(CUnitVector3d(0, 1, 0));
const CMotionConstraintParallelToPlane kLevel(CUnitVector3d(0, 0, 1));

TEST(GeometryMotion, DegreesOfFreedomAndFreeCombinations)
{
  const std::vector<const CMotionConstraint*> all = {&kFree, &kXAxis, &kGround, &kPoint, &kAlongY, &kLevel};
  // Must stay in the same order as the list above, since both are read with one index.
  const int dof[] = {3, 1, 2, 0, 1, 2};
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->GetDegreesOfFreedom(), dof[i]);
    // Free with anything is the other, whichever side it stands on.
    const Ptr left = kFree.Intersect(*all[i], true);
    const Ptr right = all[i]->Intersect(kFree, true);
    for (const Ptr* r : {&left, &right}) {
      ASSERT_TRUE(*r);
      // Bound to a reference first because typeid reports the dynamic type for an object of a
      // polymorphic class; applied to the smart pointer it would name the pointer type.
      const CMotionConstraint& c = **r;
      EXPECT_EQ(c.GetDegreesOfFreedom(), dof[i]);
      EXPECT_EQ(typeid(c), typeid(*all[i]));
    }
    // Every pair is decided, from either side, to the same kind.
    for (const CMotionConstraint* other : all) {
      const Ptr a = all[i]->Intersect(*other, true);
      const Ptr b = other->Intersect(*all[i], true);
      EXPECT_EQ(a == nullptr, b == nullptr);
      // The check above does not stop the test, so this guard keeps a mismatch from dereferencing
      // null.
      if (a && b) {
        const CMotionConstraint& ra = *a;
        const CMotionConstraint& rb = *b;
        EXPECT_EQ(typeid(ra), typeid(rb));
      }
    }
  }
}

TEST(GeometryMotion, LinesMeetingLines)
{
  const CMotionConstraintOnLine parallel(CPoint3d(0, 5, 0), CUnitVector3d(-1, 0, 0));
  const CMotionConstraintOnLine crossing(CPoint3d(2, -1, 0.0004), CUnitVector3d(0, 1, 0));
  const CMotionConstraintOnLine skew(CPoint3d(2, -1, 1), CUnitVector3d(0, 1, 0));
  const CMotionConstraintOnLine same(CPoint3d(7, 0, 0), CUnitVector3d(-1, 0, 0));

  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kXAxis.Intersect(parallel, true)));
  // The lines are 5 apart and share nothing but their direction. Without the flag that is not
  // enough, and the result is null.
  EXPECT_FALSE(kXAxis.Intersect(parallel, false));
  const Ptr meet = kXAxis.Intersect(crossing, true);
  ASSERT_TRUE(As<CMotionConstraintOnPoint>(meet));
  // The gap of 0.0004 is within tolerance. The point is taken on the calling line, at z = 0, not
  // halfway between the two lines.
  ExpectXyz(As<CMotionConstraintOnPoint>(meet)->point, 2, 0, 0);
  EXPECT_FALSE(kXAxis.Intersect(skew, true));
  const Ptr s = kXAxis.Intersect(same, true);
  ASSERT_TRUE(As<CMotionConstraintOnLine>(s));
  // For two lines on one carrier the result holds the argument's line, recognisable by its origin
  // at x = 7.
  EXPECT_EQ(As<CMotionConstraintOnLine>(s)->line.origin.x, 7.0);

  // The flag changes the kind here: with it the result is the bare direction, without it the line
  // itself is kept. Opposite directions count as parallel.
  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kXAxis.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(-1, 0, 0)), true)));
  EXPECT_TRUE(As<CMotionConstraintOnLine>(kXAxis.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(1, 0, 0)), false)));
  EXPECT_FALSE(kXAxis.Intersect(kAlongY, true));
  EXPECT_TRUE(As<CMotionConstraintOnPoint>(kXAxis.Intersect(CMotionConstraintOnPoint(CPoint3d(4, 0.0005, 0)), true)));
  EXPECT_FALSE(kXAxis.Intersect(kPoint, true));
}

TEST(GeometryMotion, PlanesMeetingPlanesAndLines)
{
  // The same plane with its normal reversed, which still counts as coincident.
  const CMotionConstraintOnPlane flipped(CPlane3d(0, 0, -1, 0));
  const CMotionConstraintOnPlane raised(CPoint3d(0, 0, 2), CUnitVector3d(0, 0, 1));
  const CMotionConstraintOnPlane wall(CPoint3d(3, 0, 0), CUnitVector3d(1, 0, 0));

  EXPECT_TRUE(As<CMotionConstraintOnPlane>(kGround.Intersect(flipped, true)));
  const Ptr level = kGround.Intersect(raised, true);
  ASSERT_TRUE(As<CMotionConstraintParallelToPlane>(level));
  EXPECT_FALSE(kGround.Intersect(raised, false));
  const Ptr corner = kGround.Intersect(wall, true);
  ASSERT_TRUE(As<CMotionConstraintOnLine>(corner));
  // The planes z = 0 and x = 3 meet in a line along y. The point (3, 9, 0) confirms its position
  // as well as its direction.
  EXPECT_TRUE(As<CMotionConstraintOnLine>(corner)->line.direction.IsParallel(CVector3d(0, 1, 0)));
  EXPECT_TRUE(CPoint3d(3, 9, 0).IsOnLine(As<CMotionConstraintOnLine>(corner)->line));

  // A plane and a parallel-to-plane of another normal leave their common direction.
  const Ptr common = kGround.Intersect(CMotionConstraintParallelToPlane(CUnitVector3d(1, 0, 0)), true);
  ASSERT_TRUE(As<CMotionConstraintParallelToLine>(common));
  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(common)->direction.IsParallel(CVector3d(0, 1, 0)));
  EXPECT_TRUE(As<CMotionConstraintParallelToPlane>(kGround.Intersect(kLevel, true)));
  // A plane met by its own normal direction gives null without the flag, whereas a line met by its
  // own direction stays a line.
  EXPECT_FALSE(kGround.Intersect(kLevel, false));

  EXPECT_TRUE(As<CMotionConstraintOnLine>(kGround.Intersect(kXAxis, true)));
  // Parallel to the ground but 1 above it, so the two have no point in common and can share only
  // the direction.
  const CMotionConstraintOnLine above(CPoint3d(0, 0, 1), CUnitVector3d(1, 0, 0));
  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kGround.Intersect(above, true)));
  EXPECT_FALSE(kGround.Intersect(above, false));
  // The vertical line through (1, 1) pierces the ground, which leaves the single point (1, 1, 0).
  const Ptr pierce = kGround.Intersect(CMotionConstraintOnLine(CPoint3d(1, 1, 5), CUnitVector3d(0, 0, 1)), true);
  ASSERT_TRUE(As<CMotionConstraintOnPoint>(pierce));
  ExpectXyz(As<CMotionConstraintOnPoint>(pierce)->point, 1, 1, 0);

  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kGround.Intersect(kAlongY, true)));
  EXPECT_FALSE(kGround.Intersect(kAlongY, false));
  // Motion along the normal leaves the plane at once, so nothing remains even with the flag set.
  EXPECT_FALSE(kGround.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(0, 0, 1)), true));
  EXPECT_FALSE(kGround.Intersect(kPoint, true));
  EXPECT_TRUE(As<CMotionConstraintOnPoint>(kGround.Intersect(CMotionConstraintOnPoint(CPoint3d(1, 2, 0)), true)));
}

TEST(GeometryMotion, PointsAndDirections)
{
  // The points are 0.0005 * sqrt(3), about 0.00087, apart and count as one. The result carries the
  // argument's coordinates.
  const Ptr near = kPoint.Intersect(CMotionConstraintOnPoint(CPoint3d(1.0005, 2.0005, 3.0005)), true);
  ASSERT_TRUE(As<CMotionConstraintOnPoint>(near));
  EXPECT_EQ(As<CMotionConstraintOnPoint>(near)->point.x, 1.0005);
  EXPECT_FALSE(kPoint.Intersect(CMotionConstraintOnPoint(CPoint3d(1.002, 2.002, 3.002)), true));

  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kAlongY.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(0, -1, 0)), true)));
  EXPECT_FALSE(kAlongY.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(1, 0, 0)), true));
  // A direction has no position of its own, so any point satisfies it and the result is that
  // point.
  EXPECT_TRUE(As<CMotionConstraintOnPoint>(kAlongY.Intersect(kPoint, true)));
  EXPECT_TRUE(As<CMotionConstraintOnPoint>(kLevel.Intersect(kPoint, true)));
  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kLevel.Intersect(CMotionConstraintParallelToPlane(CUnitVector3d(1, 0, 0)), true)));
  EXPECT_TRUE(As<CMotionConstraintParallelToPlane>(kLevel.Intersect(CMotionConstraintParallelToPlane(CUnitVector3d(0, 0, -1)), true)));
  EXPECT_TRUE(As<CMotionConstraintOnLine>(kLevel.Intersect(kXAxis, true)));
  // A vertical line cannot lie in a level plane, while the x axis above can and is kept as a line.
  // The slanted direction (0, 1, 1) fails for the same reason.
  EXPECT_FALSE(kLevel.Intersect(CMotionConstraintOnLine(CPoint3d(), CUnitVector3d(0, 0, 1)), true));
  EXPECT_TRUE(As<CMotionConstraintParallelToLine>(kLevel.Intersect(kAlongY, true)));
  EXPECT_FALSE(kLevel.Intersect(CMotionConstraintParallelToLine(CUnitVector3d(0, 1, 1)), true));
}

TEST(GeometryMotion, QueriesAndProjections)
{
  EXPECT_TRUE(kXAxis.IsOn(CPoint3d(9, 0.0009, 0)));
  EXPECT_FALSE(kXAxis.IsOn(CPoint3d(9, 0.002, 0)));
  EXPECT_TRUE(kGround.IsOn(CPoint3d(9, 9, -0.0009)));
  EXPECT_TRUE(kPoint.IsOn(CPoint3d(1.0005, 2, 3)));
  // Without a position there is nothing to be off, so a point far away is accepted.
  EXPECT_TRUE(kAlongY.IsOn(CPoint3d(100, 0, 0)));

  ExpectXyz(kXAxis.ProjectPoint(CPoint3d(3, 4, 5)), 3, 0, 0);
  ExpectXyz(kGround.ProjectPoint(CPoint3d(3, 4, 5)), 3, 4, 0);
  ExpectXyz(kPoint.ProjectPoint(CPoint3d(3, 4, 5)), 1, 2, 3);
  // The point comes back unchanged because the constraint fixes no height. Vectors do lose their
  // part along the normal, as the checks below show.
  ExpectXyz(kLevel.ProjectPoint(CPoint3d(3, 4, 5)), 3, 4, 5);
  ExpectXyz(kXAxis.ProjectVector(CVector3d(1, 1, 0)), 1, 0, 0);
  // A fixed point allows no movement, so each vector projects to zero.
  ExpectXyz(kPoint.ProjectVector(CVector3d(1, 1, 0)), 0, 0, 0);
  ExpectXyz(kGround.ProjectVector(CVector3d(1, 1, 7)), 1, 1, 0);
  ExpectXyz(kLevel.ProjectVector(CVector3d(1, 1, 7)), 1, 1, 0);
  ExpectXyz(kAlongY.ProjectVector(CVector3d(1, 1, 7)), 0, 1, 0);
  ExpectXyz(kFree.ProjectVector(CVector3d(1, 1, 7)), 1, 1, 7);

  const CLine3d pick(CPoint3d(5, 3, 10), CUnitVector3d(0, 0, -1));
  CPoint3d p;
  // The pick line passes 3 beside the axis. It need not touch: the answer is the point of the axis
  // closest to it.
  EXPECT_TRUE(kXAxis.IntersectLine(pick, p));
  ExpectXyz(p, 5, 0, 0);
  EXPECT_FALSE(kXAxis.IntersectLine(CLine3d(CPoint3d(0, 1, 0), CUnitVector3d(1, 0, 0)), p));
  EXPECT_TRUE(kGround.IntersectLine(pick, p));
  ExpectXyz(p, 5, 3, 0);
  EXPECT_FALSE(kGround.IntersectLine(CLine3d(CPoint3d(0, 0, 1), CUnitVector3d(1, 0, 0)), p));
  // Succeeds with the constraint's own point, although the pick line runs through (5, 3) and not
  // through (1, 2).
  EXPECT_TRUE(kPoint.IntersectLine(pick, p));
  ExpectXyz(p, 1, 2, 3);
  // Neither the free constraint nor a bare direction has a position to intersect, so both calls
  // fail.
  EXPECT_FALSE(kFree.IntersectLine(pick, p));
  EXPECT_FALSE(kAlongY.IntersectLine(pick, p));
}

TEST(GeometryMotion, IntersectLineThroughABasePoint)
{
  const CLine3d pick(CPoint3d(5, 3, 10), CUnitVector3d(0, 0, -1));
  // The base takes the place of the constraint's own position: kXAxis now stands for the line y =
  // 0, z = 2. The last argument is both input and output.
  const CPoint3d base(0, 0, 2);
  // Already on the line through the base: untouched.
  CPoint3d x(4, 0, 2);
  EXPECT_FALSE(kXAxis.IntersectLineThrough(pick, base, x));
  ExpectXyz(x, 4, 0, 2);
  // Being 1 off the line through the base, the point is replaced by the place on that line nearest
  // to the pick line, x = 5.
  x = CPoint3d(4, 1, 2);
  EXPECT_TRUE(kXAxis.IntersectLineThrough(pick, base, x));
  ExpectXyz(x, 5, 0, 2);
  // A pick line parallel to the line: the point is projected.
  x = CPoint3d(4, 1, 2);
  EXPECT_TRUE(kXAxis.IntersectLineThrough(CLine3d(CPoint3d(0, 9, 9), CUnitVector3d(1, 0, 0)), base, x));
  ExpectXyz(x, 4, 0, 2);

  x = CPoint3d(7, 7, 2);
  // The point is already at the base's height, so the call returns false and has nothing to
  // change.
  EXPECT_FALSE(kLevel.IntersectLineThrough(pick, base, x));
  x = CPoint3d(7, 7, 4);
  EXPECT_TRUE(kGround.IntersectLineThrough(pick, base, x));
  ExpectXyz(x, 5, 3, 2);
  x = CPoint3d(7, 7, 4);
  // The pick line runs parallel to the plane and never meets it, so the old point is dropped onto
  // z = 2 instead.
  EXPECT_TRUE(kLevel.IntersectLineThrough(CLine3d(CPoint3d(0, 0, 9), CUnitVector3d(1, 0, 0)), base, x));
  ExpectXyz(x, 7, 7, 2);

  x = CPoint3d(0, 5, 0);
  // The direction through the base gives the line x = 5, z = 10, which the vertical pick line
  // meets at y = 3.
  EXPECT_TRUE(kAlongY.IntersectLineThrough(pick, CPoint3d(5, 0, 10), x));
  ExpectXyz(x, 5, 3, 10);
  // A point constraint moves to the base itself; its own stored point (1, 2, 3) plays no part.
  EXPECT_TRUE(kPoint.IntersectLineThrough(pick, base, x));
  ExpectXyz(x, 0, 0, 2);
  EXPECT_FALSE(kFree.IntersectLineThrough(pick, base, x));
}

TEST(GeometryMotion, CreateAt)
{
  // Placing a constraint keeps its directions and replaces its position. A bare direction thereby
  // becomes a line and a bare normal becomes a plane, while the free constraint stays free.
  const CPoint3d at(1, 1, 1);
  const Ptr line = kXAxis.CreateAt(at);
  ASSERT_TRUE(As<CMotionConstraintOnLine>(line));
  EXPECT_TRUE(line->IsOn(CPoint3d(5, 1, 1)));
  const Ptr plane = kGround.CreateAt(at);
  ASSERT_TRUE(As<CMotionConstraintOnPlane>(plane));
  EXPECT_TRUE(plane->IsOn(CPoint3d(5, 9, 1)));
  // The original ground height z = 0 no longer satisfies the copy, which shows that the plane
  // really moved.
  EXPECT_FALSE(plane->IsOn(CPoint3d(5, 9, 0)));
  // The temporary constraint lives until the end of the full statement, so reading its point
  // through the borrowed pointer is valid here.
  ExpectXyz(As<CMotionConstraintOnPoint>(kPoint.CreateAt(at))->point, 1, 1, 1);
  const Ptr fromDirection = kAlongY.CreateAt(at);
  ASSERT_TRUE(As<CMotionConstraintOnLine>(fromDirection));
  EXPECT_TRUE(fromDirection->IsOn(CPoint3d(1, 9, 1)));
  const Ptr fromNormal = kLevel.CreateAt(at);
  ASSERT_TRUE(As<CMotionConstraintOnPlane>(fromNormal));
  EXPECT_TRUE(fromNormal->IsOn(CPoint3d(9, 9, 1)));
  EXPECT_TRUE(As<CMotionConstraintFree>(kFree.CreateAt(at)));
}

}  // namespace motion_constraint_test
}  // namespace kestor::geometry
