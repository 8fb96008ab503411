#pragma once
// The undo history of one model: the operation open now, the committed operations that can be
// undone and the undone ones that can be redone, with the model's change listeners. Entities
// record into the open operation of the process-wide current undo manager while recording is on.

#include "DBListener.h"
#include "UString.h"
#include "UndoOperation.h"
#include "UndoRecording.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CPlandrixModel;

// Flag bits of CUndoManager::Commit; the others mean nothing to the manager and are passed on.
enum UndoCommitFlags : uint32_t {
  kCommitNoChangeBroadcast = 0x100,
  kCommitNoEndBroadcast = 0x200,
  // Keeps an empty operation and posts no "API Notification".
  kCommitKeepEmpty = 0x400,
};

// Operation ids with a fixed meaning.
enum UndoOperationId : int32_t {
  kCheckValidityOperation = 1,
  kPurgeOperation = 2,
  kLoadComponentOperation = 30,
  // Model creation, release and filling: no commit or open trace, no "API Notification" on reopen.
  kSilentOperation = 92,
  kMakeModelOriginOperation = 113,
};

// The depth every model's undo manager is built with.
int32_t GetUndoDepthSetting() noexcept;

// The check of the model after a committed operation. The switch is off and nothing in the library
// switches it on; the model document installs the check (this layer cannot reach the model). The
// check answers whether the model is still valid.
using OperationValidityCheck = bool (*)(CUndoOperation& operation);
void SetOperationValidityCheck(OperationValidityCheck check) noexcept;
OperationValidityCheck GetOperationValidityCheck() noexcept;
bool IsPostOperationCheckOn() noexcept;
void SetPostOperationCheckOn(bool on) noexcept;

// Named notifications of the manager, for the host; the data is a pointer to one int32_t code.
inline constexpr const char* kApiNotification = "API Notification";
inline constexpr const char* kUndoNotification = "Undo Notification";
enum ApiNotificationCode : int32_t { kApiOperationBegins = 0, kApiOperationEnds = 1 };
enum UndoNotificationCode : int32_t {
  kUndoNotifyCommitted = 0,
  kUndoNotifyAborted = 1,
  kUndoNotifyUndone = 2,
  kUndoNotifyRedone = 3,
  kUndoNotifyDropped = 4,
};
void PostApiNotification(int32_t code);
void PostUndoNotification(int32_t code);
// The text begins with the whole prefix.
bool TextStartsWith(const char* prefix, const char* text) noexcept;

// The manager's traces through the library's text logger, each by itself.
void TraceUndoStart(const kestor::utils::kestor_ustring& name);
void TraceUndoOpen(const kestor::utils::kestor_ustring& name);
void TraceUndoCommit(int32_t serial);
void TraceUndoTrimmed(int32_t serial);
void TraceUndoAbort();
void TraceUndo(const kestor::utils::kestor_ustring& name);
void TraceRedo(const kestor::utils::kestor_ustring& name);
void TraceFileNew();
void TraceFileSave();

class CUndoManager : public CUndoHistory {
 public:
  CUndoManager(CPlandrixModel* model, int32_t maximumDepth);
  // Stops being the current undo manager, resets, and frees the listener list (not the listeners).
  ~CUndoManager() override;
  CUndoManager(const CUndoManager&) = delete;
  CUndoManager& operator=(const CUndoManager&) = delete;

  CUndoRecorder* GetOpenOperation() const override { return m_current; }
  CUndoOperation* GetCurrentOperation() const noexcept { return m_current; }

  // Deletes the open operation and both stacks; positions and depth back to 0.
  void Reset();

