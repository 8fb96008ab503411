#pragma once
// Storage for the tables and arrays a model of a million entities fills (hash tables keyed by
// entity, ordered sets, octree cells): a block of 2 MB or more is mapped from the system on a 2 MB
// boundary and advised for huge pages before its first touch. A table of tens of megabytes then
// costs a few dozen page faults and address translations instead of one every 4 KB. Freed blocks
// are kept for the next request of the same length, up to a bound, and the system may take their
// pages back when it runs short. Smaller blocks come from the heap as usual, and so does every
// block of the sanitizer builds (PD_POOLED_ALLOCATION 0), whose heap sees overflows and uses after
// free.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#ifndef PD_POOLED_ALLOCATION
#define PD_POOLED_ALLOCATION 1
#endif

namespace kestor::mfc {

inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// At least `bytes` (at least kLargeBlockBytes) on a kLargeBlockBytes boundary, uninitialised (a
// kept block holds what it held, or zeros); throws std::bad_alloc.
void* AllocateLargeBlock(std::size_t bytes);
// A block of AllocateLargeBlock with the same `bytes`.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;
// A block of AllocateLargeBlock (or of this call) with `bytes`, made to hold at least `newBytes`
// with its content kept: its pages are moved, not copied, and only the room gained is fresh. The
// block may move (still on a kLargeBlockBytes boundary). A null block is a new one. Throws
// std::bad_alloc, and then the block stays as it was.
void* ResizeLargeBlock(void* block, std::size_t bytes, std::size_t newBytes);
// The same, but the block goes back to the system at once instead of being kept: for a table
// that one pass fills once, whose pages must not stay counted in what runs after it.
void ReturnLargeBlock(void* block, std::size_t bytes) noexcept;

template <class T>
class CLargeBlockAllocator {
 public:
  using value_type = T;

  CLargeBlockAllocator() noexcept = default;
  template <class U>
  CLargeBlockAllocator(const CLargeBlockAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (!PD_POOLED_ALLOCATION || bytes < kLargeBlockBytes) return std::allocator<T>().allocate(count);
    return static_cast<T*>(AllocateLargeBlock(bytes));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (!PD_POOLED_ALLOCATION || bytes < kLargeBlockBytes) {
      std::allocator<T>().deallocate(block, count);
    } else {
      FreeLargeBlock(block, bytes);
    }
  }

  template <class U>
  bool operator==(const CLargeBlockAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, CLargeBlockAllocator<T>>;

// As CLargeBlockAllocator, but a freed large block goes back to the system (ReturnLargeBlock).
template <class T>
class CReturnedBlockAllocator {
 public:
  using value_type = T;

  CReturnedBlockAllocator() noexcept = default;
  template <class U>
  CReturnedBlockAllocator(const CReturnedBlockAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t count) { return CLargeBlockAllocator<T>().allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (!PD_POOLED_ALLOCATION || bytes < kLargeBlockBytes) {
      std::allocator<T>().deallocate(block, count);
    } else {
      ReturnLargeBlock(block, bytes);
    }
  }

  template <class U>
  bool operator==(const CReturnedBlockAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using ReturnedLargeVector = std::vector<T, CReturnedBlockAllocator<T>>;

}  // namespace kestor::mfc
