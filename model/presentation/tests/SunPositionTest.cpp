/*
 * Checks the sun and shadow-time functions against known values: the sun's place in the sky,
 * sunrise and sunset, calendar and zone arithmetic, and the display texts. Times are whole seconds
 * built with MakeTimeFromUtcParts, and results are compared as numbers or through Clock as text.
 * The sunrise and sunset search is a bisection over a fraction of the day, so two evaluators
 * record the positions it probes and make its order visible. The tests keep no state between them.
 */
#include "SunPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kestor::geometry::CUnitVector3d;

// Degrees, with west negative. -105.283 / 15 is about -7, which is why the tests at this place
// pass zone -7.
constexpr double kDenverLongitude = -105.283;
constexpr double kDenverLatitude = 40.017;

// Prints the seconds as they stand, without a zone shift: -1 gives 1969-12-31 23:59:59. For a
// local reading the caller applies UtcToLocalTime first.
std::string Clock(int64_t time) { return FormatShadowTime(time, u"%Y-%m-%d %H:%M:%S").ToUtf8(); }

// f(x) = x - root, counting its probes.
class LineEvaluator final : public CSunPositionFinder::CEvaluator {
 public:
  // The root may lie outside the searched interval, which gives a function without a sign change.
  explicit LineEvaluator(double root) : m_root(root) {}
  double Evaluate(double x) const override {
    probes.push_back(x);
    return x - m_root;
  }
  // Mutable because Evaluate is const, yet each probe must be kept in order.
  mutable std::vector<double> probes;

 private:
  double m_root;
};

TEST(SunPositionTest, DayNumberCountsFrom1975) {
  EXPECT_DOUBLE_EQ(SunDayNumber(MakeTimeFromUtcParts(1975, 1, 1, 0, 0, 0)), 0.0);
  // 25 years of 365 days plus the leap days of 1976 to 1996 make 9125 + 6 = 9131, and noon adds
  // the half.
  EXPECT_DOUBLE_EQ(SunDayNumber(MakeTimeFromUtcParts(2000, 1, 1, 12, 0, 0)), 9131.5);
}

TEST(SunPositionTest, MidsummerAtTheDefaultPlace) {
  double altitude = 0.0;
  double azimuth = 0.0;
  // 20:30 UTC is 13:30 in zone -7, so the sun is past south and the azimuth is above 180.
  ComputeSunPosition(kDenverLongitude, kDenverLatitude, MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0), altitude, azimuth);
  EXPECT_NEAR(altitude, 65.3, 0.05);
  EXPECT_NEAR(azimuth, 234.4, 0.05);
  // The time is both input and result: it goes in as the day and the starting guess, and comes
  // back as the UTC moment of the event.
  int64_t rise = MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0);
  ASSERT_TRUE(FindSunrise(kDenverLongitude, kDenverLatitude, -7.0, rise));
  // Sixteen characters keep the text up to the minute. The search stops within about a minute, so
  // the seconds carry no meaning.
  EXPECT_EQ(Clock(UtcToLocalTime(rise, -7.0, false)).substr(0, 16), "2026-06-21 04:37");
  int64_t set = MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0);
  ASSERT_TRUE(FindSunset(kDenverLongitude, kDenverLatitude, -7.0, set));
  // 19:28 in zone -7 is 02:28 UTC on June 22, so the sunset of a local day can fall on the next
  // UTC day.
  EXPECT_EQ(Clock(UtcToLocalTime(set, -7.0, false)).substr(0, 16), "2026-06-21 19:28");
}

TEST(SunPositionTest, PolarDayHasNoSunset) {
  int64_t t = MakeTimeFromUtcParts(2026, 6, 21, 12, 0, 0);
  const int64_t before = t;
  // The sun stays up around the clock at latitude 78.2 in June, so the search finds no crossing
  // and must leave the caller's time as it was.
  EXPECT_FALSE(FindSunset(15.6, 78.2, 1.0, t));
  EXPECT_EQ(t, before);
  // A damaged zone gives a window that never narrows: the search gives up at once.
  EXPECT_FALSE(FindSunrise(0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), t));
}

