#pragma once
// CLazyMutex: a recursive lock that is made on first use, so that the many scenes of a model that
// are never locked cost no mutex. It knows its owning thread and depth, so that unlocking a lock
// this thread does not hold answers false instead of corrupting the mutex.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CLazyMutex {
 public:
  CLazyMutex() noexcept = default;
  CLazyMutex(const CLazyMutex&) = delete;
  CLazyMutex& operator=(const CLazyMutex&) = delete;
  // Releases what this thread still holds, then frees the mutex; a lock held by another thread
  // is never released from here.
  ~CLazyMutex();

  // Makes the mutex when needed, then waits for it; false when it cannot be made.
  bool Lock();
  // False when the mutex was never made or this thread does not hold it.
  bool Unlock();
  // Makes the mutex without waiting for it; false when it cannot be made.
  bool Create();

  bool IsCreated() const noexcept { return m_mutex.load(std::memory_order_acquire) != nullptr; }
  // Whether the calling thread holds the lock.
  bool IsHeldByThisThread() const noexcept {
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }

 private:
  std::recursive_mutex* Acquire() noexcept;

  std::atomic<std::recursive_mutex*> m_mutex{nullptr};
  std::atomic<std::thread::id> m_owner{};
  // Written only by the owning thread while it holds the mutex.
  int32_t m_depth = 0;
};
