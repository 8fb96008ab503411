/*
 * Builds, inverts, cleans up and applies 3D transformations that take p to s * (m p + t), with the
 * axes in the columns of m. Two flags go with the numbers: isIdentity lets several methods return
 * at once, and isRigid lets inversion transpose m instead of dividing by a determinant. Code that
 * writes m, t or s directly must therefore keep the flags true to them. Planes are mapped through
 * the inverse, lines through two of their points, and boxes axis by axis.
 */
#include "Transformation3d.h"

#include "Quaternion.h"

#include <algorithm>

namespace kestor::geometry {

namespace {

void SetColumn(CTransformation3d& x, int c, const CVector3d& v)
{
  x.m[0][c] = v.x;
  x.m[1][c] = v.y;
  x.m[2][c] = v.z;
}

}  // namespace

CTransformation3d CTransformation3d::FromAxes(const CVector3d& x, const CVector3d& y, const CVector3d& z,
                                              const CPoint3d& origin)
{
  CTransformation3d r;
  SetColumn(r, 0, x);
  SetColumn(r, 1, y);
  SetColumn(r, 2, z);
  r.t[0] = origin.x;
  r.t[1] = origin.y;
  r.t[2] = origin.z;
  r.isIdentity = false;
  return r;
}

// Takes x and y from the same arbitrary-axes rule that ZRotation measures from, so the result has
// no rotation about z by that measure.
CTransformation3d CTransformation3d::FromOriginZAxis(const CPoint3d& origin, const CVector3d& z)
{
  CUnitVector3d x, y;
  z.GetArbitraryAxes(x, y);
  return FromAxes(x, y, z, origin);
}

// The source is stored column by column, hence 4 * c + r. Its last element divides the mapped
// point, so 0.5 there becomes s = 2. Elements 3, 7 and 11 are not read, so a perspective part is
// lost. isRigid is cleared because nothing here checks the columns.
void CTransformation3d::SetMatrix4x4(const CMatrix4x4& matrix)
{
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = matrix.m[4 * c + r];
    t[r] = matrix.m[12 + r];
  }
  s = 1.0 / matrix.m[15];
  isIdentity = false;
  isRigid = false;
}

CTransformation3d CTransformation3d::FromMatrix4x4f(const float (&e)[16])
{
  CMatrix4x4 matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = e[i];
  return FromMatrix4x4(matrix);
}

// Axis-angle rotation; the axis must have unit length. A quarter turn about z gives m[0][1] = -1
// and m[1][0] = 1, which takes the x axis to the y axis.
void CTransformation3d::SetRotation(const CPoint3d& p, const CUnitVector3d& axis, double angle)
{
  const double ux = axis.x, uy = axis.y, uz = axis.z;
  const double c = std::cos(angle);
  const double k = std::sin(angle);
  const double g = 1.0 - c;
  m[0][0] = (1.0 - ux * ux) * c + ux * ux;
  m[1][1] = (1.0 - uy * uy) * c + uy * uy;
  m[2][2] = (1.0 - uz * uz) * c + uz * uz;
  m[0][1] = ux * uy * g - k * uz;
  m[1][0] = ux * uy * g + k * uz;
  m[0][2] = ux * uz * g + k * uy;
  m[2][0] = ux * uz * g - k * uy;
  m[1][2] = uy * uz * g - k * ux;
  m[2][1] = uy * uz * g + k * ux;
  // p stays fixed.
  const double fixed[3] = {p.x, p.y, p.z};
  for (int r = 0; r < 3; ++r) t[r] = fixed[r] - (m[r][0] * p.x + m[r][1] * p.y + m[r][2] * p.z);
  s = 1.0;
  isIdentity = false;
  isRigid = true;
}

// Read from right to left: p moves to the origin, the scaling acts, p moves back. With p.x = 10
// and sx = 3, x = 12 goes to 2, 6 and then 16.
CTransformation3d CTransformation3d::ScalingAboutPoint(const CPoint3d& p, double sx, double sy, double sz)
{
  return Translation(CVector3d(p.x, p.y, p.z)) * Scaling(sx, sy, sz) * Translation(CVector3d(-p.x, -p.y, -p.z));
}

// With clean set, a near identity becomes exact and a rigid matrix is orthonormalized. Columns
// already orthonormal to rounding are kept as they are, unless the rotation is within 1e-10 of the
// identity.
void CTransformation3d::SetFromParts(const double (&matrix)[3][3], const double (&translation)[3], double scale,
                                     bool clean)
{
  SetParts(matrix, translation, scale);
  if (!clean) return;
  if (isIdentity)
    SetIdentity();
  else if (isRigid && (IsRotationIdentity(1e-10) || !HasOrthonormalColumnsToRounding()))
    Orthonormalize();
}

