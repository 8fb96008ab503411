/*
 * Converts rotations between axis-angle, matrix and quaternion form, and interpolates between two
 * quaternions. Both builders end in DividedByLength, so their result has unit length. The
 * conversions back and the slerp take their input as it is and rely on that length.
 */
#include "Quaternion.h"

#include <cmath>

namespace kestor::geometry {

namespace {

CQuaternion DividedByLength(const CQuaternion& q)
{
  const double length = std::sqrt(q.Dot(q));
  return {q.x / length, q.y / length, q.z / length, q.w / length};
}

}  // namespace

CQuaternion QuaternionFromAxisAngle(double angle, const CVector3d& axis)
{
  // The axis has to be of unit length, as the division restores the quaternion's length but not
  // the angle: 90 degrees about (0, 0, 2) ends with w = 0.447, a turn of about 127 degrees.
  const double s = std::sin(angle / 2.0);
  return DividedByLength({s * axis.x, s * axis.y, s * axis.z, std::cos(angle / 2.0)});
}

CQuaternion QuaternionFromRotation(const double (&r)[3][3])
{
  const double trace = r[0][0] + r[1][1] + r[2][2];
  CQuaternion q;
  // For a rotation matrix trace + 1 is 4w², which vanishes at a half turn, so the other branches
  // divide by the largest vector component instead. Diagonal (-1, -1, 1) reaches the last one with
  // s = 4 and z = 1.
  if (trace + 1.0 > 1e-9) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4.0};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q = {s / 4.0, (r[1][0] + r[0][1]) / s, (r[2][0] + r[0][2]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    q = {(r[1][0] + r[0][1]) / s, s / 4.0, (r[2][1] + r[1][2]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    q = {(r[2][0] + r[0][2]) / s, (r[2][1] + r[1][2]) / s, s / 4.0, (r[1][0] - r[0][1]) / s};
  }
  return DividedByLength(q);
}

void QuaternionToRotation(const CQuaternion& q, double (&r)[3][3])
{
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  r[0][0] = 1.0 - 2.0 * (y * y + z * z);
  r[0][1] = 2.0 * (x * y - w * z);
  r[0][2] = 2.0 * (w * y + x * z);
  r[1][0] = 2.0 * (w * z + x * y);
  r[1][1] = 1.0 - 2.0 * (x * x + z * z);
  r[1][2] = 2.0 * (y * z - w * x);
  r[2][0] = 2.0 * (x * z - w * y);
  r[2][1] = 2.0 * (w * x + y * z);
  r[2][2] = 1.0 - 2.0 * (x * x + y * y);
}

double QuaternionToAxisAngle(const CQuaternion& q, CVector3d& axis)
{
  // sin(angle / 2) is 0 there; any axis describes the zero rotation.
  if (q.w >= 1.0) {
    axis = {0.0, 0.0, 1.0};
    return 0.0;
  }
  const double angle = 2.0 * std::acos(q.w);
  const double s = std::sin(angle / 2.0);
  axis = {q.x / s, q.y / s, q.z / s};
  return angle;
}

CQuaternion QuaternionSlerp(const CQuaternion& q1, const CQuaternion& q2, double t)
{
  CQuaternion a = q1;
  double c = a.Dot(q2);
  // q and -q are the same rotation; flipping one keeps the path on the shorter arc.
  if (c < 0.0) {
    a = {-a.x, -a.y, -a.z, -a.w};
    c = -c;
  }
  double k1, k2;
  // Nearly equal inputs make st approach 0, so plain linear weights replace the quotients.
  if (1.0 - c > 1e-6) {
    const double theta = std::acos(c);
    const double st = std::sin(theta);
    k1 = std::sin((1.0 - t) * theta) / st;
    k2 = std::sin(t * theta) / st;
  } else {
    k1 = 1.0 - t;
    k2 = t;
  }
  return {k1 * a.x + k2 * q2.x, k1 * a.y + k2 * q2.y, k1 * a.z + k2 * q2.z, k1 * a.w + k2 * q2.w};
}

}  // namespace kestor::geometry
