/*
 * Pins down the growth and ownership rules of a text builder that keeps its text zero-terminated.
 * Capacity, length and text are read after the appends, because the terminator counts towards the
 * doubling as well as the text. A detached block no longer belongs to the builder and goes back
 * through PoolFree.
 */
#include "StringBuilder.h"

#include "MemoryPool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace string_builder_test {

using namespace pdcvt;

TEST(ConverterCommonBuilder, CapacityDoublesPastSixteenBytes) {
  cStringBuilder builder;
  EXPECT_EQ(builder.GetCapacity(), 16);
  EXPECT_STREQ(builder.GetText(), "");
  builder.Append("123456789012345");
  EXPECT_EQ(builder.GetLength(), 15);
  EXPECT_EQ(builder.GetCapacity(), 16);
  // Fifteen characters and the terminator fill 16 bytes exactly, so one more forces the step to
  // 32.
  builder.Append("6", 1);
  EXPECT_EQ(builder.GetCapacity(), 32);
  EXPECT_STREQ(builder.GetText(), "1234567890123456");
  builder.Append(std::string(100, 'x').c_str());
  // 16 + 100 characters and the terminator need 117 bytes: 32 doubles to 64, then to 128.
  EXPECT_EQ(builder.GetCapacity(), 128);
  EXPECT_EQ(builder.GetLength(), 116);
  EXPECT_EQ(builder.GetBuffer(), builder.GetText());
}

TEST(ConverterCommonBuilder, EmptyAppendsChangeNothingAndANullTextReserves) {
  cStringBuilder builder;
  builder.Append("ab");
  builder.Append("cd", 0);
  builder.Append(nullptr, -1);
  builder.Append("x", -5);
  EXPECT_STREQ(builder.GetText(), "ab");
  builder.Append("xyz", 2);
  EXPECT_STREQ(builder.GetText(), "abxy");
  // A null text with a positive length only lengthens the text, 4 + 20 = 24; the new bytes are not
  // checked, just the terminator behind them.
  builder.Append(nullptr, 20);
  EXPECT_EQ(builder.GetLength(), 24);
  EXPECT_EQ(builder.GetCapacity(), 32);
  EXPECT_EQ(builder.GetText()[24], '\0');
}

TEST(ConverterCommonBuilder, AppendIntWritesDecimalText) {
  cStringBuilder builder;
  builder.AppendInt(INT_MIN);
  EXPECT_STREQ(builder.GetText(), "-2147483648");
  EXPECT_EQ(builder.GetLength(), 11);
  builder.Clear();
  builder.Append("recent:");
  builder.AppendInt(INT_MAX);  // 7 + 10 bytes: the capacity doubles once first
  builder.AppendInt(0);
  EXPECT_STREQ(builder.GetText(), "recent:21474836470");
  EXPECT_EQ(builder.GetCapacity(), 64);  // 17 + 16 bytes did not fit 32
}

TEST(ConverterCommonBuilder, ClearKeepsTheBlockAndDetachHandsItOver) {
  cStringBuilder builder;
  builder.Append("first part and then some more");
  const int32_t capacity = builder.GetCapacity();
  builder.Clear();
  EXPECT_EQ(builder.GetLength(), 0);
  EXPECT_EQ(builder.GetCapacity(), capacity);
  builder.Append("b");
  EXPECT_STREQ(builder.GetText(), "b");

  builder.Append(";c");
  // The caller now owns the block, and the builder goes on with another one of the starting size.
  char* detached = builder.Detach();
  EXPECT_EQ(builder.GetCapacity(), 16);
  EXPECT_EQ(builder.GetLength(), 0);
  EXPECT_STREQ(builder.GetText(), "");
  EXPECT_NE(builder.GetText(), detached);
  builder.Append("fresh");
  EXPECT_STREQ(detached, "b;c");  // still the caller's until given back
  PoolFree(detached);
  EXPECT_STREQ(builder.GetText(), "fresh");
}

}  // namespace string_builder_test
