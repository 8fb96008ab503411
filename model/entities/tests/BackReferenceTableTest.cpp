/*
 * Tests a table that maps a target entity to the ordered list of entities referring to it. The
 * tests add and remove referrer slots and read them back through the table's iterators, or send a
 * notice and look at what the probe entities recorded. The harder cases change the table from
 * inside a notice callback, which pins down what a delivery does when its own list changes under
 * it. The last test covers validation, where referrers with an anchor are asked whether it still
 * holds.
 */
#include "BackReferenceTable.h"
#include "EntityTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace back_reference_table_test {

using namespace entity_test;

class BackReferenceTableTest : public EntityTest {
 protected:
  // Gives the target's slots in iteration order, duplicates included. The table returns a null
  // iterator for a target without an entry, and that becomes an empty vector here, so tests use
  // HasEntry to see whether the entry itself is gone. The caller owns the iterator.
  std::vector<CEntity*> Referrers(const CEntity* target) const {
    std::vector<CEntity*> referrers;
    std::unique_ptr<IEntityIterator> iterator(m_table.NewIterator(target));
    if (iterator == nullptr) return referrers;
    CEntity* entity = nullptr;
    while (iterator->Next(entity)) referrers.push_back(entity);
    return referrers;
  }

  CBackReferenceTable m_table;
  ProbeEntity m_target;
  ProbeEntity m_a;
  ProbeEntity m_b;
};

TEST_F(BackReferenceTableTest, DoubleAddMakesTwoSlotsAndRemovalTakesTheFirst) {
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, &m_b);
  // The second add of m_a gets its own slot. The two calls with a null argument add nothing, so
  // the list is a, b, a.
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, nullptr);
  m_table.Add(nullptr, &m_a);
  EXPECT_EQ(Referrers(&m_target), (std::vector<CEntity*>{&m_a, &m_b, &m_a}));

  // One call takes one slot, the earliest: a, b, a becomes b, a. A referrer added twice has to be
  // removed twice.
  m_table.RemoveReferrer(&m_target, &m_a);
  EXPECT_EQ(Referrers(&m_target), (std::vector<CEntity*>{&m_b, &m_a}));
  m_table.RemoveReferrer(&m_target, &m_target);  // not a referrer
  m_table.RemoveReferrer(&m_b, &m_a);            // no entry
  m_table.RemoveReferrer(&m_target, &m_a);
  m_table.RemoveReferrer(&m_target, &m_b);
  EXPECT_FALSE(m_table.HasEntry(&m_target)) << "the last removal drops the entry";
  EXPECT_EQ(m_table.NewIterator(&m_target), nullptr);
  EXPECT_FALSE(m_table.HasEntry(nullptr));
}

TEST_F(BackReferenceTableTest, DisabledTableIgnoresAdditionsAndRemovals) {
  m_table.Add(&m_target, &m_a);
  m_table.SetEnabled(false);
  // While the table is disabled, neither the new referrer nor the removal of the old one takes
  // effect, so the list is still just m_a.
  m_table.Add(&m_target, &m_b);
  m_table.RemoveReferrer(&m_target, &m_a);
  EXPECT_EQ(Referrers(&m_target), std::vector<CEntity*>{&m_a});
  m_table.SetEnabled(true);
  m_table.RemoveTarget(&m_target);
  EXPECT_FALSE(m_table.HasEntry(&m_target));
}

TEST_F(BackReferenceTableTest, NoticeReachesEveryReferrerInOrderWithItsData) {
  m_table.Add(&m_target, &m_b);
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, &m_b);
  std::vector<CEntity*> order;
  // The callbacks share one list, because each probe's own notices cannot show how the two
  // interleave. With slots b, a, b, m_b is told twice.
  m_a.onNotice = [&](int32_t, CEntity*) { order.push_back(&m_a); };
  m_b.onNotice = [&](int32_t, CEntity*) { order.push_back(&m_b); };
  int data = 0;
  m_table.Notify(&m_target, kBackRefFaceSplit, &data);
  EXPECT_EQ(order, (std::vector<CEntity*>{&m_b, &m_a, &m_b}));
  ASSERT_EQ(m_a.notices.size(), 1u);
  EXPECT_EQ(m_a.notices[0].code, kBackRefFaceSplit);
  EXPECT_EQ(m_a.notices[0].target, &m_target);
  EXPECT_EQ(m_a.notices[0].data, &data);
  EXPECT_TRUE(m_table.HasEntry(&m_target)) << "an entry with referrers stays";

  m_table.Notify(&m_a, kBackRefErased, nullptr);  // no entry
  m_table.Notify(nullptr, kBackRefErased, nullptr);
  EXPECT_EQ(m_a.notices.size(), 1u);
}

