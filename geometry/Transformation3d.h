#pragma once

#include "BoundingBox3d.h"
#include "Line3d.h"
#include "Matrix4x4.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Tolerance.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <cmath>

namespace kestor::geometry {

// The affine transformation of the model: a point p maps to s (m p + t), a vector v to s (m v).
// m is stored row by row; column j is the image of axis j. The flags are promises made by the
// constructors and are not recomputed by the arithmetic: isIdentity lets every mapping return its
// input untouched, isRigid (m orthonormal) lets inversion transpose.
class CTransformation3d {
public:
  double m[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  double t[3] = {0.0, 0.0, 0.0};
  double s = 1.0;  // the reciprocal of the homogeneous w
  bool isIdentity = true;
  bool isRigid = true;

  // The identity, both flags set.
  constexpr CTransformation3d() = default;

  void SetIdentity() { *this = CTransformation3d(); }

  // Columns taken as given (neither normalised nor tested); flagged rigid.
  static CTransformation3d FromAxes(const CVector3d& x, const CVector3d& y, const CVector3d& z,
                                    const CPoint3d& origin);
  // x and y columns from the arbitrary axes of z; z as given.
  static CTransformation3d FromOriginZAxis(const CPoint3d& origin, const CVector3d& z);
  static CTransformation3d FromMatrix4x4(const CMatrix4x4& matrix)
  {
    CTransformation3d r;
    r.SetMatrix4x4(matrix);
    return r;
  }
  // Elements 3, 7 and 11 are ignored.
  void SetMatrix4x4(const CMatrix4x4& matrix);
  static CTransformation3d FromMatrix4x4f(const float (&e)[16]);

  // Flagged rigid, not identity, also for a zero vector.
  static CTransformation3d Translation(const CVector3d& v)
  {
    CTransformation3d r;
    r.SetTranslation(v);
    return r;
  }
  void SetTranslation(const CVector3d& v)
  {
    SetIdentity();
    t[0] = v.x;
    t[1] = v.y;
    t[2] = v.z;
    isIdentity = false;
  }
  // Counter-clockwise seen from the tip of the unit axis, about the line through p.
  static CTransformation3d Rotation(const CPoint3d& p, const CUnitVector3d& axis, double angle)
  {
    CTransformation3d r;
    r.SetRotation(p, axis, angle);
    return r;
  }
  void SetRotation(const CPoint3d& p, const CUnitVector3d& axis, double angle);
  // Neither flag, also for factors of 1.
  static CTransformation3d Scaling(double sx, double sy, double sz)
  {
    CTransformation3d r;
    r.SetScaling(sx, sy, sz);
    return r;
  }
  void SetScaling(double sx, double sy, double sz)
  {
    SetIdentity();
    m[0][0] = sx;
    m[1][1] = sy;
    m[2][2] = sz;
    isIdentity = false;
    isRigid = false;
  }
  void SetUniformScaling(double k) { SetScaling(k, k, k); }
  static CTransformation3d ScalingAboutPoint(const CPoint3d& p, double sx, double sy, double sz);

  // Copies the numbers and computes both flags.
  void SetParts(const double (&matrix)[3][3], const double (&translation)[3], double scale)
  {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = matrix[r][c];
      t[r] = translation[r];
    }
    s = scale;
    UpdateFlags();
  }
  // SetParts; with clean, an identity becomes exactly the identity and a rigid one is orthonormalised,
  // unless its columns are already of unit length and perpendicular to rounding: orthonormalising
  // again moves their last bits, and a transformation read and written again would never settle.
  void SetFromParts(const double (&matrix)[3][3], const double (&translation)[3], double scale, bool clean);
  void UpdateFlags()
  {
    isIdentity = IsIdentity();
    isRigid = IsOrthonormal();
  }
  // These leave the flags alone.
  void ResetMatrixPart()
  {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0 : 0.0;
    }
  }
  void ResetScale() { s = 1.0; }
  void ResetTranslation() { t[0] = t[1] = t[2] = 0.0; }

  CMatrix4x4 ToMatrix4x4() const;
  void ToMatrix4x4(CMatrix4x4& out) const { out = ToMatrix4x4(); }
  // The form OpenGL takes.
  void ToMatrix4x4f(float (&out)[16]) const;

  // All thirteen numbers strictly within e; the flags are not compared.
  bool IsEqual(const CTransformation3d& other, double e) const;
  bool operator==(const CTransformation3d& other) const { return IsEqual(other, LengthTolerance); }
  bool operator!=(const CTransformation3d& other) const { return !IsEqual(other, LengthTolerance); }

  // x is the weight of b: the rotation is blended along the shorter arc, the translation linearly;
  // the result keeps b's scale factor and b's flags.
  static void Interpolate(CTransformation3d& out, const CTransformation3d& a, const CTransformation3d& b, double x);

  // Transposes a rigid m; false (m unchanged) when the determinant is below 1e-15.
  bool InvertMatrixPart();
  // Unchanged when flagged identity or not invertible; the flags are kept.
  void Invert();
  CTransformation3d Inverse() const
  {
    CTransformation3d r(*this);
    r.Invert();
    return r;
  }
  bool IsInvertible() const
  {
    if (isIdentity) return true;
    if (std::fabs(s) < MinDeterminant3d) return false;
    return !IsSingular();
  }
  bool IsSingular() const { return !isRigid && std::fabs(Determinant()) < MinDeterminant3d; }
  double Determinant() const
  {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }

