/*
 * Holds a 2D affine map as six floats and applies it to points and vectors given in float or
 * double. Objects start as the identity or come from the factory functions, and operator* chains
 * them. Points receive the translation, vectors do not.
 */
#pragma once

#include "Point2d.h"

namespace kestor::geometry {

// 2D affine map (x, y) -> (a x + b y + tx, c x + d y + ty), stored and built in single precision.
// Double-precision points are mapped with the six numbers widened to double.
class CTransformation2d {
public:
  float a = 1.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 1.0f;
  float tx = 0.0f;
  float ty = 0.0f;

  constexpr CTransformation2d() = default;
  constexpr CTransformation2d(float pa, float pb, float pc, float pd, float ptx, float pty)
    : a(pa), b(pb), c(pc), d(pd), tx(ptx), ty(pty) {}

  void SetIdentity() { *this = CTransformation2d(); }
  void Set(float pa, float pb, float pc, float pd, float ptx, float pty)
  {
    *this = CTransformation2d(pa, pb, pc, pd, ptx, pty);
  }
  void Get(float& pa, float& pb, float& pc, float& pd, float& ptx, float& pty) const
  {
    pa = a;
    pb = b;
    pc = c;
    pd = d;
    ptx = tx;
    pty = ty;
  }

  static CTransformation2d Translation(float x, float y) { return {1.0f, 0.0f, 0.0f, 1.0f, x, y}; }
  static CTransformation2d Rotation(float angle);
  // Rotation that keeps (px, py) fixed.
  static CTransformation2d RotationAboutPoint(float px, float py, float angle);
  static CTransformation2d Scaling(float k) { return {k, 0.0f, 0.0f, k, 0.0f, 0.0f}; }
  static CTransformation2d NonUniformScaling(float kx, float ky) { return {kx, 0.0f, 0.0f, ky, 0.0f, 0.0f}; }
  // The translation (1 - k) p makes up for the shift of p: with px = 10 and kx = 3 it is -20, and
  // 30 - 20 gives 10 again.
  static CTransformation2d ScalingAboutPoint(float px, float py, float kx, float ky)
  {
    return {kx, 0.0f, 0.0f, ky, (1.0f - kx) * px, (1.0f - ky) * py};
  }

  // The result applies rhs first, then lhs.
  friend CTransformation2d operator*(const CTransformation2d& l, const CTransformation2d& r)
  {
    // Order matters: Translation(5, 0) * Scaling(2) takes x = 1 to 7, while the reverse product
    // takes it to 12.
    return {l.a * r.a + l.b * r.c,        l.a * r.b + l.b * r.d,        l.c * r.a + l.d * r.c,
            l.c * r.b + l.d * r.d,        l.a * r.tx + l.b * r.ty + l.tx, l.c * r.tx + l.d * r.ty + l.ty};
  }

  bool Invert();
  float Determinant() const { return a * d - c * b; }
  // Applies the same limit as Invert, so the answer tells beforehand whether Invert will succeed.
  bool IsInvertible() const { return !(std::fabs(static_cast<double>(Determinant())) < MinDeterminant2d); }
  // Direction of the mapped x axis, from -pi to pi. The y axis is not looked at, so a flipped or
  // sheared one does not show.
  float RotationAngle() const { return std::atan2(c, a); }
  CPoint2d GetTranslation() const { return CPoint2d::FromFloats(tx, ty); }

  void TransformPoint(CPoint2d& p) const { p = TransformedPoint(p); }
  CPoint2d TransformedPoint(const CPoint2d& p) const
  {
    const double da = a, db = b, dc = c, dd = d;
    return {da * p.x + db * p.y + static_cast<double>(tx), dc * p.x + dd * p.y + static_cast<double>(ty)};
  }
  // The inputs are taken by value, so x and y can also receive the results.
  void TransformPoint(float& x, float& y) const { TransformedPoint(x, y, x, y); }
  void TransformedPoint(float x, float y, float& outX, float& outY) const
  {
    outX = a * x + b * y + tx;
    outY = c * x + d * y + ty;
  }

  void TransformVector(CPoint2d& v) const { v = TransformedVector(v); }
  // Leaves out tx and ty, because they cancel in the difference of two mapped points.
  CPoint2d TransformedVector(const CPoint2d& v) const
  {
    const double da = a, db = b, dc = c, dd = d;
    return {da * v.x + db * v.y, dc * v.x + dd * v.y};
  }
  void TransformVector(float& x, float& y) const { TransformedVector(x, y, x, y); }
  void TransformedVector(float x, float y, float& outX, float& outY) const
  {
    outX = a * x + b * y;
    outY = c * x + d * y;
  }
};

}  // namespace kestor::geometry
