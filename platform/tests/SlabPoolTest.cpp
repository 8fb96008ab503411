#include "SlabPool.h"
#include "MappedBytes.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace slab_pool_test {

using kestor::mfc::CSlabPool;

struct alignas(16) Wide {
  unsigned char bytes[40];
};

TEST(SlabPoolTest, ObjectsAreDistinctAlignedAndReusedAcrossSlabs) {
  static CSlabPool pool(sizeof(Wide), alignof(Wide));
  const std::size_t perSlab = pool.GetObjectsPerSlab();
  EXPECT_GT(perSlab, (CSlabPool::kSlabBytes - 256) / 48);  // 40 bytes go up to 48; a small header
  EXPECT_LE(perSlab, CSlabPool::kSlabBytes / 48);
  std::vector<void*> objects;
  for (std::size_t i = 0; i < 3 * perSlab + 1; ++i) {
    void* object = pool.Allocate();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    std::memset(object, static_cast<int>(i), sizeof(Wide));  // the whole object is writable
    objects.push_back(object);
  }
  EXPECT_EQ(std::set<void*>(objects.begin(), objects.end()).size(), objects.size());
  EXPECT_EQ(pool.GetSlabCount(), 4u);
  EXPECT_EQ(pool.GetLiveCount(), objects.size());
  EXPECT_EQ(pool.GetIdleBytes(), CSlabPool::kArenaBytes - objects.size() * 48);

  // A freed object serves the next allocation; no slab is added for it.
  void* freed = objects[perSlab + 3];
  pool.Free(freed);
  EXPECT_EQ(pool.Allocate(), freed);
  EXPECT_EQ(pool.GetSlabCount(), 4u);

  // When the last object goes, the pool starts again from the beginning of its newest arena.
  for (void* object : objects) pool.Free(object);
  EXPECT_EQ(pool.GetLiveCount(), 0u);
  EXPECT_EQ(pool.GetSlabCount(), 0u);
  EXPECT_EQ(pool.GetIdleBytes(), CSlabPool::kArenaBytes);
  void* again = pool.Allocate();
  EXPECT_EQ(again, objects.front());
  EXPECT_EQ(pool.GetSlabCount(), 1u);
  EXPECT_GE(CSlabPool::GetIdleBytesOfAllPools(), pool.GetIdleBytes());
  pool.Free(again);
}

// Freed room is reused lowest slot first within a slab, whatever the order of freeing, and all of
// it before any new room is taken; arenas beyond the newest go when the pool empties.
TEST(SlabPoolTest, FreedRoomIsReusedInAddressOrderBeforeNewRoom) {
  // Pools are listed for the process's lifetime: static.
  static CSlabPool small(8, 8), middle(40, 8), large(200, 8);
  for (CSlabPool* each : {&small, &middle, &large}) {
    CSlabPool& pool = *each;
    const std::size_t size = pool.GetObjectSize();
    const std::size_t count = 20 * pool.GetObjectsPerSlab() + 5;  // more than one arena
    std::vector<void*> objects;
    for (std::size_t i = 0; i < count; ++i) objects.push_back(pool.Allocate());
    const std::size_t slabs = pool.GetSlabCount();
    std::vector<void*> freed;
    for (std::size_t i = 1; i < objects.size(); i += (i % 3 == 0 ? 2 : 1)) freed.push_back(objects[i]);
    std::shuffle(freed.begin(), freed.end(), std::mt19937(7));
    for (void* object : freed) pool.Free(object);
    EXPECT_EQ(pool.GetLiveCount(), objects.size() - freed.size());

    std::vector<void*> again;
    for (std::size_t i = 0; i < freed.size(); ++i) again.push_back(pool.Allocate());
    EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(freed.begin(), freed.end())) << size;
    std::size_t descending = 0;
    for (std::size_t i = 1; i < again.size(); ++i) descending += again[i] < again[i - 1] ? 1 : 0;
    EXPECT_LT(descending, slabs) << "out of order only where one slab's room ends and another's begins";
    EXPECT_EQ(pool.GetSlabCount(), slabs);
    EXPECT_EQ(pool.GetLiveCount(), objects.size());
    for (void* object : objects) pool.Free(object);
    EXPECT_EQ(pool.GetSlabCount(), 0u);
    EXPECT_EQ(pool.GetIdleBytes(), CSlabPool::kArenaBytes);
  }
}

