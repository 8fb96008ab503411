/*
 * Checks circles, arcs and their intersections with lines and planes against geometry that can be
 * worked out by hand. A circle keeps its center, a plane and two axes: xaxis points to angle 0 and
 * its length gives the radius, and yaxis is built as the normal crossed with it. An arc adds a
 * start and an end angle. These data overlap, so several tests change one part and check which
 * others follow; a tolerance of 0.0 asks for exact results.
 */
#include "Arc3d.h"
#include "Circle3d.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestor::geometry {
namespace circle_arc_test {

// Deleting a derived object through a CCircle3d pointer needs a virtual destructor, so losing it
// stops the build.
static_assert(std::has_virtual_destructor_v<CCircle3d> && std::is_polymorphic_v<CArc3d>);

void ExpectPoint(const CPoint3d& p, double x, double y, double z, double tol = 1e-12)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

void ExpectVector(const CVector3d& v, double x, double y, double z, double tol = 1e-12)
{
  ExpectPoint(CPoint3d(v.x, v.y, v.z), x, y, z, tol);
}

// Unit circle in the plane z = 0, with angle 0 on +x and angles growing towards +y.
const CCircle3d kUnit(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 0, 1));

TEST(GeometryArcCircle, ConstructionAndAngles)
{
  const CCircle3d c(CPoint3d(), CVector3d(2, 0, 0), CVector3d(0, 0, 1));
  EXPECT_EQ(c.radius, 2.0);
  ExpectVector(c.yaxis, 0, 2, 0, 0.0);
  EXPECT_EQ(c.plane.d, 0.0);
  ExpectPoint(c.PointAt(Pi / 2), 0, 2, 0);
  ExpectPoint(c.PointAt(5 * Pi / 2), 0, 2, 0);
  ExpectPoint(c.PointAt(-Pi / 2), 0, -2, 0);
  EXPECT_NEAR(c.AngleOf(CPoint3d(0, -3, 7)), 3 * Pi / 2, 1e-15);  // projected onto the plane
  EXPECT_EQ(c.AngleOf(CPoint3d(0, 0, 4)), 0.0);                   // over the center
  // Just below 0 but within the angular slack the angle stays negative.
  EXPECT_LT(c.AngleOf(CPoint3d(2, -1e-6, 0)), 0.0);
  EXPECT_NEAR(c.AngleOf(CPoint3d(2, -1e-5, 0)), TwoPi - 0.5e-5, 1e-12);

  // The normal has length 2 and is not normalised: d = -(2 * 3) = -6, and the y axis becomes twice
  // as long as the x axis. A true circle needs a unit normal here.
  const CCircle3d off(CPoint3d(1, 2, 3), CVector3d(0, 3, 0), CVector3d(0, 0, 2));
  EXPECT_EQ(off.plane.c, 2.0);  // stored as given
  EXPECT_EQ(off.plane.d, -6.0);
  ExpectVector(off.yaxis, -6, 0, 0, 0.0);

  // The default arc.
  const CArc3d arc;
  EXPECT_EQ(arc.radius, 0.0);
  EXPECT_EQ(arc.plane.c, 1.0);
  EXPECT_EQ(arc.start, 0.0);
  EXPECT_EQ(arc.end, TwoPi);
}

