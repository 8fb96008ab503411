/*
 * Gives the host's time zone, clocks and UTC calendar conversions over the C runtime and
 * std::chrono. The zone and clock getters look for an override first and otherwise use an object
 * made once per process. Overrides are plain variables without a lock, so a test sets them before
 * other threads ask.
 */
#include "HostTime.h"

#include <locale.h>

#include <chrono>
#include <cstring>
#include <optional>

namespace kestor::host {

namespace host_time_detail {

std::optional<HostTimeZone>& ZoneOverride() {
  static std::optional<HostTimeZone> zone;
  return zone;
}

HostTimeZone ReadHostZone() {
  // Must run before `timezone` and `daylight` are read, as it sets them. An hour east of UTC gives
  // -3600; `daylight` tells whether the zone has such rules, not whether they apply now.
  tzset();
  HostTimeZone zone;
  zone.secondsWest = static_cast<int32_t>(timezone);
  zone.hasDaylightSaving = daylight != 0;
  return zone;
}

locale_t CLocaleForTimes() {
  // Made once and kept for the process; it can be 0, which FormatUtcParts checks.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

class SteadyClock final : public IHostClock {
 public:
  // Matches the counter, which counts nanoseconds.
  int64_t GetPerformanceFrequency() override { return 1000000000; }
  int64_t GetPerformanceCounter() override {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  }
  double GetWallSeconds() override {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ms = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // 1234567 ms gives 1234 + 0.567.
    return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) / 1000.0;
  }
};

IHostClock*& ClockOverride() {
  static IHostClock* clock = nullptr;
  return clock;
}

}  // namespace host_time_detail

HostTimeZone GetHostTimeZone() {
  // Asked before the static, so the host zone is first read when no override is set.
  if (host_time_detail::ZoneOverride()) return *host_time_detail::ZoneOverride();
  static const HostTimeZone zone = host_time_detail::ReadHostZone();
  return zone;
}

void OverrideHostTimeZone(const HostTimeZone* zone) {
  if (zone != nullptr) {
    host_time_detail::ZoneOverride() = *zone;
  } else {
    host_time_detail::ZoneOverride().reset();
  }
}

int64_t MakeUtcTimeFromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second) {
  std::tm parts{};
  // Years too low for the subtraction are held at INT32_MIN instead of overflowing.
  parts.tm_year = year < INT32_MIN + 1900 ? INT32_MIN : year - 1900;
  // Month 13 becomes 12 here, which timegm turns into January of the next year.
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = 0;
  return static_cast<int64_t>(timegm(&parts));
}

bool BreakDownUtc(int64_t time, std::tm& parts) {
  const std::time_t value = static_cast<std::time_t>(time);
  if (gmtime_r(&value, &parts) != nullptr) return true;
  const std::time_t epoch = 0;
  gmtime_r(&epoch, &parts);
  return false;
}

std::string FormatUtcParts(int64_t time, const char* format) {
  std::tm parts{};
  // The result can be ignored: on failure the parts are those of 1970-01-01, and these are
  // written.
  BreakDownUtc(time, parts);
  char buffer[256];
  const locale_t locale = host_time_detail::CLocaleForTimes();
  std::size_t n = 0;
  if (locale != static_cast<locale_t>(0)) {
    n = strftime_l(buffer, sizeof buffer, format, &parts, locale);
  } else {
    n = std::strftime(buffer, sizeof buffer, format, &parts);
  }
  // When the text does not fit, n is 0 and the buffer's contents are undefined, so only the length
  // decides.
  return std::string(buffer, n);
}

IHostClock& GetHostClock() {
  static host_time_detail::SteadyClock steady;
  IHostClock* clock = host_time_detail::ClockOverride();
  return clock != nullptr ? *clock : steady;
}

// Only the pointer is kept: the clock must live until it is cleared or replaced.
void OverrideHostClock(IHostClock* clock) { host_time_detail::ClockOverride() = clock; }

int64_t CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

int32_t CurrentLocalYear() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (localtime_r(&now, &parts) == nullptr) return 1970;
  return parts.tm_year + 1900;
}

}  // namespace kestor::host
