/*
 * Checks the 3D transformation type against documented numbers, its flags, its inverse, its
 * cleaning and the way it maps points, planes, lines and boxes. A point is mapped as s * (m * p +
 * t), and the two stored flags act as promises that let methods skip arithmetic, so the tests look
 * at flags and numbers separately. One general transformation, with rotation, uneven scaling,
 * translation and a scale factor, feeds most of the geometric checks. Results are compared bit for
 * bit where a value must be copied, and within a tolerance where it is computed.
 */
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <vector>

namespace kestor::geometry {
namespace transformation3d_test {

// The archive and the exported interface read the thirteen numbers and the two flags in this order.
static_assert(std::is_trivially_copyable_v<CTransformation3d> && std::is_standard_layout_v<CTransformation3d>);
// Nine doubles of m take 72 bytes, three of t bring the offset to 96, and s ends at 104, where the
// flags start. Moving or inserting a field breaks these sums at compile time.
static_assert(offsetof(CTransformation3d, t) == 72 && offsetof(CTransformation3d, s) == 96);
static_assert(offsetof(CTransformation3d, isIdentity) == 104 && offsetof(CTransformation3d, isRigid) == 105);

// Compares the raw bytes of the numbers, so 0 and -0 count as different and a NaN matches itself.
// The members are compared one at a time because padding after the flags has no defined content.
bool SameBits(const CTransformation3d& a, const CTransformation3d& b)
{
  return std::memcmp(a.m, b.m, sizeof a.m) == 0 && std::memcmp(a.t, b.t, sizeof a.t) == 0 &&
         std::memcmp(&a.s, &b.s, sizeof a.s) == 0 && a.isIdentity == b.isIdentity && a.isRigid == b.isRigid;
}

// A tolerance of 0.0 demands equal values, though -0 still passes for 0, unlike in SameBits.
void ExpectPoint(const CPoint3d& p, double x, double y, double z, double tol = 1e-12)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// Compares the thirteen numbers but not the flags, so a transformation rebuilt from a matrix,
// which comes back unflagged, can still match its source.
void ExpectNearTransformation(const CTransformation3d& a, const CTransformation3d& b, double tol)
{
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << ", " << c;
    EXPECT_NEAR(a.t[r], b.t[r], tol) << r;
  }
  EXPECT_NEAR(a.s, b.s, tol);
}

const CUnitVector3d kZ(0, 0, 1);

// A transformation with every part in use: rotation, non-uniform scaling, translation and s != 1.
CTransformation3d General()
{
  // The right factor is applied first, so the scaling acts along the original axes and the
  // rotation follows. The columns of m are therefore rotated axes of lengths 2, 0.5 and 3, still
  // perpendicular to one another; the opposite order would skew them.
  CTransformation3d x = CTransformation3d::Rotation(CPoint3d(1, 2, 3), CUnitVector3d(1, 1, 0.5), 0.7) *
                        CTransformation3d::Scaling(2, 0.5, 3);
  x.s = 0.8;
  return x;
}

// One row of the table: the lambda runs when the loop reaches it and packs its results, with bools
// as 0 or 1, into a list that is compared entry by entry with the expected one.
struct Example {
  const char* name;
  std::function<std::vector<double>()> actual;
  std::vector<double> expected;
  double tol;
};

TEST(GeometryTransformation3d, DocumentedExamples)
{
  const std::vector<Example> examples = {
    {"Translation by zero is not flagged identity, yet IsIdentity",
     [] {
       // The field is a stored promise set by the way a transformation is built, while the method
       // looks at the numbers. A zero translation therefore answers 0 to the first and 1 to the
       // second.
       const CTransformation3d x = CTransformation3d::Translation(CVector3d());
       return std::vector<double>{double(x.isIdentity), double(x.IsIdentity())};
     },
     {0, 1}, 0.0},
    {"FromMatrix4x4 of the identity: no flags, maps points to themselves, converts back",
     [] {
       const CTransformation3d x = CTransformation3d::FromMatrix4x4(CMatrix4x4());
       const CPoint3d p = x.TransformedPoint(CPoint3d(1, 2, 3));
       const CMatrix4x4 back = x.ToMatrix4x4();
       return std::vector<double>{double(x.isIdentity), double(x.isRigid), p.x, p.y, p.z,
                                  double(std::memcmp(back.m, CMatrix4x4().m, sizeof back.m) == 0), back.m[15]};
     },
     {0, 0, 1, 2, 3, 1, 1}, 0.0},
    {"M[15] = 2 gives s = 0.5",
     [] {
       CMatrix4x4 m;
       // The last matrix element divides the result, so s = 1 / 2 and the point (2, 0, 0) lands on
       // (1, 0, 0).
       m.m[15] = 2.0;
       const CTransformation3d x = CTransformation3d::FromMatrix4x4(m);
       const CPoint3d p = x.TransformedPoint(CPoint3d(2, 0, 0));
       return std::vector<double>{x.s, p.x, p.y, p.z};
     },
     {0.5, 1, 0, 0}, 0.0},
    {"identity-flagged A * B is B bit for bit; B * A is computed",
     [] {
       // The default is flagged identity, so the product can hand back b with its flags and its s.
       // In the reverse order the left operand has no such flag and the product is worked out.
       const CTransformation3d a;
       const CTransformation3d b = General();
       return std::vector<double>{double(SameBits(a * b, b)), double((b * a).isIdentity)};
     },
     {1, 0}, 0.0},
    {"Invert of Scaling (2, 2, 2)",
     [] {
       CTransformation3d x = CTransformation3d::Scaling(2, 2, 2);
       x.Invert();
       return std::vector<double>{x.m[0][0], x.m[1][1], x.m[2][2], x.m[0][1]};
     },
     {0.5, 0.5, 0.5, 0}, 0.0},
    {"Invert of Scaling (1, 1, 0) changes nothing; not invertible",
     [] {
       // A zero scale makes the determinant zero. Invert has no return value to report this and
       // leaves the numbers as they were, so a caller has to ask IsInvertible.
       CTransformation3d x = CTransformation3d::Scaling(1, 1, 0);
       const CTransformation3d before = x;
       x.Invert();
       return std::vector<double>{double(SameBits(x, before)), double(x.IsInvertible())};
     },
     {1, 0}, 0.0},
    {"Invert of FromAxes with non-orthonormal axes transposes",
     [] {
       // The axes become columns, so m[1][0] starts as 1 and m[0][1] as 0. FromAxes flags the
       // result rigid without looking at the axes, and the flag selects the transpose as the
       // inverse, which swaps the two entries.
       CTransformation3d x =
         CTransformation3d::FromAxes(CVector3d(1, 1, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1), CPoint3d());
       x.Invert();
       return std::vector<double>{x.m[0][1], x.m[1][0], double(x.isRigid)};
     },
     {1, 0, 1}, 0.0},
    {"Rotation about z through (1, 0, 0) by pi/2 maps (2, 0, 0) to (1, 1, 0)",
     [] {
       // Relative to the pivot the point is (1, 0, 0); the quarter turn makes it (0, 1, 0), and
       // adding the pivot back gives (1, 1, 0).
       const CPoint3d p = CTransformation3d::Rotation(CPoint3d(1, 0, 0), kZ, Pi / 2).TransformedPoint(CPoint3d(2, 0, 0));
       return std::vector<double>{p.x, p.y, p.z};
     },
     {1, 1, 0}, 1e-15},
    {"TransformBox of the unit box by pi/4 about z",
     [] {
       // Turned by pi/4, x becomes (x - y) * 0.7071 and y becomes (x + y) * 0.7071. Corner (0, 1)
       // gives the lowest x, (1, 0) the highest, and (1, 1) the top y of 1.4142. The tolerance
       // matches the eight decimals of the expected values.
       const CBoundingBox3d b = CTransformation3d::Rotation(CPoint3d(), kZ, Pi / 4)
                                  .TransformedBox(CBoundingBox3d(0, 1, 0, 1, 0, 1));
       return std::vector<double>{b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax};
     },
     {-0.70710678, 0.70710678, 0, 1.41421356, 0, 1}, 1e-8},
    {"TransformPlane of z = 0 by Translation (0, 0, 5)",
     [] {
       // A plane holds the points with a*x + b*y + c*z + d = 0, so moving z = 0 up by 5 gives z -
       // 5 = 0 and d = -5.
       const CPlane3d p = CTransformation3d::Translation(CVector3d(0, 0, 5)).TransformedPlane(CPlane3d(0, 0, 1, 0));
       return std::vector<double>{p.a, p.b, p.c, p.d};
     },
     {0, 0, 1, -5}, 0.0},
    {"TransformLine under Scaling (2, 2, 2) answers 2 and keeps the direction unit",
     [] {
       CLine3d line(CPoint3d(1, 1, 1), CUnitVector3d(1, 2, 2));
       // The answer is the length of the mapped direction before it is made unit again. It lets a
       // caller convert a parameter along the old line into one along the new line.
       const double k = CTransformation3d::Scaling(2, 2, 2).TransformLine(line);
       return std::vector<double>{k, line.direction.LengthSquared(), line.origin.x};
     },
     {2, 1, 2}, 1e-15},
    {"Interpolate: x = 0.0005 gives A exactly; x = 0.5 of a quarter turn gives an eighth",
     [] {
       const CTransformation3d a;
       const CTransformation3d b = CTransformation3d::Rotation(CPoint3d(), kZ, Pi / 2);
       // Starting from b proves that the first call really writes a into the output.
       CTransformation3d out = b;
       CTransformation3d::Interpolate(out, a, b, 0.0005);
       const bool exact = SameBits(out, a);
       CTransformation3d::Interpolate(out, a, b, 0.5);
       const CTransformation3d eighth = CTransformation3d::Rotation(CPoint3d(), kZ, Pi / 4);
       return std::vector<double>{double(exact), out.m[0][0] - eighth.m[0][0], out.m[0][1] - eighth.m[0][1],
                                  out.m[1][0] - eighth.m[1][0], out.m[2][2] - eighth.m[2][2]};
     },
     {1, 0, 0, 0, 0}, 1e-15},
    {"ZRotation of a quarter turn about z; of the identity",
     [] {
       return std::vector<double>{CTransformation3d::Rotation(CPoint3d(), kZ, Pi / 2).ZRotation(),
                                  CTransformation3d().ZRotation()};
     },
     {Pi / 2, 0}, 1e-15},
    {"IsEqual with e = 0.001 fails for a difference of exactly 0.001",
     [] {
       // The comparison is strict, so a difference equal to the tolerance fails. The vector types
       // include the bound instead. The operator == uses a default tolerance that still accepts
       // 0.0009.
       const CTransformation3d a;
       CTransformation3d b;
       b.t[0] = 0.001;
       CTransformation3d c;
       c.t[0] = 0.0009;
       return std::vector<double>{double(a.IsEqual(b, 0.001)), double(a.IsEqual(c, 0.001)), double(a == c)};
     },
     {0, 1, 1}, 0.0},
  };

  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    const std::vector<double> actual = example.actual();
    // ASSERT stops the test here when the sizes differ, since the loop below indexes both lists by
    // the size of the first.
    ASSERT_EQ(actual.size(), example.expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], example.expected[i], example.tol) << i;
  }
}

