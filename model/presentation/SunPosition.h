#pragma once
// The astronomy and calendar arithmetic behind the shadow settings: the sun's altitude and
// azimuth for a place and a UTC instant, the sun direction in model coordinates, sunrise and
// sunset by a root search over half a day, calendar parts of a time value, the nominal zone of a
// longitude, the list of 48 zone offsets and the texts of a shadow time.
//
// A time value is a signed 64-bit count of seconds since 1970-01-01 00:00; its calendar parts are
// always those of its UTC breakdown. Shadow times are local wall-clock readings kept in the same
// form (the UTC breakdown gives the local date and time). The arithmetic keeps its constants and
// its order of operations exactly: stored files and their sun data must come out the same.

#include "UString.h"
#include "UnitVector3d.h"

#include <cstdint>

// --- calendar parts (UTC breakdown; values too large for it read as 1970-01-01 00:00:00) --------
int32_t UtcYear(int64_t time);
int32_t UtcMonth(int64_t time);       // 1 to 12
int32_t UtcDayOfMonth(int64_t time);  // 1 to 31
int32_t UtcHour(int64_t time);
int32_t UtcMinute(int64_t time);
int32_t UtcSecond(int64_t time);
// Months before the month, plus the day, plus 1 after February in a leap year.
int32_t UtcDayOfYear(int64_t time);
// Every fourth year is a leap year; there is no century rule.
bool IsLeapYear(int32_t year) noexcept;
int32_t DaysInYear(int32_t year) noexcept;
// Month and day of day number `dayOfYear` in the year of `time`; false (month 12 and the rest
// of the count) when the number lies beyond the year.
bool MonthDayFromDayOfYear(int32_t dayOfYear, int64_t time, int32_t& month, int32_t& day);
int32_t MinuteOfDay(int64_t time);
// The time of day as a fraction of a day.
double DayFraction(int64_t time);

// --- building time values ---------------------------------------------------------------------
// The value whose UTC breakdown gives exactly these parts (month 1 to 12).
int64_t MakeTimeFromUtcParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second);
int64_t CurrentTime();
// 21 June, 13:30:00 of the year in which the host's local calendar now stands.
int64_t DefaultShadowTime();
// Zone offsets are hours east of UTC, turned into whole minutes toward zero.
int64_t UtcToLocalTime(int64_t time, double timeZone, bool daylightSaving);
int64_t LocalToUtcTime(int64_t time, double timeZone, bool daylightSaving);
// Whole seconds of a day count: days, hours, minutes and seconds each truncated toward zero.
int32_t DaySecondsOf(double days) noexcept;

// --- the sun ----------------------------------------------------------------------------------
// Days since 1975-01-01 00:00 UTC with the day fraction (the day-count formula of the position).
double SunDayNumber(int64_t utcTime);
// Altitude and azimuth in degrees; the azimuth runs clockwise from north.
void ComputeSunPosition(double longitude, double latitude, int64_t utcTime, double& altitude, double& azimuth);
// The unit vector toward the sun in model coordinates; below the horizon it points down.
kestor::geometry::CUnitVector3d SunDirectionFromAltAz(double altitude, double azimuth,
                                                      const kestor::geometry::CUnitVector3d& north);
kestor::geometry::CUnitVector3d ComputeSunDirection(double longitude, double latitude, int64_t utcTime,
                                                    const kestor::geometry::CUnitVector3d& north);

class CSunPositionFinder {
 public:
  class CEvaluator {
   public:
    virtual ~CEvaluator() = default;
    virtual double Evaluate(double dayFraction) const = 0;
  };

  // sin of the sun's altitude at midnight + the day fraction.
  class CSunPositionEvaluator final : public CEvaluator {
   public:
    CSunPositionEvaluator(double longitude, double latitude, int64_t midnight) noexcept
        : m_longitude(longitude), m_latitude(latitude), m_midnight(midnight) {}
    double Evaluate(double dayFraction) const override;

   private:
    double m_longitude;
    double m_latitude;
    int64_t m_midnight;
  };
};

// Bisection that probes the given x first; false when the function keeps its sign over the
// window (or the window is not finite). On success x is the final midpoint.
bool BisectRoot(double lo, double hi, double tolerance, const CSunPositionFinder::CEvaluator& evaluator, double& x);
// The crossing of the horizon in the first (sunrise) or second (sunset) half of the local day of
// the UTC instant; on success the instant is replaced by that of the crossing.
bool FindSunrise(double longitude, double latitude, double timeZone, int64_t& utcTime);
bool FindSunset(double longitude, double latitude, double timeZone, int64_t& utcTime);

// --- zones and texts --------------------------------------------------------------------------
inline constexpr int32_t kTimeZoneCount = 48;
// The whole-hour zone of the 15-degree band around the longitude; -12 is given as 12.
int32_t NominalZone(double longitude) noexcept;
// The offset of a row of the list; 0 outside it.
double TimeZoneOffsetAt(int32_t row) noexcept;
// The row whose offset equals the given one exactly; row 17 (offset 0) otherwise.
int32_t TimeZoneIndex(double offset) noexcept;
// strftime of the UTC breakdown in the "C" locale; an empty format means "%I:%M %p".
kestor::utils::kestor_ustring FormatShadowTime(int64_t time, const kestor::utils::kestor_ustring& format);
// The same; an empty format means "%A, %B %d, %Y %H:%M:%S".
kestor::utils::kestor_ustring FormatShadowDateTime(int64_t time, const kestor::utils::kestor_ustring& format);
