#include "UndoOperation.h"

#include "ComponentBase.h"
#include "Entity.h"
#include "EntityInterfaces.h"
#include "Object.h"
#include "UndoManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <new>
#include <stdexcept>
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

void CUndoRecord::Assign(CEntity* entity, bool takeClone) {
  m_clone = takeClone && entity != nullptr ? CloneQuietly(entity) : nullptr;
  m_entity = entity;
}

void CUndoRecord::Forget() noexcept {
  delete std::exchange(m_clone, nullptr);
  m_entity = nullptr;
}

// --- UndoRecordTable -----------------------------------------------------------------------------

CUndoRecord* UndoRecordTable::Find(const CEntity* entity) noexcept {
  const uint32_t slot = m_index.Find(entity, KeyOf{this});
  return slot == PointerSlotIndex::kNoSlot ? nullptr : &At(slot);
}

const CUndoRecord* UndoRecordTable::Find(const CEntity* entity) const noexcept {
  return const_cast<UndoRecordTable*>(this)->Find(entity);
}

CUndoRecord& UndoRecordTable::Add(CEntity* entity, bool takeClone) {
  if (m_size >= (1u << 31)) throw std::length_error("too many records in one undo step");
  const uint32_t slot = m_size;
  if (const unsigned chunk = ChunkOf(slot); chunk == m_chunks.size()) {
    std::unique_ptr<CUndoRecord[]> records(new CUndoRecord[std::size_t{1} << (chunk + kFirstChunkBits)]);
    m_chunks.push_back(std::move(records));
  }
  CUndoRecord& record = At(slot);
  record.Assign(entity, takeClone);
  try {
    m_index.Insert(entity, slot, KeyOf{this});
  } catch (...) {
    record.Forget();
    throw;
  }
  ++m_size;
  ++m_version;
  return record;
}

bool UndoRecordTable::Remove(const CEntity* entity) noexcept {
  const uint32_t slot = m_index.Erase(entity, KeyOf{this});
  if (slot == PointerSlotIndex::kNoSlot) return false;
  // The slot stays (the others keep their numbers); its pair goes at the next ordering.
  At(slot).Forget();
  ++m_dropped;
  ++m_version;
  return true;
}

void UndoRecordTable::Clear() noexcept {
  m_index.Clear();
  m_order.clear();
  // The records free their clones.
  m_chunks.clear();
  m_size = 0;
  m_orderedSlots = 0;
  m_dropped = 0;
  ++m_version;
}

void UndoRecordTable::Order() {
  const auto byEntity = [](const std::pair<CEntity*, uint32_t>& a, const std::pair<CEntity*, uint32_t>& b) {
    return a.first < b.first;
  };
  if (m_dropped != 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_order.size(); ++i) {
      if (At(m_order[i].second).GetEntity() == m_order[i].first) m_order[kept++] = m_order[i];
    }
    m_order.resize(kept);
    m_dropped = 0;
  }
  if (m_orderedSlots == m_size) return;
  // Room for every newcomer at once; a visit that adds a few records at a time still grows the
  // list by half its size at least.
  const std::size_t ordered = m_order.size();
  const std::size_t needed = ordered + (m_size - m_orderedSlots);
  if (needed > m_order.capacity()) m_order.reserve(std::max(needed, m_order.capacity() + m_order.capacity() / 2));
  // A dropped newcomer's record names no entity any more.
  for (uint32_t slot = m_orderedSlots; slot < m_size; ++slot) {
    if (CEntity* entity = At(slot).GetEntity()) m_order.emplace_back(entity, slot);
  }
  m_orderedSlots = m_size;
  const auto newcomers = m_order.begin() + static_cast<std::ptrdiff_t>(ordered);
  SortByAddress(newcomers, m_order.end());
  std::inplace_merge(m_order.begin(), newcomers, m_order.end(), byEntity);
}

void UndoRecordTable::SortByAddress(OrderList::iterator first, OrderList::iterator last) {
  const auto count = static_cast<std::size_t>(last - first);
  const auto comparisonSort = [&] {
    std::sort(first, last, [](const auto& a, const auto& b) { return a.first < b.first; });
  };
  if (count < 4096) return comparisonSort();
  // Millions of records at a commit: a radix sort over the address bits that differ, eleven at a
  // time, costs a few passes where a comparison sort costs twenty.
  uintptr_t low = ~uintptr_t{0};
  uintptr_t high = 0;
  for (auto it = first; it != last; ++it) {
    low = std::min(low, reinterpret_cast<uintptr_t>(it->first));
    high = std::max(high, reinterpret_cast<uintptr_t>(it->first));
  }
  const uintptr_t span = high - low;
  const unsigned bits = span == 0 ? 0 : static_cast<unsigned>(std::bit_width(span));
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::vector<std::pair<CEntity*, uint32_t>> buffer;
  std::vector<std::size_t> starts;
  try {
    buffer.resize(count);
    starts.resize(kBuckets);
  } catch (const std::bad_alloc&) {
    // An undo that is under way must not stop for want of a buffer.
    return comparisonSort();
  }
  std::pair<CEntity*, uint32_t>* from = &*first;
  std::pair<CEntity*, uint32_t>* to = buffer.data();
  unsigned passes = 0;
  for (unsigned shift = 0; shift < bits; shift += kDigitBits, ++passes) {
    std::fill(starts.begin(), starts.end(), 0);
    const auto digit = [&](const std::pair<CEntity*, uint32_t>& pair) {
      return ((reinterpret_cast<uintptr_t>(pair.first) - low) >> shift) & (kBuckets - 1);
    };
    for (std::size_t i = 0; i < count; ++i) ++starts[digit(from[i])];
    std::size_t sum = 0;
    for (std::size_t& start : starts) sum += std::exchange(start, sum);
    for (std::size_t i = 0; i < count; ++i) to[starts[digit(from[i])]++] = from[i];
    std::swap(from, to);
  }
  if (passes % 2 != 0) std::copy(buffer.begin(), buffer.end(), first);
}

