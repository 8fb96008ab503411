/*
 * Checks lines, bounded lines and the free segment functions against small cases whose answers can
 * be worked out by hand. Two habits run through the tests. Inputs are placed just inside or just
 * outside the length tolerance, and output variables are often preset to odd values so that a
 * failing call shows whether it wrote to them. Bounded lines add a parameter range to a carrier
 * line, with plus or minus FarBound standing for an open end, so the later tests follow how that
 * range changes when a line is reversed, re-aimed or clipped.
 */
#include "BoundedLine3d.h"
#include "Line3d.h"

#include <gtest/gtest.h>

namespace kestor::geometry {
namespace line3d_test {

// Compares each coordinate on its own with an absolute tolerance. The default of 1e-12 is far
// finer than LengthTolerance, so a result that is merely close in the library's sense still fails
// here.
void ExpectPoint(const CPoint3d& p, double x, double y, double z, double tol = 1e-12)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// With the origin at zero and a unit direction along x, the parameter of a point on this line
// equals its x coordinate, which lets the tests below read t values directly.
const CLine3d kXAxis(CPoint3d(), CUnitVector3d(1, 0, 0));

TEST(GeometryLine3d, BasicsAndEquality)
{
  const CLine3d l = CLine3d::FromPoints(CPoint3d(1, 1, 1), CPoint3d(1, 1, 4));
  EXPECT_EQ(l.direction.z, 1.0);
  // The parameter is measured from the origin along the unit direction: z goes from 1 to 3, giving
  // 2, and the offset of 4 in x and y drops out.
  EXPECT_EQ(l.Parameter(CPoint3d(5, 5, 3)), 2.0);
  ExpectPoint(l.ClosestPoint(CPoint3d(5, 5, 3)), 1, 1, 3);
  // Coincident points leave no direction to normalise. The result carries a zero direction, and
  // that is what makes the line invalid.
  EXPECT_FALSE(CLine3d::FromPoints(CPoint3d(1, 1, 1), CPoint3d(1, 1, 1)).direction.IsNonZero());
  EXPECT_FALSE(CLine3d::FromPoints(CPoint3d(1, 1, 1), CPoint3d(1, 1, 1)).IsValid());
  EXPECT_TRUE(l.IsValid());

  // Same carrier, but the origin is 8 lower and the direction is opposite. The operator compares
  // carriers and accepts it, while IsEqual also looks at how the line is represented and refuses.
  const CLine3d sameCarrier(CPoint3d(1, 1, -7), CUnitVector3d(0, 0, -1));
  EXPECT_TRUE(l == sameCarrier);
  EXPECT_FALSE(l.IsEqual(sameCarrier, LengthTolerance));
  EXPECT_TRUE(l.IsEqual(CLine3d(CPoint3d(1, 1, 1.0009), l.direction), LengthTolerance));
  EXPECT_FALSE(l == CLine3d(CPoint3d(1, 1.002, 0), l.direction));

  EXPECT_TRUE(kXAxis.IsOnPlane(CPlane3d(0, 0, 1, 0)));
  EXPECT_FALSE(kXAxis.IsOnPlane(CPlane3d(0, 1, 0, -0.001)));
  // The origin lies on the plane here, so the refusal comes from the tilt alone: the direction is
  // tested as well as the position.
  EXPECT_FALSE(CLine3d(CPoint3d(), CUnitVector3d(1, 0, 0.0011)).IsOnPlane(CPlane3d(0, 0, 1, 0)));

  double t = 0;
  // A horizontal line has no single parameter for a height, so the call reports failure instead of
  // dividing by a zero z component.
  EXPECT_FALSE(kXAxis.ParameterAtHeight(2, t));
  CPoint3d p;
  // The direction is normalised, so climbing from z = 1 to z = 3 takes t = 2 * sqrt(2), which
  // moves x by 2.
  ASSERT_TRUE(CLine3d(CPoint3d(0, 0, 1), CUnitVector3d(1, 0, 1)).PointAtHeight(3, p));
  ExpectPoint(p, 2, 0, 3);
  // The plane is z = 4 in the form ax + by + cz + d = 0, and the line starts at z = 1, hence t =
  // 3.
  ASSERT_TRUE(CLine3d(CPoint3d(0, 0, 1), CUnitVector3d(0, 0, 1)).PlaneParameter(CPlane3d(0, 0, 1, -4), t));
  EXPECT_EQ(t, 3.0);
  ASSERT_TRUE(kXAxis.IntersectPlane(CPlane3d(1, 0, 0, -2), p));
  EXPECT_EQ(p.x, 2.0);
}

TEST(GeometryLine3d, FromPlanes)
{
  CLine3d l;
  ASSERT_TRUE(l.FromPlanes(CPlane3d(0, 0, 1, 0), CPlane3d(0, 1, 0, 0)));
  // The sign of the direction depends on the order and orientation of the two planes, so the test
  // leaves it open.
  EXPECT_EQ(std::fabs(l.direction.x), 1.0);
  ExpectPoint(l.origin, 0, 0, 0);
  ASSERT_TRUE(l.FromPlanes(CPlane3d(1, 0, 0, -1), CPlane3d(0, 1, 0, -2)));  // along z: z = 0 chosen
  ExpectPoint(l.origin, 1, 2, 0);
  // z = 3 and x = 5 leave y free. The origin is taken where the free coordinate is 0, giving (5,
  // 0, 3).
  ASSERT_TRUE(l.FromPlanes(CPlane3d(0, 0, 1, -3), CPlane3d(1, 0, 0, -5)));  // along y
  ExpectPoint(l.origin, 5, 0, 3);
  EXPECT_TRUE(CPoint3d(5, 8, 3).IsOnLine(l));
  // The planes are z = 0 and z = 4 with opposite normals. Being parallel, they share no line.
  EXPECT_FALSE(l.FromPlanes(CPlane3d(0, 0, 1, 0), CPlane3d(0, 0, -1, 4)));
}

TEST(GeometryLine3d, ClosestPointsOfTwoLines)
{
  // The starting value 9 shows that both parameters are written even though the lines are parallel
  // and the call returns false.
  double t1 = 9, t2 = 9;
  EXPECT_FALSE(LineLineParameters(CPoint3d(3, 1, 0), CUnitVector3d(1, 0, 0), CPoint3d(), CUnitVector3d(-1, 0, 0), t1, t2));
  EXPECT_EQ(t1, 0.0);
  EXPECT_EQ(t2, -3.0);  // foot of P1 on the second line

  CPoint3d x;
  EXPECT_FALSE(kXAxis.Intersect(CLine3d(CPoint3d(5, 0, 0), CUnitVector3d(-1, 0, 0)), x));  // coincident
  // Passes 0.0005 above the x axis at x = 2. That gap is within tolerance, so the lines count as
  // meeting, and the reported point lies halfway, at z = 0.00025.
  const CLine3d skewNear(CPoint3d(2, -3, 0.0005), CUnitVector3d(0, 1, 0));
  ASSERT_TRUE(kXAxis.Intersect(skewNear, x));
  ExpectPoint(x, 2, 0, 0.00025);
  EXPECT_FALSE(kXAxis.Intersect(CLine3d(CPoint3d(2, -3, 0.002), CUnitVector3d(0, 1, 0)), x));
  ExpectPoint(x, 2, 0, 0.001);  // the midpoint is written anyway

  CPoint3d p, q;
  // Unlike Intersect, this gives one point per line. The second stays on the skew line at z =
  // 0.0005 instead of moving to the midpoint.
  ASSERT_TRUE(kXAxis.ClosestPoints(skewNear, p, q));
  ExpectPoint(q, 2, 0, 0.0005);
  // The common normal is (0, -1, 1) / sqrt(2). Projecting the offset (0, 0, 2) onto it gives 2 /
  // sqrt(2) = sqrt(2).
  EXPECT_NEAR(LineLineDistance(kXAxis.origin, kXAxis.direction, CPoint3d(0, 0, 2), CUnitVector3d(0, 1, 1)), std::sqrt(2.0),
              1e-12);

  double s = 0, t = 0;
  // These parameters are fractions of each segment, not lengths: x = 1 is half of 0..2, and y = 0
  // is a quarter of the way from -1 to 3.
  ASSERT_TRUE(LineLineParametersFromPoints(CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), CPoint3d(1, -1, 1), CPoint3d(1, 3, 1),
                                           s, t));
  EXPECT_DOUBLE_EQ(s, 0.5);
  EXPECT_DOUBLE_EQ(t, 0.25);
  // For parallel segments the call fails but still sets both parameters to 0, replacing the 0.5
  // and 0.25 left by the call above.
  EXPECT_FALSE(LineLineParametersFromPoints(CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), CPoint3d(0, 1, 0), CPoint3d(4, 1, 0),
                                            s, t));
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(t, 0.0);  // d1343, not divided
}