TEST(GeometryArcCircle, FromThreePoints)
{
  const CCircle3d c = CCircle3d::FromThreePoints(CPoint3d(1, 0, 0), CPoint3d(0, 1, 0), CPoint3d(-1, 0, 0));
  ExpectPoint(c.center, 0, 0, 0);
  EXPECT_NEAR(c.radius, 1.0, 1e-15);
  ExpectVector(c.Normal(), 0, 0, 1);
  ExpectVector(c.xaxis, 1, 0, 0);

  // These points have no round center to compare with, so the defining properties are checked:
  // equal distances and a plane through the three.
  const CPoint3d a(3, 1, -2), b(-1, 4, 0.5), p(2, -3, 1);
  const CCircle3d general = CCircle3d::FromThreePoints(a, b, p);
  for (const CPoint3d& q : {a, b, p}) {
    EXPECT_NEAR(general.center.Distance(q), general.radius, 1e-12);
    EXPECT_NEAR(general.plane.Value(q), 0.0, 1e-12);
  }
  EXPECT_TRUE(general.IsCircular());
  EXPECT_TRUE(general.IsValid());

  // Collinear points: a circle of radius about 1e9 stands in for their line.
  const CCircle3d line = CCircle3d::FromThreePoints(CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(2, 0, 0));
  ExpectPoint(line.center, 1, 1e9, 0, 0.0);
  ExpectVector(line.Normal(), 0, 0, 1, 0.0);
  ExpectVector(line.xaxis, -1, -1e9, 0, 0.0);
  EXPECT_NEAR(line.radius, 1e9, 1.0);

  // Along z the fallback normal is (0, 1, 0).
  const CCircle3d vertical = CCircle3d::FromThreePoints(CPoint3d(0, 0, 0), CPoint3d(0, 0, 5), CPoint3d(0, 0, 1));
  ExpectVector(vertical.Normal(), 0, 1, 0, 0.0);
  ExpectPoint(vertical.center, 1e9, 0, 2.5, 0.0);

  const CCircle3d same = CCircle3d::FromThreePoints(CPoint3d(4, 5, 6), CPoint3d(4, 5, 6), CPoint3d(4, 5, 6));
  ExpectPoint(same.center, 4, 5, 6, 0.0);
  EXPECT_EQ(same.radius, 0.0);
  ExpectVector(same.Normal(), 0, 1, 0, 0.0);

  CCircle3d fit;
  EXPECT_FALSE(fit.FitThreePoints(CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(2, 0, 0)));
  EXPECT_TRUE(fit.FitThreePoints(CPoint3d(0, 0, 1), CPoint3d(2, 0, 1), CPoint3d(1, 1, 1)));
  ExpectPoint(fit.center, 1, 0, 1);
  EXPECT_NEAR(fit.plane.d, -1.0, 1e-15);
}

TEST(GeometryArcCircle, SetRadiusAndNormal)
{
  CCircle3d c(CPoint3d(), CVector3d(2, 0, 0), CVector3d(0, 0, 1));
  EXPECT_FALSE(c.SetRadius(0.0005));
  EXPECT_EQ(c.radius, 2.0);
  ASSERT_TRUE(c.SetRadius(5));
  EXPECT_EQ(c.radius, 5.0);
  ExpectVector(c.xaxis, 5, 0, 0, 0.0);
  ExpectVector(c.yaxis, 0, 5, 0, 0.0);

  CCircle3d ellipse = c;
  ellipse.yaxis = CVector3d(0, 10, 0);
  // Both axes are scaled by 1 / 5, the new radius over the old, so the y axis becomes 10 / 5 = 2.
  ASSERT_TRUE(ellipse.SetRadius(1));
  ExpectVector(ellipse.yaxis, 0, 2, 0, 0.0);  // the ratio is kept

  // A circle without radius cannot be scaled: nothing changes, and no division by zero.
  CCircle3d point(CPoint3d(1, 1, 1), CVector3d(), CVector3d(0, 0, 1));
  EXPECT_FALSE(point.SetRadius(3));
  EXPECT_EQ(point.radius, 0.0);
  ExpectVector(point.xaxis, 0, 0, 0, 0.0);

  CCircle3d n(CPoint3d(0, 0, 2), CVector3d(1, 0, 0), CVector3d(0, 0, 1));
  // The plane starts as z - 2 = 0. With (0, 0, 4) put in as normal, division by its length 4 gives
  // c = 1 and d = -2 / 4 = -0.5; d is not derived from the center again.
  n.SetNormal(CVector3d(0, 0, 4));
  EXPECT_EQ(n.plane.c, 1.0);
  EXPECT_EQ(n.plane.d, -0.5);  // the plane is divided as a whole
  n.SetNormal(CVector3d());
  EXPECT_EQ(n.plane.c, 0.0);
  EXPECT_EQ(n.plane.d, -0.5);

  EXPECT_FALSE(n.SetNormalIfUnit(CVector3d(0, 0, 1.001)));
  EXPECT_EQ(n.plane.c, 0.0);
  EXPECT_TRUE(n.SetNormalIfUnit(CVector3d(0.6, 0.8, 0)));
  EXPECT_EQ(n.plane.b, 0.8);
  EXPECT_EQ(n.plane.d, -0.5);
}

