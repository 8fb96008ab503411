#pragma once
// OrderedSet: the entities of a component (and the entity sets of undo operations) in insertion
// order, with a hashed index from element to slot. Erasing leaves a deleted marker in the slot,
// so code that walks the set may erase as it goes; the slots are compacted later, never under a
// running plain iterator. Elements appended unindexed (a loader's list) are entered in the index
// in one pass when the set is first looked up or changed.

#include "EntityInterfaces.h"
#include "LargeBlock.h"
#include "UString.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

namespace ordered_set_detail {
// Misuse diagnostics: off unless switched on; each text is shown once per process.
bool AreDiagnosticsOn() noexcept;
void SetDiagnosticsOn(bool on) noexcept;
// 0: erase under an iterator, 1: a dereferenced marker, 2: a dereference out of range.
void ShowWarningOnce(int32_t which);
// Where the warnings go: the model document installs its message box ("Plandrix"); without one
// they go to the debugger output.
using MessageSink = void (*)(const kestor::utils::kestor_ustring& text);
void SetMessageSink(MessageSink sink) noexcept;
const char* WarningText(int32_t which) noexcept;
}  // namespace ordered_set_detail

template <class T>
class OrderedSet {
 public:
  // The pointer value with all 64 bits set.
  static T Marker() noexcept { return reinterpret_cast<T>(~uintptr_t{0}); }

  // A position in the slots; keeps the set's iteration count raised while it lives.
  class Iterator {
   public:
    Iterator(const Iterator& other) noexcept : m_set(other.m_set), m_index(other.m_index), m_valid(other.m_valid) {
      Raise();
    }
    Iterator& operator=(const Iterator& other) noexcept {
      if (this != &other) {
        Lower();
        m_set = other.m_set;
        m_index = other.m_index;
        m_valid = other.m_valid;
        Raise();
      }
      return *this;
    }
    ~Iterator() { Lower(); }

    Iterator& operator++() noexcept {
      m_index = m_set->NextLive(m_index + 1);
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator old(*this);
      ++*this;
      return old;
    }
    T operator*() noexcept { return m_set->Dereference(m_index); }
    bool operator==(const Iterator& other) const noexcept { return m_set == other.m_set && m_index == other.m_index; }
    bool operator!=(const Iterator& other) const noexcept { return !(*this == other); }
    uint64_t GetIndex() const noexcept { return m_index; }

   private:
    friend class OrderedSet;
    Iterator(OrderedSet* set, uint64_t index) noexcept : m_set(set), m_index(index), m_valid(true) { Raise(); }
    void Raise() noexcept {
      if (m_set != nullptr) ++m_set->m_iterationCount;
    }
    void Lower() noexcept {
      if (m_set != nullptr) m_set->OnIteratorGone();
    }

    OrderedSet* m_set;
    uint64_t m_index;
    bool m_valid;
  };

  OrderedSet() = default;
  OrderedSet(const OrderedSet&) = delete;
  OrderedSet& operator=(const OrderedSet&) = delete;
  virtual ~OrderedSet() = default;

  // Both answer a new OrderedSetIterator owned by the caller.
  virtual IEntityIterator* NewIterator();
  virtual IEntityIterator* NewIterator() const { return const_cast<OrderedSet*>(this)->NewIterator(); }

  bool Insert(T element) {
    IndexPending();
    if (Find(element) != kNotFound) return false;
    if (m_slots.size() >= kNoSlot) {
      Compact();
      if (m_slots.size() >= kNoSlot) throw std::length_error("OrderedSet: too many elements");
    }
    if ((m_count + 1) * 2 > m_table.size()) Rehash(m_table.empty() ? kMinTable : m_table.size() * 2);
    std::size_t i = Home(element);
    while (m_table[i] != kNoSlot) i = (i + 1) & m_mask;
    m_table[i] = static_cast<uint32_t>(m_slots.size());
    m_slots.push_back(element);
    ++m_count;
    return true;
  }

