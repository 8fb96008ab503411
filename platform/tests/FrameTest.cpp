/*
 * Runs one test that compares two equal constants, so it passes.
 */
#include <gtest/gtest.h>
TEST(Frame, Runs){EXPECT_EQ(1,1);}