TEST(SunPositionTest, NorthTurnsTheDirection) {
  // Altitude 0, azimuth 0: due north.
  const CUnitVector3d unturned = SunDirectionFromAltAz(0.0, 0.0, CUnitVector3d(0, 1, 0));
  EXPECT_TRUE(unturned.IsEqual(CUnitVector3d(0, 1, 0), 1e-12));
  // Azimuth runs clockwise seen from above: 90 degrees from a north of +y is +x. Turning north
  // itself to +x, as below, turns the result with it.
  const CUnitVector3d east = SunDirectionFromAltAz(0.0, 90.0, CUnitVector3d(0, 1, 0));
  EXPECT_TRUE(east.IsEqual(CUnitVector3d(1, 0, 0), 1e-12));
  const CUnitVector3d turned = SunDirectionFromAltAz(0.0, 0.0, CUnitVector3d(1, 0, 0));
  EXPECT_TRUE(turned.IsEqual(CUnitVector3d(1, 0, 0), 1e-12));
  EXPECT_LT(SunDirectionFromAltAz(-10.0, 0.0, CUnitVector3d(0, 1, 0)).z, 0.0);
}

TEST(SunPositionTest, BisectionProbesTheGuessFirst) {
  LineEvaluator line(0.3);
  double x = 0.9;
  // The tolerance is one minute as a fraction of a day, 1 / 1440. Both ends are probed before the
  // guess, because the signs there decide whether a root is enclosed.
  ASSERT_TRUE(BisectRoot(0.0, 1.0, 0.0006944444444444445, line, x));
  ASSERT_GE(line.probes.size(), 3u);
  EXPECT_EQ(line.probes[0], 0.0);
  EXPECT_EQ(line.probes[1], 1.0);
  EXPECT_EQ(line.probes[2], 0.9);
  EXPECT_NEAR(x, 0.3, 0.0007);
  LineEvaluator above(-1.0);
  double y = 0.5;
  // x + 1 is 1 and 2 at the ends, so there is no sign change: the call fails and the guess stays.
  EXPECT_FALSE(BisectRoot(0.0, 1.0, 0.001, above, y));
  EXPECT_EQ(y, 0.5);
}

TEST(SunPositionTest, SearchOutsideTheWindowStartsInTheMiddle) {
  // 20:30 UTC lies outside the sunrise window of zone -7 ([7/24, 0.5 + 7/24]).
  class Recorder final : public CSunPositionFinder::CEvaluator {
   public:
    double Evaluate(double x) const override {
      probes.push_back(x);
      // Forwards to the real evaluator, so recording does not change the path of the search.
      return inner.Evaluate(x);
    }
    CSunPositionFinder::CSunPositionEvaluator inner{kDenverLongitude, kDenverLatitude,
                                                    MakeTimeFromUtcParts(2026, 6, 21, 0, 0, 0)};
    mutable std::vector<double> probes;
  } recorder;
  // Local midnight in zone -7 is 7/24 of the UTC day, and local noon is half a day later.
  const double lo = 0.0 + 7.0 / 24.0;
  const double hi = 0.5 + 7.0 / 24.0;
  double guess = DayFraction(MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0));
  // 20:30 is about 0.854 of the day and the window ends at about 0.792, so the middle, about
  // 0.542, takes its place.
  if (guess <= lo || guess >= hi) guess = (lo + hi) / 2.0;
  ASSERT_TRUE(BisectRoot(lo, hi, 0.0006944444444444445, recorder, guess));
  EXPECT_DOUBLE_EQ(recorder.probes[2], (lo + hi) / 2.0);
  int64_t rise = MakeTimeFromUtcParts(2026, 6, 21, 20, 30, 0);
  ASSERT_TRUE(FindSunrise(kDenverLongitude, kDenverLatitude, -7.0, rise));
  // The bisection done by hand must land on the same second as FindSunrise. A change of its
  // window, tolerance or starting point can break this equality.
  EXPECT_EQ(rise, MakeTimeFromUtcParts(2026, 6, 21, 0, 0, 0) + DaySecondsOf(guess));
}

