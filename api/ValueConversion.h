#pragma once
// The one rule by which each interface value structure becomes its core type and back. Every
// family converts through these; none copies a rule. They never fail and never throw, and take
// values as they are: NaN and infinite coordinates are neither refused nor cleaned.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "BoundingBox3d.h"
#include "Color.h"
#include "Line3d.h"
#include "Matrix4x4.h"
#include "Plane3d.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Tolerance.h"
#include "SinglePrecision.h"
#include "Transformation2d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"
#include "plandrix/PDValueTypes.h"

namespace plandrix::pdapi {

// Callers compiled against the structures depend on their layout.
static_assert(sizeof(PDPoint2D) == 16 && sizeof(PDVector2D) == 16);
static_assert(sizeof(PDPoint3D) == 24 && sizeof(PDVector3D) == 24 && sizeof(PDPlane3D) == 32);
static_assert(sizeof(PDRay3D) == 48 && offsetof(PDRay3D, direction) == 24);
static_assert(sizeof(PDBoundingBox3D) == 48 && offsetof(PDBoundingBox3D, maximum) == 24);
static_assert(sizeof(PDColor) == 4 && offsetof(PDColor, alpha) == 3);
static_assert(sizeof(PDTransformation) == 128 && sizeof(PDTransformation2D) == 48);

// --- points and vectors ------------------------------------------------------------------------

inline kestor::geometry::CPoint3d ToCore(const PDPoint3D& p) noexcept { return {p.x, p.y, p.z}; }
inline PDPoint3D FromCore(const kestor::geometry::CPoint3d& p) noexcept { return {p.x, p.y, p.z}; }

// A PDVector3D taken as a vector.
inline kestor::geometry::CVector3d ToCore(const PDVector3D& v) noexcept { return {v.x, v.y, v.z}; }
inline PDVector3D FromCore(const kestor::geometry::CVector3d& v) noexcept { return {v.x, v.y, v.z}; }

// A PDVector3D taken as a direction: divided by its length, (0, 0, 0) when shorter than 1e-10.
// Written here rather than through the kernel's length rule, which reads a NaN length as 0 and
// would turn a NaN vector into no direction.
inline kestor::geometry::CUnitVector3d ToDirection(const PDVector3D& v) noexcept {
  kestor::geometry::CUnitVector3d u;
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length < kestor::geometry::MinLength)) {
    u.x = v.x / length;
    u.y = v.y / length;
    u.z = v.z / length;
  }
  return u;
}

inline kestor::geometry::CPoint2d ToCore(const PDPoint2D& p) noexcept { return {p.x, p.y}; }
inline kestor::geometry::CPoint2d ToCore(const PDVector2D& v) noexcept { return {v.x, v.y}; }
inline PDPoint2D PointFromCore(const kestor::geometry::CPoint2d& p) noexcept { return {p.x, p.y}; }
inline PDVector2D VectorFromCore(const kestor::geometry::CPoint2d& v) noexcept { return {v.x, v.y}; }

// --- planes, rays, boxes -----------------------------------------------------------------------

// All four divided by |(a, b, c)| when its square exceeds 1e-20, else normal (0, 0, 0), d kept.
inline kestor::geometry::CPlane3d ToCore(const PDPlane3D& p) noexcept {
  return kestor::geometry::CPlane3d(p.a, p.b, p.c, p.d);
}
inline PDPlane3D FromCore(const kestor::geometry::CPlane3d& p) noexcept { return {p.a, p.b, p.c, p.d}; }

inline kestor::geometry::CLine3d ToCore(const PDRay3D& r) noexcept {
  return {ToCore(r.origin), ToDirection(r.direction)};
}

// Axis by axis as passed; a minimum above its maximum stays so (an empty axis).
inline kestor::geometry::CBoundingBox3d ToCore(const PDBoundingBox3D& b) noexcept {
  kestor::geometry::CBoundingBox3d box;
  const double minimum[3] = {b.minimum.x, b.minimum.y, b.minimum.z};
  const double maximum[3] = {b.maximum.x, b.maximum.y, b.maximum.z};
  for (int axis = 0; axis < 3; ++axis) {
    box.SetMin(axis, minimum[axis]);
    box.SetMax(axis, maximum[axis]);
  }
  return box;
}
inline PDBoundingBox3D FromCore(const kestor::geometry::CBoundingBox3d& b) noexcept {
  return {FromCore(b.Min()), FromCore(b.Max())};
}

// --- colour ------------------------------------------------------------------------------------

inline kestor::utils::CColor ToCore(const PDColor& c) noexcept {
  kestor::utils::CColor color = kestor::utils::CColor::FromRGBA(c.red, c.green, c.blue, 255);
  color.SetAlpha(c.alpha);
  return color;
}
inline PDColor FromCore(kestor::utils::CColor c) noexcept {
  const uint32_t packed = c.GetPacked();
  return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16),
          static_cast<uint8_t>(packed >> 24)};
}

// --- transformations ---------------------------------------------------------------------------

// Columns from entries 0-2, 4-6, 8-10, translation from 12-14, stored scale 1 / entry 15 (no
// check: a weight of 0 gives an infinite scale); 3, 7, 11 ignored; both flags cleared, so that no
// mapping takes a shortcut the numbers do not justify.
inline kestor::geometry::CTransformation3d ToCore(const PDTransformation& t) noexcept {
  kestor::geometry::CMatrix4x4 matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = t.entries[i];
  kestor::geometry::CTransformation3d core;
  core.SetMatrix4x4(matrix);
  return core;
}
// Entries 3, 7, 11 come back as 0 and entry 15 as 1 / stored scale.
inline PDTransformation FromCore(const kestor::geometry::CTransformation3d& t) noexcept {
  const kestor::geometry::CMatrix4x4 matrix = t.ToMatrix4x4();
  PDTransformation out;
  for (int i = 0; i < 16; ++i) out.entries[i] = matrix.m[i];
  return out;
}

// Each member rounded to single precision, in order.
inline kestor::geometry::CTransformation2d ToCore(const PDTransformation2D& t) noexcept {
  using kestor::geometry::ToSingle;
  return {ToSingle(t.a), ToSingle(t.b), ToSingle(t.c), ToSingle(t.d), ToSingle(t.tx), ToSingle(t.ty)};
}
inline PDTransformation2D FromCore(const kestor::geometry::CTransformation2d& t) noexcept {
  return {t.a, t.b, t.c, t.d, t.tx, t.ty};
}

// --- counts ------------------------------------------------------------------------------------

// A signed 32-bit count of the core through a size_t output: negative counts report 0.
inline std::size_t CountFromCore(int32_t count) noexcept { return count < 0 ? 0 : static_cast<std::size_t>(count); }

}  // namespace plandrix::pdapi
