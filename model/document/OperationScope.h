#pragma once
// The undo operation around one edit of the C interface: opens a "Macro" operation of the given
// number on a manager with nothing open, makes that manager current for the scope and commits at
// the end. With an operation already open it does nothing; without a manager it switches undo
// recording off for the scope.

#include <cstdint>

class CEntity;
class CModelContext;
class CUndoHistory;
class CUndoManager;

// The undo manager of a model document; the model document implements it beside CModelContext.
// A model imported as a component keeps none and answers null.
class IModelUndoManager {
 public:
  virtual CUndoManager* GetUndoManager() const = 0;

 protected:
  ~IModelUndoManager() = default;
};

// The model's own undo manager; null for no model or one that keeps none.
CUndoManager* GetModelUndoManager(const CModelContext* model) noexcept;
// The current undo manager when it is a model's undo manager; null otherwise.
CUndoManager* GetCurrentModelUndoManager() noexcept;

class OperationScope {
 public:
  // On the current undo manager.
  explicit OperationScope(int32_t number);
  // Reopens the last operation when `number` is its id, else starts one.
  OperationScope(CUndoManager* manager, int32_t number);
  // On the undo manager of the entity's model; on the current one when the entity belongs to no
  // model.
  static OperationScope ForEntity(int32_t number, const CEntity* entity);
  // Never opens an operation: switches recording off for the scope unless an operation is open
  // on the current undo manager.
  static OperationScope SuspendUndoOnly();

  // Commits with 0x400 (0x500 without the check for the silent id) what the scope opened, also
  // when recording was off and no operation exists, and puts the previous current manager back.
  // A scope that switched recording off only switches it on again. A listener's exception in the
  // commit stops here: a scope also ends while an exception is on its way.
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

  // The scope started or resumed the operation (with recording off: would have) and commits it.
  bool IsOperationOpened() const noexcept { return m_opened; }
  bool IsRecordingSwitchedOff() const noexcept { return m_recordingSwitchedOff; }

 private:
  struct SuspendOnly {};
  explicit OperationScope(SuspendOnly);
  void SwitchRecordingOff() noexcept;

  bool m_opened = false;
  bool m_recordingSwitchedOff = false;
  int32_t m_number = 0;
  CUndoManager* m_manager = nullptr;
  CUndoHistory* m_previousManager = nullptr;
};
