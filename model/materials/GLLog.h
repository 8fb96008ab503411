#pragma once
// The library's GL log: the process-wide text logger, which writes nothing until a host starts it.
// The first GL line a started logger gets is preceded by a banner line.

#include <cstdarg>

namespace kestor::gl {

inline constexpr const char16_t* kGLLogBanner = u"======== Starting GL ========\n";

// Formats follow kestor_ustring::FormatMessage ("%S" is a narrow text); no line break is added.
void GLLog(const char16_t* format, ...);
void GLLogV(const char16_t* format, va_list arguments);

}  // namespace kestor::gl
