/*
 * Exercises a block pool through PoolAlloc, PoolFree and the cMemoryPool singleton: how sizes map
 * to classes, what surrounds a block, and how released blocks come back. The fixture hooks guard
 * reports into one static list, emptied before each test. Nothing here resets the pool itself, so
 * free blocks carry over between tests, and each test compares only pointers it obtained itself.
 */
#include "MemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace memory_pool_test {

using namespace pdcvt;

std::vector<std::string>& Reports() {
  static std::vector<std::string> reports;
  return reports;
}

void Collect(const char* text) { Reports().push_back(text); }

// The hook is set for one test and taken away again.
class ConverterCommonPool : public testing::Test {
 protected:
  void SetUp() override {
    Reports().clear();
    Pool()->SetReportHook(Collect);
  }
  void TearDown() override { Pool()->SetReportHook(nullptr); }
  static cMemoryPool* Pool() { return cSingleton<cMemoryPool>::GetInstance(); }
  // The header ends exactly where the caller's data begins, so stepping back 32 bytes finds it. A
  // change in the header's size has to be matched here, or every field is read from the wrong
  // place.
  static const cMemoryBlockHeader& Header(const void* data) {
    return *reinterpret_cast<const cMemoryBlockHeader*>(static_cast<const unsigned char*>(data) - 32);
  }
};

TEST_F(ConverterCommonPool, RequestsFallIntoPowerOfTwoClasses) {
  struct Case {
    int64_t size;
    int sizeClass;
  };
  // Class n takes up to 16 << n bytes: 1000 and 1024 fit 16 << 6 = 1024, while 1025 moves on to
  // class 7. The largest request, 1 << 30, equals 16 << 26.
  const Case cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {1000, 6}, {1024, 6}, {1025, 7},
                        {int64_t{1} << 30, 26}};
  for (const Case& c : cases) {
    EXPECT_EQ(cMemoryPool::SizeClass(c.size), c.sizeClass) << c.size;
  }
  EXPECT_EQ(cMemoryPool::ClassBytes(6), 1024);
}

TEST_F(ConverterCommonPool, BlocksCarryTheirHeaderAndTheTailGuardAtTheRequestedSize) {
  void* data = PoolAlloc(20, "caller.cpp", 42);
  ASSERT_NE(data, nullptr);
  const cMemoryBlockHeader& header = Header(data);
  EXPECT_EQ(header.next, nullptr);
  EXPECT_EQ(header.size, 20);
  EXPECT_EQ(header.count, 1);
  EXPECT_STREQ(header.file, "caller.cpp");
  EXPECT_EQ(header.line, 42);
  EXPECT_EQ(header.headGuard, cMemoryPool::kHeadGuard);
  uint32_t tail;
  // The guard follows the requested size, so its address need not be aligned; memcpy reads it at
  // any offset.
  std::memcpy(&tail, static_cast<unsigned char*>(data) + 20, sizeof tail);  // not at the class end (32)
  EXPECT_EQ(tail, cMemoryPool::kTailGuard);
  EXPECT_EQ(cMemoryPool::kTailGuard, ~cMemoryPool::kHeadGuard);
  PoolFree(data);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(ConverterCommonPool, FreedBlocksAreReusedLastInFirstOut) {
  void* first = PoolAlloc(20, __FILE__, __LINE__);
  void* second = PoolAlloc(24, __FILE__, __LINE__);
  PoolFree(first);
  PoolFree(second);
  // Requests of 17 to 32 bytes share class 1, so all four sizes here draw on the same free list,
  // and the block released last comes out first.
  EXPECT_EQ(PoolAlloc(30, __FILE__, __LINE__), second);
  EXPECT_EQ(PoolAlloc(17, __FILE__, __LINE__), first);
  void* other = PoolAlloc(16, __FILE__, __LINE__);  // class 0: not one of them
  EXPECT_NE(other, first);
  EXPECT_NE(other, second);
  PoolFree(first);
  PoolFree(second);
  PoolFree(other);
  PoolFree(nullptr);
}

TEST_F(ConverterCommonPool, ASecondReleaseNeverListsABlockTwice) {
  void* data = PoolAlloc(100, __FILE__, __LINE__);
  PoolFree(data);
  PoolFree(data);
  // The count was 1 when handed out, and two releases take it through 0 to -1. The header stays
  // readable because the pool keeps the block.
  EXPECT_EQ(Header(data).count, -1);
  void* again = PoolAlloc(100, __FILE__, __LINE__);
  void* next = PoolAlloc(100, __FILE__, __LINE__);
  EXPECT_EQ(again, data);
  EXPECT_NE(next, data);  // listed once, handed out once
  PoolFree(again);
  PoolFree(next);
}

TEST_F(ConverterCommonPool, SizesOutsideTheClassesGiveNull) {
  EXPECT_EQ(PoolAlloc(-1, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(PoolAlloc(INT64_MIN, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(PoolAlloc((int64_t{1} << 30) + 1, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(PoolAlloc(int64_t{1} << 40, __FILE__, __LINE__), nullptr);
}

TEST_F(ConverterCommonPool, DamagedGuardsAreReportedWithTheirOrigin) {
  char* tail = static_cast<char*>(PoolAlloc(10, "tail.cpp", 7));
  tail[10] = 'x';  // one byte past the request, still inside the class
  PoolFree(tail);
  // An assertion rather than an expectation, since the next line indexes the list.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "Out of range: tail.cpp(7)\n");

  Reports().clear();
  char* head = static_cast<char*>(PoolAlloc(10, "head.cpp", 8));
  // The byte just before the data is the last one of the head guard.
  head[-1] = 'x';
  PoolFree(head);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Out of range: head.cpp(8)\n"});

  // Without a hook the guards are not looked at; the block is recycled all the same.
  Reports().clear();
  Pool()->SetReportHook(nullptr);
  char* quiet = static_cast<char*>(PoolAlloc(10, "quiet.cpp", 9));
  quiet[10] = 'x';
  PoolFree(quiet);
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(PoolAlloc(10, __FILE__, __LINE__), quiet);
  PoolFree(quiet);
}

TEST_F(ConverterCommonPool, ThreadsNeverShareABlock) {
  // Each thread fills its blocks with its own byte and finds it unchanged before the release.
  const auto work = [](unsigned char mark, bool* intact) {
    for (int round = 0; round < 2000; ++round) {
      unsigned char* blocks[8];
      // Holding eight blocks at once, all from one class, makes the threads compete for the same
      // free list.
      for (unsigned char*& block : blocks) {
        block = static_cast<unsigned char*>(PoolAlloc(24, __FILE__, __LINE__));
        std::memset(block, mark, 24);
      }
      for (unsigned char* block : blocks) {
        // Once false, the flag stays false through all later rounds.
        for (int i = 0; i < 24; ++i) *intact = *intact && block[i] == mark;
        PoolFree(block);
      }
    }
  };
  // Each thread writes only its own element, and the flags are read after the joins, so they need
  // no lock.
  bool intact[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, static_cast<unsigned char>('a' + t), &intact[t]);
  for (std::thread& thread : threads) thread.join();
  for (const bool ok : intact) EXPECT_TRUE(ok);
  EXPECT_TRUE(Reports().empty());
}

}  // namespace memory_pool_test
