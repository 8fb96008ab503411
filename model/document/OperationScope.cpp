/*
 * Every constructor ends in one of three states: nothing to do, recording switched off, or an
 * operation opened on a manager made current. Two flags record which, and the destructor reverses
 * only that. Scopes therefore nest, but must end in reverse order for the current manager to be
 * restored correctly.
 */
#include "OperationScope.h"

#include "Entity.h"
#include "Localization.h"
#include "ModelContext.h"
#include "UndoManager.h"

CUndoManager* GetModelUndoManager(const CModelContext* model) noexcept {
  // A cast across to a sibling interface; a null model gives null too.
  const auto* owner = dynamic_cast<const IModelUndoManager*>(model);
  return owner != nullptr ? owner->GetUndoManager() : nullptr;
}

CUndoManager* GetCurrentModelUndoManager() noexcept {
  return dynamic_cast<CUndoManager*>(GetCurrentUndoManager());
}

OperationScope::OperationScope(int32_t number) : OperationScope(GetCurrentModelUndoManager(), number) {}

OperationScope::OperationScope(CUndoManager* manager, int32_t number) : m_number(number) {
  if (manager == nullptr) {
    SwitchRecordingOff();
    return;
  }
  // Both flags stay false, so the commit is left to whoever opened the operation.
  if (manager->GetCurrentOperation() != nullptr) return;
  // With recording off neither call opens anything; the scope still commits on the manager.
  const kestor::utils::kestor_ustring name = kestor::utils::GetLocalizedString("Macro");
  if (number == manager->GetLastOperationId()) {
    manager->Open(number, name);
  } else {
    manager->Start(number, name, false, false);
  }
  m_manager = manager;
  m_opened = true;
  m_previousManager = GetCurrentUndoManager();
  SetCurrentUndoManager(manager);
}

OperationScope OperationScope::ForEntity(int32_t number, const CEntity* entity) {
  CModelContext* model = entity != nullptr ? entity->GetModel() : nullptr;
  // Only an entity without a model falls back to the current manager; a model without a manager
  // gets recording switched off.
  if (model == nullptr) return OperationScope(GetCurrentModelUndoManager(), number);
  return OperationScope(GetModelUndoManager(model), number);
}

OperationScope OperationScope::SuspendUndoOnly() { return OperationScope(SuspendOnly{}); }

OperationScope::OperationScope(SuspendOnly) {
  const CUndoHistory* current = GetCurrentUndoManager();
  if (current != nullptr && current->GetOpenOperation() != nullptr) return;
  SwitchRecordingOff();
}

void OperationScope::SwitchRecordingOff() noexcept {
  // When recording is already off the flag stays false, so an inner scope cannot switch it on
  // before the outer one ends.
  if (!IsUndoRecordingOn()) return;
  DisableUndoRecording();
  m_recordingSwitchedOff = true;
}

OperationScope::~OperationScope() {
  if (m_recordingSwitchedOff) {
    EnableUndoRecording();
    return;
  }
  if (!m_opened) return;
  const CUndoOperation* open = m_manager->GetCurrentOperation();
  // The open operation's own id decides; m_number stands in when recording was off and none
  // exists.
  const bool silent = (open != nullptr ? open->GetId() : m_number) == kSilentOperation;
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
  // Reached even when both commits threw.
  SetCurrentUndoManager(m_previousManager);
}
