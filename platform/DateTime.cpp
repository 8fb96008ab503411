/*
 * Converts between counts of seconds since 1970, broken-down calendar fields and text, using the C
 * runtime for the calendar arithmetic. Parsers fill a std::tm and pass it to MakeLocalTime or
 * MakeUtcTime, where negative results become the invalid time; formatters go the other way through
 * LocalTime or GmTime and then Format. Functions that change a time in place expand it into local
 * fields, alter or measure these, and store the new count. The only state kept between calls is
 * one std::tm per thread, used when a caller supplies no record.
 */
#include "DateTime.h"

#include "CharTables.h"
#include "UString.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace kestor::utils {
namespace {

// GmTime and LocalTime share this record, so a call to either overwrites what the other returned
// on the same thread. Functions here pass their own std::tm and leave it alone.
thread_local std::tm t_sharedFields;

std::time_t ToTimeT(int64_t time) noexcept { return static_cast<std::time_t>(time); }

// Negative results count as invalid: the library's times start at 1970.
int64_t Checked(std::time_t time) noexcept { return time < 0 ? kInvalidTime : static_cast<int64_t>(time); }

// mktime normalises the record in place, so the caller's fields may change.
int64_t MakeLocalTime(std::tm& fields) noexcept { return Checked(std::mktime(&fields)); }
int64_t MakeUtcTime(std::tm& fields) noexcept { return Checked(timegm(&fields)); }

// One "%d" of scanf: blanks, an optional sign, at least one digit; saturates instead of
// overflowing. Advances `text` past what it read.
bool ScanInt(const char*& text, int32_t& value) noexcept {
  const char* p = text;
  while (IsAsciiSpace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!IsAsciiDigit(static_cast<unsigned char>(*p))) return false;
  int64_t magnitude = 0;
  for (; IsAsciiDigit(static_cast<unsigned char>(*p)); ++p) {
    // Once past INT32_MAX the value stops growing, which keeps it within 64 bits, while the loop
    // still consumes the remaining digits.
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*p - '0');
  }
  if (magnitude > INT32_MAX) magnitude = INT32_MAX;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  text = p;
  return true;
}

// Fields of a date "y-m-dTh:m:s" with the month 1 to 12 and the full year; false when any of
// the six numbers or separators is missing or the year is out of the record's range.
bool ScanIsoFields(const char* text, std::tm& fields) noexcept {
  static constexpr char kSeparators[] = {'-', '-', 'T', ':', ':'};
  int32_t numbers[6];
  for (int i = 0; i < 6; ++i) {
    if (!ScanInt(text, numbers[i])) return false;
    if (i < 5) {
      if (*text != kSeparators[i]) return false;
      // The separator is consumed before the next scan; otherwise the '-' in "2024-03" would be
      // read as a minus sign.
      ++text;
    }
  }
  // Keeps the subtraction of 1900 below from overflowing int.
  if (numbers[0] < INT_MIN + 1900) return false;
  fields = std::tm{};
  fields.tm_year = numbers[0] - 1900;
  fields.tm_mon = numbers[1] == INT_MIN ? INT_MIN : numbers[1] - 1;
  fields.tm_mday = numbers[2];
  fields.tm_hour = numbers[3];
  fields.tm_min = numbers[4];
  fields.tm_sec = numbers[5];
  // Lets mktime decide whether daylight saving applies; timegm ignores the flag.
  fields.tm_isdst = -1;
  return true;
}

std::string Format(const std::tm* fields, const char* format) {
  if (fields == nullptr || format == nullptr || *format == '\0') return std::string();
  char buffer[100];
  // strftime_l returns 0 when the text and its terminator exceed the buffer, which makes the
  // result empty.
  const std::size_t length = strftime_l(buffer, sizeof buffer, format, fields, CLocale());
  return std::string(buffer, length);
}

int64_t SetLocalField(int64_t& time, int std::tm::*field, int32_t value) {
  std::tm fields;
  if (LocalTime(time, &fields) == nullptr) return kInvalidTime;
  fields.*field = value;
  time = MakeLocalTime(fields);
  return time;
}

