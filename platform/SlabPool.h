#pragma once
// CSlabPool: objects of one size carved from slabs of 64 KB, for the classes a model holds by the
// million (vertices, edges, edge uses, loops, faces, curves). One heap block per slab instead of
// one per object: no allocator header and no rounding per object, and making an object is a pop
// from the free list or a pointer bump. A freed object goes to the free list for the next object
// of its class; when the last object of a pool goes, every slab but one goes back to the heap, so
// that closing the model returns its memory.
//
// The free list is a stack of chunks kept in freed objects themselves: each chunk is a freed object
// holding the addresses of up to (stride - 16) / 8 others. Reusing a million freed objects then
// follows one chain link per chunk rather than one per object; a plain list would make every
// allocation wait for the memory of the previous one.
//
// Single-threaded by contract, as entities are.
//
// A class takes its pool with PD_DECLARE_POOLED_ALLOCATION(Class) in its body and
// PD_IMPLEMENT_POOLED_ALLOCATION(Class) in its source file. A derived class of another size
// inherits the operators and is served by the global heap. With PD_POOLED_ALLOCATION 0 (the
// sanitizer builds) the operators are plain new and delete, so that every object keeps its own
// allocation and a use after free is still seen.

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

  // `objectSize` and `alignment` of the class served (the alignment at most 16).
  constexpr CSlabPool(std::size_t objectSize, std::size_t alignment) noexcept
      : m_stride(Stride(objectSize, alignment)),
        m_objectSize(objectSize),
        m_chunkCapacity((m_stride - kChunkHeader) / sizeof(void*)) {}
  CSlabPool(const CSlabPool&) = delete;
  CSlabPool& operator=(const CSlabPool&) = delete;

  // Room for one object of the pool's size; throws std::bad_alloc.
  void* Allocate() {
    if (m_free != nullptr) {
      ++m_live;
      void* object;
      if (m_free->count > 0) {
        object = m_free->objects[--m_free->count];
        // Freed objects lie anywhere: the next one is fetched while this one is built.
        Prefetch(m_free->count > 0 ? m_free->objects[m_free->count - 1] : m_free);
      } else {
        object = m_free;
        m_free = m_free->next;
        if (m_free != nullptr) Prefetch(m_free);
      }
      return object;
    }
    if (m_bump == m_bumpEnd) AddSlab();
    void* object = m_bump;
    m_bump += m_stride;
    ++m_live;
    return object;
  }
  // Takes back an object of this pool.
  void Free(void* object) noexcept {
    if (m_free != nullptr && m_free->count < m_chunkCapacity) {
      m_free->objects[m_free->count++] = object;
    } else {
      auto* chunk = static_cast<FreeChunk*>(object);
      chunk->next = m_free;
      chunk->count = 0;
      m_free = chunk;
    }
    if (--m_live == 0) ReleaseSlabs();
  }

  std::size_t GetObjectSize() const noexcept { return m_objectSize; }
  std::size_t GetLiveCount() const noexcept { return m_live; }
  std::size_t GetSlabCount() const noexcept { return m_slabCount; }
  // Bytes of the slabs that hold no live object (free list, unused tails).
  std::size_t GetIdleBytes() const noexcept { return m_slabCount * kSlabBytes - m_live * m_stride; }

  // The idle bytes of every pool that has made a slab: what the heap holds beyond the live objects.
  static std::size_t GetIdleBytesOfAllPools() noexcept;

 private:
  // A freed object at the top of a chunk; `objects` runs on over the rest of its stride.
  struct FreeChunk {
    FreeChunk* next;
    std::size_t count;
    void* objects[1];
  };
  static constexpr std::size_t kChunkHeader = offsetof(FreeChunk, objects);
  struct alignas(16) Slab {
    Slab* next;
  };

  static constexpr std::size_t Stride(std::size_t size, std::size_t alignment) noexcept {
    const std::size_t unit = alignment < alignof(FreeChunk) ? alignof(FreeChunk) : alignment;
    const std::size_t least = size < sizeof(FreeChunk) ? sizeof(FreeChunk) : size;
    return (least + unit - 1) / unit * unit;
  }
  // For writing: the first two cache lines, which hold most of an object.
  static void Prefetch(const void* object) noexcept {
    __builtin_prefetch(object, 1);
    __builtin_prefetch(static_cast<const unsigned char*>(object) + 64, 1);
  }
  void AddSlab();
  void ReleaseSlabs() noexcept;

  std::size_t m_stride;
  std::size_t m_objectSize;
  std::size_t m_chunkCapacity;  // addresses a chunk holds
  FreeChunk* m_free = nullptr;
  unsigned char* m_bump = nullptr;
  unsigned char* m_bumpEnd = nullptr;
  Slab* m_slabs = nullptr;  // the newest first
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
      ::operator delete(object, size);                                                      \
    }                                                                                       \
  }
#else
#define PD_IMPLEMENT_POOLED_ALLOCATION(Class)                                                 \
  kestor::mfc::CSlabPool& Class::GetSlabPool() noexcept {                                   \
    static constinit kestor::mfc::CSlabPool pool(sizeof(Class), alignof(Class));            \
    return pool;                                                                            \
  }                                                                                         \
  void* Class::operator new(std::size_t size) { return ::operator new(size); }              \
  void Class::operator delete(void* object, std::size_t size) noexcept { ::operator delete(object, size); }
#endif
