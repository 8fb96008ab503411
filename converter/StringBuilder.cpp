/*
 * Keeps a growing text in one pool block that holds m_length bytes and a terminating NUL whenever
 * m_text is not null. The appending methods make room through Grow before they write, and leave
 * the text as it was when no larger block can be had. A failed allocation in the constructor or in
 * Detach leaves m_text null, and the appending methods then do nothing.
 */
#include "StringBuilder.h"

#include "MemoryPool.h"

#include <charconv>
#include <cstring>

namespace pdcvt {

namespace string_builder_detail {

char* NewBlock(int32_t capacity) {
  char* block = static_cast<char*>(PoolAlloc(capacity, __FILE__, __LINE__));
  if (block != nullptr) block[0] = '\0';
  return block;
}

}  // namespace string_builder_detail

cStringBuilder::cStringBuilder()
    : m_text(string_builder_detail::NewBlock(16)), m_length(0), m_capacity(16) {}

cStringBuilder::~cStringBuilder() {
  PoolFree(m_text);
  m_length = 0;
}

// Doubles the capacity until it holds `needed` bytes and moves the text into a block of it.
bool cStringBuilder::Grow(int64_t needed) {
  int64_t capacity = m_capacity;
  while (capacity < needed) capacity *= 2;
  if (capacity == m_capacity) return true;
  if (capacity > cMemoryPool::kMaxRequest) return false;
  char* block = static_cast<char*>(PoolAlloc(capacity, __FILE__, __LINE__));
  if (block == nullptr) return false;
  if (m_length > 0) std::memcpy(block, m_text, static_cast<std::size_t>(m_length));
  // Released only after the copy, so a failed allocation above leaves the old block and its text
  // in place.
  PoolFree(m_text);
  m_text = block;
  m_capacity = static_cast<int32_t>(capacity);
  return true;
}

void cStringBuilder::Append(const char* text, int32_t count) {
  if (count == -1 && text != nullptr) {
    const std::size_t length = std::strlen(text);
    // Tested before the narrowing to int32_t, which a longer text could overflow.
    if (length >= static_cast<std::size_t>(cMemoryPool::kMaxRequest)) return;
    count = static_cast<int32_t>(length);
  }
  if (count <= 0 || m_text == nullptr) return;
  // The extra byte is the terminator: 10 bytes after 6 need 17, so a capacity of 16 becomes 32.
  if (!Grow(int64_t{m_length} + count + 1)) return;
  if (text != nullptr) std::memcpy(m_text + m_length, text, static_cast<std::size_t>(count));
  m_length += count;
  m_text[m_length] = '\0';
}

void cStringBuilder::AppendInt(int32_t value) {
  if (m_text == nullptr) return;
  // One doubling always leaves room: the capacity is at least 16 and exceeds the length.
  if (m_length + 16 > m_capacity && !Grow(int64_t{m_capacity} * 2)) return;
  // The longest value, -2147483648, takes 11 bytes and at least 15 are free here, so the
  // conversion fits; the last byte is held back for the terminator.
  const std::to_chars_result written = std::to_chars(m_text + m_length, m_text + m_capacity - 1, value);
  m_length = static_cast<int32_t>(written.ptr - m_text);
  m_text[m_length] = '\0';
}

void cStringBuilder::Clear() {
  m_length = 0;
  if (m_text != nullptr) m_text[0] = '\0';
}

char* cStringBuilder::Detach() {
  char* detached = m_text;
  m_capacity = 16;
  m_text = string_builder_detail::NewBlock(16);
  m_length = 0;
  return detached;
}

}  // namespace pdcvt
