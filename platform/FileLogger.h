#pragma once
// The process-wide text logger. It writes only between Start and Stop, to a file in the temporary
// folder that it deletes again when stopped or at exit; each call opens and closes the file, so
// the file is complete after every call. Formats follow kestor_ustring::FormatMessage. One thread
// at a time.

#include "UString.h"

#include <cstdarg>
#include <string>

namespace kestor::utils {

// The base of a process-wide object whose pointer is cleared when the object goes.
template <class T>
class Singleton {
 public:
  Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
  virtual ~Singleton() { s_instance = nullptr; }

 protected:
  static inline constinit T* s_instance = nullptr;
};

class CFileLogger : public Singleton<CFileLogger> {
 public:
  ~CFileLogger() override;

  // Created on first use and deleted at exit (which deletes its file).
  static CFileLogger& Instance();

  // LogV on the process-wide logger.
  static void Log(const char16_t* format, ...);
  // The formatted text appended as UTF-8, no line break added; nothing while no file is set.
  void LogV(const char16_t* format, va_list arguments);
  // LogV on this logger.
  void LogMessage(const char16_t* format, ...);

  // Names the file <temporary folder>/<prefix>-<YYYY-MM-DD-hh_mm_ss of local time>.log when no
  // file is set; an existing name stays.
  void Start(const kestor_ustring& prefix);
  // Deletes the file and forgets its name.
  void Stop();
  bool IsActive() const noexcept { return !m_filePath.empty(); }
  kestor_ustring GetFilePath() const { return m_filePath; }

 private:
  CFileLogger() = default;
  // The exit-time function of Instance.
  static void DeleteInstance();

  kestor_ustring m_filePath;
};

// The process-wide logger's file path.
kestor_ustring GetLoggerFilePath();

}  // namespace kestor::utils
