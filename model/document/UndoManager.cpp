#include "UndoManager.h"

#include "FileLogger.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <cstring>

using kestor::utils::CFileLogger;
using kestor::utils::kestor_ustring;

namespace {
constexpr int32_t kUndoDepthSetting = 100;

void Post(const char* name, int32_t code) {
  int32_t value = code;
  CNotificationCenter::Instance().PostNotification(name, &value);
}

void EraseFrom(std::deque<CUndoOperation*>& stack, const CUndoOperation* operation) {
  stack.erase(std::remove(stack.begin(), stack.end(), operation), stack.end());
}
}  // namespace

int32_t GetUndoDepthSetting() noexcept { return kUndoDepthSetting; }

namespace undo_manager_detail {
OperationValidityCheck g_operationCheck = nullptr;
bool g_postOperationCheck = false;
}  // namespace undo_manager_detail

void SetOperationValidityCheck(OperationValidityCheck check) noexcept { undo_manager_detail::g_operationCheck = check; }
OperationValidityCheck GetOperationValidityCheck() noexcept { return undo_manager_detail::g_operationCheck; }
bool IsPostOperationCheckOn() noexcept { return undo_manager_detail::g_postOperationCheck; }
void SetPostOperationCheckOn(bool on) noexcept { undo_manager_detail::g_postOperationCheck = on; }

void PostApiNotification(int32_t code) { Post(kApiNotification, code); }
void PostUndoNotification(int32_t code) { Post(kUndoNotification, code); }