TEST_F(BackReferenceTableTest, ReferrerRemovingItselfOnErasureHearsNothingMore) {
  struct Case {
    bool withSecond;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.withSecond);
    // Table and probes are new for each case, since the callback holds references to them.
    CBackReferenceTable table;
    ProbeEntity target, self, other;
    table.Add(&target, &self);
    if (c.withSecond) table.Add(&target, &other);
    table.Add(&target, &self);  // a second slot of the same referrer
    // Runs inside Notify. One removal is needed for each of the two slots; a slot removed during a
    // delivery is emptied and not cut out, so the walk keeps its place. With slots self, other,
    // self, the first notice empties slots one and three, other is told, and the third is passed
    // over. Without other, nothing remains and the entry goes.
    self.onNotice = [&](int32_t code, CEntity* t) {
      if (code == kBackRefErased) {
        table.RemoveReferrer(t, &self);
        table.RemoveReferrer(t, &self);
      }
    };
    table.Notify(&target, kBackRefErased, nullptr);
    EXPECT_EQ(self.notices.size(), 1u) << "its second slot was emptied during the delivery";
    EXPECT_EQ(other.notices.size(), c.withSecond ? 1u : 0u);
    EXPECT_EQ(table.HasEntry(&target), c.withSecond);
    if (c.withSecond) {
      ASSERT_EQ(table.GetEntries().at(&target).referrers, std::vector<CEntity*>{&other}) << "null slots dropped";
      // A busy entry takes no additions, so the code has to be back at zero once the delivery
      // ends.
      EXPECT_EQ(table.GetEntries().at(&target).busyCode, 0u);
    }
  }
}

TEST_F(BackReferenceTableTest, ReferrerRemovedByAnEarlierOneIsSkipped) {
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, &m_b);
  // m_a has the first slot, so m_b is gone from the list before its turn comes.
  m_a.onNotice = [&](int32_t, CEntity* t) { m_table.RemoveReferrer(t, &m_b); };
  m_table.Notify(&m_target, kBackRefMerged, nullptr);
  EXPECT_EQ(m_a.notices.size(), 1u);
  EXPECT_TRUE(m_b.notices.empty());
  EXPECT_EQ(Referrers(&m_target), std::vector<CEntity*>{&m_a});
}

TEST_F(BackReferenceTableTest, ReentrantNoticeAndAdditionsDuringDeliveryAreDropped) {
  ProbeEntity other;
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, &m_b);
  m_table.Add(&other, &m_b);
  m_a.onNotice = [&](int32_t code, CEntity* t) {
    // A nested notice that did reach m_a would carry another code and return here instead of
    // recursing.
    if (code != kBackRefFaceReversed) return;
    m_table.Notify(t, kBackRefCurveChanged, nullptr);  // same target: dropped
    m_table.Add(t, &other);                             // busy entry: not added
    m_table.Notify(&other, kBackRefMerged, nullptr);    // another target: delivered
  };
  m_table.Notify(&m_target, kBackRefFaceReversed, nullptr);
  ASSERT_EQ(m_a.notices.size(), 1u);
  ASSERT_EQ(m_b.notices.size(), 2u);
  // The nested delivery for the other target runs to its end inside m_a's callback, so m_b hears
  // the merge before the outer notice gets to it.
  EXPECT_EQ(m_b.notices[0].code, kBackRefMerged);
  EXPECT_EQ(m_b.notices[0].target, &other);
  EXPECT_EQ(m_b.notices[1].code, kBackRefFaceReversed);
  EXPECT_EQ(Referrers(&m_target), (std::vector<CEntity*>{&m_a, &m_b}));
}

