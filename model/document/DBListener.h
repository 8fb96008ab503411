#pragma once
// What the parts of a model and the editing operations hear of the model's changes: operations
// beginning and ending, entities created, changed, erased, added to and removed from containers,
// instances opened for editing, the model reset and destroyed. The undo manager and its
// operations are the only senders; every broadcast is synchronous, in registration order.

#include <cstdint>
#include <vector>

namespace kestor::mfc {
class CObject;
}

class CComponentInstance;
class CEntity;
class CPlandrixModel;
class IEntityContainer;

// Kinds of OnBeginOperation and OnEndOperation.
enum DBOperationKind : int32_t {
  // Begin: a start or reopen. End: committed and kept.
  kDBOperationDone = 0,
  // Begin: an undo step whose operation is discarded. End: aborted and undone, or that step.
  kDBOperationUndoneAndDiscarded = 1,
  kDBOperationUndone = 2,
  kDBOperationRedone = 3,
  // End only: committed empty and dropped.
  kDBOperationDropped = 4,
};

// Kinds of CDBListenerList::BroadcastEntity.
enum DBEntityEvent : int32_t {
  kDBEntityCreated = 0,
  kDBEntityChanged = 1,
  kDBEntityErased = 2,
  kDBEntityAdded = 3,
  kDBEntityRemoved = 4,
  kDBModelReset = 5,
};

// Every operation does nothing by default, so a listener overrides only what it needs.
// OnCreated may be sent from the CEntity constructor, before any subclass part exists: a listener
// must not call virtual operations of the entity it is given there.
class CDBListener {
 public:
  virtual ~CDBListener() = default;
  virtual void OnBeginOperation(int32_t kind, int32_t operationId);
  virtual void OnEndOperation(int32_t kind, int32_t operationId, uint32_t flags);
  virtual void OnCreated(CEntity* entity);
  virtual void OnChanged(CEntity* entity);
  virtual void OnErased(CEntity* entity);
  virtual void OnAdded(CEntity* entity, IEntityContainer* container);
  virtual void OnRemoved(CEntity* entity, IEntityContainer* container);
  virtual void OnEditContextChanged(CPlandrixModel* model, CComponentInstance* instance, bool opened);
  // The model was reset; null when the broadcast was given something that is not a model.
  virtual void OnModelEvent(CPlandrixModel* model);
  virtual void OnModelDeleted(CPlandrixModel* model);
};

// The listeners of one undo manager; it never owns them. Registrations and removals made while a
// broadcast runs are queued and applied, removals first, when the outermost broadcast ends, so
// each broadcast reaches exactly the listeners registered when it began.
class CDBListenerList {
 public:
  CDBListenerList() = default;
  CDBListenerList(const CDBListenerList&) = delete;
  CDBListenerList& operator=(const CDBListenerList&) = delete;

  // The same listener may be registered more than once.
  void Add(CDBListener* listener);
  // Every registration of the listener.
  void Remove(CDBListener* listener);
  bool Contains(const CDBListener* listener) const;
  // Empties the listener array; queued changes stay.
  void Clear() noexcept { m_listeners.clear(); }

  void BroadcastBegin(int32_t kind, int32_t operationId);
  void BroadcastEnd(int32_t kind, int32_t operationId, uint32_t flags);
  // Kinds of DBEntityEvent; `data` is the container for kinds 3 and 4. Kind 5 takes the model
  // itself (not an entity). Other kinds call no listener.
  void BroadcastEntity(int32_t kind, kestor::mfc::CObject* object, void* data);
  // The typed entry points of the undo operations.
  void BroadcastCreated(CEntity* entity);
  void BroadcastChanged(CEntity* entity);
  void BroadcastErased(CEntity* entity);
  void BroadcastAdded(CEntity* entity, IEntityContainer* container);
  void BroadcastRemoved(CEntity* entity, IEntityContainer* container);
  void BroadcastEditContext(CPlandrixModel* model, CComponentInstance* instance, bool opened);
  void BroadcastModelDeleted(CPlandrixModel* model);

  std::size_t GetCount() const noexcept { return m_listeners.size(); }
  int32_t GetBroadcastDepth() const noexcept { return m_depth; }

 private:
  class Frame;
  template <class Call>
  void Broadcast(Call&& call);
  void Flush() noexcept;

  std::vector<CDBListener*> m_listeners;
  int32_t m_depth = 0;
  std::vector<CDBListener*> m_pendingAdditions;
  std::vector<CDBListener*> m_pendingRemovals;
};