  // Appends an element the caller knows to be absent, without entering it in the index: a loader
  // adding a whole list has them all entered at once, when the set is first looked up or changed
  // (or by IndexAppended()). Until then the index takes no room it has not got: a large list
  // read from a file gets its table once the reading is over.
  void AppendUnindexed(T element) {
    if (m_slots.size() >= kNoSlot) throw std::length_error("OrderedSet: too many elements");
    m_slots.push_back(element);
    ++m_count;
    m_indexPending = true;
  }
  // Enters every element in the index in one pass over the slots; in the table already allocated
  // when it has room (Reserve), so that it allocates nothing then.
  void IndexAppended() const {
    const std::size_t size = static_cast<std::size_t>(std::bit_ceil(std::max<uint64_t>(kMinTable, m_count * 2)));
    if (size > m_table.size()) {
      Rehash(size);
      return;
    }
    std::fill(m_table.begin(), m_table.end(), kNoSlot);
    Enter(m_table);
    m_indexPending = false;
  }
  // Room for `slots` slots, and none for the index: for a list appended unindexed.
  void ReserveSlots(uint64_t slots) { m_slots.reserve(slots); }
  bool IsIndexPending() const noexcept { return m_indexPending; }

  bool Erase(T element) {
    IndexPending();
    const std::size_t found = Find(element);
    if (found == kNotFound) return false;
    const uint64_t slot = m_table[found];
    RemoveEntry(found);
    if (slot + 1 == m_slots.size()) {
      m_slots.pop_back();
      while (!m_slots.empty() && m_slots.back() == Marker()) m_slots.pop_back();
      return true;
    }
    if (ordered_set_detail::AreDiagnosticsOn() && m_iterationCount != 0) ordered_set_detail::ShowWarningOnce(0);
    m_slots[slot] = Marker();
    if (m_count > 100 && m_slots.size() > 2 * m_count) {
      if (m_iterationCount == 0) {
        Compact();
      } else {
        m_compactionPending = true;
      }
    }
    return true;
  }

  bool Contains(T element) const noexcept { return IndexOf(element) != kNoIndex; }
  // Asks for the line where a lookup of the element begins, ahead of the lookup.
  void Prefetch(T element) const noexcept {
    if (!m_table.empty() && !m_indexPending) __builtin_prefetch(&m_table[Home(element)]);
  }
  // The element's slot, or kNoIndex; the element is only compared, never read.
  static constexpr uint64_t kNoIndex = ~uint64_t{0};
  uint64_t IndexOf(T element) const noexcept {
    if (m_indexPending && !TryIndexPending()) return ScanFor(element);
    const std::size_t entry = Find(element);
    return entry == kNotFound ? kNoIndex : m_table[entry];
  }
  // Moves on whenever compaction renumbers the slots.
  uint32_t GetCompactionCount() const noexcept { return m_compactions; }
  uint64_t Size() const noexcept { return m_count; }
  bool IsEmpty() const noexcept { return m_count == 0; }
  uint64_t GetSlotCount() const noexcept { return m_slots.size(); }
  T GetSlot(uint64_t index) const noexcept { return m_slots[index]; }
  int32_t GetIterationCount() const noexcept { return m_iterationCount; }
  bool IsCompactionPending() const noexcept { return m_compactionPending; }
  void Reserve(uint64_t slots) {
    m_slots.reserve(slots);
    const uint64_t table = std::bit_ceil(std::max<uint64_t>(kMinTable, slots * 2));
    if (table > m_table.size()) Rehash(static_cast<std::size_t>(table));
  }

  void Compact() {
    if (m_slots.size() == m_count) return;
    ++m_compactions;
    uint64_t write = 0;
    for (uint64_t read = 0; read < m_slots.size(); ++read) {
      T element = m_slots[read];
      if (element == Marker()) continue;
      if (write != read) {
        m_slots[write] = element;
        // A pending index is made from the slots as they are then.
        if (!m_indexPending) m_table[Find(element)] = static_cast<uint32_t>(write);
      }
      ++write;
    }
    m_slots.resize(write);
  }

  Iterator Begin() noexcept { return Iterator(this, NextLive(0)); }
  Iterator End() noexcept { return Iterator(this, m_slots.size()); }

  void CopyFrom(const OrderedSet& other) {
    for (T element : other.m_slots) {
      if (element != Marker()) Insert(element);
    }
  }

