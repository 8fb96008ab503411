#pragma once
// The host's clock and time zone as the shadow settings need them. Calendar parts are always
// taken from the UTC breakdown of a value, so they never depend on the process's zone; only the
// conversion of old shadow records asks for the host zone itself.

#include <cstdint>
#include <ctime>
#include <string>

namespace kestor::host {

// The C runtime's zone: seconds west of UTC and whether the zone has daylight-saving time.
struct HostTimeZone {
  int32_t secondsWest = 0;
  bool hasDaylightSaving = false;
};

// Read once per process (after tzset); an override, when set, answers instead.
HostTimeZone GetHostTimeZone();
// For tests: the zone GetHostTimeZone answers until it is cleared with null.
void OverrideHostTimeZone(const HostTimeZone* zone);

// The value whose UTC breakdown gives these parts (month 1 to 12); out-of-range parts
// normalise as timegm does. Writes no process-wide state.
int64_t MakeUtcTimeFromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                             int32_t second);
// The UTC breakdown of a value, also before 1970. A value too large for the breakdown gives
// the parts of 1970-01-01 00:00:00 and false.
bool BreakDownUtc(int64_t time, std::tm& parts);
// strftime of the UTC breakdown in the "C" locale; empty when the text does not fit 255 bytes.
std::string FormatUtcParts(int64_t time, const char* format);

int64_t CurrentTime();

// The clocks of animations: a performance counter with its frequency (steady, never set back) and
// the wall clock in seconds. Tests install their own clock.
class IHostClock {
 public:
  // Counts per second; 0 when the host has no counter.
  virtual int64_t GetPerformanceFrequency() = 0;
  virtual int64_t GetPerformanceCounter() = 0;
  // Seconds since 1970 plus the milliseconds of the second / 1000.
  virtual double GetWallSeconds() = 0;

 protected:
  ~IHostClock() = default;
};
IHostClock& GetHostClock();
// For tests: the clock GetHostClock answers until it is cleared with null.
void OverrideHostClock(IHostClock* clock);
// The year in which the host's local calendar stands now.
int32_t CurrentLocalYear();

}  // namespace kestor::host
