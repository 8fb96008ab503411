#pragma once

#include "Tolerance.h"

#include <cmath>

namespace kestor::geometry {

// Sixteen doubles in column-major order: element (row r, column c) at index 4 c + r, the
// translation at 12..14 and the homogeneous term at 15. Acts on column vectors, v' = M v.
class CMatrix4x4 {
public:
  double m[16] = {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0};

  // The identity.
  constexpr CMatrix4x4() = default;

  double operator()(int row, int column) const { return m[4 * column + row]; }
  double& operator()(int row, int column) { return m[4 * column + row]; }

  // out = a b (b applied first); out may be either operand.
  static void Multiply(const CMatrix4x4& a, const CMatrix4x4& b, CMatrix4x4& out)
  {
    CMatrix4x4 r;
    for (int c = 0; c < 4; ++c) {
      for (int row = 0; row < 4; ++row) {
        r.m[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] + a.m[8 + row] * b.m[4 * c + 2] +
                           a.m[12 + row] * b.m[4 * c + 3];
      }
    }
    out = r;
  }

  // v <- M v.
  void Transform4(double (&v)[4]) const
  {
    const double x = v[0], y = v[1], z = v[2], w = v[3];
    for (int row = 0; row < 4; ++row) v[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
  }

  void Transpose()
  {
    for (int r = 0; r < 4; ++r) {
      for (int c = r + 1; c < 4; ++c) {
        const double e = m[4 * c + r];
        m[4 * c + r] = m[4 * r + c];
        m[4 * r + c] = e;
      }
    }
  }

  // Gauss-Jordan with partial pivoting and no tolerance: only an exactly zero pivot is singular,
  // which writes the identity and answers false. out may be this matrix.
  bool Inverse(CMatrix4x4& out) const;

  // Diagonal within the tolerance square of 1 (bound included), every other element below it.
  bool IsIdentity() const
  {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        const double e = m[4 * c + r];
        if (r == c ? !(std::fabs(e - 1.0) <= LengthToleranceSquared) : !(std::fabs(e) < LengthToleranceSquared))
          return false;
      }
    }
    return true;
  }

  // The same order, in single precision.
  void ToFloats(float (&out)[16]) const
  {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
  }
};

inline CMatrix4x4 operator*(const CMatrix4x4& a, const CMatrix4x4& b)
{
  CMatrix4x4 r;
  CMatrix4x4::Multiply(a, b, r);
  return r;
}

// v <- M v.
inline void Multiply4(const CMatrix4x4& matrix, double (&v)[4]) { matrix.Transform4(v); }

}  // namespace kestor::geometry
