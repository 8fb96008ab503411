#include "UndoOperation.h"

#include "Entity.h"
#include "EntityInterfaces.h"
#include "Object.h"
#include "UndoManager.h"

#include <atomic>
#include <exception>
#include <utility>

namespace {
int32_t g_lastSerial = 0;

// Components (and their subclasses) by run-time class; the class registers itself when linked.
bool IsComponent(const CEntity* entity) noexcept {
  static const kestor::mfc::CRuntimeClass* const record = kestor::mfc::FindRuntimeClass("CComponent");
  return record != nullptr && entity != nullptr && entity->IsKindOf(record);
}

// Recording stays off while a clone is made: a clone is no creation of the operation.
CEntity* CloneQuietly(const CEntity* entity) {
  UndoRecordingSuspendScope suspend;
  return entity->Clone();
}
}  // namespace

int32_t GetLastUndoOperationSerial() noexcept { return g_lastSerial; }

namespace undo_operation_detail {
// Constant-initialised: the document's installer may run before or after this file's statics.
std::atomic<EditContextSwitch> g_editContextSwitch{nullptr};

void SwitchEditContext(CPlandrixModel* model, CComponentInstance* instance, bool open) {
  if (EditContextSwitch editContextSwitch = g_editContextSwitch.load()) editContextSwitch(model, instance, open);
}
}  // namespace undo_operation_detail

void SetEditContextSwitch(EditContextSwitch editContextSwitch) noexcept {
  undo_operation_detail::g_editContextSwitch.store(editContextSwitch);
}
EditContextSwitch GetEditContextSwitch() noexcept { return undo_operation_detail::g_editContextSwitch.load(); }

// --- CUndoOpenClose ------------------------------------------------------------------------------

void CUndoOpenClose::Apply() const { undo_operation_detail::SwitchEditContext(m_model, m_instance, m_opened); }
void CUndoOpenClose::Revert() const { undo_operation_detail::SwitchEditContext(m_model, m_instance, !m_opened); }

// --- CUndoRecord ---------------------------------------------------------------------------------

CUndoRecord::CUndoRecord(CEntity* entity, bool takeClone)
    : m_entity(entity), m_clone(takeClone && entity != nullptr ? CloneQuietly(entity) : nullptr) {}

CUndoRecord::~CUndoRecord() { delete m_clone; }

void CUndoRecord::TakeClone() {
  if (m_clone == nullptr && m_entity != nullptr) m_clone = CloneQuietly(m_entity);
}

void CUndoRecord::Undo() {
  if (m_entity != nullptr && m_clone != nullptr) m_entity->CopyFrom(*m_clone);
}

void CUndoRecord::Redo() { Undo(); }

// --- CUndoOperation ------------------------------------------------------------------------------

CUndoOperation::CUndoOperation(int32_t id, const kestor::utils::kestor_ustring& name, CUndoManager* manager,
                               bool linkWithNext)
    : m_id(id), m_name(name), m_serial(++g_lastSerial), m_manager(manager), m_linkWithNext(linkWithNext) {}

CUndoOperation::~CUndoOperation() {
  m_records.clear();
  m_erased.ForEach([](CEntity* entity) { delete entity; });
  m_erased.Clear();
}

CDBListenerList* CUndoOperation::Listeners() const noexcept {
  return m_manager != nullptr ? &m_manager->GetListeners() : nullptr;
}

void CUndoOperation::BroadcastEntity(int32_t kind, kestor::mfc::CObject* object, void* data) {
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastEntity(kind, object, data);
}

void CUndoOperation::BroadcastEditContext(CPlandrixModel* model, CComponentInstance* instance, bool opened) {
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastEditContext(model, instance, opened);
}

void CUndoOperation::RecordCreate(CEntity* entity) {
  // Only the pointer is used: the entity has no id and no subclass part yet.
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastCreated(entity);
  // A new entity may sit where a discarded one was.
  m_discarded.erase(entity);
  m_created.Insert(entity);
}

void CUndoOperation::NoteTouched(CEntity* component) {
  if (IsComponent(component)) m_touchedComponents.Insert(component);
}

void CUndoOperation::NoteTouchedContainer(IEntityContainer* container) {
  // The container is a live, whole object: its dynamic type may be asked.
  auto* entity = dynamic_cast<CEntity*>(container);
  if (IsComponent(entity)) m_touchedComponents.Insert(entity);
}

void CUndoOperation::RecordChange(CEntity* entity, bool takeClone) {
  // Undoing the operation takes a created entity away anyway.
  if (m_created.Contains(entity)) return;
  auto found = m_records.find(entity);
  if (found == m_records.end()) {
    m_records.try_emplace(entity, entity, takeClone);
    NoteTouched(entity->GetParent());
    return;
  }
  if (takeClone) found->second.TakeClone();
}

bool CUndoOperation::RecordErase(CEntity* entity) {
  if (!m_created.Erase(entity)) {
    // It existed before the operation: kept, destroyed, until the operation goes.
    m_erased.Insert(entity);
    try {
      if (CDBListenerList* listeners = Listeners()) listeners->BroadcastErased(entity);
    } catch (...) {
      entity->SetDestroyed();
      throw;
    }
    entity->SetDestroyed();
    return true;
  }
  // Created and erased here: every trace of it goes, then the entity itself.
  struct DeleteAtEnd {
    CEntity* entity;
    ~DeleteAtEnd() { delete entity; }
  } deleteAtEnd{entity};
  m_discarded.insert(entity);
  m_records.erase(entity);
  auto* asContainer = dynamic_cast<IEntityContainer*>(entity);
  const auto forget = [&](const ContainerPairList::Pair& pair) {
    if (asContainer != nullptr && pair.container == asContainer && pair.entity->GetParent() == entity) {
      pair.entity->SetParent(nullptr);
    }
  };
  m_added.RemoveNaming(entity, asContainer, forget);
  m_removed.RemoveNaming(entity, asContainer, forget);
  m_touchedComponents.Remove(entity);
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastErased(entity);
  return true;
}

