#pragma once
// The user's language and number conventions, as the Windows design asks for them.

#include <cstdint>
#include <string>

namespace kestor::host {

// Windows language id of the user's message language: primary language in the low 10 bits,
// sublanguage in the upper 6. 0 (neutral) for the "C"/"POSIX" locale or a language we cannot map.
uint16_t GetUserDefaultLangId();

// Decimal point of the user's default locale as UTF-8 ("." of "C" when that locale cannot be made).
std::string QueryUserDecimalPoint();

// The user's list separator, or 0 when the system keeps none (glibc locales have no such item).
char16_t QueryUserListSeparator();

// strtod in the user's default locale: the value and the number of bytes consumed (0 when
// nothing reads as a number). A user locale that cannot be made reads as "C".
double ParseDoubleInUserLocale(const char* utf8, std::size_t& consumed);

}  // namespace kestor::host
