#include "OperationScope.h"

#include "Localization.h"
#include "UndoManager.h"

OperationScope::OperationScope(CUndoManager* manager, int32_t number) {
  if (manager == nullptr) {
    if (IsUndoRecordingOn()) {
      DisableUndoRecording();
      m_recordingSwitchedOff = true;
    }
    return;
  }
  if (manager->GetCurrentOperation() != nullptr) return;
  const kestor::utils::kestor_ustring name = kestor::utils::GetLocalizedString("Macro");
  CUndoOperation* operation = number == manager->GetLastOperationId() ? manager->Open(number, name)
                                                                      : manager->Start(number, name, false, false);
  m_manager = manager;
  m_opened = operation != nullptr;
  m_previousManager = GetCurrentUndoManager();
  SetCurrentUndoManager(manager);
  m_madeCurrent = true;
}

OperationScope::~OperationScope() {
  if (m_recordingSwitchedOff) EnableUndoRecording();
  if (!m_madeCurrent) return;
  if (m_opened) {
    if (const CUndoOperation* open = m_manager->GetCurrentOperation()) {
      const bool silent = open->GetId() == kSilentOperation;
      try {
        m_manager->Commit(silent ? kCommitNoChangeBroadcast | kCommitKeepEmpty : kCommitKeepEmpty, silent);
      } catch (...) {
        // Nothing may leave a destructor; the edit itself has reported or will report.
      }
    }
  }
  SetCurrentUndoManager(m_previousManager);
}
