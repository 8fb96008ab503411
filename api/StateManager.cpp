#include "StateManager.h"

namespace plandrix {

namespace state_manager_detail {
StateLockProvider* g_lockProvider = nullptr;
}  // namespace state_manager_detail

StateManager::StateManager(int32_t kind) : m_kind(kind) {
  StateLockProvider* provider = state_manager_detail::g_lockProvider;
  if (provider == nullptr) return;
  if (kind == kRead) {
    m_handle = provider->BeginRead();
  } else if (kind == kWrite) {
    m_handle = provider->BeginWrite();
  }
}

StateManager::~StateManager() {
  // A host may replace the provider while a call runs; the one in force now ends the lock.
  StateLockProvider* provider = state_manager_detail::g_lockProvider;
  if (provider != nullptr) {
    if (m_kind == kRead) {
      provider->EndRead(m_handle);
    } else if (m_kind == kWrite) {
      provider->EndWrite(m_handle);
    }
  }
  m_handle = nullptr;
}

void StateManager::SetLockProvider(StateLockProvider* provider) noexcept {
  state_manager_detail::g_lockProvider = provider;
}

StateLockProvider* StateManager::GetLockProvider() noexcept { return state_manager_detail::g_lockProvider; }

}  // namespace plandrix
