/*
 * Pins the memory layout and the default values of the small geometry types. The layout is checked
 * at compile time, because these types are copied as plain doubles, and the defaults are checked
 * in a single test.
 */
#include "BoundedLine3d.h"
#include "BoundingBox2d.h"
#include "BoundingBox3d.h"
#include "Interval.h"
#include "Line3d.h"
#include "Plane3d.h"
#include "PlaneFromPoints.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Transformation2d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace kestor::geometry {
namespace value_types_test {

// The archive and the exported interface copy these as their plain doubles, in field order.
template <typename T, std::size_t Size>
constexpr bool IsPlainValue = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> && sizeof(T) == Size;

// Sizes are counted in doubles of 8 bytes, so an added field, a virtual method or padding fails
// the build.
static_assert(IsPlainValue<CInterval, 16>);
static_assert(IsPlainValue<CBoundingBox2d, 32>);
static_assert(IsPlainValue<CBoundingBox3d, 48>);
static_assert(IsPlainValue<CPoint2d, 16>);
static_assert(IsPlainValue<CTransformation2d, 24>);
static_assert(IsPlainValue<CVector3d, 24>);
static_assert(IsPlainValue<CUnitVector3d, 24>);
static_assert(IsPlainValue<CPoint3d, 24>);
static_assert(IsPlainValue<CPlane3d, 32>);
static_assert(IsPlainValue<CLine3d, 48>);
// A line with fields of its own after those of its base line: not standard layout, still 64 plain bytes.
static_assert(std::is_trivially_copyable_v<CBoundedLine3d> && sizeof(CBoundedLine3d) == 64);
static_assert(offsetof(CLine3d, direction) == 24);
static_assert(offsetof(CBoundingBox3d, ymin) == 16 && offsetof(CTransformation2d, tx) == 16);
static_assert(!std::is_convertible_v<CVector3d, CUnitVector3d>, "normalising is always spelt out");

TEST(GeometryValueTypes, DefaultsAreEmptyOrIdentity)
{
  const CInterval interval;
  EXPECT_TRUE(interval.IsEmpty());
  // An empty box starts with its minimum at the far positive bound and its maximum at the negative
  // one, so the first added point replaces both.
  EXPECT_EQ(CBoundingBox3d().xmin, FarBound);
  EXPECT_EQ(CBoundingBox2d().ymax, -FarBound);
  const CTransformation2d identity;
  EXPECT_EQ(identity.TransformedPoint(CPoint2d(3, 4)).y, 4.0);
  const CBoundedLine3d line;
  // The distance is taken from addresses because offsetof is not guaranteed for a type that is not
  // standard layout. The 48 bytes are those of the base line.
  EXPECT_EQ(reinterpret_cast<const char*>(&line.tmin) - reinterpret_cast<const char*>(&line), 48);
  const CPlaneFromPoints builder;
  EXPECT_EQ(builder.state, 0);
  EXPECT_EQ(builder.dir2.z, 1.0);
}

}  // namespace value_types_test
}  // namespace kestor::geometry
