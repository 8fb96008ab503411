#pragma once
// The version record (major, minor, build) of the model file being read. The model load sets it
// before the parts are read; records whose meaning changed between application versions ask it.

#include "VersionInfo.h"

// Without a file being read: the record of the current version (19.2.222).
const kestor::mfc::CVersionInfo& GetLoadingFileVersion() noexcept;
void SetLoadingFileVersion(const kestor::mfc::CVersionInfo& version) noexcept;

// Sets the record for one load and puts the previous one back when it ends, also on a throw.
class LoadingFileVersionScope {
 public:
  explicit LoadingFileVersionScope(const kestor::mfc::CVersionInfo& version) noexcept;
  ~LoadingFileVersionScope();
  LoadingFileVersionScope(const LoadingFileVersionScope&) = delete;
  LoadingFileVersionScope& operator=(const LoadingFileVersionScope&) = delete;

 private:
  kestor::mfc::CVersionInfo m_previous;
};
