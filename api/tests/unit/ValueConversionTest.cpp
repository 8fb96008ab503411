// The one conversion rule of each interface value structure, to the core and back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ValueConversion.h"

namespace value_conversion_test {

using namespace plandrix::pdapi;
namespace geo = kestor::geometry;

// NaN compares unequal even to itself, so the tests below check for it with std::isnan instead of
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValueConversionTest, PlanesAreNormalisedOnTheWayIn) {
  struct Case {
    PDPlane3D in;
    PDPlane3D out;
  };
  // All four numbers are divided by the length of the normal: (0, 0, 2) has length 2, so d goes
  // from 4 to 2. In the second case the length is 5, and the normal keeps its negative sign.
  const Case cases[] = {
      {{0, 0, 2, 4}, {0, 0, 1, 2}},
      {{0, -5, 0, 10}, {0, -1, 0, 2}},
      // A normal whose square is not above 1e-20 becomes (0, 0, 0); d is kept.
      {{1e-11, 0, 0, 4}, {0, 0, 0, 4}},
      {{0, 0, 0, -3}, {0, 0, 0, -3}},
  };
  for (const Case& c : cases) {
    const PDPlane3D back = FromCore(ToCore(c.in));
    EXPECT_EQ(back.a, c.out.a);
    EXPECT_EQ(back.b, c.out.b);
    EXPECT_EQ(back.c, c.out.c);
    EXPECT_EQ(back.d, c.out.d);
  }
}

TEST(ValueConversionTest, DirectionsAreDividedByTheirLengthAndKeepNaN) {
  // The length is 5, from 3 and 4, which gives 0.6 and 0.8. A vector of length 1e-11 falls below
  // the limit and comes out as zero instead of being scaled up.
  const geo::CUnitVector3d unit = ToDirection({0, 3, 4});
  EXPECT_EQ(unit.x, 0.0);
  EXPECT_EQ(unit.y, 0.6);
  EXPECT_EQ(unit.z, 0.8);
  const geo::CUnitVector3d none = ToDirection({0, 0, 1e-11});
  EXPECT_FALSE(none.IsNonZero());
  // NaN goes through: it is no length below 1e-10.
  const geo::CUnitVector3d nan = ToDirection({kNaN, 0, 1});
  EXPECT_TRUE(std::isnan(nan.x));
  // As a vector nothing is normalised.
  const geo::CVector3d vector = ToCore(PDVector3D{0, 0, 1e-11});
  EXPECT_EQ(vector.z, 1e-11);
  const geo::CPoint3d point = ToCore(PDPoint3D{kNaN, kInf, -kInf});
  EXPECT_TRUE(std::isnan(point.x));
  EXPECT_EQ(point.y, kInf);
  EXPECT_EQ(point.z, -kInf);
  // A ray's direction is normalised like any other direction, from -7 to -1, while its origin is
  // taken over unchanged.
  const geo::CLine3d line = ToCore(PDRay3D{{1, 2, 3}, {0, 0, -7}});
  EXPECT_EQ(line.origin.z, 3.0);
  EXPECT_EQ(line.direction.z, -1.0);
}

TEST(ValueConversionTest, BoxesAreTakenAsPassed) {
  // The minimum x of 5 lies above the maximum of 1 and stays there: the corners are neither
  // swapped nor sorted.
  const geo::CBoundingBox3d box = ToCore(PDBoundingBox3D{{5, 0, 0}, {1, 2, 3}});
  EXPECT_EQ(box.xmin, 5.0);
  EXPECT_EQ(box.xmax, 1.0);
  EXPECT_EQ(box.ymin, 0.0);
  EXPECT_EQ(box.zmax, 3.0);
  // A default box is inside out, with its minimum at 1e30 and its maximum at -1e30, and reaches
  // the caller in that form.
  const PDBoundingBox3D empty = FromCore(geo::CBoundingBox3d());
  EXPECT_EQ(empty.minimum.x, 1e30);
  EXPECT_EQ(empty.minimum.z, 1e30);
  EXPECT_EQ(empty.maximum.y, -1e30);
}

