#pragma once
// Texts of the HTTP request and response: memory-pool blocks, each a copy with a terminator.

#include "MemoryPool.h"

#include <cstdint>
#include <cstring>

namespace pdcvt::http_pool {

// `length` bytes of `text` (-1: up to its terminator) and a zero; null for a null text or when
// the pool has no block.
inline char* CopyText(const char* text, int32_t length, const char* file, int32_t line) {
  if (text == nullptr) return nullptr;
  if (length < 0) {
    const std::size_t size = std::strlen(text);
    if (size >= static_cast<std::size_t>(cMemoryPool::kMaxRequest)) return nullptr;
    length = static_cast<int32_t>(size);
  }
  char* block = static_cast<char*>(PoolAlloc(int64_t{length} + 1, file, line));
  if (block == nullptr) return nullptr;
  if (length > 0) std::memcpy(block, text, static_cast<std::size_t>(length));
  block[length] = '\0';
  return block;
}

inline void FreeText(char*& text) {
  PoolFree(text);
  text = nullptr;
}

inline int32_t TextLength(const char* text, int32_t length) {
  if (length >= 0) return length;
  if (text == nullptr) return 0;
  const std::size_t size = std::strlen(text);
  return size >= static_cast<std::size_t>(cMemoryPool::kMaxRequest) ? 0 : static_cast<int32_t>(size);
}

// The whole of a regular file in a block of size + 1 bytes ending in a zero; null (size 0) when
// it cannot be read, is empty or is larger than a block holds.
char* ReadWholeFile(const char* path, int32_t& size, const char* file, int32_t line);

}  // namespace pdcvt::http_pool
