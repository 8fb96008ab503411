#pragma once

#include "Matrix4x4.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Tolerance.h"

#include <cmath>

namespace kestor::geometry {

// A homogeneous 2D transform of texture coordinates (x, y, w): nine doubles in column-major
// order, element (r, c) at index 3 c + r. x' = m0 x + m3 y + m6 w, y' = m1 x + m4 y + m7 w,
// w' = m2 x + m5 y + m8 w. A CPoint3d carries (x, y, w) in its x, y and z.
class CMatrix3x3 {
public:
  double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};

  // The identity.
  constexpr CMatrix3x3() = default;

  static CMatrix3x3 Translation(double tx, double ty)
  {
    CMatrix3x3 r;
    r.m[6] = tx;
    r.m[7] = ty;
    return r;
  }
  static CMatrix3x3 Scaling(double sx, double sy)
  {
    CMatrix3x3 r;
    r.m[0] = sx;
    r.m[4] = sy;
    return r;
  }
  // Counter-clockwise by angle radians.
  static CMatrix3x3 Rotation(double angle)
  {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    CMatrix3x3 r;
    r.m[0] = c;
    r.m[1] = s;
    r.m[3] = -s;
    r.m[4] = c;
    return r;
  }
  // x' = x + a y, y' = b x + y.
  static CMatrix3x3 Shear(double a, double b)
  {
    CMatrix3x3 r;
    r.m[1] = b;
    r.m[3] = a;
    return r;
  }

  // out = M p.
  static void Multiply(const CPoint3d& p, const CMatrix3x3& matrix, CPoint3d& out)
  {
    const double* e = matrix.m;
    const double x = p.x, y = p.y, w = p.z;
    out.x = e[0] * x + e[3] * y + e[6] * w;
    out.y = e[1] * x + e[4] * y + e[7] * w;
    out.z = e[2] * x + e[5] * y + e[8] * w;
  }
  void TransformPoint(CPoint3d& p) const { Multiply(p, *this, p); }

  // out = B A (A applied first); out may be either operand.
  static void Concatenate(const CMatrix3x3& a, const CMatrix3x3& b, CMatrix3x3& out)
  {
    // Read as row-major arrays this is the plain product a[i][k] b[k][j].
    CMatrix3x3 r;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j)
        r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
    }
    out = r;
  }
  // Concatenate, then an affine result is brought to m8 = 1.
  static void ConcatenateNormalized(const CMatrix3x3& a, const CMatrix3x3& b, CMatrix3x3& out)
  {
    Concatenate(a, b, out);
    out.DivideByWIfAffine();
  }

  // out = the adjugate (transposed cofactors); answers the determinant. out may be this matrix.
  double Adjugate(CMatrix3x3& out) const;
  // A singular matrix gives its adjugate, which is the inverse up to scale. out may be this matrix.
  void Inverse(CMatrix3x3& out) const;
  void Invert() { Inverse(*this); }

  // False and unchanged when m8 is almost 0; unchanged when it is within eps of 1.
  bool Normalize()
  {
    if (std::fabs(m[8]) < LengthToleranceSquared) return false;
    if (std::fabs(m[8] - 1.0) <= LengthToleranceSquared) return true;
    const double k = 1.0 / m[8];
    for (double& e : m) e *= k;
    return true;
  }

  bool IsAffine() const
  {
    return std::fabs(m[2]) < LengthToleranceSquared && std::fabs(m[5]) < LengthToleranceSquared &&
           !(std::fabs(m[8]) < LengthToleranceSquared);
  }
  bool IsIdentity() const
  {
    for (int i = 0; i < 9; ++i) {
      if (i % 4 == 0 ? !(std::fabs(m[i] - 1.0) <= LengthToleranceSquared) : !(std::fabs(m[i]) < LengthToleranceSquared))
        return false;
    }
    return true;
  }
  // Bound included.
  bool IsEqual(const CMatrix3x3& other, double t) const
  {
    for (int i = 0; i < 9; ++i) {
      if (!(std::fabs(m[i] - other.m[i]) <= t)) return false;
    }
    return true;
  }
  bool IsValid() const
  {
    for (double e : m) {
      if (!IsFiniteNumber(e)) return false;
    }
    return true;
  }

  // Embedded in a 4x4 with z untouched.
  void ToMatrix4x4(CMatrix4x4& out) const
  {
    const double e[16] = {m[0], m[1], 0.0, m[2], m[3], m[4], 0.0, m[5], 0.0, 0.0, 1.0, 0.0, m[6], m[7], 0.0, m[8]};
    for (int i = 0; i < 16; ++i) out.m[i] = e[i];
  }
  // The inverse embedding; an affine result is brought to m8 = 1.
  static CMatrix3x3 FromMatrix4x4(const CMatrix4x4& matrix)
  {
    const double* e = matrix.m;
    CMatrix3x3 r;
    const double picked[9] = {e[0], e[1], e[3], e[4], e[5], e[7], e[12], e[13], e[15]};
    for (int i = 0; i < 9; ++i) r.m[i] = picked[i];
    r.DivideByWIfAffine();
    return r;
  }

  // The projective map of the unit square onto the quadrilateral whose corners are the images of
  // (0, 0), (1, 0), (1, 1), (0, 1): 0 affine, 1 projective, -1 degenerate (out not written).
  static int SquareToQuad(const CPoint2d (&quad)[4], CMatrix3x3& out);
  // The map of the quadrilateral onto [umin, umax] x [vmin, vmax], up to scale; codes as above.
  static int QuadToRect(double umin, double vmin, double umax, double vmax, const CPoint2d (&quad)[4],
                        CMatrix3x3& out);

private:
  void DivideByWIfAffine()
  {
    const double w = m[8];
    if (std::fabs(m[2]) < LengthToleranceSquared && std::fabs(m[5]) < LengthToleranceSquared &&
        std::fabs(w) >= LengthToleranceSquared && std::fabs(w - 1.0) > LengthToleranceSquared) {
      for (double& e : m) e /= w;
    }
  }
};

}  // namespace kestor::geometry