TEST(GeometryLine3d, SegmentFunctions)
{
  struct Case {
    CPoint3d p, q;
    // Tells which part of the segment was closest: 0 for a segment parallel to the line, 1 for the
    // end p, 2 for the end q, 3 for a point between them.
    int code;
    CPoint3d x;
  };
  // In the last row y runs from -1 to 1 and crosses the axis halfway, so the closest point is (3,
  // 0, 1). The z gap of 1 does not affect the code.
  const Case cases[] = {
    {{1, 1, 0}, {4, 1, 0}, 0, {1, 1, 0}},     // parallel: the end nearer the line's origin
    {{-4, 1, 0}, {-1, 1, 0}, 0, {-1, 1, 0}},
    {{2, 1, 0}, {2, 5, 0}, 1, {2, 1, 0}},
    {{2, -5, 1}, {2, -1, 1}, 2, {2, -1, 1}},
    {{2, -1, 1}, {4, 1, 1}, 3, {3, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << " " << c.q);
    CPoint3d x;
    EXPECT_EQ(ClosestPointOnSegmentToLine(c.p, c.q, kXAxis.origin, kXAxis.direction, x), c.code);
    ExpectPoint(x, c.x.x, c.x.y, c.x.z);
  }

  const CPoint3d a(0, 0, 0), b(10, 0, 0);
  EXPECT_EQ(SegmentParameter(a, b, CPoint3d(2.5, 7, 0)), 0.25);
  // A segment shorter than the tolerance yields 0. Dividing by its length would have given 2.5 /
  // 0.0005 = 5000.
  EXPECT_EQ(SegmentParameter(a, CPoint3d(0.0005, 0, 0), CPoint3d(2.5, 7, 0)), 0.0);
  EXPECT_TRUE(IsPointOnSegment(a, b, CPoint3d(3, 0.0005, 0), LengthTolerance));
  EXPECT_FALSE(IsPointOnSegment(a, b, CPoint3d(3, 0.002, 0), LengthTolerance));
  // The tolerance also extends the segment beyond its ends: 0.0005 past b is accepted, 0.002
  // before a is not.
  EXPECT_TRUE(IsPointOnSegment(a, b, CPoint3d(10.0005, 0, 0), LengthTolerance));
  EXPECT_FALSE(IsPointOnSegment(a, b, CPoint3d(-0.002, 0, 0), LengthTolerance));
  EXPECT_TRUE(IsPointOverSegment(CPoint3d(3, 50, 0), a, b));  // distance not tested
  EXPECT_FALSE(IsPointOverSegment(CPoint3d(11, 0, 0), a, b));
  // Measures against the endless carrier through a and b, so x = 50 is fine although the segment
  // stops at 10.
  EXPECT_TRUE(IsNearLine(a, b, CPoint3d(50, 0.0009, 0), LengthTolerance));
  EXPECT_FALSE(IsNearLine(a, b, CPoint3d(50, 0.0011, 0), LengthTolerance));
  EXPECT_TRUE(IsNearLine(a, CPoint3d(0.0005, 0, 0), CPoint3d(50, 50, 0), LengthTolerance));  // short PQ
}

TEST(GeometryLine3d, ParameterNearSegment)
{
  // A marker value that later shows t being left alone when the call returns false.
  double t = -99;
  // The returned t belongs to the line, not to the segment. The segment passes 2 above the axis at
  // x = 3 and is still accepted, because its closest point lies between its ends.
  EXPECT_TRUE(kXAxis.ParameterNearSegment(CPoint3d(3, -1, 2), CPoint3d(3, 1, 2), t));  // distance not tested
  EXPECT_DOUBLE_EQ(t, 3.0);
  t = -99;
  EXPECT_FALSE(kXAxis.ParameterNearSegment(CPoint3d(3, 1, 0), CPoint3d(3, 5, 0), t));  // closest beyond P
  EXPECT_EQ(t, -99.0);
  EXPECT_TRUE(kXAxis.ParameterNearSegment(CPoint3d(3, 0.0005, 0), CPoint3d(3, 5, 0), t));  // u < 0 but X ~ P
  EXPECT_DOUBLE_EQ(t, 3.0);
  EXPECT_TRUE(kXAxis.ParameterNearSegment(CPoint3d(4, 0, 0), CPoint3d(6, 0, 0), t));  // on the line
  EXPECT_EQ(t, 4.0);
  EXPECT_FALSE(kXAxis.ParameterNearSegment(CPoint3d(4, 1, 0), CPoint3d(6, 1, 0), t));  // parallel, apart
  // Too short to give a usable direction, so its midpoint is used: (7 + 7.0004) / 2 = 7.0002.
  EXPECT_TRUE(kXAxis.ParameterNearSegment(CPoint3d(7, 0, 0), CPoint3d(7.0004, 0, 0), t));  // short: midpoint
  EXPECT_DOUBLE_EQ(t, 7.0002);
}

TEST(GeometryLine3d, RayAgainstBox)
{
  const CBoundingBox3d unit(0, 1, 0, 1, 0, 1);
  struct Case {
    CPoint3d origin;
    CVector3d dir;
    bool hit;
    // Number of the face through which the ray enters. The rows show 1 for the low x side, 4 for
    // the high y side and 6 for the high z side; 0 means a start inside the box or a miss.
    int face;
    CPoint3d at;
  };
  // Entry is the last of the face crossings. From (2, 3) towards (-2, -3), x = 1 is reached after
  // 1/2 of the vector and y = 1 after 2/3, so the y face wins and x = 2 - 4/3 = 2/3.
  const Case cases[] = {
    {{-5, 0.5, 0.5}, {1, 0, 0}, true, 1, {0, 0.5, 0.5}},
    {{0.5, 0.5, 0.5}, {1, 0, 0}, true, 0, {0.5, 0.5, 0.5}},  // inside
    {{-5, 0.5, 0.5}, {-1, 0, 0}, false, 0, {}},              // pointing away
    {{-5, 1.0, 0.5}, {1, 0, 0}, true, 1, {0, 1, 0.5}},       // along an edge: bounds included
    {{0.5, 0.5, 3}, {0, 0, -1}, true, 6, {0.5, 0.5, 1}},
    {{2, 3, 0.5}, {-1, -1, 0}, true, 4, {0, 1, 0.5}},        // through an edge: y face chosen (larger T)
    {{2, 3, 0.5}, {-2, -3, 0}, true, 4, {2.0 / 3.0, 1, 0.5}},
    {{2, 3, 0.5}, {0, -1, 0}, false, 0, {}},                 // passes beside
    {{-1, 0.5, 0.5}, {0, 1, 0}, false, 0, {}},               // only the x axis is outside and dir.x is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.origin << " " << c.dir);
    // The presets prove that a miss resets face to 0. What happens to the hit point on a miss is
    // not checked.
    CPoint3d hit(-9, -9, -9);
    int face = -1;
    EXPECT_EQ(CLine3d(c.origin, CUnitVector3d(c.dir)).IntersectBoxAsRay(unit, hit, face), c.hit);
    EXPECT_EQ(face, c.face);
    if (c.hit) ExpectPoint(hit, c.at.x, c.at.y, c.at.z);
  }
  CPoint3d hit;
  int face = 5;
  EXPECT_FALSE(CLine3d().IntersectBoxAsRay(CBoundingBox3d(), hit, face));
  EXPECT_EQ(face, 0);
}

TEST(GeometryBoundedLine3d, ConstructionAndEnds)
{
  const CBoundedLine3d same = CBoundedLine3d::FromPoints(CPoint3d(1, 2, 3), CPoint3d(1, 2, 3));
  EXPECT_FALSE(same.direction.IsNonZero());
  EXPECT_EQ(same.tmin, 0.0);
  EXPECT_EQ(same.tmax, 0.0);
  EXPECT_TRUE(same.IsDegenerate());

  // Open at both ends by default. Asking for an end returns false yet still writes the point at
  // FarBound, and the line counts as valid.
  const CBoundedLine3d unbounded;
  EXPECT_EQ(unbounded.direction.z, 1.0);
  CPoint3d p;
  EXPECT_FALSE(unbounded.StartPoint(p));
  EXPECT_EQ(p.z, -FarBound);
  EXPECT_FALSE(unbounded.EndPoint(p));
  EXPECT_TRUE(unbounded.IsValid());

  // The offset is (3, 4, 0). Since the direction has unit length, tmax is the true length, 5.
  const CBoundedLine3d seg = CBoundedLine3d::FromPoints(CPoint3d(1, 0, 0), CPoint3d(4, 4, 0));
  EXPECT_EQ(seg.tmax, 5.0);
  ASSERT_TRUE(seg.EndPoint(p));
  ExpectPoint(p, 4, 4, 0);
  // A true flag leaves that side open, and a bounded end is placed at parameter 1.
  const CBoundedLine3d half = CBoundedLine3d::FromLine(kXAxis, true, false);
  EXPECT_EQ(half.tmin, -FarBound);
  EXPECT_EQ(half.tmax, 1.0);
  EXPECT_TRUE(seg.IsEqual(CBoundedLine3d(seg, 0.0005, 4.9995), LengthTolerance));
  EXPECT_FALSE(seg.IsEqual(CBoundedLine3d(seg, 0.001, 5), LengthTolerance));
  // Open ends must be expressed with FarBound; an infinite parameter makes the line invalid.
  EXPECT_FALSE(CBoundedLine3d(seg, 0, HUGE_VAL).IsValid());

  CLine3d ray;
  // A ray needs exactly one bounded end, so both the segment and the line open on both sides are
  // refused.
  EXPECT_FALSE(seg.ToRay(ray));
  EXPECT_FALSE(unbounded.ToRay(ray));
  ASSERT_TRUE(CBoundedLine3d(kXAxis, 2, FarBound).ToRay(ray));
  ExpectPoint(ray.origin, 2, 0, 0);
  EXPECT_EQ(ray.direction.x, 1.0);
  // Here the bounded end is the upper one. The ray starts there, at x = 3, and its direction is
  // turned round to point at the open side.
  ASSERT_TRUE(CBoundedLine3d(kXAxis, -FarBound, 3).ToRay(ray));
  ExpectPoint(ray.origin, 3, 0, 0);
  EXPECT_EQ(ray.direction.x, -1.0);
}

TEST(GeometryBoundedLine3d, ReverseAndMoveEnds)
{
  CBoundedLine3d seg(kXAxis, 2, 5);
  // The range is negated and its bounds swapped, so [2, 5] becomes [-5, -2]. The same points are
  // covered, now starting from x = 5.
  seg.Reverse();
  EXPECT_EQ(seg.direction.x, -1.0);
  EXPECT_EQ(seg.tmin, -5.0);
  EXPECT_EQ(seg.tmax, -2.0);

  CBoundedLine3d ray(kXAxis, 2, FarBound);
  ray.Reverse();
  EXPECT_EQ(ray.tmin, -FarBound);  // the unbounded side stays towards +x
  EXPECT_EQ(ray.tmax, -2.0);
  CPoint3d p;
  ASSERT_TRUE(ray.EndPoint(p));
  ExpectPoint(p, 2, 0, 0);

  CBoundedLine3d s(kXAxis, 2, 5);
  // The point is projected onto the carrier first, so its y of 1 is lost and the end lands at x =
  // 7.
  s.SetEnd(CPoint3d(7, 1, 0));
  EXPECT_EQ(s.tmax, 7.0);
  s.SetEnd(CPoint3d(-1, 0, 0));  // before the start: reversed, still from the old start
  EXPECT_EQ(s.direction.x, -1.0);
  ASSERT_TRUE(s.StartPoint(p));
  ExpectPoint(p, 2, 0, 0);
  ASSERT_TRUE(s.EndPoint(p));
  ExpectPoint(p, -1, 0, 0);

  CBoundedLine3d e(kXAxis, 2, 5);
  e.SetStart(CPoint3d(9, 0, 0));  // beyond the end: from P to the old end
  EXPECT_EQ(e.direction.x, -1.0);
  ASSERT_TRUE(e.StartPoint(p));
  ExpectPoint(p, 9, 0, 0);
  ASSERT_TRUE(e.EndPoint(p));
  ExpectPoint(p, 5, 0, 0);

  CBoundedLine3d d(kXAxis, 2, 5);
  // The line pivots about its start point. The origin moves there, the range restarts at 0, and
  // the length 5 - 2 = 3 is kept.
  d.SetDirection(CUnitVector3d(0, 1, 0));
  ExpectPoint(d.origin, 2, 0, 0);
  EXPECT_EQ(d.tmin, 0.0);
  EXPECT_EQ(d.tmax, 3.0);
  // With no bounded start the pivot is the end, so the origin moves to x = 4 and tmax becomes 0. A
  // line open on both sides pivots about its origin.
  CBoundedLine3d endOnly(kXAxis, -FarBound, 4);
  endOnly.SetDirection(CUnitVector3d(0, 0, 1));
  ExpectPoint(endOnly.origin, 4, 0, 0);
  EXPECT_EQ(endOnly.tmax, 0.0);
  CBoundedLine3d both(CLine3d(CPoint3d(1, 1, 1), CUnitVector3d(1, 0, 0)), -FarBound, FarBound);
  both.SetDirection(CUnitVector3d(0, 0, 1));
  ExpectPoint(both.origin, 1, 1, 1);
}

TEST(GeometryBoundedLine3d, ClipToPlane)
{
  // Clipping keeps the side the normal points to, here z > 0. The call returns false when nothing
  // longer than the tolerance is left.
  const CPlane3d keepAboveZ0(0, 0, 1, 0);
  CBoundedLine3d below(CLine3d(CPoint3d(0, 0, -5), CUnitVector3d(0, 0, 1)), 0, 4);
  EXPECT_FALSE(below.ClipToPlane(keepAboveZ0));
  CBoundedLine3d touching(CLine3d(CPoint3d(0, 0, -5), CUnitVector3d(0, 0, 1)), 0, 5);
  EXPECT_FALSE(touching.ClipToPlane(keepAboveZ0));  // the kept piece is shorter than tol
  // Runs from z = -5 up to z = 3 and reaches the plane at t = 5, so the start is raised. A line
  // heading down, as in the next case, has its end lowered instead.
  CBoundedLine3d crossing(CLine3d(CPoint3d(0, 0, -5), CUnitVector3d(0, 0, 1)), 0, 8);
  EXPECT_TRUE(crossing.ClipToPlane(keepAboveZ0));
  EXPECT_EQ(crossing.tmin, 5.0);
  CBoundedLine3d downwards(CLine3d(CPoint3d(0, 0, 5), CUnitVector3d(0, 0, -1)), 0, 8);
  EXPECT_TRUE(downwards.ClipToPlane(keepAboveZ0));
  EXPECT_EQ(downwards.tmax, 5.0);
  CBoundedLine3d above(CLine3d(CPoint3d(0, 0, 5), CUnitVector3d(0, 0, -1)), 0, 2);
  EXPECT_TRUE(above.ClipToPlane(keepAboveZ0));
  EXPECT_EQ(above.tmax, 2.0);
  CBoundedLine3d flat(CLine3d(CPoint3d(0, 0, -0.0009), CUnitVector3d(1, 0, 0)), 0, 2);
  EXPECT_TRUE(flat.ClipToPlane(keepAboveZ0));  // parallel, within tol of the kept side
  flat.origin.z = -0.0011;
  EXPECT_FALSE(flat.ClipToPlane(keepAboveZ0));
}

TEST(GeometryBoundedLine3d, IntersectsBox)
{
  const CBoundingBox3d unit(0, 1, 0, 1, 0, 1);
  auto segment = [](CPoint3d p, CPoint3d q) { return CBoundedLine3d::FromPoints(p, q); };
  struct Case {
    const char* name;
    CBoundedLine3d line;
    bool hits;
  };
  // The two rows crossing two faces differ at x = 0: the first is already at y = 1.83 there and
  // misses, the second is at y = 1 exactly and touches the edge, which counts as a hit.
  const Case cases[] = {
    {"straight through on x", segment({-1, 0.5, 0.5}, {2, 0.5, 0.5}), true},
    {"one end inside", segment({0.5, 0.5, 0.5}, {5, 5, 5}), true},
    {"end on a face", segment({1, 0.5, 0.5}, {5, 0.5, 0.5}), true},
    {"same side", segment({2, 0, 0}, {3, 1, 1}), false},
    {"diagonal through", segment({-1, -1, 0.5}, {2, 2, 0.5}), true},
    {"two faces, misses", segment({-1, 0.5, 0.5}, {0.5, 2.5, 0.5}), false},
    {"two faces, crosses", segment({-0.5, 0.5, 0.5}, {0.5, 1.5, 0.5}), true},
    {"unbounded line", CBoundedLine3d(CLine3d(CPoint3d(5, 0.5, 0.5), CUnitVector3d(1, 0, 0)), -FarBound, FarBound), true},
    {"ray away", CBoundedLine3d(CLine3d(CPoint3d(5, 0.5, 0.5), CUnitVector3d(1, 0, 0)), 0, FarBound), false},
    {"ray towards", CBoundedLine3d(CLine3d(CPoint3d(5, 0.5, 0.5), CUnitVector3d(1, 0, 0)), -FarBound, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.line.IntersectsBox(unit), c.hits);
  }
}

}  // namespace line3d_test
}  // namespace kestor::geometry