// --- CUndoOperation ------------------------------------------------------------------------------

CUndoOperation::CUndoOperation(int32_t id, const kestor::utils::kestor_ustring& name, CUndoManager* manager,
                               bool linkWithNext)
    : m_id(id), m_name(name), m_serial(++g_lastSerial), m_manager(manager), m_linkWithNext(linkWithNext) {}

CUndoOperation::~CUndoOperation() {
  m_records.Clear();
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

void CUndoOperation::AdoptCreated(CEntity* entity) {
  if (entity == nullptr || !m_created.Insert(entity)) return;
  m_discarded.erase(entity);
  m_records.Remove(entity);
}

void CUndoOperation::NoteTouched(CEntity* component) {
  if (IsComponent(component)) m_touchedComponents.Insert(component);
}

void CUndoOperation::NoteTouchedContainer(IEntityContainer* container) {
  // One container takes every face of a large erasure, and the cast costs more than the rest.
  if (container != nullptr && container == m_lastTouchedContainer) return;
  // The container is a live, whole object: its dynamic type may be asked.
  auto* entity = dynamic_cast<CEntity*>(container);
  if (!IsComponent(entity)) return;
  m_touchedComponents.Insert(entity);
  m_lastTouchedContainer = container;
}

void CUndoOperation::RecordChange(CEntity* entity, bool takeClone) {
  // Undoing the operation takes a created entity away anyway.
  if (m_created.Contains(entity)) return;
  if (CUndoRecord* found = m_records.Find(entity)) {
    if (takeClone) found->TakeClone();
    return;
  }
  m_records.Add(entity, takeClone);
  NoteTouched(entity->GetParent());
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
  m_records.Remove(entity);
  auto* asContainer = dynamic_cast<IEntityContainer*>(entity);
  const auto forget = [&](const ContainerPairList::Pair& pair) {
    if (asContainer != nullptr && pair.container == asContainer && pair.entity->GetParent() == entity) {
      pair.entity->SetParent(nullptr);
    }
  };
  m_added.RemoveNaming(entity, asContainer, forget);
  m_removed.RemoveNaming(entity, asContainer, forget);
  m_touchedComponents.Remove(entity);
  m_lastTouchedContainer = nullptr;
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
  return m_records.Find(entity) != nullptr || m_created.Contains(entity);
}

bool CUndoOperation::IsDiscarded(const CEntity* entity) const { return m_discarded.count(entity) != 0; }

const CUndoRecord* CUndoOperation::FindRecord(const CEntity* entity) const {
  return m_records.Find(entity);
}

bool CUndoOperation::IsEmpty() const noexcept {
  return m_records.IsEmpty() && m_added.IsEmpty() && m_removed.IsEmpty() && m_created.IsEmpty() && m_erased.IsEmpty() &&
         m_openClose.empty();
}

void CUndoOperation::GetTouchedComponents(CEntitySet& out) const {
  for (CEntity* component : m_touchedComponents) {
    if (!m_created.Contains(component) && !m_erased.Contains(component)) out.Insert(component);
  }
}

void CUndoOperation::BroadcastChanges(uint32_t flags) {
  // At the commit, where a failure leaves the operation open for an abort.
  m_records.Settle();
  if ((flags & kCommitNoChangeBroadcast) != 0) return;
  CDBListenerList* listeners = Listeners();
  if (listeners == nullptr) return;
  m_records.ForEachInAddressOrder([&](CEntity* entity, CUndoRecord&) { listeners->BroadcastChanged(entity); });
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
  m_records.Settle();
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
  m_records.ForEachInAddressOrder([&](CEntity* entity, CUndoRecord& record) {
    // The exchange posts "EntityChanged" itself; an observer's exception must not stop the others.
    out.Run([&] { reverse ? record.Undo() : record.Redo(); });
    // The state given back may lie elsewhere: the holder's cached box no longer stands.
    InvalidateContainerBounds(entity);
    out.Tell([&](CDBListenerList& l) { l.BroadcastChanged(entity); });
    out.Post(entity);
  });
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
