#pragma once
// CSlabPool: objects of one size carved from slabs of 64 KB, for the classes a model holds by the
// million (vertices, edges, edge uses, loops, faces, curves). No allocator header and no rounding
// per object, and making an object is a bit scan in the slab at hand.
//
// Each slab keeps a bitmap of its free slots and hands out its lowest free slot first; slabs with
// free slots are kept in a list. So objects made one after another lie one after another in
// memory, also when they reuse the room of objects freed in any order (reading a model into the
// room of one just closed): a pass over them then streams through memory rather than missing
// the cache at every object.
//
// Slabs come from arenas of 2 MB on a 2 MB boundary, mapped from the system apart from the heap,
// so that the slab of an object is found from its address and the heap keeps no large blocks. An arena is one huge page where the system
// grants it: a pass over a million objects then needs a few hundred address translations instead
// of a miss every few dozen objects. When the last object of a pool goes, every arena but the
// newest goes back: into a bounded store of emptied arenas shared by all pools, marked free to the
// system, and to the system at once beyond the bound, so that the next model or operation finds
// its arenas with their pages in place while the system may still take them when it runs short.
//
// Single-threaded by contract, as entities are; the store of emptied arenas, which pools of every
// class share, has a lock of its own.
//
// A class takes its pool with PD_DECLARE_POOLED_ALLOCATION(Class) in its body and
// PD_IMPLEMENT_POOLED_ALLOCATION(Class) in its source file. A derived class of another size
// inherits the operators and is served by the global heap. With PD_POOLED_ALLOCATION 0 (the
// sanitizer builds) the operators are plain new and delete, so that every object keeps its own
// allocation and a use after free is still seen. The global delete is called unsized: clang does
// not declare the sized one without -fsized-deallocation.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#ifndef PD_POOLED_ALLOCATION
#define PD_POOLED_ALLOCATION 1
#endif

namespace kestor::mfc {

class CSlabPool {
 public:
  static constexpr std::size_t kSlabBytes = 64 * 1024;
  static constexpr std::size_t kArenaBytes = 32 * kSlabBytes;

  // `objectSize` and `alignment` of the class served (the alignment at most 16).
  constexpr CSlabPool(std::size_t objectSize, std::size_t alignment) noexcept
      : m_stride(Stride(objectSize, alignment)),
        m_objectSize(objectSize),
        m_perSlab(ObjectsPerSlab(m_stride)),
        m_header(HeaderBytes(m_perSlab)) {}
  CSlabPool(const CSlabPool&) = delete;
  CSlabPool& operator=(const CSlabPool&) = delete;