bool CTransformation3d::HasOrthonormalColumnsToRounding() const
{
  const CVector3d x = Column(0), y = Column(1), z = Column(2);
  for (const CVector3d* column : {&x, &y, &z}) {
    // Written as a negated "less than" so that NaN fails too.
    if (!(std::fabs(column->LengthSquared() - 1.0) < UnitLengthWindow)) return false;
  }
  return std::fabs(x.Dot(y)) < UnitLengthWindow && std::fabs(x.Dot(z)) < UnitLengthWindow &&
         std::fabs(y.Dot(z)) < UnitLengthWindow;
}

CMatrix4x4 CTransformation3d::ToMatrix4x4() const
{
  CMatrix4x4 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.m[4 * c + r] = m[r][c];
    out.m[12 + r] = t[r];
  }
  out.m[3] = out.m[7] = out.m[11] = 0.0;
  out.m[15] = 1.0 / s;
  return out;
}

void CTransformation3d::ToMatrix4x4f(float (&out)[16]) const { ToMatrix4x4().ToFloats(out); }

// Compares the stored parts, not their effect: a scaling held in m differs from the same scaling
// held in s. The comparison is strict, so with e = 0 nothing is equal.
bool CTransformation3d::IsEqual(const CTransformation3d& other, double e) const
{
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!(std::fabs(m[r][c] - other.m[r][c]) < e)) return false;
    }
    if (!(std::fabs(t[r] - other.t[r]) < e)) return false;
  }
  return std::fabs(s - other.s) < e;
}

void CTransformation3d::Interpolate(CTransformation3d& out, const CTransformation3d& a, const CTransformation3d& b,
                                    double x)
{
  // Near either end the input is copied whole, which spares it the rounding of the trip through
  // quaternions.
  if (std::fabs(x) < LengthTolerance) {
    out = a;
    return;
  }
  if (std::fabs(x - 1.0) < LengthTolerance) {
    out = b;
    return;
  }
  const CQuaternion qa = QuaternionFromRotation(a.m);
  const CQuaternion qb = QuaternionFromRotation(b.m);
  const CTransformation3d ta(a);  // out may be a or b
  out = b;
  // When out is b, each t[r] is read before it is overwritten; a's translation comes from the
  // copy.
  for (int r = 0; r < 3; ++r) out.t[r] = (1.0 - x) * ta.t[r] + x * b.t[r];
  QuaternionToRotation(QuaternionSlerp(qa, qb, x), out.m);
}

