#pragma once
// Small time utilities over the C runtime. A time value is a signed 64-bit count of seconds since
// 1970-01-01 00:00 UTC; -1 is the invalid time, and negative values do not convert to fields.
// Broken-down times are the C runtime's struct tm. Text goes through the "C" locale whatever
// the process locale is.

#include <cstdint>
#include <ctime>
#include <string>

namespace kestor::utils {

inline constexpr int64_t kInvalidTime = -1;

// "yyyy-mm-ddThh:mm:ss" as local time, or with a trailing "Z" as UTC. Null or empty text gives
// the current time; fewer than six numbers, or fields naming a time whose calendar fields do not
// fit the C runtime's record (a year beyond INT_MAX - 1900), give kInvalidTime.
int64_t ParseIsoTimeText(const char* text);
// "Sun, 06 Nov 1994 08:49:37 GMT" (the zone is taken as GMT). False stores the current time.
bool ParseRfc1123DateText(const char16_t* text, int64_t& time);

// For `time` made from fields F taken as local time: the time at which the UTC clock shows F.
// The invalid time stays as it is.
int64_t LocalFieldsToUtc(int64_t time);
// The inverse: the time at which the local clock shows the UTC fields of `time`.
int64_t UtcToLocalFields(int64_t time);

// Broken-down UTC or local time, copied into `fields` when given, else into a record of the
// calling thread (valid until its next call); null when the time does not convert.
std::tm* GmTime(int64_t time, std::tm* fields = nullptr);
std::tm* LocalTime(int64_t time, std::tm* fields = nullptr);

// strftime of the local or UTC fields, at most 99 bytes; empty when the time does not convert
// or the text does not fit.
std::string FormatLocalTime(int64_t time, const char* format);
std::string FormatUtcTime(int64_t time, const char* format);
// The local time as "Sun Nov 06 08:49:37 1994" (no newline); empty when it does not convert.
std::string FormatCTime(int64_t time);

constexpr int32_t TimeToInt32(int64_t time) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(time)); }
// Days since 1899-12-30.
constexpr double TimeToOleDate(int64_t time) noexcept { return static_cast<double>(time) / 86400.0 + 25569.0; }

// Adds the whole seconds of `seconds` (truncated); the new value goes to `time`, `result` when
// given, and the return value. A sum out of range (or NaN seconds) gives kInvalidTime.
int64_t AddSeconds(int64_t& time, double seconds, int64_t* result = nullptr);

// Replace one local field and normalise as mktime does; the result is stored and returned.
// A time that does not convert is left alone and kInvalidTime returned.
int64_t SetLocalHour(int64_t& time, int32_t hour);
int64_t SetLocalMinute(int64_t& time, int32_t minute);
int64_t SetLocalSecond(int64_t& time, int32_t second);
// Moves by whole days of 86400 seconds to the local day of year `dayOfYear` (0-365) of the same
// year; a daylight-saving change in between shifts the local hour.
int64_t SetDayOfYear(int64_t& time, int32_t dayOfYear);

}  // namespace kestor::utils
