#pragma once
// What the content layers need of undo: the process-wide recording switch, the current undo
// manager and the recording calls of its open operation. The undo manager and its operations
// live with the model document, above this layer; they implement these two interfaces.

#include <cstdint>

class CEntity;
class IEntityContainer;

// The recording side of an open undo operation.
class CUndoRecorder {
 public:
  virtual ~CUndoRecorder() = default;
  // Called by the CEntity constructor before the entity has its id or any subclass part.
  virtual void RecordCreate(CEntity* entity) = 0;
  // The first change within the operation fixes the saved state (a clone when `takeClone`).
  virtual void RecordChange(CEntity* entity, bool takeClone) = 0;
  // Takes the entity: holds it destroyed, or deletes it when this operation created it.
  virtual bool RecordErase(CEntity* entity) = 0;
  virtual void RecordAdd(CEntity* entity, IEntityContainer* container) = 0;
  virtual void RecordRemove(CEntity* entity, IEntityContainer* container) = 0;
  virtual bool HasRecordFor(const CEntity* entity) const = 0;
  // Created and erased within this operation.
  virtual bool IsDiscarded(const CEntity* entity) const = 0;
};

// Hears the entities that the undo manager's operations erase, as they are erased.
class IErasureListener {
 public:
  virtual void OnErased(CEntity* entity) = 0;

 protected:
  ~IErasureListener() = default;
};

// Hears every entity made (by its default constructor) and destroyed while it is installed,
// whether recording is on or not: a routine that builds, with recording suspended, what an
// operation must own afterwards learns what it made and what of it is left.
class IEntityLifeListener {
 public:
  virtual void OnEntityMade(CEntity* entity) = 0;
  virtual void OnEntityDestroyed(const CEntity* entity) noexcept = 0;

 protected:
  ~IEntityLifeListener() = default;
};

namespace undo_recording_detail {
inline IEntityLifeListener* g_lifeListener = nullptr;
}  // namespace undo_recording_detail
// Installs the listener (null: none) and returns the one installed before.
IEntityLifeListener* SetEntityLifeListener(IEntityLifeListener* listener) noexcept;
// Inline: every entity made and destroyed asks it.
inline IEntityLifeListener* GetEntityLifeListener() noexcept { return undo_recording_detail::g_lifeListener; }

// The undo manager as the content layers see it.
class CUndoHistory {
 public:
  virtual ~CUndoHistory() = default;
  // Null when no operation is open.
  virtual CUndoRecorder* GetOpenOperation() const = 0;
  // Among the manager's change listeners until removed; the manager does not own it.
  virtual void AddErasureListener(IErasureListener* listener) = 0;
  virtual void RemoveErasureListener(IErasureListener* listener) = 0;
};

// Process-wide current undo manager (not owned); null when none.
CUndoHistory* GetCurrentUndoManager() noexcept;
void SetCurrentUndoManager(CUndoHistory* manager) noexcept;

// The open operation of the current undo manager, whether or not recording is on.
CUndoRecorder* GetOpenUndoOperation() noexcept;
// The open operation while recording is on; null otherwise. Every recording call goes through it.
CUndoRecorder* GetRecordingUndoOperation() noexcept;

// The process-wide recording switch, initially on. Inline: every entity change asks it.
namespace undo_recording_detail {
inline bool g_undoRecording = true;
}  // namespace undo_recording_detail
inline bool IsUndoRecordingOn() noexcept { return undo_recording_detail::g_undoRecording; }
// Stores the switch in `saved`; switches recording off when `suspend`.
void SaveAndSuspendUndoRecording(uint8_t& saved, bool suspend) noexcept;
// Switches recording on when `saved` says it was on; otherwise leaves it.
void RestoreUndoRecording(uint8_t saved) noexcept;
// Stores the switch in `saved` and switches recording on.
void SaveAndEnableUndoRecording(uint8_t& saved) noexcept;
// Switches recording off when `saved` says it was off; otherwise leaves it.
void RestoreDisabledUndoRecording(uint8_t saved) noexcept;
void DisableUndoRecording() noexcept;
void EnableUndoRecording() noexcept;

// While recording, the open operation already holds an undo record for the entity.
bool IsRecordingUndoFor(const CEntity* entity) noexcept;
// While recording, the open operation created and erased the entity.
bool IsDiscardedInCurrentOperation(const CEntity* entity) noexcept;

// Suspends recording for a scope and restores it afterwards.
class UndoRecordingSuspendScope {
 public:
  UndoRecordingSuspendScope() noexcept { SaveAndSuspendUndoRecording(m_saved, true); }
  ~UndoRecordingSuspendScope() { RestoreUndoRecording(m_saved); }
  UndoRecordingSuspendScope(const UndoRecordingSuspendScope&) = delete;
  UndoRecordingSuspendScope& operator=(const UndoRecordingSuspendScope&) = delete;

 private:
  uint8_t m_saved = 0;
};
