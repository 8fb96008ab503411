#pragma once
// The lock scope around the interface's modifying calls. A host that shares models between
// threads installs a lock provider; without one the scope does nothing.

#include "OperationScope.h"

#include <cstdint>

class CEntity;

namespace plandrix {

class StateLockProvider {
 public:
  virtual ~StateLockProvider() = default;
  virtual void* BeginRead() = 0;
  virtual void EndRead(void* handle) = 0;
  // Must wait until the lock is free.
  virtual void* BeginWrite() = 0;
  virtual void EndWrite(void* handle) = 0;
};

class StateManager {
 public:
  enum Kind : int32_t { kRead = 0, kWrite = 1 };

  // Kind 0 asks the installed provider for the read lock, 1 for the write lock; other kinds and
  // no provider ask nothing.
  explicit StateManager(int32_t kind);
  // Ends the lock with the provider installed now (looked up again, not remembered).
  virtual ~StateManager();
  StateManager(const StateManager&) = delete;
  StateManager& operator=(const StateManager&) = delete;

  // Null removes the provider; the library does not own it. No exported function reaches this.
  static void SetLockProvider(StateLockProvider* provider) noexcept;
  static StateLockProvider* GetLockProvider() noexcept;

 private:
  int32_t m_kind;
  void* m_handle = nullptr;
};

namespace pdapi {

// The scopes of one modifying call, in their order: the write lock first, then the operation,
// closed in reverse.
class ModifyScope {
 public:
  // The operation on the current undo manager.
  explicit ModifyScope(int32_t number) : m_operation(number) {}
  // The operation on the undo manager of the entity's model.
  ModifyScope(int32_t number, const CEntity* entity) : m_operation(OperationScope::ForEntity(number, entity)) {}
  ModifyScope(const ModifyScope&) = delete;
  ModifyScope& operator=(const ModifyScope&) = delete;

 private:
  StateManager m_lock{StateManager::kWrite};
  OperationScope m_operation;
};

}  // namespace pdapi
}  // namespace plandrix
