#pragma once
// The undo operation around one edit of the C interface: opens a "Macro" operation of the given
// number on a manager with nothing open, makes that manager current for the scope and commits at
// the end. With an operation already open it does nothing; without a manager it switches undo
// recording off for the scope.

#include <cstdint>

class CUndoHistory;
class CUndoManager;

class OperationScope {
 public:
  // Reopens the last operation when `number` is its id, else starts one.
  OperationScope(CUndoManager* manager, int32_t number);
  // Commits with 0x400 (0x500 without the check for the silent id) what the scope opened, and
  // puts the previous current manager and the recording switch back. A listener's exception in
  // the commit stops here: a scope also ends while an exception is on its way.
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

  bool IsOperationOpened() const noexcept { return m_opened; }

 private:
  CUndoManager* m_manager = nullptr;
  CUndoHistory* m_previousManager = nullptr;
  bool m_madeCurrent = false;
  bool m_opened = false;
  bool m_recordingSwitchedOff = false;
};
