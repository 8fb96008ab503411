/*
 * Checks conversion between UTC seconds and calendar parts, the zone offset the host reports, and
 * the clocks. The conversions must give the same answer under any process zone, so the first test
 * runs them inside a Mountain Time scope. Zone and clock can each be overridden for the whole
 * process, and each test that does so passes nullptr afterwards to bring the host's own back for
 * later tests.
 */
#include "host/HostTime.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

namespace {

using kestor::host::HostTimeZone;

TEST(HostTimeTest, UtcPartsIgnoreTheProcessZone) {
  const kestor::testing::ScopedTimeZone zone("MST7MDT,M3.2.0,M11.1.0");
  // These C library globals follow the process zone, so a conversion that switched the process to
  // UTC and left it there would change them.
  const long westBefore = timezone;
  const int daylightBefore = daylight;
  const int64_t t = kestor::host::MakeUtcTimeFromParts(2026, 6, 21, 13, 30, 0);
  EXPECT_EQ(t, 1782048600);
  EXPECT_EQ(timezone, westBefore);
  EXPECT_EQ(daylight, daylightBefore);
  std::tm parts{};
  ASSERT_TRUE(kestor::host::BreakDownUtc(t, parts));
  EXPECT_EQ(parts.tm_hour, 13);
  EXPECT_EQ(kestor::host::FormatUtcParts(t, "%A, %B %d, %Y %H:%M:%S"), "Sunday, June 21, 2026 13:30:00");
}

TEST(HostTimeTest, BreakdownBefore1970AndBeyondItsRange) {
  std::tm parts{};
  ASSERT_TRUE(kestor::host::BreakDownUtc(-86400, parts));
  EXPECT_EQ(parts.tm_year + 1900, 1969);
  EXPECT_EQ(parts.tm_mday, 31);
  EXPECT_FALSE(kestor::host::BreakDownUtc(INT64_MAX, parts));
  // The call before left 1969 here, so 1970 proves that a failed breakdown resets the parts.
  EXPECT_EQ(parts.tm_year + 1900, 1970);
  EXPECT_EQ(parts.tm_yday, 0);
  EXPECT_EQ(kestor::host::MakeUtcTimeFromParts(1969, 12, 31, 0, 0, 0), -86400);
}

TEST(HostTimeTest, TheHostZoneCanBeOverridden) {
  const HostTimeZone fixed{-3600, true};
  kestor::host::OverrideHostTimeZone(&fixed);
  EXPECT_EQ(kestor::host::GetHostTimeZone().secondsWest, -3600);
  EXPECT_TRUE(kestor::host::GetHostTimeZone().hasDaylightSaving);
  kestor::host::OverrideHostTimeZone(nullptr);
  // The tests run under TZ=UTC.
  EXPECT_EQ(kestor::host::GetHostTimeZone().secondsWest, 0);
  EXPECT_FALSE(kestor::host::GetHostTimeZone().hasDaylightSaving);
}

TEST(HostTimeTest, TheClocksRunForwardAndATestClockAnswersInstead) {
  kestor::host::IHostClock& clock = kestor::host::GetHostClock();
  ASSERT_GT(clock.GetPerformanceFrequency(), 0);
  const int64_t first = clock.GetPerformanceCounter();
  EXPECT_GE(clock.GetPerformanceCounter(), first);
  const double wall = clock.GetWallSeconds();
  EXPECT_NEAR(wall, static_cast<double>(kestor::host::CurrentTime()), 2.0);
  // Near 1.8e12 neighbouring doubles lie about 0.00024 apart, so the tolerance absorbs only the
  // rounding of the product.
  EXPECT_NEAR(wall * 1000.0, std::round(wall * 1000.0), 1e-3) << "whole milliseconds";

  struct Fixed final : kestor::host::IHostClock {
    int64_t GetPerformanceFrequency() override { return 0; }
    int64_t GetPerformanceCounter() override { return 0; }
    double GetWallSeconds() override { return 12.5; }
  } fixed;
  kestor::host::OverrideHostClock(&fixed);
  EXPECT_EQ(kestor::host::GetHostClock().GetWallSeconds(), 12.5);
  kestor::host::OverrideHostClock(nullptr);
  EXPECT_EQ(&kestor::host::GetHostClock(), &clock);
}

}  // namespace