bool TextStartsWith(const char* prefix, const char* text) noexcept {
  if (prefix == nullptr || text == nullptr) return false;
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void TraceUndoStart(const kestor_ustring& name) { CFileLogger::Log(u"Start(%s)", name.c_str()); }
void TraceUndoOpen(const kestor_ustring& name) { CFileLogger::Log(u"Open(%s)", name.c_str()); }
void TraceUndoCommit(int32_t serial) { CFileLogger::Log(u"Commit(%d)\n", serial); }
void TraceUndoTrimmed(int32_t serial) { CFileLogger::Log(u"~UndoOp(%d)\n", serial); }
void TraceUndoAbort() { CFileLogger::Log(u"Abort\n"); }
void TraceUndo(const kestor_ustring& name) { CFileLogger::Log(u"Undo(%s)\n", name.c_str()); }
void TraceRedo(const kestor_ustring& name) { CFileLogger::Log(u"Redo(%s)\n", name.c_str()); }
void TraceFileNew() { CFileLogger::Log(u"File New\n"); }
void TraceFileSave() { CFileLogger::Log(u"File Save\n"); }

// --- construction --------------------------------------------------------------------------------

class CUndoManager::ErasureForwarder final : public CDBListener {
 public:
  explicit ErasureForwarder(IErasureListener* listener) noexcept : target(listener) {}
  void OnErased(CEntity* entity) override {
    if (target != nullptr) target->OnErased(entity);
  }
  IErasureListener* target;
};

void CUndoManager::AddErasureListener(IErasureListener* listener) {
  if (listener == nullptr) return;
  ErasureForwarder* forwarder = nullptr;
  for (auto& idle : m_erasureForwarders) {
    if (idle->target == nullptr) {
      forwarder = idle.get();
      break;
    }
  }
  if (forwarder == nullptr) {
    m_erasureForwarders.push_back(std::make_unique<ErasureForwarder>(listener));
    forwarder = m_erasureForwarders.back().get();
  }
  forwarder->target = listener;
  m_listeners->Add(forwarder);
}

void CUndoManager::RemoveErasureListener(IErasureListener* listener) {
  for (auto& forwarder : m_erasureForwarders) {
    if (forwarder->target != listener) continue;
    m_listeners->Remove(forwarder.get());
    forwarder->target = nullptr;
  }
}

CUndoManager::CUndoManager(CPlandrixModel* model, int32_t maximumDepth)
    : m_maximumDepth(maximumDepth), m_listeners(std::make_unique<CDBListenerList>()), m_model(model) {}

CUndoManager::~CUndoManager() {
  if (GetCurrentUndoManager() == this) SetCurrentUndoManager(nullptr);
  Reset();
}

void CUndoManager::DropCurrent() noexcept {
  delete std::exchange(m_current, nullptr);
  m_depth = 0;
}

void CUndoManager::Reset() {
  TraceFileNew();
  DropCurrent();
  ClearUndoStack();
  ClearRedoStack();
  m_savedPosition = 0;
  m_markPosition = 0;
  m_depth = 0;
  m_linkedByStart = false;
}

std::unique_ptr<CUndoOperation> CUndoManager::TakeTop(std::deque<CUndoOperation*>& stack) noexcept {
  std::unique_ptr<CUndoOperation> top(stack.back());
  stack.pop_back();
  return top;
}

void CUndoManager::ClearStack(std::deque<CUndoOperation*>& stack) {
  UndoRecordingSuspendScope suspend;
  while (!stack.empty()) TakeTop(stack);
}

void CUndoManager::ClearUndoStack() { ClearStack(m_undoStack); }
void CUndoManager::ClearRedoStack() { ClearStack(m_redoStack); }

void CUndoManager::DeleteOperation(CUndoOperation* operation) {
  if (operation == nullptr) return;
  EraseFrom(m_undoStack, operation);
  EraseFrom(m_redoStack, operation);
  // Never leave the open operation dangling.
  if (operation == m_current) {
    m_current = nullptr;
    m_depth = 0;
  }
  delete operation;
}

// --- opening and closing -------------------------------------------------------------------------

CUndoOperation* CUndoManager::Start(int32_t id, const kestor_ustring& name, bool linkNext, bool linkPrevious) {
  if (!IsUndoRecordingOn() || m_maximumDepth == 0) return nullptr;
  m_linkedByStart = false;
  TraceUndoStart(name);
  PostApiNotification(kApiOperationBegins);
  m_listeners->BroadcastBegin(kDBOperationDone, id);
  if (m_depth == 0 && m_current == nullptr) {
    if (linkPrevious && !m_undoStack.empty() && !m_undoStack.back()->GetLinkWithNext()) {
      m_undoStack.back()->SetLinkWithNext(true);
      m_linkedByStart = true;
    }
    ClearRedoStack();
    m_current = new CUndoOperation(id, name, this, linkNext);
  }
  ++m_depth;
  return m_current;
}

CUndoOperation* CUndoManager::Open(int32_t id, const kestor_ustring& name) {
  if (!IsUndoRecordingOn() || m_maximumDepth == 0) return nullptr;
  const bool silent = id == kSilentOperation;
  if (!silent) TraceUndoOpen(name);
  if (m_current != nullptr && m_current->GetId() == id) return m_current;
  if (!silent) PostApiNotification(kApiOperationBegins);
  m_listeners->BroadcastBegin(kDBOperationDone, id);
  if (m_current == nullptr) {
    if (!m_undoStack.empty() && m_undoStack.back()->GetId() == id) {
      // What the reopened operation records now was never seen by the undone operations: redoing
      // them over it could give one erased entity to two operations.
      ClearRedoStack();
      m_current = TakeTop(m_undoStack).release();
    } else {
      ClearRedoStack();
      m_current = new CUndoOperation(id, name, this, false);
    }
  }
  // With an operation of another id open, this counts like a nested start.
  ++m_depth;
  return m_current;
}

uint32_t CUndoManager::Commit(uint32_t flags, bool skipCheck) {
  if (m_depth != 0) --m_depth;
  m_depth = 0;
  CUndoOperation* operation = m_current;
  if (operation == nullptr || operation->GetId() != kSilentOperation) {
    TraceUndoCommit(operation != nullptr ? operation->GetSerial() : 0);
  }
  const bool keepEmpty = (flags & kCommitKeepEmpty) != 0;
  if (operation == nullptr) {
    if (!keepEmpty) PostApiNotification(kApiOperationEnds);
    PostUndoNotification(kUndoNotifyCommitted);
    return 0;
  }
  const int32_t id = operation->GetId();
  uint32_t result = 0;
  int32_t code = kUndoNotifyCommitted;
  const bool empty = operation->IsEmpty();
  if (empty && !keepEmpty) {
    // No longer open while the listeners hear of it: nothing they do is recorded into it.
    std::unique_ptr<CUndoOperation> dropped(std::exchange(m_current, nullptr));
    if ((flags & kCommitNoEndBroadcast) == 0) m_listeners->BroadcastEnd(kDBOperationDropped, id, flags);
    if (m_linkedByStart && !m_undoStack.empty()) m_undoStack.back()->SetLinkWithNext(false);
    code = kUndoNotifyDropped;
  } else {
    const int32_t size = GetUndoCount();
    if (m_savedPosition > size) m_savedPosition = 0;
    if (m_markPosition > size) m_markPosition = 0;
    operation->SetCommitFlags(flags);
    // A listener's exception here leaves the operation open, for an abort.
    operation->BroadcastChanges(flags);
    m_undoStack.push_back(operation);
    m_current = nullptr;
    if ((flags & kCommitNoEndBroadcast) == 0) m_listeners->BroadcastEnd(kDBOperationDone, id, flags);
    if (!skipCheck && undo_manager_detail::g_postOperationCheck && undo_manager_detail::g_operationCheck != nullptr) {
      undo_manager_detail::g_operationCheck(*operation);
    }
    if (GetUndoCount() > m_maximumDepth) {
      std::unique_ptr<CUndoOperation> oldest(m_undoStack.front());
      m_undoStack.pop_front();
      TraceUndoTrimmed(oldest->GetSerial());
      oldest.reset();
      --m_savedPosition;
      --m_markPosition;
    }
    result = static_cast<uint32_t>(operation->GetSerial());
  }
  if (!(empty && keepEmpty)) m_linkedByStart = false;
  if (!keepEmpty) PostApiNotification(kApiOperationEnds);
  PostUndoNotification(code);
  return result;
}

void CUndoManager::Abort(uint32_t flags, bool undoChanges) {
  if (m_depth != 0) --m_depth;
  TraceUndoAbort();
  if (m_depth == 0 && m_current != nullptr) {
    UndoRecordingSuspendScope suspend;
    {
      // The operation goes on every way out; undone, it frees what it had created.
      std::unique_ptr<CUndoOperation> operation(m_current);
      struct NoneOpen {
        CUndoOperation*& current;
        ~NoneOpen() { current = nullptr; }
      } noneOpen{m_current};
      if (undoChanges) {
        operation->Undo();
        m_listeners->BroadcastEnd(kDBOperationUndoneAndDiscarded, operation->GetId(), flags);
      }
    }
    UndoLinked(false);
  }
  m_linkedByStart = false;
  PostApiNotification(kApiOperationEnds);
  PostUndoNotification(kUndoNotifyAborted);
}

// --- undo and redo -------------------------------------------------------------------------------

namespace {
// Puts an operation taken off a stack where its state says, on every way out: back where it came
// from while it is unchanged, else on the other stack (or deleted when it is not kept). The open
// operation is restored too.
class OperationPlacement {
 public:
  OperationPlacement(std::unique_ptr<CUndoOperation> operation, bool wasDone, std::deque<CUndoOperation*>& from,
                     std::deque<CUndoOperation*>* to, CUndoOperation*& current) noexcept
      : m_operation(std::move(operation)), m_wasDone(wasDone), m_from(from), m_to(to), m_current(current),
        m_previous(current) {}
  ~OperationPlacement() {
    m_current = m_previous;
    if (m_operation->GetState() == m_wasDone) {
      m_from.push_back(m_operation.release());
    } else if (m_to != nullptr) {
      m_to->push_back(m_operation.release());
    }
  }
  OperationPlacement(const OperationPlacement&) = delete;
  OperationPlacement& operator=(const OperationPlacement&) = delete;

  CUndoOperation& operator*() const noexcept { return *m_operation; }
  CUndoOperation* get() const noexcept { return m_operation.get(); }

 private:
  std::unique_ptr<CUndoOperation> m_operation;
  bool m_wasDone;
  std::deque<CUndoOperation*>& m_from;
  std::deque<CUndoOperation*>* m_to;
  CUndoOperation*& m_current;
  CUndoOperation* m_previous;
};
}  // namespace

void CUndoManager::Undo(bool keepForRedo) {
  // Recording is off before anything is applied, the open operation's undo included.
  UndoRecordingSuspendScope suspend;
  if (m_current != nullptr) {
    std::unique_ptr<CUndoOperation> open(m_current);
    struct NoneOpen {
      CUndoOperation*& current;
      int32_t& depth;
      ~NoneOpen() {
        current = nullptr;
        depth = 0;
      }
    } noneOpen{m_current, m_depth};
    open->Undo();
    m_listeners->BroadcastEnd(kDBOperationUndoneAndDiscarded, open->GetId(), open->GetCommitFlags());
  }
  if (m_undoStack.empty()) return;
  OperationPlacement operation(TakeTop(m_undoStack), true, m_undoStack, keepForRedo ? &m_redoStack : nullptr,
                               m_current);
  TraceUndo((*operation).GetName());
  const int32_t kind = keepForRedo ? kDBOperationUndone : kDBOperationUndoneAndDiscarded;
  const int32_t id = (*operation).GetId();
  m_listeners->BroadcastBegin(kind, id);
  (*operation).Undo();
  m_current = operation.get();
  m_listeners->BroadcastEnd(kind, id, (*operation).GetCommitFlags());
}

void CUndoManager::Redo() {
  UndoRecordingSuspendScope suspend;
  if (m_redoStack.empty()) return;
  // Undone operations on the redo stack are in their undone state.
  OperationPlacement operation(TakeTop(m_redoStack), false, m_redoStack, &m_undoStack, m_current);
  TraceRedo((*operation).GetName());
  const int32_t id = (*operation).GetId();
  m_listeners->BroadcastBegin(kDBOperationRedone, id);
  (*operation).Redo();
  m_current = operation.get();
  m_listeners->BroadcastEnd(kDBOperationRedone, id, (*operation).GetCommitFlags());
}

void CUndoManager::UndoLinked(bool keepForRedo) {
  while (!m_undoStack.empty() && m_undoStack.back()->GetLinkWithNext()) Undo(keepForRedo);
}

void CUndoManager::UndoCommand() {
  Undo(true);
  UndoLinked(true);
  PostApiNotification(kApiOperationEnds);
  PostUndoNotification(kUndoNotifyUndone);
}

void CUndoManager::RedoCommand() {
  while (!m_redoStack.empty() && m_redoStack.back()->GetLinkWithNext()) Redo();
  Redo();
  PostApiNotification(kApiOperationEnds);
  PostUndoNotification(kUndoNotifyRedone);
}

// --- queries -------------------------------------------------------------------------------------

CUndoOperation* CUndoManager::GetLastOperation() const noexcept {
  return m_undoStack.empty() ? nullptr : m_undoStack.back();
}
int32_t CUndoManager::GetLastOperationId() const noexcept {
  return m_undoStack.empty() ? 0 : m_undoStack.back()->GetId();
}
int32_t CUndoManager::GetLastOperationSerial() const noexcept {
  return m_undoStack.empty() ? 0 : m_undoStack.back()->GetSerial();
}
CUndoOperation* CUndoManager::GetNextRedoOperation() const noexcept {
  return m_redoStack.empty() ? nullptr : m_redoStack.back();
}
int32_t CUndoManager::GetNextRedoId() const noexcept { return m_redoStack.empty() ? 0 : m_redoStack.back()->GetId(); }
int32_t CUndoManager::GetNextRedoSerial() const noexcept {
  return m_redoStack.empty() ? 0 : m_redoStack.back()->GetSerial();
}

CUndoOperation* CUndoManager::GetUndoChainStart() const noexcept {
  if (m_undoStack.empty()) return nullptr;
  std::size_t i = m_undoStack.size() - 1;
  while (i > 0 && m_undoStack[i - 1]->GetLinkWithNext()) --i;
  return m_undoStack[i];
}

CUndoOperation* CUndoManager::GetUndoAt(int32_t index) const noexcept {
  return index >= 0 && index < GetUndoCount() ? m_undoStack[static_cast<std::size_t>(index)] : nullptr;
}

int32_t CUndoManager::MarkSaved() {
  TraceFileSave();
  m_savedPosition = GetUndoCount();
  return m_savedPosition;
}

int32_t CUndoManager::MarkPosition() noexcept {
  m_markPosition = GetUndoCount();
  return m_markPosition;
}