TEST(SunPositionTest, DaySecondsTruncatePartByPart) {
  // One day and a quarter: 86400 + 21600.
  EXPECT_EQ(DaySecondsOf(1.25), 108000);
  EXPECT_EQ(DaySecondsOf(-0.5), -43200);
  EXPECT_EQ(DaySecondsOf(0.0006944444444444445), 60);
  // Converting NaN to an integer is undefined in C++, so it has to be caught and read as 0.
  EXPECT_EQ(DaySecondsOf(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SunPositionTest, CalendarWithoutTheCenturyRule) {
  struct Case {
    int32_t year;
    int32_t dayOfMarchFirst;
  };
  // Days count from 1, so March 1 is 31 + 28 + 1 = 60, or 61 in a leap year. 2100 counts as a leap
  // year here, unlike in the Gregorian calendar.
  for (const Case& c : {Case{2026, 60}, Case{2028, 61}, Case{2100, 61}}) {
    EXPECT_EQ(UtcDayOfYear(MakeTimeFromUtcParts(c.year, 3, 1, 0, 0, 0)), c.dayOfMarchFirst) << c.year;
  }
  EXPECT_EQ(DaysInYear(2100), 366);
  int32_t month = 0;
  int32_t day = 0;
  // The time supplies the year: day 60 is February 29 in 2028 but March 1 in 2027.
  ASSERT_TRUE(MonthDayFromDayOfYear(60, MakeTimeFromUtcParts(2028, 5, 5, 0, 0, 0), month, day));
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);
  ASSERT_TRUE(MonthDayFromDayOfYear(60, MakeTimeFromUtcParts(2027, 5, 5, 0, 0, 0), month, day));
  EXPECT_EQ(month, 3);
  EXPECT_EQ(day, 1);
  // Even a leap year ends at day 366.
  EXPECT_FALSE(MonthDayFromDayOfYear(367, MakeTimeFromUtcParts(2028, 5, 5, 0, 0, 0), month, day));
  const int64_t t = MakeTimeFromUtcParts(2026, 6, 21, 13, 30, 15);
  // 13 * 60 + 30; the seconds are dropped.
  EXPECT_EQ(MinuteOfDay(t), 810);
  EXPECT_DOUBLE_EQ(DayFraction(t), 13 / 24.0 + 30 / 24.0 / 60.0 + 15 / 24.0 / 60.0 / 60.0);
  // Before 1970 the parts stay consistent.
  EXPECT_EQ(Clock(-1), "1969-12-31 23:59:59");
  EXPECT_EQ(UtcDayOfYear(-1), 365);
}

TEST(SunPositionTest, LocalAndUtcReadings) {
  const int64_t t = MakeTimeFromUtcParts(2026, 6, 21, 13, 30, 0);
  EXPECT_EQ(LocalToUtcTime(t, -7.0, false) - t, 7 * 3600);
  // The daylight flag moves the zone one hour east, so -7 acts as -6. In the last case -3.5
  // becomes -2.5 hours, which is -150 minutes.
  EXPECT_EQ(LocalToUtcTime(t, -7.0, true) - t, 6 * 3600);
  EXPECT_EQ(UtcToLocalTime(t, 5.75, false) - t, 345 * 60);
  EXPECT_EQ(UtcToLocalTime(t, -3.5, true) - t, -150 * 60);
}

TEST(SunPositionTest, ZoneRows) {
  struct IndexCase {
    double offset;
    int32_t row;
  };
  // 1.25 is not a listed offset and gets row 17, the row of offset 0.
  for (const IndexCase& c : {IndexCase{14, 46}, IndexCase{5.75, 26}, IndexCase{0, 17}, IndexCase{1.25, 17},
                             IndexCase{-12, 0}, IndexCase{15, 47}}) {
    EXPECT_EQ(TimeZoneIndex(c.offset), c.row) << c.offset;
  }
  EXPECT_DOUBLE_EQ(TimeZoneOffsetAt(26), 5.75);
  // Rows 48 and -1 read as offset 0 instead of failing.
  EXPECT_DOUBLE_EQ(TimeZoneOffsetAt(48), 0.0);
  EXPECT_DOUBLE_EQ(TimeZoneOffsetAt(-1), 0.0);
  struct ZoneCase {
    double longitude;
    int32_t zone;
  };
  // A zone spans 15 degrees, and a half goes to the lower zone: 7.5 gives 0 and -7.5 gives -1.
  // -180 would be -12 but is folded onto 12, so both sides of the date line agree.
  for (const ZoneCase& c : {ZoneCase{-105.283, -7}, ZoneCase{-180, 12}, ZoneCase{180, 12}, ZoneCase{7.5, 0},
                            ZoneCase{-7.4, 0}, ZoneCase{7.6, 1}, ZoneCase{-7.5, -1}, ZoneCase{139.7, 9}}) {
    EXPECT_EQ(NominalZone(c.longitude), c.zone) << c.longitude;
  }
  EXPECT_EQ(NominalZone(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(SunPositionTest, Texts) {
  const int64_t t = MakeTimeFromUtcParts(2026, 6, 21, 13, 30, 0);
  // An empty format selects the built-in text, which has a 12-hour clock for the time alone and a
  // 24-hour clock with the date.
  EXPECT_EQ(FormatShadowTime(t, u"").ToUtf8(), "01:30 PM");
  EXPECT_EQ(FormatShadowDateTime(t, u"").ToUtf8(), "Sunday, June 21, 2026 13:30:00");
  EXPECT_EQ(FormatShadowDateTime(t, u"%d.%m.").ToUtf8(), "21.06.");
}

}  // namespace
