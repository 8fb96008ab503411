#pragma once
// Text at the interface's edge: UTF-8 arguments in, UTF-8 and UTF-16 copies out, and the white
// space of the string functions.

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plandrix::pdapi {

// A NUL-terminated UTF-8 argument; ill-formed or truncated text gives the empty string.
kestor::utils::kestor_ustring TextFromUtf8(const char* text);
// The units up to the first zero unit, as they are.
kestor::utils::kestor_ustring TextFromUtf16(const uint16_t* text);

// The UTF-8 form: a surrogate pair becomes one 4-byte sequence, every other unit (a lone
// surrogate too) is encoded by its value. Never fails but for memory.
std::size_t Utf8Length(const kestor::utils::kestor_ustring& text) noexcept;
std::string ToUtf8(const kestor::utils::kestor_ustring& text);

// One fixed table, independent of the process locale (a host may change it).
bool IsInterfaceSpace(char16_t unit) noexcept;
void TrimLeftSpace(kestor::utils::kestor_ustring& text);
void TrimRightSpace(kestor::utils::kestor_ustring& text);

}  // namespace plandrix::pdapi
