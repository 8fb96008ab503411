/*
 * Builds the recursive mutex on first use and publishes it through one atomic pointer, so all
 * callers share the same one. Owner and depth change only while the mutex is held, so a relaxed
 * read is enough for a thread to learn whether it is the owner itself.
 */
#include "LazyMutex.h"

#include <new>
#include <system_error>

CLazyMutex::~CLazyMutex() {
  std::recursive_mutex* mutex = m_mutex.load(std::memory_order_acquire);
  if (mutex == nullptr) return;
  if (IsHeldByThisThread()) {
    const int32_t depth = m_depth;
    m_depth = 0;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    for (int32_t i = 0; i < depth; ++i) mutex->unlock();
  }
  delete mutex;
}

std::recursive_mutex* CLazyMutex::Acquire() noexcept {
  std::recursive_mutex* mutex = m_mutex.load(std::memory_order_acquire);
  if (mutex != nullptr) return mutex;
  auto* made = new (std::nothrow) std::recursive_mutex;
  if (made == nullptr) return nullptr;
  // Two threads may make one at once: the first stored wins, the other is freed.
  if (m_mutex.compare_exchange_strong(mutex, made, std::memory_order_acq_rel)) return made;
  // The failed exchange has loaded the winner's pointer into mutex, which is what goes back to the
  // caller.
  delete made;
  return mutex;
}

bool CLazyMutex::Create() { return Acquire() != nullptr; }

bool CLazyMutex::Lock() {
  std::recursive_mutex* mutex = Acquire();
  if (mutex == nullptr) return false;
  try {
    mutex->lock();
  } catch (const std::system_error&) {
    return false;
  }
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++m_depth;
  return true;
}

bool CLazyMutex::Unlock() {
  std::recursive_mutex* mutex = m_mutex.load(std::memory_order_acquire);
  if (mutex == nullptr || !IsHeldByThisThread() || m_depth <= 0) return false;
  // Cleared before unlocking: afterwards the next owner may already have stored its id, and this
  // store would wipe it out.
  if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  mutex->unlock();
  return true;
}
