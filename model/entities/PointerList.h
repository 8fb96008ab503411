#pragma once
// The small pointer list of the entity records (an attribute container's attributes, a vertex's
// edges, a face's loops): a 16-bit count and capacity over an array of pointers, in insertion
// order, growing by 4 while small, by an eighth of the count in the middle, by 1024 when large.
// A list of capacity 1 (a face with only its outer loop, most faces of a model) keeps its entry
// in place and allocates nothing. An array of 4, the first step (the edges of most vertices),
// comes from a pool of such arrays: no heap header for each.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace pointer_list_detail {
inline constexpr uint32_t kPooledCapacity = 4;
// Room for kPooledCapacity pointers; throws std::bad_alloc.
void* AllocatePooledArray();
void FreePooledArray(void* array) noexcept;
}  // namespace pointer_list_detail

template <class T>
class CPointerList {
 public:
  static constexpr uint32_t kMaxCount = 0xFFFF;

  CPointerList() noexcept = default;
  CPointerList(const CPointerList& other) { CopyFrom(other); }
  CPointerList& operator=(const CPointerList& other) {
    if (this != &other) {
      SetCapacity(0);
      CopyFrom(other);
    }
    return *this;
  }
  ~CPointerList() { FreeArray(); }

  uint16_t GetCount() const noexcept { return m_count; }
  uint16_t GetCapacity() const noexcept { return m_capacity; }
  bool IsEmpty() const noexcept { return m_count == 0; }
  T* operator[](uint32_t index) const noexcept { return Data()[index]; }
  T*& operator[](uint32_t index) noexcept { return Data()[index]; }
  T* const* begin() const noexcept { return Data(); }
  T* const* end() const noexcept { return Data() + m_count; }

  // False, changing nothing, when the list already holds 65535 entries.
  bool Append(T* item) {
    if (m_count == kMaxCount) return false;
    if (m_count == m_capacity) SetCapacity(GrownCapacity(m_capacity, m_count + 1u));
    Data()[m_count++] = item;
    return true;
  }

  // Index of the first entry holding the item, or -1.
  int32_t Find(const T* item) const noexcept {
    for (uint32_t i = 0; i < m_count; ++i) {
      if (Data()[i] == item) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // Keeps the order of the others.
  void RemoveAt(uint32_t index) noexcept {
    if (index >= m_count) return;
    T** items = Data();
    std::memmove(items + index, items + index + 1, (m_count - index - 1) * sizeof(T*));
    --m_count;
  }

  // 0 frees the array; a capacity below the count cuts the count.
  void SetCapacity(uint32_t capacity) {
    capacity = std::min(capacity, kMaxCount);
    if (capacity == m_capacity) return;
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(m_count, capacity));
    if (capacity <= 1) {
      T* first = count > 0 ? Data()[0] : nullptr;
      FreeArray();
      m_single = first;
    } else if (m_capacity > 1 && m_capacity != pointer_list_detail::kPooledCapacity &&
               capacity != pointer_list_detail::kPooledCapacity) {
      void* grown = std::realloc(m_items, capacity * sizeof(T*));
      if (grown == nullptr) throw std::bad_alloc();
      m_items = static_cast<T**>(grown);
    } else {
      T** items = Allocate(capacity);
      if (count > 0) std::memcpy(items, Data(), count * sizeof(T*));
      FreeArray();
      m_items = items;
    }
    m_capacity = static_cast<uint16_t>(capacity);
    m_count = count;
  }

  void Swap(CPointerList& other) noexcept {
    std::swap(m_items, other.m_items);  // the whole union: a single entry or the array
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
  }

  // The capacity after appending to a full list of `capacity` entries, at least `needed`.
  static uint32_t GrownCapacity(uint32_t capacity, uint32_t needed) noexcept {
    const uint32_t count = capacity;
    const uint32_t step = count <= 31 ? 4 : count > 8199 ? 1024 : count / 8;
    return std::min(std::max(capacity + step, needed), kMaxCount);
  }

 private:
  void CopyFrom(const CPointerList& other) {
    if (other.m_capacity == 0) return;
    SetCapacity(other.m_capacity);
    if (other.m_count > 0) std::memcpy(Data(), other.Data(), other.m_count * sizeof(T*));
    m_count = other.m_count;
  }

  T** Data() noexcept { return m_capacity == 1 ? &m_single : m_items; }
  T* const* Data() const noexcept { return m_capacity == 1 ? &m_single : m_items; }
  static T** Allocate(uint32_t capacity) {
    if (capacity == pointer_list_detail::kPooledCapacity) {
      return static_cast<T**>(pointer_list_detail::AllocatePooledArray());
    }
    auto* items = static_cast<T**>(std::malloc(capacity * sizeof(T*)));
    if (items == nullptr) throw std::bad_alloc();
    return items;
  }
  void FreeArray() noexcept {
    if (m_capacity == pointer_list_detail::kPooledCapacity) {
      pointer_list_detail::FreePooledArray(m_items);
    } else if (m_capacity > 1) {
      std::free(m_items);
    }
    m_items = nullptr;
  }

  // The capacity tells which is held: the array of a capacity above 1, the entry of a capacity
  // of 1. One word: a model holds a list in every vertex and every face.
  union {
    T** m_items = nullptr;
    T* m_single;
  };
  uint16_t m_count = 0;
  uint16_t m_capacity = 0;
};
