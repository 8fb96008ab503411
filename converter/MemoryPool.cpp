#include "MemoryPool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pdcvt {

namespace memory_pool_detail {

cMemoryBlockHeader* HeaderOf(void* data) {
  return reinterpret_cast<cMemoryBlockHeader*>(static_cast<unsigned char*>(data) - sizeof(cMemoryBlockHeader));
}

void WriteGuard(unsigned char* at, uint32_t pattern) { std::memcpy(at, &pattern, sizeof pattern); }

bool GuardHolds(const unsigned char* at, uint32_t pattern) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value == pattern;
}

}  // namespace memory_pool_detail

int cMemoryPool::SizeClass(int64_t size) {
  int sizeClass = 0;
  for (int64_t bytes = 16; bytes < size && sizeClass < kClassCount - 1; bytes *= 2) ++sizeClass;
  return sizeClass;
}

void* cMemoryPool::Alloc(int64_t size, const char* file, int32_t line) {
  // Beyond 2^30 the class size and the recorded size would overflow.
  if (size < 0 || size > kMaxRequest) return nullptr;
  const int sizeClass = SizeClass(size);
  cMemoryBlockHeader* block = nullptr;
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    block = m_free[sizeClass];
    if (block != nullptr) m_free[sizeClass] = block->next;
  }
  if (block == nullptr) {
    block = static_cast<cMemoryBlockHeader*>(std::malloc(static_cast<std::size_t>(ClassBytes(sizeClass)) + 36));
    if (block == nullptr) return nullptr;
  }
  block->next = nullptr;
  block->size = static_cast<int32_t>(size);
  block->file = file;
  block->line = line;
  block->headGuard = kHeadGuard;
  std::atomic_ref<int32_t>(block->count).store(1);
  unsigned char* data = reinterpret_cast<unsigned char*>(block) + sizeof(cMemoryBlockHeader);
  memory_pool_detail::WriteGuard(data + size, kTailGuard);
  return data;
}

void cMemoryPool::Report(const cMemoryBlockHeader& header) {
  char text[256];
  std::snprintf(text, sizeof text, "Out of range: %s(%d)\n", header.file != nullptr ? header.file : "",
                static_cast<int>(header.line));
  if (const ReportHook hook = m_hook.load()) hook(text);
}

void cMemoryPool::Free(void* data) {
  if (data == nullptr) return;
  cMemoryBlockHeader* block = memory_pool_detail::HeaderOf(data);
  if (m_hook.load() != nullptr) {
    if (block->headGuard != kHeadGuard) Report(*block);
    // A size damaged with the head is not followed out of the block.
    if (block->size >= 0 && block->size <= kMaxRequest &&
        !memory_pool_detail::GuardHolds(static_cast<unsigned char*>(data) + block->size, kTailGuard)) {
      Report(*block);
    }
  }
  // Only the release that brings the count to 0 lists the block: a second release of a free
  // block drives it below 0 and leaves the list alone.
  if (std::atomic_ref<int32_t>(block->count).fetch_sub(1) != 1) return;
  if (block->size < 0 || block->size > kMaxRequest) return;  // a damaged header: never reused
  const int sizeClass = SizeClass(block->size);
  const std::lock_guard<std::mutex> lock(m_lock);
  block->next = m_free[sizeClass];
  m_free[sizeClass] = block;
}

void* PoolAlloc(int64_t size, const char* file, int32_t line) {
  return cSingleton<cMemoryPool>::GetInstance()->Alloc(size, file, line);
}

void PoolFree(void* data) { cSingleton<cMemoryPool>::GetInstance()->Free(data); }

}  // namespace pdcvt