TEST(GeometryArcCircle, TransformAndEllipses)
{
  CCircle3d c(CPoint3d(1, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1));
  CCircle3d mirrored = c;
  // Mirroring x turns the axes into (-1, 0, 0) and (0, 1, 0), whose cross product points to -z.
  // The normal is rebuilt from the axes, so it keeps matching the direction in which angles grow.
  mirrored.Transform(CTransformation3d::Scaling(-1, 1, 1));
  const CUnitVector3d expected(mirrored.xaxis.CrossProduct(mirrored.yaxis));
  ExpectVector(mirrored.Normal(), expected.x, expected.y, expected.z, 0.0);
  EXPECT_EQ(mirrored.plane.c, -1.0);
  ExpectPoint(mirrored.center, -1, 0, 0, 0.0);
  EXPECT_TRUE(mirrored.IsCircular());

  CCircle3d ellipse = c;
  // The scaling acts first, giving axes of length 3 and 1, and the rotation keeps those lengths;
  // the radius follows the x axis.
  ellipse.Transform(CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(1, 1, 1), 0.8) *
                    CTransformation3d::Scaling(3, 1, 1));
  EXPECT_FALSE(ellipse.IsCircular());
  EXPECT_TRUE(ellipse.IsValid());
  EXPECT_NEAR(ellipse.radius, 3.0, 1e-14);
  // Angles and radial points follow the ellipse's own parametrisation.
  for (double a : {0.3, 1.7, 4.0}) {
    SCOPED_TRACE(a);
    const CPoint3d p = ellipse.PointAt(a);
    EXPECT_NEAR(ellipse.AngleOf(p), a, 1e-12);
    const CPoint3d outside = ellipse.center + 2.0 * (p - ellipse.center);
    const CPoint3d radial = ellipse.RadialPoint(outside);
    ExpectPoint(radial, p.x, p.y, p.z, 1e-12);
  }

  // The height over the plane stays part of the direction: (0, 5, 3) has length sqrt(34), so the
  // result lies 1 from the center but off the circle's plane.
  ExpectPoint(kUnit.RadialPoint(CPoint3d(0, 5, 3)), 0, 5 / std::sqrt(34.0), 3 / std::sqrt(34.0), 1e-15);
}

TEST(GeometryArcCircle, ComparisonsAndValidity)
{
  const CCircle3d c(CPoint3d(1, 2, 3), CVector3d(2, 0, 0), CVector3d(0, 0, 1));
  // Within the tolerance this is the same set of points, but the normal is reversed and angle 0
  // lies elsewhere: IsEqual ignores that, IsIdentical does not.
  const CCircle3d reversed(CPoint3d(1, 2, 3.0005), CVector3d(0, 2, 0), CVector3d(0, 0, -1));
  EXPECT_TRUE(c.IsEqual(reversed));
  EXPECT_FALSE(c.IsIdentical(reversed, LengthTolerance));
  EXPECT_TRUE(c.IsIdentical(CCircle3d(CPoint3d(1, 2, 3.0005), CVector3d(2, 0, 0), CVector3d(0, 0, 1)), 0.001));
  EXPECT_FALSE(c.IsEqual(CCircle3d(CPoint3d(1, 2, 3), CVector3d(2.002, 0, 0), CVector3d(0, 0, 1))));

  CArc3d arc(c);
  CArc3d other(c);
  other.end = TwoPi + 0.001;
  EXPECT_TRUE(arc.IsIdentical(other, 0.001 + 1e-12));
  EXPECT_FALSE(arc.IsIdentical(other, 0.0009));

  EXPECT_TRUE(c.IsValid());
  CCircle3d flat = c;
  flat.yaxis = flat.xaxis;  // the axes no longer span the plane
  EXPECT_FALSE(flat.IsValid());
  EXPECT_FALSE(flat.IsCircular());
  CArc3d nan(c);
  EXPECT_TRUE(nan.IsValid());
  nan.end = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(nan.IsValid());
  EXPECT_FALSE(CCircle3d().IsCircular());  // zero axes
}