TEST(GeometryTransformation3d, ConstructionFlags)
{
  struct Case {
    const char* name;
    CTransformation3d x;
    bool identity, rigid;
  };
  // SetUniformScaling changes an existing object, so this case is prepared before the table.
  CTransformation3d set;
  set.SetUniformScaling(1.0);
  // The flags follow from the builder that was called, not from the resulting numbers: a rotation
  // by 0 is not flagged identity, and a scaling by ones is not flagged rigid.
  const Case cases[] = {
    {"default", CTransformation3d(), true, true},
    {"FromAxes", CTransformation3d::FromAxes(CVector3d(1, 0, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1), CPoint3d()),
     false, true},
    {"FromOriginZAxis", CTransformation3d::FromOriginZAxis(CPoint3d(), CVector3d(0, 0, 2)), false, true},
    {"Translation", CTransformation3d::Translation(CVector3d(1, 0, 0)), false, true},
    {"Rotation", CTransformation3d::Rotation(CPoint3d(), kZ, 0.0), false, true},
    {"Scaling of ones", CTransformation3d::Scaling(1, 1, 1), false, false},
    {"SetUniformScaling", set, false, false},
    {"ScalingAboutPoint", CTransformation3d::ScalingAboutPoint(CPoint3d(1, 1, 1), 1, 1, 1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.x.isIdentity, c.identity);
    EXPECT_EQ(c.x.isRigid, c.rigid);
  }

  const CTransformation3d z = CTransformation3d::FromOriginZAxis(CPoint3d(1, 2, 3), CVector3d(0, 0, 2));
  EXPECT_EQ(z.m[2][2], 2.0);  // not normalised
  // The perpendicularity test ignores lengths, so the z axis of length 2 does not fail it.
  EXPECT_TRUE(z.HasPerpendicularAxes());
  ExpectPoint(z.Origin(), 1, 2, 3, 0.0);

  // The offset from the fixed point is (1, 1, 1); scaled it is (2, 3, 4), and adding the fixed
  // point gives (3, 4, 5).
  ExpectPoint(CTransformation3d::ScalingAboutPoint(CPoint3d(1, 1, 1), 2, 3, 4).TransformedPoint(CPoint3d(2, 2, 2)), 3,
              4, 5, 0.0);

  // The three resets each restore one part, and the numbers form an identity after the last of
  // them. The flag is not recomputed, so IsIdentity and isIdentity disagree at the end.
  CTransformation3d reset = General();
  reset.isIdentity = false;
  reset.ResetTranslation();
  reset.ResetScale();
  EXPECT_EQ(reset.Origin().x, 0.0);
  EXPECT_EQ(reset.GetScale(), 1.0);
  reset.ResetMatrixPart();
  EXPECT_TRUE(reset.IsIdentity());
  EXPECT_FALSE(reset.isIdentity);  // the flags are left alone
}

TEST(GeometryTransformation3d, SixteenNumberForm)
{
  // An element sits at 4 * column + row: index 4 is row 0 of column 1, and 13 is the y
  // translation. The scale factor is stored as its reciprocal, 1 / 0.8 = 1.25, in the last
  // element.
  const CTransformation3d x = General();
  const CMatrix4x4 m = x.ToMatrix4x4();
  EXPECT_EQ(m.m[4 * 1 + 0], x.m[0][1]);  // column-major
  EXPECT_EQ(m.m[13], x.t[1]);
  EXPECT_EQ(m.m[3], 0.0);
  EXPECT_EQ(m.m[15], 1.0 / 0.8);

  // The homogeneous form maps points the same way.
  double v[4] = {1.5, -2, 0.25, 1};
  // The fourth coordinate comes out as 1.25, and dividing by it multiplies by s = 0.8. Without the
  // division the point would lack the scale factor.
  m.Transform4(v);
  const CPoint3d p = x.TransformedPoint(CPoint3d(1.5, -2, 0.25));
  ExpectPoint(CPoint3d(v[0] / v[3], v[1] / v[3], v[2] / v[3]), p.x, p.y, p.z, 1e-14);

  CMatrix4x4 withProjection = m;
  withProjection.m[3] = 7.0;  // ignored
  ExpectNearTransformation(CTransformation3d::FromMatrix4x4(withProjection), x, 1e-15);

  float f[16];
  x.ToMatrix4x4f(f);
  // The expected values go through float as well, so the rounding is the same on both sides and
  // exact equality can be asked for. The reciprocal for s is taken in double from the rounded
  // float.
  EXPECT_EQ(f[1], static_cast<float>(x.m[1][0]));
  const CTransformation3d fromFloats = CTransformation3d::FromMatrix4x4f(f);
  EXPECT_FALSE(fromFloats.isRigid);
  EXPECT_EQ(fromFloats.m[1][0], static_cast<double>(static_cast<float>(x.m[1][0])));
  EXPECT_EQ(fromFloats.s, 1.0 / static_cast<double>(f[15]));
}

TEST(GeometryTransformation3d, ProductAndInverse)
{
  const CTransformation3d a = General();
  CTransformation3d b = CTransformation3d::Rotation(CPoint3d(-1, 0, 2), CUnitVector3d(0, 1, 1), -1.1) *
                        CTransformation3d::Translation(CVector3d(3, -4, 5));
  b.s = 2.5;
  const CPoint3d p(0.5, 1.5, -2.5);
  // Pins the order of composition: a * b applies b first and then a. The two different scale
  // factors and translations make a swapped order show up.
  const CPoint3d viaProduct = (a * b).TransformedPoint(p);
  const CPoint3d stepwise = a.TransformedPoint(b.TransformedPoint(p));
  ExpectPoint(viaProduct, stepwise.x, stepwise.y, stepwise.z, 1e-13);
  // The product keeps the rigid flag when both factors carry it; here a contains a scaling, so the
  // flag is lost.
  EXPECT_FALSE((a * b).isRigid);
  EXPECT_TRUE((CTransformation3d::Translation(CVector3d(1, 0, 0)) * CTransformation3d::Rotation(p, kZ, 1)).isRigid);

  for (const CTransformation3d& x : {a, b}) {
    const CTransformation3d inverse = x.Inverse();
    EXPECT_TRUE(x.IsInvertible());
    // The way there and back has to return the point for a transformation with uneven scaling and
    // for one without, both with s other than 1.
    ExpectPoint(inverse.TransformedPoint(x.TransformedPoint(p)), p.x, p.y, p.z, 1e-13);
    const CVector3d v(1, 2, 3);
    const CVector3d back = inverse.TransformedVector(x.TransformedVector(v));
    EXPECT_NEAR(back.x, 1.0, 1e-13);
    EXPECT_NEAR(back.z, 3.0, 1e-13);
    EXPECT_EQ(inverse.isRigid, x.isRigid);
  }
  // The determinant covers m alone. With the scale factor 0.8 included it would be 0.8 * 0.8 * 0.8
  // * 3 = 1.536.
  EXPECT_NEAR(a.Determinant(), 3.0, 1e-14);  // 2 * 0.5 * 3, the rotation adds nothing
  EXPECT_FALSE(a.IsSingular());

  CTransformation3d matrixOnly = a;
  ASSERT_TRUE(matrixOnly.InvertMatrixPart());
  // Only m is inverted, so t no longer belongs to the result, and a caller needing the full
  // inverse has to use Invert.
  EXPECT_EQ(matrixOnly.t[0], a.t[0]);

  CTransformation3d flat = a;
  // The matrix part still has determinant 3, so it is the tiny scale factor that blocks the
  // inversion. The object must stay unchanged to the last bit.
  flat.s = 1e-16;
  const CTransformation3d before = flat;
  flat.Invert();
  EXPECT_TRUE(SameBits(flat, before));
  EXPECT_FALSE(flat.IsInvertible());

  // A rigid flag answers without computing, whatever the numbers.
  CTransformation3d promised = CTransformation3d::Scaling(1, 1, 0);
  // The zero scale gives a determinant of 0, which would make the numbers singular if they were
  // looked at.
  promised.isRigid = true;
  EXPECT_FALSE(promised.IsSingular());
}

TEST(GeometryTransformation3d, TestsAndDecomposition)
{
  const CTransformation3d a = General();
  // The expected values are 0.8 * 2, 0.8 * 0.5 and 0.8 * 3.
  ExpectPoint(CPoint3d(a.XScale(), a.YScale(), a.ZScale()), 1.6, 0.4, 2.4, 1e-14);  // column lengths times s
  EXPECT_NEAR(a.Scales().y, 0.4, 1e-14);
  EXPECT_EQ(CTransformation3d().XScale(), 1.0);
  // The origin is the image of (0, 0, 0), which is s * t and not the stored t.
  ExpectPoint(a.Origin(), 0.8 * a.t[0], 0.8 * a.t[1], 0.8 * a.t[2], 0.0);
  EXPECT_NEAR(a.XAxis().LengthSquared(), 1.0, 1e-15);
  EXPECT_FALSE(a.IsOrthonormal());
  EXPECT_TRUE(a.HasPerpendicularAxes());
  EXPECT_FALSE(a.IsMirrored());
  // One negative scale turns the determinant negative, which marks a change of handedness.
  EXPECT_TRUE(CTransformation3d::Scaling(1, -1, 1).IsMirrored());
  EXPECT_TRUE(CTransformation3d::Rotation(CPoint3d(5, 5, 5), CUnitVector3d(1, 2, 3), 2).IsOrthonormal());
  // The x and y axes have a dot product of 0.01, which is already too far from perpendicular.
  EXPECT_FALSE(CTransformation3d::FromAxes(CVector3d(1, 0.01, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1), CPoint3d())
                 .HasPerpendicularAxes());

  EXPECT_TRUE(a.IsValid());
  CTransformation3d bad = a;
  bad.s = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(bad.IsValid());

  // Angles come back as positive values below a full turn: 5.0 stays 5.0 although it is more than
  // pi, and -0.5 is reported as 2 pi - 0.5.
  EXPECT_NEAR(CTransformation3d::Rotation(CPoint3d(), kZ, 5.0).ZRotation(), 5.0, 1e-14);
  EXPECT_NEAR(CTransformation3d::Rotation(CPoint3d(), kZ, -0.5).ZRotation(), TwoPi - 0.5, 1e-14);

  CTransformation3d near;
  near.t[2] = 0.0009;
  near.m[0][1] = 0.0009;
  // The default constructor sets the flag, so it is cleared to make the answer come from the
  // numbers. Then 0.0009 passes the default tolerance but fails a tolerance of 0.0009, because the
  // comparison is strict.
  near.isIdentity = false;
  EXPECT_TRUE(near.IsIdentity());
  EXPECT_FALSE(near.IsRotationIdentity(0.0009));
}

TEST(GeometryTransformation3d, Orthonormalize)
{
  // A slightly skewed rotation, flagged rigid: cleaned, z direction kept.
  CTransformation3d x = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(1, 2, 2), 0.9);
  // Writing to the elements leaves the rigid flag set, and OrthonormalizeIfRigid depends on it.
  x.m[0][0] += 1e-4;
  x.m[1][2] -= 2e-4;
  // Taken before the cleaning, as the reference for the third column, which keeps its direction
  // and is brought to length 1 while the other two are adjusted to it.
  const CUnitVector3d z = x.ZAxis();
  x.OrthonormalizeIfRigid();
  EXPECT_LT(std::fabs(x.XAxis().Dot(x.YAxis())), 1e-15);
  EXPECT_NEAR(x.Column(0).LengthSquared(), 1.0, 1e-15);
  EXPECT_NEAR(x.Column(1).LengthSquared(), 1.0, 1e-15);
  ExpectPoint(CPoint3d(x.m[0][2], x.m[1][2], x.m[2][2]), z.x, z.y, z.z, 1e-15);
  EXPECT_FALSE(x.IsMirrored());

  // The y axis points down, so the determinant is -2. Cleaning must keep this handedness: y stays
  // near -1 instead of being rebuilt as the right-handed cross product, and the z axis shrinks
  // from length 2 to 1.
  CTransformation3d mirrored = CTransformation3d::FromAxes(CVector3d(1, 0.001, 0), CVector3d(0, -1, 0),
                                                           CVector3d(0, 0, 2), CPoint3d());
  mirrored.Orthonormalize();
  EXPECT_TRUE(mirrored.IsMirrored());
  EXPECT_NEAR(mirrored.m[1][1], -1.0, 1e-15);
  EXPECT_EQ(mirrored.m[2][2], 1.0);
  EXPECT_LT(std::fabs(mirrored.XAxis().Dot(mirrored.YAxis())), 1e-15);

  // Within 1e-10 of the identity it becomes the identity exactly.
  CTransformation3d almost;
  almost.isIdentity = false;
  almost.m[0][1] = 5e-11;
  almost.Orthonormalize();
  EXPECT_EQ(almost.m[0][1], 0.0);

  // Not flagged rigid: left alone.
  CTransformation3d scaled = CTransformation3d::Scaling(2, 2, 2);
  scaled.OrthonormalizeIfRigid();
  EXPECT_EQ(scaled.m[0][0], 2.0);
}

