#pragma once
// One step of a model's undo history. While it is open it records what happens to the model and
// tells the model's listeners at the moment it records; undoing and redoing are one procedure run
// in two directions, which exchanges every changed entity's state with its saved clone.

#include "ContainerPairList.h"
#include "DBListener.h"
#include "EntitySet.h"
#include "LargeBlock.h"
#include "OrderedEntityList.h"
#include "PointerSlotIndex.h"
#include "UString.h"
#include "UndoRecording.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

class CUndoManager;

// Opens (open true) or closes an instance for editing in a model; the model document installs it
// so that undo steps can open and close instances without knowing the document.
using EditContextSwitch = void (*)(CPlandrixModel* model, CComponentInstance* instance, bool open);
void SetEditContextSwitch(EditContextSwitch editContextSwitch) noexcept;
EditContextSwitch GetEditContextSwitch() noexcept;

// One step that opened or closed an instance for editing.
class CUndoOpenClose {
 public:
  CUndoOpenClose(CPlandrixModel* model, CComponentInstance* instance, bool opened) noexcept
      : m_model(model), m_instance(instance), m_opened(opened) {}
  virtual ~CUndoOpenClose() = default;
  CUndoOpenClose(const CUndoOpenClose&) = default;
  CUndoOpenClose& operator=(const CUndoOpenClose&) = default;

  // The redo direction: opens when the step opened, else closes.
  void Apply() const;
  // The undo direction: the opposite.
  void Revert() const;

  CPlandrixModel* GetModel() const noexcept { return m_model; }
  CComponentInstance* GetInstance() const noexcept { return m_instance; }
  bool GetOpened() const noexcept { return m_opened; }

 private:
  CPlandrixModel* m_model;
  CComponentInstance* m_instance;
  bool m_opened;
};

// The saved state of one changed entity. Undo and redo exchange the entity's state with the
// clone's, so one clone serves both directions.
class CUndoRecord {
 public:
  // Clones the entity when `takeClone`.
  CUndoRecord(CEntity* entity, bool takeClone);
  virtual ~CUndoRecord();
  CUndoRecord(const CUndoRecord&) = delete;
  CUndoRecord& operator=(const CUndoRecord&) = delete;

  // Makes the clone when there is none yet.
  void TakeClone();
  // Both exchange the states; a record without a clone has nothing to give and does nothing.
  void Undo();
  void Redo();

  CEntity* GetEntity() const noexcept { return m_entity; }
  CEntity* GetClone() const noexcept { return m_clone; }

 private:
  friend class UndoRecordTable;
  // The empty record of a table's storage, which Assign fills.
  CUndoRecord() noexcept : m_entity(nullptr) {}
  void Assign(CEntity* entity, bool takeClone);
  // Frees the clone and names no entity any more.
  void Forget() noexcept;

  CEntity* m_entity;
  CEntity* m_clone = nullptr;
};

// The records of an operation, one per entity, visited in address order. The records stay where
// they were made (chunks of doubling size) behind a flat index; the address order is a sorted list of
// (entity, record) pairs. The newcomers' pairs are made from their records only when the records
// are visited, then sorted and merged in: an operation recording millions of changes grows no list
// by copying while it records. A record costs its 24 bytes, 16 of order and at most 8 of index,
// and no allocation of its own.
class UndoRecordTable {
 public:
  UndoRecordTable() = default;
  UndoRecordTable(const UndoRecordTable&) = delete;
  UndoRecordTable& operator=(const UndoRecordTable&) = delete;

  CUndoRecord* Find(const CEntity* entity) noexcept;
  const CUndoRecord* Find(const CEntity* entity) const noexcept;
  // For an entity without a record; clones it when `takeClone`.
  CUndoRecord& Add(CEntity* entity, bool takeClone);
  // Drops the entity's record and its clone; false when it had none.
  bool Remove(const CEntity* entity) noexcept;
  std::size_t GetSize() const noexcept { return m_index.GetSize(); }
  bool IsEmpty() const noexcept { return m_index.GetSize() == 0; }
  void Clear() noexcept;

