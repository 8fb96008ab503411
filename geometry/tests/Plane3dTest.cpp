/*
 * Checks points, planes and the incremental plane builder on small cases that can be worked out by
 * hand, reading a plane as a*x + b*y + c*z + d = 0. Expected values are exact where the arithmetic
 * allows it, and a tolerance is passed where rounding gets in. Many refused calls run on a plane
 * preset to recognisable coefficients, so that an unwanted write shows up. Tables sit just inside,
 * at and just outside LengthTolerance, because whether a bound is included differs between
 * operations. The tests share helpers but no data, so they can run in any order.
 */
#include "Line3d.h"
#include "Plane3d.h"
#include "PlaneFromPoints.h"
#include "Point3d.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace kestor::geometry {
namespace plane3d_test {

// The four numbers as given, without the normalising constructor.
CPlane3d Raw(double a, double b, double c, double d)
{
  // Filling the fields one by one keeps lengths such as 2 or 0.0005 in the normal, which the
  // four-argument constructor would scale: it turns (0, 0, 2, -4) into (0, 0, 1, -2).
  CPlane3d p;
  p.a = a;
  p.b = b;
  p.c = c;
  p.d = d;
  return p;
}

void ExpectPlane(const CPlane3d& p, double a, double b, double c, double d, double tol = 0.0)
{
  EXPECT_NEAR(p.a, a, tol);
  EXPECT_NEAR(p.b, b, tol);
  EXPECT_NEAR(p.c, c, tol);
  EXPECT_NEAR(p.d, d, tol);
}

TEST(GeometryPoint3d, ComparisonsTable)
{
  // less and greater can both be false for points that are not equal, so the three flags are
  // listed separately.
  struct Case {
    CPoint3d p, q;
    bool equal, less, greater;
  };
  // Ordering goes coordinate by coordinate and skips differences within the tolerance: in the
  // fourth row x differs by 0.0005, so y decides with 5 < 6. In the third row every coordinate
  // differs by 0.0007, which orders nothing, yet the distance is about 0.0012, so the points are
  // not equal either.
  const Case cases[] = {
    {{0, 0, 0}, {0.001, 0, 0}, false, true, false},  // exactly tol apart: not equal
    {{0, 0, 0}, {0.0009, 0, 0}, true, false, false},
    {{0, 0, 0}, {0.0007, 0.0007, 0.0007}, false, false, false},  // squared distance 1.47e-6
    {{1, 5, 0}, {1.0005, 6, 0}, false, true, false},
    {{1, 2, 3}, {1, 2, 3}, true, false, false},
    {{1, 2, 3.5}, {1, 2, 3}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p << " " << c.q);
    EXPECT_EQ(c.p.IsEqual(c.q, LengthTolerance), c.equal);
    EXPECT_EQ(c.p.LessThan(c.q), c.less);
    EXPECT_EQ(c.p.GreaterThan(c.q), c.greater);
  }
}

TEST(GeometryPoint3d, MeasuresAndProjections)
{
  const CPoint3d p(1, 2, 3);
  EXPECT_EQ(p.Distance(CPoint3d(1, 2, 3 + 1e-11)), 0.0);  // below the floor
  EXPECT_EQ(p.Distance(CPoint3d(4, 6, 3)), 5.0);
  const CLine3d xAxis(CPoint3d(), CUnitVector3d(1, 0, 0));
  // The foot on the x axis is (1, 0, 0), which leaves 2*2 + 3*3 = 13. The on-line test below is
  // strict: 0.0009 passes and 0.001 does not.
  EXPECT_EQ(p.DistanceToLineSquared(xAxis), 13.0);
  EXPECT_TRUE(CPoint3d(7, 0.0009, 0).IsOnLine(xAxis));
  EXPECT_FALSE(CPoint3d(7, 0.001, 0).IsOnLine(xAxis));
  const CPoint3d foot = p.ProjectToLine(xAxis);
  EXPECT_EQ(foot.x, 1.0);
  EXPECT_EQ(foot.y, 0.0);

  // The plane z = 2: d is minus the height along the normal, so the point at z = 3 lies 1 away.
  const CPlane3d z2(0, 0, 1, -2);
  EXPECT_EQ(p.DistanceToPlane(z2), 1.0);
  EXPECT_FALSE(p.IsOnPlane(z2));
  EXPECT_TRUE(CPoint3d(5, 5, 2.0009).IsOnPlane(z2));
  EXPECT_EQ(p.ProjectToPlane(z2).z, 2.0);

  CPoint3d out;
  NearerPoint(CPoint3d(0, 0, 0), out, CPoint3d(1, 0, 0), CPoint3d(-1, 0, 0));  // tie gives A
  EXPECT_EQ(out.x, 1.0);
  NearerPoint(CPoint3d(0, 0, 0), out, CPoint3d(2, 0, 0), CPoint3d(-1, 0, 0));
  EXPECT_EQ(out.x, -1.0);
  PointAt(out, p, 2.0, CVector3d(1, 0, 0));
  EXPECT_EQ(out.x, 3.0);
  EXPECT_EQ(CPoint3d::Combine(0.25, CPoint3d(4, 0, 0), 0.75, CPoint3d(0, 4, 0)).y, 3.0);

  // The factor 1.5 applies to z as well, so 2 becomes 3 and z = 1 becomes 1.5.
  CPoint3d s(2, 4, 1);
  ASSERT_TRUE(s.PerspectiveScale(3));  // factor 3 / (3 - 1)
  EXPECT_EQ(s.x, 3.0);
  EXPECT_EQ(s.z, 1.5);
  // The sign of z survives: (2, 4, -2) is halved and lands on z = -1, not z = 1.
  CPoint3d r(2, 4, -2);
  ASSERT_TRUE(r.ProjectFromOrigin(1));  // onto z = -1
  EXPECT_EQ(r.x, 1.0);
  EXPECT_EQ(r.y, 2.0);
  EXPECT_EQ(r.z, -1.0);
  // Both calls refuse a z this close to zero, and x must still be 2 afterwards.
  CPoint3d flat(2, 4, 5e-11);
  EXPECT_FALSE(flat.ProjectFromOrigin(1));
  EXPECT_FALSE(flat.PerspectiveScale(1));
  EXPECT_EQ(flat.x, 2.0);

  std::ostringstream os;
  os << CPoint3d(1, -0.5, 2);
  EXPECT_EQ(os.str(), "(1, -0.5, 2)");
}

TEST(GeometryPlane3d, Construction)
{
  ExpectPlane(CPlane3d(0, 0, 2, -4), 0, 0, 1, -2);
  ExpectPlane(CPlane3d(0, 0, 1e-11, 5), 0, 0, 0, 5);  // degenerate normal, d kept
  CPlane3d p(0, 0, 1, 0);
  // The normal is tested, not rescaled: 1e-8 adds 1e-16 to the squared length and is stored as
  // given. A refused normal leaves the previous plane in place, as the second call shows.
  EXPECT_TRUE(p.SetIfUnitNormal(1, 0, 1e-8, 3));
  ExpectPlane(p, 1, 0, 1e-8, 3);
  EXPECT_FALSE(p.SetIfUnitNormal(0, 0, 2, 3));
  ExpectPlane(p, 1, 0, 1e-8, 3);
  // d is minus the dot product of normal and point, -(2 * 3) = -6. A caller that needs true
  // distances must pass a unit normal here.
  p.SetPointNormal(CPoint3d(1, 2, 3), CVector3d(0, 0, 2));  // normal as given
  ExpectPlane(p, 0, 0, 2, -6);

  // There is no success flag: collinear points yield four zeros, which the caller has to
  // recognise.
  const CPlane3d collinear = CPlane3d::FromThreePoints(CPoint3d(0, 0, 0), CPoint3d(1, 1, 1), CPoint3d(2, 2, 2));
  ExpectPlane(collinear, 0, 0, 0, 0);
  // The point order sets the orientation: (1, 0, 0) cross (0, 1, 0) gives +z, and the height 1
  // gives d = -1.
  const CPlane3d xy = CPlane3d::FromThreePoints(CPoint3d(0, 0, 1), CPoint3d(1, 0, 1), CPoint3d(0, 1, 1));
  ExpectPlane(xy, 0, 0, 1, -1);
}

TEST(GeometryPlane3d, FitToPoints)
{
  const std::vector<CPoint3d> tri = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
  CPlane3d p;
  ASSERT_TRUE(p.FitToPoints(tri));
  ExpectPlane(p, 0, 0, 1, -2, 1e-15);
  // Reversing the list flips all four coefficients, so the fit takes its orientation from the
  // order of the points.
  const std::vector<CPoint3d> reversed = {tri[2], tri[1], tri[0]};
  ASSERT_TRUE(p.FitToPoints(reversed));
  ExpectPlane(p, 0, 0, -1, 2, 1e-15);

  // Corner raised by 0.005: each point lies 0.00125 off the fit, which is written anyway.
  std::vector<CPoint3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.005}, {0, 1, 0}};
  // With these starting numbers the distance check at corner 0 could not pass, so it proves that
  // the plane is written although the call returns false.
  CPlane3d fit = Raw(9, 9, 9, 9);
  EXPECT_FALSE(fit.FitToPoints(square));
  EXPECT_GT(fit.c, 0.99);
  EXPECT_NEAR(fit.Distance(square[0]), 0.00125, 1e-7);
  // The residual is a quarter of the raised height, with alternating sign round the square: 0.005
  // gives 0.00125, above the tolerance of 0.001, and 0.002 gives 0.0005, which is accepted.
  square[2].z = 0.002;
  EXPECT_TRUE(fit.FitToPoints(square));
  EXPECT_NEAR(fit.Distance(square[0]), 0.0005, 1e-7);

  // A tilted plane where x dominates; far from the origin so centring matters.
  std::vector<CPoint3d> wall;
  for (double y : {1000.0, 1001.0, 1003.0})
    for (double z : {0.0, 2.0}) wall.emplace_back(5e4 + 0.5 * y, y, z);
  CPlane3d w;
  ASSERT_TRUE(w.FitToPoints(wall));
  // x - 0.5*y is constant on the wall, so this is its normal up to sign; the absolute value below
  // leaves the orientation open.
  const CUnitVector3d n(1, -0.5, 0);
  EXPECT_NEAR(std::fabs(w.Normal().Dot(n)), 1.0, 1e-12);
  for (const CPoint3d& q : wall) EXPECT_LT(w.Distance(q), 1e-9);

  CPlane3d untouched = Raw(1, 2, 3, 4);
  EXPECT_FALSE(untouched.FitToPoints(tri.data(), 2));
  EXPECT_FALSE(untouched.FitToPoints({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));  // collinear: no dominant axis
  ExpectPlane(untouched, 1, 2, 3, 4);
}

