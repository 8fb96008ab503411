/*
 * Checks that an entity set keeps its elements unique and in address order through inserts,
 * removals, bulk operations and walks. Small tests use five neighbouring entities whose order is
 * known by index. Large ones fill several pages of runs and apply each change to a std::set as
 * well, then compare the two with ExpectSame. Two kinds of walk are covered: an iterator from
 * NewIterator stops once the set changes, while a range-for goes on through changes.
 */
#include "EntitySet.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace entity_set_test {

using namespace entity_test;

// Array elements: their addresses ascend with the index.
class EntitySetTest : public EntityTest {
 protected:
  CEntity* At(std::size_t i) { return &m_entities[i]; }
  std::array<ProbeEntity, 5> m_entities;
};

// Drains the iterator from its current position; the caller resets it for a second pass.
std::vector<CEntity*> Walk(IEntityIterator& iterator) {
  std::vector<CEntity*> seen;
  CEntity* entity = nullptr;
  while (iterator.Next(entity)) seen.push_back(entity);
  EXPECT_EQ(entity, nullptr) << "the end writes null";
  return seen;
}

TEST_F(EntitySetTest, ElementsFollowAddressOrderNotInsertionOrder) {
  CEntitySet set;
  EXPECT_EQ(set.GetFirst(), nullptr);
  // Inserted out of order and read back by index. A repeated insert returns false and leaves the
  // size alone, and an index past the end gives null.
  for (std::size_t i : {3u, 1u, 4u, 0u, 2u}) EXPECT_TRUE(set.Insert(At(i)));
  EXPECT_FALSE(set.Insert(At(1)));
  EXPECT_EQ(set.GetSize(), 5u);
  EXPECT_EQ(set.GetFirst(), At(0));
  EXPECT_EQ(set.GetAt(3), At(3));
  EXPECT_EQ(set.GetAt(5), nullptr);

  // The vector starts with one entry to show that it is not cleared: it ends with six, while the
  // return value counts the five added.
  std::vector<CEntity*> out{nullptr};
  EXPECT_EQ(set.ToVector(out), 5u);
  EXPECT_EQ(out, (std::vector<CEntity*>{nullptr, At(0), At(1), At(2), At(3), At(4)})) << "appended";

  std::unique_ptr<IEntityIterator> iterator(set.NewIterator());
  EXPECT_EQ(Walk(*iterator), (std::vector<CEntity*>{At(0), At(1), At(2), At(3), At(4)}));
  iterator->Reset();
  EXPECT_EQ(Walk(*iterator).size(), 5u);

  EXPECT_TRUE(set.Remove(At(0)));
  EXPECT_FALSE(set.Remove(At(0)));
  EXPECT_FALSE(set.Contains(At(0)));
  EXPECT_EQ(set.GetFirst(), At(1));
}

TEST_F(EntitySetTest, IteratorStopsOnceTheSetChangedUntilReset) {
  CEntitySet set;
  set.InsertVector({At(0), At(1), At(2)});
  // The order of the passes matters: the second removes the element the first one inserted, so the
  // set really changes both times.
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "remove");
    std::unique_ptr<IEntityIterator> iterator(set.NewIterator());
    CEntity* entity = nullptr;
    ASSERT_TRUE(iterator->Next(entity));
    EXPECT_EQ(entity, At(0));
    if (insert) {
      set.Insert(At(4));
    } else {
      set.Remove(At(4));
    }
    EXPECT_FALSE(iterator->Next(entity));
    EXPECT_EQ(entity, nullptr);
    EXPECT_FALSE(iterator->Next(entity)) << "still stopped";
    // Reset accepts the set as it now is: four elements after the insert, three after the removal.
    iterator->Reset();
    EXPECT_EQ(Walk(*iterator).size(), set.GetSize());
  }
}