  // --- operations ------------------------------------------------------------------------------
  // Null when recording is off or the depth is 0. A nested start only counts.
  CUndoOperation* Start(int32_t id, const kestor::utils::kestor_ustring& name, bool linkNext, bool linkPrevious);
  // Reopens the last operation when it has this id, else starts one. While an operation with
  // another id is open it counts like a nested start.
  CUndoOperation* Open(int32_t id, const kestor::utils::kestor_ustring& name);
  // Closes the open operation however deep the nesting; the serial of the kept operation, or 0.
  uint32_t Commit(uint32_t flags, bool skipCheck);
  // Only counts down inside a nested start; at depth 0 the operation goes, undone when asked.
  void Abort(uint32_t flags, bool undoChanges);
  void Undo(bool keepForRedo);
  void Redo();
  void UndoCommand();
  void RedoCommand();
  void UndoLinked(bool keepForRedo);
  void ClearUndoStack();
  void ClearRedoStack();
  // Removes it from both stacks, then deletes it.
  void DeleteOperation(CUndoOperation* operation);

  // --- queries ---------------------------------------------------------------------------------
  CUndoOperation* GetLastOperation() const noexcept;
  int32_t GetLastOperationId() const noexcept;
  int32_t GetLastOperationSerial() const noexcept;
  CUndoOperation* GetNextRedoOperation() const noexcept;
  int32_t GetNextRedoId() const noexcept;
  int32_t GetNextRedoSerial() const noexcept;
  bool HasUndo() const noexcept { return !m_undoStack.empty(); }
  bool HasRedo() const noexcept { return !m_redoStack.empty(); }
  // The operation that UndoCommand reaches last; null when the stack is empty.
  CUndoOperation* GetUndoChainStart() const noexcept;
  int32_t GetUndoCount() const noexcept { return static_cast<int32_t>(m_undoStack.size()); }
  int32_t GetRedoCount() const noexcept { return static_cast<int32_t>(m_redoStack.size()); }
  CUndoOperation* GetUndoAt(int32_t index) const noexcept;
  int32_t GetNestingDepth() const noexcept { return m_depth; }
  int32_t GetMaximumDepth() const noexcept { return m_maximumDepth; }
  CPlandrixModel* GetModel() const noexcept { return m_model; }

  int32_t MarkSaved();
  bool IsModifiedSinceSave() const noexcept { return GetUndoCount() != m_savedPosition; }
  int32_t GetSavedPosition() const noexcept { return m_savedPosition; }
  int32_t MarkPosition() noexcept;
  bool IsModifiedSinceMark() const noexcept { return GetUndoCount() != m_markPosition; }
  void ClearMark() noexcept { m_markPosition = -1; }
  int32_t GetMarkPosition() const noexcept { return m_markPosition; }

  // --- listeners -------------------------------------------------------------------------------
  void AddListener(CDBListener* listener) { m_listeners->Add(listener); }
  void RemoveListener(CDBListener* listener) { m_listeners->Remove(listener); }
  bool ContainsListener(const CDBListener* listener) const { return m_listeners->Contains(listener); }
  void ClearListeners() noexcept { m_listeners->Clear(); }
  // Each listener is reached through a change listener of the manager that hears erasures.
  void AddErasureListener(IErasureListener* listener) override;
  void RemoveErasureListener(IErasureListener* listener) override;
  void BroadcastEntity(int32_t kind, kestor::mfc::CObject* object, void* data) {
    m_listeners->BroadcastEntity(kind, object, data);
  }
  CDBListenerList& GetListeners() const noexcept { return *m_listeners; }

 private:
  // Takes the top of a stack; the stack must not be empty.
  static std::unique_ptr<CUndoOperation> TakeTop(std::deque<CUndoOperation*>& stack) noexcept;
  void ClearStack(std::deque<CUndoOperation*>& stack);
  // Deletes the open operation, if any.
  void DropCurrent() noexcept;

  CUndoOperation* m_current = nullptr;
  int32_t m_depth = 0;
  std::deque<CUndoOperation*> m_undoStack;
  std::deque<CUndoOperation*> m_redoStack;
  int32_t m_maximumDepth;
  int32_t m_savedPosition = 0;
  int32_t m_markPosition = 0;
  std::unique_ptr<CDBListenerList> m_listeners;
  // Forwarders stay until the manager goes (a broadcast running may still hold one); an idle one
  // (no target) is reused.
  class ErasureForwarder;
  std::vector<std::unique_ptr<ErasureForwarder>> m_erasureForwarders;
  bool m_linkedByStart = false;
  CPlandrixModel* m_model;
};
