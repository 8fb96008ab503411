#pragma once
// The wide formatter of the library and the rewriting of message formats.
//
// Formats follow the Windows wide printf: "%s" takes a UTF-16 `const char16_t*`, "%S" a narrow
// `const char*` (one byte per unit), "%c" a UTF-16 unit and "%C" a narrow char (both passed as
// int); "%hs"/"%hc" are narrow and "%ls"/"%ws"/"%lc"/"%wc" wide whatever the letter. "%ld",
// "%lu", "%lx" are 32-bit; "%lld", "%I64d", "%zd", "%Id", "%jd", "%td" 64-bit. Arguments may be
// addressed as "%n$" (and widths/precisions as "*n$"), but one format uses either positions
// everywhere or nowhere. Floating conversions (%f %F %e %E %g %G %a %A) are written in the "C"
// locale whatever the process locale. "%n" is refused.

#include "UString.h"

#include <cstdarg>
#include <cstdint>

namespace kestor::utils {

// Formats into `target` and returns its length; on a format error (or a result longer than
// INT32_MAX units) `target` becomes empty and the result is -1. The text ends at the first NUL
// unit the arguments produce. `arguments` is read once.
int32_t FormatWidePositional(kestor_ustring& target, const char16_t* format, va_list arguments);

// "%1".."%9" message placeholders into positional printf form:
// "%1 of %2." -> "%1$s of %2$s.", "%1!d! items" -> "%1$d items"; "%1.5f", "100%%", "%10" stay.
kestor_ustring ConvertMessageFormat(const kestor_ustring& format);
kestor_ustring ConvertMessageFormat(const char16_t* format);  // NUL-terminated; null gives ""
// Quick check before rewriting: false guarantees that ConvertMessageFormat would give the format
// back unchanged (it has no "%1".."%9").
bool NeedsMessageFormatConversion(const char16_t* format) noexcept;
// Every "%" + digit 1-9 + "$" becomes "%".
kestor_ustring RemoveFormatPositions(const kestor_ustring& format);
// The conversion letter after "%" (or after a "%n$" position) swaps between "s" and "S".
kestor_ustring SwapFormatStringKinds(const kestor_ustring& format);

}  // namespace kestor::utils
