#include "LargeBlock.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

namespace large_block_test {

using kestor::mfc::AllocateLargeBlock;
using kestor::mfc::FreeLargeBlock;
using kestor::mfc::kLargeBlockBytes;
using kestor::mfc::LargeVector;

TEST(LargeBlockTest, BlocksAreAlignedWritableToTheirLastByteAndReusedByLength) {
  // A length off the page size, one of exactly the boundary and one of several boundaries.
  for (const std::size_t bytes : {kLargeBlockBytes, kLargeBlockBytes + 4097, 5 * kLargeBlockBytes - 1}) {
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockBytes, 0u) << bytes;
    block[0] = 1;
    block[bytes - 1] = 2;
    FreeLargeBlock(block, bytes);
    // The next request that rounds to the same length takes the freed block; a longer one does
    // not, and both stay usable side by side.
    auto* again = static_cast<unsigned char*>(AllocateLargeBlock(bytes - 1));
    EXPECT_EQ(again, block);
    auto* longer = static_cast<unsigned char*>(AllocateLargeBlock(bytes + kLargeBlockBytes));
    EXPECT_NE(longer, block);
    again[bytes - 2] = 3;
    longer[bytes + kLargeBlockBytes - 1] = 4;
    FreeLargeBlock(longer, bytes + kLargeBlockBytes);
    FreeLargeBlock(again, bytes - 1);
  }
  FreeLargeBlock(nullptr, kLargeBlockBytes);
}

TEST(LargeBlockTest, AKeptBlockServesAShorterRequestUpToHalfItsLengthAndComesBackWhole) {
  // Lengths no other test here keeps.
  const std::size_t six = 21 * kLargeBlockBytes;
  const std::size_t four = 14 * kLargeBlockBytes;
  const std::size_t small = 10 * kLargeBlockBytes;
  void* block = AllocateLargeBlock(six);
  FreeLargeBlock(block, six);
  // Less than half the kept block: a fresh one.
  void* fresh = AllocateLargeBlock(small);
  EXPECT_NE(fresh, block);
  // Two thirds are served from the kept block, which comes back whole: a request for all of it
  // takes it again.
  void* part = AllocateLargeBlock(four);
  EXPECT_EQ(part, block);
  static_cast<unsigned char*>(part)[four - 1] = 1;
  FreeLargeBlock(part, four);
  void* again = AllocateLargeBlock(six);
  EXPECT_EQ(again, block);
  static_cast<unsigned char*>(again)[six - 1] = 2;
  FreeLargeBlock(again, six);
  FreeLargeBlock(fresh, small);
}

// A returned block is unmapped at once, a fresh one as well as one taken from the kept blocks.
TEST(LargeBlockTest, AReturnedBlockGoesBackToTheSystem) {
  const std::size_t bytes = 7 * kLargeBlockBytes + 1;
  const auto mapped = [](void* block) {
    unsigned char resident = 0;
    return mincore(block, 4096, &resident) == 0;
  };
  void* fresh = AllocateLargeBlock(bytes);
  static_cast<unsigned char*>(fresh)[bytes - 1] = 1;
  kestor::mfc::ReturnLargeBlock(fresh, bytes);
  EXPECT_FALSE(mapped(fresh));
  void* kept = AllocateLargeBlock(bytes);
  FreeLargeBlock(kept, bytes);
  void* taken = AllocateLargeBlock(bytes);
  ASSERT_EQ(taken, kept);
  kestor::mfc::ReturnLargeBlock(taken, bytes);
  EXPECT_FALSE(mapped(taken));
  kestor::mfc::ReturnLargeBlock(nullptr, bytes);
}

// Grown in place or moved (the space after the block taken), a block keeps its content, stays
// aligned and writable to its new last byte, and is kept by its new length when freed.
TEST(LargeBlockTest, AResizedBlockKeepsItsContentWhetherItGrowsInPlaceOrMoves) {
  // Lengths that no block another test here keeps may serve (a kept block serves requests down
  // to half its length), so that the first block is fresh and ends where the guard goes.
  const std::size_t bytes = 22 * kLargeBlockBytes - 5;
  const std::size_t grown = 50 * kLargeBlockBytes - 3;
  const std::size_t step = kLargeBlockBytes / 2;
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked);
    auto* block = static_cast<unsigned char*>(AllocateLargeBlock(bytes));
    for (std::size_t at = 0; at < bytes; at += step) block[at] = static_cast<unsigned char>(at / step + 1);
    block[bytes - 1] = 0xA5;
    void* guard = nullptr;
    if (blocked) {
      guard = mmap(block + 22 * kLargeBlockBytes, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      ASSERT_NE(guard, MAP_FAILED);
    }
    auto* resized = static_cast<unsigned char*>(kestor::mfc::ResizeLargeBlock(block, bytes, grown));
    if (blocked) {
      EXPECT_NE(resized, block);
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(resized) % kLargeBlockBytes, 0u);
    for (std::size_t at = 0; at < bytes; at += step) ASSERT_EQ(resized[at], static_cast<unsigned char>(at / step + 1)) << at;
    EXPECT_EQ(resized[bytes - 1], 0xA5);
    resized[grown - 1] = 7;
    // Asked for no more than it holds, the block stays where it is.
    EXPECT_EQ(kestor::mfc::ResizeLargeBlock(resized, grown, bytes), resized);
    FreeLargeBlock(resized, grown);
    void* again = AllocateLargeBlock(grown);
    EXPECT_EQ(again, resized);
    kestor::mfc::ReturnLargeBlock(again, grown);
    if (guard != nullptr) munmap(guard, 4096);
  }
  void* fresh = kestor::mfc::ResizeLargeBlock(nullptr, 0, bytes);
  ASSERT_NE(fresh, nullptr);
  static_cast<unsigned char*>(fresh)[bytes - 1] = 1;
  FreeLargeBlock(fresh, bytes);
}

TEST(LargeBlockTest, VectorKeepsItsElementsAcrossTheThresholdBothWays) {
  // Grows from heap blocks into mapped ones, then shrinks back into a heap block.
  LargeVector<uint64_t> values;
  const std::size_t count = 3 * kLargeBlockBytes / sizeof(uint64_t) + 5;
  for (std::size_t i = 0; i < count; ++i) values.push_back(i * 7);
  for (std::size_t i = 0; i < count; i += count / 97) ASSERT_EQ(values[i], i * 7);
  EXPECT_EQ(values.back(), (count - 1) * 7);
  values.resize(100);
  values.shrink_to_fit();
  std::vector<uint64_t> expected(100);
  std::iota(expected.begin(), expected.end(), 0);
  for (uint64_t& e : expected) e *= 7;
  EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin()));
  LargeVector<uint64_t> copy(values);
  copy.swap(values);
  EXPECT_EQ(values.size(), 100u);
}

TEST(LargeBlockTest, ImpossibleSizesThrow) {
  kestor::mfc::CLargeBlockAllocator<uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_array_new_length);
  EXPECT_THROW((void)AllocateLargeBlock(SIZE_MAX - 10), std::bad_alloc);
}

}  // namespace large_block_test