TEST(GeometryTransformation3d, SetPartsComputesFlags)
{
  const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double nearIdentity[3][3] = {{1.0004, 0, 0}, {0, 1, 0.0003}, {0, 0, 1}};
  const double zero[3] = {0, 0, 0};
  const double small[3] = {0.0005, 0, 0};
  const double moved[3] = {4, 5, 6};

  CTransformation3d x;
  // SetParts stores the numbers unchanged and derives both flags from them. The deviations, at
  // most 0.0005, are within tolerance, so the identity flag is set although the numbers are not
  // exact.
  x.SetParts(nearIdentity, small, 1.0002);
  EXPECT_TRUE(x.isIdentity);
  EXPECT_TRUE(x.isRigid);
  EXPECT_EQ(x.t[0], 0.0005);  // kept as read

  // The last argument asks for cleaning. Numbers that pass as identity are then replaced by the
  // exact identity, including the translation of 0.0005 and the scale factor of 1.0002.
  x.SetFromParts(nearIdentity, small, 1.0002, true);
  EXPECT_TRUE(SameBits(x, CTransformation3d()));

  const CTransformation3d r = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 1, 1), 0.4);
  double skewed[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) skewed[i][j] = r.m[i][j];
  }
  skewed[0][0] += 2e-4;
  // Without cleaning the skewed entry is stored as given and still counts as rigid. With it, the
  // first column returns to unit length and the translation is kept.
  x.SetFromParts(skewed, moved, 1.0, false);
  EXPECT_FALSE(x.isIdentity);
  EXPECT_TRUE(x.isRigid);
  EXPECT_EQ(x.m[0][0], skewed[0][0]);
  x.SetFromParts(skewed, moved, 1.0, true);
  EXPECT_NEAR(x.Column(0).LengthSquared(), 1.0, 1e-15);
  EXPECT_EQ(x.t[2], 6.0);

  x.SetParts(identity, zero, 2.0);
  EXPECT_FALSE(x.isIdentity);
  EXPECT_TRUE(x.isRigid);  // the rows alone decide; the scale factor is not part of m

  // The first two columns have a dot product of 0.5, so the matrix is not rigid. Writing the entry
  // back to 0 changes no flag by itself; UpdateFlags has to follow a direct write.
  const double sheared[3][3] = {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}};
  x.SetParts(sheared, zero, 1.0);
  EXPECT_FALSE(x.isRigid);
  x.m[0][1] = 0.0;
  x.UpdateFlags();
  EXPECT_TRUE(x.isIdentity);
}