TEST(GeometryPlane3d, FitToPointsWithSumsIsTheSameFitWithoutTheResidualTest)
{
  // Far off and tilted, so that the sums matter to the last bit; the raised corner fails the
  // residual test of FitToPoints, which still writes the plane.
  std::vector<CPoint3d> points;
  for (double y : {1000.0, 1001.0, 1003.0})
    for (double z : {0.0, 2.0}) points.emplace_back(5e4 + 0.5 * y + 0.1 * z, y, z);
  points.back().x += 0.004;
  // Added up in list order, because floating-point sums depend on the order and the coefficients
  // below are compared for exact equality.
  CVector3d sums;
  for (const CPoint3d& q : points) {
    sums.x += q.x;
    sums.y += q.y;
    sums.z += q.z;
  }
  CPlane3d fitted;
  EXPECT_FALSE(fitted.FitToPoints(points));
  CPlane3d withSums;
  // Succeeds on the very points FitToPoints has just refused. A caller of this variant must check
  // the residuals itself if they matter.
  ASSERT_TRUE(withSums.FitToPointsWithSums(points.data(), points.size(), sums));
  EXPECT_EQ(withSums.a, fitted.a);
  EXPECT_EQ(withSums.b, fitted.b);
  EXPECT_EQ(withSums.c, fitted.c);
  EXPECT_EQ(withSums.d, fitted.d);
  CPlane3d untouched = Raw(1, 2, 3, 4);
  EXPECT_FALSE(untouched.FitToPointsWithSums(points.data(), 2, sums));
  ExpectPlane(untouched, 1, 2, 3, 4);
}

