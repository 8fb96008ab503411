#pragma once

#include "Vector3d.h"

namespace kestor::geometry {

// A rotation quaternion, vector part first.
struct CQuaternion {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 1.0;

  double Dot(const CQuaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
};

// (sin(a/2) axis, cos(a/2)) divided by its four-component length.
CQuaternion QuaternionFromAxisAngle(double angle, const CVector3d& axis);
// r is stored [row][column] with the images of the axes in the columns.
CQuaternion QuaternionFromRotation(const double (&r)[3][3]);
void QuaternionToRotation(const CQuaternion& q, double (&r)[3][3]);
// Answers the angle, 2 acos(w). The zero rotation (w of 1 or more) gives the axis (0, 0, 1).
double QuaternionToAxisAngle(const CQuaternion& q, CVector3d& axis);
// Along the shorter arc; t is the weight of q2. The result is not renormalised.
CQuaternion QuaternionSlerp(const CQuaternion& q1, const CQuaternion& q2, double t);

}  // namespace kestor::geometry