  // Computed from the numbers; the flag is not consulted.
  bool IsIdentity() const
  {
    return IsRotationIdentity(LengthTolerance) && std::fabs(t[0]) < LengthTolerance &&
           std::fabs(t[1]) < LengthTolerance && std::fabs(t[2]) < LengthTolerance &&
           std::fabs(s - 1.0) < LengthTolerance;
  }
  bool IsRotationIdentity(double e) const
  {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        if (!(std::fabs(m[r][c] - (r == c ? 1.0 : 0.0)) < e)) return false;
      }
    }
    return true;
  }
  // The rows of m of unit length and pairwise perpendicular, within the tolerance.
  bool IsOrthonormal() const;
  // The columns of unit length and pairwise perpendicular within a few rounding steps.
  bool HasOrthonormalColumnsToRounding() const;
  bool HasPerpendicularAxes() const;
  bool IsMirrored() const;
  bool IsValid() const;

  CVector3d Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
  // The columns normalised; the scale factor does not enter.
  CUnitVector3d XAxis() const { return CUnitVector3d(Column(0)); }
  CUnitVector3d YAxis() const { return CUnitVector3d(Column(1)); }
  CUnitVector3d ZAxis() const { return CUnitVector3d(Column(2)); }
  double XScale() const { return TransformedVector(CVector3d(1.0, 0.0, 0.0)).Length(); }
  double YScale() const { return TransformedVector(CVector3d(0.0, 1.0, 0.0)).Length(); }
  double ZScale() const { return TransformedVector(CVector3d(0.0, 0.0, 1.0)).Length(); }
  CVector3d Scales() const { return {XScale(), YScale(), ZScale()}; }
  // The image of (0, 0, 0).
  CPoint3d Origin() const { return {s * t[0], s * t[1], s * t[2]}; }
  // About the z column, from the arbitrary x axis of that column to the x column, in [0, 2 pi).
  double ZRotation() const;
  double GetScale() const { return s; }

  // Rebuilds m as orthonormal columns keeping the z direction and the handedness.
  void Orthonormalize();
  void OrthonormalizeIfRigid()
  {
    if (isRigid && !isIdentity) Orthonormalize();
  }

  void TransformPoint(CPoint3d& p) const
  {
    if (isIdentity) return;
    const double x = p.x, y = p.y, z = p.z;
    p.x = s * (m[0][0] * x + m[0][1] * y + m[0][2] * z + t[0]);
    p.y = s * (m[1][0] * x + m[1][1] * y + m[1][2] * z + t[1]);
    p.z = s * (m[2][0] * x + m[2][1] * y + m[2][2] * z + t[2]);
  }
  CPoint3d TransformedPoint(const CPoint3d& p) const
  {
    CPoint3d r(p);
    TransformPoint(r);
    return r;
  }
  void TransformVector(CVector3d& v) const
  {
    if (isIdentity) return;
    const double x = v.x, y = v.y, z = v.z;
    v.x = s * (m[0][0] * x + m[0][1] * y + m[0][2] * z);
    v.y = s * (m[1][0] * x + m[1][1] * y + m[1][2] * z);
    v.z = s * (m[2][0] * x + m[2][1] * y + m[2][2] * z);
  }
  CVector3d TransformedVector(const CVector3d& v) const
  {
    CVector3d r(v);
    TransformVector(r);
    return r;
  }
  // Mapped as a vector, then normalised again.
  void TransformUnitVector(CUnitVector3d& u) const
  {
    CVector3d v(u);
    TransformVector(v);
    u = v;
  }
  // Through the inverse transpose; the result is normalised.
  void TransformPlane(CPlane3d& plane) const;
  CPlane3d TransformedPlane(const CPlane3d& plane) const
  {
    CPlane3d r(plane);
    TransformPlane(r);
    return r;
  }
  // TransformPlane without the normalisation.
  void TransformCovector(double& a, double& b, double& c, double& d) const;
  // Answers the factor by which lengths along the line grow.
  double TransformLine(CLine3d& line) const;
  CLine3d TransformedLine(const CLine3d& line) const
  {
    CLine3d r(line);
    TransformLine(r);
    return r;
  }
  // The tightest axis-aligned box around the image of the box.
  void TransformBox(CBoundingBox3d& box) const;
  CBoundingBox3d TransformedBox(const CBoundingBox3d& box) const
  {
    CBoundingBox3d r(box);
    TransformBox(r);
    return r;
  }
};

// b is applied first. A flagged-identity a gives b unchanged, flags included.
inline CTransformation3d operator*(const CTransformation3d& a, const CTransformation3d& b)
{
  if (a.isIdentity) return b;
  CTransformation3d c;
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) c.m[r][k] = a.m[r][0] * b.m[0][k] + a.m[r][1] * b.m[1][k] + a.m[r][2] * b.m[2][k];
    c.t[r] = a.m[r][0] * b.t[0] + a.m[r][1] * b.t[1] + a.m[r][2] * b.t[2] + a.t[r] / b.s;
  }
  c.s = a.s * b.s;
  c.isIdentity = false;
  c.isRigid = a.isRigid && b.isRigid;
  return c;
}

}  // namespace kestor::geometry
