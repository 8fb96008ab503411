/*
 * Converts and compares narrow text, encodes Base64, hashes with SHA-1 and handles HTTP dates and
 * file times, with no state kept but one compiled date pattern. Letters are folded and blanks
 * trimmed by hand as plain ASCII, so the locale has no say. The string forms of Base64Encode and
 * FormatHttpDate provide a buffer and call the buffer forms. FormatHttpDate and ParseHttpDate
 * share the name tables and mirror each other in UTC.
 */
#include "NetText.h"

#include "Utility.h"

#include <mbedtls/base64.h>
#include <mbedtls/sha1.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>

namespace pdcvt {

namespace net_text_detail {

// -1 marks a character that is no hex digit, so UrlDecode uses the same call to test and to
// convert.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int32_t LengthOf(const char* text, int32_t length) {
  return length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
}

// Both tables follow the numbering of std::tm: tm_wday 0 is Sunday and tm_mon 0 is January.
constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Checks nothing itself: ParseHttpDate passes one to four characters matched as digits, so the
// value cannot overflow.
int ReadDecimal(const std::string& digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace net_text_detail

// "a%20b%zz%4" becomes "a b%zz": the first escape turns into a blank, "%z" is copied as it is, and
// the unfinished "%4" is dropped. A "+" stays a "+".
void UrlDecode(const char* source, int32_t length, char* destination) {
  using net_text_detail::HexValue;
  const int32_t n = net_text_detail::LengthOf(source, length);
  char* out = destination;
  for (int32_t i = 0; i < n;) {
    if (source[i] != '%') {
      *out++ = source[i++];
      continue;
    }
    if (i + 1 >= n) break;  // "%" at the end
    // The character after "%" is used up with it, so in "%%41" the second "%" starts no escape and
    // the text comes out unchanged.
    if (HexValue(source[i + 1]) < 0) {
      *out++ = source[i];
      *out++ = source[i + 1];
      i += 2;
      continue;
    }
    if (i + 2 >= n) break;  // "%" and one digit at the end
    if (HexValue(source[i + 2]) < 0) {
      std::memcpy(out, source + i, 3);
      out += 3;
      i += 3;
      continue;
    }
    *out++ = static_cast<char>(HexValue(source[i + 1]) * 16 + HexValue(source[i + 2]));
    i += 3;
  }
  *out = '\0';
}

const char* FindChar(const char* text, int32_t length, char character) {
  const int32_t n = net_text_detail::LengthOf(text, length);
  const void* found = std::memchr(text, character, static_cast<std::size_t>(n));
  return static_cast<const char*>(found);
}

const char* FindTextNoCase(const char* text, const char* pattern, int32_t length) {
  using net_text_detail::Lower;
  const int32_t n = net_text_detail::LengthOf(text, length);
  const int32_t m = static_cast<int32_t>(std::strlen(pattern));
  if (m == 0) return text;
  // The bound keeps text[i + j] within the n characters; a pattern longer than the text never
  // enters the loop.
  for (int32_t i = 0; i + m <= n; ++i) {
    int32_t j = 0;
    while (j < m && Lower(text[i + j]) == Lower(pattern[j])) ++j;
    if (j == m) return text + i;
  }
  return nullptr;
}

int CompareNoCaseN(const char* text, const char* name, int32_t n) {
  using net_text_detail::Lower;
  for (int32_t i = 0; i < n; ++i) {
    // Signed, so a byte of 0x80 or more sorts before ASCII: 0xE9 counts as -23, below "a".
    const signed char a = static_cast<signed char>(Lower(text[i]));
    const signed char b = static_cast<signed char>(Lower(name[i]));
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) break;  // both texts ended together
  }
  return 0;
}

void TrimText(char* text) {
  std::size_t length = std::strlen(text);
  std::size_t start = 0;
  while (start < length && net_text_detail::IsTrimmed(text[start])) ++start;
  while (length > start && net_text_detail::IsTrimmed(text[length - 1])) --length;
  // For "  ab " start is 2 and length 4, so two characters move to the front. With longer texts
  // the two ranges overlap, hence memmove. A text of blanks only ends empty.
  std::memmove(text, text + start, length - start);
  text[length - start] = '\0';
}

void TrimText(std::string& text) {
  std::size_t start = 0;
  std::size_t length = text.size();
  while (start < length && net_text_detail::IsTrimmed(text[start])) ++start;
  while (length > start && net_text_detail::IsTrimmed(text[length - 1])) --length;
  text = text.substr(start, length - start);
}

bool Base64Encode(const void* bytes, int32_t count, char* output, int32_t& outputLength) {
  // The room given is the room there is (the terminator included): the encoder writes its
  // terminator inside it, never one byte past it.
  std::size_t written = 0;
  const int rc = mbedtls_base64_encode(reinterpret_cast<unsigned char*>(output),
                                       outputLength > 0 ? static_cast<std::size_t>(outputLength) : 0, &written,
                                       static_cast<const unsigned char*>(bytes), count > 0 ? static_cast<std::size_t>(count) : 0);
  if (rc != 0) {
    if (outputLength > 0) output[0] = '\0';
    outputLength = 0;
    return false;
  }
  outputLength = static_cast<int32_t>(written);
  return true;
}

std::string Base64Encode(const void* bytes, int32_t count) {
  // Four characters for each started group of three bytes, plus the terminator: 4 bytes need 6 / 3
  // * 4 + 1 = 9.
  const int64_t room = (int64_t{count} + 2) / 3 * 4 + 1;
  std::string text(static_cast<std::size_t>(room), '\0');
  int32_t length = static_cast<int32_t>(room);
  if (!Base64Encode(bytes, count, text.data(), length)) return {};
  // Cuts off the place of the terminator: for 4 bytes, from 9 to 8 characters.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A count of 0 or less gives the digest of empty input.
void Sha1Digest(const void* bytes, int32_t count, unsigned char digest[20]) {
  mbedtls_sha1_context context;
  mbedtls_sha1_init(&context);
  mbedtls_sha1_starts_ret(&context);
  mbedtls_sha1_update_ret(&context, static_cast<const unsigned char*>(bytes), count > 0 ? static_cast<std::size_t>(count) : 0);
  mbedtls_sha1_finish_ret(&context, digest);
  mbedtls_sha1_free(&context);
}

std::tm GetUtcTime(int64_t timeValue) {
  const std::time_t t = static_cast<std::time_t>(timeValue);
  std::tm broken{};
  // gmtime_r fills the local struct, where gmtime would share one static buffer between threads.
  gmtime_r(&t, &broken);
  return broken;
}

// Reads the fields in the local time zone, unlike ParseHttpDate. mktime normalises the struct it
// gets, which here is only the parameter's own copy.
int64_t MakeTimeValue(std::tm localTime) { return static_cast<int64_t>(std::mktime(&localTime)); }

int FormatHttpDate(int64_t timeValue, char* output) {
  const std::tm t = GetUtcTime(timeValue);
  // 29 characters and the terminator fill the 30 bytes exactly: 86400 gives "Fri, 02 Jan 1970
  // 00:00:00 GMT".
  return std::snprintf(output, 30, "%s, %02d %s %04d %02d:%02d:%02d GMT", net_text_detail::kDays[t.tm_wday % 7],
                       t.tm_mday, net_text_detail::kMonths[t.tm_mon % 12], (t.tm_year + 1900) % 10000, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

std::string FormatHttpDate(int64_t timeValue) {
  char text[32];
  const int length = FormatHttpDate(timeValue, text);
  return std::string(text, static_cast<std::size_t>(length));
}

int64_t ParseHttpDate(const char* text) {
  // Compiled once, on the first call, as building a regex is costly.
  static const std::regex pattern(
      R"(([A-Z][a-z]+), (\d{1,2}) ([A-Z][a-z]+) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT)");
  std::cmatch match;
  if (text == nullptr || !std::regex_search(text, match, pattern)) return 0;
  std::tm t{};
  for (int i = 0; i < 7; ++i)
    if (match.str(1) == net_text_detail::kDays[i]) t.tm_wday = i;
  for (int i = 0; i < 12; ++i)
    if (match.str(3) == net_text_detail::kMonths[i]) t.tm_mon = i;
  t.tm_mday = net_text_detail::ReadDecimal(match.str(2));
  // tm_year counts from 1900: "Fri, 02 Jan 1970 00:00:10 GMT" gives year 70, month 0 and day 2,
  // and so 86410.
  t.tm_year = net_text_detail::ReadDecimal(match.str(4)) - 1900;
  t.tm_hour = net_text_detail::ReadDecimal(match.str(5));
  t.tm_min = net_text_detail::ReadDecimal(match.str(6));
  t.tm_sec = net_text_detail::ReadDecimal(match.str(7));
  // The broken-down time is UTC: timegm reads it so whatever the zone and its summer time,
  // where the local conversion corrected by one day's offset is an hour off half the year.
  return static_cast<int64_t>(timegm(&t));
}

bool GetFileTimes(const char* path, int64_t* creation, int64_t* access, int64_t* write) {
  struct statx info {};
  if (path == nullptr || ::statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &info) != 0) return false;
  const auto seconds = [](int64_t value) { return value < 0 ? int64_t{0} : value; };
  // stx_mask tells whether the file system really supplied a birth time; asking for it is no
  // guarantee.
  if (creation != nullptr) *creation = (info.stx_mask & STATX_BTIME) != 0 ? seconds(info.stx_btime.tv_sec) : 0;
  if (access != nullptr) *access = seconds(info.stx_atime.tv_sec);
  if (write != nullptr) *write = seconds(info.stx_mtime.tv_sec);
  return true;
}

bool SetFileTimes(const char* path, int64_t /*creation*/, int64_t access, int64_t write) {
  if (path == nullptr) return false;
  struct timespec times[2];
  // UTIME_OMIT makes utimensat leave that time alone, so either one can be set without reading the
  // other first.
  times[0] = access > 0 ? timespec{static_cast<time_t>(access), 0} : timespec{0, UTIME_OMIT};
  times[1] = write > 0 ? timespec{static_cast<time_t>(write), 0} : timespec{0, UTIME_OMIT};
  if (times[0].tv_nsec == UTIME_OMIT && times[1].tv_nsec == UTIME_OMIT) {
    struct stat info;
    return ::stat(path, &info) == 0;  // nothing to set: true when the file is there
  }
  return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}

// Null gives an empty text; anything else is left to AnsiToUtf8.
std::string Utf8ToAnsi(const char* text) { return text == nullptr ? std::string() : AnsiToUtf8(text); }

}  // namespace pdcvt
