#include "SlabPool.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace kestor::mfc {

namespace {
// Pools live as long as the process and have trivial destructors, so the list never dangles.
constinit CSlabPool* g_pools = nullptr;
}  // namespace

CSlabPool::Slab* CSlabPool::AddSlab() {
  if (m_perSlab == 0) throw std::bad_alloc();
  if (m_unused == m_unusedEnd) {
    void* arena = std::aligned_alloc(kArenaBytes, kArenaBytes);
    if (arena == nullptr) throw std::bad_alloc();
    // Advice only, given before the first touch: without it the arena keeps small pages.
    madvise(arena, kArenaBytes, MADV_HUGEPAGE);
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
    std::free(arena);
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

}  // namespace kestor::mfc