TEST(GeometryPlane3d, FitToSumsUsesRawSums)
{
  // Points of z = 2: (0,0), (1,0), (0,1), (1,1).
  double sxx = 0, syy = 0, szz = 0, sxy = 0, sxz = 0, syz = 0, sx = 0, sy = 0, sz = 0;
  // The sums come out as sxx = syy = 2, szz = 16, sxy = 1, sxz = syz = 4, sx = sy = 2 and sz = 8.
  // Centring is left to the fit: 16 - 8*8/4 = 0 is the spread along z, which makes z the normal.
  for (const CPoint3d& q : {CPoint3d(0, 0, 2), CPoint3d(1, 0, 2), CPoint3d(0, 1, 2), CPoint3d(1, 1, 2)}) {
    sxx += q.x * q.x;
    syy += q.y * q.y;
    szz += q.z * q.z;
    sxy += q.x * q.y;
    sxz += q.x * q.z;
    syz += q.y * q.z;
    sx += q.x;
    sy += q.y;
    sz += q.z;
  }
  CPlane3d p;
  // Mind the argument order: sx stands between sxz and syz. The sums are all doubles, so swapped
  // arguments would still compile.
  ASSERT_TRUE(p.FitToSums(sxx, syy, szz, 4, sxy, sxz, sx, syz, sy, sz));
  ExpectPlane(p, 0, 0, 1, -2);
  EXPECT_FALSE(p.FitToSums(0, 0, 0, 4, 0, 0, 0, 0, 0, 0));
}