TEST_F(EntitySetTest, SetOperations) {
  CEntitySet a;
  a.InsertVector({At(0), At(1), At(2)});
  CEntitySet b;
  b.Insert(At(4));
  b = a;
  EXPECT_EQ(b.GetSize(), 3u) << "assignment empties first";
  EXPECT_FALSE(b.Contains(At(4)));

  CEntitySet c(a);
  c.Insert(At(3));
  a.InsertSet(c);
  EXPECT_EQ(a.GetSize(), 4u);
  // Element 4 is not in the set and is passed over, so only 0 goes and 1, 2, 3 remain. Taking away
  // b, which holds 0, 1 and 2, then leaves 3.
  a.RemoveVector({At(0), At(4)});
  EXPECT_EQ(a.GetSize(), 3u);
  a.RemoveSet(b);
  EXPECT_EQ(a.GetSize(), 1u);
  EXPECT_TRUE(a.Contains(At(3)));
  // The set is both source and target here, so removal must cope with the list it reads from
  // shrinking.
  a.RemoveSet(a);
  EXPECT_TRUE(a.IsEmpty());
}

// Enough elements for several pages of runs, so that runs and pages split and runs empty.
class LargeEntitySetTest : public EntityTest {
 protected:
  // Three pages' worth when each run is full; runs that are only partly filled need more.
  static constexpr std::size_t kCount = 3 * CEntitySet::kPageRuns * CEntitySet::kRunCapacity;
  LargeEntitySetTest() : m_entities(kCount) {}
  CEntity* At(std::size_t i) { return &m_entities[i]; }
  // Sized once in the constructor and never grown, so the addresses held by the sets stay valid
  // and ascend with the index.
  std::vector<ProbeEntity> m_entities;
};

using Reference = std::set<CEntity*, std::less<const CEntity*>>;

// Compares the set with the reference through each way of reading it: size, iteration, copying
// out, first element and last index.
void ExpectSame(const CEntitySet& set, const Reference& reference) {
  // A fatal assertion leaves just this helper; the calling test goes on.
  ASSERT_EQ(set.GetSize(), reference.size());
  EXPECT_TRUE(std::equal(set.begin(), set.end(), reference.begin(), reference.end()));
  std::vector<CEntity*> out;
  set.ToVector(out);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), reference.begin(), reference.end()));
  EXPECT_EQ(set.GetFirst(), reference.empty() ? nullptr : *reference.begin());
  // For an empty set, size minus one would wrap round to a huge index.
  if (!reference.empty()) {
    EXPECT_EQ(set.GetAt(reference.size() - 1), *reference.rbegin());
  }
}

// A gathering brings several classes at once, each in ascending order: full runs split at the
// new element, so the runs left behind stay nearly full.
TEST_F(LargeEntitySetTest, InterleavedAscendingStreamsLeaveFullRuns) {
  CEntitySet set;
  Reference reference;
  constexpr std::size_t kStreams = 3;
  constexpr std::size_t kPerStream = kCount / kStreams;
  for (std::size_t i = 0; i < kPerStream; ++i) {
    for (std::size_t stream = 0; stream < kStreams; ++stream) {
      // Each stream has its own third of the entities and moves up by one per turn, so inserts
      // alternate between three places, each ascending.
      CEntity* entity = At(stream * kPerStream + i);
      set.Insert(entity);
      reference.insert(entity);
    }
  }
  ExpectSame(set, reference);
  // Rounded up: the fewest runs that could hold the elements.
  const std::size_t fullRuns = (set.GetSize() + CEntitySet::kRunCapacity - 1) / CEntitySet::kRunCapacity;
  // Split in halves, they would be about 60 % full; split at the new element, over 80 %.
  EXPECT_LE(set.GetRunCount(), fullRuns * 5 / 4 + 2 * kStreams);
}

