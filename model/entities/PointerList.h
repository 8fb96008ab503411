#pragma once
// The small pointer list of the entity records (an attribute container's attributes, a vertex's
// edges, a face's loops): a 16-bit count and capacity over an array of pointers, in insertion
// order, growing by 4 while small, by an eighth of the count in the middle, by 1024 when large.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
  ~CPointerList() { std::free(m_items); }

  uint16_t GetCount() const noexcept { return m_count; }
  uint16_t GetCapacity() const noexcept { return m_capacity; }
  bool IsEmpty() const noexcept { return m_count == 0; }
  T* operator[](uint32_t index) const noexcept { return m_items[index]; }
  T*& operator[](uint32_t index) noexcept { return m_items[index]; }
  T* const* begin() const noexcept { return m_items; }
  T* const* end() const noexcept { return m_items + m_count; }

  // False, changing nothing, when the list already holds 65535 entries.
  bool Append(T* item) {
    if (m_count == kMaxCount) return false;
    if (m_count == m_capacity) SetCapacity(GrownCapacity(m_capacity, m_count + 1u));
    m_items[m_count++] = item;
    return true;
  }

  // Index of the first entry holding the item, or -1.
  int32_t Find(const T* item) const noexcept {
    for (uint32_t i = 0; i < m_count; ++i) {
      if (m_items[i] == item) return static_cast<int32_t>(i);
    }
    return -1;
  }

  // Keeps the order of the others.
  void RemoveAt(uint32_t index) noexcept {
    if (index >= m_count) return;
    std::memmove(m_items + index, m_items + index + 1, (m_count - index - 1) * sizeof(T*));
    --m_count;
  }

  // 0 frees the array; a capacity below the count cuts the count.
  void SetCapacity(uint32_t capacity) {
    capacity = std::min(capacity, kMaxCount);
    if (capacity == 0) {
      std::free(std::exchange(m_items, nullptr));
      m_count = m_capacity = 0;
      return;
    }
    void* grown = std::realloc(m_items, capacity * sizeof(T*));
    if (grown == nullptr) throw std::bad_alloc();
    m_items = static_cast<T**>(grown);
    m_capacity = static_cast<uint16_t>(capacity);
    m_count = static_cast<uint16_t>(std::min<uint32_t>(m_count, capacity));
  }

  void Swap(CPointerList& other) noexcept {
    std::swap(m_items, other.m_items);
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
    std::memcpy(m_items, other.m_items, other.m_count * sizeof(T*));
    m_count = other.m_count;
  }

  T** m_items = nullptr;
  uint16_t m_count = 0;
  uint16_t m_capacity = 0;
};
