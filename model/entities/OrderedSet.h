#pragma once
// OrderedSet: the entities of a component (and the entity sets of undo operations) in insertion
// order, with a hashed index from element to slot. Erasing leaves a deleted marker in the slot,
// so code that walks the set may erase as it goes; the slots are compacted later, never under a
// running plain iterator.

#include "EntityInterfaces.h"
#include "UString.h"

#include <cstdint>
#include <unordered_map>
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
    auto [position, inserted] = m_index.try_emplace(element, m_slots.size());
    if (!inserted) return false;
    m_slots.push_back(element);
    return true;
  }

  bool Erase(T element) {
    auto found = m_index.find(element);
    if (found == m_index.end()) return false;
    const uint64_t slot = found->second;
    m_index.erase(found);
    if (slot + 1 == m_slots.size()) {
      m_slots.pop_back();
      while (!m_slots.empty() && m_slots.back() == Marker()) m_slots.pop_back();
      return true;
    }
    if (ordered_set_detail::AreDiagnosticsOn() && m_iterationCount != 0) ordered_set_detail::ShowWarningOnce(0);
    m_slots[slot] = Marker();
    if (m_index.size() > 100 && m_slots.size() > 2 * m_index.size()) {
      if (m_iterationCount == 0) {
        Compact();
      } else {
        m_compactionPending = true;
      }
    }
    return true;
  }

  bool Contains(T element) const { return m_index.find(element) != m_index.end(); }
  uint64_t Size() const noexcept { return m_index.size(); }
  bool IsEmpty() const noexcept { return m_index.empty(); }
  uint64_t GetSlotCount() const noexcept { return m_slots.size(); }
  T GetSlot(uint64_t index) const noexcept { return m_slots[index]; }
  int32_t GetIterationCount() const noexcept { return m_iterationCount; }
  bool IsCompactionPending() const noexcept { return m_compactionPending; }
  void Reserve(uint64_t slots) {
    m_slots.reserve(slots);
    m_index.reserve(slots);
  }

  void Compact() {
    if (m_slots.size() == m_index.size()) return;
    uint64_t write = 0;
    for (uint64_t read = 0; read < m_slots.size(); ++read) {
      T element = m_slots[read];
      if (element == Marker()) continue;
      if (write != read) {
        m_slots[write] = element;
        m_index[element] = write;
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
    if (m_index.empty()) return 0;
    out.reserve(out.size() + m_index.size());
    for (T element : m_slots) {
      if (element != Marker()) out.push_back(element);
    }
    return static_cast<uint32_t>(m_index.size());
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

  int32_t m_iterationCount = 0;
  bool m_compactionPending = false;
  std::unordered_map<T, uint64_t> m_index;
  std::vector<T> m_slots;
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