// A transformation cleaned as the archive reads it and cleaned again keeps its bits: rotations
// about skew axes, mirrored ones, and one whose orthonormalisation lands within 1e-10 of the
// identity (made exactly the identity at once, not by the next read).
TEST(GeometryTransformation3d, CleanedPartsCleanedAgainKeepTheirBits)
{
  std::vector<CTransformation3d> cases;
  for (int i = 0; i < 64; ++i) {
    const double a = 0.37 * i;
    // The z component of the axis is at least 0.3, so the axis is never the zero vector. The
    // angles run up to about 18.4 radians, several full turns.
    CTransformation3d r = CTransformation3d::Rotation(CPoint3d(i, -2.0 * i, 0.5), CUnitVector3d(std::cos(a), std::sin(2 * a), 0.3 + i % 5),
                                                      0.11 + 0.29 * i);
    if (i % 2 == 1) {
      // Negating the first column reverses the x axis and so mirrors the rotation.
      for (auto& row : r.m) row[0] = -row[0];
    }
    cases.push_back(r);
  }
  CTransformation3d nearIdentity = CTransformation3d::Translation(CVector3d(1, 0, 0));
  // Scaling the z column to unit length divides this entry by 1.0004, giving about 0.9996e-10,
  // just inside the 1e-10 bound. The translation of 1 keeps the whole from being taken for an
  // identity beforehand.
  nearIdentity.m[0][2] = 1e-10;
  nearIdentity.m[2][2] = 1.0004;
  cases.push_back(nearIdentity);
  int moved = 0;
  for (const CTransformation3d& given : cases) {
    CTransformation3d once;
    // Only the numbers are passed on, so the flags of the source play no part in the result.
    once.SetFromParts(given.m, given.t, given.s, true);
    CTransformation3d twice;
    twice.SetFromParts(once.m, once.t, once.s, true);
    moved += !SameBits(once, twice);
  }
  EXPECT_EQ(moved, 0);
  CTransformation3d cleaned;
  cleaned.SetFromParts(nearIdentity.m, nearIdentity.t, nearIdentity.s, true);
  EXPECT_EQ(std::memcmp(cleaned.m, CTransformation3d().m, sizeof cleaned.m), 0);
}

