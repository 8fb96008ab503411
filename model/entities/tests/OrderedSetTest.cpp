/*
 * Checks a set that keeps its elements in insertion order in a vector of slots, with an index from
 * element to slot beside it. Erasing leaves a marker in the slot, and compaction later closes the
 * gaps and renumbers the index. The tests follow how these parts stay in step: through random
 * changes, through appending that puts off the indexing, and through iterators that are open while
 * the set changes. An open iterator from the set holds back compaction, whereas the component
 * iterator compacts before it steps.
 */
#include "EntityTestSupport.h"
#include "OrderedSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace ordered_set_test {

using namespace entity_test;
using Set = OrderedSet<CEntity*>;

// Shows the raw slots with their markers, unlike CopyTo, which yields live elements only.
std::vector<CEntity*> Slots(const Set& set) {
  std::vector<CEntity*> slots;
  for (uint64_t i = 0; i < set.GetSlotCount(); ++i) slots.push_back(set.GetSlot(i));
  return slots;
}

// Goes on from wherever the iterator stands, so after earlier steps it returns just the rest.
std::vector<CEntity*> Walk(IEntityIterator& iterator) {
  std::vector<CEntity*> seen;
  for (CEntity* e = nullptr; iterator.Next(e);) seen.push_back(e);
  return seen;
}

class OrderedSetTest : public EntityTest {
 protected:
  // The vector is sized once and never grows, so the addresses used as elements stay valid for the
  // whole test.
  OrderedSetTest() : entities(300) {}
  CEntity* E(size_t i) { return &entities[i]; }
  std::vector<CEntity> entities;
};

TEST_F(OrderedSetTest, ErasingTheLastSlotDropsTrailingMarkers) {
  Set set;
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(set.Insert(E(i)));
  EXPECT_FALSE(set.Insert(E(1)));
  EXPECT_TRUE(set.Erase(E(2)));
  EXPECT_EQ(Slots(set), (std::vector<CEntity*>{E(0), E(1)}));
  set.Insert(E(2));
  EXPECT_TRUE(set.Erase(E(1)));
  EXPECT_EQ(Slots(set), (std::vector<CEntity*>{E(0), Set::Marker(), E(2)}));
  // Slot 1 already holds a marker. Dropping the last slot exposes it, and it goes too, leaving one
  // slot instead of two.
  EXPECT_TRUE(set.Erase(E(2)));
  EXPECT_EQ(Slots(set), std::vector<CEntity*>{E(0)});
  EXPECT_FALSE(set.Erase(E(2)));
  EXPECT_TRUE(set.Contains(E(0)));
  EXPECT_FALSE(set.Contains(E(1)));
  EXPECT_EQ(set.Size(), 1u);
}

TEST_F(OrderedSetTest, CompactsOnlyPastTheThreshold) {
  Set set;
  for (size_t i = 0; i < 150; ++i) set.Insert(E(i));
  set.Erase(E(70));
  EXPECT_EQ(set.GetSlotCount(), 150u) << "a marker stays";
  EXPECT_EQ(set.GetSlot(70), Set::Marker());

  Set big;
  for (size_t i = 0; i < 250; ++i) big.Insert(E(i));
  for (size_t i = 0; i < 125; ++i) big.Erase(E(i));
  EXPECT_EQ(big.GetSlotCount(), 250u) << "125 live in 250 slots: not more than twice";
  // With 125 erased, 250 slots are exactly twice the 125 live elements and stay. One more erasure
  // leaves 124, and 250 exceeds 248, so the slots are compacted.
  big.Erase(E(125));
  EXPECT_EQ(big.GetSlotCount(), 124u) << "124 live in 250 slots compact";
  EXPECT_EQ(big.GetSlot(0), E(126));
  std::vector<CEntity*> live;
  EXPECT_EQ(big.CopyTo(live), 124u);
  EXPECT_EQ(live.front(), E(126));
  EXPECT_EQ(live.back(), E(249));
  // The index follows the moved slots.
  EXPECT_TRUE(big.Erase(E(249)));
  // E(249) moved from slot 249 to slot 123. Erasing it shortens the vector only if the index knows
  // the new place, where it is the last slot.
  EXPECT_EQ(big.GetSlotCount(), 123u);
}

TEST_F(OrderedSetTest, IndexFollowsInsertionsErasuresAndCompactionsAgainstAPlainList) {
  // Neighbouring addresses share runs of the index: erasures in the middle of a probe run must
  // keep every later element findable, and compaction must renumber the moved slots.
  Set set;
  std::vector<CEntity*> order;  // live elements in insertion order
  std::mt19937 random(26);
  for (int step = 0; step < 20000; ++step) {
    CEntity* e = E(random() % entities.size());
    const auto found = std::find(order.begin(), order.end(), e);
    // Two of three steps insert, so about 200 of the 300 elements are present at a time and both
    // operations meet hits as well as misses.
    if (random() % 3 != 0) {
      EXPECT_EQ(set.Insert(e), found == order.end());
      if (found == order.end()) order.push_back(e);
    } else {
      EXPECT_EQ(set.Erase(e), found != order.end());
      // An element erased and inserted again later belongs at the end, in the list as in the set.
      if (found != order.end()) order.erase(found);
    }
    if (step % 500 == 0) set.Compact();
  }
  ASSERT_EQ(set.Size(), order.size());
  for (size_t i = 0; i < entities.size(); ++i) {
    EXPECT_EQ(set.Contains(E(i)), std::find(order.begin(), order.end(), E(i)) != order.end()) << i;
  }
  std::vector<CEntity*> live;
  set.CopyTo(live);
  // Compares the order as well as the contents, so compaction may close gaps but not rearrange
  // elements.
  EXPECT_EQ(live, order);
}