  // Appends the live elements in slot order; the vector is left alone when the set is empty.
  uint32_t CopyTo(std::vector<T>& out) const {
    if (m_count == 0) return 0;
    out.reserve(out.size() + m_count);
    for (T element : m_slots) {
      if (element != Marker()) out.push_back(element);
    }
    return static_cast<uint32_t>(m_count);
  }

  // The first live slot at or after `index` (the slot count when none).
  uint64_t NextLive(uint64_t index) const noexcept {
    while (index < m_slots.size() && m_slots[index] == Marker()) ++index;
    return index < m_slots.size() ? index : m_slots.size();
  }

 private:
  T Dereference(uint64_t& index) {
    if (!ordered_set_detail::AreDiagnosticsOn()) return m_slots[index];
    const uint64_t first = NextLive(0);
    if (index >= m_slots.size() || index < first) {
      ordered_set_detail::ShowWarningOnce(2);
      return nullptr;
    }
    if (m_slots[index] == Marker()) {
      ordered_set_detail::ShowWarningOnce(1);
      index = NextLive(index);
      return index < m_slots.size() ? m_slots[index] : nullptr;
    }
    return m_slots[index];
  }

  void OnIteratorGone() {
    if (--m_iterationCount == 0 && m_compactionPending) {
      m_compactionPending = false;
      Compact();
    }
  }

  // The index: slot numbers under linear probing, at most half full. Four bytes an entry instead
  // of a hash node per element: a component holds millions of them.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
  static constexpr std::size_t kNotFound = ~std::size_t{0};
  static constexpr std::size_t kMinTable = 16;

  // Elements made one after another are looked up one after another: neighbouring addresses
  // (runs of 256 units of 16 bytes) keep neighbouring entries, and the run number is scattered
  // over the table (Fibonacci hashing), so that a pass over them walks the table.
  std::size_t Home(T element) const noexcept {
    const uintptr_t unit = reinterpret_cast<uintptr_t>(element) >> 4;
    const uintptr_t run = (unit >> 8) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(((unit & 0xFF) + (run >> m_shift)) & m_mask);
  }
  // The table entry of the element, or kNotFound.
  std::size_t Find(T element) const noexcept {
    if (m_count == 0) return kNotFound;
    for (std::size_t i = Home(element);; i = (i + 1) & m_mask) {
      const uint32_t slot = m_table[i];
      if (slot == kNoSlot) return kNotFound;
      if (m_slots[slot] == element) return i;
    }
  }
  // Empties the entry and moves up the entries behind it that would no longer be found.
  void RemoveEntry(std::size_t hole) noexcept {
    --m_count;
    for (std::size_t i = (hole + 1) & m_mask;; i = (i + 1) & m_mask) {
      const uint32_t slot = m_table[i];
      if (slot == kNoSlot) break;
      const std::size_t home = Home(m_slots[slot]);
      // The entry stays unless its home lies cyclically outside (hole, i].
      if (((i - home) & m_mask) >= ((i - hole) & m_mask)) {
        m_table[hole] = slot;
        hole = i;
      }
    }
    m_table[hole] = kNoSlot;
  }
  void Rehash(std::size_t size) const {
    kestor::mfc::LargeVector<uint32_t> table(size, kNoSlot);
    m_mask = size - 1;
    m_shift = static_cast<unsigned>(64 - std::countr_zero(size));
    Enter(table);
    m_table.swap(table);
    m_indexPending = false;
  }
  // Enters what was appended unindexed before the set is looked up or changed.
  void IndexPending() {
    if (m_indexPending) IndexAppended();
  }
  // The same where a lookup cannot throw: false when there is no room for the index.
  bool TryIndexPending() const noexcept {
    try {
      IndexAppended();
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // The slot of the element found by walking the slots: a lookup without an index.
  uint64_t ScanFor(T element) const noexcept {
    for (uint64_t slot = 0; slot < m_slots.size(); ++slot) {
      if (m_slots[slot] == element) return slot;
    }
    return kNoIndex;
  }
  // Enters every live slot in an empty table of the set's mask. In slot order: the elements are
  // read in a row and, made one after another, land in neighbouring entries (the table's order
  // would fetch each element from anywhere); the entries a few slots ahead are asked for early.
  void Enter(kestor::mfc::LargeVector<uint32_t>& table) const noexcept {
    constexpr uint32_t kAhead = 16;
    const auto slots = static_cast<uint32_t>(m_slots.size());
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (slot + kAhead < slots && m_slots[slot + kAhead] != Marker()) __builtin_prefetch(&table[Home(m_slots[slot + kAhead])], 1);
      if (m_slots[slot] == Marker()) continue;
      std::size_t i = Home(m_slots[slot]);
      while (table[i] != kNoSlot) i = (i + 1) & m_mask;
      table[i] = slot;
    }
  }

  int32_t m_iterationCount = 0;
  bool m_compactionPending = false;
  // Slots were appended that the index does not hold yet. The index is the set's own cache of
  // its slots: a lookup of a const set may make it.
  mutable bool m_indexPending = false;
  mutable unsigned m_shift = 64;
  uint32_t m_compactions = 0;
  uint64_t m_count = 0;
  mutable std::size_t m_mask = 0;
  mutable kestor::mfc::LargeVector<uint32_t> m_table;
  kestor::mfc::LargeVector<T> m_slots;
};

// An IEntityIterator that keeps one plain iterator on its set for its whole life.
template <class T>
class OrderedSetIterator final : public IEntityIterator {
 public:
  explicit OrderedSetIterator(OrderedSet<T>& set) : m_position(set.Begin()), m_set(&set) {}
  void Reset() override { m_position = m_set->Begin(); }
  bool Next(CEntity*& entity) override {
    uint64_t index = m_position.GetIndex();
    while (index < m_set->GetSlotCount()) {
      T element = m_set->GetSlot(index++);
      if (element == OrderedSet<T>::Marker()) continue;
      Advance(index);
      entity = element;
      return true;
    }
    Advance(index);
    return false;
  }

