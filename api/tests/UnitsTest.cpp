// Angle units and the tolerant comparisons through the opened library.
#include <bit>
#include <cstdint>

#include "ValueTables.h"

namespace units_test {

using namespace value_tables;

class UnitsTest : public LibrarySuite {
 protected:
  void SetUp() override {
    equals = PD_VALUE_FUNCTION(PDEquals);
    less = PD_VALUE_FUNCTION(PDLessThan);
    lessOrEqual = PD_VALUE_FUNCTION(PDLessThanOrEqual);
    greater = PD_VALUE_FUNCTION(PDGreaterThan);
    greaterOrEqual = PD_VALUE_FUNCTION(PDGreaterThanOrEqual);
  }

  decltype(&PDEquals) equals = nullptr;
  decltype(&PDLessThan) less = nullptr;
  decltype(&PDLessThanOrEqual) lessOrEqual = nullptr;
  decltype(&PDGreaterThan) greater = nullptr;
  decltype(&PDGreaterThanOrEqual) greaterOrEqual = nullptr;
};

TEST_F(UnitsTest, AnglesAreMultipliedByTheConstants) {
  auto toRadians = PD_VALUE_FUNCTION(PDDegreesToRadians);
  auto toDegrees = PD_VALUE_FUNCTION(PDRadiansToDegrees);
  const double pi = 3.141592653589793;
  // The constant is one unit in the last place above the double nearest pi / 180, and 180 times it
  // lands two units above the double nearest pi; dividing by 180 would give pi itself.
  EXPECT_EQ(std::bit_cast<uint64_t>(toRadians(180)), std::bit_cast<uint64_t>(pi) + 2);
  EXPECT_EQ(toRadians(180), 3.141592653589794);
  EXPECT_EQ(toDegrees(pi), 180.0);
  EXPECT_EQ(toRadians(-90), -90 * 0.0174532925199433);
  EXPECT_EQ(toDegrees(1), 57.29577951308232);
  EXPECT_TRUE(std::isnan(toRadians(kNaN)));
  EXPECT_EQ(toDegrees(-kInf), -kInf);
}

struct Comparison {
  double a, b;
  bool equal, less, lessOrEqual, greater, greaterOrEqual;
};

TEST_F(UnitsTest, ComparisonsAtTheToleranceAndWithNaN) {
  const Comparison rows[] = {
      {1.0, 1.0009, true, false, true, false, true},
      {1.0009, 1.0, true, false, true, false, true},
      // A difference of exactly the tolerance is not below it.
      {0.0, 0.001, false, true, true, false, false},
      {0.001, 0.0, false, false, false, true, true},
      // 1.001 - 1.0 is slightly below 0.001 in double.
      {1.0, 1.001, true, false, true, false, true},
      {5.0, 5.0, true, false, true, false, true},
      {-3.0, 2.0, false, true, true, false, false},
      {kInf, 0.0, false, false, false, true, true},
      {kInf, kInf, false, false, false, false, false},
      {kNaN, 1.0, false, false, false, false, false},
      {1.0, kNaN, false, false, false, false, false},
      {kNaN, kNaN, false, false, false, false, false},
  };
  for (const Comparison& row : rows) {
    SCOPED_TRACE(testing::Message() << row.a << " against " << row.b);
    EXPECT_EQ(equals(row.a, row.b), row.equal);
    EXPECT_EQ(less(row.a, row.b), row.less);
    EXPECT_EQ(lessOrEqual(row.a, row.b), row.lessOrEqual);
    EXPECT_EQ(greater(row.a, row.b), row.greater);
    EXPECT_EQ(greaterOrEqual(row.a, row.b), row.greaterOrEqual);
  }
}

// Around the tolerance, for numbers of many sizes: exactly one of less, equal, greater; the
// other two are the unions.
TEST_F(UnitsTest, TheOrderTestsAgreeWithEquality) {
  const double bases[] = {0.0, 1.0, -7.5, 1e6};
  const double offsets[] = {0.0, 0.0005, 0.000999, 0.001, 0.0010001, 0.002, 1.0};
  for (double base : bases) {
    for (double offset : offsets) {
      for (double sign : {1.0, -1.0}) {
        const double a = base, b = base + sign * offset;
        SCOPED_TRACE(testing::Message() << a << " against " << b);
        const bool l = less(a, b), e = equals(a, b), g = greater(a, b);
        EXPECT_EQ(int{l} + int{e} + int{g}, 1);
        EXPECT_EQ(lessOrEqual(a, b), l || e);
        EXPECT_EQ(greaterOrEqual(a, b), g || e);
        EXPECT_EQ(less(a, b), greater(b, a));
      }
    }
  }
}

}  // namespace units_test
