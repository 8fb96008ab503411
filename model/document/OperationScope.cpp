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
      const uint32_t flags = silent ? kCommitNoChangeBroadcast | kCommitKeepEmpty : kCommitKeepEmpty;
      try {
        m_manager->Commit(flags, silent);
      } catch (...) {
        // Nothing may leave a destructor. A listener that failed on the changes left the operation
        // open: it is closed without broadcasts, so that no later scope finds it open.
        try {
          if (m_manager->GetCurrentOperation() != nullptr) {
            m_manager->Commit(flags | kCommitNoChangeBroadcast | kCommitNoEndBroadcast, true);
          }
        } catch (...) {
        }
      }
    }
  }
  SetCurrentUndoManager(m_previousManager);
}