TEST_F(LargeEntitySetTest, RandomInsertsAndRemovalsKeepAddressOrder) {
  CEntitySet set;
  Reference reference;
  // The fixed seed gives the same sequence in each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::size_t> pick(0, kCount - 1);
  // Grow to about two thirds, then shrink to a few, checking membership answers on the way.
  for (int round = 0; round < 3; ++round) {
    const bool growing = round != 1;
    for (std::size_t step = 0; step < 3 * kCount; ++step) {
      CEntity* entity = At(pick(random));
      // When growing, two steps in three insert and the third removes; when shrinking, the shares
      // are swapped.
      if (growing == (step % 3 != 0)) {
        // The return values must agree too: true only if the element was not there before, or, for
        // a removal, if it was.
        EXPECT_EQ(set.Insert(entity), reference.insert(entity).second);
      } else {
        EXPECT_EQ(set.Remove(entity), reference.erase(entity) != 0);
      }
      // Now and then asks about an element picked by the step count, so it need not be the one
      // just changed.
      if (step % 97 == 0) {
        EXPECT_EQ(set.Contains(At(step % kCount)), reference.count(At(step % kCount)) != 0);
      }
    }
    ExpectSame(set, reference);
  }
  for (std::size_t i = 0; i < kCount; ++i) set.Remove(At(i));
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(set.begin(), set.end());
}

TEST_F(LargeEntitySetTest, EmptiedRunsTakeNewElementsAndSparseRunsAreLaidOutAgain) {
  CEntitySet set;
  Reference reference;
  for (std::size_t i = 0; i < kCount; ++i) {
    set.Insert(At(i));
    reference.insert(At(i));
  }
  // A block of several runs' worth from the middle, then from the front: runs empty in place.
  for (std::size_t i = 5 * CEntitySet::kRunCapacity; i < 9 * CEntitySet::kRunCapacity; ++i) {
    set.Remove(At(i));
    reference.erase(At(i));
  }
  for (std::size_t i = 0; i < 2 * CEntitySet::kRunCapacity; ++i) {
    set.Remove(At(i));
    reference.erase(At(i));
  }
  ExpectSame(set, reference);
  // One element from the emptied front and two from the emptied middle go back in, where the set
  // has to find a place among runs without elements.
  for (std::size_t i : {std::size_t{3}, 6 * CEntitySet::kRunCapacity + 1, 7 * CEntitySet::kRunCapacity}) {
    EXPECT_FALSE(set.Contains(At(i)));
    EXPECT_TRUE(set.Insert(At(i)));
    reference.insert(At(i));
  }
  ExpectSame(set, reference);
  // All but every fortieth: the runs grow sparse and are laid out again on the way.
  for (std::size_t i = 0; i < kCount; ++i) {
    if (i % 40 == 0) continue;
    // Many of these are already gone, so the result must be false for them and true for the rest.
    EXPECT_EQ(set.Remove(At(i)), reference.erase(At(i)) != 0);
  }
  ExpectSame(set, reference);
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(set.Contains(At(i)), reference.count(At(i)) != 0);
}

TEST_F(LargeEntitySetTest, EmptiedFromTheFrontItStillFindsItsFirstAndTakesElementsBackThere) {
  // Elements in descending or scattered order (runs and pages split in front or all over), then
  // taken from the lowest address on, with one put back in front now and then.
  for (const std::size_t stride : {kCount - 1, std::size_t{7919}}) {
    SCOPED_TRACE(stride);
    CEntitySet set;
    Reference reference;
    for (std::size_t i = 0; i < kCount; ++i) {
      // With a stride of kCount - 1 the index falls by one each time: kCount - 1, then kCount - 2,
      // down to 0. The other stride is a prime, which scatters the order yet reaches each element
      // once as long as kCount is not a multiple of it.
      CEntity* entity = At((i * stride + kCount - 1) % kCount);
      EXPECT_TRUE(set.Insert(entity));
      reference.insert(entity);
    }
    ExpectSame(set, reference);
    for (std::size_t i = 0; i < kCount; i += 101) EXPECT_TRUE(set.Contains(At(i)));
    std::size_t taken = 0;
    // Takes the lowest element until none is left, so the first element must be found again each
    // time as the front empties.
    while (!set.IsEmpty()) {
      CEntity* first = set.GetFirst();
      ASSERT_EQ(first, *reference.begin());
      EXPECT_EQ(*set.begin(), first);
      set.Remove(first);
      reference.erase(first);
      // After each thousandth removal the element goes back in front and out again. That detour is
      // not counted, so the total still equals kCount.
      if (++taken % 1000 == 0) {
        EXPECT_TRUE(set.Insert(first));
        reference.insert(first);
        EXPECT_EQ(set.GetFirst(), first);
        EXPECT_EQ(set.GetAt(0), first);
        set.Remove(first);
        reference.erase(first);
      }
    }
    EXPECT_EQ(taken, kCount);
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_EQ(set.GetFirst(), nullptr);
  }
}

