/*
 * Checks the random helpers by drawing many values against their bounds and by replaying a seed.
 * The free functions draw from shared state, so each test seeds it first.
 */
#include "Random.h"

#include <gtest/gtest.h>

using namespace kestor::utils;

TEST(Random, RangesAndFixedSpans) {
  SeedRandom(12345);
  bool sawTrue = false;
  bool sawFalse = false;
  for (int i = 0; i < 2000; ++i) {
    // A span of one value leaves no choice.
    EXPECT_EQ(RandomInt(5, 5), 5);
    const int32_t value = RandomInt(-3, 4);
    EXPECT_GE(value, -3);
    EXPECT_LE(value, 4);
    const double real = RandomDouble(0, 1);
    EXPECT_GE(real, 0.0);
    EXPECT_LE(real, 1.0);
    (RandomBool() ? sawTrue : sawFalse) = true;
  }
  EXPECT_TRUE(sawTrue && sawFalse);
  // Reversed bounds scale the other way and stay between them.
  const int32_t reversed = RandomInt(10, 0);
  EXPECT_GE(reversed, 0);
  EXPECT_LE(reversed, 10);
  (void)RandomInt(INT32_MIN, INT32_MAX);  // the wrapped span must not be undefined
}

TEST(Random, SeedRepeatsTheSequence) {
  SeedRandom(7);
  // Braced initialisers run left to right, so the array holds the draws in sequence order.
  const int32_t first[3] = {RandomInt(0, 1000000), RandomInt(0, 1000000), RandomInt(0, 1000000)};
  SeedRandom(7);
  for (int32_t expected : first) EXPECT_EQ(RandomInt(0, 1000000), expected);
  SeedRandomFromTime();
}
