/*
 * Fixes the edge behaviour of intervals and of 2D and 3D boxes, where an empty axis is stored as
 * min = FarBound and max = -FarBound, so that merging by minimum and maximum leaves the other
 * operand unchanged. The boxes apply the interval rules axis by axis, so one axis can be empty
 * while the others hold values. Plain containment widens the bounds by the length tolerance of
 * 0.001, strict containment narrows them by it, and an overlap has to be longer than it. Tables
 * list inputs on both sides of these limits.
 */
#include "BoundingBox2d.h"
#include "BoundingBox3d.h"
#include "Interval.h"

#include <gtest/gtest.h>

namespace kestor::geometry {
namespace bounding_box_test {

TEST(GeometryTolerance, ConstantsAreTheDoublePrecisionProducts)
{
  // Volatile operands force the products to be computed at run time, so the constants are compared
  // with real double rounding.
  volatile double tol = 0.001;
  volatile double floor = 1e-10;
  EXPECT_EQ(LengthToleranceSquared, tol * tol);
  EXPECT_EQ(LengthToleranceSquared, 1e-6);
  EXPECT_EQ(MinSquaredLength, floor * floor);
  EXPECT_EQ(MinDeterminant2d, 1e-12);
  static_assert(LengthToleranceSquared > 0.0, "constant initialisation");
  EXPECT_EQ(LengthFromSquared(MinSquaredLength), 0.0);
  EXPECT_EQ(LengthFromSquared(4.0), 2.0);
}

TEST(GeometryInterval, MergeExtendAndExpand)
{
  CInterval i(0.0, 1.0);
  i.AddInterval(CInterval());  // empty: nothing
  EXPECT_EQ(i.min, 0.0);
  EXPECT_EQ(i.max, 1.0);
  i.AddInterval(CInterval(-2.0, 0.5));
  EXPECT_EQ(i.min, -2.0);
  EXPECT_EQ(i.max, 1.0);

  const CInterval e = CInterval() + 3.0;
  EXPECT_EQ(e.min, 3.0);
  EXPECT_EQ(e.max, 3.0);

  CInterval empty;
  // Growing an empty interval must leave both sentinels intact, or later emptiness tests and
  // merges would see shifted bounds.
  empty.Expand(5.0);
  EXPECT_EQ(empty.min, FarBound);
  EXPECT_EQ(empty.max, -FarBound);
  CInterval shrink(0.0, 10.0);
  shrink.Expand(-1.0);
  EXPECT_EQ(shrink.min, 1.0);
  EXPECT_EQ(shrink.max, 9.0);
}

TEST(GeometryInterval, RelationsTable)
{
  // Expected results of Intersects, of Overlaps with tolerance 0.2, and of GetOverlap. Overlaps
  // lets both intervals grow by the tolerance, hence the limit 2t = 0.4 on the gap.
  struct Case {
    CInterval a, b;
    bool intersects, overlaps02, overlap;
  };
  const Case cases[] = {
    {{0, 1}, {1.3, 2}, false, true, false},   // gap 0.3 <= 2t
    {{0, 1}, {1.5, 2}, false, false, false},  // gap 0.5 > 2t
    {{0, 1}, {1, 2}, true, true, false},      // touching: intersects, no overlap of tol
    {{0, 1}, {0.5, 2}, true, true, true},
    {{0, 1}, {}, false, false, false},        // empty never relates
    {{0, 1}, {0.9995, 2}, true, true, false}, // overlap shorter than tol
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.min << " " << c.b.max);
    EXPECT_EQ(c.a.Intersects(c.b), c.intersects);
    EXPECT_EQ(c.a.Overlaps(c.b, 0.2), c.overlaps02);
    CInterval out(7, 8);
    EXPECT_EQ(c.a.GetOverlap(c.b, out), c.overlap);
    if (!c.overlap) {
      EXPECT_TRUE(out.IsEmpty());
    }
  }
  CInterval out;
  ASSERT_TRUE(CInterval(0, 1).GetOverlap(CInterval(0.5, 2), out));
  EXPECT_EQ(out.min, 0.5);
  EXPECT_EQ(out.max, 1.0);
  // The raw result would be max(0, 2) = 2 and min(1, 3) = 1; such an inverted result is replaced
  // by the empty sentinels.
  const CInterval cut = CInterval(0, 1).Intersection(CInterval(2, 3));
  EXPECT_EQ(cut.min, FarBound);
  EXPECT_EQ(cut.max, -FarBound);
}

TEST(GeometryInterval, StrictContainmentAndValidity)
{
  const CInterval i(0.0, 1.0);
  // A distance of exactly 0.001 from a bound is enough; 0.9995 leaves 0.0005 to the upper one and
  // fails.
  EXPECT_TRUE(i.ContainsStrictly(0.001));
  EXPECT_FALSE(i.ContainsStrictly(0.0009));
  EXPECT_FALSE(i.ContainsStrictly(0.9995));
  EXPECT_TRUE(i.ContainsStrictly(CInterval(0.1, 0.9)));
  EXPECT_FALSE(i.ContainsStrictly(CInterval(0.0, 0.9)));
  EXPECT_TRUE(i.IsValid());
  EXPECT_FALSE(CInterval(0.0, std::nan("")).IsValid());
  EXPECT_FALSE(CInterval(-HUGE_VAL, 0.0).IsValid());
}

class GeometryBoundingBox3d : public testing::Test {
protected:
  // Bounds are given in pairs: xmin, xmax, ymin, ymax, zmin, zmax.
  CBoundingBox3d unit{0, 1, 0, 1, 0, 1};
};

TEST_F(GeometryBoundingBox3d, AddMergesPerAxis)
{
  CBoundingBox3d b;
  b.Add(CPoint3d(1, 2, 3));
  EXPECT_EQ(b.Min().x, 1);
  EXPECT_EQ(b.Max().x, 1);
  EXPECT_EQ(b.Min().z, 3);
  EXPECT_EQ(b.Max().z, 3);

  CBoundingBox3d merged = unit;
  merged.AddBox(CBoundingBox3d());
  EXPECT_EQ(merged.xmin, 0);
  EXPECT_EQ(merged.zmax, 1);

  CBoundingBox3d emptyOnY(-1, 2, FarBound, -FarBound, -3, 4);
  merged.AddBox(emptyOnY);
  EXPECT_EQ(merged.xmin, -1);
  EXPECT_EQ(merged.xmax, 2);
  EXPECT_EQ(merged.ymin, 0);
  EXPECT_EQ(merged.ymax, 1);
  EXPECT_EQ(merged.zmin, -3);
  EXPECT_EQ(merged.zmax, 4);

  // Adding a point extends the box and does not shift it: xmax = max(1, 2) = 2, where a shift
  // would give 3.
  const CBoundingBox3d sum = unit + CPoint3d(2, -1, 0.5);
  EXPECT_EQ(sum.xmax, 2);
  EXPECT_EQ(sum.ymin, -1);
}

TEST_F(GeometryBoundingBox3d, MeasuresAndEmptyBox)
{
  const CBoundingBox3d empty;
  EXPECT_EQ(empty.Diagonal(), 0.0);
  EXPECT_EQ(empty.DiagonalSquared(), 0.0);
  CBoundingBox3d b(0, 3, 0, 4, 0, 0);
  EXPECT_EQ(b.Diagonal(), 5.0);
  // Each axis takes the farther bound: max(1, 2) = 2 for x and max(1, 3) = 3 for y, so 4 + 9 = 13.
  EXPECT_EQ(b.FarthestCornerDistanceSquared(CPoint3d(1, 1, 0)), 4.0 + 9.0);

  CBoundingBox3d e = empty;
  e.Expand(1.0);
  EXPECT_EQ(e.xmin, FarBound);
  EXPECT_EQ(e.xmax, -FarBound);
  CBoundingBox3d s = unit;
  s.Expand(-0.25);
  EXPECT_EQ(s.xmin, 0.25);
  EXPECT_EQ(s.xmax, 0.75);
  s.ExpandBy(CVector3d(0.25, 0, 1));
  EXPECT_EQ(s.xmin, 0.0);
  EXPECT_EQ(s.ymin, 0.25);
  EXPECT_EQ(s.zmax, 1.75);

  // 5 is binary 101: x and z take their maximum, y its minimum.
  const CPoint3d c5 = unit.Corner(5);
  EXPECT_EQ(c5.x, 1);
  EXPECT_EQ(c5.y, 0);
  EXPECT_EQ(c5.z, 1);
  CBoundingBox3d inv = unit;
  inv.SetMin(7, 2.0);  // any other axis is z
  EXPECT_EQ(inv.zmin, 2.0);
  EXPECT_EQ(inv.zmax, 1.0);  // stays inverted
}

TEST_F(GeometryBoundingBox3d, ThickenFlatAxes)
{
  CBoundingBox3d flat(0, 10, 0, 4, 2, 2);
  // The flat z axis grows by 0.1 times the extent 10 of x, that is by 1 each way; axes that
  // already have an extent stay as they are.
  flat.ThickenFlatAxes(0.1);
  EXPECT_EQ(flat.xmin, 0);
  EXPECT_EQ(flat.ymax, 4);
  EXPECT_EQ(flat.zmin, 1);
  EXPECT_EQ(flat.zmax, 3);

  CBoundingBox3d partlyEmpty(0, 10, FarBound, -FarBound, 2, 2);
  partlyEmpty.ThickenFlatAxes(0.1);
  EXPECT_EQ(partlyEmpty.ymin, FarBound);  // empty axis untouched
  EXPECT_EQ(partlyEmpty.zmax, 3);
}

TEST_F(GeometryBoundingBox3d, ContainmentTable)
{
  // Contains allows 0.001 outside, ContainsStrictly demands 0.001 inside, and ContainsHalfOpen
  // uses exact bounds with the minimum included and the maximum excluded. So x = 1.0 passes just
  // the first, and x = 0.0 fails just the strict test.
  struct Case {
    CPoint3d p;
    bool contains, strictly, halfOpen;
  };
  const Case cases[] = {
    {{0.5, 0.5, 0.5}, true, true, true},   {{-0.0009, 0.5, 0.5}, true, false, false},
    {{-0.0011, 0.5, 0.5}, false, false, false}, {{1.0, 0.5, 0.5}, true, false, false},
    {{0.0, 0.5, 0.5}, true, false, true},  {{0.5, 0.5, 0.9995}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p);
    EXPECT_EQ(unit.Contains(c.p), c.contains);
    EXPECT_EQ(unit.ContainsStrictly(c.p), c.strictly);
    EXPECT_EQ(unit.ContainsHalfOpen(c.p), c.halfOpen);
  }
  // Exact bounds pass even on an inverted axis.
  const CBoundingBox3d inverted(0, 1, 0, 1, 5, 2);
  EXPECT_TRUE(inverted.Contains(CPoint3d(0.5, 0.5, 5)));
  EXPECT_FALSE(inverted.Contains(CPoint3d(0.5, 0.5, 3.5)));

  EXPECT_TRUE(unit.ContainsBox(CBoundingBox3d(0, 1, 0, 1, 0, 1.0009)));
  EXPECT_FALSE(unit.ContainsBox(CBoundingBox3d(0, 1, 0, 1, 0, 1.0011)));
  EXPECT_FALSE(unit.ContainsBox(CBoundingBox3d()));
  EXPECT_TRUE(unit.ContainsBoxStrictly(CBoundingBox3d(0.001, 0.999, 0.1, 0.9, 0.1, 0.9)));
  EXPECT_FALSE(unit.ContainsBoxStrictly(CBoundingBox3d(0.0005, 0.9, 0.1, 0.9, 0.1, 0.9)));
}

TEST_F(GeometryBoundingBox3d, IntersectionAndOverlap)
{
  const CBoundingBox3d apartOnZ(0.5, 2, 0.5, 2, 3, 4);
  // Axes are cut independently, so x and y keep [0.5, 1] although z has no common part.
  const CBoundingBox3d cut = unit.Intersection(apartOnZ);
  EXPECT_EQ(cut.xmin, 0.5);
  EXPECT_EQ(cut.xmax, 1.0);
  EXPECT_EQ(cut.ymin, 0.5);
  EXPECT_EQ(cut.zmin, FarBound);
  EXPECT_EQ(cut.zmax, -FarBound);
  EXPECT_FALSE(unit.Intersects(apartOnZ));

  const CBoundingBox3d sharingFace(1, 2, 0, 1, 0, 1);
  EXPECT_TRUE(unit.Intersects(sharingFace));
  CBoundingBox3d out(1, 2, 3, 4, 5, 6);
  // The common part has length 0 on x, the first axis tried, so y is not written any more.
  EXPECT_FALSE(unit.GetOverlap(sharingFace, out));
  EXPECT_EQ(out.xmin, FarBound);
  EXPECT_EQ(out.ymin, FarBound);  // later axes stay empty

  // x is written before y fails with 1 - 0.9995 = 0.0005, so after a false return the output can
  // be partly filled and must not be used as a box.
  const CBoundingBox3d failsOnY(0.5, 2, 0.9995, 2, 0, 1);
  EXPECT_FALSE(unit.GetOverlap(failsOnY, out));
  EXPECT_EQ(out.xmin, 0.5);
  EXPECT_EQ(out.xmax, 1.0);
  EXPECT_EQ(out.ymin, FarBound);
  EXPECT_EQ(out.zmin, FarBound);

  EXPECT_TRUE(unit.Overlaps(CBoundingBox3d(1.3, 2, 0, 1, 0, 1), 0.2));
  EXPECT_FALSE(unit.Overlaps(CBoundingBox3d(1.3, 2, 0, 1, 0, 1), 0.1));
  EXPECT_FALSE(unit.Overlaps(CBoundingBox3d(0, 1, FarBound, -FarBound, 0, 1), 0.2));
}

TEST_F(GeometryBoundingBox3d, GetFace)
{
  CPoint3d p;
  CUnitVector3d n(9, 0, 0);
  // An index that names no face gives the center of the box and leaves the normal alone.
  unit.GetFace(7, p, n);
  EXPECT_EQ(p.x, 0.5);
  EXPECT_EQ(p.z, 0.5);
  EXPECT_EQ(n.x, 1.0);  // untouched
  unit.GetFace(4, p, n);
  EXPECT_EQ(p.y, 1.0);
  EXPECT_EQ(p.x, 0.5);
  EXPECT_EQ(n.x, 0.0);
  EXPECT_EQ(n.y, 1.0);
  unit.GetFace(5, p, n);
  EXPECT_EQ(p.z, 0.0);
  EXPECT_EQ(n.z, -1.0);
}

TEST_F(GeometryBoundingBox3d, ClipSegment)
{
  // Clipping moves P onto one face plane at a time until it is inside or lies beyond the same face
  // as Q. A false result can therefore leave P moved, which the last column records.
  struct Case {
    CPoint3d p, q;
    bool result;
    CPoint3d moved;
  };
  // Sixth row: reaching x = 0 takes a third of the way, so y = -3 + 5/3 = -4/3; reaching y = 0
  // takes 0.4 of the rest, so x = 0.4 * 2 = 0.8.
  const Case cases[] = {
    {{0.5, 0.5, 0.5}, {5, 5, 5}, true, {0.5, 0.5, 0.5}},   // P inside
    {{-5, 0.5, 0.5}, {0.5, 0.5, 0.5}, true, {-5, 0.5, 0.5}},  // Q inside: P not moved
    {{2, 0.5, 0.5}, {3, 0.2, 0.1}, false, {2, 0.5, 0.5}},  // both beyond xmax
    {{-1, 0.5, 0.5}, {2, 0.5, 0.5}, true, {0, 0.5, 0.5}},  // crosses: P moved onto xmin
    {{-1, -1, 0.5}, {2, 2, 0.5}, true, {0, 0, 0.5}},       // through an edge
    {{-1, -3, 0.5}, {2, 2, 0.5}, true, {0.8, 0, 0.5}},     // two moves: onto xmin, then ymin
    {{-1, 0.5, 0.5}, {0.5, 2, 0.5}, false, {0, 1.5, 0.5}}, // misses: after one move shares Q's bit
    {{-1, 1.5, 0.5}, {1.5, 4, 0.5}, false, {-1, 1.5, 0.5}},// shared bit at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << " " << c.q);
    CPoint3d p = c.p;
    EXPECT_EQ(unit.ClipSegment(p, c.q), c.result);
    EXPECT_NEAR(p.x, c.moved.x, 1e-12);
    EXPECT_NEAR(p.y, c.moved.y, 1e-12);
    EXPECT_NEAR(p.z, c.moved.z, 1e-12);
  }
}

TEST(GeometryBoundingBox2d, MirrorsTheAxisRules)
{
  CBoundingBox2d b;
  EXPECT_FALSE(b.Overlaps(b));
  b += CPoint2d(0, 0);
  b.Add(CPoint2d(2, 1));
  EXPECT_EQ(b.Center().x, 1.0);
  EXPECT_EQ(b.Center().y, 0.5);
  // Index 2 is binary 10, which selects the minimum of x and the maximum of y.
  EXPECT_EQ(b.Corner(2).x, 0.0);
  EXPECT_EQ(b.Corner(2).y, 1.0);
  EXPECT_EQ(b.DiagonalSquared(), 5.0);
  EXPECT_TRUE(b.Contains(CPoint2d(2.0009, 0)));
  EXPECT_FALSE(b.Contains(CPoint2d(2.0011, 0)));
  EXPECT_FALSE(b.ContainsStrictly(CPoint2d(1, 0.0005)));
  // No emptiness test on the contained box: the bounds of an empty box pass.
  EXPECT_TRUE(b.ContainsBox(CBoundingBox2d()));
  EXPECT_TRUE(b.ContainsBox(CBoundingBox2d(0, 2, 0, 1)));
  EXPECT_FALSE(b.ContainsBoxStrictly(CBoundingBox2d(0, 2, 0, 1)));

  const CBoundingBox2d touching(2, 3, 0, 1);
  EXPECT_TRUE(b.Overlaps(touching));
  CBoundingBox2d out;
  // Touching is enough for Overlaps, but the common part has zero length on x and GetOverlap
  // refuses it.
  EXPECT_FALSE(b.GetOverlap(touching, out));
  EXPECT_TRUE(b.GetOverlap(CBoundingBox2d(1, 3, 0.5, 4), out));
  EXPECT_EQ(out.xmin, 1.0);
  EXPECT_EQ(out.xmax, 2.0);
  EXPECT_EQ(out.ymin, 0.5);
  EXPECT_EQ(out.ymax, 1.0);
  const CBoundingBox2d cut = b.Intersection(CBoundingBox2d(5, 6, 0, 1));
  EXPECT_EQ(cut.xmin, FarBound);
  EXPECT_EQ(cut.ymin, 0.0);
  EXPECT_FALSE(CBoundingBox2d(0, 1, 0, HUGE_VAL).IsValid());
}

}  // namespace bounding_box_test
}  // namespace kestor::geometry
