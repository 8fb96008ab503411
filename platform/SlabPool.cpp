#include "SlabPool.h"

#include <cstdlib>

namespace kestor::mfc {

namespace {
// Pools live as long as the process and have trivial destructors, so the list never dangles.
constinit CSlabPool* g_pools = nullptr;
}  // namespace

void CSlabPool::AddSlab() {
  // The slab header takes the first 16 bytes; the objects follow it.
  static_assert(sizeof(Slab) == 16);
  if (m_stride > kSlabBytes - sizeof(Slab)) throw std::bad_alloc();
  auto* slab = static_cast<Slab*>(std::malloc(kSlabBytes));
  if (slab == nullptr) throw std::bad_alloc();
  slab->next = m_slabs;
  m_slabs = slab;
  ++m_slabCount;
  auto* first = reinterpret_cast<unsigned char*>(slab) + sizeof(Slab);
  m_bump = first;
  m_bumpEnd = first + (kSlabBytes - sizeof(Slab)) / m_stride * m_stride;
  if (!m_listed) {
    m_listed = true;
    m_nextPool = g_pools;
    g_pools = this;
  }
}

void CSlabPool::ReleaseSlabs() noexcept {
  // The newest slab stays for the next object: a model that makes and drops one object at a
  // time would otherwise take and give back a slab each time.
  Slab* kept = m_slabs;
  for (Slab* slab = kept->next; slab != nullptr;) {
    Slab* next = slab->next;
    std::free(slab);
    slab = next;
  }
  kept->next = nullptr;
  m_slabs = kept;
  m_slabCount = 1;
  m_free = nullptr;
  auto* first = reinterpret_cast<unsigned char*>(kept) + sizeof(Slab);
  m_bump = first;
  m_bumpEnd = first + (kSlabBytes - sizeof(Slab)) / m_stride * m_stride;
}

std::size_t CSlabPool::GetIdleBytesOfAllPools() noexcept {
  std::size_t idle = 0;
  for (const CSlabPool* pool = g_pools; pool != nullptr; pool = pool->m_nextPool) idle += pool->GetIdleBytes();
  return idle;
}

}  // namespace kestor::mfc
