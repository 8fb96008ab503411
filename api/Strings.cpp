/*
 * Carries strings across the C interface: caller text in UTF-8 or UTF-16 becomes a kestor_ustring
 * held behind a PDStringRef, and goes back out as lengths, copied buffers or a comparison. Each
 * exported call does its work inside Run, where the argument checks come first, so a rejected
 * argument leaves the string as it was. One encoder, EncodeUtf8, serves both the length and the
 * conversion, which keeps the two in agreement. A string made by a create call lives until
 * PDStringRelease deletes it.
 */
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "plandrix/PDString.h"

#include <algorithm>
#include <memory>

namespace plandrix::pdapi {

using kestor::utils::kestor_ustring;

namespace strings_detail {

bool IsHigh(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Calls `byte` for each byte of the UTF-8 form.
template <class Sink>
void EncodeUtf8(const kestor_ustring& text, Sink&& byte) {
  // The branches follow the size of the code point: one, two, four or three bytes. The surrogate
  // test has to come before the last branch, which takes whatever is left.
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      byte(static_cast<char>(unit));
    } else if (unit < 0x800) {
      // Two bytes carry 5 and 6 bits: 0x00E9 gives 0xC3 0xA9.
      byte(static_cast<char>(0xC0 | (unit >> 6)));
      byte(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (IsHigh(unit) && i + 1 < n && IsLow(text[i + 1])) {
      // Each surrogate carries 10 bits above 0x10000: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600, written as F0 9F 98 80.
      const uint32_t point = 0x10000 + ((static_cast<uint32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      byte(static_cast<char>(0xF0 | (point >> 18)));
      byte(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      byte(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      byte(static_cast<char>(0x80 | (point & 0x3F)));
      // The low surrogate is already part of the point; without this step it would be encoded a
      // second time as three bytes.
      ++i;
    } else {
      // A surrogate without its partner also lands here and is encoded as it stands, not replaced
      // or rejected: a lone 0xD800 gives ED A0 80.
      byte(static_cast<char>(0xE0 | (unit >> 12)));
      byte(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      byte(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
}

kestor_ustring* StringOf(PDStringRef string) noexcept { return ObjectOf<kestor_ustring>(string); }

// K = min(capacity, length) items copied, the rest of the buffer zeroed; the count receives K.
template <class Unit, class Source>
void CopyOut(const Source& source, std::size_t capacity, Unit* buffer, std::size_t* count) {
  // Capacity 3 with a length of 5 copies 3 items and reports 3; capacity 8 copies 5, zeroes 3 and
  // reports 5. A terminating zero is therefore present only when the capacity exceeds the length,
  // and a short UTF-8 buffer can end in the middle of a character.
  const std::size_t copied = std::min(capacity, source.size());
  for (std::size_t i = 0; i < copied; ++i) buffer[i] = static_cast<Unit>(source[i]);
  std::fill(buffer + copied, buffer + capacity, Unit{0});
  *count = copied;
}

}  // namespace strings_detail

kestor_ustring TextFromUtf8(const char* text) { return kestor_ustring::FromUtf8(text); }

// Reads up to the first zero unit, so the text must be terminated; null gives an empty string.
// Units are copied one by one with no check of surrogate pairs.
kestor_ustring TextFromUtf16(const uint16_t* text) {
  kestor_ustring result;
  if (text == nullptr) return result;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  result.resize(n);
  for (std::size_t i = 0; i < n; ++i) result[i] = static_cast<char16_t>(text[i]);
  return result;
}

// Counts by running the real encoder with a sink that only increments, so the result is exactly
// the size ToUtf8 produces and reserves. The terminator is not counted.
std::size_t Utf8Length(const kestor_ustring& text) noexcept {
  std::size_t bytes = 0;
  strings_detail::EncodeUtf8(text, [&bytes](char) { ++bytes; });
  return bytes;
}

std::string ToUtf8(const kestor_ustring& text) {
  std::string result;
  result.reserve(Utf8Length(text));
  strings_detail::EncodeUtf8(text, [&result](char byte) { result.push_back(byte); });
  return result;
}

// The no-break spaces 0x00A0, 0x2007 and 0x202F are not in the list, so trimming stops at them.
bool IsInterfaceSpace(char16_t unit) noexcept {
  return (unit >= 0x0009 && unit <= 0x000D) || unit == 0x0020 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x2006) || (unit >= 0x2008 && unit <= 0x200A) || unit == 0x2028 ||
         unit == 0x2029 || unit == 0x205F || unit == 0x3000;
}

// Finds the end of the leading run first and erases it in one step. A string of nothing but spaces
// becomes empty.
void TrimLeftSpace(kestor_ustring& text) {
  std::size_t first = 0;
  while (first < text.size() && IsInterfaceSpace(text[first])) ++first;
  text.erase(0, first);
}

void TrimRightSpace(kestor_ustring& text) {
  std::size_t n = text.size();
  while (n > 0 && IsInterfaceSpace(text[n - 1])) --n;
  text.resize(n);
}

}  // namespace plandrix::pdapi

// The exported functions name the frame through this one using-directive inside each body.
#define PD_STRINGS_USE_FRAME   \
  using namespace plandrix::pdapi; \
  using kestor::utils::kestor_ustring; \
  using strings_detail::StringOf

extern "C" {

PDResult PDStringCreate(PDStringRef* string) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckCreate(string);
    string->ptr = new kestor_ustring();
  });
}

PDResult PDStringCreateFromUTF8(PDStringRef* string, const char* text) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckInput(text);
    CheckCreate(string);
    string->ptr = new kestor_ustring(TextFromUtf8(text));
  });
}

PDResult PDStringCreateFromUTF16(PDStringRef* string, const uint16_t* text) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckInput(text);
    CheckCreate(string);
    string->ptr = new kestor_ustring(TextFromUtf16(text));
  });
}