int64_t CurrentTime() noexcept { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

std::tm* GmTime(int64_t time, std::tm* fields) {
  if (time < 0) return nullptr;
  const std::time_t value = ToTimeT(time);
  return gmtime_r(&value, fields != nullptr ? fields : &t_sharedFields);
}

std::tm* LocalTime(int64_t time, std::tm* fields) {
  if (time < 0) return nullptr;
  const std::time_t value = ToTimeT(time);
  return localtime_r(&value, fields != nullptr ? fields : &t_sharedFields);
}

// Reads the local fields and converts them again as UTC. In a zone two hours ahead, 08:00 UTC has
// local fields 10:00, so the result is 10:00 UTC, 7200 seconds later.
int64_t LocalFieldsToUtc(int64_t time) {
  std::tm fields;
  if (LocalTime(time, &fields) == nullptr) return time;
  return MakeUtcTime(fields);
}

int64_t UtcToLocalFields(int64_t time) {
  std::tm fields;
  if (GmTime(time, &fields) == nullptr) return time;
  // gmtime_r sets this flag to 0, which would make mktime read a summer time as standard time.
  fields.tm_isdst = -1;
  return MakeLocalTime(fields);
}

int64_t ParseIsoTimeText(const char* text) {
  if (text == nullptr || *text == '\0') return CurrentTime();
  const bool utc = text[std::strlen(text) - 1] == 'Z';
  std::tm fields;
  if (!ScanIsoFields(text, fields)) return kInvalidTime;
  // UTC fields convert directly, so that a local daylight-saving gap cannot move them.
  const int64_t time = utc ? MakeUtcTime(fields) : MakeLocalTime(fields);
  // Only a time whose calendar fields convert back, with the year printable, is a time here.
  std::tm back;
  if (time != kInvalidTime && (GmTime(time, &back) == nullptr || back.tm_year > INT_MAX - 1900)) return kInvalidTime;
  return time;
}

bool ParseRfc1123DateText(const char16_t* text, int64_t& time) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The sample date in the header must yield eight tokens: weekday, day, month, year, hour,
  // minute, second, zone. The weekday and zone are not examined.
  const std::vector<kestor_ustring> tokens = kestor_ustring::FromWide(text).Split(u", :-");
  if (tokens.size() == 8) {
    int month = -1;
    for (int i = 0; i < 12 && month < 0; ++i) {
      if (tokens[2].CompareNoCase(kestor_ustring(kMonths[i])) == 0) month = i;
    }
    const int32_t year = tokens[3].ToLong();
    if (month >= 0 && year >= INT_MIN + 1900) {
      std::tm fields{};
      fields.tm_mday = tokens[1].ToLong();
      fields.tm_mon = month;
      fields.tm_year = year - 1900;
      fields.tm_hour = tokens[4].ToLong();
      fields.tm_min = tokens[5].ToLong();
      fields.tm_sec = tokens[6].ToLong();
      fields.tm_isdst = -1;
      const int64_t value = MakeUtcTime(fields);
      if (value != kInvalidTime) {
        time = value;
        return true;
      }
    }
  }
  time = CurrentTime();
  return false;
}

std::string FormatLocalTime(int64_t time, const char* format) {
  std::tm fields;
  return Format(LocalTime(time, &fields), format);
}

std::string FormatUtcTime(int64_t time, const char* format) {
  std::tm fields;
  return Format(GmTime(time, &fields), format);
}

std::string FormatCTime(int64_t time) {
  std::tm fields;
  return Format(LocalTime(time, &fields), "%a %b %d %H:%M:%S %Y");
}

int64_t AddSeconds(int64_t& time, double seconds, int64_t* result) {
  const double whole = std::trunc(seconds);
  // 2^63 is exact as a double; a whole number at or beyond it (or NaN) cannot be added.
  const bool representable = whole > -9223372036854775808.0 && whole < 9223372036854775808.0;
  int64_t sum = kInvalidTime;
  // The range test comes first because casting an unrepresentable double is undefined. On overflow
  // the builtin leaves a wrapped sum, hence the reset.
  if (!representable || __builtin_add_overflow(time, static_cast<int64_t>(whole), &sum)) sum = kInvalidTime;
  time = sum;
  if (result != nullptr) *result = sum;
  return sum;
}

int64_t SetLocalHour(int64_t& time, int32_t hour) { return SetLocalField(time, &std::tm::tm_hour, hour); }
int64_t SetLocalMinute(int64_t& time, int32_t minute) { return SetLocalField(time, &std::tm::tm_min, minute); }
int64_t SetLocalSecond(int64_t& time, int32_t second) { return SetLocalField(time, &std::tm::tm_sec, second); }

int64_t SetDayOfYear(int64_t& time, int32_t dayOfYear) {
  std::tm start;
  if (LocalTime(time, &start) == nullptr) return kInvalidTime;
  int64_t moved;
  // The widening cast keeps the day difference from overflowing 32 bits. tm_yday counts from 0, so
  // 1 January is day 0.
  if (__builtin_add_overflow(time, (static_cast<int64_t>(dayOfYear) - start.tm_yday) * 86400, &moved)) {
    return kInvalidTime;
  }
  std::tm end;
  // Day 365 exists only in leap years. From 1 January 2023 it lands on 1 January 2024, and
  // stepping back one day gives 31 December 2023.
  if (LocalTime(moved, &end) != nullptr && end.tm_year > start.tm_year) moved -= 86400;
  time = moved;
  return moved;
}

}  // namespace kestor::utils
