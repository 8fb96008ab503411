#include "SlabPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kestor::mfc {

namespace {
// Pools live as long as the process and have trivial destructors, so the list never dangles.
constinit CSlabPool* g_pools = nullptr;

// Arenas a pool gave up when it emptied, for the next pool that needs one (of any object size).
// First touching fresh memory (a fault and a cleared huge page each) costs more than the objects
// made in it, and the next model or operation usually fills about as much again. A kept arena is
// marked free to the system, which takes its pages back when it runs short (a reuse then touches
// fresh pages); beyond the bound, arenas go back to the heap at once. Shared by the pools of every
// thread, so it has its own lock; it is taken once per 2 MB.
class CSpareArenas {
 public:
  void* Take() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_arenas.empty()) return nullptr;
    void* arena = m_arenas.back();
    m_arenas.pop_back();
    return arena;
  }
  // False when the bound is reached: the caller frees the arena.
  bool Keep(void* arena) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Listed beside the arenas, never in them: a write into a page marked free keeps it.
    if (m_arenas.size() >= m_arenas.capacity()) return false;
    madvise(arena, CSlabPool::kArenaBytes, MADV_FREE);
    m_arenas.push_back(arena);
    return true;
  }
  std::size_t GetBytes() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_arenas.size() * CSlabPool::kArenaBytes;
  }

 private:
  // A quarter of the memory, at least 1 GB: closing a model of a million faces gives up close to
  // a gigabyte of arenas, and a bound below that would keep some and give back the rest each time.
  static std::size_t Bound() noexcept {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    const std::size_t quarter = pages > 0 && pageBytes > 0 ? static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(pageBytes) : 0;
    return std::max(quarter, std::size_t{1} << 30);
  }
  std::mutex m_mutex;
  // Room for the bound's worth made at once, so that keeping an arena allocates nothing.
  std::vector<void*> m_arenas = [] {
    std::vector<void*> arenas;
    arenas.reserve(Bound() / CSlabPool::kArenaBytes);
    return arenas;
  }();
};

CSpareArenas& Spares() {
  // Never destroyed: pools may empty in static destructors that run after it would be.
  static auto* spares = new CSpareArenas;
  return *spares;
}
}  // namespace

CSlabPool::Slab* CSlabPool::AddSlab() {
  if (m_perSlab == 0) throw std::bad_alloc();
  if (m_unused == m_unusedEnd) {
    void* arena = Spares().Take();
    if (arena == nullptr) {
      arena = std::aligned_alloc(kArenaBytes, kArenaBytes);
      if (arena == nullptr) throw std::bad_alloc();
      // Advice only, given before the first touch: without it the arena keeps small pages.
      madvise(arena, kArenaBytes, MADV_HUGEPAGE);
    }
    m_unused = static_cast<unsigned char*>(arena);
    m_unusedEnd = m_unused + kArenaBytes;
    reinterpret_cast<Slab*>(arena)->nextArena = m_arenas;
    m_arenas = reinterpret_cast<Slab*>(arena);
    ++m_arenaCount;
    if (!m_listed) {
      m_listed = true;
      m_nextPool = g_pools;
      g_pools = this;
    }
  }
  auto* slab = reinterpret_cast<Slab*>(m_unused);
  m_unused += kSlabBytes;
  ++m_slabCount;
  // Every slot free: whole words of ones, then the bits of the last slots.
  const std::size_t words = (m_perSlab + 63) / 64;
  std::memset(slab->free, 0xFF, (m_perSlab / 64) * 8);
  if (m_perSlab % 64 != 0) slab->free[words - 1] = (uint64_t{1} << (m_perSlab % 64)) - 1;
  slab->freeCount = static_cast<uint32_t>(m_perSlab);
  slab->firstWord = 0;
  slab->nextPartial = m_partial;
  m_partial = slab;
  return slab;
}

void CSlabPool::ReleaseSlabs() noexcept {
  // The newest arena stays for the next object: a model that makes and drops one object at a
  // time would otherwise take and give back an arena each time.
  Slab* kept = m_arenas;
  for (Slab* arena = kept->nextArena; arena != nullptr;) {
    Slab* next = arena->nextArena;
    if (!Spares().Keep(arena)) std::free(arena);
    arena = next;
  }
  kept->nextArena = nullptr;
  m_arenas = kept;
  m_arenaCount = 1;
  m_slabCount = 0;
  m_partial = nullptr;
  m_unused = reinterpret_cast<unsigned char*>(kept);
  m_unusedEnd = m_unused + kArenaBytes;
}

std::size_t CSlabPool::GetIdleBytesOfAllPools() noexcept {
  // The spare list exists once any pool made an arena.
  std::size_t idle = g_pools != nullptr ? Spares().GetBytes() : 0;
  for (const CSlabPool* pool = g_pools; pool != nullptr; pool = pool->m_nextPool) idle += pool->GetIdleBytes();
  return idle;
}

}  // namespace kestor::mfc