TEST(GeometryArcArc, Constructions)
{
  const CArc3d arc(CPoint3d(1, 0, 0), CPoint3d(0, 1, 0), CPoint3d(-1, 0, 0));
  EXPECT_EQ(arc.start, 0.0);
  EXPECT_NEAR(arc.end, Pi, 1e-15);
  ExpectPoint(arc.StartPoint(), 1, 0, 0);
  ExpectPoint(arc.EndPoint(), -1, 0, 0);

  // Three quarters: b lies past the half turn.
  const CArc3d big(CPoint3d(1, 0, 0), CPoint3d(-1, 0, 0), CPoint3d(0, -1, 0));
  EXPECT_NEAR(big.end, 3 * Pi / 2, 1e-15);

  // Collinear points with b beyond c: the stand-in circle is walked about the reversed normal, so
  // that b comes before c.
  const CArc3d straight(CPoint3d(0, 0, 0), CPoint3d(2, 0, 0), CPoint3d(1, 0, 0));
  ExpectVector(straight.Normal(), 0, 0, -1, 0.0);
  const CVector3d y = straight.Normal().CrossProduct(straight.xaxis);
  ExpectVector(straight.yaxis, y.x, y.y, y.z, 0.0);
  // The third point lies 1 from the first on a radius of 1e9, an angle of 1e-9. Walked the
  // reversed way, it is reached at TwoPi - 1e-9, after (2, 0, 0) at about TwoPi - 2e-9.
  EXPECT_LT(straight.AngleOf(CPoint3d(2, 0, 0)), straight.end);
  EXPECT_NEAR(straight.end, TwoPi - 1e-9, 1e-12);
  // The radius of 1e9 magnifies rounding in the angle, hence the loose 1e-6.
  ExpectPoint(straight.EndPoint(), 1, 0, 0, 1e-6);

  // The radius comes from the start point, 2; the end point gives just a direction, so its
  // distance of 5 plays no part.
  const CArc3d byPoints(CPoint3d(), CPoint3d(2, 0, 0), CPoint3d(0, -5, 0), CVector3d(0, 0, 1));
  EXPECT_EQ(byPoints.start, 0.0);
  EXPECT_NEAR(byPoints.end, 3 * Pi / 2, 1e-15);
  EXPECT_EQ(byPoints.radius, 2.0);

  const CArc3d explicitAngles(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 0, 1), -1.0, 9.0);
  EXPECT_EQ(explicitAngles.start, -1.0);  // unchanged
  EXPECT_EQ(explicitAngles.end, 9.0);

  CArc3d data;
  // SetData stores the values as given, even a radius of 7 with axes of length 1 and 3, so the
  // caller has to keep them consistent.
  data.SetData(CPoint3d(1, 1, 1), CVector3d(1, 0, 0), CVector3d(0, 3, 0), CPlane3d(0, 0, 1, -1), 7.0, 0.5, 1.5);
  EXPECT_EQ(data.radius, 7.0);  // not recomputed
  EXPECT_EQ(data.yaxis.y, 3.0);
  EXPECT_EQ(data.end, 1.5);
}