TEST_F(OrderedSetTest, AppendedElementsAreIndexedInOnePass) {
  // With the table reserved (a loader's case) and with one that must grow on indexing.
  for (uint64_t reserved : {uint64_t{300}, uint64_t{0}}) {
    SCOPED_TRACE(reserved);
    Set set;
    set.Reserve(reserved);
    set.Insert(E(7));
    for (size_t i = 0; i < entities.size(); ++i) {
      // E(7) was inserted the normal way and already has slot 0, so it is left out here.
      if (i != 7) set.AppendUnindexed(E(i));
    }
    set.IndexAppended();
    ASSERT_EQ(set.Size(), entities.size());
    // E(7) in front pushes E(0) to E(6) one slot back, for example E(6) to slot 7; from E(8) on,
    // slot and number agree.
    for (size_t i = 0; i < entities.size(); ++i) EXPECT_EQ(set.IndexOf(E(i)), i == 7 ? 0 : i < 7 ? i + 1 : i) << i;
    EXPECT_FALSE(set.Insert(E(3)));
    EXPECT_TRUE(set.Erase(E(150)));
    EXPECT_FALSE(set.Contains(E(150)));
    // The neighbour must remain findable after the erasure, which would fail if the index were cut
    // off at the gap.
    EXPECT_TRUE(set.Contains(E(151)));
  }
}

// Without IndexAppended, whatever comes first after the appending (a lookup of a const set, an
// insert, an erase, a compaction after erasing) finds the appended elements.
TEST_F(OrderedSetTest, AppendedElementsAreIndexedWhenFirstUsed) {
  enum class First { Lookup, Insert, Erase, CompactThenLookup };
  for (const First first : {First::Lookup, First::Insert, First::Erase, First::CompactThenLookup}) {
    SCOPED_TRACE(static_cast<int>(first));
    Set set;
    set.Insert(E(0));
    set.ReserveSlots(entities.size());
    for (size_t i = 1; i < 200; ++i) set.AppendUnindexed(E(i));
    EXPECT_TRUE(set.IsIndexPending());
    // The lookup goes through a const reference, so the pending index has to be built even from a
    // const set.
    const Set& view = set;
    switch (first) {
      case First::Lookup:
        EXPECT_EQ(view.IndexOf(E(150)), 150u);
        break;
      case First::Insert:
        // E(42) was only appended so far; refusing it as a duplicate shows that the index was
        // completed before the insertion was decided.
        EXPECT_FALSE(set.Insert(E(42)));
        EXPECT_TRUE(set.Insert(E(250)));
        break;
      case First::Erase:
        EXPECT_TRUE(set.Erase(E(100)));
        break;
      case First::CompactThenLookup:
        // A marker left, then more appended: the slots move before the index is made.
        EXPECT_TRUE(set.Erase(E(5)));
        set.AppendUnindexed(E(250));
        set.Compact();
        // Closing the gap of E(5) moves E(150) from slot 150 to 149 and E(250) from 200 to 199.
        EXPECT_EQ(view.IndexOf(E(150)), 149u);
        EXPECT_EQ(view.IndexOf(E(250)), 199u);
        break;
    }
    EXPECT_FALSE(set.IsIndexPending());
    for (size_t i = 0; i < 200; ++i) {
      const bool erased = (first == First::Erase && i == 100) || (first == First::CompactThenLookup && i == 5);
      EXPECT_EQ(view.Contains(E(i)), !erased) << i;
    }
    EXPECT_EQ(view.Contains(E(250)), first == First::Insert || first == First::CompactThenLookup);
  }
}

