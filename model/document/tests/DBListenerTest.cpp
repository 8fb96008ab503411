/*
 * Exercises CDBListenerList through its broadcast calls and reads the outcome from one log that
 * three listeners share, each with its own prefix. Because the log is common, the order of its
 * lines shows who was called and when, even across nested broadcasts. Several tests change the
 * list from inside a callback: such additions and removals are queued and applied when the
 * outermost broadcast ends, whether it returns or throws.
 */
#include "UndoTestSupport.h"

#include <stdexcept>

namespace db_listener_test {

using undo_test::LogListener;
using Lines = std::vector<std::string>;

class DBListenerListTest : public entity_test::EntityTest {
 protected:
  CDBListenerList list;
  Lines log;
  LogListener a{&log, "a "};
  LogListener b{&log, "b "};
  LogListener c{&log, "c "};
};

TEST_F(DBListenerListTest, EverySlotReachesTheListenersInRegistrationOrder) {
  list.Add(&a);
  list.Add(&b);
  CEntity entity;
  a.Tag(&entity, "E");
  b.Tag(&entity, "E");
  undo_test::TestContainer container;
  IEntityContainer* asContainer = &container;
  // Only a gets a name for the container, so b prints "?" for it: tags belong to one listener, not
  // to the log.
  a.Tag(asContainer, "C");
  list.BroadcastBegin(2, 41);
  list.BroadcastEnd(4, 41, 0x500);
  // Kinds 0 to 4 select created, changed, erased, added and removed, in that order; the container
  // shows up only in the last two.
  for (int32_t kind = 0; kind <= 4; ++kind) list.BroadcastEntity(kind, &entity, asContainer);
  list.BroadcastEditContext(nullptr, nullptr, true);
  list.BroadcastModelDeleted(nullptr);
  EXPECT_EQ(log, (Lines{"a begin 2 41", "b begin 2 41", "a end 4 41 1280", "b end 4 41 1280", "a created E",
                        "b created E", "a changed E", "b changed E", "a erased E", "b erased E", "a added E C",
                        "b added E ?", "a removed E C", "b removed E ?", "a edit open", "b edit open",
                        "a deleted null", "b deleted null"}));
}

TEST_F(DBListenerListTest, ModelEventGivesNullForSomethingThatIsNotAModel) {
  list.Add(&a);
  CEntity entity;
  list.BroadcastEntity(kDBModelReset, &entity, nullptr);
  list.BroadcastEntity(kDBModelReset, nullptr, nullptr);
  EXPECT_EQ(log, (Lines{"a model null", "a model null"}));
}

TEST_F(DBListenerListTest, KindOutsideTheTableFlushesTheQueues) {
  list.Add(&a);
  a.onCall = [&](const std::string&) {
    list.Add(&b);
    // Kind 6 calls no listener, but it still must not apply the queued b, since the outer begin is
    // running.
    list.BroadcastEntity(6, nullptr, nullptr);  // nested: the depth stays above 0
    EXPECT_FALSE(list.Contains(&b));
  };
  list.BroadcastBegin(0, 1);
  EXPECT_TRUE(list.Contains(&b));
  a.onCall = nullptr;
  log.clear();
  list.BroadcastEntity(-1, nullptr, nullptr);
  list.BroadcastEntity(6, nullptr, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list.GetBroadcastDepth(), 0);
}

// Add keeps duplicates, giving a, b, a; Remove drops both entries of a, which leaves a count of 1.
TEST_F(DBListenerListTest, DoubleRegistrationHearsTwiceAndOneRemoveTakesBoth) {
  list.Add(&a);
  list.Add(&b);
  list.Add(&a);
  list.BroadcastBegin(0, 3);
  EXPECT_EQ(log, (Lines{"a begin 0 3", "b begin 0 3", "a begin 0 3"}));
  list.Remove(&a);
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_EQ(list.GetCount(), 1u);
}

TEST_F(DBListenerListTest, ChangesDuringABroadcastWaitForTheOutermostEnd) {
  list.Add(&a);
  list.Add(&b);
  bool nested = false;
  // a removes itself and adds c during the first broadcast, and starts a nested one.
  a.onCall = [&](const std::string& line) {
    // The callback gets the line without its prefix. This test also keeps the nested end from
    // queueing the changes again.
    if (line != "begin 0 1") return;
    list.Remove(&a);
    list.Add(&c);
    if (!nested) {
      nested = true;
      list.BroadcastEnd(0, 1, 0);
    }
  };
  list.BroadcastBegin(0, 1);
  EXPECT_EQ(log, (Lines{"a begin 0 1", "a end 0 1 0", "b end 0 1 0", "b begin 0 1"}))
      << "a still hears what is running; c hears nothing of it";
  log.clear();
  list.BroadcastBegin(0, 2);
  EXPECT_EQ(log, (Lines{"b begin 0 2", "c begin 0 2"}));
}

// The flush applies the removals of b and a first and strikes both from the queued additions, so
// the order of the calls in the callback does not matter.
TEST_F(DBListenerListTest, RemovalsGoFirstAndStrikeQueuedAdditions) {
  list.Add(&a);
  a.onCall = [&](const std::string&) {
    list.Add(&b);     // added then removed: never called
    list.Remove(&b);
    list.Remove(&a);  // removed then added again: ends removed
    list.Add(&a);
  };
  list.BroadcastBegin(0, 1);
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_FALSE(list.Contains(&b));
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(DBListenerListTest, AnExceptionFromAListenerFlushesTheQueuesOnItsWay) {
  list.Add(&a);
  list.Add(&b);
  a.onCall = [&](const std::string&) {
    list.Add(&c);
    list.Remove(&b);
    // b is registered after a, so it never hears this begin, and its queued removal still takes
    // effect.
    throw std::runtime_error("listener failed");
  };
  EXPECT_THROW(list.BroadcastBegin(0, 1), std::runtime_error);
  EXPECT_EQ(log, Lines{"a begin 0 1"}) << "the broadcast stops at the exception";
  EXPECT_EQ(list.GetBroadcastDepth(), 0);
  EXPECT_TRUE(list.Contains(&c));
  EXPECT_FALSE(list.Contains(&b));
  a.onCall = nullptr;
  log.clear();
  list.BroadcastBegin(0, 2);
  EXPECT_EQ(log, (Lines{"a begin 0 2", "c begin 0 2"}));
}

TEST_F(DBListenerListTest, ClearInsideABroadcastEndsItAndKeepsTheQueues) {
  list.Add(&a);
  list.Add(&b);
  a.onCall = [&](const std::string&) {
    list.Add(&c);
    // Clear drops a and b at once, so b is not reached; c, queued before it, is the one entry
    // left.
    list.Clear();
  };
  list.BroadcastBegin(0, 1);
  EXPECT_EQ(log, Lines{"a begin 0 1"});
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_TRUE(list.Contains(&c));
}

}  // namespace db_listener_test