  // Calls `visit` (entity, record) in address order, as an ordered map's iteration would go on
  // when `visit` adds or drops records: a record added above the current entity is visited, one
  // below it is not, a dropped one is not.
  template <class Visit>
  void ForEachInAddressOrder(Visit&& visit);
  // Orders the newcomers now, claiming the memory that takes: before a visit that changes the
  // model, so that the want of it stops nothing half done.
  void Settle() { Order(); }

 private:
  // Chunk k holds 16 << k records: a small operation stays small, a large one allocates rarely.
  static constexpr unsigned kFirstChunkBits = 4;
  static unsigned ChunkOf(uint32_t slot) noexcept {
    return static_cast<unsigned>(std::bit_width(slot + (1u << kFirstChunkBits))) - kFirstChunkBits - 1;
  }
  struct KeyOf {
    const UndoRecordTable* table;
    const void* operator()(uint32_t slot) const noexcept { return table->At(slot).GetEntity(); }
  };
  CUndoRecord& At(uint32_t slot) const noexcept {
    const unsigned chunk = ChunkOf(slot);
    return m_chunks[chunk][slot + (1u << kFirstChunkBits) - (1u << (chunk + kFirstChunkBits))];
  }
  // Sorts and merges in the newcomers and drops the pairs of dropped records.
  void Order();
  using OrderList = kestor::mfc::LargeVector<std::pair<CEntity*, uint32_t>>;
  static void SortByAddress(OrderList::iterator first, OrderList::iterator last);

  std::vector<std::unique_ptr<CUndoRecord[]>> m_chunks;
  // Slots in use: [0, m_size).
  uint32_t m_size = 0;
  // (entity, record) pairs in address order, of the slots below m_orderedSlots.
  OrderList m_order;
  uint32_t m_orderedSlots = 0;
  std::size_t m_dropped = 0;
  // Moves on with every record added or dropped.
  uint64_t m_version = 0;
  PointerSlotIndex m_index;
};

template <class Visit>
void UndoRecordTable::ForEachInAddressOrder(Visit&& visit) {
  Order();
  for (std::size_t i = 0; i < m_order.size();) {
    CEntity* const entity = m_order[i].first;
    CUndoRecord& record = At(m_order[i].second);
    if (record.GetEntity() != entity) {
      ++i;
      continue;
    }
    const uint64_t version = m_version;
    visit(entity, record);
    if (m_version == version) {
      ++i;
      continue;
    }
    Order();
    i = static_cast<std::size_t>(
        std::upper_bound(m_order.begin(), m_order.end(), entity,
                         [](CEntity* key, const std::pair<CEntity*, uint32_t>& pair) { return key < pair.first; }) -
        m_order.begin());
  }
}

class CUndoOperation : public CUndoRecorder {
 public:
  // Empty, done, flags 0, the next serial of the process.
  CUndoOperation(int32_t id, const kestor::utils::kestor_ustring& name, CUndoManager* manager, bool linkWithNext);
  // Frees the clones, then the entities of the erased set.
  ~CUndoOperation() override;
  CUndoOperation(const CUndoOperation&) = delete;
  CUndoOperation& operator=(const CUndoOperation&) = delete;

  // --- recording (while recording is on and this is the current manager's open operation) ------
  void RecordCreate(CEntity* entity) override;
  void RecordChange(CEntity* entity, bool takeClone) override;
  bool RecordErase(CEntity* entity) override;
  void RecordAdd(CEntity* entity, IEntityContainer* container) override;
  void RecordRemove(CEntity* entity, IEntityContainer* container) override;
  // An entity made with recording suspended that the operation takes as its own creation: undoing
  // takes it away with the rest, and the operation frees it when it goes undone. A saved state
  // it had is dropped, as for any entity the operation created.
  void AdoptCreated(CEntity* entity);
  // An instance opened or closed for editing: the step is kept and the listeners are told.
  void RecordOpen(CPlandrixModel* model, CComponentInstance* instance);
  void RecordClose(CPlandrixModel* model, CComponentInstance* instance);
  // A record of its state, or created by this operation.
  bool HasRecordFor(const CEntity* entity) const override;
  bool IsDiscarded(const CEntity* entity) const override;