  // Room for one object of the pool's size; throws std::bad_alloc.
  void* Allocate() {
    Slab* slab = m_partial != nullptr ? m_partial : AddSlab();
    uint32_t word = slab->firstWord;
    while (slab->free[word] == 0) ++word;  // no free slot below firstWord
    const uint64_t bits = slab->free[word];
    slab->free[word] = bits & (bits - 1);
    slab->firstWord = word;
    if (--slab->freeCount == 0) m_partial = slab->nextPartial;
    ++m_live;
    const std::size_t slot = std::size_t{word} * 64 + static_cast<std::size_t>(std::countr_zero(bits));
    return reinterpret_cast<unsigned char*>(slab) + m_header + slot * m_stride;
  }
  // Takes back an object of this pool.
  void Free(void* object) noexcept {
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t{kSlabBytes} - 1));
    const auto offset = static_cast<uint32_t>(static_cast<unsigned char*>(object) - reinterpret_cast<unsigned char*>(slab));
    const uint32_t slot = (offset - static_cast<uint32_t>(m_header)) / static_cast<uint32_t>(m_stride);
    slab->free[slot / 64] |= uint64_t{1} << (slot % 64);
    if (slot / 64 < slab->firstWord) slab->firstWord = slot / 64;
    if (slab->freeCount++ == 0) {
      slab->nextPartial = m_partial;
      m_partial = slab;
    }
    if (--m_live == 0) ReleaseSlabs();
  }

  std::size_t GetObjectSize() const noexcept { return m_objectSize; }
  std::size_t GetLiveCount() const noexcept { return m_live; }
  // Objects a slab holds.
  std::size_t GetObjectsPerSlab() const noexcept { return m_perSlab; }
  // Slabs put to use since the pool last emptied.
  std::size_t GetSlabCount() const noexcept { return m_slabCount; }
  // Bytes of the pool's arenas that hold no live object (free slots, slabs not yet used).
  std::size_t GetIdleBytes() const noexcept { return m_arenaCount * kArenaBytes - m_live * m_stride; }

  // Bytes of the pool's arenas, mapped apart from the heap.
  std::size_t GetArenaBytes() const noexcept { return m_arenaCount * kArenaBytes; }

  // The idle bytes of every pool that has made a slab: what the arenas hold beyond the live objects.
  static std::size_t GetIdleBytesOfAllPools() noexcept;
  // The arena bytes of every pool: memory the heap's own counts do not show.
  static std::size_t GetArenaBytesOfAllPools() noexcept;
  // Bytes of the emptied arenas kept for reuse, counted in no pool.
  static std::size_t GetStoredArenaBytes() noexcept;
  // The most emptied arenas kept for reuse, process-wide: an eighth of the memory, at least
  // 512 MB, unless set (0 sets the default again). Setting it gives back at once what the store
  // holds beyond it.
  static std::size_t GetStoredArenaLimit() noexcept;
  static void SetStoredArenaLimit(std::size_t arenas) noexcept;
  // Gives back to the system the stored arenas and the arena that each pool without live objects
  // keeps for its next object.
  static void ReleaseIdleArenasOfAllPools() noexcept;

 private:
  // The head of a slab; its objects follow the bitmap.
  struct Slab {
    Slab* nextPartial;   // the next slab with a free slot
    Slab* nextArena;     // in an arena's first slab: the arena made before it
    uint32_t freeCount;  // free slots
    uint32_t firstWord;  // no word of `free` below it has a bit
    uint64_t free[1];    // runs on over the header: bit i is slot i, set when free
  };
  static constexpr std::size_t kBitmapOffset = offsetof(Slab, free);

  static constexpr std::size_t Stride(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t unit = alignment < 8 ? 8 : alignment;
    const std::size_t least = size < 8 ? 8 : size;
    return (least + unit - 1) / unit * unit;
  }
  static constexpr std::size_t HeaderBytes(std::size_t objects) noexcept {
    return (kBitmapOffset + (objects + 63) / 64 * 8 + 15) / 16 * 16;
  }
  static constexpr std::size_t ObjectsPerSlab(std::size_t stride) noexcept {
    std::size_t objects = (kSlabBytes - kBitmapOffset) / stride;
    while (objects > 0 && HeaderBytes(objects) + objects * stride > kSlabBytes) --objects;
    return objects;
  }
  Slab* AddSlab();
  void ReleaseSlabs() noexcept;

  std::size_t m_stride;
  std::size_t m_objectSize;
  std::size_t m_perSlab;
  std::size_t m_header;  // bytes before the first object of a slab
  Slab* m_partial = nullptr;
  Slab* m_arenas = nullptr;  // the newest first, linked through their first slabs
  unsigned char* m_unused = nullptr;  // the newest arena's slabs not yet put to use
  unsigned char* m_unusedEnd = nullptr;
  std::size_t m_arenaCount = 0;
  std::size_t m_slabCount = 0;
  std::size_t m_live = 0;
  CSlabPool* m_nextPool = nullptr;  // the list of pools that made a slab
  bool m_listed = false;
};

}  // namespace kestor::mfc

// In the class body; leaves the body in public access, as the class-record macros do.
#define PD_DECLARE_POOLED_ALLOCATION(Class)                             \
 public:                                                                \
  static void* operator new(std::size_t size);                          \
  static void operator delete(void* object, std::size_t size) noexcept; \
  /* The pool serving objects of exactly this class. */                 \
  static kestor::mfc::CSlabPool& GetSlabPool() noexcept;

#if PD_POOLED_ALLOCATION
#define PD_IMPLEMENT_POOLED_ALLOCATION(Class)                                                 \
  kestor::mfc::CSlabPool& Class::GetSlabPool() noexcept {                                   \
    static constinit kestor::mfc::CSlabPool pool(sizeof(Class), alignof(Class));            \
    return pool;                                                                            \
  }                                                                                         \
  void* Class::operator new(std::size_t size) {                                             \
    static_assert(alignof(Class) <= 16);                                                    \
    return size == sizeof(Class) ? GetSlabPool().Allocate() : ::operator new(size);         \
  }                                                                                         \
  void Class::operator delete(void* object, std::size_t size) noexcept {                    \
    if (object == nullptr) return;                                                          \
    if (size == sizeof(Class)) {                                                            \
      GetSlabPool().Free(object);                                                           \
    } else {                                                                                \
      ::operator delete(object);                                                            \
    }                                                                                       \
  }
#else
#define PD_IMPLEMENT_POOLED_ALLOCATION(Class)                                                 \
  kestor::mfc::CSlabPool& Class::GetSlabPool() noexcept {                                   \
    static constinit kestor::mfc::CSlabPool pool(sizeof(Class), alignof(Class));            \
    return pool;                                                                            \
  }                                                                                         \
  void* Class::operator new(std::size_t size) { return ::operator new(size); }              \
  void Class::operator delete(void* object, std::size_t) noexcept { ::operator delete(object); }
#endif