// The inverse of a rotation is its transpose, so three swaps suffice for a rigid matrix. Otherwise
// the adjugate is divided by the determinant; false means that m is unchanged.
bool CTransformation3d::InvertMatrixPart()
{
  if (isRigid) {
    std::swap(m[0][1], m[1][0]);
    std::swap(m[0][2], m[2][0]);
    std::swap(m[1][2], m[2][1]);
    return true;
  }
  const double det = Determinant();
  if (std::fabs(det) < MinDeterminant3d) return false;
  const double inv[3][3] = {
    {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
    {m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
    {m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = inv[r][c] / det;
  }
  return true;
}

void CTransformation3d::Invert()
{
  // InvertMatrixPart must come last, as it already changes m: a tiny s found after it would leave
  // a half-inverted object. A transformation that cannot be inverted stays as it was, without a
  // signal.
  if (isIdentity || std::fabs(s) < MinDeterminant3d || !InvertMatrixPart()) return;
  const double x = t[0], y = t[1], z = t[2];
  // Solving q = s * (m p + t) for p gives the translation -s * (inverse m) t. With m the identity,
  // s = 2 and t.x = 1, it becomes -2 and s becomes 0.5, so 2 returns to 0.
  for (int r = 0; r < 3; ++r) t[r] = -s * (m[r][0] * x + m[r][1] * y + m[r][2] * z);
  s = 1.0 / s;
}

// Tests rows, which are orthonormal exactly when the columns are. The slack of 0.001 is far wider
// than in HasOrthonormalColumnsToRounding, and a mirrored matrix passes.
bool CTransformation3d::IsOrthonormal() const
{
  if (isIdentity) return true;
  const CVector3d rows[3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
  for (const CVector3d& row : rows) {
    if (!(std::fabs(row.LengthSquared() - 1.0) < LengthTolerance)) return false;
  }
  return std::fabs(rows[0].Dot(rows[1])) < LengthTolerance && std::fabs(rows[0].Dot(rows[2])) < LengthTolerance &&
         std::fabs(rows[1].Dot(rows[2])) < LengthTolerance;
}

// Stretching along the axes leaves the dot products at 0 and passes; shear does not.
bool CTransformation3d::HasPerpendicularAxes() const
{
  const CUnitVector3d x = XAxis(), y = YAxis(), z = ZAxis();
  return std::fabs(x.Dot(y)) < LengthTolerance && std::fabs(x.Dot(z)) < LengthTolerance &&
         std::fabs(y.Dot(z)) < LengthTolerance;
}

bool CTransformation3d::IsMirrored() const { return XAxis().CrossProduct(YAxis()).Dot(ZAxis()) < 0.0; }

bool CTransformation3d::IsValid() const
{
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      if (!IsFiniteNumber(m[r][c])) return false;
    }
    if (!IsFiniteNumber(t[r])) return false;
  }
  return IsFiniteNumber(s);
}

double CTransformation3d::ZRotation() const
{
  const CUnitVector3d z = ZAxis();
  CUnitVector3d xa, ya;
  z.GetArbitraryAxes(xa, ya);
  return z.AngleAround(xa, XAxis());
}

// The z direction is kept and the other axes are rebuilt around it by cross products.
void CTransformation3d::Orthonormalize()
{
  if (IsRotationIdentity(1e-10)) {
    ResetMatrixPart();
    return;
  }
  CUnitVector3d x = XAxis(), y = YAxis();
  const CUnitVector3d z = ZAxis();
  // A left-handed set needs the factors in the other order; the right-handed formulas would flip
  // an axis and lose the mirroring.
  if (IsMirrored()) {
    x = z.CrossProduct(y);
    y = x.CrossProduct(z);
  } else {
    y = z.CrossProduct(x);
    x = y.CrossProduct(z);
  }
  SetColumn(*this, 0, x);
  SetColumn(*this, 1, y);
  SetColumn(*this, 2, z);
  // Columns that came out within the window of the identity would be made it by the next call.
  if (IsRotationIdentity(1e-10)) ResetMatrixPart();
}

// Multiplies by the transposed inverse, so that points on the plane a x + b y + c z + d = 0 map
// onto the new one. Moving z = 0 up by 5 gives an inverse t.z of -5 and so d = -5.
void CTransformation3d::TransformCovector(double& a, double& b, double& c, double& d) const
{
  if (isIdentity) return;
  const CTransformation3d inverse = Inverse();
  const double (&mi)[3][3] = inverse.m;
  const double na = mi[0][0] * a + mi[1][0] * b + mi[2][0] * c;
  const double nb = mi[0][1] * a + mi[1][1] * b + mi[2][1] * c;
  const double nc = mi[0][2] * a + mi[1][2] * b + mi[2][2] * c;
  // Needs the old a, b and c, so they are replaced only afterwards.
  d = a * inverse.t[0] + b * inverse.t[1] + c * inverse.t[2] + d / inverse.s;
  a = na;
  b = nb;
  c = nc;
}

void CTransformation3d::TransformPlane(CPlane3d& plane) const
{
  if (isIdentity) return;
  TransformCovector(plane.a, plane.b, plane.c, plane.d);
  const double lengthSquared = plane.a * plane.a + plane.b * plane.b + plane.c * plane.c;
  // d is divided along with the normal, which keeps the plane in place. A normal too short to
  // scale is left as it came out.
  if (lengthSquared > MinSquaredLength) {
    const double length = std::sqrt(lengthSquared);
    plane.a /= length;
    plane.b /= length;
    plane.c /= length;
    plane.d /= length;
  }
}

// Returns the length of the mapped direction, the factor by which distances along the line grow
// when the direction had unit length.
double CTransformation3d::TransformLine(CLine3d& line) const
{
  if (isIdentity) return 1.0;
  // The second point must be taken before the origin is moved.
  CPoint3d q = line.origin + line.direction;
  TransformPoint(line.origin);
  TransformPoint(q);
  const CVector3d v = q - line.origin;
  const double length = v.Length();
  line.direction.Set(v.x, v.y, v.z);
  return length;
}

// An empty box, with xmin above xmax, is left alone. Instead of mapping eight corners, each output
// axis sums the smaller and the larger product per input axis: a coefficient of -1 on y from 2 to
// 5 adds -5 to the low end and -2 to the high end.
void CTransformation3d::TransformBox(CBoundingBox3d& box) const
{
  if (isIdentity || box.xmin > box.xmax) return;
  const double lo[3] = {box.xmin, box.ymin, box.zmin};
  const double hi[3] = {box.xmax, box.ymax, box.zmax};
  double outLo[3], outHi[3];
  for (int i = 0; i < 3; ++i) {
    outLo[i] = outHi[i] = t[i];
    for (int j = 0; j < 3; ++j) {
      const double a = m[i][j] * lo[j];
      const double b = m[i][j] * hi[j];
      outLo[i] += std::min(a, b);
      outHi[i] += std::max(a, b);
    }
    outLo[i] *= s;
    outHi[i] *= s;
  }
  // A negative scale factor swaps the ends; adding both points orders them again.
  box = CBoundingBox3d();
  box.Add(CPoint3d(outLo[0], outLo[1], outLo[2]));
  box.Add(CPoint3d(outHi[0], outHi[1], outHi[2]));
}

}  // namespace kestor::geometry
