/*
 * Checks the 3x3 and 4x4 matrices and the quaternion functions by applying them to simple points
 * and by comparing elements. The two matrix classes follow opposite conventions: a 4x4 product
 * applies its right operand first, while 3x3 concatenation applies its first argument first and
 * treats points as row vectors. The 3x3 matrices are homogeneous, so many tests watch when the
 * last element is divided out and when it is left alone. Exact comparisons are used where the
 * numbers are exact in binary, small tolerances elsewhere.
 */
#include "Matrix3x3.h"
#include "Matrix4x4.h"
#include "Quaternion.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestor::geometry {
namespace matrix_test {

// Lets a test write a matrix as it looks on paper. Elements go in through (row, column) because
// the flat array is stored by columns, so copying the 16 values straight across would transpose
// the matrix.
CMatrix4x4 FromRows(const double (&rows)[4][4])
{
  CMatrix4x4 r;
  for (int row = 0; row < 4; ++row) {
    for (int c = 0; c < 4; ++c) r(row, c) = rows[row][c];
  }
  return r;
}

// A tolerance of 0.0 demands equal elements. The index printed on failure is that of the flat
// array, which counts down the columns.
void ExpectNearMatrix(const CMatrix4x4& a, const CMatrix4x4& b, double tol)
{
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

void ExpectNearMatrix(const CMatrix3x3& a, const CMatrix3x3& b, double tol)
{
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Carries a homogeneous 2D point in a 3D one, with w in the z member. The result is not divided by
// w; tests with projective matrices pass it to Dehomogenize.
CPoint3d Apply(const CMatrix3x3& m, double x, double y, double w = 1.0)
{
  CPoint3d p(x, y, w);
  m.TransformPoint(p);
  return p;
}

// The 2D point of a homogeneous (x, y, w).
CPoint2d Dehomogenize(const CPoint3d& p) { return {p.x / p.z, p.y / p.z}; }

TEST(GeometryMatrix4x4, ProductAppliesRightOperandFirst)
{
  CMatrix4x4 translate;
  translate(0, 3) = 5.0;
  CMatrix4x4 scale;
  scale(0, 0) = 2.0;

  // Scaling first gives 1 * 2 + 5 = 7. The swapped product below moves first and gives (1 + 5) * 2
  // = 12.
  double v[4] = {1.0, 1.0, 1.0, 1.0};
  (translate * scale).Transform4(v);
  EXPECT_EQ(v[0], 7.0);  // scaled, then moved
  double w[4] = {1.0, 1.0, 1.0, 1.0};
  Multiply4(scale * translate, w);
  EXPECT_EQ(w[0], 12.0);

  // The result form may write over an operand.
  CMatrix4x4 a = translate;
  CMatrix4x4::Multiply(a, scale, a);
  // Index 12 holds row 0, column 3, the x translation. The float copy below keeps the same element
  // order.
  EXPECT_EQ(a.m[0], 2.0);
  EXPECT_EQ(a.m[12], 5.0);

  CMatrix4x4 t = translate;
  t.Transpose();
  EXPECT_EQ(t(3, 0), 5.0);
  EXPECT_EQ(t(0, 3), 0.0);

  float f[16];
  a.ToFloats(f);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[12], 5.0f);
  EXPECT_EQ(f[15], 1.0f);
}

TEST(GeometryMatrix4x4, Inverse)
{
  // Each diagonal entry is a power of two, so the inverse is exact, for example -3 / 8 = -0.375
  // for the z translation, and can be compared without a tolerance.
  const CMatrix4x4 m = FromRows({{2, 0, 0, 1}, {0, 4, 0, 2}, {0, 0, 8, 3}, {0, 0, 0, 1}});
  CMatrix4x4 inv;
  ASSERT_TRUE(m.Inverse(inv));
  const CMatrix4x4 expected =
    FromRows({{0.5, 0, 0, -0.5}, {0, 0.25, 0, -0.5}, {0, 0, 0.125, -0.375}, {0, 0, 0, 1}});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inv.m[i], expected.m[i]) << "element " << i;

  // Zero pivots on the diagonal need row exchanges; the inverse may be written over its source.
  CMatrix4x4 g = FromRows({{0, 2, 0, 1}, {3, 0, 1, 0}, {0, 1, 0, 4}, {1, 0, 5, 0}});
  // The source must be copied before the call, since the inverse replaces g and both products
  // below need the original.
  const CMatrix4x4 source = g;
  ASSERT_TRUE(g.Inverse(g));
  ExpectNearMatrix(source * g, CMatrix4x4(), 1e-14);
  ExpectNearMatrix(g * source, CMatrix4x4(), 1e-14);

  // The row of zeros makes the matrix singular. The output starts as another matrix, which shows
  // that a failed inversion overwrites it with the identity.
  CMatrix4x4 singular = FromRows({{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {0, 0, 0, 1}});
  CMatrix4x4 out = source;
  EXPECT_FALSE(singular.Inverse(out));
  EXPECT_TRUE(out.IsIdentity());
  ExpectNearMatrix(out, CMatrix4x4(), 0.0);
}

TEST(GeometryMatrix4x4, IsIdentityBounds)
{
  CMatrix4x4 m;
  EXPECT_TRUE(m.IsIdentity());
  // Deviations of 0.9e-6 pass both on and off the diagonal. Further down, 2e-6 on the last
  // diagonal element is too much.
  m(1, 1) = 1.0 - 0.9e-6;
  m(2, 0) = 0.9e-6;
  EXPECT_TRUE(m.IsIdentity());
  m(2, 0) = LengthToleranceSquared;  // off the diagonal the bound is strict
  EXPECT_FALSE(m.IsIdentity());
  m(2, 0) = 0.0;
  m(3, 3) = 1.0 + 2e-6;
  EXPECT_FALSE(m.IsIdentity());
}

TEST(GeometryMatrix3x3, ConstructionsAndProducts)
{
  // A positive angle turns counterclockwise, taking (1, 0) to (0, 1). The tolerance is needed
  // because the cosine of the rounded Pi / 2 is not exactly 0.
  const CPoint3d r = Apply(CMatrix3x3::Rotation(Pi / 2), 1, 0);
  EXPECT_NEAR(r.x, 0.0, 1e-15);
  EXPECT_NEAR(r.y, 1.0, 1e-15);
  EXPECT_EQ(r.z, 1.0);

  const CPoint3d sh = Apply(CMatrix3x3::Shear(2, 3), 1, 1);
  EXPECT_EQ(sh.x, 3.0);  // x + a y
  EXPECT_EQ(sh.y, 4.0);  // b x + y

  // With w = 2 the shift counts twice: x = 1 + 3 * 2 = 7 and y = 1 + 4 * 2 = 9.
  const CPoint3d tr = Apply(CMatrix3x3::Translation(3, 4), 1, 1, 2);
  EXPECT_EQ(tr.x, 7.0);  // translation scales with w
  EXPECT_EQ(tr.y, 9.0);
  EXPECT_EQ(tr.z, 2.0);

  CPoint3d out;
  CMatrix3x3::Multiply(CPoint3d(1, 2, 1), CMatrix3x3::Scaling(2, 3), out);
  EXPECT_EQ(out.x, 2.0);
  EXPECT_EQ(out.y, 6.0);

  // A first: translate, then scale.
  CMatrix3x3 c;
  // The origin is moved to 1 and then doubled to 2. In the opposite order below, it is doubled to
  // 0 and then moved to 1.
  CMatrix3x3::Concatenate(CMatrix3x3::Translation(1, 0), CMatrix3x3::Scaling(2, 2), c);
  EXPECT_EQ(Apply(c, 0, 0).x, 2.0);
  CMatrix3x3::Concatenate(CMatrix3x3::Scaling(2, 2), CMatrix3x3::Translation(1, 0), c);
  EXPECT_EQ(Apply(c, 0, 0).x, 1.0);

  // With the last element at 2, plain concatenation gives m0 = 4, m6 = 4 and m8 = 2. The
  // normalising form divides by m8, which leaves 2, 2 and 1.
  CMatrix3x3 w2 = CMatrix3x3::Translation(1, 1);
  w2.m[8] = 2.0;
  CMatrix3x3::Concatenate(w2, CMatrix3x3::Scaling(4, 4), c);
  EXPECT_EQ(c.m[8], 2.0);
  CMatrix3x3::ConcatenateNormalized(w2, CMatrix3x3::Scaling(4, 4), c);
  EXPECT_EQ(c.m[8], 1.0);
  EXPECT_EQ(c.m[0], 2.0);
  EXPECT_EQ(c.m[6], 2.0);
}

TEST(GeometryMatrix3x3, AdjugateAndInverse)
{
  // The adjugate call returns the determinant, here 1 - 2 * 0.25 = 0.5. These values are exact in
  // binary, so equality can be tested.
  const double a = 2.0, b = 0.25;
  CMatrix3x3 adj;
  EXPECT_EQ(CMatrix3x3::Shear(a, b).Adjugate(adj), 1.0 - a * b);

  CMatrix3x3 inv;
  CMatrix3x3::Translation(3, 4).Inverse(inv);
  EXPECT_TRUE(inv.IsEqual(CMatrix3x3::Translation(-3, -4), 0.0));
  EXPECT_EQ(inv.m[8], 1.0);

  // Singular (a b = 1): the raw adjugate, not divided by the vanishing determinant.
  const CMatrix3x3 singular = CMatrix3x3::Shear(2.0, 0.5);
  singular.Inverse(inv);
  singular.Adjugate(adj);
  EXPECT_TRUE(inv.IsEqual(adj, 0.0));
  EXPECT_EQ(inv.m[3], -2.0);

  // A projective matrix: the inverse up to scale, in place.
  CMatrix3x3 p;
  const double e[9] = {2, 0.5, 0.1, -1, 3, 0.2, 4, 5, 1.5};
  for (int i = 0; i < 9; ++i) p.m[i] = e[i];
  CMatrix3x3 q = p;
  q.Invert();
  CMatrix3x3 product;
  // The inverse of a projective matrix is fixed only up to a factor, so the product is a multiple
  // of the identity and has to be normalised before it is compared.
  CMatrix3x3::Concatenate(q, p, product);
  product.Normalize();
  ExpectNearMatrix(product, CMatrix3x3(), 1e-14);

  // An affine result comes back with m8 = 1.
  CMatrix3x3 scaled = CMatrix3x3::Scaling(2, 4);
  // Halving the last element doubles the effect, so the matrix really scales by 4 and 8. That is
  // why the inverse holds 0.25 and 0.125.
  scaled.m[8] = 0.5;
  scaled.Inverse(inv);
  EXPECT_EQ(inv.m[8], 1.0);
  EXPECT_NEAR(inv.m[0], 0.25, 1e-15);
  EXPECT_NEAR(inv.m[4], 0.125, 1e-15);
}

TEST(GeometryMatrix3x3, NormalizeAndTests)
{
  CMatrix3x3 m = CMatrix3x3::Translation(2, 6);
  // Dividing everything by 2 turns the unit diagonal into 0.5 and the translation (2, 6) into (1,
  // 3).
  m.m[8] = 2.0;
  ASSERT_TRUE(m.Normalize());
  CMatrix3x3 halved = CMatrix3x3::Scaling(0.5, 0.5);
  halved.m[6] = 1.0;
  halved.m[7] = 3.0;
  EXPECT_TRUE(m.IsEqual(halved, 0.0));

  CMatrix3x3 flat;
  // A last element of 0 cannot be divided out. Normalize reports failure and leaves the other
  // elements as they were.
  flat.m[8] = 0.0;
  EXPECT_FALSE(flat.Normalize());
  EXPECT_EQ(flat.m[0], 1.0);
  EXPECT_FALSE(flat.IsAffine());

  CMatrix3x3 almost;
  almost.m[8] = 1.0 + 0.5e-6;
  EXPECT_TRUE(almost.Normalize());
  EXPECT_EQ(almost.m[8], 1.0 + 0.5e-6);  // within eps of 1: untouched
  EXPECT_TRUE(almost.IsIdentity());

  CMatrix3x3 projective;
  // Element 2 feeds x into w, so a value of 0.5 there makes the matrix projective. Below the small
  // bound, as with 0.9e-6, it is ignored.
  projective.m[2] = 0.5;
  EXPECT_FALSE(projective.IsAffine());
  EXPECT_FALSE(projective.IsIdentity());
  projective.m[2] = 0.9e-6;
  EXPECT_TRUE(projective.IsAffine());

  CMatrix3x3 off = CMatrix3x3::Translation(0.25, 0);
  EXPECT_TRUE(off.IsEqual(CMatrix3x3(), 0.25));  // bound included
  EXPECT_FALSE(off.IsEqual(CMatrix3x3(), 0.125));

  EXPECT_TRUE(off.IsValid());
  // A single NaN or infinite element is enough to make the matrix invalid.
  off.m[5] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(off.IsValid());
  off.m[5] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(off.IsValid());
}

TEST(GeometryMatrix3x3, EmbeddingInMatrix4x4)
{
  CMatrix3x3 m;
  // Nine different values reveal where each element lands. The third row and column move to the
  // fourth, and the free z row and column are filled from the identity.
  for (int i = 0; i < 9; ++i) m.m[i] = i + 1.0;
  CMatrix4x4 big;
  m.ToMatrix4x4(big);
  const double expected[16] = {1, 2, 0, 3, 4, 5, 0, 6, 0, 0, 1, 0, 7, 8, 0, 9};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(big.m[i], expected[i]) << i;
  EXPECT_TRUE(CMatrix3x3::FromMatrix4x4(big).IsEqual(m, 0.0));  // projective: not divided

  // For an affine matrix the way back does divide by the last element, so 1, 4 and 6 over 2 return
  // as 0.5, 2 and 3.
  CMatrix3x3 affine = CMatrix3x3::Translation(4, 6);
  affine.m[8] = 2.0;
  affine.ToMatrix4x4(big);
  const CMatrix3x3 back = CMatrix3x3::FromMatrix4x4(big);
  EXPECT_EQ(back.m[8], 1.0);
  EXPECT_EQ(back.m[0], 0.5);
  EXPECT_EQ(back.m[6], 2.0);
  EXPECT_EQ(back.m[7], 3.0);
}

TEST(GeometryMatrix3x3, SquareToQuad)
{
  CMatrix3x3 out;
  const CPoint2d square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The return value tells the kind of mapping: 0 for an affine one, 1 for a projective one, -1
  // for failure.
  EXPECT_EQ(CMatrix3x3::SquareToQuad(square, out), 0);
  EXPECT_TRUE(out.IsEqual(CMatrix3x3(), 0.0));

  const CPoint2d parallelogram[4] = {{1, 1}, {3, 1}, {4, 2}, {2, 2}};
  EXPECT_EQ(CMatrix3x3::SquareToQuad(parallelogram, out), 0);
  // For a parallelogram the fourth corner follows from the others: (3, 1) + (2, 2) - (1, 1) = (4,
  // 2). No perspective term is needed.
  const CPoint2d c2 = Dehomogenize(Apply(out, 1, 1));
  EXPECT_EQ(c2.x, 4.0);
  EXPECT_EQ(c2.y, 2.0);

  const CPoint2d trapezoid[4] = {{0, 0}, {2, 0}, {1, 1}, {0, 1}};
  ASSERT_EQ(CMatrix3x3::SquareToQuad(trapezoid, out), 1);
  // The unit square's corners in the order in which the quad's points are matched to them.
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    const CPoint2d p = Dehomogenize(Apply(out, uv[i][0], uv[i][1]));
    EXPECT_NEAR(p.x, trapezoid[i].x, 1e-15) << i;
    EXPECT_NEAR(p.y, trapezoid[i].y, 1e-15) << i;
  }

  // Kept to show that a quad collapsed onto a line leaves the output matrix untouched.
  const CMatrix3x3 before = out;
  const CPoint2d collinear[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(CMatrix3x3::SquareToQuad(collinear, out), -1);
  EXPECT_TRUE(out.IsEqual(before, 0.0));
}

TEST(GeometryMatrix3x3, QuadToRect)
{
  const CPoint2d quad[4] = {{0, 0}, {2, 0}, {1, 1}, {0, 1}};
  CMatrix3x3 out;
  ASSERT_EQ(CMatrix3x3::QuadToRect(10, 20, 14, 22, quad, out), 1);
  // The quad's points go to the rectangle's corners in this order, starting at (10, 20) and moving
  // along x first.
  const double rect[4][2] = {{10, 20}, {14, 20}, {14, 22}, {10, 22}};
  for (int i = 0; i < 4; ++i) {
    const CPoint2d p = Dehomogenize(Apply(out, quad[i].x, quad[i].y));
    EXPECT_NEAR(p.x, rect[i][0], 1e-12) << i;
    EXPECT_NEAR(p.y, rect[i][1], 1e-12) << i;
  }

  const CPoint2d square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(CMatrix3x3::QuadToRect(0, 0, 2, 4, square, out), 0);
  const CPoint2d p = Dehomogenize(Apply(out, 1, 1));
  EXPECT_NEAR(p.x, 2.0, 1e-15);
  EXPECT_NEAR(p.y, 4.0, 1e-15);

  const CMatrix3x3 before = out;
  // A rectangle without width is refused, the next one for lacking height. Like the collinear
  // quad, they leave the output as it was.
  EXPECT_EQ(CMatrix3x3::QuadToRect(1, 0, 1, 4, square, out), -1);
  EXPECT_EQ(CMatrix3x3::QuadToRect(0, 3, 1, 3, square, out), -1);
  const CPoint2d collinear[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_EQ(CMatrix3x3::QuadToRect(0, 0, 1, 1, collinear, out), -1);
  EXPECT_TRUE(out.IsEqual(before, 0.0));
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation. Callers must settle the sign first.
void ExpectQuaternion(const CQuaternion& q, double x, double y, double z, double w, double tol = 1e-15)
{
  EXPECT_NEAR(q.x, x, tol);
  EXPECT_NEAR(q.y, y, tol);
  EXPECT_NEAR(q.z, z, tol);
  EXPECT_NEAR(q.w, w, tol);
}

TEST(GeometryMatrixQuaternion, FromRotationBranches)
{
  ExpectQuaternion(QuaternionFromRotation(CTransformation3d().m), 0, 0, 0, 1, 0.0);
  // Half turns (trace -1) take the branch of their largest diagonal element.
  const double aboutZ[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  // With a trace of -1, w is 0, and a formula that divides by w would break down. The component is
  // therefore found from the diagonal.
  ExpectQuaternion(QuaternionFromRotation(aboutZ), 0, 0, 1, 0, 0.0);
  const double aboutX[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  ExpectQuaternion(QuaternionFromRotation(aboutX), 1, 0, 0, 0, 0.0);
  const double aboutY[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  ExpectQuaternion(QuaternionFromRotation(aboutY), 0, 1, 0, 0, 0.0);
}

TEST(GeometryMatrixQuaternion, AgreesWithTransformationRotation)
{
  const CUnitVector3d axis(1, -2, 2);
  // The trace is 1 + 2 cos(angle). It is negative for 3.1 and positive for the other angles, so
  // this loop reaches both kinds of branch with a slanted axis.
  for (double angle : {0.3, 2.0, 3.1, -1.2}) {
    SCOPED_TRACE(angle);
    const CTransformation3d rotation = CTransformation3d::Rotation(CPoint3d(), axis, angle);
    const CQuaternion q = QuaternionFromAxisAngle(angle, axis);
    double r[3][3];
    QuaternionToRotation(q, r);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[i][j], rotation.m[i][j], 1e-15);
    }
    const CQuaternion back = QuaternionFromRotation(rotation.m);
    const double sign = back.w * q.w < 0.0 ? -1.0 : 1.0;  // q and -q are the same rotation
    ExpectQuaternion(back, sign * q.x, sign * q.y, sign * q.z, sign * q.w, 1e-13);
  }
  // Not normalised by the caller: the result is.
  const CQuaternion q = QuaternionFromAxisAngle(Pi / 2, CVector3d(0, 0, 5));
  EXPECT_NEAR(q.Dot(q), 1.0, 1e-15);
}

TEST(GeometryMatrixQuaternion, ToAxisAngle)
{
  // A rotation by 0 has no axis of its own. The preset 7s show that the z axis is written in that
  // case.
  CVector3d axis(7, 7, 7);
  EXPECT_EQ(QuaternionToAxisAngle(CQuaternion(), axis), 0.0);
  EXPECT_EQ(axis.x, 0.0);
  EXPECT_EQ(axis.y, 0.0);
  EXPECT_EQ(axis.z, 1.0);

  const double angle = QuaternionToAxisAngle(QuaternionFromAxisAngle(Pi / 2, CVector3d(0, 1, 0)), axis);
  EXPECT_NEAR(angle, Pi / 2, 1e-15);
  EXPECT_NEAR(axis.x, 0.0, 1e-15);
  EXPECT_NEAR(axis.y, 1.0, 1e-15);
  EXPECT_NEAR(axis.z, 0.0, 1e-15);
}

TEST(GeometryMatrixQuaternion, Slerp)
{
  // The operands describe the same rotation with a dot product of -1, where plain averaging would
  // give zero. The result takes the sign of the second operand.
  const CQuaternion q = QuaternionFromAxisAngle(1.0, CUnitVector3d(1, 2, 3));
  const CQuaternion minus{-q.x, -q.y, -q.z, -q.w};
  ExpectQuaternion(QuaternionSlerp(q, minus, 0.5), minus.x, minus.y, minus.z, minus.w, 1e-16);

  const CQuaternion half = QuaternionSlerp(CQuaternion(), QuaternionFromAxisAngle(Pi / 2, CVector3d(0, 0, 1)), 0.5);
  const CQuaternion expected = QuaternionFromAxisAngle(Pi / 4, CVector3d(0, 0, 1));
  ExpectQuaternion(half, expected.x, expected.y, expected.z, expected.w);

  // Almost equal operands are blended linearly, without renormalising.
  const CQuaternion a{0, 0, 0, 1};
  // A quarter of the way, z is 0.25e-4 while w stays exactly 1, so the length of the result is
  // very slightly above 1.
  const CQuaternion b{0, 0, 1e-4, 1};
  const CQuaternion mid = QuaternionSlerp(a, b, 0.25);
  EXPECT_EQ(mid.z, 0.25 * 1e-4);
  EXPECT_EQ(mid.w, 1.0);
}

}  // namespace matrix_test
}  // namespace kestor::geometry
