#include "EventSystem.h"
#include "Stream.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace http_event_stream_test {

using namespace pdcvt;
using namespace http_test_support;

struct Handler : cEventHandler {
  void OnEvent(void* sender, int32_t eventId, const void* data, int32_t length) override {
    std::string text = std::to_string(reinterpret_cast<intptr_t>(sender)) + ":" + std::to_string(eventId) + ":";
    text += data == nullptr ? "null" : std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
    text += ":" + std::to_string(length);
    seen.push_back(text);
  }
  std::vector<std::string> seen;
};

TEST(NetworkHttpEvents, PostDispatchAndUnregister) {
  cEventSystem* events = cEventSystem::GetInstance();
  ASSERT_TRUE(events->IsOwnerThread());
  Handler a;
  Handler b;
  events->Register(9001, &a);
  events->Register(9001, &b);
  events->Register(9001, &a);  // twice: called twice

  EXPECT_NE(events->Post(reinterpret_cast<void*>(7), 9001, nullptr, 0, 0), 0);
  char bytes[] = "abc";
  EXPECT_NE(events->Post(nullptr, 9001, bytes, 3, 0), 0);
  bytes[0] = 'X';  // the record holds a copy
  EXPECT_NE(events->Post(nullptr, 9002, "zz", 2, 0), 0);  // nobody listens
  EXPECT_TRUE(a.seen.empty());  // nothing before the owner pumps
  EXPECT_EQ(events->Pump(), 3);
  EXPECT_EQ(a.seen, (std::vector<std::string>{"7:9001:null:0", "7:9001:null:0", "0:9001:abc:3", "0:9001:abc:3"}));
  EXPECT_EQ(b.seen, (std::vector<std::string>{"7:9001:null:0", "0:9001:abc:3"}));

  // Unregister removes the first occurrence; nonzero only when the id's last handler leaves.
  EXPECT_EQ(events->Unregister(9001, &a), 0);
  EXPECT_EQ(events->Unregister(9001, &b), 0);
  EXPECT_EQ(events->Unregister(9003, &b), 0);
  EXPECT_NE(events->Unregister(9001, &a), 0);
  a.seen.clear();
  events->Dispatch(nullptr, 9001, "q", 1);
  EXPECT_TRUE(a.seen.empty());
  EXPECT_EQ(events->Post(nullptr, 9001, "q", -1, 0), 0);
}

TEST(NetworkHttpEvents, OrderPerPostingThreadAndSelfRemoval) {
  cEventSystem* events = cEventSystem::GetInstance();
  Handler handler;
  events->Register(9010, &handler);
  constexpr int kCount = 2000;
  auto poster = [&](int thread) {
    for (int i = 0; i < kCount; ++i) {
      const std::string text = std::to_string(thread) + "-" + std::to_string(i);
      events->Post(nullptr, 9010, text.data(), static_cast<int32_t>(text.size()), 0);
    }
  };
  std::thread one(poster, 1);
  std::thread two(poster, 2);
  // Pumping while they post: delivery interleaves the threads but keeps each one's order.
  EXPECT_TRUE(PumpUntil([&] { return handler.seen.size() >= 2 * kCount; }));
  one.join();
  two.join();
  events->Pump();
  ASSERT_EQ(handler.seen.size(), 2u * kCount);
  int next[3] = {0, 0, 0};
  for (const std::string& text : handler.seen) {
    const int thread = text[7] - '0';  // "0:9010:<thread>-<i>:<length>"
    const int index = std::stoi(text.substr(9));
    ASSERT_EQ(index, next[thread]) << text;
    ++next[thread];
  }
  EXPECT_NE(events->Unregister(9010, &handler), 0);

  // A handler that unregisters the one after it during a dispatch: that one is not called.
  struct Remover : cEventHandler {
    void OnEvent(void*, int32_t, const void*, int32_t) override {
      ++calls;
      cEventSystem::GetInstance()->Unregister(9011, other);
    }
    cEventHandler* other = nullptr;
    int calls = 0;
  };
  Remover remover;
  Handler removed;
  remover.other = &removed;
  events->Register(9011, &remover);
  events->Register(9011, &removed);
  events->Dispatch(nullptr, 9011, nullptr, 0);
  EXPECT_EQ(remover.calls, 1);
  EXPECT_TRUE(removed.seen.empty());
  EXPECT_NE(events->Unregister(9011, &remover), 0);
}

