/*
 * Checks how a notification centre delivers named posts to its observers in the order they were
 * added, and what happens when observers change the registrations during a post. The recorders
 * write into one shared log, so comparing the log checks both who was called and in what order. A
 * removal during a post is queued: it holds at once, also for nested posts, and is carried out
 * when the outermost post ends. An addition takes effect at once and can cancel a queued removal.
 * The last test uses the process-wide centre and has to leave it as it was.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace notification_center_test {

// Records every call in a shared log as "<tag>:<name>" and runs an optional action.
class Recorder : public kestor::IObserver {
 public:
  // The log is held by reference and must outlive the recorder.
  Recorder(std::string tag, std::vector<std::string>& log) : m_tag(std::move(tag)), m_log(log) {}
  void OnNotification(const char* name, void* data) override {
    m_log.push_back(m_tag + ":" + name);
    lastName = name;
    lastData = data;
    // The action runs after the entry is logged, so whatever it posts appears behind this call in
    // the log.
    if (action) action(name);
  }
  std::function<void(const char*)> action;
  // Keeps the pointer and not the text, so that tests can compare addresses. It is valid as long
  // as the poster's buffer is.
  const char* lastName = nullptr;
  void* lastData = nullptr;

 private:
  std::string m_tag;
  std::vector<std::string>& m_log;
};

class NotificationCenterTest : public ::testing::Test {
 protected:
  CNotificationCenter center;
  // Declared before the recorders that refer to it, so it is built before them and destroyed after
  // them.
  std::vector<std::string> log;
  Recorder a{"a", log};
  Recorder b{"b", log};
  Recorder c{"c", log};
};

using Log = std::vector<std::string>;

TEST_F(NotificationCenterTest, DeliversPosterNameAndDataToExactNameOnly) {
  center.AddObserver("Changed", &a);
  center.AddObserver("changed", &b);
  center.PostNotification("Nobody", nullptr);
  EXPECT_TRUE(log.empty());

  // A named array has an address of its own, which shows that observers are matched by text and
  // yet receive the poster's pointer.
  static const char kName[] = "Changed";
  int payload = 7;
  center.PostNotification(kName, &payload);
  EXPECT_EQ(log, (Log{"a:Changed"}));
  EXPECT_EQ(a.lastName, kName);  // the poster's own pointer, not a copy
  EXPECT_EQ(a.lastData, &payload);
}

// Names already looked up are remembered: a buffer reused for another name, an observer added
// for a name nobody observed, and removals all count at the next post.
TEST_F(NotificationCenterTest, RememberedLookUpsFollowTheTextAndTheMap) {
  center.AddObserver("Changed", &a);
  char buffer[16] = "Changed";
  center.PostNotification(buffer, nullptr);
  // The address stays the same while the text changes. A look-up remembered by address alone would
  // call a again.
  std::snprintf(buffer, sizeof buffer, "Deleted");
  center.PostNotification(buffer, nullptr);
  EXPECT_EQ(log, (Log{"a:Changed"})) << "the same pointer holding another name";

  // The post before this one found no observer for "Deleted". That remembered empty result must
  // not outlive the addition.
  center.AddObserver("Deleted", &b);
  center.PostNotification(buffer, nullptr);
  EXPECT_EQ(log, (Log{"a:Changed", "b:Deleted"})) << "a name nobody observed when first asked";

  center.RemoveObserverForName("Deleted", &b);
  center.PostNotification(buffer, nullptr);
  center.RemoveObserver(&a);
  // With no observer left, a post could end before any look-up, and an outdated result for
  // "Changed" would go unnoticed.
  center.AddObserver("Other", &c);  // the centre is not quiet
  center.PostNotification("Changed", nullptr);
  // More names than are remembered, then the first again.
  for (const char* name : {"N1", "N2", "N3", "N4", "N5", "Other"}) center.PostNotification(name, nullptr);
  EXPECT_EQ(log, (Log{"a:Changed", "b:Deleted", "c:Other"}));
}

// A literal posted by address finds what its text finds, before and after the map changes, and
// a buffer at another address holding the same text still meets the same observers.
TEST_F(NotificationCenterTest, FixedNamePostsMatchPostsByText) {
  static const char kName[] = "Changed";
  center.AddObserver("Changed", &a);
  center.PostFixedNotification(kName, nullptr);
  // The second post can use what the first one remembered and must reach the same observer.
  center.PostFixedNotification(kName, nullptr);
  char buffer[16] = "Changed";
  center.PostNotification(buffer, nullptr);
  EXPECT_EQ(log, (Log{"a:Changed", "a:Changed", "a:Changed"}));
  EXPECT_EQ(a.lastName, buffer);

  center.AddObserver("Changed", &b);
  // The addition must reach the result remembered for this address: the post calls a and then b,
  // which are the last two entries of the log expected below.
  center.PostFixedNotification(kName, nullptr);
  center.RemoveObserver(&a);
  center.RemoveObserver(&b);
  center.AddObserver("Other", &c);  // the centre is not quiet
  // Both observers of this name are gone, so the post adds nothing to the log.
  center.PostFixedNotification(kName, nullptr);
  EXPECT_EQ(log, (Log{"a:Changed", "a:Changed", "a:Changed", "a:Changed", "b:Changed"}));
}

// Each addition makes a registration of its own, so the list for "N" is a, b, a and a is called
// twice. Removal by name takes both of them and leaves the one for "Other". Removal without a name
// takes the observer out of the other names too.
TEST_F(NotificationCenterTest, DuplicatesAreCalledInPlaceAndRemovedTogether) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  center.AddObserver("N", &a);
  center.AddObserver("Other", &a);
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"a:N", "b:N", "a:N"}));

  log.clear();
  center.RemoveObserverForName("N", &a);
  center.PostNotification("N", nullptr);
  center.PostNotification("Other", nullptr);
  EXPECT_EQ(log, (Log{"b:N", "a:Other"}));

  log.clear();
  center.RemoveObserver(&a);
  center.RemoveObserver(&b);
  center.PostNotification("N", nullptr);
  center.PostNotification("Other", nullptr);
  EXPECT_TRUE(log.empty());
}

// Adding null is accepted and does not keep the observers behind it from being called.
TEST_F(NotificationCenterTest, NullObserverIsSkipped) {
  center.AddObserver("N", nullptr);
  center.AddObserver("N", &a);
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"a:N"}));
}

TEST_F(NotificationCenterTest, SelfRemovalDuringPostReachesNestedPostsAndAppliesAtTheEnd) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  center.AddObserver("N", &a);
  center.AddObserver("Inner", &a);
  center.AddObserver("Inner", &c);
  // The list for "N" is a, b, a. The first a is called, then b asks for the removal of a. The
  // nested post skips a and calls c, and back in the outer post the third entry is skipped as
  // well.
  b.action = [&](const char*) {
    center.RemoveObserver(&a);
    center.PostNotification("Inner", nullptr);  // a is already pending removal here
  };
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"a:N", "b:N", "c:Inner"}));

  log.clear();
  // Without this the second round would remove and post again from inside b and log an extra
  // "c:Inner".
  b.action = nullptr;
  center.PostNotification("N", nullptr);
  center.PostNotification("Inner", nullptr);
  EXPECT_EQ(log, (Log{"b:N", "c:Inner"}));
}

// The queued removal covers a under every name, and adding a under one name cancels it as a whole.
// That is why "First" still reaches a, although the addition was for "Second".
TEST_F(NotificationCenterTest, RemoveThenAddDuringPostCancelsTheQueuedRemoval) {
  center.AddObserver("First", &a);
  center.AddObserver("N", &b);
  b.action = [&](const char*) {
    center.RemoveObserver(&a);
    center.AddObserver("Second", &a);
  };
  center.PostNotification("N", nullptr);
  b.action = nullptr;
  log.clear();
  center.PostNotification("First", nullptr);
  center.PostNotification("Second", nullptr);
  EXPECT_EQ(log, (Log{"a:First", "a:Second"}));
}

TEST_F(NotificationCenterTest, AddForNameQueuedForRemovalCancelsOnlyThatName) {
  center.AddObserver("N", &b);
  center.AddObserver("X", &a);
  center.AddObserver("Y", &a);
  b.action = [&](const char*) {
    // This string is gone when the action returns, but the removal is carried out later, at the
    // end of the post. The queue therefore needs the text itself.
    std::string transient = "X";  // the queue must not keep this pointer
    center.RemoveObserverForName(transient.c_str(), &a);
    center.RemoveObserverForName("Y", &a);
    center.AddObserver("Y", &a);
  };
  center.PostNotification("N", nullptr);
  b.action = nullptr;
  log.clear();
  center.PostNotification("X", nullptr);
  center.PostNotification("Y", nullptr);
  // "X" reaches nobody because its removal stood. The addition for "Y" cancelled the removal and
  // also made a second registration, so a is called twice.
  EXPECT_EQ(log, (Log{"a:Y", "a:Y"}));
}

TEST_F(NotificationCenterTest, ObserverAddedDuringPostIsCalledInThatPost) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  a.action = [&](const char*) {
    a.action = nullptr;
    center.AddObserver("N", &c);
  };
  center.PostNotification("N", nullptr);
  // A post walks the live list and not a copy: c was appended while a was being called and is
  // reached after b.
  EXPECT_EQ(log, (Log{"a:N", "b:N", "c:N"}));
}

TEST_F(NotificationCenterTest, PostWhileOffLeavesEnclosingQueueAlone) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  center.AddObserver("Inner", &c);
  a.action = [&](const char*) {
    center.RemoveObserver(&c);
    center.Disable();
    center.PostNotification("Inner", nullptr);  // dropped; must not apply c's removal early
    center.Enable();
  };
  // Runs in the same outer post after the centre is on again, so just the pending removal keeps c
  // silent here.
  b.action = [&](const char*) { center.PostNotification("Inner", nullptr); };
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"a:N", "b:N"}));  // c pending removal even after the dropped post

  a.action = b.action = nullptr;
  log.clear();
  // The outer post has ended and the removal has been carried out, so c stays silent in a later
  // post too.
  center.PostNotification("Inner", nullptr);
  EXPECT_TRUE(log.empty());
}

// While the centre is on, observers are served unless blocked. While it is off, they are not
// served unless allowed.
TEST_F(NotificationCenterTest, AllowedAndBlockedSets) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  center.BlockObserver(&a);
  center.BlockObserver(nullptr);
  EXPECT_FALSE(center.IsObserverServed(&a));
  EXPECT_TRUE(center.IsObserverServed(&b));
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"b:N"}));

  log.clear();
  center.Disable();  // empties the sets
  EXPECT_FALSE(center.IsObserverServed(&a));
  center.PostNotification("N", nullptr);
  EXPECT_TRUE(log.empty());
  center.AllowObserver(&b);
  EXPECT_TRUE(center.IsObserverServed(&b));
  center.PostNotification("N", nullptr);
  EXPECT_EQ(log, (Log{"b:N"}));

  center.Enable();
  // The block on a was dropped when Disable emptied the sets, so turning the centre on again
  // serves a.
  EXPECT_TRUE(center.IsObserverServed(&a));
  center.RemoveObserver(&b);
  // Being served depends on the switch and the sets, not on being registered: b has no
  // registration left and still counts as served.
  EXPECT_TRUE(center.IsObserverServed(&b));
}

// NotifyObservers calls Notify, whose default passes the call on to OnNotification. The override
// in d does not pass it on, so "d:N" is missing from the log.
TEST_F(NotificationCenterTest, NotifyObserversGoesThroughNotify) {
  struct Overriding : Recorder {
    using Recorder::Recorder;
    void Notify(const char* name, void*) override { notified.push_back(name); }
    std::vector<std::string> notified;
  } d{"d", log};
  center.AddObserver("N", &a);
  center.AddObserver("N", &d);
  center.NotifyObservers("N", nullptr);
  EXPECT_EQ(log, (Log{"a:N"}));  // a uses the default Notify
  EXPECT_EQ(d.notified, (std::vector<std::string>{"N"}));
}

TEST_F(NotificationCenterTest, ThrowingObserverLeavesTheCentreConsistent) {
  center.AddObserver("N", &a);
  center.AddObserver("N", &b);
  a.action = [&](const char*) {
    // The removal is queued and then the exception leaves the post. Unwinding has to end the post,
    // or later removals would wait in the queue for good.
    center.RemoveObserver(&b);
    throw std::runtime_error("observer failed");
  };
  EXPECT_THROW(center.PostNotification("N", nullptr), std::runtime_error);
  a.action = nullptr;
  log.clear();
  center.RemoveObserver(&a);  // applied at once: no post is under way any more
  // Neither is called: a was removed just now, and the removal of b queued before the exception
  // holds as well.
  center.PostNotification("N", nullptr);
  EXPECT_TRUE(log.empty());
}

TEST(NotificationSuspendScope, DropsPostsAndOnlyOutermostScopeRestores) {
  CNotificationCenter& center = CNotificationCenter::Instance();
  std::vector<std::string> log;
  Recorder a{"a", log};
  center.AddObserver("NotificationScopeTest", &a);
  {
    NotificationSuspendScope outer;
    {
      NotificationSuspendScope inner;
      // Dropped for good: the log is still empty after both scopes have ended, so posts are not
      // kept for later delivery.
      center.PostNotification("NotificationScopeTest", nullptr);
    }
    // The inner scope found the centre off and leaves it off when it ends.
    EXPECT_FALSE(center.IsEnabled());
    center.PostNotification("NotificationScopeTest", nullptr);
  }
  EXPECT_TRUE(center.IsEnabled());
  EXPECT_TRUE(log.empty());
  center.PostNotification("NotificationScopeTest", nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a:NotificationScopeTest"}));

  // A scope restores the state it found and does not simply turn the centre on.
  center.Disable();
  { NotificationSuspendScope scope; }
  EXPECT_FALSE(center.IsEnabled());
  center.Enable();
  // The recorder is a local variable, while the centre lives on. Left registered, it would be
  // called after its end.
  center.RemoveObserver(&a);
}

}  // namespace notification_center_test