TEST(ValueConversionTest, ColoursPackRedLowAndAlphaHigh) {
  const kestor::utils::CColor color = ToCore(PDColor{10, 20, 30, 40});
  // From the high byte down: alpha 40 is 0x28, blue 30 is 0x1E, green 20 is 0x14 and red 10 is
  // 0x0A.
  EXPECT_EQ(color.GetPacked(), 0x281E140Au);
  const PDColor back = FromCore(color);
  EXPECT_EQ(back.red, 10);
  EXPECT_EQ(back.green, 20);
  EXPECT_EQ(back.blue, 30);
  EXPECT_EQ(back.alpha, 40);
  EXPECT_EQ(ToCore(PDColor{1, 2, 3, 255}).GetAlpha(), 255);
}

TEST(ValueConversionTest, TransformationsKeepTheWeightAsItsReciprocal) {
  const PDTransformation identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  const geo::CTransformation3d core = ToCore(identity);
  EXPECT_EQ(core.s, 1.0);
  // The method finds the identity from the numbers, although the flag of nearly the same name
  // stays false.
  EXPECT_TRUE(core.IsIdentity());
  // No shortcut may be taken on the caller's numbers.
  EXPECT_FALSE(core.isIdentity);
  EXPECT_FALSE(core.isRigid);

  // Columns from 0-2, 4-6, 8-10, the translation from 12-14; 3, 7, 11 ignored.
  const PDTransformation t{{1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 10, 9, 11, 12, 13, 4}};
  // The entries run column by column: entry 1 lands in row 1 of column 0, entry 4 in row 0 of
  // column 1. The weight 4 is stored as 1/4 = 0.25, and the way back gives 4 again, with 0 in
  // place of the ignored nines.
  const geo::CTransformation3d c = ToCore(t);
  EXPECT_EQ(c.m[0][0], 1.0);
  EXPECT_EQ(c.m[1][0], 2.0);
  EXPECT_EQ(c.m[0][1], 4.0);
  EXPECT_EQ(c.m[2][2], 10.0);
  EXPECT_EQ(c.t[1], 12.0);
  EXPECT_EQ(c.s, 0.25);
  const PDTransformation back = FromCore(c);
  const double expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 10, 0, 11, 12, 13, 4};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.entries[i], expected[i]) << "entry " << i;

  geo::CTransformation3d scaled;
  scaled.s = 2;
  EXPECT_EQ(FromCore(scaled).entries[15], 0.5);
  // A weight of 0 is not checked here.
  PDTransformation zeroWeight = identity;
  zeroWeight.entries[15] = 0;
  EXPECT_EQ(ToCore(zeroWeight).s, kInf);
}

TEST(ValueConversionTest, TwoDimensionalTransformationsRoundToFloat) {
  // 1e-50 is too small for a float and becomes 0, while 1e40 is too large and becomes infinity.
  // Going back to double does not restore 0.1; it shows the float's rounded value.
  const geo::CTransformation2d core = ToCore(PDTransformation2D{0.1, 1e-50, -2, 1, 1e40, kNaN});
  EXPECT_EQ(core.a, 0.1f);
  EXPECT_EQ(core.b, 0.0f);
  EXPECT_EQ(core.tx, std::numeric_limits<float>::infinity());
  const PDTransformation2D back = FromCore(core);
  EXPECT_EQ(back.a, 0.10000000149011612);
  EXPECT_EQ(back.c, -2.0);
  EXPECT_TRUE(std::isnan(back.ty));
}

// A plain cast of -3 to an unsigned count would wrap to a huge number, so negative counts are cut
// off at 0.
TEST(ValueConversionTest, NegativeCountsReportZero) {
  EXPECT_EQ(CountFromCore(-3), 0u);
  EXPECT_EQ(CountFromCore(0), 0u);
  EXPECT_EQ(CountFromCore(2147483647), 2147483647u);
}

}  // namespace value_conversion_test
