#pragma once
// A growable narrow text in one memory-pool block; the capacity is always 16 times a power of
// two, so the blocks come back from the pool's free lists after the first growth.

#include <cstdint>

namespace pdcvt {

class cStringBuilder {
 public:
  cStringBuilder();
  ~cStringBuilder();
  cStringBuilder(const cStringBuilder&) = delete;
  cStringBuilder& operator=(const cStringBuilder&) = delete;

  // `count` bytes of `text` (-1: up to its terminator). A null text with a count only reserves
  // that many bytes at the end. A text that would grow past the pool's largest block is not
  // appended.
  void Append(const char* text, int32_t count = -1);
  void AppendInt(int32_t value);
  void Clear();
  // Hands the block to the caller, who gives it back with PoolFree; the builder starts again
  // with a new 16-byte block.
  char* Detach();

  char* GetBuffer() const { return m_text; }
  const char* GetText() const { return m_text; }
  int32_t GetLength() const { return m_length; }
  int32_t GetCapacity() const { return m_capacity; }

 private:
  bool Grow(int64_t needed);

  char* m_text;
  int32_t m_length;
  int32_t m_capacity;
};

}  // namespace pdcvt
