/*
 * Turns a place and a UTC second count into the sun's altitude, azimuth and model direction, and
 * searches for sunrise and sunset. The position comes from a day number put through a chain of
 * orbital angles; the direction is that result rotated to the model's north. Both searches wrap
 * the same position code in an evaluator and bisect its sign change over half a day. Calendar and
 * zone helpers split and shift the second counts around this.
 */
#include "SunPosition.h"

#include "host/HostTime.h"
#include "Point3d.h"
#include "Transformation3d.h"

#include <cmath>
#include <ctime>
#include <limits>

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::utils::kestor_ustring;

namespace sun_position_detail {

constexpr int32_t kMonthLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The position of a value is its row number, so an insertion renumbers the rows after it, and 0
// must stay at row 17, the fallback of TimeZoneIndex. The values are multiples of a quarter hour
// and so exact in binary, which lets that function compare with ==.
constexpr double kTimeZoneOffsets[kTimeZoneCount] = {
    -12, -11, -10, -9.5, -9, -8.5, -8, -7, -6, -5, -4.5, -4, -3.5, -3, -2.5, -2,
    -1,  0,   1,   2,    3,  3.5,  4,  4.5, 5, 5.5, 5.75, 6, 6.5, 6.75, 7, 7.5,
    8,   8.75, 9,  9.5,  9.75, 10, 10.5, 11, 11.5, 12, 12.5, 12.75, 13, 13.75, 14, 15};

// Toward zero, saturating; NaN gives 0 (a damaged record must not reach undefined conversions).
int32_t TruncToInt32(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// 32-bit sums wrap as the machine's do, without undefined overflow.
int32_t Add32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Mul32(int32_t a, int32_t b) noexcept {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int64_t Add64(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

std::tm Parts(int64_t time) {
  std::tm parts{};
  kestor::host::BreakDownUtc(time, parts);
  return parts;
}

bool FindSunEvent(double longitude, double latitude, double timeZone, double w0, double w1, int64_t& utcTime) {
  const std::tm parts = Parts(utcTime);
  const int64_t midnight = MakeTimeFromUtcParts(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, 0, 0, 0);
  const CSunPositionFinder::CSunPositionEvaluator evaluator(longitude, latitude, midnight);
  double guess = DayFraction(utcTime);
  // The window comes in local day fractions and is moved to UTC. For a sunrise at zone +2 it runs
  // from 0 - 2/24 = -0.083 to 0.5 - 2/24 = 0.417, that is from 22:00 of the day before to 10:00.
  const double lo = w0 - timeZone / 24.0;
  const double hi = w1 - timeZone / 24.0;
  if (guess <= lo || guess >= hi) guess = (lo + hi) / 2.0;
  // The tolerance is 1/1440 of a day, one minute. On failure utcTime keeps its value, as when the
  // sun stays up or down through the whole window.
  if (!BisectRoot(lo, hi, 0.0006944444444444445, evaluator, guess)) return false;
  utcTime = Add64(midnight, DaySecondsOf(guess));
  return true;
}

}  // namespace sun_position_detail

// --- calendar parts ---------------------------------------------------------------------------------

int32_t UtcYear(int64_t time) { return sun_position_detail::Parts(time).tm_year + 1900; }
int32_t UtcMonth(int64_t time) { return sun_position_detail::Parts(time).tm_mon + 1; }
int32_t UtcDayOfMonth(int64_t time) { return sun_position_detail::Parts(time).tm_mday; }
int32_t UtcHour(int64_t time) { return sun_position_detail::Parts(time).tm_hour; }
int32_t UtcMinute(int64_t time) { return sun_position_detail::Parts(time).tm_min; }
int32_t UtcSecond(int64_t time) { return sun_position_detail::Parts(time).tm_sec; }

bool IsLeapYear(int32_t year) noexcept { return year % 4 == 0; }

int32_t DaysInYear(int32_t year) noexcept { return IsLeapYear(year) ? 366 : 365; }

int32_t UtcDayOfYear(int64_t time) {
  const std::tm parts = sun_position_detail::Parts(time);
  const int32_t month = parts.tm_mon + 1;
  int32_t day = parts.tm_mday;
  for (int32_t m = 1; m < month; ++m) day += sun_position_detail::kMonthLengths[m - 1];
  if (IsLeapYear(parts.tm_year + 1900) && month > 2) ++day;
  return day;
}

bool MonthDayFromDayOfYear(int32_t dayOfYear, int64_t time, int32_t& month, int32_t& day) {
  const bool leap = IsLeapYear(UtcYear(time));
  int32_t remaining = dayOfYear;
  for (int32_t m = 1; m <= 12; ++m) {
    const int32_t length = sun_position_detail::kMonthLengths[m - 1] + (m == 2 && leap ? 1 : 0);
    // For day 60 January leaves 29: in a leap year February takes it as the 29th, in a common year
    // 1 is left over and the answer is 1 March.
    if (length >= remaining) {
      month = m;
      day = remaining;
      return true;
    }
    remaining -= length;
  }
  month = 12;
  day = remaining;
  return false;
}

int32_t MinuteOfDay(int64_t time) {
  const std::tm parts = sun_position_detail::Parts(time);
  return parts.tm_hour * 60 + parts.tm_min;
}

double DayFraction(int64_t time) {
  const std::tm parts = sun_position_detail::Parts(time);
  return parts.tm_hour / 24.0 + parts.tm_min / 24.0 / 60.0 + parts.tm_sec / 24.0 / 60.0 / 60.0;
}

// --- building time values ---------------------------------------------------------------------------

int64_t MakeTimeFromUtcParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second) {
  return kestor::host::MakeUtcTimeFromParts(year, month, day, hour, minute, second);
}

int64_t CurrentTime() { return kestor::host::CurrentTime(); }

int64_t DefaultShadowTime() { return MakeTimeFromUtcParts(kestor::host::CurrentLocalYear(), 6, 21, 13, 30, 0); }

int64_t UtcToLocalTime(int64_t time, double timeZone, bool daylightSaving) {
  using namespace sun_position_detail;
  // 5.75 hours become 345 minutes, or 20700 seconds; daylight saving makes it 405 minutes, or
  // 24300. LocalToUtcTime truncates the negated product, which cuts the same fraction, so the two
  // shifts cancel for equal arguments.
  const int32_t z = TruncToInt32(timeZone * 60.0);
  return Add64(time, int64_t{60} * (int64_t{z} + (daylightSaving ? 60 : 0)));
}

int64_t LocalToUtcTime(int64_t time, double timeZone, bool daylightSaving) {
  using namespace sun_position_detail;
  const int32_t m = TruncToInt32(timeZone * -60.0);
  return Add64(time, int64_t{60} * (int64_t{m} - (daylightSaving ? 60 : 0)));
}

int32_t DaySecondsOf(double x) noexcept {
  using namespace sun_position_detail;
  // The parts keep the sign of x, so a time before midnight works: -0.25 gives 0 days and -6
  // hours, hence -21600 seconds.
  const int32_t days = TruncToInt32(x);
  const double hourPart = (x - days) * 24.0;
  const int32_t hours = TruncToInt32(hourPart);
  const double minutePart = (hourPart - hours) * 60.0;
  const int32_t minutes = TruncToInt32(minutePart);
  const int32_t seconds = TruncToInt32((minutePart - minutes) * 60.0);
  return Add32(Mul32(Add32(Mul32(Add32(Mul32(days, 24), hours), 60), minutes), 60), seconds);
}

// --- the sun ----------------------------------------------------------------------------------------

double SunDayNumber(int64_t utcTime) {
  using namespace sun_position_detail;
  const std::tm parts = Parts(utcTime);
  const int32_t Y = parts.tm_year + 1900;
  const int32_t M = parts.tm_mon + 1;
  const int32_t D = parts.tm_mday;
  const double f = DayFraction(utcTime);
  // January and February count with the year before: a is -1 for them and 0 from March on. 1
  // January 1975 gives y = 6774, q = 2474203, c = 51 and l = 336, so whole is 2474203 - 2474489 +
  // 1 - 51 + 336 = 0.
  const int32_t a = (14 - M) / -12;
  const int32_t y = Y + 4800 + a;
  const int32_t c = TruncToInt32(std::floor((std::floor(y / 100.0) + 1.0) * 3.0 * 0.25));
  const int32_t l = TruncToInt32(std::floor((M - 2 - 12 * a) * 367.0 / 12.0));
  const int32_t q = TruncToInt32(std::floor(y * 1461.0 * 0.25));
  const int32_t whole = Add32(Add32(Add32(Add32(q, -2474489), D), -c), l);
  return whole + f;
}

void ComputeSunPosition(double longitude, double latitude, int64_t utcTime, double& altitude, double& azimuth) {
  constexpr double K = 3.14159265 / 180.0;
  constexpr double kHalfTurn = 3.14159265;
  constexpr double kFullTurn = 6.283185307;
  const double e0 = 23.44 * K;
  const double n = SunDayNumber(utcTime);
  const double w = (282.5105 + 4.709e-5 * n) * K;
  const double Ma = (357.5166 + 0.98560026 * n) * K;
  const double e = 0.01672 - 1.1e-9 * n;
  const double r = (1.0 + e) / (1.0 - e);
  // r turns negative once e leaves the range -1 to 1 at extreme day numbers; the guard keeps the
  // root from becoming NaN.
  const double s = r > 1e-20 ? std::sqrt(r) : 0.0;
  double E = 2.0 * std::atan(std::tan(Ma / 2.0) * s);
  // Solves Kepler's equation E = Ma + e sin E by repeated substitution. Each round shrinks the
  // error by a factor of about e, near 0.017, so nine rounds come close to the precision of a
  // double.
  for (int i = 0; i < 9; ++i) E = Ma + e * std::sin(E);
  const double v = 2.0 * std::atan(std::tan(E / 2.0) * s);
  const double L = v + w;
  const double d = std::asin(std::sin(L) * std::sin(e0));
  double ra = std::atan(std::tan(L) * std::cos(e0));
  // atan covers only -90 to 90 degrees; the half turn puts ra into the same quadrant as L.
  if (std::cos(L) < 0.0) ra += kHalfTurn;
  const double th = (100.0215 + 360.98564734 * n) * K;
  // This is the hour angle with its sign reversed, positive while the sun is east of the meridian.
  // Longitude counts positive to the east.
  const double H = ra - th - longitude * K;
  const double lat = latitude * K;
  const double h = std::asin(std::cos(d) * std::cos(lat) * std::cos(H) + std::sin(d) * std::sin(lat));
  const double Dn = std::cos(d) * std::sin(lat) * std::cos(H) - std::sin(d) * std::cos(lat);
  const double A0 = std::atan(std::sin(H) * std::cos(d) / Dn);
  // Dn is the southward part of the sun's direction, sin(H) * cos(d) the eastward part. A sun due
  // south has A0 = 0 and gets 180 degrees; one in the north-west with A0 = 30 degrees gets -30,
  // which the next line lifts to 330.
  double A = Dn >= 0.0 ? kHalfTurn - A0 : -A0;
  if (A < 0.0) A += kFullTurn;
  altitude = h / K;
  azimuth = A / K;
}

CUnitVector3d SunDirectionFromAltAz(double altitude, double azimuth, const CUnitVector3d& north) {
  constexpr double k = 0.0174532925199433;
  const CUnitVector3d zAxis(0.0, 0.0, 1.0);
  // Starts as due north along +y, raised by the altitude. The first turn is negative because
  // azimuth runs clockwise: 90 degrees takes +y to +x. The second carries +y onto the horizontal
  // part of `north`, whose z has no effect.
  CUnitVector3d v(0.0, std::cos(altitude * k), std::sin(altitude * k));
  CTransformation3d turn;
  turn.SetRotation(CPoint3d(), zAxis, -azimuth * k);
  turn.TransformUnitVector(v);
  turn.SetRotation(CPoint3d(), zAxis, std::atan2(-north.x, north.y));
  turn.TransformUnitVector(v);
  return v;
}

CUnitVector3d ComputeSunDirection(double longitude, double latitude, int64_t utcTime, const CUnitVector3d& north) {
  double altitude = 0.0;
  double azimuth = 0.0;
  ComputeSunPosition(longitude, latitude, utcTime, altitude, azimuth);
  return SunDirectionFromAltAz(altitude, azimuth, north);
}

// The sine has the same sign as the altitude, so its root is the moment when the sun's centre is
// at altitude 0, with no allowance for refraction. The fraction is cut to whole seconds on the
// way.
double CSunPositionFinder::CSunPositionEvaluator::Evaluate(double x) const {
  double altitude = 0.0;
  double azimuth = 0.0;
  ComputeSunPosition(m_longitude, m_latitude, sun_position_detail::Add64(m_midnight, DaySecondsOf(x)), altitude,
                     azimuth);
  return std::sin(altitude * 3.141592653589793 / 180.0);
}

bool BisectRoot(double lo, double hi, double tolerance, const CSunPositionFinder::CEvaluator& evaluator, double& x) {
  // A window from a damaged zone would never narrow; the cap only guards against that.
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(x)) return false;
  const double fl = evaluator.Evaluate(lo);
  const double fh = evaluator.Evaluate(hi);
  if ((fl > 0.0 && fh > 0.0) || (fl < 0.0 && fh < 0.0)) return false;
  const bool rising = fl < 0.0 && fh > 0.0;
  // A half-day window probed from its middle shrinks to 0.5 / 1024 = 0.00049 in ten rounds, below
  // the one-minute tolerance of the sun searches. The last midpoint then lies within about 21
  // seconds of the crossing.
  for (int step = 0; step < 4096; ++step) {
    const double f = evaluator.Evaluate(x);
    if (rising) {
      if (f > 0.0) hi = x; else lo = x;
    } else {
      if (f < 0.0) hi = x; else lo = x;
    }
    const double width = hi - lo;
    x = (lo + hi) / 2.0;
    if (width <= tolerance) break;
  }
  return true;
}

bool FindSunrise(double longitude, double latitude, double timeZone, int64_t& utcTime) {
  return sun_position_detail::FindSunEvent(longitude, latitude, timeZone, 0.0, 0.5, utcTime);
}

bool FindSunset(double longitude, double latitude, double timeZone, int64_t& utcTime) {
  return sun_position_detail::FindSunEvent(longitude, latitude, timeZone, 0.5, 1.0, utcTime);
}

// --- zones and texts --------------------------------------------------------------------------------

int32_t NominalZone(double x) noexcept {
  using sun_position_detail::TruncToInt32;
  int32_t zone = 0;
  // -75 gives -67.5 / 15 - 1 = -5.5, cut to -5. The limits differ: 7.5 still belongs to zone 0,
  // while -7.5 already gives -1. -180 gives -12.5, cut to -12 and returned as 12, the same zone as
  // +180.
  if (x <= -7.5) {
    zone = TruncToInt32((x + 7.5) / 15.0 - 1.0);
  } else if (x > 7.5) {
    zone = TruncToInt32((x - 7.5) / 15.0 + 1.0);
  }
  return zone == -12 ? 12 : zone;
}

double TimeZoneOffsetAt(int32_t row) noexcept {
  return row >= 0 && row < kTimeZoneCount ? sun_position_detail::kTimeZoneOffsets[row] : 0.0;
}

int32_t TimeZoneIndex(double offset) noexcept {
  for (int32_t row = 0; row < kTimeZoneCount; ++row) {
    if (sun_position_detail::kTimeZoneOffsets[row] == offset) return row;
  }
  return 17;
}

kestor_ustring FormatShadowTime(int64_t time, const kestor_ustring& format) {
  const std::string pattern = format.IsEmpty() ? std::string("%I:%M %p") : format.ToUtf8();
  return kestor_ustring::FromUtf8String(kestor::host::FormatUtcParts(time, pattern.c_str()));
}

kestor_ustring FormatShadowDateTime(int64_t time, const kestor_ustring& format) {
  const std::string pattern = format.IsEmpty() ? std::string("%A, %B %d, %Y %H:%M:%S") : format.ToUtf8();
  return kestor_ustring::FromUtf8String(kestor::host::FormatUtcParts(time, pattern.c_str()));
}