TEST(GeometryPlane3d, FromPolygon)
{
  const std::vector<CPoint3d> ccw = {{0, 0, 1}, {4, 0, 1}, {4, 1, 1}, {0, 1, 1}};
  CPlane3d p;
  ASSERT_TRUE(p.FromPolygon(ccw));
  ExpectPlane(p, 0, 0, 1, -1);
  // The same corners walked the other way round turn the normal to -z, so the winding decides
  // which side is positive.
  const std::vector<CPoint3d> cw = {ccw[3], ccw[2], ccw[1], ccw[0]};
  ASSERT_TRUE(p.FromPolygon(cw));
  ExpectPlane(p, 0, 0, -1, 1);
  // An L shape whose extremes along x are not adjacent.
  const std::vector<CPoint3d> ell = {{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  ASSERT_TRUE(p.FromPolygon(ell));
  EXPECT_EQ(p.c, 1.0);

  // Collinear, coincident and empty input define no normal, and all three must leave the plane as
  // it was.
  CPlane3d untouched = Raw(1, 2, 3, 4);
  EXPECT_FALSE(untouched.FromPolygon({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}));  // collinear
  EXPECT_FALSE(untouched.FromPolygon({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));  // one point
  EXPECT_FALSE(untouched.FromPolygon(ccw.data(), 0));
  ExpectPlane(untouched, 1, 2, 3, 4);
}

TEST(GeometryPlane3d, CanonicalForm)
{
  struct Case {
    CPlane3d in, out;
  };
  // The sign of d decides first: -5 flips the first plane although that makes its c negative.
  // Values within the tolerance are passed over: in the last row d and c are 0.0009 in size, so b
  // = -0.8 forces the flip, even though a was positive. If no value is large enough, as in the row
  // of 0.0005, nothing changes.
  const Case cases[] = {
    {Raw(0, 0, 1, -5), Raw(0, 0, -1, 5)},   {Raw(0, 0, -1, 5), Raw(0, 0, -1, 5)},
    {Raw(0, 0, -1, 0), Raw(0, 0, 1, 0)},    {Raw(-1, 0, 0, 0), Raw(1, 0, 0, 0)},
    {Raw(0, 0, 0.0005, 0.0005), Raw(0, 0, 0.0005, 0.0005)},
    {Raw(0.6, -0.8, 0.0009, -0.0009), Raw(-0.6, 0.8, -0.0009, 0.0009)},  // b decides
  };
  for (const Case& c : cases) {
    CPlane3d p = c.in;
    p.Canonicalize();
    SCOPED_TRACE(testing::Message() << c.in.a << " " << c.in.b << " " << c.in.c << " " << c.in.d);
    ExpectPlane(p, c.out.a, c.out.b, c.out.c, c.out.d);
    // Must agree with Canonicalize without changing the plane. The expected vector is normalised
    // too, so the row with c = 0.0005 compares 1 with 1.
    const CUnitVector3d n = c.in.CanonicalNormal();
    const CUnitVector3d expected(c.out.a, c.out.b, c.out.c);
    EXPECT_EQ(n.x, expected.x);
    EXPECT_EQ(n.z, expected.z);
  }

  // The same 2D frame whichever way the plane is oriented.
  const CPlane3d tilted(1, 2, 2, -3);
  // Reversing negates the plane without moving it. The coordinates must match to the last bit,
  // which holds as long as both orientations reduce to one canonical form before the axes are
  // chosen.
  CPlane3d reversed = tilted;
  reversed.Reverse();
  const CPoint3d q = tilted.Project(CPoint3d(4, -1, 7));
  const CPoint2d a = tilted.ToPlaneCoordinates(q);
  const CPoint2d b = reversed.ToPlaneCoordinates(q);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  const CPoint2d onZ = CPlane3d(0, 0, -1, 2).ToPlaneCoordinates(CPoint3d(3, 4, 2));
  EXPECT_EQ(onZ.x, -3.0);  // canonical already (d > 0): axes (-1, 0, 0) and (0, 1, 0), origin (0, 0, 2)
  EXPECT_EQ(onZ.y, 4.0);
}

TEST(GeometryPlane3d, IsEqualAndMoves)
{
  // The flag asks for the same orientation: the negated plane is equal when it is false and
  // different when it is true.
  EXPECT_TRUE(Raw(0, 0, 1, 5).IsEqual(Raw(0, 0, -1, -5), false, LengthTolerance));
  EXPECT_FALSE(Raw(0, 0, 1, 5).IsEqual(Raw(0, 0, -1, -5), true, LengthTolerance));
  EXPECT_TRUE(Raw(0, 0, 1, 0.0005).IsEqual(Raw(0, 0, -1, -0.0005), false, LengthTolerance));
  // b and d differ by exactly 0.001 and still count as equal, whereas two points exactly that far
  // apart do not.
  EXPECT_TRUE(Raw(0, 0, 1, 0).IsEqual(Raw(0, 0.001, 1, 0.001), true, LengthTolerance));  // bounds included

  CPlane3d p(0, 0, 1, 0);
  // Moving a plane by v subtracts the dot product of normal and v from d: 0 - 5 = -5, then -5 + 2
  // = -3. Offset moves along the normal, giving -4, the plane z = 4 used from here on.
  p += CVector3d(0, 0, 5);
  EXPECT_EQ(p.d, -5.0);
  p -= CVector3d(1, 1, 2);
  EXPECT_EQ(p.d, -3.0);
  p.Offset(1);
  EXPECT_EQ(p.d, -4.0);
  const CPoint3d c = p.PointClosestToOrigin();
  EXPECT_EQ(c.z, 4.0);
  // With d within the tolerance the origin itself is returned, not a point at z = -0.0009.
  EXPECT_EQ(CPlane3d(0, 0, 1, 0.0009).PointClosestToOrigin().z, 0.0);

  // A direction along the normal has no part in the plane. The result is a zero vector, so callers
  // must test IsNonZero before using it.
  const CUnitVector3d along = p.ProjectDirection(CVector3d(0, 0, 3));
  EXPECT_FALSE(along.IsNonZero());
  const CUnitVector3d inPlane = p.ProjectDirection(CVector3d(3, 0, 3));
  EXPECT_EQ(inPlane.x, 1.0);
  EXPECT_EQ(inPlane.z, 0.0);
  // The origin drops onto z = 4, and the direction loses its z part and is normalised again, from
  // (0, 1, 1) to (0, 1, 0).
  const CLine3d projected = p.ProjectLine(CLine3d(CPoint3d(1, 1, 0), CUnitVector3d(0, 1, 1)));
  EXPECT_EQ(projected.origin.z, 4.0);
  EXPECT_NEAR(projected.direction.y, 1.0, 1e-15);
}

TEST(GeometryPlane3d, ProjectDirectionFarFromTheOrigin)
{
  // Projecting two points a million inches off and subtracting would leave rounding noise of
  // about 1e-10 that normalises into a random direction.
  const CPlane3d far(0.36, 0.48, 0.8, 1.2345678e6);
  for (double k : {2.0, 3.0, -4.0}) {
    EXPECT_FALSE(far.ProjectDirection(CVector3d(far.a * k, far.b * k, far.c * k)).IsNonZero()) << k;
  }
  // (0.8, 0, -0.36) is at right angles to the normal, since 0.288 - 0.288 = 0. Adding the normal
  // to it must therefore change nothing once the projection has removed that part.
  const CUnitVector3d inPlane = far.ProjectDirection(CVector3d(0.8, 0.0, -0.36) + CVector3d(0.36, 0.48, 0.8));
  EXPECT_TRUE(inPlane.IsEqual(CUnitVector3d(0.8, 0.0, -0.36), 1e-15)) << inPlane;
}

TEST(GeometryPlane3d, BoxTests)
{
  const CBoundingBox3d unit(0, 1, 0, 1, 0, 1);
  // 1 means the box is on the positive side, 2 on the negative side, 3 that it reaches both. Here
  // z + 1 runs from 1 to 2 over the box; in the third check the unscaled x + y + z - 1.5 runs from
  // -1.5 to 1.5.
  EXPECT_EQ(CPlane3d(0, 0, 1, 1).ClassifyBox(unit), 1);
  EXPECT_EQ(CPlane3d(0, 0, 1, -1.5).ClassifyBox(unit), 2);
  EXPECT_EQ(CPlane3d(1, 1, 1, -1.5).ClassifyBox(unit), 3);
  EXPECT_EQ(CPlane3d(-1, 0, 0, 0).ClassifyBox(unit), 3);  // touching counts as straddling
  EXPECT_EQ(CPlane3d(-1, -1, 0, -0.5).ClassifyBox(unit), 2);

  struct Case {
    CPlane3d plane;
    bool below;
  };
  // Below means on the negative side of the normal, so flipping the normal changes the answer.
  // Planes square to an axis need a gap of the tolerance: 1 - 1.0005 is too close. The tilted
  // plane with -3.0001 passes with its nearest corner a mere 0.00006 below. For -10 the centre is
  // about 4.9 below, and 24.1 exceeds the squared diagonal of 3, which settles it without looking
  // at corners.
  const Case cases[] = {
    {CPlane3d(0, 0, 1, -1.002), true},   // z = 1.002 above the box top
    {CPlane3d(0, 0, 1, -1.0005), false}, // closer than tol
    {CPlane3d(0, 0, -1, -0.5), true},    // -z - 0.5 is negative over the whole box
    {CPlane3d(0, 0, -1, 0.999), false},
    {CPlane3d(0, 0, -1, -0.001), true},  // -z - 0.001: box at z >= 0 is at least tol below
    {CPlane3d(1, 0, 0, -3), true},
    {CPlane3d(0, -1, 0, -2), true},
    {CPlane3d(1, 1, 1, -10), true},     // centre far below: e^2 > diagonal^2
    {CPlane3d(1, 1, 1, -3.0001), true}, // every corner below
    {CPlane3d(1, 1, 1, -2.9), false},   // corner (1, 1, 1) above
    {CPlane3d(1, 1, 1, 0), false},      // centre above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.plane.a << " " << c.plane.b << " " << c.plane.c << " " << c.plane.d);
    EXPECT_EQ(c.plane.IsBoxBelow(unit), c.below);
  }
}

TEST(GeometryPlane3d, ClipSegment)
{
  const CPlane3d z0(0, 0, 1, 0);
  CPoint3d p(1, 1, 0), q(2, 2, -3);
  EXPECT_EQ(z0.ClipSegment(p, q), -1);  // P on the plane counts as kept
  EXPECT_EQ(p.z, 0.0);
  p = {0, 0, 1};
  q = {0, 0, 2};
  // Both ends lie on the positive side, so nothing is kept; the result 1 reports that and p keeps
  // its value.
  EXPECT_EQ(z0.ClipSegment(p, q), 1);
  EXPECT_EQ(p.z, 1.0);
  p = {0, 0, -1};
  q = {4, 0, 3};
  // The negative side is kept. The segment crosses z = 0 a quarter of the way along, so q moves to
  // (1, 0, 0) and p stays.
  EXPECT_EQ(z0.ClipSegment(p, q), 0);
  EXPECT_EQ(p.z, -1.0);
  EXPECT_EQ(q.x, 1.0);
  EXPECT_EQ(q.z, 0.0);
}

TEST(GeometryPlane3d, LineAndPlaneIntersections)
{
  const CPlane3d z0(0, 0, 1, 0);
  CPoint3d hit;
  CLine3d nearlyFlat(CPoint3d(0, 0, 1), CUnitVector3d(1, 0, 5e-7));
  // Guards the two checks below: they need a slope between the tolerance 1e-7 and the default
  // limit, which refuses 5e-7 as parallel.
  ASSERT_NEAR(nearlyFlat.direction.z, 5e-7, 1e-18);
  EXPECT_FALSE(z0.IntersectLine(nearlyFlat, hit));
  EXPECT_TRUE(z0.IntersectLineTol(nearlyFlat, hit, 1e-7));
  const CLine3d down(CPoint3d(1, 2, 4), CUnitVector3d(0, 0, -1));
  double t = 0;
  ASSERT_TRUE(z0.IntersectParameter(down, t));
  EXPECT_EQ(t, 4.0);
  ASSERT_TRUE(z0.IntersectLine(down, hit));
  EXPECT_EQ(hit.x, 1.0);
  EXPECT_EQ(hit.z, 0.0);
  // The direction need not have unit length: one whole step of (1, 0, -2) from z = 2 reaches the
  // plane at x = 1.
  ASSERT_TRUE(z0.IntersectPointDirection(CPoint3d(0, 0, 2), CVector3d(1, 0, -2), hit));
  EXPECT_EQ(hit.x, 1.0);
  EXPECT_FALSE(z0.IntersectPointDirection(CPoint3d(0, 0, 2), CVector3d(1, 0, 0), hit));

  CLine3d line;
  // The planes z = 2 and y = 3 meet in a line along x. Its sense and the x of its origin are left
  // open, so neither is tested.
  ASSERT_TRUE(CPlane3d(0, 0, 1, -2).IntersectPlane(CPlane3d(0, 1, 0, -3), line));
  EXPECT_EQ(std::fabs(line.direction.x), 1.0);
  EXPECT_NEAR(line.origin.y, 3.0, 1e-15);
  EXPECT_NEAR(line.origin.z, 2.0, 1e-15);
  EXPECT_FALSE(z0.IntersectPlane(CPlane3d(0, 0, -1, 5), line));
}

TEST(GeometryPlane3d, LeastSquaresCommonPoint)
{
  const std::vector<CPlane3d> planes = {CPlane3d(1, 0, 0, -1), CPlane3d(0, 1, 0, -2), CPlane3d(0, 0, 1, -3)};
  CPoint3d p;
  ASSERT_TRUE(IntersectPlanesLeastSquares(p, planes));
  EXPECT_NEAR(p.x, 1.0, 1e-15);
  EXPECT_NEAR(p.y, 2.0, 1e-15);
  EXPECT_NEAR(p.z, 3.0, 1e-15);
  EXPECT_FALSE(IntersectPlanesLeastSquares(p, planes.data(), 2));

  std::vector<CPlane3d> inconsistent = planes;
  // The planes x = 1 and x = 1.1 cannot both hold, so the solution settles halfway at 1.05. It
  // misses each by 0.05, which is why the call returns false.
  inconsistent.push_back(CPlane3d(1, 0, 0, -1.1));
  EXPECT_FALSE(IntersectPlanesLeastSquares(p, inconsistent));
  EXPECT_NEAR(p.x, 1.05, 1e-12);  // the point is still written

  const std::vector<CPlane3d> parallel = {CPlane3d(0, 0, 1, 0), CPlane3d(0, 0, 1, -1), CPlane3d(0, 0, 1, -2)};
  EXPECT_FALSE(IntersectPlanesLeastSquares(p, parallel));
  // The arguments are the upper triangle row by row, each row ending in its constant term: (1, 0,
  // 0, -1), (1, 0, -2), (1, -3). The constants carry the sign of d, so -3 solves to z = 3.
  EXPECT_TRUE(SolveNormalEquations3(1, 0, 0, -1, 1, 0, -2, 1, -3, p));
  EXPECT_EQ(p.z, 3.0);
}

TEST(GeometryPlaneFromPoints, StatesTable)
{
  struct Case {
    std::vector<CPoint3d> points;
    int32_t state;
    bool plane;
  };
  // The state rises to 1 for a single location, 2 for a line and 3 for a plane. In the last row
  // the point at 0.0005 merges with the first, (1, 0, 0) gives the line and (1, 1, 0) completes
  // the plane z = 0.
  const Case cases[] = {
    {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1, false},
    {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}}, 2, false},  // collinear
    {{{0, 0, 0}, {0.0005, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 3, true},
  };
  for (const Case& c : cases) {
    CPlaneFromPoints builder;
    EXPECT_EQ(builder.dir1.z, 1.0);
    for (const CPoint3d& p : c.points) EXPECT_TRUE(builder.AddPoint(p));
    EXPECT_EQ(builder.state, c.state);
    CPlane3d plane = Raw(7, 7, 7, 7);
    EXPECT_EQ(builder.GetPlane(plane), c.plane);
    if (c.plane) {
      ExpectPlane(plane, 0, 0, 1, 0);
      // Once the plane is fixed, a point off it is refused and the state stays at 3. Repeated and
      // collinear points before that were accepted.
      EXPECT_FALSE(builder.AddPoint(CPoint3d(5, 5, 5)));
      EXPECT_EQ(builder.state, 3);
    } else {
      EXPECT_EQ(plane.a, 7.0);
    }
  }
}

}  // namespace plane3d_test
}  // namespace kestor::geometry
