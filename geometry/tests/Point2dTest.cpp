/*
 * Pins down the tolerance limits of 2D point comparisons and the way 2D transformations compose,
 * map and invert. Points hold doubles while the transformations hand back floats, so their
 * expected values are either small numbers that floats hold exactly or come with a tolerance. In a
 * product the right-hand factor acts first, and points take the translation while vectors do not.
 */
#include "Point2d.h"
#include "Transformation2d.h"

#include <gtest/gtest.h>

namespace kestor::geometry {
namespace point2d_test {

TEST(GeometryPoint2d, AngleTo)
{
  struct Case {
    CPoint2d a, b;
    double angle;
  };
  // The second row shows a trap for short vectors: both point the same way, yet their dot product
  // of 0.0005 makes the answer a right angle. In the last row 5 / (sqrt(2) * 5) is the cosine of
  // 45 degrees.
  const Case cases[] = {
    {{0, 0}, {1, 0}, HalfPiLiteral},       // zero vector: the dot test comes first
    {{0.0005, 0}, {1, 0}, HalfPiLiteral},  // |dot| < tol before the lengths are looked at
    {{1, 0}, {-1, 0}, Pi},
    {{2, 0}, {3, 0}, 0.0},
    {{1, 1}, {0, 5}, std::acos(5.0 / (std::sqrt(2.0) * 5.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " / " << c.b.x << "," << c.b.y);
    EXPECT_EQ(c.a.AngleTo(c.b), c.angle);
  }
  EXPECT_NE(HalfPiLiteral, std::acos(0.0));  // the literal, not pi/2
}

TEST(GeometryPoint2d, DirectionTests)
{
  struct Case {
    CPoint2d a, b;
    bool parallel, same;
  };
  // A zero or nearly zero vector has no direction and is parallel to nothing. The sine of the
  // angle is about 0.0003 for (3, 3.002), which passes, and 0.01 in the last row, which does not.
  const Case cases[] = {
    {{1, 0}, {-2, 0}, true, false},
    {{1, 0}, {0, 0}, false, false},
    {{1, 0}, {1e-12, 0}, false, false},
    {{1, 1}, {3, 3.002}, true, true},
    {{1, 0}, {1, 0.01}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.b.x << "," << c.b.y);
    EXPECT_EQ(c.a.IsParallel(c.b), c.parallel);
    EXPECT_EQ(c.a.IsSameDirection(c.b), c.same);
  }
  EXPECT_TRUE(CPoint2d(1, 0).IsPerpendicular(CPoint2d(0.0009, 1)));
  EXPECT_FALSE(CPoint2d(1, 0).IsPerpendicular(CPoint2d(0.001, 1)));
}

TEST(GeometryPoint2d, EqualityLengthAndArithmetic)
{
  EXPECT_FALSE(CPoint2d(0, 0).IsEqual(CPoint2d(0.0008, 0.0008), 0.001));  // squared distance 1.28e-6
  // The squared distance is 0.98e-6, just under the squared tolerance of 1e-6.
  EXPECT_TRUE(CPoint2d(0, 0).Equals(CPoint2d(0.0007, 0.0007), 0.001));
  EXPECT_FALSE(CPoint2d(0, 0).IsEqual(CPoint2d(0.001, 0), 0.001));

  CPoint2d v(3, 4);
  EXPECT_TRUE(v.SetLength(5));
  EXPECT_EQ(v.x, 3);
  EXPECT_EQ(v.y, 4);
  // Doubles (3, 4) to (6, 8). The zero vector below cannot be stretched to any length, so it is
  // refused and stays zero.
  EXPECT_TRUE(v.SetLength(10));
  EXPECT_EQ(v.x, 6);
  CPoint2d zero;
  EXPECT_FALSE(zero.SetLength(5));
  EXPECT_EQ(zero.x, 0);

  const CPoint2d f = CPoint2d::FromFloats(0.1f, 2.0f);
  EXPECT_EQ(f.x, static_cast<double>(0.1f));
  CPoint2d s = CPoint2d::Sum(CPoint2d(1, 2), CPoint2d(3, 4));
  s.Add(CPoint2d(1, 1));
  EXPECT_EQ(s.x, 5);
  EXPECT_EQ((s / 2.0).y, 3.5);
  EXPECT_EQ(s.Negated().x, -5);
  EXPECT_FALSE(CPoint2d(std::nan(""), 0).IsValid());
}

// Takes the point by value because TransformPoint overwrites its argument; this also lets callers
// pass a braced literal.
void ExpectMaps(const CTransformation2d& t, CPoint2d p, double x, double y, double tolerance = 0.0)
{
  t.TransformPoint(p);
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
}

TEST(GeometryTransformation2d, ConstructionsMapPoints)
{
  // The offset (1, 0) from the centre turns counterclockwise into (0, 1), giving (1, 2). The angle
  // is rounded to float, hence the tolerance.
  ExpectMaps(CTransformation2d::RotationAboutPoint(1, 1, static_cast<float>(Pi / 2)), {2, 1}, 1, 2, 1e-6);
  ExpectMaps(CTransformation2d::ScalingAboutPoint(1, 1, 2, 3), {2, 2}, 3, 4);
  // Scaling first takes (1, 0) to (2, 0) and then to (3, 0); in the other order it goes to (2, 0)
  // and then to (4, 0).
  ExpectMaps(CTransformation2d::Translation(1, 0) * CTransformation2d::Scaling(2), {1, 0}, 3, 0);
  ExpectMaps(CTransformation2d::Scaling(2) * CTransformation2d::Translation(1, 0), {1, 0}, 4, 0);
  ExpectMaps(CTransformation2d::NonUniformScaling(2, -1), {1, 1}, 2, -1);

  // Single-precision numbers are widened, not rounded again to the decimal.
  CPoint2d origin;
  CTransformation2d::Translation(0.1f, 0).TransformPoint(origin);
  EXPECT_EQ(origin.x, 0.10000000149011612);

  // Vectors ignore the translation.
  const CTransformation2d t = CTransformation2d::Translation(5, 5) * CTransformation2d::Scaling(2);
  const CPoint2d v = t.TransformedVector(CPoint2d(1, 1));
  EXPECT_EQ(v.x, 2);
  float fx = 1, fy = 1;
  t.TransformPoint(fx, fy);
  EXPECT_EQ(fx, 7.0f);
  float vx, vy;
  t.TransformedVector(1, 0, vx, vy);
  EXPECT_EQ(vx, 2.0f);
  EXPECT_EQ(vy, 0.0f);
  EXPECT_EQ(t.GetTranslation().x, 5.0);
}

TEST(GeometryTransformation2d, RotationAngleAndDeterminant)
{
  const CTransformation2d r = CTransformation2d::Rotation(0.5f);
  EXPECT_FLOAT_EQ(r.RotationAngle(), 0.5f);
  EXPECT_FLOAT_EQ(r.Determinant(), 1.0f);
  // The determinant is the square of the scale, 2.5e-13 here and 4e-12 in the next line; the limit
  // lies between them.
  EXPECT_FALSE(CTransformation2d::Scaling(5e-7f).IsInvertible());
  EXPECT_TRUE(CTransformation2d::Scaling(2e-6f).IsInvertible());
}

TEST(GeometryTransformation2d, Invert)
{
  CTransformation2d tiny = CTransformation2d::Scaling(5e-7f);  // det 2.5e-13
  // A failed inversion must leave the matrix as it was, so callers have to look at the result
  // before using it.
  EXPECT_FALSE(tiny.Invert());
  EXPECT_EQ(tiny.a, 5e-7f);

  CTransformation2d s = CTransformation2d::Scaling(2);
  ASSERT_TRUE(s.Invert());
  float a, b, c, d, tx, ty;
  s.Get(a, b, c, d, tx, ty);
  EXPECT_EQ(a, 0.5f);
  EXPECT_EQ(d, 0.5f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(tx, 0.0f);

  // Mixes rotation, unequal scales and translation, so that an inverse which undoes them in the
  // wrong order is caught. Both products are checked, within float rounding.
  const CTransformation2d m =
    CTransformation2d::Translation(3, -2) * CTransformation2d::Rotation(0.7f) * CTransformation2d::NonUniformScaling(2, 3);
  CTransformation2d inv = m;
  ASSERT_TRUE(inv.Invert());
  ExpectMaps(inv * m, {4, 5}, 4, 5, 1e-5);
  ExpectMaps(m * inv, {-1, 2}, -1, 2, 1e-5);
}

}  // namespace point2d_test
}  // namespace kestor::geometry