void CUndoOperation::RecordAdd(CEntity* entity, IEntityContainer* container) {
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastAdded(entity, container);
  if (!m_removed.RemoveFirst(entity, container)) m_added.Append(entity, container);
  NoteTouchedContainer(container);
}

void CUndoOperation::RecordRemove(CEntity* entity, IEntityContainer* container) {
  if (CDBListenerList* listeners = Listeners()) listeners->BroadcastRemoved(entity, container);
  if (!m_added.RemoveFirst(entity, container)) m_removed.Append(entity, container);
  NoteTouchedContainer(container);
}

void CUndoOperation::RecordOpen(CPlandrixModel* model, CComponentInstance* instance) {
  m_openClose.emplace_back(model, instance, true);
  BroadcastEditContext(model, instance, true);
}

void CUndoOperation::RecordClose(CPlandrixModel* model, CComponentInstance* instance) {
  m_openClose.emplace_back(model, instance, false);
  BroadcastEditContext(model, instance, false);
}

bool CUndoOperation::HasRecordFor(const CEntity* entity) const {
  return m_records.count(const_cast<CEntity*>(entity)) != 0 || m_created.Contains(entity);
}

bool CUndoOperation::IsDiscarded(const CEntity* entity) const { return m_discarded.count(entity) != 0; }

const CUndoRecord* CUndoOperation::FindRecord(const CEntity* entity) const {
  auto found = m_records.find(const_cast<CEntity*>(entity));
  return found != m_records.end() ? &found->second : nullptr;
}

bool CUndoOperation::IsEmpty() const noexcept {
  return m_records.empty() && m_added.IsEmpty() && m_removed.IsEmpty() && m_created.IsEmpty() && m_erased.IsEmpty() &&
         m_openClose.empty();
}

void CUndoOperation::GetTouchedComponents(CEntitySet& out) const {
  for (CEntity* component : m_touchedComponents) {
    if (!m_created.Contains(component) && !m_erased.Contains(component)) out.Insert(component);
  }
}

void CUndoOperation::BroadcastChanges(uint32_t flags) {
  if ((flags & kCommitNoChangeBroadcast) != 0) return;
  CDBListenerList* listeners = Listeners();
  if (listeners == nullptr) return;
  for (auto& [entity, record] : m_records) listeners->BroadcastChanged(entity);
}

// The broadcasts of one application: the first exception from a listener (or an observer of
// "EntityChanged") ends them and is kept until the application is complete.
class CUndoOperation::ApplyBroadcasts {
 public:
  explicit ApplyBroadcasts(CDBListenerList* listeners) noexcept : m_listeners(listeners) {}

  template <class Step>
  void Run(Step&& step) {
    try {
      step();
    } catch (...) {
      if (!m_failure) m_failure = std::current_exception();
    }
  }
  template <class Send>
  void Tell(Send&& send) {
    if (m_listeners == nullptr || m_failure) return;
    Run([&] { send(*m_listeners); });
  }
  void Post(CEntity* entity) {
    if (!m_failure) Run([&] { PostEntityChanged(entity); });
  }
  void RethrowIfFailed() {
    if (m_failure) std::rethrow_exception(m_failure);
  }

 private:
  CDBListenerList* m_listeners;
  std::exception_ptr m_failure;
};

void CUndoOperation::Apply(bool reverse) {
  ApplyBroadcasts out(Listeners());
  if (!reverse) {
    for (const CUndoOpenClose& step : m_openClose) {
      out.Run([&] { step.Apply(); });
      out.Tell([&](CDBListenerList& l) { l.BroadcastEditContext(step.GetModel(), step.GetInstance(), step.GetOpened()); });
    }
  }
  m_erased.ForEach([&](CEntity* entity) {
    entity->ClearDestroyed();
    out.Tell([&](CDBListenerList& l) { l.BroadcastCreated(entity); });
    entity->UpdateReferences(1);
  });
  for (auto& entry : m_records) {
    // Named, not bound: clang 14 (the fuzz build) cannot capture a structured binding.
    auto& entity = entry.first;
    auto& record = entry.second;
    // The exchange posts "EntityChanged" itself; an observer's exception must not stop the others.
    out.Run([&] { reverse ? record.Undo() : record.Redo(); });
    out.Tell([&](CDBListenerList& l) { l.BroadcastChanged(entity); });
    out.Post(entity);
  }
  m_added.ForEach([&](CEntity* entity, IEntityContainer* container) {
    container->Remove(entity);
    out.Tell([&](CDBListenerList& l) { l.BroadcastRemoved(entity, container); });
  });
  m_removed.ForEach([&](CEntity* entity, IEntityContainer* container) {
    container->Add(entity);
    out.Tell([&](CDBListenerList& l) { l.BroadcastAdded(entity, container); });
  });
  m_created.ForEach([&](CEntity* entity) {
    entity->SetDestroyed();
    out.Tell([&](CDBListenerList& l) { l.BroadcastErased(entity); });
    entity->UpdateReferences(2);
  });
  if (reverse) {
    for (auto step = m_openClose.rbegin(); step != m_openClose.rend(); ++step) {
      out.Run([&] { step->Revert(); });
      out.Tell([&](CDBListenerList& l) {
        l.BroadcastEditContext(step->GetModel(), step->GetInstance(), !step->GetOpened());
      });
    }
  }
  m_added.Swap(m_removed);
  m_created.Swap(m_erased);
  m_state = !m_state;
  out.RethrowIfFailed();
}
