#include "FileLogger.h"

#include "DateTime.h"
#include "DebugOutput.h"
#include "FileSystem.h"
#include "Path.h"

#include <cstdlib>
#include <ctime>

namespace kestor::utils {

CFileLogger::~CFileLogger() {
  if (!m_filePath.empty()) DeleteFileAtPath(m_filePath);
  m_filePath.clear();
}

void CFileLogger::DeleteInstance() { delete s_instance; }  // the base destructor clears the pointer

CFileLogger& CFileLogger::Instance() {
  if (s_instance == nullptr) {
    s_instance = new CFileLogger();
    std::atexit(&CFileLogger::DeleteInstance);
  }
  return *s_instance;
}

void CFileLogger::LogV(const char16_t* format, va_list arguments) {
  if (m_filePath.empty()) return;
  kestor_ustring text;
  text.FormatMessageV(format, arguments);
  // A known name in the shared temporary folder: opened without following links, owner-only.
  WriteLogFile(m_filePath, text.ToUtf8(), false);
}

void CFileLogger::Log(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Instance().LogV(format, arguments);
  va_end(arguments);
}

void CFileLogger::LogMessage(const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  LogV(format, arguments);
  va_end(arguments);
}

void CFileLogger::Start(const kestor_ustring& prefix) {
  if (!m_filePath.empty()) return;
  const kestor_ustring folder = GetTempFolder();
  if (folder.empty()) return;  // never a file relative to the working folder
  // Hours, minutes and seconds joined by "_", so that the name is a plain file name everywhere.
  const std::string stamp = FormatLocalTime(static_cast<int64_t>(std::time(nullptr)), "%Y-%m-%d-%H_%M_%S");
  if (stamp.empty()) return;
  m_filePath = AppendPath(folder, prefix + u"-" + kestor_ustring::FromUtf8String(stamp) + u".log");
}

void CFileLogger::Stop() {
  if (!m_filePath.empty()) DeleteFileAtPath(m_filePath);
  m_filePath.clear();
}

kestor_ustring GetLoggerFilePath() { return CFileLogger::Instance().GetFilePath(); }

}  // namespace kestor::utils
