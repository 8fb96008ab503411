/*
 * Implements a UTF-16 string on top of std::u16string, whose buffer is its only state. Incoming
 * UTF-8 meets in AssignUtf8Data, which copies the ASCII start directly and leaves the rest to the
 * converters; ToUtf8 is its mirror. Ordered comparison goes through CompareUnits and equality
 * through EqualUnits, both over the stored length, while CompareNoCase, CompareNoCaseNatural and
 * ToAnsi stop at the first NUL. Searches answer -1 instead of npos, and the signed cutting methods
 * clamp their arguments where Substring throws. Number parsing goes through UTF-8 text and an
 * explicit locale, and formatting replaces the whole text.
 */
#include "UString.h"

#include "CharTables.h"
#include "WideFormat.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace kestor::utils {
namespace {

constexpr const char* kInvalidPosition = "invalid string position";

// Throws before a string would grow beyond its largest length.
void CheckGrowth(const std::u16string& text, std::size_t extra) {
  // Subtracting from the limit, rather than adding to the size, keeps the test itself from
  // wrapping for a huge extra.
  if (extra > text.max_size() - text.size()) throw std::length_error("string too long");
}

// Length of the leading run of bytes below 0x80, eight at a time.
std::size_t AsciiPrefix(const char* p, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // memcpy reads the word without needing p to be aligned.
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // The mask holds the top bit of each byte, so one test covers eight bytes. A hit only says
    // that some byte is 0x80 or above; the byte loop below then finds which one, and also handles
    // the last 0 to 7 bytes.
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Length of the leading run of units below 0x80, four at a time.
std::size_t AsciiPrefix(const char16_t* p, std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Each 16-bit lane of the mask covers bits 7 to 15, which are all clear exactly when the unit
    // is below 0x80. The unit loop below finds the exact place after a hit.
    if (word & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Unit length of NUL-terminated text.
std::size_t UnitLength(const char16_t* p) noexcept { return std::char_traits<char16_t>::length(p); }

// -1, 0, 1 by the first differing unit (unsigned), then by length; four units at a time.
int CompareUnits(const char16_t* a, std::size_t na, const char16_t* b, std::size_t nb) noexcept {
  // Order is by code unit, not by code point: a character outside the 16-bit range starts with a
  // surrogate (0xD800 to 0xDBFF) and so sorts before a unit such as 0xFF21, although its code
  // point is larger.
  const std::size_t n = na < nb ? na : nb;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // Unequal words only end the fast loop. Their integer order depends on the byte order of the
    // machine, so the unit loop has to decide which text is smaller.
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  // One text is a prefix of the other here, so the shorter one is less; "ab" against "abc" gives
  // -1.
  return na < nb ? -1 : na > nb ? 1 : 0;
}

bool EqualUnits(const char16_t* a, std::size_t na, const char16_t* b, std::size_t nb) noexcept {
  // The test for zero length keeps memcmp from being called with a null pointer, which operator==
  // passes on for a null right side.
  return na == nb && (na == 0 || std::memcmp(a, b, na * sizeof(char16_t)) == 0);
}

std::strong_ordering Ordering(int sign) noexcept {
  return sign < 0 ? std::strong_ordering::less : sign > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Reads the decimal run at p (advanced past it); saturates instead of wrapping.
uint64_t ReadNumber(const char16_t*& p) noexcept {
  uint64_t value = 0;
  for (; IsAsciiDigit(*p); ++p) {
    const uint64_t digit = static_cast<uint64_t>(*p - u'0');
    // The bound tells beforehand whether value * 10 + digit would pass UINT64_MAX. With value
    // 1844674407370955161, digit 5 still fits and gives exactly the maximum, while digit 6
    // saturates. Once saturated, the value stays there for the rest of the run, and p still moves
    // past every digit.
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

}  // namespace

// ----- construction and assignment ---------------------------------------------------------------

kestor_ustring& kestor_ustring::operator=(const char16_t* units) {
  // Null clears the text; std::u16string itself must not be given a null pointer.
  if (units == nullptr)
    clear();
  else
    assign(units);
  return *this;
}

kestor_ustring& kestor_ustring::operator=(const std::u16string& units) {
  std::u16string::operator=(units);
  return *this;
}

kestor_ustring& kestor_ustring::operator=(std::u16string&& units) noexcept {
  std::u16string::operator=(std::move(units));
  return *this;
}

kestor_ustring kestor_ustring::FromUtf8(const char* utf8) {
  kestor_ustring result;
  // Null gives the empty text, because AssignUtf8 leaves the fresh result alone.
  result.AssignUtf8(utf8);
  return result;
}

kestor_ustring kestor_ustring::FromUtf8String(const std::string& utf8) {
  kestor_ustring result;
  result.AssignUtf8String(utf8);
  return result;
}

kestor_ustring kestor_ustring::FromUtf8Len(const char* utf8, std::size_t byteCount) {
  kestor_ustring result;
  // The length is given by the caller, so no terminator is needed, and a NUL inside the range does
  // not end the text.
  result.AssignUtf8Data(utf8, byteCount);
  return result;
}

kestor_ustring kestor_ustring::FromWide(const char16_t* units) {
  return units == nullptr ? kestor_ustring() : kestor_ustring(units);
}

kestor_ustring& kestor_ustring::Assign(const kestor_ustring& other) { return *this = other; }

kestor_ustring& kestor_ustring::MoveAssign(kestor_ustring&& other) noexcept { return *this = std::move(other); }

kestor_ustring& kestor_ustring::AssignUtf8(const char* utf8) {
  // Null keeps the current text, unlike a null passed to AssignUtf8Data, which clears it.
  if (utf8 != nullptr) AssignUtf8Data(utf8, std::strlen(utf8));
  return *this;
}

kestor_ustring& kestor_ustring::AssignUtf8String(const std::string& utf8) {
  // The length is taken up to the first NUL, not from utf8.size(), so bytes behind an embedded NUL
  // are left out.
  AssignUtf8Data(utf8.data(), std::char_traits<char>::length(utf8.c_str()));
  return *this;
}

// Works in two passes, counting first and converting second, so the buffer is sized once. For "ab"
// followed by a two-byte character, ascii is 2, the count of the rest is 1, the text is resized to
// 3 units and the converter fills only the last one. The old text is gone in every case, and a
// failed conversion leaves the text empty rather than half written.
UtfConversionResult kestor_ustring::AssignUtf8Data(const char* utf8, std::size_t byteCount) {
  clear();
  if (utf8 == nullptr || byteCount == 0) return UtfConversionResult::Ok;
  const std::size_t ascii = AsciiPrefix(utf8, byteCount);
  std::size_t units = ascii;
  if (ascii < byteCount) {
    const int32_t rest = CountUtf8AsUtf16(utf8 + ascii, utf8 + byteCount, UtfConversionMode::Lenient);
    if (rest < 0) return UtfConversionResult::Ok;  // the whole text is dropped
    units += static_cast<std::size_t>(rest);
  }
  resize(units);
  char16_t* out = data();
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(utf8[i]);
  if (ascii == byteCount) return UtfConversionResult::Ok;
  const char* source = utf8 + ascii;
  char16_t* target = out + ascii;
  const UtfConversionResult result =
      ConvertUtf8ToUtf16(source, utf8 + byteCount, target, out + units, UtfConversionMode::Lenient);
  if (result != UtfConversionResult::Ok) clear();
  return result;
}

kestor_ustring& kestor_ustring::AssignAnsi(const char* narrow) {
  clear();
  if (narrow == nullptr) return *this;
  const std::size_t n = std::strlen(narrow);
  resize(n);
  char16_t* out = data();
  // The cast to unsigned char stops sign extension: where char is signed, byte 0xE9 would
  // otherwise become unit 0xFFE9 instead of 0x00E9.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(narrow[i]);
  return *this;
}

// ----- conversion out -----------------------------------------------------------------------------

std::string kestor_ustring::ToUtf8() const {
  const char16_t* units = data();
  const std::size_t n = size();
  const std::size_t ascii = AsciiPrefix(units, n);
  std::size_t bytes = ascii;
  if (ascii < n) {
    const int32_t rest = CountUtf16AsUtf8(units + ascii, units + n, UtfConversionMode::Lenient);
    if (rest < 0) return {};  // only for texts beyond 2 GiB of UTF-8
    bytes += static_cast<std::size_t>(rest);
  }
  std::string result(bytes, '\0');
  char* out = result.data();
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(units[i]);
  if (ascii < n) {
    const char16_t* source = units + ascii;
    char* target = out + ascii;
    ConvertUtf16ToUtf8(source, units + n, target, out + bytes, UtfConversionMode::Lenient);
  }
  return result;
}

int32_t kestor_ustring::GetUtf8Length() const {
  const std::size_t ascii = AsciiPrefix(data(), size());
  if (ascii == size()) return static_cast<int32_t>(ascii);
  const int32_t rest = CountUtf16AsUtf8(data() + ascii, data() + size(), UtfConversionMode::Lenient);
  // The sum is taken in 64 bits, so a rest that fits an int32_t alone but not together with the
  // ASCII start is reported as -3 instead of overflowing.
  if (rest < 0 || static_cast<uint64_t>(rest) + ascii > INT32_MAX) return -3;
  return static_cast<int32_t>(ascii) + rest;
}

std::string kestor_ustring::ToAnsi() const {
  const std::size_t n = UnitLength(c_str());
  std::string result(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t unit = (*this)[i];
    // One unit that does not fit a byte drops the whole result, so callers get either the complete
    // text or nothing.
    if (unit > 0xFF) return {};
    result[i] = static_cast<char>(unit);
  }
  return result;
}

std::size_t kestor_ustring::CopyTo(char16_t* destination, std::size_t destinationSize, std::size_t maxCount) const {
  // The count is the smallest of the text length, maxCount and destinationSize. No terminator is
  // written; the caller has to use the returned count.
  std::size_t count = size() < maxCount ? size() : maxCount;
  if (count > destinationSize) count = destinationSize;
  if (count != 0) std::char_traits<char16_t>::copy(destination, data(), count);
  return count;
}

char16_t* Utf8ToWideBuffer(const char* utf8, char16_t* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return buffer;
  // Filling the whole buffer with NUL first means that each early return below hands back a valid
  // empty text.
  std::char_traits<char16_t>::assign(buffer, bufferSize, u'\0');
  if (utf8 == nullptr) return buffer;
  const char* end = utf8 + std::strlen(utf8);
  const int32_t units = CountUtf8AsUtf16(utf8, end, UtfConversionMode::Lenient);
  // Using >= keeps one unit for the terminator: 4 units need a buffer of at least 5. Text that
  // does not fit is not cut short; the buffer stays empty.
  if (units < 0 || static_cast<std::size_t>(units) >= bufferSize) return buffer;
  char16_t* target = buffer;
  if (ConvertUtf8ToUtf16(utf8, end, target, buffer + units, UtfConversionMode::Lenient) != UtfConversionResult::Ok)
    std::char_traits<char16_t>::assign(buffer, bufferSize, u'\0');
  return buffer;
}

// ----- access -------------------------------------------------------------------------------------

char16_t& kestor_ustring::At(std::size_t index) {
  // Index size() throws too, so the terminator cannot be reached or overwritten through At.
  if (index >= size()) throw std::out_of_range(kInvalidPosition);
  return data()[index];
}

const char16_t& kestor_ustring::At(std::size_t index) const {
  if (index >= size()) throw std::out_of_range(kInvalidPosition);
  return data()[index];
}

// ----- appending ----------------------------------------------------------------------------------

void kestor_ustring::Reserve(std::size_t units) {
  if (units > max_size()) throw std::length_error("string too long");
  reserve(units);
}

kestor_ustring& kestor_ustring::Append(const kestor_ustring& other) {
  CheckGrowth(*this, other.size());
  append(other);
  return *this;
}

kestor_ustring& kestor_ustring::AppendChar(char16_t unit) {
  CheckGrowth(*this, 1);
  push_back(unit);
  return *this;
}

kestor_ustring& kestor_ustring::AppendWide(const char16_t* units) {
  if (units != nullptr) {
    // The length is measured once and used both for the growth check and for the append. Null
    // appends nothing.
    const std::size_t n = std::char_traits<char16_t>::length(units);
    CheckGrowth(*this, n);
    append(units, n);
  }
  return *this;
}

kestor_ustring WideStringConcatUtf8(const kestor_ustring& left, const char* rightUtf8) {
  kestor_ustring result(left);
  // Null or empty text on the right skips the conversion and gives a plain copy of left.
  if (rightUtf8 != nullptr && *rightUtf8 != '\0') result.Append(kestor_ustring::FromUtf8(rightUtf8));
  return result;
}

kestor_ustring operator+(const kestor_ustring& left, const kestor_ustring& right) {
  // The cast picks the overload for std::u16string; without it this operator would call itself
  // without end.
  return left + static_cast<const std::u16string&>(right);
}

kestor_ustring operator+(kestor_ustring&& left, const kestor_ustring& right) {
  return std::move(left) + static_cast<const std::u16string&>(right);
}

kestor_ustring operator+(const kestor_ustring& left, const std::u16string& right) {
  // The check has to come before the reserve, since it guarantees that the sum of the two sizes
  // does not wrap.
  CheckGrowth(left, right.size());
  kestor_ustring result;
  result.reserve(left.size() + right.size());
  result.append(left).append(right);
  return result;
}

kestor_ustring operator+(kestor_ustring&& left, const std::u16string& right) {
  CheckGrowth(left, right.size());
  // Appends into the buffer of left and moves it on, so a chain such as a + b + c keeps growing
  // one string instead of copying at each step.
  left.append(right);
  return std::move(left);
}

kestor_ustring operator+(const std::u16string& left, const kestor_ustring& right) {
  CheckGrowth(left, right.size());
  kestor_ustring result;
  result.reserve(left.size() + right.size());
  result.append(left).append(right);
  return result;
}

kestor_ustring operator+(const kestor_ustring& left, const char16_t* right) {
  kestor_ustring result(left);
  result.AppendWide(right);
  return result;
}

kestor_ustring operator+(kestor_ustring&& left, const char16_t* right) {
  left.AppendWide(right);
  return std::move(left);
}

kestor_ustring operator+(const char16_t* left, const kestor_ustring& right) {
  kestor_ustring result = left == nullptr ? kestor_ustring() : kestor_ustring(left);
  result.Append(right);
  return result;
}

kestor_ustring operator+(const kestor_ustring& left, char16_t right) {
  kestor_ustring result(left);
  result.AppendChar(right);
  return result;
}

kestor_ustring operator+(kestor_ustring&& left, char16_t right) {
  left.AppendChar(right);
  return std::move(left);
}

kestor_ustring operator+(const kestor_ustring& left, const char* rightUtf8) {
  return WideStringConcatUtf8(left, rightUtf8);
}

kestor_ustring operator+(kestor_ustring&& left, const char* rightUtf8) {
  if (rightUtf8 != nullptr && *rightUtf8 != '\0') left.Append(kestor_ustring::FromUtf8(rightUtf8));
  return std::move(left);
}

std::ostream& operator<<(std::ostream& stream, const kestor_ustring& text) { return stream << text.ToUtf8(); }

// ----- comparison ---------------------------------------------------------------------------------

int kestor_ustring::Compare(const kestor_ustring& other) const noexcept {
  return CompareUnits(data(), size(), other.data(), other.size());
}

bool operator==(const kestor_ustring& left, const kestor_ustring& right) noexcept {
  return EqualUnits(left.data(), left.size(), right.data(), right.size());
}
bool operator==(const kestor_ustring& left, const std::u16string& right) noexcept {
  return EqualUnits(left.data(), left.size(), right.data(), right.size());
}
bool operator==(const kestor_ustring& left, const char16_t* right) noexcept {
  // A null right side counts as the empty text. A non-null one ends at its first NUL, while left
  // counts with its full size, so a left text with an embedded NUL never equals it.
  return EqualUnits(left.data(), left.size(), right, right == nullptr ? 0 : UnitLength(right));
}
std::strong_ordering operator<=>(const kestor_ustring& left, const kestor_ustring& right) noexcept {
  return Ordering(CompareUnits(left.data(), left.size(), right.data(), right.size()));
}
std::strong_ordering operator<=>(const kestor_ustring& left, const std::u16string& right) noexcept {
  return Ordering(CompareUnits(left.data(), left.size(), right.data(), right.size()));
}
std::strong_ordering operator<=>(const kestor_ustring& left, const char16_t* right) noexcept {
  return Ordering(CompareUnits(left.data(), left.size(), right, right == nullptr ? 0 : UnitLength(right)));
}

int kestor_ustring::CompareNoCase(const kestor_ustring& other) const noexcept {
  // Both pointers walk NUL-terminated text, so no lengths are needed: the shorter text reaches its
  // 0 first and compares as less. Texts that differ only behind an embedded NUL compare as equal.
  const char16_t* a = c_str();
  const char16_t* b = other.c_str();
  for (;; ++a, ++b) {
    if (*a == *b) {
      if (*a == 0) return 0;
      continue;
    }
    // Folding is to upper case, which also fixes where the characters between the two letter
    // ranges sort: "a_" comes after "ab", because 0x5F is greater than 0x42 for 'B'.
    const char16_t ua = AsciiToUpper(*a);
    const char16_t ub = AsciiToUpper(*b);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

// Compares like CompareNoCase, but takes runs of digits as numbers. For "file2" and "file10" the
// first four letters match, then 2 and 10 are read as whole numbers and the answer is -1, where a
// unit comparison would put "file10" first.
int kestor_ustring::CompareNoCaseNatural(const kestor_ustring& other) const noexcept {
  const char16_t* a = c_str();
  const char16_t* b = other.c_str();
  for (;;) {
    const char16_t ca = *a;
    const char16_t cb = *b;
    const char16_t ua = AsciiToUpper(ca);
    const char16_t ub = AsciiToUpper(cb);
    const bool da = IsAsciiDigit(ca);
    const bool db = IsAsciiDigit(cb);
    if (ua == ub) {  // ASCII folding leaves surrogates exact
      if (ca == 0) return 0;
      // Equal first digits do not settle a number: "12" and "125" both start with 1, so both runs
      // are read whole. ReadNumber moves a and b past their runs, so the walk goes on behind them.
      // Leading zeros do not count here, so "007" and "07" are equal and 0 does not mean identical
      // texts.
      if (da && db) {
        const uint64_t na = ReadNumber(a);
        const uint64_t nb = ReadNumber(b);
        if (na != nb) return na < nb ? -1 : 1;
      } else {
        ++a;
        ++b;
      }
      continue;
    }
    // A text that has ended shows up here as unit 0, which is less than any other unit.
    if (!da && !db) return ua < ub ? -1 : 1;
    // Digits sort before other characters, so "a1" comes before "ab"; only the end of a text sorts
    // before a digit, so "a1" comes after "a". The next line is the same rule with the sides
    // swapped.
    if (da && !db) return cb == 0 ? 1 : -1;
    if (!da && db) return ca == 0 ? -1 : 1;
    const uint64_t na = ReadNumber(a);
    const uint64_t nb = ReadNumber(b);
    return na < nb ? -1 : na > nb ? 1 : 0;
  }
}

// Compares without building a converted copy: ASCII units are matched directly, and other code
// points are encoded one at a time into a small local buffer. Null counts as the empty text.
bool kestor_ustring::EqualsUtf8(const char* utf8) const noexcept {
  if (utf8 == nullptr) utf8 = "";
  const char16_t* p = data();
  const char16_t* end = p + size();
  while (p < end) {
    const char16_t unit = *p;
    if (unit < 0x80) {
      // A NUL unit can never match: the narrow text ends at its first NUL.
      if (unit == 0 || static_cast<unsigned char>(*utf8) != unit) return false;
      ++p;
      ++utf8;
      continue;
    }
    // Four bytes are enough, as UTF-8 needs no more for one code point and next never reaches
    // beyond one.
    char encoded[4];
    char* encodedEnd = encoded;
    const char16_t* next = p;
    // Code point at p (pairing a surrogate where possible), encoded as ToUtf8 would.
    if (IsHighSurrogateUnit(unit) && p + 1 < end && IsLowSurrogateUnit(p[1])) next = p + 2;
    else next = p + 1;
    const char16_t* source = p;
    // The converter moves encodedEnd past the bytes it wrote, which bounds the loop below.
    ConvertUtf16ToUtf8(source, next, encodedEnd, encoded + 4, UtfConversionMode::Lenient);
    for (const char* e = encoded; e < encodedEnd; ++e, ++utf8)
      if (*utf8 != *e) return false;  // stops at the narrow NUL, encoded bytes are never 0
    p = next;
  }
  // All units matched, so the narrow text must end here as well; "ab" against "abc" fails on the
  // remaining c.
  return *utf8 == '\0';
}

// ----- search -------------------------------------------------------------------------------------

namespace {
inline int64_t Position(std::size_t found) noexcept {
  return found == std::u16string::npos ? -1 : static_cast<int64_t>(found);
}
}  // namespace

int64_t kestor_ustring::Find(const kestor_ustring& sub, std::size_t start) const noexcept {
  // A start beyond the end is not an error for the forward searches; it gives -1, except that find
  // also reports -1 for an empty sub there.
  return Position(find(sub, start));
}
int64_t kestor_ustring::FindChar(char16_t unit, std::size_t start) const noexcept {
  return Position(find(unit, start));
}
int64_t kestor_ustring::ReverseFind(const kestor_ustring& sub, std::size_t start) const noexcept {
  // Here start is the last index at which a match may begin: "abc" in "abcabc" with start 2 gives
  // 0, with start 3 gives 3.
  return Position(rfind(sub, start));
}
int64_t kestor_ustring::FindOneOf(const kestor_ustring& set, std::size_t start) const noexcept {
  return Position(find_first_of(set, start));
}
int64_t kestor_ustring::FindFirstNotOf(const kestor_ustring& set, std::size_t start) const noexcept {
  return Position(find_first_not_of(set, start));
}
int64_t kestor_ustring::FindLastOf(const kestor_ustring& set, std::size_t start) const noexcept {
  return Position(find_last_of(set, start));
}
int64_t kestor_ustring::FindLastNotOf(const kestor_ustring& set, std::size_t start) const noexcept {
  return Position(find_last_not_of(set, start));
}

// ----- substrings ---------------------------------------------------------------------------------

kestor_ustring kestor_ustring::Left(int32_t count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  return kestor_ustring(data(), static_cast<std::size_t>(count));
}

// A negative first is taken as 0 without shortening count, so Mid(-2, 3) of "abcdef" is "abc". The
// 64-bit locals keep the sums free of overflow, and a first beyond the end gives the empty text
// instead of throwing.
kestor_ustring kestor_ustring::Mid(int32_t first, int32_t count) const {
  const int64_t length = GetLength();
  const int64_t from = first < 0 ? 0 : first;
  int64_t n = count < 0 ? 0 : count;
  if (from > length) return {};
  if (n > length - from) n = length - from;
  return kestor_ustring(data() + from, static_cast<std::size_t>(n));
}

kestor_ustring kestor_ustring::MidToEnd(int32_t first) const {
  // Widened before the subtraction, because a very negative first would overflow 32 bits. A rest
  // below 0 is possible when first lies beyond the end, and Mid turns that into the empty text.
  const int64_t rest = static_cast<int64_t>(GetLength()) - first;
  return Mid(first, rest > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rest));
}

kestor_ustring kestor_ustring::Right(int32_t count) const {
  if (count < 0) count = 0;
  if (count >= GetLength()) return *this;
  return kestor_ustring(data() + (size() - static_cast<std::size_t>(count)), static_cast<std::size_t>(count));
}

kestor_ustring kestor_ustring::Substring(std::size_t start, std::size_t count) const {
  // The check must come first, since size() - start would wrap to a huge value for a start beyond
  // the end. A start equal to size() is allowed and gives the empty text.
  if (start > size()) throw std::out_of_range(kInvalidPosition);
  return kestor_ustring(data() + start, std::min(count, size() - start));
}

kestor_ustring kestor_ustring::SpanExcluding(const kestor_ustring& set) const {
  // Keeps the part before the first unit found in set: "key=1" with "=" gives "key". Without such
  // a unit, the whole text is returned.
  const std::size_t end = find_first_of(set);
  return end == npos ? *this : kestor_ustring(data(), end);
}

kestor_ustring kestor_ustring::SpanIncluding(const kestor_ustring& set) const {
  // Keeps the leading run made only of units from set, so "12ab" with "0123456789" gives "12".
  const std::size_t end = find_first_not_of(set);
  return end == npos ? *this : kestor_ustring(data(), end);
}

// ----- modification -------------------------------------------------------------------------------

int32_t kestor_ustring::Replace(const kestor_ustring& oldText, const kestor_ustring& newText) {
  // An empty oldText would match at every position and never move the search on. Equal texts
  // return 0 without counting the matches.
  if (oldText.empty() || oldText == newText) return 0;
  std::size_t found = find(oldText);
  if (found == npos) return 0;
  // The result is built apart from this string, so oldText or newText may be this string itself;
  // both stay unchanged until the swap.
  kestor_ustring result;
  result.reserve(size());
  std::size_t from = 0;
  int32_t count = 0;
  do {
    CheckGrowth(result, found - from + newText.size());
    result.append(data() + from, found - from).append(newText);
    // The search goes on behind the match in the old text, so matches do not overlap and inserted
    // text is not searched again. Replacing "aa" by "b" in "aaa" gives "ba" and a count of 1.
    from = found + oldText.size();
    ++count;
    found = find(oldText, from);
  } while (found != npos);
  result.append(data() + from, size() - from);
  swap(result);
  return count;
}

kestor_ustring& kestor_ustring::TrimLeft() {
  std::size_t i = 0;
  while (i < size() && IsAsciiSpace((*this)[i])) ++i;
  erase(0, i);
  return *this;
}

kestor_ustring& kestor_ustring::TrimRight() {
  std::size_t n = size();
  while (n > 0 && IsAsciiSpace((*this)[n - 1])) --n;
  resize(n);
  return *this;
}

kestor_ustring& kestor_ustring::Trim() { return TrimLeft().TrimRight(); }

kestor_ustring kestor_ustring::Trimmed() const {
  std::size_t first = 0;
  // The two bounds check against each other, so a text of nothing but spaces ends with first equal
  // to last and gives the empty text.
  std::size_t last = size();
  while (first < last && IsAsciiSpace((*this)[first])) ++first;
  while (last > first && IsAsciiSpace((*this)[last - 1])) --last;
  return kestor_ustring(data() + first, last - first);
}

kestor_ustring kestor_ustring::TrimmedLeft() const {
  std::size_t first = 0;
  while (first < size() && IsAsciiSpace((*this)[first])) ++first;
  return kestor_ustring(data() + first, size() - first);
}

kestor_ustring kestor_ustring::TrimmedRight() const {
  std::size_t last = size();
  while (last > 0 && IsAsciiSpace((*this)[last - 1])) --last;
  return kestor_ustring(data(), last);
}

kestor_ustring& kestor_ustring::TrimLeftSet(const kestor_ustring& set) {
  const std::size_t first = find_first_not_of(set);
  // npos means that the text is empty or consists only of units from set, so nothing remains.
  if (first == npos)
    clear();
  else
    erase(0, first);
  return *this;
}

kestor_ustring& kestor_ustring::TrimRightSet(const kestor_ustring& set) {
  const std::size_t last = find_last_not_of(set);
  if (last == npos)
    clear();
  else
    resize(last + 1);
  return *this;
}

kestor_ustring& kestor_ustring::MakeLower() {
  // Each unit is replaced by exactly one unit, so the length stays as it is.
  for (char16_t& unit : *this) unit = AsciiToLower(unit);
  return *this;
}

kestor_ustring& kestor_ustring::MakeUpper() {
  for (char16_t& unit : *this) unit = AsciiToUpper(unit);
  return *this;
}

// ----- tokens -------------------------------------------------------------------------------------

kestor_ustring kestor_ustring::Tokenize(const kestor_ustring& delimiters, int32_t& position) const {
  if (position < 0 || position >= GetLength()) return {};
  const std::size_t first = find_first_not_of(delimiters, static_cast<std::size_t>(position));
  if (first == npos) {
    position = GetLength();
    return {};
  }
  // Without delimiters the rest of the text is returned and position stays put, so a loop that
  // waits for an empty token must not be run with an empty set; Split handles that case before its
  // loop.
  if (delimiters.empty()) return kestor_ustring(data() + first, size() - first);
  const std::size_t end = find_first_of(delimiters, first);
  if (end == npos) {
    position = GetLength();
    return kestor_ustring(data() + first, size() - first);
  }
  position = static_cast<int32_t>(end + 1);
  return kestor_ustring(data() + first, end - first);
}

std::vector<kestor_ustring> kestor_ustring::Split(const kestor_ustring& delimiters) const {
  std::vector<kestor_ustring> tokens;
  if (delimiters.empty()) {  // no delimiter: the text is one token
    if (!empty()) tokens.push_back(*this);
    return tokens;
  }
  int32_t position = 0;
  // An empty token is a reliable end mark, because Tokenize skips empty fields.
  for (kestor_ustring token = Tokenize(delimiters, position); !token.empty(); token = Tokenize(delimiters, position))
    tokens.push_back(std::move(token));
  return tokens;
}

// ----- numbers ------------------------------------------------------------------------------------

bool kestor_ustring::IsDouble() const {
  const std::string text = ToUtf8();
  char* end = nullptr;
  // strtod_l leaves end at the first byte it cannot use, and the text passes when that is the
  // terminator: "1.5" passes, "1.5x" does not. The explicit locale keeps the answer independent of
  // the global one.
  strtod_l(text.c_str(), &end, CLocale());
  return *end == '\0';
}

bool kestor_ustring::IsLong() const {
  const std::string text = ToUtf8();
  char* end = nullptr;
  // Only the shape of the text is tested, not whether the number fits 32 bits; ToLong clamps those
  // that do not.
  strtol_l(text.c_str(), &end, 10, CLocale());
  return *end == '\0';
}

bool kestor_ustring::IsULong() const {
  const std::string text = ToUtf8();
  char* end = nullptr;
  strtoul_l(text.c_str(), &end, 10, CLocale());
  return *end == '\0';
}

// The temporary UTF-8 string lives until the call has returned. Trailing text is ignored, and text
// without a leading number gives 0.
double kestor_ustring::ToDouble() const { return strtod_l(ToUtf8().c_str(), nullptr, CLocale()); }

float kestor_ustring::ToFloat() const {
  const double value = ToDouble();
  // Out of float range is undefined for a plain conversion; the hardware answer is infinity.
  if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return value < 0 ? -HUGE_VALF : HUGE_VALF;
  return static_cast<float>(value);
}

int32_t kestor_ustring::ToLong() const {
  // A 32-bit long saturates on overflow.
  const long long value = strtoll_l(ToUtf8().c_str(), nullptr, 10, CLocale());
  // Parsing in 64 bits lets the clamp see the real value: "3000000000" gives 2147483647. Numbers
  // beyond 64 bits are already saturated by strtoll_l and clamp the same way.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// ----- formatting ---------------------------------------------------------------------------------

void kestor_ustring::FormatMessage(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormatMessageV(format, arguments);
  va_end(arguments);
}

void kestor_ustring::FormatMessageV(const char16_t* format, va_list arguments) {
  // A null or empty format leaves the current text as it is rather than clearing it.
  if (format == nullptr || *format == u'\0') return;
  // The formatter writes a new text, so the format (or an argument) may be this string itself.
  if (!NeedsMessageFormatConversion(format)) {
    FormatWidePositional(*this, format, arguments);
    return;
  }
  // Held in a local so that the converted format outlives the formatter call that reads it.
  const kestor_ustring positional = ConvertMessageFormat(format);
  FormatWidePositional(*this, positional.c_str(), arguments);
}

}  // namespace kestor::utils