TEST(GeometryArcArc, ClosedAndDegenerate)
{
  // IsClosed(false) compares the two angles themselves, with a small slack; IsClosed(true) also
  // accepts a full turn between them. The last row sweeps 0.0009 on the unit circle, which is
  // short enough to be degenerate and yet not closed.
  struct Case {
    double start, end;
    bool closed, closedBySweep, degenerate;
  };
  const Case cases[] = {
    {0, TwoPi, false, true, false},
    {0, 0, true, true, true},
    {0, Pi, false, false, false},
    {0.5e-6, -0.5e-6, true, true, true},
    {1, 1 + TwoPi - 0.5e-6, false, true, false},
    {0, 0.0009, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
    CArc3d arc(kUnit);
    arc.start = c.start;
    arc.end = c.end;
    EXPECT_EQ(arc.IsClosed(false), c.closed);
    EXPECT_EQ(arc.IsClosed(true), c.closedBySweep);
    EXPECT_EQ(arc.IsDegenerate(), c.degenerate);
  }
}

TEST(GeometryArcArc, ArcPoints)
{
  CPoint3d points[3];
  // Three points include both ends, so the step is Pi / 2: angles 0, Pi / 2 and Pi at radius 2
  // around (1, 1, 0).
  ArcPoints(CPoint3d(1, 1, 0), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 2.0, Pi, 3, points);
  ExpectPoint(points[0], 3, 1, 0, 0.0);
  ExpectPoint(points[1], 1, 3, 0, 1e-15);
  ExpectPoint(points[2], -1, 1, 0, 1e-15);

  // A single point leaves no step to compute, since count - 1 is 0; the result is the start point,
  // 3 along the first axis.
  const std::vector<CPoint3d> one = ArcPointList(CPoint3d(), CVector3d(0, 0, 1), CVector3d(1, 0, 0), 3.0, 2.0, 1);
  ASSERT_EQ(one.size(), 1u);
  ExpectPoint(one[0], 0, 0, 3, 0.0);
  EXPECT_TRUE(ArcPointList(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 1.0, 1.0, 0).empty());
  EXPECT_TRUE(ArcPointList(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 1.0, 1.0, -4).empty());
  EXPECT_EQ(ArcPointList(CPoint3d(), CVector3d(1, 0, 0), CVector3d(0, 1, 0), 1.0, TwoPi, 9).size(), 9u);
}

TEST(GeometryArcIntersection, LineAndCircle)
{
  // The order of p1 and p2 is part of the expectation. Through the center, the point against the
  // line's direction comes first; on the chord at x = 0.6 the one along it does, at y = sqrt(1 -
  // 0.36) = 0.8.
  struct Case {
    const char* name;
    CLine3d line;
    int count;
    CPoint3d p1, p2;
  };
  const Case cases[] = {
    {"through the center in the plane", CLine3d(CPoint3d(0, -5, 0), CUnitVector3d(0, 1, 0)), 2, {0, -1, 0}, {0, 1, 0}},
    {"tangent", CLine3d(CPoint3d(1, 3, 0), CUnitVector3d(0, 1, 0)), 1, {1, 0, 0}, {}},
    {"chord", CLine3d(CPoint3d(0.6, 0, 0), CUnitVector3d(0, 1, 0)), 2, {0.6, 0.8, 0}, {0.6, -0.8, 0}},
    {"outside in the plane", CLine3d(CPoint3d(1.5, 0, 0), CUnitVector3d(0, 1, 0)), 0, {}, {}},
    {"crossing the plane on the circle", CLine3d(CPoint3d(0, 1, 3), CUnitVector3d(0, 0, 1)), 1, {0, 1, 0}, {}},
    {"crossing the plane off the circle", CLine3d(CPoint3d(0, 0.5, 3), CUnitVector3d(0, 1, 1)), 0, {}, {}},
    {"parallel above the plane", CLine3d(CPoint3d(0, 0, 1), CUnitVector3d(1, 0, 0)), 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint3d p1, p2;
    ASSERT_EQ(c.line.IntersectCircle(kUnit, p1, p2), c.count);
    if (c.count >= 1) ExpectPoint(p1, c.p1.x, c.p1.y, c.p1.z, 1e-15);
    if (c.count == 2) ExpectPoint(p2, c.p2.x, c.p2.y, c.p2.z, 1e-15);
  }

  // A circle off the origin, through its center: the points are one radius away.
  const CCircle3d big(CPoint3d(5, 5, 5), CVector3d(0, 3, 0), CVector3d(1, 0, 0));
  CPoint3d p1, p2;
  ASSERT_EQ(CLine3d(CPoint3d(5, 5, 5), CUnitVector3d(0, 1, 1)).IntersectCircle(big, p1, p2), 2);
  EXPECT_NEAR(p1.Distance(big.center), 3.0, 1e-14);
  EXPECT_NEAR(p2.Distance(big.center), 3.0, 1e-14);
}

TEST(GeometryArcIntersection, AnglesAndPlanes)
{
  const CLine3d xAxis(CPoint3d(), CUnitVector3d(1, 0, 0));
  double a1 = -7, a2 = -7;
  CPoint3d p1, p2;
  ASSERT_EQ(xAxis.IntersectCircleAngles(kUnit, a1, a2, &p1, &p2), 2);
  EXPECT_EQ(a1, 0.0);
  EXPECT_NEAR(a2, Pi, 1e-15);
  ExpectPoint(p1, 1, 0, 0, 0.0);
  ExpectPoint(p2, -1, 0, 0, 0.0);

  // Angles are not wrapped: the lower half gives negative values.
  a1 = a2 = -7;
  ASSERT_EQ(CLine3d(CPoint3d(0, -0.6, 0), CUnitVector3d(1, 0, 0)).IntersectCircleAngles(kUnit, a1, a2), 2);
  // The line meets the circle at x = -0.8 and x = 0.8. The smaller angle, about -2.50, comes
  // first, then about -0.64; AngleOf would report the same points near 3.79 and 5.64.
  EXPECT_NEAR(a1, -Pi + std::asin(0.6), 1e-15);
  EXPECT_NEAR(a2, -std::asin(0.6), 1e-15);

  a1 = a2 = -7;
  ASSERT_EQ(CLine3d(CPoint3d(0, 1, 3), CUnitVector3d(0, 0, 1)).IntersectCircleAngles(kUnit, a1, a2), 1);
  EXPECT_NEAR(a1, Pi / 2, 1e-15);
  EXPECT_EQ(a2, -7.0);  // only a1 is written

  // The plane x = 0.6 meets the unit circle where the chord does.
  const CPlane3d plane(1, 0, 0, -0.6);
  ASSERT_EQ(plane.IntersectCircle(kUnit, p1, p2), 2);
  EXPECT_NEAR(p1.x, 0.6, 1e-15);
  EXPECT_NEAR(std::fabs(p1.y), 0.8, 1e-15);
  EXPECT_NEAR(p1.y, -p2.y, 1e-15);
  // With angles requested, the points follow the order of the angles: a1 is the negative one, so
  // p1 has y = -0.8.
  ASSERT_EQ(plane.IntersectCircle(kUnit, a1, a2, &p1, &p2), 2);
  EXPECT_NEAR(a1, -std::acos(0.6), 1e-15);
  EXPECT_NEAR(a2, std::acos(0.6), 1e-15);
  EXPECT_NEAR(p1.y, -0.8, 1e-15);

  EXPECT_EQ(CPlane3d(0, 0, 1, -2).IntersectCircle(kUnit, p1, p2), 0);  // parallel planes
  EXPECT_EQ(CPlane3d(1, 0, 0, -2).IntersectCircle(kUnit, a1, a2), 0);  // misses the circle
}

}  // namespace circle_arc_test
}  // namespace kestor::geometry
