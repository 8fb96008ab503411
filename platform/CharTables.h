#pragma once
// Character classes and case mapping of the "C" locale, as our own ASCII tables, so that the
// results never depend on the process locale. Also the one "C" locale_t for number parsing and
// formatting with the *_l functions.

#include <clocale>
#include <cstdint>

#include <locale.h>

namespace kestor::utils {

constexpr bool IsSurrogateUnit(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDFFF; }
constexpr bool IsHighSurrogateUnit(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogateUnit(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// White space of the "C" locale: tab, line feed, vertical tab, form feed, carriage return, space.
constexpr bool IsAsciiSpace(char32_t unit) noexcept { return unit == 0x20 || (unit >= 0x09 && unit <= 0x0D); }
constexpr bool IsAsciiDigit(char32_t unit) noexcept { return unit >= u'0' && unit <= u'9'; }

constexpr char16_t AsciiToUpper(char16_t unit) noexcept {
  return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}
constexpr char16_t AsciiToLower(char16_t unit) noexcept {
  return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit;
}

// The "C" locale, created once for the process; never freed.
locale_t CLocale() noexcept;

}  // namespace kestor::utils
