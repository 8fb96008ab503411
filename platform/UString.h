#pragma once
// kestor_ustring: the library's text type. A std::u16string of UTF-16 units (lengths and positions
// count units) that converts at its edges: from and to UTF-8 (lenient: ill-formed input drops the
// whole text, unpaired surrogates survive a round trip), from and to narrow "C locale" text (one
// byte per unit U+0000..U+00FF) and from raw UTF-16 without any check.
//
// The special members stand for the plain construction operations: the default constructor is
// ConstructEmpty, the copy and move constructors CopyConstruct and MoveConstruct.

#include "Unicode.h"

#include <cstdarg>
#include <cstddef>
#include <compare>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace kestor::utils {

class kestor_ustring : public std::u16string {
 public:
  // Every constructor of the standard string (units, counts, iterator ranges ...).
  using std::u16string::basic_string;

  kestor_ustring() noexcept = default;
  kestor_ustring(const kestor_ustring&) = default;
  kestor_ustring(kestor_ustring&&) noexcept = default;
  kestor_ustring& operator=(const kestor_ustring&) = default;
  kestor_ustring& operator=(kestor_ustring&&) noexcept = default;
  ~kestor_ustring() = default;

  // NUL-terminated UTF-8 (how literals become strings); a null pointer gives the empty string.
  kestor_ustring(const char* utf8) { AssignUtf8(utf8); }  // NOLINT: implicit on purpose
  kestor_ustring(const std::u16string& units) : std::u16string(units) {}
  kestor_ustring(std::u16string&& units) noexcept : std::u16string(std::move(units)) {}

  kestor_ustring& operator=(const char* utf8) { return AssignUtf8(utf8); }
  kestor_ustring& operator=(const char16_t* units);
  kestor_ustring& operator=(const std::u16string& units);
  kestor_ustring& operator=(std::u16string&& units) noexcept;

  // --- construction and assignment ------------------------------------------------------------
  static kestor_ustring FromUtf8(const char* utf8);
  // Bytes up to the first NUL of the standard string.
  static kestor_ustring FromUtf8String(const std::string& utf8);
  // Exactly `byteCount` bytes; a NUL byte becomes a U+0000 unit.
  static kestor_ustring FromUtf8Len(const char* utf8, std::size_t byteCount);
  // Units up to the NUL, unchecked; a null pointer gives the empty string.
  static kestor_ustring FromWide(const char16_t* units);

  kestor_ustring& Assign(const kestor_ustring& other);
  kestor_ustring& MoveAssign(kestor_ustring&& other) noexcept;
  // A null pointer leaves the string unchanged.
  kestor_ustring& AssignUtf8(const char* utf8);
  kestor_ustring& AssignUtf8String(const std::string& utf8);
  // The worker of all UTF-8 input. Ill-formed or cut-off text makes the string empty.
  // Returns Ok (also for empty or dropped text) or the converter's code.
  UtfConversionResult AssignUtf8Data(const char* utf8, std::size_t byteCount);
  // Narrow text, one byte per unit; a null pointer gives the empty string.
  kestor_ustring& AssignAnsi(const char* narrow);

  // --- conversion out -------------------------------------------------------------------------
  std::string ToUtf8() const;
  int32_t GetUtf8Length() const;
  // Units up to the first NUL, one byte each; the empty string when a unit is above 0xFF.
  std::string ToAnsi() const;
  // Copies min(length, maxCount, destinationSize) units, no terminator; returns the count.
  std::size_t CopyTo(char16_t* destination, std::size_t destinationSize, std::size_t maxCount) const;

  // --- access and size ------------------------------------------------------------------------
  int32_t GetLength() const noexcept { return static_cast<int32_t>(size()); }
  bool IsEmpty() const noexcept { return empty(); }
  // Length 0, capacity kept.
  void Empty() noexcept { clear(); }
  // Unchecked: the index must be below the length.
  char16_t& ElementAt(std::size_t index) noexcept { return data()[index]; }
  const char16_t& ElementAtConst(std::size_t index) const noexcept { return data()[index]; }
  // Checked: throws std::out_of_range("invalid string position"). Growing past max_size() in the
  // operations below throws std::length_error("string too long").
  char16_t& At(std::size_t index);
  const char16_t& At(std::size_t index) const;
  void Swap(kestor_ustring& other) noexcept { swap(other); }
  void Reserve(std::size_t units);

  // --- appending ------------------------------------------------------------------------------
  kestor_ustring& Append(const kestor_ustring& other);
  kestor_ustring& AppendChar(char16_t unit);
  kestor_ustring& AppendWide(const char16_t* units);  // NUL-terminated; null appends nothing

  // --- comparison (-1, 0, 1) ------------------------------------------------------------------
  // Unit by unit as unsigned 16-bit numbers; a prefix sorts first.
  int Compare(const kestor_ustring& other) const noexcept;
  // Up to the first NUL, ASCII case folded, surrogates compared exactly.
  int CompareNoCase(const kestor_ustring& other) const noexcept;
  // CompareNoCase with runs of "0".."9" compared as numbers ("a9" < "a10").
  int CompareNoCaseNatural(const kestor_ustring& other) const noexcept;
  // The UTF-8 form equals the bytes of `utf8` up to its NUL (a null pointer counts as "").
  bool EqualsUtf8(const char* utf8) const noexcept;
  bool DiffersFromUtf8(const char* utf8) const noexcept { return !EqualsUtf8(utf8); }