TEST(SlabPoolTest, SmallObjectsTakeAWordEach) {
  static CSlabPool pool(1, 1);
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  EXPECT_GE(static_cast<unsigned char*>(b) - static_cast<unsigned char*>(a), static_cast<std::ptrdiff_t>(sizeof(void*)));
  pool.Free(a);
  pool.Free(b);
}

// A pooled class and a larger class derived from it, which inherits the operators.
class CPooled {
 public:
  virtual ~CPooled() = default;
  int64_t value = 7;
  PD_DECLARE_POOLED_ALLOCATION(CPooled)
};
PD_IMPLEMENT_POOLED_ALLOCATION(CPooled)

class CLarger : public CPooled {
 public:
  int64_t more[8] = {};
};

TEST(SlabPoolTest, ClassesOfThePoolSizeComeFromItAndOthersFromTheHeap) {
  const std::size_t before = CPooled::GetSlabPool().GetLiveCount();
  std::unique_ptr<CPooled> pooled(new CPooled);
  std::unique_ptr<CPooled> larger(new CLarger);  // deleted through the base: the sized delete sees its size
  EXPECT_EQ(pooled->value, 7);
  EXPECT_EQ(larger->value, 7);
  // Builds for the sanitizers keep every object in its own heap block.
  EXPECT_EQ(CPooled::GetSlabPool().GetLiveCount(), before + (PD_POOLED_ALLOCATION ? 1 : 0));
  pooled.reset();
  larger.reset();
  EXPECT_EQ(CPooled::GetSlabPool().GetLiveCount(), before);
}

using kestor::testing::MappedBytes;

// A model read again and again in one process: the pools' arenas must not grow the heap. Once a
// large block has gone back, the heap serves blocks of an arena's size itself; an aligned block
// of the heap leaves unaligned remainders behind, and the arena each pool keeps when it empties
// splits the room the others gave back.
TEST(SlabPoolTest, ArenasMadeAndGivenBackAgainLeaveTheHeapAsItWas) {
  static CSlabPool pools[] = {{40, 8}, {56, 8}, {72, 8}, {88, 8}, {104, 8}};
  std::free(std::malloc(std::size_t{16} << 20));
  std::vector<std::pair<CSlabPool*, void*>> objects;
  std::size_t heapAfterFirst = 0;
  std::size_t mappedAfterFirst = 0;
  for (int round = 0; round < 8; ++round) {
    for (int arena = 0; arena < 3; ++arena) {
      for (CSlabPool& pool : pools) {
        const std::size_t perArena = pool.GetObjectsPerSlab() * (CSlabPool::kArenaBytes / CSlabPool::kSlabBytes);
        for (std::size_t i = 0; i < perArena; ++i) objects.emplace_back(&pool, pool.Allocate());
      }
    }
    for (auto [pool, object] : objects) pool->Free(object);
    objects.clear();
    const struct mallinfo2 heap = mallinfo2();  // zero under the sanitizers' allocator
    if (round == 0) {
      heapAfterFirst = heap.arena + heap.hblkhd;
      mappedAfterFirst = MappedBytes();
    }
    EXPECT_LE(heap.arena + heap.hblkhd, heapAfterFirst + CSlabPool::kArenaBytes) << "round " << round;
    // Nor are they kept mapped beside it: each pool keeps its newest arena only.
    EXPECT_LE(MappedBytes(), mappedAfterFirst + CSlabPool::kArenaBytes) << "round " << round;
  }
}

long MinorFaults() {
  struct rusage usage {};
  getrusage(RUSAGE_THREAD, &usage);  // this thread only: a test before may leave a thread running
  return usage.ru_minflt;
}