TEST(GeometryTransformation3d, MappingGeometry)
{
  const CTransformation3d a = General();

  // A mapped plane holds the images of the points of the plane.
  const CPlane3d plane(1, -2, 0.5, 3);
  const CPlane3d mapped = a.TransformedPlane(plane);
  EXPECT_NEAR(mapped.Normal().LengthSquared(), 1.0, 1e-15);
  // Projecting three scattered points onto the plane gives points that lie on it. Their images
  // must satisfy the mapped equation, which also checks its d.
  const CPoint3d onPlane[3] = {plane.Project(CPoint3d(0, 0, 0)), plane.Project(CPoint3d(5, 1, -2)),
                               plane.Project(CPoint3d(-3, 4, 7))};
  for (const CPoint3d& p : onPlane) EXPECT_NEAR(mapped.Value(a.TransformedPoint(p)), 0.0, 1e-12);
  // A point on the positive side stays on it.
  EXPECT_GT(mapped.Value(a.TransformedPoint(onPlane[0] + plane.Normal())), 0.0);

  double ca = plane.a, cb = plane.b, cc = plane.c, cd = plane.d;
  // The coefficients are changed in place and left unscaled. Dividing them by the length of the
  // normal part must give the plane that TransformedPlane returns.
  a.TransformCovector(ca, cb, cc, cd);
  const double length = std::sqrt(ca * ca + cb * cb + cc * cc);
  EXPECT_GT(std::fabs(length - 1.0), 0.1);  // not normalised
  EXPECT_NEAR(ca / length, mapped.a, 1e-15);
  EXPECT_NEAR(cd / length, mapped.d, 1e-14);

  CUnitVector3d u(1, 1, 0);
  a.TransformUnitVector(u);
  EXPECT_NEAR(u.LengthSquared(), 1.0, 1e-15);
  const CUnitVector3d expected(a.TransformedVector(CVector3d(1, 1, 0)));
  ExpectPoint(CPoint3d(u.x, u.y, u.z), expected.x, expected.y, expected.z, 1e-15);

  // A flagged identity returns its input untouched, even when its numbers say otherwise.
  CTransformation3d promised = CTransformation3d::Scaling(3, 3, 3);
  // The numbers would triple the input, for example to (3, 6, 9) for the point, so an unchanged
  // result proves that the flag is checked first.
  promised.isIdentity = true;
  ExpectPoint(promised.TransformedPoint(CPoint3d(1, 2, 3)), 1, 2, 3, 0.0);
  EXPECT_EQ(promised.TransformedVector(CVector3d(1, 0, 0)).x, 1.0);
  CLine3d line(CPoint3d(1, 0, 0), CUnitVector3d(0, 1, 0));
  EXPECT_EQ(promised.TransformLine(line), 1.0);
  EXPECT_EQ(promised.TransformedBox(CBoundingBox3d(0, 1, 0, 1, 0, 1)).xmax, 1.0);
  EXPECT_EQ(promised.TransformedPlane(CPlane3d(0, 0, 1, -1)).d, -1.0);

  // Lines: origin and direction mapped, direction renormalised.
  CLine3d l(CPoint3d(1, 2, 3), CUnitVector3d(0, 0, 1));
  // Copied before TransformLine changes l in place, so that both ways start from the same line.
  // The direction is the z axis, which makes the returned factor equal to the z scale.
  CLine3d viaLine = l;
  const double factor = a.TransformLine(l);
  EXPECT_NEAR(factor, a.ZScale(), 1e-14);
  viaLine.Transform(a);
  ExpectPoint(viaLine.origin, l.origin.x, l.origin.y, l.origin.z, 1e-14);
  ExpectPoint(CPoint3d(viaLine.direction.x, viaLine.direction.y, viaLine.direction.z), l.direction.x, l.direction.y,
              l.direction.z, 1e-14);
}

