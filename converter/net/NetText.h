#pragma once
// Text, encoding, date and file-time helpers of the network library. Texts are narrow; a length
// of -1 means up to the terminator. Time values are seconds since 1970-01-01 00:00 UTC.

#include <cstdint>
#include <ctime>
#include <string>

namespace pdcvt {

// %-decodes `length` bytes of `source` into `destination` (room for length + 1) and terminates
// it. A "%" with a non-digit after it is copied with that character; a "%" or "%" and one digit
// at the very end are dropped.
void UrlDecode(const char* source, int32_t length, char* destination);
const char* FindChar(const char* text, int32_t length, char character);
// The first place within the first `length` characters of `text` that holds the whole pattern,
// "A" to "Z" folded to lower case on both sides.
const char* FindTextNoCase(const char* text, const char* pattern, int32_t length);
// -1, 0 or 1 over the first `n` characters, ASCII letters folded, bytes signed.
int CompareNoCaseN(const char* text, const char* name, int32_t n);
// Blanks, tabs, CR and LF off both ends, in place.
void TrimText(char* text);
void TrimText(std::string& text);
// Standard Base64 with padding; `outputLength` is the room in (terminator included) and the
// characters written out. False when the room is too small (the output is then empty).
bool Base64Encode(const void* bytes, int32_t count, char* output, int32_t& outputLength);
std::string Base64Encode(const void* bytes, int32_t count);
void Sha1Digest(const void* bytes, int32_t count, unsigned char digest[20]);

std::tm GetUtcTime(int64_t timeValue);
int64_t MakeTimeValue(std::tm localTime);
// "Thu, 01 Jan 1970 00:00:00 GMT"; returns its length. `output` holds at least 30 bytes.
int FormatHttpDate(int64_t timeValue, char* output);
std::string FormatHttpDate(int64_t timeValue);
// The first date of that form anywhere in `text` as a UTC time value; 0 when there is none.
int64_t ParseHttpDate(const char* text);

// Creation (birth time, 0 when the file system keeps none), access and write times; null
// outputs are skipped. False when the file cannot be read.
bool GetFileTimes(const char* path, int64_t* creation, int64_t* access, int64_t* write);
// Times of 0 or less are left as they are; the creation time cannot be set on this system.
bool SetFileTimes(const char* path, int64_t creation, int64_t access, int64_t write);

// Narrow text is UTF-8: valid text stays, each ill-formed byte becomes "?".
std::string Utf8ToAnsi(const char* text);

}  // namespace pdcvt