 private:
  void Advance(uint64_t index) {
    while (m_position.GetIndex() < index && m_position.GetIndex() < m_set->GetSlotCount()) ++m_position;
  }

  typename OrderedSet<T>::Iterator m_position;
  OrderedSet<T>* m_set;
};

template <class T>
IEntityIterator* OrderedSet<T>::NewIterator() {
  return new OrderedSetIterator<T>(*this);
}

// The iterator the interface layer uses over a component's entities: it compacts the set before
// every step (without asking the iteration count), so it is used only while no plain iterator is
// alive on the same set.
template <class T>
class ComponentEntityIterator final : public IEntityIterator {
 public:
  ComponentEntityIterator() = default;
  ComponentEntityIterator(const CEntity* component, OrderedSet<T>* entities) : m_component(component), m_set(entities) {
    Reset();
  }
  void Reset() override {
    if (m_set == nullptr) return;
    m_set->Compact();
    m_slot = 0;
  }
  bool Next(CEntity*& entity) override {
    if (m_set == nullptr) {
      entity = nullptr;
      return false;
    }
    m_set->Compact();
    if (m_slot >= m_set->GetSlotCount()) {
      entity = nullptr;
      return false;
    }
    entity = m_set->GetSlot(m_slot++);
    return true;
  }

  // Value-iterator forms over the same position.
  bool operator==(const ComponentEntityIterator& other) const noexcept {
    return m_component == other.m_component && m_slot == other.m_slot;
  }
  bool operator!=(const ComponentEntityIterator& other) const noexcept { return !(*this == other); }
  bool operator<(const ComponentEntityIterator& other) const noexcept { return m_slot < other.m_slot; }
  T operator*() const noexcept { return m_set->GetSlot(m_slot); }
  ComponentEntityIterator& operator++() noexcept {
    ++m_slot;
    return *this;
  }
  ComponentEntityIterator operator++(int) noexcept {
    ComponentEntityIterator old(*this);
    ++m_slot;
    return old;
  }
  ComponentEntityIterator operator+(uint64_t n) const noexcept {
    ComponentEntityIterator moved(*this);
    moved.m_slot += n;
    return moved;
  }
  // A copy at the end of the slots.
  ComponentEntityIterator AtEnd() const noexcept {
    ComponentEntityIterator end(*this);
    end.m_slot = m_set != nullptr ? m_set->GetSlotCount() : 0;
    return end;
  }

 private:
  const CEntity* m_component = nullptr;
  OrderedSet<T>* m_set = nullptr;
  uint64_t m_slot = 0;
};
