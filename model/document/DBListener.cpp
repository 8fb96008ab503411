#include "DBListener.h"

#include "Entity.h"
#include "Object.h"

#include <algorithm>

void CDBListener::OnBeginOperation(int32_t, int32_t) {}
void CDBListener::OnEndOperation(int32_t, int32_t, uint32_t) {}
void CDBListener::OnCreated(CEntity*) {}
void CDBListener::OnChanged(CEntity*) {}
void CDBListener::OnErased(CEntity*) {}
void CDBListener::OnAdded(CEntity*, IEntityContainer*) {}
void CDBListener::OnRemoved(CEntity*, IEntityContainer*) {}
void CDBListener::OnEditContextChanged(CPlandrixModel*, CComponentInstance*, bool) {}
void CDBListener::OnModelEvent(CPlandrixModel*) {}
void CDBListener::OnModelDeleted(CPlandrixModel*) {}

namespace {
void EraseAll(std::vector<CDBListener*>& listeners, const CDBListener* listener) noexcept {
  listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// The model behind a kind-5 broadcast, by its run-time class; null for anything else. The model
// document derives from CObject first, so the object's address is the model's.
CPlandrixModel* AsModel(kestor::mfc::CObject* object) noexcept {
  static const kestor::mfc::CRuntimeClass* const record = kestor::mfc::FindRuntimeClass("CPlandrixModel");
  if (record == nullptr || kestor::mfc::DynamicDowncast(record, object) == nullptr) return nullptr;
  return reinterpret_cast<CPlandrixModel*>(object);
}
}  // namespace

// One broadcast: counts itself while it runs and, when it was the outermost, applies the queues
// on every way out, an exception from a listener included.
class CDBListenerList::Frame {
 public:
  explicit Frame(CDBListenerList& list) noexcept : m_list(list) { ++m_list.m_depth; }
  ~Frame() {
    if (--m_list.m_depth < 1) m_list.Flush();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  CDBListenerList& m_list;
};

template <class Call>
void CDBListenerList::Broadcast(Call&& call) {
  Frame frame(*this);
  // The end is read again after each call: Clear may run from inside a listener.
  for (std::size_t i = 0; i < m_listeners.size(); ++i) call(m_listeners[i]);
}

void CDBListenerList::Flush() noexcept {
  for (CDBListener* removed : m_pendingRemovals) {
    EraseAll(m_listeners, removed);
    EraseAll(m_pendingAdditions, removed);
  }
  m_pendingRemovals.clear();
  // Add reserved the room for every queued addition: nothing here allocates.
  m_listeners.insert(m_listeners.end(), m_pendingAdditions.begin(), m_pendingAdditions.end());
  m_pendingAdditions.clear();
}

void CDBListenerList::Add(CDBListener* listener) {
  if (m_depth <= 0) {
    m_listeners.push_back(listener);
    return;
  }
  m_listeners.reserve(m_listeners.size() + m_pendingAdditions.size() + 1);
  m_pendingAdditions.push_back(listener);
}

void CDBListenerList::Remove(CDBListener* listener) {
  if (m_depth <= 0) {
    EraseAll(m_listeners, listener);
    return;
  }
  m_pendingRemovals.push_back(listener);
}

bool CDBListenerList::Contains(const CDBListener* listener) const {
  return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void CDBListenerList::BroadcastBegin(int32_t kind, int32_t operationId) {
  Broadcast([&](CDBListener* l) { l->OnBeginOperation(kind, operationId); });
}

void CDBListenerList::BroadcastEnd(int32_t kind, int32_t operationId, uint32_t flags) {
  Broadcast([&](CDBListener* l) { l->OnEndOperation(kind, operationId, flags); });
}

void CDBListenerList::BroadcastEntity(int32_t kind, kestor::mfc::CObject* object, void* data) {
  // The entity kinds are sent for entities only; a cast, because the entity may be under
  // construction, when asking its run-time class is not allowed.
  // Cast only for the entity kinds: the model of kind 5 is no entity.
  const auto entity = [object] { return static_cast<CEntity*>(object); };
  auto* container = static_cast<IEntityContainer*>(data);
  switch (kind) {
    case kDBEntityCreated:
      return BroadcastCreated(entity());
    case kDBEntityChanged:
      return BroadcastChanged(entity());
    case kDBEntityErased:
      return BroadcastErased(entity());
    case kDBEntityAdded:
      return BroadcastAdded(entity(), container);
    case kDBEntityRemoved:
      return BroadcastRemoved(entity(), container);
    case kDBModelReset: {
      CPlandrixModel* model = AsModel(object);
      return Broadcast([&](CDBListener* l) { l->OnModelEvent(model); });
    }
    default:
      return Broadcast([](CDBListener*) {});
  }
}

void CDBListenerList::BroadcastCreated(CEntity* entity) {
  Broadcast([&](CDBListener* l) { l->OnCreated(entity); });
}

void CDBListenerList::BroadcastChanged(CEntity* entity) {
  Broadcast([&](CDBListener* l) { l->OnChanged(entity); });
}

void CDBListenerList::BroadcastErased(CEntity* entity) {
  Broadcast([&](CDBListener* l) { l->OnErased(entity); });
}

void CDBListenerList::BroadcastAdded(CEntity* entity, IEntityContainer* container) {
  Broadcast([&](CDBListener* l) { l->OnAdded(entity, container); });
}

void CDBListenerList::BroadcastRemoved(CEntity* entity, IEntityContainer* container) {
  Broadcast([&](CDBListener* l) { l->OnRemoved(entity, container); });
}

void CDBListenerList::BroadcastEditContext(CPlandrixModel* model, CComponentInstance* instance, bool opened) {
  Broadcast([&](CDBListener* l) { l->OnEditContextChanged(model, instance, opened); });
}

void CDBListenerList::BroadcastModelDeleted(CPlandrixModel* model) {
  Broadcast([&](CDBListener* l) { l->OnModelDeleted(model); });
}
