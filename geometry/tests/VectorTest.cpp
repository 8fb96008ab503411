/*
 * Checks plain and unit vectors: how they are normalised, compared, combined, printed and turned
 * into angles and axes. Two rules recur: a vector whose squared length is below 1e-20 becomes
 * zero, and comparisons use a tolerance of 0.001 unless another is given. Many results are
 * compared exactly, since the rounding of the different ways to normalise is part of what is being
 * fixed.
 */
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kestor::geometry {
namespace vector_test {

// Compares exactly, though 0 and -0 pass as equal.
void ExpectComponents(const CVector3d& v, double x, double y, double z)
{
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

TEST(GeometryUnitVector3d, ConstructionNormalises)
{
  struct Case {
    CVector3d in;
    CVector3d out;
  };
  const Case cases[] = {
    {{0, 0, 0}, {0, 0, 0}},
    {{1e-11, 0, 0}, {0, 0, 0}},  // squared length below 1e-20
    {{3, 4, 0}, {0.6, 0.8, 0}},
    {{0, 0, -2}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in);
    const CUnitVector3d u(c.in);
    EXPECT_NEAR(u.x, c.out.x, 1e-15);
    EXPECT_NEAR(u.y, c.out.y, 1e-15);
    EXPECT_NEAR(u.z, c.out.z, 1e-15);
    CUnitVector3d assigned;
    // Assigning a plain vector has to normalise in the same way as construction, down to the last
    // digit.
    assigned = c.in;
    ExpectComponents(assigned, u.x, u.y, u.z);
  }
  const CPoint3d p(1, 2, 3);
  ExpectComponents(CUnitVector3d::FromPoints(p, p), 0, 0, 0);
  // The direction runs from the first point to the second; two equal points give the zero vector
  // instead of a division by zero.
  ExpectComponents(CUnitVector3d::FromPoints(p, CPoint3d(1, 2, 5)), 0, 0, 1);
  ExpectComponents(CUnitVector3d::FromSum(CPoint3d(1, 0, 0), CPoint3d(-1, 0, 2)), 0, 0, 1);
}

TEST(GeometryUnitVector3d, AlreadyUnitIsKeptBitForBit)
{
  // Squared length 1 - 2^-53 rounds to 1: within 1e-20 of one, so not rescaled.
  const double x = 0.6, y = 0.8;
  ASSERT_EQ(x * x + y * y, 1.0);
  const CUnitVector3d u(x, y, 0.0);
  EXPECT_EQ(u.x, x);
  EXPECT_EQ(u.y, y);

  // Construction multiplies by 1/sqrt(s); Set divides by the length: the doubles differ.
  const CUnitVector3d scaled(3, 4, 0);
  // The reciprocal 1/5 is rounded before the multiplication, so the product misses the double
  // nearest to 0.6, while 3 / 5 hits it. Changing one form into the other alters stored results.
  EXPECT_EQ(scaled.x, 3.0 * (1.0 / 5.0));
  EXPECT_NE(scaled.x, 0.6);
  CUnitVector3d divided;
  EXPECT_EQ(divided.Set(3, 4, 0), 5.0);
  EXPECT_EQ(divided.x, 0.6);
  CVector3d plain(3, 4, 0);
  plain.Normalize();
  EXPECT_EQ(plain.x, scaled.x);
}

TEST(GeometryUnitVector3d, SetAndSetIfUnit)
{
  CUnitVector3d u;
  // The square of 2e-11 is 4e-22, below the floor, so the length is reported as 0 and the earlier
  // content is cleared.
  EXPECT_EQ(u.Set(0, 0, 2e-11), 0.0);
  ExpectComponents(u, 0, 0, 0);
  EXPECT_EQ(u.Set(0, 0, 2), 2.0);
  ExpectComponents(u, 0, 0, 1);
  EXPECT_EQ(u.SetFromPoints(CPoint3d(1, 1, 1), CPoint3d(4, 5, 1)), 5.0);
  ExpectComponents(u, 0.6, 0.8, 0);

  EXPECT_TRUE(u.SetIfUnit(1, 0, 1e-8));  // 1e-16 off: taken as stored
  ExpectComponents(u, 1, 0, 1e-8);
  EXPECT_FALSE(u.SetIfUnit(1, 0, 1e-6));  // 1e-12 off: refused, unchanged
  ExpectComponents(u, 1, 0, 1e-8);
}

TEST(GeometryVector3d, NormalizeAndSetLength)
{
  CVector3d zero;
  EXPECT_FALSE(zero.SetLength(3));
  ExpectComponents(zero, 0, 0, 0);
  EXPECT_FALSE(zero.Normalize());
  CVector3d v(0, 3, 4);
  // The length is 5, so the components double.
  EXPECT_TRUE(v.SetLength(10));
  ExpectComponents(v, 0, 6, 8);
  CVector3d shortOne(0, 0, 5e-11);
  double length = 1.0;
  // The square of 5e-11 is 2.5e-21, below 1e-20. The length output must be overwritten with 0,
  // which its starting value of 1.0 makes visible.
  EXPECT_FALSE(shortOne.NormalizeGetLength(length));
  EXPECT_EQ(length, 0.0);  // the length rule: its square is below the floor
  ExpectComponents(shortOne, 0, 0, 0);
  CVector3d r(1, 0, -2);
  r.Reverse();
  EXPECT_TRUE(std::signbit(r.y));  // 0 becomes -0
  EXPECT_EQ(r.z, 2);
}

TEST(GeometryVector3d, ArithmeticAndProducts)
{
  const CVector3d a(1, 2, 3), b(4, 5, 6);
  ExpectComponents(a + b, 5, 7, 9);
  ExpectComponents(b - a, 3, 3, 3);
  ExpectComponents(2.0 * a, 2, 4, 6);
  ExpectComponents(a * 2.0, 2, 4, 6);
  ExpectComponents(b / 2.0, 2, 2.5, 3);
  ExpectComponents(-a, -1, -2, -3);
  ExpectComponents(CVector3d::Combine(2, a, -1, b), -2, -1, 0);
  ExpectComponents(CVector3d::Combine3(1, a, 1, b, -1, a), 4, 5, 6);
  // Adding b and removing a leaves b, and times 2 over 4 halves it.
  CVector3d c = a;
  c += b;
  c -= a;
  c *= 2;
  c /= 4;
  ExpectComponents(c, 2, 2.5, 3);
  EXPECT_EQ(Dot(a, b), 32);
  ExpectComponents(CrossProduct(a, b), -3, 6, -3);
  // Never normalised, also for two unit vectors.
  const CUnitVector3d ux(1, 0, 0), uxy(1, 1, 0);
  CVector3d out;
  CrossProduct(uxy, ux, out);
  // The angle between the two is 45 degrees, so the length is the sine of it, 0.7071; a normalised
  // product would give -1.
  EXPECT_DOUBLE_EQ(out.z, -std::sqrt(0.5));
  const CVector3d scaled = ux * 3.0;  // a unit vector times a scalar is a plain vector
  EXPECT_EQ(scaled.x, 3.0);
  const CUnitVector3d flipped = -ux;
  EXPECT_EQ(flipped.x, -1.0);
}

TEST(GeometryVector3d, ComparisonsTable)
{
  struct Case {
    CVector3d a, b;
    bool equal, less, greater;
  };
  // Ordering goes through x, y and z and moves on while the difference is within the tolerance.
  // Equality is a separate test, so two vectors can be equal and still ordered when they differ by
  // exactly 0.001.
  const Case cases[] = {
    {{0, 0, 0}, {0.001, 0, 0}, true, true, false},  // equal (bound included), yet less (d <= -tol)
    {{0, 0, 0}, {0.0011, 0, 0}, false, true, false},
    {{1, 5, 0}, {1.0005, 6, 0}, false, true, false},  // x within tol, y decides
    {{1, 2, 3}, {1, 2, 3}, true, false, false},
    {{1, 2, 3}, {1, 2, 2.9}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.a.LessThan(c.b), c.less);
    EXPECT_EQ(c.b.LessThan(c.a), c.greater);
  }
  EXPECT_TRUE(CVector3d(1, 1, 1).IsEqual(CVector3d(1.5, 1.5, 1.5), 0.5));
  // Dot exactly 0.001: not perpendicular (strict).
  EXPECT_FALSE(CVector3d(1, 0, 0).IsPerpendicular(CVector3d(0.001, 1, 0)));
  EXPECT_TRUE(CVector3d(1, 0, 0).IsPerpendicular(CVector3d(0.0009, 1, 0)));
  EXPECT_FALSE(CVector3d().IsNonZero());
  // This test has no tolerance: the tiniest component counts as non-zero, and so does NaN, while
  // -0 does not.
  EXPECT_TRUE(CVector3d(0, -0.0, 1e-300).IsNonZero());
  EXPECT_TRUE(CVector3d(std::nan(""), 0, 0).IsNonZero());
  EXPECT_FALSE(CVector3d(0, HUGE_VAL, 0).IsValid());
  EXPECT_FALSE(IsFiniteNumber(std::nan("")));
}

TEST(GeometryUnitVector3d, ParallelAndValidity)
{
  EXPECT_TRUE(CUnitVector3d(1, 0, 0).IsParallel(CUnitVector3d(-1, 0, 0)));
  // Opposite directions count as parallel, and a deviation of 0.001 in a component is still
  // accepted.
  EXPECT_TRUE(CUnitVector3d(0, 0, 1).IsParallel(CVector3d(0.001, 0, -1)));
  EXPECT_FALSE(CUnitVector3d(1, 0, 0).IsParallel(CVector3d(2, 0, 0)));  // raw components
  EXPECT_TRUE(CUnitVector3d(1, 2, 3).IsValid());
  EXPECT_FALSE(CUnitVector3d().IsValid());
  CUnitVector3d direct;
  direct.x = 1.0000006;  // direct writes are not renormalised
  EXPECT_FALSE(direct.IsValid());
  EXPECT_TRUE(CUnitVector3d(1, 0, 0) == CUnitVector3d(1, 0.0005, 0));
}

TEST(GeometryUnitVector3d, Angles)
{
  const CUnitVector3d x(1, 0, 0), z(0, 0, 1);
  CUnitVector3d slightlyLong;
  // Rounding can push the dot product of unit vectors above 1, where the arc cosine is undefined,
  // so the angle has to come out as 0 and not as NaN.
  slightlyLong.x = 1.0 + 1e-15;  // dot slightly above 1
  EXPECT_EQ(x.AngleTo(slightlyLong), 0.0);
  EXPECT_EQ(x.AngleTo(-x), Pi);
  EXPECT_DOUBLE_EQ(x.AngleTo(CUnitVector3d(1, 1, 0)), Pi / 4);

  struct Case {
    CVector3d a, b;
    double angle;
  };
  // Both vectors are projected onto the plane across the axis, and the angle runs
  // counter-clockwise from the first to the second, up to a full turn. A vector along the axis has
  // no projection and gives 0.
  const Case around[] = {
    {{1, 0, 0}, {0, 1, 0}, Pi / 2},
    {{1, 0, 0}, {0, -1, 0}, 3 * Pi / 2},
    {{0, 0, 5}, {0, 1, 0}, 0.0},      // A along the axis
    {{2, 0, 7}, {-3, 0, -1}, Pi},     // projections opposite
    {{1, 0, 3}, {2, 0, -4}, 0.0},     // projections parallel
  };
  for (const Case& c : around) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_NEAR(z.AngleAround(c.a, c.b), c.angle, 1e-15);
  }

  // A dot product near zero answers a right angle before the lengths are looked at, even for a
  // zero vector. With a length of 1000 the dot product is 0.5 and passes, and then the short
  // vector gives 0.
  EXPECT_EQ(CVector3d().AngleBetween(CVector3d(1, 0, 0)), HalfPiLiteral);
  EXPECT_EQ(CVector3d(0.0005, 0, 0).AngleBetween(CVector3d(1, 0, 0)), HalfPiLiteral);  // dot tested first
  EXPECT_EQ(CVector3d(0.0005, 0, 0).AngleBetween(CVector3d(1000, 0, 0)), 0.0);        // then the lengths
  EXPECT_EQ(CVector3d(2, 0, 0).AngleBetween(CVector3d(-3, 0, 0)), Pi);
  EXPECT_DOUBLE_EQ(CVector3d(2, 0, 0).AngleBetween(CVector3d(3, 3, 0)), Pi / 4);
}

TEST(GeometryVector3d, ArbitraryAxes)
{
  struct Case {
    CVector3d n, x, y;
  };
  // The x axis is the cross product of a reference with the normal, and y is the normal crossed
  // with x. The reference is z, except when x and y of the given normal are within tolerance of
  // zero; then it is the y axis, as z would be nearly parallel. For (1, 0, 0) this gives (0, 1, 0)
  // and (0, 0, 1).
  const Case cases[] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    {{0, 0, 3}, {1, 0, 0}, {0, 1, 0}},  // a longer normal along z still switches the reference
    {{0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}},
    {{1e-12, 0, 2}, {1, 0, -5e-13}, {0, 1, 0}},
    // Off z by more than tol once normalised, but not as given: the raw test keeps z as reference.
    {{0.0012, 0, 1.5}, {0, 1, 0}, {-1, 0, 0.0008}},
    {{0.0005, 0, -1}, {-1, 0, -0.0005}, {0, 1, 0}},  // within tol of -z
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n);
    CUnitVector3d xa, ya;
    c.n.GetArbitraryAxes(xa, ya);
    // The expected axes are normalised too, since some rows list them only to within rounding of
    // unit length.
    const CUnitVector3d ex(c.x), ey(c.y);
    EXPECT_TRUE(xa.IsEqual(ex, 1e-15)) << xa;
    EXPECT_TRUE(ya.IsEqual(ey, 1e-15)) << ya;
  }
}

TEST(GeometryVector3d, StreamsInCurrentFormat)
{
  std::ostringstream os;
  // The operator uses the precision set on the stream, so 1.23456 is printed with three
  // significant digits.
  os.precision(3);
  os << CVector3d(1.23456, -2, 0.5);
  EXPECT_EQ(os.str(), "(1.23, -2, 0.5)");
}

}  // namespace vector_test
}  // namespace kestor::geometry