PDResult PDStringRelease(PDStringRef* string) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckRelease(string);
    delete StringOf(*string);
    string->ptr = nullptr;
  });
}

PDResult PDStringGetUTF8Length(PDStringRef string, size_t* length) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckOutput(length);
    *length = Utf8Length(*StringOf(string));
  });
}

// Counts UTF-16 units, so a character stored as a surrogate pair counts as two.
PDResult PDStringGetUTF16Length(PDStringRef string, size_t* length) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckOutput(length);
    *length = StringOf(string)->size();
  });
}

PDResult PDStringGetUTF8(PDStringRef string, size_t capacity, char* buffer, size_t* count) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckOutput(buffer);
    CheckOutput(count);
    // The whole string is converted before the copy, so the capacity and the count are in bytes,
    // not in characters.
    const std::string bytes = ToUtf8(*StringOf(string));
    strings_detail::CopyOut(bytes, capacity, buffer, count);
  });
}

PDResult PDStringGetUTF16(PDStringRef string, size_t capacity, uint16_t* buffer, size_t* count) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckOutput(buffer);
    CheckOutput(count);
    strings_detail::CopyOut(*StringOf(string), capacity, buffer, count);
  });
}

PDResult PDStringSetUTF8(PDStringRef string, const char* text) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckInput(text);
    // The new text is complete before the assignment starts, so a failed conversion leaves the old
    // content in place.
    StringOf(string)->MoveAssign(TextFromUtf8(text));
  });
}

PDResult PDStringSetUTF16(PDStringRef string, const uint16_t* text) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    CheckInput(text);
    StringOf(string)->MoveAssign(TextFromUtf16(text));
  });
}

PDResult PDStringCompare(PDStringRef a, PDStringRef b, int* result) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(a);
    CheckSubject(b);
    CheckOutput(result);
    // Only the sign of the comparison is passed on, so callers can rely on exactly -1, 0 or 1.
    const int order = StringOf(a)->compare(*StringOf(b));
    *result = order < 0 ? -1 : (order > 0 ? 1 : 0);
  });
}

PDResult PDStringTrimLeft(PDStringRef string) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    TrimLeftSpace(*StringOf(string));
  });
}

PDResult PDStringTrimRight(PDStringRef string) {
  PD_STRINGS_USE_FRAME;
  return Run([&] {
    CheckSubject(string);
    TrimRightSpace(*StringOf(string));
  });
}

}  // extern "C"

#undef PD_STRINGS_USE_FRAME
