#pragma once
// The converter's block allocator: power-of-two size classes of 16 x 2^i data bytes, one LIFO
// free list per class, guard words on both sides of every block and the file and line that
// asked for it. Memory once taken from the heap is never given back.

#include "Singleton.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pdcvt {

// The 32 bytes in front of every block's data.
struct cMemoryBlockHeader {
  cMemoryBlockHeader* next;  // next free block of the class; null while in use
  int32_t size;              // the size the caller asked for
  int32_t count;             // use count, 1 when handed out (changed atomically)
  const char* file;          // the caller's source file (a literal)
  int32_t line;
  uint32_t headGuard;
};
static_assert(sizeof(cMemoryBlockHeader) == 32);

class cMemoryPool : public cSingleton<cMemoryPool> {
 public:
  static constexpr int kClassCount = 32;
  static constexpr int32_t kMaxRequest = 1 << 30;  // the largest class a 32-bit size reaches
  static constexpr uint32_t kHeadGuard = 0x5AA5C33Cu;
  static constexpr uint32_t kTailGuard = ~kHeadGuard;

  // Receives "Out of range: <file>(<line>)\n" for each damaged guard found on release. With
  // no hook the guards are written but never compared.
  using ReportHook = void (*)(const char* text);

  // At least `size` bytes of data; null for a negative size or one above kMaxRequest, or when
  // the heap has no memory left.
  void* Alloc(int64_t size, const char* file, int32_t line);
  // Null is ignored. A block already free is not listed a second time.
  void Free(void* data);

  void SetReportHook(ReportHook hook) { m_hook.store(hook); }

  // The class of a request: 0 for 16 bytes or less, 1 for 32 ...
  static int SizeClass(int64_t size);
  static int64_t ClassBytes(int sizeClass) { return int64_t{16} << sizeClass; }

 private:
  friend class cSingleton<cMemoryPool>;
  cMemoryPool() = default;
  ~cMemoryPool() = default;

  void Report(const cMemoryBlockHeader& header);

  cMemoryBlockHeader* m_free[kClassCount] = {};
  std::mutex m_lock;
  std::atomic<ReportHook> m_hook{nullptr};
};

void* PoolAlloc(int64_t size, const char* file, int32_t line);
void PoolFree(void* data);

}  // namespace pdcvt
