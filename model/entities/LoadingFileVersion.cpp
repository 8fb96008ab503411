/*
 * Keeps one global version record, handed out by reference; a scope object saves the record it
 * finds, sets its own and restores it when destroyed, so scopes can nest.
 */
#include "LoadingFileVersion.h"

namespace {
kestor::mfc::CVersionInfo g_loadingVersion;
}  // namespace

const kestor::mfc::CVersionInfo& GetLoadingFileVersion() noexcept { return g_loadingVersion; }

void SetLoadingFileVersion(const kestor::mfc::CVersionInfo& version) noexcept { g_loadingVersion = version; }

LoadingFileVersionScope::LoadingFileVersionScope(const kestor::mfc::CVersionInfo& version) noexcept
    : m_previous(g_loadingVersion) {
  g_loadingVersion = version;
}

LoadingFileVersionScope::~LoadingFileVersionScope() { g_loadingVersion = m_previous; }
