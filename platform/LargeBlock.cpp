#include "LargeBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kestor::mfc {

namespace {

// Blocks are whole boundaries long, so that a freed one serves any later request of its length.
std::size_t MappedLength(std::size_t bytes) noexcept { return (bytes + kLargeBlockBytes - 1) & ~(kLargeBlockBytes - 1); }

// Freed blocks kept for reuse: first touching fresh memory (a fault and a cleared page each) costs
// more than the work many passes do on it, and an operation that fills a large table usually
// fills tables of about the same sizes again next time. A request takes the shortest kept block
// that holds it, if that is at most twice its length. A kept block is marked free to the system,
// which takes its pages back when it runs short (a reuse then touches fresh pages); beyond the
// bound, blocks go back at once.
class CRetainedBlocks {
 public:
  // A kept block for `length` bytes, or null.
  void* Take(std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_kept.lower_bound(length);
    if (found == m_kept.end() || found->first / 2 > length) return nullptr;
    void* block = found->second;
    m_live.emplace(block, found->first);
    m_keptBytes -= found->first;
    m_kept.erase(found);
    return block;
  }
  void AddLive(void* block, std::size_t length) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_live.emplace(block, length);
  }
  // The block's mapped length (at least `length`); it is no longer handed out.
  void Forget(void* block, std::size_t& length) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto live = m_live.find(block); live != m_live.end()) {
      length = live->second;
      m_live.erase(live);
    }
  }
  // The block's mapped length (at least `length`), and whether it is kept: when not, the caller
  // unmaps it.
  bool Release(void* block, std::size_t& length) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const auto live = m_live.find(block); live != m_live.end()) {
      length = live->second;
      m_live.erase(live);
    }
    if (m_keptBytes + length > m_bound) return false;
    try {
      m_kept.emplace(length, block);
    } catch (...) {
      return false;  // no room to remember it: it goes back now
    }
    m_keptBytes += length;
    return true;
  }

 private:
  // A quarter of the memory, at least 1 GB: the tables of a model of a million faces fill a few
  // hundred megabytes each, and a bound below what one operation frees would keep some and give
  // back the rest, every time.
  static std::size_t Bound() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    const std::size_t quarter = pages > 0 && pageBytes > 0 ? static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageBytes) : 0;
    return std::max(quarter, std::size_t{1} << 30);
  }
  const std::size_t m_bound = Bound();
  std::mutex m_mutex;
  std::multimap<std::size_t, void*> m_kept;
  std::size_t m_keptBytes = 0;
  // The mapped length of every block handed out.
  std::unordered_map<void*, std::size_t> m_live;
};

CRetainedBlocks& Retained() {
  // Never destroyed: blocks may be freed by static destructors that run after it would be.
  static auto* retained = new CRetainedBlocks;
  return *retained;
}

// Fresh address space of `length` bytes (a multiple of kLargeBlockBytes) on a kLargeBlockBytes
// boundary: mapped with a boundary's worth to spare, then trimmed at both ends. Null when the
// system has none.
void* MapAligned(std::size_t length) noexcept {
  void* mapped = mmap(nullptr, length + kLargeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargeBlockBytes - 1) & ~(std::uintptr_t{kLargeBlockBytes} - 1);
  const std::size_t head = aligned - start;
  if (head > 0) munmap(mapped, head);
  if (const std::size_t tail = kLargeBlockBytes - head; tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  const std::size_t length = MappedLength(bytes);
  if (length < bytes || length > SIZE_MAX - kLargeBlockBytes) throw std::bad_alloc();
  if (void* kept = Retained().Take(length)) return kept;
  void* block = MapAligned(length);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: where the system grants no huge page the block keeps small ones.
  madvise(block, length, MADV_HUGEPAGE);
  try {
    Retained().AddLive(block, length);
  } catch (...) {
    munmap(block, length);
    throw;
  }
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  std::size_t length = MappedLength(bytes);
  // Marked before it is listed: once listed, another thread may take it and fill it. The mark
  // covers the length asked for: the tail of a longer kept block was marked when it was last
  // freed, and its owner since asked for no more than this.
  madvise(block, length, MADV_FREE);
  if (!Retained().Release(block, length)) munmap(block, length);
}

void* ResizeLargeBlock(void* block, std::size_t bytes, std::size_t newBytes) {
  if (block == nullptr) return AllocateLargeBlock(newBytes);
  const std::size_t newLength = MappedLength(newBytes);
  if (newLength < newBytes || newLength > SIZE_MAX - kLargeBlockBytes) throw std::bad_alloc();
  std::size_t length = MappedLength(bytes);
  Retained().Forget(block, length);
  void* moved = block;
  if (newLength > length) {
    // In place where the address space after the block is free, else into fresh aligned space
    // whose mapping the move replaces; either way the pages held keep their content and place
    // in memory, and huge pages stay whole.
    moved = mremap(block, length, newLength, 0);
    if (moved == MAP_FAILED) {
      void* target = MapAligned(newLength);
      moved = target != nullptr ? mremap(block, length, newLength, MREMAP_MAYMOVE | MREMAP_FIXED, target) : MAP_FAILED;
      if (moved == MAP_FAILED) {
        if (target != nullptr) munmap(target, newLength);
        try {
          Retained().AddLive(block, length);
        } catch (...) {
          // Unlisted, the block is still freed by the length its owner gives.
        }
        throw std::bad_alloc();
      }
    }
    // Advice only, as for a new block: the room gained may lie outside the first advice.
    madvise(moved, newLength, MADV_HUGEPAGE);
    length = newLength;
  }
  try {
    Retained().AddLive(moved, length);
  } catch (...) {
    // Unlisted, the block is freed by the length its owner gives: the whole of it, but for the
    // tail of a longer kept block that was not grown.
  }
  return moved;
}

void ReturnLargeBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  std::size_t length = MappedLength(bytes);
  Retained().Forget(block, length);
  munmap(block, length);
}

}  // namespace kestor::mfc