// Fills whole arenas of `pool` with objects whose every byte is written; `faults`, when given,
// counts the page faults of the filling alone.
std::vector<void*> FillArenas(CSlabPool& pool, std::size_t arenas, long* faults = nullptr) {
  const std::size_t count = arenas * pool.GetObjectsPerSlab() * (CSlabPool::kArenaBytes / CSlabPool::kSlabBytes);
  std::vector<void*> objects(count);
  const long before = MinorFaults();
  for (void*& object : objects) {
    object = pool.Allocate();
    std::memset(object, 1, pool.GetObjectSize());
  }
  if (faults != nullptr) *faults = MinorFaults() - before;
  return objects;
}

// A pool that empties leaves its arenas for the next pool of any class, pages and all; what is
// kept is bounded, and the rest goes back to the system.
TEST(SlabPoolTest, EmptiedArenasServeTheNextPoolWithoutPageFaultsUpToABound) {
  static CSlabPool first(64, 8), second(96, 8), large(48, 8);
  CSlabPool::ReleaseIdleArenasOfAllPools();
  ASSERT_EQ(CSlabPool::GetStoredArenaBytes(), 0u);

  std::vector<void*> objects = FillArenas(first, 3);
  std::set<uintptr_t> firstArenas;
  for (void* object : objects) firstArenas.insert(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t{CSlabPool::kArenaBytes} - 1));
  ASSERT_EQ(firstArenas.size(), 3u);
  for (void* object : objects) first.Free(object);
  // The newest arena stays with the pool; the two others are stored.
  EXPECT_EQ(CSlabPool::GetStoredArenaBytes(), 2 * CSlabPool::kArenaBytes);

  long faults = -1;
  objects = FillArenas(second, 2, &faults);
  EXPECT_EQ(CSlabPool::GetStoredArenaBytes(), 0u);
  EXPECT_EQ(second.GetArenaBytes(), 2 * CSlabPool::kArenaBytes);
  for (void* object : objects) {
    EXPECT_TRUE(firstArenas.contains(reinterpret_cast<uintptr_t>(object) & ~(uintptr_t{CSlabPool::kArenaBytes} - 1)));
  }
  EXPECT_EQ(faults, 0) << "the stored arenas keep their pages";
  for (void* object : objects) second.Free(object);

  // By default the store holds more than a model of a million faces empties at once.
  EXPECT_GE(CSlabPool::GetStoredArenaLimit() * CSlabPool::kArenaBytes, std::size_t{512} << 20);

  // Emptying more arenas than the store holds gives the rest back to the system.
  constexpr std::size_t kLimit = 6;
  CSlabPool::SetStoredArenaLimit(kLimit);
  objects = FillArenas(large, kLimit + 4);
  const std::size_t mappedFull = MappedBytes();
  for (void* object : objects) large.Free(object);
  EXPECT_EQ(CSlabPool::GetStoredArenaBytes(), kLimit * CSlabPool::kArenaBytes);
  EXPECT_LE(MappedBytes() + 3 * CSlabPool::kArenaBytes, mappedFull);

  // Stored arenas are marked free to the system, yet serve the next pool without faults while it
  // does not take them back; a lower limit gives back at once what it no longer holds.
  objects = FillArenas(first, kLimit - 2, &faults);
  EXPECT_EQ(faults, 0) << "arenas marked free keep their pages until the system needs them";
  for (void* object : objects) first.Free(object);
  CSlabPool::SetStoredArenaLimit(2);
  EXPECT_EQ(CSlabPool::GetStoredArenaBytes(), 2 * CSlabPool::kArenaBytes);

  // Unloading the library gives back the store too.
  const std::size_t mappedStored = MappedBytes();
  CSlabPool::ReleaseIdleArenasOfAllPools();
  EXPECT_EQ(CSlabPool::GetStoredArenaBytes(), 0u);
  EXPECT_LE(MappedBytes() + 2 * CSlabPool::kArenaBytes, mappedStored);
  CSlabPool::SetStoredArenaLimit(0);
}

}  // namespace slab_pool_test