  // --- search: positions in, -1 or the position out ------------------------------------------
  int64_t Find(const kestor_ustring& sub, std::size_t start = 0) const noexcept;
  int64_t FindChar(char16_t unit, std::size_t start = 0) const noexcept;
  int64_t ReverseFind(const kestor_ustring& sub, std::size_t start = npos) const noexcept;
  int64_t FindOneOf(const kestor_ustring& set, std::size_t start = 0) const noexcept;
  int64_t FindFirstNotOf(const kestor_ustring& set, std::size_t start = 0) const noexcept;
  int64_t FindLastOf(const kestor_ustring& set, std::size_t start = npos) const noexcept;
  int64_t FindLastNotOf(const kestor_ustring& set, std::size_t start = npos) const noexcept;

  // --- substrings (new strings) ---------------------------------------------------------------
  kestor_ustring Left(int32_t count) const;
  kestor_ustring Mid(int32_t first, int32_t count) const;
  kestor_ustring MidToEnd(int32_t first) const;
  kestor_ustring Right(int32_t count) const;
  // std::substr; a start past the length throws std::out_of_range("invalid string position").
  kestor_ustring Substring(std::size_t start, std::size_t count = npos) const;
  kestor_ustring SpanExcluding(const kestor_ustring& set) const;
  kestor_ustring SpanIncluding(const kestor_ustring& set) const;

  // --- modification ---------------------------------------------------------------------------
  // Case-sensitive, left to right, non-overlapping; returns the number of replacements.
  int32_t Replace(const kestor_ustring& oldText, const kestor_ustring& newText);
  kestor_ustring& TrimLeft();
  kestor_ustring& TrimRight();
  kestor_ustring& Trim();
  kestor_ustring Trimmed() const;
  kestor_ustring TrimmedLeft() const;
  kestor_ustring TrimmedRight() const;
  kestor_ustring& TrimLeftSet(const kestor_ustring& set);
  kestor_ustring& TrimRightSet(const kestor_ustring& set);
  // ASCII case mapping; surrogate units stay as they are.
  kestor_ustring& MakeLower();
  kestor_ustring& MakeUpper();

  // --- tokens and numbers ---------------------------------------------------------------------
  // Skips delimiters from `position`, returns the run up to the next delimiter and moves
  // `position` past that delimiter (or to the length). A position outside the text gives "" and
  // stays; when only delimiters remain, "" and the length.
  kestor_ustring Tokenize(const kestor_ustring& delimiters, int32_t& position) const;
  // Non-empty tokens in order.
  std::vector<kestor_ustring> Split(const kestor_ustring& delimiters) const;
  // Whole text parses as a number ("." always the decimal separator); "" counts as a number.
  bool IsDouble() const;
  bool IsLong() const;
  bool IsULong() const;
  double ToDouble() const;
  float ToFloat() const;
  int32_t ToLong() const;
  int32_t ToInt() const { return ToLong(); }

  // --- formatting -----------------------------------------------------------------------------
  // Formats with Windows meanings ("%s" UTF-16 const char16_t*, "%S" narrow, "%ld" 32-bit,
  // "%n$" positions); "%1".."%9" placeholders are rewritten first. An empty (or null) format
  // leaves the string unchanged; a format error makes it empty.
  void FormatMessage(const char16_t* format, ...);
  void FormatMessageV(const char16_t* format, va_list arguments);
};

// Unit comparisons, faster than the standard string's unit-by-unit loop; the overloads for
// char16_t literals and std::u16string keep mixed comparisons unambiguous.
bool operator==(const kestor_ustring& left, const kestor_ustring& right) noexcept;
bool operator==(const kestor_ustring& left, const std::u16string& right) noexcept;
bool operator==(const kestor_ustring& left, const char16_t* right) noexcept;
std::strong_ordering operator<=>(const kestor_ustring& left, const kestor_ustring& right) noexcept;
std::strong_ordering operator<=>(const kestor_ustring& left, const std::u16string& right) noexcept;
std::strong_ordering operator<=>(const kestor_ustring& left, const char16_t* right) noexcept;

// UTF-8 comparison of a string with narrow text: s == "abc".
inline bool operator==(const kestor_ustring& left, const char* rightUtf8) noexcept {
  return left.EqualsUtf8(rightUtf8);
}

// Concatenation keeps the type.
kestor_ustring operator+(const kestor_ustring& left, const kestor_ustring& right);
kestor_ustring operator+(kestor_ustring&& left, const kestor_ustring& right);
kestor_ustring operator+(const kestor_ustring& left, const char16_t* right);
kestor_ustring operator+(kestor_ustring&& left, const char16_t* right);
kestor_ustring operator+(const char16_t* left, const kestor_ustring& right);
kestor_ustring operator+(const kestor_ustring& left, const std::u16string& right);
kestor_ustring operator+(kestor_ustring&& left, const std::u16string& right);
kestor_ustring operator+(const std::u16string& left, const kestor_ustring& right);
kestor_ustring operator+(const kestor_ustring& left, char16_t right);
kestor_ustring operator+(kestor_ustring&& left, char16_t right);
// The string followed by the conversion of NUL-terminated UTF-8 text.
kestor_ustring operator+(const kestor_ustring& left, const char* rightUtf8);
kestor_ustring operator+(kestor_ustring&& left, const char* rightUtf8);
kestor_ustring WideStringConcatUtf8(const kestor_ustring& left, const char* rightUtf8);

// Zeroes the whole buffer, then converts only well-formed text whose UTF-16 length leaves room
// for the terminator; returns `buffer`.
char16_t* Utf8ToWideBuffer(const char* utf8, char16_t* buffer, std::size_t bufferSize);

// Writes the UTF-8 form (for logs and test output).
std::ostream& operator<<(std::ostream& stream, const kestor_ustring& text);

}  // namespace kestor::utils

template <>
struct std::hash<kestor::utils::kestor_ustring> {
  std::size_t operator()(const kestor::utils::kestor_ustring& text) const noexcept {
    return std::hash<std::u16string>{}(text);
  }
};