  // OnChanged for the entity of every record, in address order, unless flag 0x100.
  void BroadcastChanges(uint32_t flags);
  void Undo() { Apply(true); }
  void Redo() { Apply(false); }
  // Brings back what was erased, exchanges the changed states, reverses the pairs, takes away
  // what was created, then swaps its lists. Every step completes even when a listener throws:
  // the broadcasts stop there and the exception travels on afterwards, so that what the operation
  // owns always matches its state.
  void Apply(bool reverse);

  // --- queries ---------------------------------------------------------------------------------
  // Nothing recorded (the discarded entities do not count).
  bool IsEmpty() const noexcept;
  int32_t GetId() const noexcept { return m_id; }
  void SetId(int32_t id) noexcept { m_id = id; }
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  int32_t GetSerial() const noexcept { return m_serial; }
  CUndoManager* GetManager() const noexcept { return m_manager; }
  // True while the operation is in its done state.
  bool GetState() const noexcept { return m_state; }
  bool GetLinkWithNext() const noexcept { return m_linkWithNext; }
  void SetLinkWithNext(bool link) noexcept { m_linkWithNext = link; }
  uint32_t GetCommitFlags() const noexcept { return m_commitFlags; }
  void SetCommitFlags(uint32_t flags) noexcept { m_commitFlags = flags; }
  // The touched components that this operation neither created nor erased.
  void GetTouchedComponents(CEntitySet& out) const;
  // A change or pair recorded so far concerns the component's own content.
  bool Touches(const CEntity* component) const noexcept { return m_touchedComponents.Contains(component); }

  std::size_t GetRecordCount() const noexcept { return m_records.GetSize(); }
  const CUndoRecord* FindRecord(const CEntity* entity) const;
  const OrderedEntityList& GetCreated() const noexcept { return m_created; }
  const OrderedEntityList& GetErased() const noexcept { return m_erased; }
  const ContainerPairList& GetAddedPairs() const noexcept { return m_added; }
  const ContainerPairList& GetRemovedPairs() const noexcept { return m_removed; }
  const std::vector<CUndoOpenClose>& GetOpenCloseSteps() const noexcept { return m_openClose; }

  // --- broadcasts through the manager's listener list ------------------------------------------
  void BroadcastEntity(int32_t kind, kestor::mfc::CObject* object, void* data);
  void BroadcastEditContext(CPlandrixModel* model, CComponentInstance* instance, bool opened);

 private:
  class ApplyBroadcasts;
  void NoteTouched(CEntity* component);
  void NoteTouchedContainer(IEntityContainer* container);
  CDBListenerList* Listeners() const noexcept;

  int32_t m_id;
  kestor::utils::kestor_ustring m_name;
  int32_t m_serial;
  CUndoManager* m_manager;
  UndoRecordTable m_records;
  ContainerPairList m_added;
  ContainerPairList m_removed;
  OrderedEntityList m_created;
  // Owned: the operation deletes them.
  OrderedEntityList m_erased;
  // Already deleted; only searched.
  std::unordered_set<const CEntity*> m_discarded;
  std::vector<CUndoOpenClose> m_openClose;
  bool m_state = true;
  bool m_linkWithNext;
  uint32_t m_commitFlags = 0;
  CEntitySet m_touchedComponents;
  // A container known to be in m_touchedComponents.
  IEntityContainer* m_lastTouchedContainer = nullptr;
};

// The process-wide serial counter: the serial of the most recent operation, 0 before the first.
int32_t GetLastUndoOperationSerial() noexcept;