std::string Content(const cStreamMemory& stream) {
  return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), static_cast<std::size_t>(stream.GetSize()));
}

TEST(NetworkHttpStreams, GrowSeekReadWrite) {
  cStreamMemory stream(8);
  EXPECT_EQ(stream.Write("0123456789", 10), 10);
  EXPECT_EQ(stream.GetCapacity(), 16);
  EXPECT_EQ(stream.GetSize(), 10);
  EXPECT_EQ(stream.GetPosition(), 10);
  EXPECT_TRUE(stream.Seek(0, 0));
  EXPECT_EQ(stream.Write("abcd", 4), 4);
  EXPECT_EQ(stream.GetSize(), 10);
  EXPECT_EQ(stream.GetPosition(), 4);
  EXPECT_EQ(Content(stream), "abcd456789");

  char out[100] = {};
  EXPECT_TRUE(stream.Seek(0, 0));
  EXPECT_EQ(stream.Read(out, 100), 10);
  EXPECT_TRUE(stream.IsEnd());
  EXPECT_EQ(std::string(out, 10), "abcd456789");

  EXPECT_TRUE(stream.Seek(0, 2));  // the last byte, not past it
  EXPECT_EQ(stream.GetPosition(), 9);
  EXPECT_EQ(stream.Read(out, 5), 1);
  EXPECT_TRUE(stream.Seek(-3, 1));
  EXPECT_EQ(stream.GetPosition(), 7);
  EXPECT_FALSE(stream.Seek(0, 3));
  EXPECT_EQ(stream.GetPosition(), 7);

  stream.Clear();
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetCapacity(), 16);
  EXPECT_TRUE(stream.IsEnd());

  // Capacity 0 grows to the room needed at once.
  cStreamMemory empty(0);
  EXPECT_EQ(empty.Write("xyz", 3), 3);
  EXPECT_EQ(empty.GetCapacity(), 3);
  EXPECT_EQ(empty.Write("w", 1), 1);
  EXPECT_EQ(empty.GetCapacity(), 6);
  EXPECT_EQ(Content(empty), "xyzw");

  // A holder releases the stream it owns (the sanitizer build sees a leak otherwise).
  { cStreamWriter holder(new cStreamMemory(4)); }
  cStreamMemory kept(4);
  { cStreamWriter holder(&kept, false); }
  EXPECT_EQ(kept.Write("k", 1), 1);
}

TEST(NetworkHttpStreams, PositionsOutsideTheData) {
  char room[8] = {};
  cStreamMemory fixed(room, 8, 0);
  EXPECT_EQ(fixed.Write("0123456789", 10), 8);  // cut to the room
  EXPECT_EQ(fixed.GetSize(), 8);
  EXPECT_EQ(fixed.Write("a", 1), 0);
  char out[16];
  struct Case {
    int32_t offset;
    int32_t whence;
  };
  // Before the start, past the size, past the capacity: nothing is read or written.
  for (const Case c : {Case{-5, 0}, Case{20, 0}, Case{9, 0}, Case{10, 2}}) {
    ASSERT_TRUE(fixed.Seek(c.offset, c.whence));
    EXPECT_EQ(fixed.Read(out, 4), 0) << c.offset << "," << c.whence;
    EXPECT_EQ(fixed.Write("b", 1), 0) << c.offset << "," << c.whence;
    EXPECT_EQ(fixed.GetSize(), 8);
  }
  EXPECT_EQ(std::string(room, 8), "01234567");

  // Seek(0, 2) of an empty stream lands before the start.
  cStreamMemory growable(4);
  ASSERT_TRUE(growable.Seek(0, 2));
  EXPECT_EQ(growable.GetPosition(), -1);
  EXPECT_EQ(growable.Write("c", 1), 0);
  // A growable stream written past its data leaves zeros in the gap.
  ASSERT_TRUE(growable.Seek(6, 0));
  EXPECT_EQ(growable.Write("z", 1), 1);
  EXPECT_EQ(Content(growable), std::string("\0\0\0\0\0\0z", 7));
  // A size past 2^31 - 1 writes nothing.
  ASSERT_TRUE(growable.Seek(0x7FFFFFFF, 0));
  EXPECT_EQ(growable.Write("d", 1), 0);
  EXPECT_EQ(growable.GetSize(), 7);
}

}  // namespace http_event_stream_test