TEST_F(OrderedSetTest, IteratorsDeferCompactionAndSeeErasuresAsTheyGo) {
  Set set;
  for (size_t i = 0; i < 250; ++i) set.Insert(E(i));
  {
    std::unique_ptr<IEntityIterator> iterator(set.NewIterator());
    EXPECT_EQ(set.GetIterationCount(), 1);
    CEntity* first = nullptr;
    ASSERT_TRUE(iterator->Next(first));
    EXPECT_EQ(first, E(0));
    // Leaves 51 live elements in 250 slots, far past the threshold, yet the open iterator holds
    // its position by slot number, so moving slots now would make it lose its place.
    for (size_t i = 1; i < 200; i += 1) set.Erase(E(i));
    EXPECT_TRUE(set.IsCompactionPending());
    EXPECT_EQ(set.GetSlotCount(), 250u);
    CEntity* next = nullptr;
    ASSERT_TRUE(iterator->Next(next));
    EXPECT_EQ(next, E(200)) << "markers are skipped";
    set.Insert(E(299));
    // What remains is E(201) to E(249), 49 elements, and the one just inserted.
    const std::vector<CEntity*> rest = Walk(*iterator);
    EXPECT_EQ(rest.size(), 50u) << "an insertion behind the walk is visited";
    EXPECT_EQ(rest.back(), E(299));
  }
  EXPECT_EQ(set.GetIterationCount(), 0);
  EXPECT_FALSE(set.IsCompactionPending());
  // E(0), E(200) to E(249) and E(299) make 52.
  EXPECT_EQ(set.GetSlotCount(), 52u) << "the last iterator compacts";

  Set empty;
  std::unique_ptr<IEntityIterator> none(empty.NewIterator());
  CEntity* e = nullptr;
  EXPECT_FALSE(none->Next(e));

  Set front;
  for (size_t i = 0; i < 4; ++i) front.Insert(E(i));
  front.Erase(E(0));
  front.Erase(E(1));
  std::unique_ptr<IEntityIterator> skipping(front.NewIterator());
  EXPECT_EQ(Walk(*skipping), (std::vector<CEntity*>{E(2), E(3)}));
  skipping->Reset();
  EXPECT_EQ(Walk(*skipping).size(), 2u);

  Set copy;
  copy.Insert(E(3));
  copy.CopyFrom(front);
  // CopyFrom adds what is missing and keeps what is there: E(3) stays in front, is not doubled,
  // and E(2) goes behind it.
  EXPECT_EQ(Slots(copy), (std::vector<CEntity*>{E(3), E(2)}));
}

TEST_F(OrderedSetTest, ComponentIteratorCompactsBeforeEveryStep) {
  const auto run = [&](bool component) {
    Set set;
    for (size_t i = 0; i < 4; ++i) set.Insert(E(i));
    // Declared after the set so that it is destroyed first; an iterator must not outlive its set.
    std::unique_ptr<IEntityIterator> iterator;
    if (component) {
      iterator = std::make_unique<ComponentEntityIterator<CEntity*>>(E(10), &set);
    } else {
      iterator.reset(set.NewIterator());
    }
    CEntity* e = nullptr;
    iterator->Next(e);
    iterator->Next(e);
    // Both iterators stand at position 2. Left alone, slot 2 holds E(2); after compaction E(2)
    // sits in slot 1, so the component iterator passes over it and returns E(3).
    set.Erase(E(1));
    iterator->Next(e);
    return e;
  };
  EXPECT_EQ(run(true), E(3)) << "c moved into b's slot";
  EXPECT_EQ(run(false), E(2));

  Set set;
  for (size_t i = 0; i < 4; ++i) set.Insert(E(i));
  ComponentEntityIterator<CEntity*> iterator(E(10), &set);
  CEntity* e = nullptr;
  for (int i = 0; i < 3; ++i) iterator.Next(e);
  // The iterator is at position 3 and only two slots remain after compaction, so the step fails
  // and sets the result to null.
  set.Erase(E(0));
  set.Erase(E(1));
  EXPECT_FALSE(iterator.Next(e)) << "the vector shrank below the position";
  EXPECT_EQ(e, nullptr);
  // An iterator made without a set ends at once.
  EXPECT_FALSE(ComponentEntityIterator<CEntity*>().Next(e));
  iterator.Reset();
  EXPECT_EQ(*iterator, E(2));
  EXPECT_EQ(*(iterator + 1), E(3));
  EXPECT_TRUE(iterator + 2 == iterator.AtEnd());
}

TEST_F(OrderedSetTest, MisuseDiagnosticsShowEachTextOnce) {
  // Static, so that the lambda can use it without capturing anything.
  static std::vector<std::string> shown;
  ordered_set_detail::SetMessageSink([](const kestor_ustring& text) { shown.push_back(text.ToUtf8()); });
  ordered_set_detail::SetDiagnosticsOn(true);
  {
    Set set;
    for (size_t i = 0; i < 3; ++i) set.Insert(E(i));
    Set::Iterator it = set.Begin();
    ++it;
    set.Erase(E(1));
    EXPECT_EQ(*it, E(2)) << "steps forward from the marker";
    Set::Iterator end = set.End();
    EXPECT_EQ(*end, nullptr);
  }
  // Diagnostics and sink are global, so both are put back for the tests that follow.
  ordered_set_detail::SetDiagnosticsOn(false);
  ordered_set_detail::SetMessageSink(nullptr);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], ordered_set_detail::WarningText(0));
  EXPECT_EQ(shown[1].substr(0, 26), "Well, you did it.  You bro");
  EXPECT_EQ(shown[2].substr(0, 32), "You really screwed the pooch now");
}

}  // namespace ordered_set_test