TEST_F(BackReferenceTableTest, TargetDroppedDuringItsOwnDeliveryIsSafe) {
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_target, &m_b);
  m_a.onNotice = [&](int32_t, CEntity* t) { m_table.RemoveTarget(t); };
  m_table.Notify(&m_target, kBackRefErased, nullptr);
  EXPECT_EQ(m_a.notices.size(), 1u);
  EXPECT_TRUE(m_b.notices.empty()) << "its entry was dropped before its turn";
  EXPECT_FALSE(m_table.HasEntry(&m_target));
}

// Lets a single entity through, compared by pointer.
class Accept final : public IEntityMatch {
 public:
  explicit Accept(const CEntity* only) : m_only(only) {}
  bool Matches(CEntity* entity) override { return entity == m_only; }

 private:
  const CEntity* m_only;
};

TEST_F(BackReferenceTableTest, MatchIteratorWalksTargetsInAddressOrder) {
  std::array<ProbeEntity, 3> targets;
  // Added in the order 2, 0, 1. Array elements lie at rising addresses, so address order is index
  // order whatever the order of adding.
  for (std::size_t i : {2u, 0u, 1u}) m_table.Add(&targets[i], &m_a);
  std::unique_ptr<IEntityIterator> all(m_table.NewMatchIterator(nullptr));
  std::vector<CEntity*> seen;
  CEntity* entity = nullptr;
  while (all->Next(entity)) seen.push_back(entity);
  // Next leaves null in its argument when it runs out.
  EXPECT_EQ(entity, nullptr);
  EXPECT_EQ(seen, (std::vector<CEntity*>{&targets[0], &targets[1], &targets[2]}));

  Accept onlySecond(&targets[1]);
  std::unique_ptr<IEntityIterator> matching(m_table.NewMatchIterator(&onlySecond));
  // The second pass finds the same target again only if Reset takes the iterator back to its
  // start.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(matching->Next(entity));
    EXPECT_EQ(entity, &targets[1]);
    EXPECT_FALSE(matching->Next(entity));
    matching->Reset();
  }
}

// A text or a dimension standing in: answers for each target whether its anchor there holds, and
// counts the questions.
class AnchorDouble final : public CEntity, public IBackReferenceAnchor {
 public:
  explicit AnchorDouble(int32_t classId) : m_classId(classId) {}
  int32_t GetClassId() const override { return m_classId; }
  bool IsAnchorValid(const CEntity* target) const override {
    asked.push_back(target);
    return target != broken;
  }
  // The one target whose anchor is reported as broken; null breaks none.
  const CEntity* broken = nullptr;
  // Mutable because the question is a const method. A target asked about twice is listed twice.
  mutable std::vector<const CEntity*> asked;

 private:
  int32_t m_classId;
};

TEST_F(BackReferenceTableTest, ValidateAsksEveryAnchoredReferrer) {
  EXPECT_TRUE(m_table.Validate()) << "an empty table";
  m_table.Add(&m_target, &m_a);
  m_table.Add(&m_b, &m_a);
  EXPECT_TRUE(m_table.Validate()) << "no text or dimension among the referrers";

  AnchorDouble text(kClassText);
  AnchorDouble dimension(kClassDimensionLinear);
  // The text refers to two targets and the dimension to one, so one validation asks the text twice
  // and the dimension once.
  m_table.Add(&m_target, &text);
  m_table.Add(&m_target, &dimension);
  m_table.Add(&m_b, &text);
  EXPECT_TRUE(m_table.Validate());
  EXPECT_EQ(text.asked.size(), 2u);

  // Cleared so that the counts below belong to the second validation alone.
  text.asked.clear();
  dimension.asked.clear();
  dimension.broken = &m_target;
  EXPECT_FALSE(m_table.Validate());
  EXPECT_EQ(text.asked.size(), 2u) << "a broken anchor does not stop the questions";
  EXPECT_EQ(dimension.asked, std::vector<const CEntity*>{&m_target});
}

}  // namespace back_reference_table_test
