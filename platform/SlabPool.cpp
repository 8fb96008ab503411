#include "SlabPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace kestor::mfc {

namespace {
// Pools live as long as the process and have trivial destructors, so the list never dangles.
constinit CSlabPool* g_pools = nullptr;

// Arenas are mapped from the system, not taken from the heap: an aligned block of the heap leaves
// its unaligned remainders behind, and once the heap serves blocks this large (it does after a
// large block went back) each model read anew grows it by the arenas of the last one.
void* MapArena(std::size_t bytes) {
  // Mapped with an arena's worth to spare, then trimmed at both ends to the aligned arena.
  void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + bytes - 1) & ~(std::uintptr_t{bytes} - 1);
  const std::size_t head = aligned - start;
  if (head > 0) munmap(mapped, head);
  if (const std::size_t tail = bytes - head; tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  return reinterpret_cast<void*>(aligned);
}

// Arenas of pools that emptied, kept for the next pool of any class that needs one: a model
// released and another read, an operation that drops its temporaries and makes as many again, or
// everything of a class erased and made anew, then takes pages already touched (and huge pages
// already granted) instead of faulting in and clearing fresh ones. A kept arena is marked free to
// the system, which takes its pages back only when it runs short (a reuse then touches fresh
// pages), so the store is listed apart from the arenas, whose content may be gone. Pools of
// different classes share it, so it has a lock, taken once per arena of 2 MB and never per object.
struct ArenaStore {
  std::mutex lock;
  void** slots = nullptr;  // mapped apart from the heap, `room` of them
  std::size_t room = 0;
  std::size_t count = 0;
  std::size_t limit = 0;  // 0 until first asked: the default
};
// Trivially destroyed: pools free objects in static destructors that may run after it.
constinit ArenaStore g_store;

// An eighth of the memory, at least 512 MB: a model of a million faces empties arenas of several
// hundred megabytes at once, and a bound below that would keep some and give back the rest, every
// time; the large blocks of the same passes are kept apart.
std::size_t DefaultStoredArenaLimit() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  const std::size_t eighth =
      pages > 0 && pageBytes > 0 ? static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageBytes) : 0;
  return std::max(eighth, std::size_t{512} << 20) / CSlabPool::kArenaBytes;
}

// Under the lock.
std::size_t LimitLocked() noexcept {
  if (g_store.limit == 0) g_store.limit = DefaultStoredArenaLimit();
  return g_store.limit;
}

// Under the lock: room for the limit's slots, false when the system has none.
bool MakeRoomLocked() noexcept {
  const std::size_t wanted = LimitLocked();
  if (g_store.room >= wanted) return true;
  void* mapped = mmap(nullptr, wanted * sizeof(void*), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
  auto* slots = static_cast<void**>(mapped);
  if (g_store.count > 0) std::memcpy(slots, g_store.slots, g_store.count * sizeof(void*));
  if (g_store.slots != nullptr) munmap(g_store.slots, g_store.room * sizeof(void*));
  g_store.slots = slots;
  g_store.room = wanted;
  return true;
}

void* TakeStoredArena() noexcept {
  const std::lock_guard<std::mutex> hold(g_store.lock);
  return g_store.count > 0 ? g_store.slots[--g_store.count] : nullptr;
}

// Keeps the arena while the store has room, else gives it back to the system.
void GiveBackArena(void* arena) noexcept {
  {
    const std::lock_guard<std::mutex> hold(g_store.lock);
    if (g_store.count < LimitLocked() && MakeRoomLocked()) {
      g_store.slots[g_store.count++] = arena;
      madvise(arena, CSlabPool::kArenaBytes, MADV_FREE);
      return;
    }
  }
  munmap(arena, CSlabPool::kArenaBytes);
}
}  // namespace

CSlabPool::Slab* CSlabPool::AddSlab() {
  if (m_perSlab == 0) throw std::bad_alloc();
  if (m_unused == m_unusedEnd) {
    void* arena = TakeStoredArena();
    if (arena == nullptr) {
      arena = MapArena(kArenaBytes);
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
    GiveBackArena(arena);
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
  std::size_t idle = 0;
  for (const CSlabPool* pool = g_pools; pool != nullptr; pool = pool->m_nextPool) idle += pool->GetIdleBytes();
  return idle;
}

std::size_t CSlabPool::GetArenaBytesOfAllPools() noexcept {
  std::size_t bytes = 0;
  for (const CSlabPool* pool = g_pools; pool != nullptr; pool = pool->m_nextPool) bytes += pool->GetArenaBytes();
  return bytes;
}

std::size_t CSlabPool::GetStoredArenaBytes() noexcept {
  const std::lock_guard<std::mutex> hold(g_store.lock);
  return g_store.count * kArenaBytes;
}

std::size_t CSlabPool::GetStoredArenaLimit() noexcept {
  const std::lock_guard<std::mutex> hold(g_store.lock);
  return LimitLocked();
}

void CSlabPool::SetStoredArenaLimit(std::size_t arenas) noexcept {
  const std::lock_guard<std::mutex> hold(g_store.lock);
  g_store.limit = arenas > 0 ? arenas : DefaultStoredArenaLimit();
  for (; g_store.count > g_store.limit; --g_store.count) munmap(g_store.slots[g_store.count - 1], kArenaBytes);
}

void CSlabPool::ReleaseIdleArenasOfAllPools() noexcept {
  {
    const std::lock_guard<std::mutex> hold(g_store.lock);
    for (std::size_t i = 0; i < g_store.count; ++i) munmap(g_store.slots[i], kArenaBytes);
    if (g_store.slots != nullptr) munmap(g_store.slots, g_store.room * sizeof(void*));
    g_store.slots = nullptr;
    g_store.room = 0;
    g_store.count = 0;
  }
  for (CSlabPool* pool = g_pools; pool != nullptr; pool = pool->m_nextPool) {
    if (pool->m_live != 0 || pool->m_arenas == nullptr) continue;
    munmap(pool->m_arenas, kArenaBytes);  // an empty pool holds its newest arena only
    pool->m_arenas = nullptr;
    pool->m_arenaCount = 0;
    pool->m_slabCount = 0;
    pool->m_partial = nullptr;
    pool->m_unused = nullptr;
    pool->m_unusedEnd = nullptr;
  }
}

namespace {
// The pools outlive every static object, but their arenas are mappings of their own: a library
// unloaded with its pools empty gives back the stored arenas and the arena each pool keeps, so
// that loading and unloading it again and again does not leave them behind. An object made later
// maps a new arena.
struct IdleArenaRelease {
  ~IdleArenaRelease() { CSlabPool::ReleaseIdleArenasOfAllPools(); }
};
IdleArenaRelease g_idleArenaRelease;
}  // namespace

}  // namespace kestor::mfc
