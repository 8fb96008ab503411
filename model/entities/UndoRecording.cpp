/*
 * Keeps the process-wide undo state: the current manager, the recording switch and the entity life
 * listener. Recording calls reach the open operation through GetRecordingUndoOperation, which
 * answers null while the switch is off or no manager or operation is there. The save and restore
 * functions work in pairs around a stretch of code, with the caller holding the saved value.
 */
#include "UndoRecording.h"

#include <utility>

namespace {
// The library is single-threaded by contract; these are plain process-wide variables.
CUndoHistory* g_currentUndoManager = nullptr;
using undo_recording_detail::g_lifeListener;
using undo_recording_detail::g_undoRecording;
}  // namespace

IEntityLifeListener* SetEntityLifeListener(IEntityLifeListener* listener) noexcept {
  return std::exchange(g_lifeListener, listener);
}

CUndoHistory* GetCurrentUndoManager() noexcept { return g_currentUndoManager; }
void SetCurrentUndoManager(CUndoHistory* manager) noexcept { g_currentUndoManager = manager; }

CUndoRecorder* GetOpenUndoOperation() noexcept {
  return g_currentUndoManager != nullptr ? g_currentUndoManager->GetOpenOperation() : nullptr;
}

CUndoRecorder* GetRecordingUndoOperation() noexcept {
  return g_undoRecording ? GetOpenUndoOperation() : nullptr;
}

void SaveAndSuspendUndoRecording(uint8_t& saved, bool suspend) noexcept {
  saved = g_undoRecording ? 1 : 0;
  if (suspend) g_undoRecording = false;
}

// Never switches recording off, so suspensions nest: the outer saves 1 and the inner 0, the inner
// restore leaves recording off, and the outer one turns it on again.
void RestoreUndoRecording(uint8_t saved) noexcept {
  if (saved != 0) g_undoRecording = true;
}

void SaveAndEnableUndoRecording(uint8_t& saved) noexcept {
  saved = g_undoRecording ? 1 : 0;
  g_undoRecording = true;
}

void RestoreDisabledUndoRecording(uint8_t saved) noexcept {
  if (saved == 0) g_undoRecording = false;
}

void DisableUndoRecording() noexcept { g_undoRecording = false; }
void EnableUndoRecording() noexcept { g_undoRecording = true; }

// Answers false while recording is suspended, even when the open operation holds a record for the
// entity.
bool IsRecordingUndoFor(const CEntity* entity) noexcept {
  CUndoRecorder* operation = GetRecordingUndoOperation();
  return operation != nullptr && operation->HasRecordFor(entity);
}

bool IsDiscardedInCurrentOperation(const CEntity* entity) noexcept {
  CUndoRecorder* operation = GetRecordingUndoOperation();
  return operation != nullptr && operation->IsDiscarded(entity);
}