TEST(GeometryTransformation3d, TransformBox)
{
  // Every corner of the box lies inside the mapped box, and the mapped box is tight.
  const CTransformation3d a = General();
  const CBoundingBox3d box(-1, 2, 0, 3, 1, 1.5);
  const CBoundingBox3d mapped = a.TransformedBox(box);
  // A default box is empty and grows with each added point, so after the eight corners it is the
  // smallest box around them.
  CBoundingBox3d corners;
  for (int i = 0; i < 8; ++i) corners.Add(a.TransformedPoint(box.Corner(i)));
  EXPECT_NEAR(mapped.xmin, corners.xmin, 1e-13);
  EXPECT_NEAR(mapped.xmax, corners.xmax, 1e-13);
  EXPECT_NEAR(mapped.ymin, corners.ymin, 1e-13);
  EXPECT_NEAR(mapped.zmax, corners.zmax, 1e-13);

  CTransformation3d negative = CTransformation3d::Translation(CVector3d(1, 0, 0));
  // A negative scale factor swaps the ends: x from 0 to 1 moves to 1 to 2 and becomes -4 to -2.
  // Taking the mapped minimum as the new minimum would turn the box inside out.
  negative.s = -2.0;
  const CBoundingBox3d flipped = negative.TransformedBox(CBoundingBox3d(0, 1, 0, 1, 0, 1));
  EXPECT_EQ(flipped.xmin, -4.0);
  EXPECT_EQ(flipped.xmax, -2.0);
  EXPECT_EQ(flipped.ymin, -2.0);

  const CBoundingBox3d empty;
  // An empty box has its minimum above its maximum. It has to come back as it is, since mapping
  // those bounds could produce a box that looks filled.
  const CBoundingBox3d stillEmpty = a.TransformedBox(empty);
  EXPECT_EQ(stillEmpty.xmin, empty.xmin);
  EXPECT_EQ(stillEmpty.zmax, empty.zmax);
}

