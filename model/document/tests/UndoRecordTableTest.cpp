// The flat containers of an undo operation against the standard containers they stand in for:
// the record table (an ordered map of records, also while a visit adds and drops records) and the
// insertion-ordered entity list, through growth, erasure and compaction.
#include "OrderedEntityList.h"
#include "UndoOperation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace undo_record_table_test {

// Stand-ins compared by address only: a record without a clone never reads its entity.
CEntity* Fake(uint64_t n) { return reinterpret_cast<CEntity*>(uintptr_t{0x100000} + n * 400); }
uint64_t Number(const CEntity* entity) { return (reinterpret_cast<uintptr_t>(entity) - 0x100000) / 400; }

TEST(UndoRecordTableTest, BehavesAsAnOrderedMapAlsoWhenAVisitAddsAndDrops) {
  std::mt19937 random(7);
  UndoRecordTable table;
  std::set<uint64_t> reference;
  for (int step = 0; step < 60000; ++step) {
    const uint64_t n = random() % 20000;
    if (random() % 3 != 0) {
      if (reference.insert(n).second) {
        EXPECT_EQ(table.Add(Fake(n), false).GetEntity(), Fake(n));
      } else {
        ASSERT_NE(table.Find(Fake(n)), nullptr);
      }
    } else {
      EXPECT_EQ(table.Remove(Fake(n)), reference.erase(n) == 1) << n;
    }
  }
  ASSERT_EQ(table.GetSize(), reference.size());
  for (uint64_t n = 0; n < 20000; ++n) ASSERT_EQ(table.Find(Fake(n)) != nullptr, reference.count(n) == 1) << n;

  // Every seventh entity visited adds one entity above it and one below it and drops the next.
  const auto mutate = [](uint64_t n, auto&& add, auto&& drop) {
    if (n % 7 != 0) return;
    add(n + 5);
    if (n >= 3) add(n - 3);
    drop(n + 1);
  };
  std::vector<uint64_t> expected;
  for (auto it = reference.begin(); it != reference.end(); ++it) {
    expected.push_back(*it);
    mutate(
        *it, [&](uint64_t m) { reference.insert(m); }, [&](uint64_t m) { reference.erase(m); });
  }
  std::vector<uint64_t> visited;
  table.ForEachInAddressOrder([&](CEntity* entity, CUndoRecord& record) {
    EXPECT_EQ(record.GetEntity(), entity);
    visited.push_back(Number(entity));
    mutate(
        Number(entity),
        [&](uint64_t m) {
          if (table.Find(Fake(m)) == nullptr) table.Add(Fake(m), false);
        },
        [&](uint64_t m) { table.Remove(Fake(m)); });
  });
  EXPECT_EQ(visited, expected);
  EXPECT_EQ(table.GetSize(), reference.size());

  // Records added and dropped after a visit, ordered ones and newcomers alike, are met by the next.
  for (uint64_t n = 20000; n < 20100; ++n) {
    if (reference.insert(n).second) table.Add(Fake(n), false);
  }
  for (uint64_t n = 0; n < 20100; n += 3) EXPECT_EQ(table.Remove(Fake(n)), reference.erase(n) == 1) << n;
  table.Settle();
  table.Add(Fake(30000), false);
  reference.insert(30000);
  visited.clear();
  table.ForEachInAddressOrder([&](CEntity* entity, CUndoRecord&) { visited.push_back(Number(entity)); });
  EXPECT_EQ(visited, std::vector<uint64_t>(reference.begin(), reference.end()));

  table.Clear();
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_EQ(table.Find(Fake(*reference.begin())), nullptr);
}

TEST(UndoRecordTableTest, OrderedEntityListKeepsArrivalOrderThroughCompaction) {
  std::mt19937 random(11);
  OrderedEntityList list;
  std::vector<uint64_t> reference;
  std::set<uint64_t> members;
  for (int round = 0; round < 4; ++round) {
    // Grow, then erase most of it from anywhere, so that holes become the majority.
    for (int i = 0; i < 3000; ++i) {
      const uint64_t n = random() % 50000;
      const bool added = members.insert(n).second;
      EXPECT_EQ(list.Insert(Fake(n)), added);
      if (added) reference.push_back(n);
    }
    for (int i = 0; i < 2500; ++i) {
      const uint64_t n = random() % 50000;
      const bool present = members.erase(n) == 1;
      EXPECT_EQ(list.Erase(Fake(n)), present);
      if (present) std::erase(reference, n);
    }
    std::vector<uint64_t> order;
    list.ForEach([&](CEntity* entity) { order.push_back(Number(entity)); });
    ASSERT_EQ(order, reference) << "round " << round;
    ASSERT_EQ(list.GetSize(), members.size());
    for (uint64_t n : members) ASSERT_TRUE(list.Contains(Fake(n)));
  }
  OrderedEntityList other;
  ASSERT_TRUE(other.Insert(Fake(1)));
  other.Swap(list);
  EXPECT_EQ(list.GetSize(), 1u);
  EXPECT_TRUE(list.Contains(Fake(1)));
  EXPECT_EQ(other.GetSize(), members.size());
  EXPECT_FALSE(list.Insert(nullptr));
}

}  // namespace undo_record_table_test
