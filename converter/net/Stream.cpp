/*
 * Keeps a byte stream over one block of memory, with a single position that Seek sets and both
 * Read and Write advance. Seek accepts a position outside the data; the range is checked when
 * bytes are moved. A growable stream swaps its block for a larger one inside Write, so a pointer
 * taken from GetBuffer earlier is dead after a write that grows.
 */
#include "Stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pdcvt {

cStreamMemory::cStreamMemory(void* buffer, int32_t capacity, int32_t size)
    : m_buffer(static_cast<unsigned char*>(buffer)) {
  // A null buffer counts as no room, so the size is clamped to 0 too and no later copy touches the
  // null pointer.
  if (m_buffer == nullptr || capacity < 0) capacity = 0;
  m_capacity = capacity;
  m_size = std::clamp(size, 0, capacity);
}

cStreamMemory::cStreamMemory(int32_t capacity) : m_growable(true) {
  if (capacity > 0) m_buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity)));
  // A failed allocation leaves a capacity of 0; the first Write then tries again.
  m_capacity = m_buffer != nullptr ? capacity : 0;
}

cStreamMemory::~cStreamMemory() {
  if (m_growable) std::free(m_buffer);
}

bool cStreamMemory::Seek(int32_t offset, int32_t whence) {
  int64_t position = 0;
  switch (whence) {
    case 0: position = offset; break;
    case 1: position = int64_t{m_position} + offset; break;
    case 2: position = int64_t{m_size} - offset - 1; break;
    default: return false;
  }
  // Kept within 32 bits; Read and Write check the range.
  m_position = static_cast<int32_t>(std::clamp<int64_t>(position, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
  return true;
}

int32_t cStreamMemory::Read(void* destination, int32_t length) {
  if (destination == nullptr || length <= 0 || m_position < 0 || m_position >= m_size) return 0;
  const int32_t count = std::min(length, m_size - m_position);
  std::memcpy(destination, m_buffer + m_position, static_cast<std::size_t>(count));
  m_position += count;
  return count;
}

int32_t cStreamMemory::Write(const void* data, int32_t length) {
  if (data == nullptr || length <= 0 || m_position < 0) return 0;
  const int64_t end = int64_t{m_position} + length;
  if (end > std::numeric_limits<int32_t>::max()) return 0;
  if (end > m_capacity) {
    if (m_growable) {
      // Twice the old room, or the room needed when that is more (a capacity of 0 included).
      int64_t capacity = std::max<int64_t>(int64_t{m_capacity} * 2, end);
      capacity = std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max());
      // The old block is freed only after the copy, so a failed allocation leaves the stream
      // unchanged. From a capacity of 8, an end of 20 gives room for 20 and an end of 10 gives 16.
      auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity)));
      if (buffer == nullptr) return 0;
      if (m_size > 0) std::memcpy(buffer, m_buffer, static_cast<std::size_t>(m_size));
      std::free(m_buffer);
      m_buffer = buffer;
      m_capacity = static_cast<int32_t>(capacity);
    } else {
      if (m_position >= m_capacity) return 0;
      // Fixed room takes what fits: capacity 10, position 8 and length 5 write 2 bytes.
      length = m_capacity - m_position;
    }
  }
  // A position past the end of the data leaves no unwritten bytes inside it.
  if (m_position > m_size) std::memset(m_buffer + m_size, 0, static_cast<std::size_t>(m_position - m_size));
  std::memcpy(m_buffer + m_position, data, static_cast<std::size_t>(length));
  m_position += length;
  m_size = std::max(m_size, m_position);
  return length;
}

}  // namespace pdcvt