TEST(GeometryTransformation3d, InterpolateBlendsRotationAndTranslation)
{
  const CTransformation3d a = CTransformation3d::Translation(CVector3d(2, 0, 0));
  CTransformation3d b = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(1, 0, 0), 2.0) *
                        CTransformation3d::Translation(CVector3d(0, 4, 0));
  b.s = 3.0;
  CTransformation3d out;
  CTransformation3d::Interpolate(out, a, b, 0.25);
  // The stored translations are blended linearly, here 0.75 * 2 plus a quarter of that of b,
  // before s is applied.
  EXPECT_NEAR(out.t[0], 0.75 * 2 + 0.25 * b.t[0], 1e-15);
  EXPECT_NEAR(out.t[1], 0.25 * b.t[1], 1e-15);
  // The first operand has no rotation, so a quarter of the way to 2.0 radians is a turn of 0.5
  // about the same axis.
  const CTransformation3d quarter = CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(1, 0, 0), 0.5);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.m[r][c], quarter.m[r][c], 1e-15);
  }
  EXPECT_EQ(out.s, 3.0);  // b's scale factor and flags
  EXPECT_EQ(out.isRigid, b.isRigid);

  CTransformation3d::Interpolate(out, a, b, 0.9995);
  EXPECT_TRUE(SameBits(out, b));

  // The output may be an operand.
  CTransformation3d inPlace = a;
  // Passing the output as the first operand would spoil the blend if the result were written
  // before the operand had been read.
  CTransformation3d::Interpolate(inPlace, inPlace, b, 0.5);
  EXPECT_NEAR(inPlace.t[0], 0.5 * 2 + 0.5 * b.t[0], 1e-15);
}

}  // namespace transformation3d_test
}  // namespace kestor::geometry
