/*
 * Passes GL log lines on to the process-wide file logger, putting a banner in front of the first
 * one.
 */
#include "GLLog.h"

#include "FileLogger.h"

namespace kestor::gl {

namespace gl_log_detail {
// Set once the banner reached a started logger.
bool g_bannerWritten = false;
}  // namespace gl_log_detail

void GLLogV(const char16_t* format, va_list arguments) {
  utils::CFileLogger& logger = utils::CFileLogger::Instance();
  if (!logger.IsActive()) return;
  // The inactive check comes first, so lines dropped before the logger starts do not use up the
  // banner.
  if (!gl_log_detail::g_bannerWritten) {
    logger.LogMessage(u"%s", kGLLogBanner);
    gl_log_detail::g_bannerWritten = true;
  }
  logger.LogV(format, arguments);
}

void GLLog(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  GLLogV(format, arguments);
  va_end(arguments);
}

}  // namespace kestor::gl