TEST_F(LargeEntitySetTest, BulkOperationsMatchOneByOne) {
  std::vector<CEntity*> evens, thirds;
  for (std::size_t i = 0; i < kCount; i += 2) evens.push_back(At(i));
  // Counting down with an unsigned index: the test comes before the decrement, so 0 is still
  // visited and the loop then ends.
  for (std::size_t i = kCount; i-- > 0;) {
    if (i % 3 == 0) thirds.push_back(At(i));  // descending, with a repeat
  }
  thirds.push_back(At(0));
  Reference reference(evens.begin(), evens.end());
  CEntitySet set;
  set.InsertVector(evens);
  ExpectSame(set, reference);

  CEntitySet other;
  other.InsertVector(thirds);
  set.InsertSet(other);
  reference.insert(thirds.begin(), thirds.end());
  ExpectSame(set, reference);

  // Takes out the even multiples of three along with the odd ones. The second removal of element 0
  // finds nothing and must do no harm.
  set.RemoveVector(thirds);
  for (CEntity* entity : thirds) reference.erase(entity);
  ExpectSame(set, reference);

  // No multiple of three is left at this point, so putting them in and taking them out again has
  // to restore the same set.
  set.InsertSet(other);
  set.RemoveSet(other);
  ExpectSame(set, reference);

  CEntitySet few;
  few.InsertVector({At(1), At(5)});  // neither is in the set
  set.InsertSet(few);
  set.RemoveSet(few);
  ExpectSame(set, reference);
  CEntitySet copy(set);
  ExpectSame(copy, reference);
}

TEST_F(LargeEntitySetTest, WalkGoesOnWhileTheSetChanges) {
  CEntitySet set;
  for (std::size_t i = 0; i < kCount; i += 2) set.Insert(At(i));
  std::vector<CEntity*> seen;
  // Traced from the start: at 0 it drops 0 and 2 and adds 1; at 1 it drops 1; then comes 4, which
  // drops 4 and 6 and adds 5 ahead and 3 behind. The walk sees 0, 1, 4, 5, 8, 9 and so on.
  for (CEntity* entity : set) {
    seen.push_back(entity);
    // The cast comes first so that the pointer difference counts whole ProbeEntity elements and
    // gives the index.
    const auto i = static_cast<std::size_t>(static_cast<ProbeEntity*>(entity) - m_entities.data());
    set.Remove(entity);  // the current element
    if (i % 2 != 0) continue;
    set.Remove(At(i + 2));                // ahead, gone before it is reached
    set.Insert(At(i + 1));                // ahead: visited next
    if (i > 0) set.Insert(At(i - 1));     // behind: not visited
  }
  ASSERT_EQ(seen.size(), kCount / 2);
  for (std::size_t j = 0; j < kCount / 4; ++j) {
    EXPECT_EQ(seen[2 * j], At(4 * j));
    EXPECT_EQ(seen[2 * j + 1], At(4 * j + 1));
  }
  // Elements 3, 7, 11 and so on remain: one for each even stop except the first, which has nothing
  // before it.
  EXPECT_EQ(set.GetSize(), kCount / 4 - 1) << "what went in behind the walk";
}

}  // namespace entity_set_test
