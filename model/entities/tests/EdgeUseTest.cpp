/*
 * Checks the two rings an edge use belongs to: the next/previous ring of its loop and the partner
 * ring of the uses on one edge. Square and Ring build small topologies; the tests then erase,
 * split, move, gather, validate or store and reload the uses and follow the links again. A use is
 * made from an edge, a direction, the use it follows and a loop, so rings are built in walking
 * order. Each test erases its edges at the end, while the loops on its stack still exist.
 */
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace edge_use_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::mfc::CArchive;

class EdgeUseTest : public EntityTest {
 protected:
  // Recording is off when a test body starts, since gtest builds a new fixture for each test; a
  // test that needs undo switches it on itself.
  EdgeUseTest() { DisableUndoRecording(); }

  // A closed ring of uses over the edges, each forward, in `loop`.
  static std::vector<CEdgeUse*> Ring(const std::vector<CEdge*>& edges, CLoopBase* loop, bool reversed = false) {
    std::vector<CEdgeUse*> uses;
    // The first use has no predecessor and starts the ring; each later one goes in after the use
    // made just before it, so the loop runs in the order of the edges.
    for (CEdge* edge : edges) uses.push_back(new CEdgeUse(edge, reversed, uses.empty() ? nullptr : uses.back(), loop));
    return uses;
  }

  // The edges of the square (x, y) .. (x + 1, y + 1), counter-clockwise from (x, y).
  std::vector<CEdge*> Square(double x, double y) {
    CVertex* corners[4] = {new CVertex(P(x, y)), new CVertex(P(x + 1, y)), new CVertex(P(x + 1, y + 1)), new CVertex(P(x, y + 1))};
    std::vector<CEdge*> edges;
    // The modulus closes the square: edge 3 runs from corner 3 back to corner 0. Neighbouring
    // edges share the vertex object itself, not just its coordinates.
    for (int i = 0; i < 4; ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
    return edges;
  }

  static void EraseAll(const std::vector<CEdge*>& edges) {
    for (CEdge* edge : edges) edge->Erase();
  }
};

TEST_F(EdgeUseTest, ALoneUseIsItsOwnRing) {
  auto edges = Square(0, 0);
  // Without a predecessor or a loop the use links to itself in both rings, so walking code meets
  // no null link. The edge still learns of it as its first use.
  auto* use = new CEdgeUse(edges[0], false, nullptr, nullptr);
  EXPECT_EQ(use->GetNext(), use);
  EXPECT_EQ(use->GetPrevious(), use);
  EXPECT_EQ(use->GetPartner(), use);
  EXPECT_EQ(edges[0]->GetFirstEdgeUse(), use);
  EXPECT_EQ(use->GetStartVertex(), edges[0]->GetStartVertex());
  use->Erase();
  EXPECT_EQ(edges[0]->GetFirstEdgeUse(), nullptr);

  // A default-constructed use closes its ring on itself as well, but it has no edge.
  CEdgeUse blank;
  EXPECT_EQ(blank.GetNext(), &blank);
  EXPECT_EQ(blank.GetEdge(), nullptr);
  EXPECT_EQ(blank.GetClassId(), kClassEdgeUse);
  EraseAll(edges);
}

TEST_F(EdgeUseTest, PartnerRingKeepsCreationOrder) {
  auto edges = Square(0, 0);
  CEdge* edge = edges[0];
  // A new use joins at the end of the partner ring, just before the first: a, then a-b, then a-b-c
  // closing back to a.
  CEdgeUse* a = new CEdgeUse(edge, false, nullptr, nullptr);
  CEdgeUse* b = new CEdgeUse(edge, true, nullptr, nullptr);
  CEdgeUse* c = new CEdgeUse(edge, false, nullptr, nullptr);
  EXPECT_EQ(a->GetPartner(), b);
  EXPECT_EQ(b->GetPartner(), c);
  EXPECT_EQ(c->GetPartner(), a);
  // The count follows the uses on the edge: none of the three has a loop, let alone a face.
  EXPECT_EQ(edge->GetNumFaces(), 3);
  // A reversed use runs against its edge, so it starts where the edge ends.
  EXPECT_EQ(b->GetStartVertex(), edge->GetEndVertex());
  // The enumerator begins after the use it was asked from and leaves that use out: from b it
  // yields c, then a. The caller owns it.
  std::unique_ptr<CEnumEdgeUse> partners(b->NewPartnerEnumerator());
  std::vector<CEdgeUseBase*> seen;
  for (CEdgeUseBase* u = nullptr; partners->Next(u);) seen.push_back(u);
  EXPECT_EQ(seen, (std::vector<CEdgeUseBase*>{c, a}));

  FakeUndoManager undo;
  EnableUndoRecording();
  // Setting the edge it already has returns without effect: the false passed here does not clear
  // the reversed flag, and no change of b is recorded.
  b->SetEdge(edge, false);
  EXPECT_TRUE(b->IsReversed()) << "the current edge changes nothing";
  EXPECT_EQ(undo.Operation().ChangesOf(b), 0);
  DisableUndoRecording();
  // Moving b to another edge closes the gap it leaves, so a is followed by c, and b becomes the
  // first use of the new edge.
  b->SetEdge(edges[1], false);
  EXPECT_EQ(a->GetPartner(), c);
  EXPECT_EQ(edges[1]->GetFirstEdgeUse(), b);
  // Erasing the edge's first use hands that place to the next partner, here c.
  a->Erase();
  EXPECT_EQ(edge->GetFirstEdgeUse(), c);
  EraseAll(edges);
}

TEST_F(EdgeUseTest, ErasingMovesTheLoopsFirstUseBack) {
  auto edges = Square(0, 0);
  CLoop loop;
  auto uses = Ring({edges[0], edges[1], edges[2]}, &loop);
  EXPECT_EQ(loop.GetFirstEdgeUse(), uses[0]);
  EXPECT_EQ(uses[2]->GetNext(), uses[0]);
  EXPECT_EQ(uses[0]->GetPrevious(), uses[2]);
  // The loop's first use moves to the previous one, not the next: from 0-1-2 the ring becomes 2-1
  // and starts at 2.
  uses[0]->Erase();
  EXPECT_EQ(loop.GetFirstEdgeUse(), uses[2]);
  EXPECT_EQ(uses[2]->GetNext(), uses[1]);
  // Erasing down to the last use leaves the loop with no first use, rather than a pointer to an
  // erased one.
  uses[1]->Erase();
  uses[2]->Erase();
  EXPECT_EQ(loop.GetFirstEdgeUse(), nullptr);
  EraseAll(edges);
}

TEST_F(EdgeUseTest, SplitUsesKeepTheRingsConnected) {
  // Two faces share the edge 0 -> 1: one runs it forward, the other back.
  CVertex* v[3] = {new CVertex(P(0, 0)), new CVertex(P(2, 0)), new CVertex(P(1, 1))};
  auto* shared = new CEdge(v[0], v[1], false);
  auto* up = new CEdge(v[1], v[2], false);
  auto* back = new CEdge(v[2], v[0], false);
  auto* below = new CVertex(P(1, -1));
  auto* down1 = new CEdge(v[0], below, false);
  auto* down2 = new CEdge(below, v[1], false);
  CLoop top, bottom;
  CFace face;
  top.SetFace(&face);
  auto upper = Ring({shared, up, back}, &top);
  std::vector<CEdgeUse*> lower;
  // The lower loop starts with the shared edge run backwards, from vertex 1 to 0, and goes on
  // through the vertex below back to 1.
  lower.push_back(new CEdgeUse(shared, true, nullptr, &bottom));
  lower.push_back(new CEdgeUse(down1, false, lower.back(), &bottom));
  lower.push_back(new CEdgeUse(down2, false, lower.back(), &bottom));

  // Split 0 -> 1 at m: the old edge now ends at m, the new one runs m -> 1.
  auto* m = new CVertex(P(1, 0));
  // The edge has to be cut short before the split uses go in, so that tail can continue from m to
  // vertex 1.
  shared->SetEndVertex(m, false);
  auto* tail = new CEdge(m, v[1], false);
  // Where the new use goes depends on the direction. Forward, 0 to m is followed by m to 1, so the
  // tail comes after the old use. Reversed, the loop runs 1 to m and then m to 0, so the tail
  // comes before it.
  CEdgeUse* forward = upper[0]->InsertSplitUse(tail);
  CEdgeUse* reversed = lower[0]->InsertSplitUse(tail);
  EXPECT_EQ(upper[0]->GetNext(), forward);
  EXPECT_EQ(reversed->GetNext(), lower[0]);
  
  // Walks each loop once round: every use must end where the next one starts, and three uses have
  // become four.
  for (CLoop* loop : {&top, &bottom}) {
    auto* first = static_cast<CEdgeUse*>(loop->GetFirstEdgeUse());
    CEdgeUse* use = first;
    int count = 0;
    do {
      EXPECT_EQ(use->GetEndVertex(), use->GetNext()->GetStartVertex());
      use = use->GetNext();
      ++count;
    } while (use != first);
    EXPECT_EQ(count, 4);
  }
  EXPECT_EQ(tail->GetNumFaces(), 2);
  for (CEdge* e : {shared, up, back, down1, down2, tail}) e->Erase();
}

TEST_F(EdgeUseTest, GatheringOneUseGathersTheRingAndItsEdges) {
  auto edges = Square(0, 0);
  CLoop loop;
  auto uses = Ring(edges, &loop);
  CEntitySet set;
  // Starting from a single use brings in its whole ring with the edges and their vertices. The
  // loop itself is not counted: 4 + 4 + 4 = 12.
  EXPECT_TRUE(uses[2]->GatherRelated(set));
  EXPECT_EQ(set.GetSize(), 4u + 4u + 4u) << "uses, edges and vertices";
  // The first gathering already took this use, so a second one started from it adds nothing and
  // returns false.
  EXPECT_FALSE(uses[0]->GatherRelated(set));
  EXPECT_EQ(uses[1]->GetParent(), nullptr);
  // A use reports its edge's parent, so it has none until the edge gets one.
  ProbeEntity component;
  edges[1]->SetParent(&component);
  EXPECT_EQ(uses[1]->GetParent(), &component) << "the edge's parent";
  EraseAll(edges);
}

TEST_F(EdgeUseTest, RecordsByVersion) {
  auto edges = Square(0, 0);
  CLoop loop;
  auto uses = Ring({edges[0], edges[1]}, &loop);
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    // The base class part and the edge are stored on their own, to be compared with the start of
    // the whole record: first the base part, then the edge, then the direction.
    const archive_test::Bytes entity = StoreFor(target, [&](CArchive& ar) { uses[1]->CEntity::Serialize(ar); });
    const archive_test::Bytes edge = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(edges[1]); });
    const archive_test::Bytes loopRef = StoreFor(target, [&](CArchive& ar) {
      ar.MapObject(edges[1]);  // the edge's index is taken; the loop follows as a new object
      ar.WriteObject(&loop);
    });
    const archive_test::Bytes record = StoreFor(target, [&](CArchive& ar) { uses[1]->Serialize(ar); });
    EXPECT_EQ(archive_test::Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(entity.size() + edge.size())),
              Concat({entity, edge}));
    // The byte right after the edge holds the direction, zero for this forward use.
    EXPECT_EQ(record[entity.size() + edge.size()], 0) << "forward";
  }

  // Version 0 carries previous and next; the use joins its edge's partner ring either way.
  for (int32_t version : {0, 1}) {
    SCOPED_TRACE(version);
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    // Only the version the reader assumes for this class changes; the bytes are still written for
    // the same target.
    map->SetVersion("CEdgeUse", version);
    CEdgeUse* read = nullptr;
    if (version == 0) {
      // A hand-made version 0 record: the use's own part, then the two ring references (null).
      auto* lone = new CEdgeUse(edges[2], true, nullptr, nullptr);
      const archive_test::Bytes own = StoreFor(19000, [&](CArchive& ar) { lone->Serialize(ar); });
      lone->Erase();
      CEdgeUse into;
      // Four zero bytes stand for two null object references, as a null takes two bytes in an MFC
      // archive. With no neighbours to link to, the use stays its own ring.
      LoadWith(map, Concat({own, {0, 0, 0, 0}}), [&](CArchive& ar) { into.Serialize(ar); });
      EXPECT_TRUE(into.IsReversed());
      EXPECT_EQ(into.GetNext(), &into);
      auto* readEdge = into.GetEdge();
      ASSERT_NE(readEdge, nullptr);
      EXPECT_EQ(readEdge->GetFirstEdgeUse(), &into);
      // The use lives on the stack, so it is taken off the edge before that edge is erased.
      into.SetEdge(nullptr, false);
      readEdge->Erase();
      continue;
    }
    // Files reach uses through their loop's record, which rebuilds the ring.
    const archive_test::Bytes loopBytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&loop); });
    CLoop* readLoop = nullptr;
    LoadWith(map, loopBytes, [&](CArchive& ar) { ar >> readLoop; });
    ASSERT_NE(readLoop, nullptr);
    read = readLoop->GetFirstUse();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetLoop(), readLoop);
    EXPECT_EQ(read->GetEdge()->GetFirstEdgeUse(), read) << "linked into the edge's partner ring";
    // Two steps lead back to the start, which shows a closed ring of exactly two uses.
    EXPECT_EQ(read->GetNext()->GetNext(), read);
    EXPECT_EQ(read->GetNext()->GetPrevious(), read);
    EXPECT_EQ(readLoop->GetNumEdgeUses(), 2);
    // Both edges are fetched before the first is erased, because the second is reached through the
    // ring.
    CEdge* e0 = read->GetEdge();
    CEdge* e1 = read->GetNext()->GetEdge();
    e0->Erase();
    e1->Erase();
    delete readLoop;
  }
  EraseAll(edges);
}

// Loops read one after another join a shared edge's partner ring in reading order, whether the
// read links their uses at the end of each list (nobody records or listens) or one by one.
TEST_F(EdgeUseTest, ReadLoopsJoinPartnerRingsInReadingOrder) {
  auto edges = Square(0, 0);
  CEdge* shared = edges[0];
  CLoop a;
  CLoop b;
  CLoop c;
  Ring(edges, &a);
  // The second loop runs the shared edge backwards, so joining the partner ring must not depend on
  // direction.
  Ring({shared, edges[1]}, &b, true);
  Ring({shared, shared, edges[2]}, &c);  // a seam: the edge twice in one loop
  // All three loops go into one archive, so the shared edge is stored once and referred to
  // afterwards; the loops read back then share one edge object.
  const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) {
    for (CLoop* loop : {&a, &b, &c}) ar.WriteObject(loop);
  });

  enum State { kRecordingOff, kDefault, kListened };
  for (State state : {kRecordingOff, kDefault, kListened}) {
    SCOPED_TRACE(state);
    if (state == kRecordingOff) {
      DisableUndoRecording();
    } else {
      EnableUndoRecording();
    }
    // The listener has to exist before the read so that it hears the links being made. It goes
    // away at the end of each pass.
    std::unique_ptr<NotificationRecorder> listener(state == kListened ? new NotificationRecorder : nullptr);
    CLoop* read[3] = {};
    LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) {
      for (CLoop*& loop : read) ar >> loop;
    });
    ASSERT_TRUE(read[0] != nullptr && read[1] != nullptr && read[2] != nullptr);
    // Each loop was built with the shared edge first, so the first use read back leads to its
    // copy.
    CEdge* edge = read[0]->GetFirstUse()->GetEdge();
    // Every use of the edge in reading order: loop by loop, each loop's ring from its first use.
    std::vector<CEdgeUseBase*> expected;
    for (CLoop* loop : read) {
      loop->ForEachEdgeUse([&](CEdgeUse* use) {
        if (use->GetEdge() == edge) expected.push_back(use);
        return true;
      });
    }
    // One use from the first loop, one from the second and two from the seam.
    ASSERT_EQ(expected.size(), 4u);
    // Follows the partners from the edge's first use. The limit of 8, twice the expected size,
    // ends the walk if the ring never returns to its start.
    std::vector<CEdgeUseBase*> ring{edge->GetFirstEdgeUse()};
    while (ring.size() < 8 && ring.back()->GetPartner() != ring.front()) ring.push_back(ring.back()->GetPartner());
    EXPECT_EQ(ring, expected);
    EXPECT_EQ(read[2]->GetFirstUse()->GetNext()->GetEdge(), edge) << "the seam's two uses share the read edge";
    if (listener != nullptr) {
      EXPECT_FALSE(listener->Changed().empty()) << "a listener hears the links";
    }

    // The nine uses lie on just four edges, so each edge is noted once and erased once. This has
    // to happen before the loops are erased, since the edges are found through them.
    std::vector<CEdge*> readEdges;
    for (CLoop* loop : read) {
      loop->ForEachEdgeUse([&](CEdgeUse* use) {
        if (std::find(readEdges.begin(), readEdges.end(), use->GetEdge()) == readEdges.end()) readEdges.push_back(use->GetEdge());
        return true;
      });
    }
    for (CLoop* loop : read) EraseNow(loop);
    for (CEdge* readEdge : readEdges) EraseNow(readEdge);
  }
  // The last two passes leave recording on, so it goes off again before the clean-up.
  DisableUndoRecording();
  for (CLoop* loop : {&a, &b, &c}) {
    // Each erase moves the loop's first use on until there is none. The comparison ends the loop
    // if an erase leaves the same use in front, which would otherwise repeat forever.
    while (CEdgeUse* use = loop->GetFirstUse()) {
      use->Erase();
      if (loop->GetFirstUse() == use) break;
    }
  }
  EraseAll(edges);
}

TEST_F(EdgeUseTest, Checks) {
  auto edges = Square(0, 0);
  CLoop loop;
  auto uses = Ring({edges[0], edges[1], edges[2]}, &loop);
  ValidityCache cache;
  EXPECT_EQ(uses[1]->CheckValidity(0, &cache), kValid);
  CEdgeUse orphan;
  // The problem text is compared as a whole, so it is cleared before each check to keep earlier
  // messages out.
  ClearValidityProblems();
  EXPECT_EQ(orphan.CheckValidity(0, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The edge for " + Utf8(orphan.GetDisplayName()) + " is not valid\n");
  // This use has an edge but no loop, so the check gets past the edge and reports the loop.
  CEdgeUse* loose = new CEdgeUse(edges[3], false, nullptr, nullptr);
  ClearValidityProblems();
  EXPECT_EQ(loose->CheckValidity(0, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The loop for " + Utf8(loose->GetDisplayName()) + " is not valid\n");
  uses[0]->SetNext(nullptr);
  ClearValidityProblems();
  EXPECT_EQ(uses[0]->CheckValidity(0, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The previous or next edge use for " + Utf8(uses[0]->GetDisplayName()) + " is not valid\n");
  // The ring is mended first, so that the missing partner is the only problem the next checks can
  // report.
  uses[0]->SetNext(uses[1]);
  uses[1]->SetPartner(nullptr);
  const std::string noPartner = "The partner for " + Utf8(uses[1]->GetDisplayName()) + " is not valid\n";
  ClearValidityProblems();
  EXPECT_EQ(uses[1]->CheckValidity(0, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), noPartner);
  // A check with a cache makes its neighbours' checks without one.
  ValidityCache other;
  ClearValidityProblems();
  // The use checked is sound, but its neighbour has no partner. With a cache the check goes on to
  // the neighbours, so the message names uses[1].
  EXPECT_EQ(uses[0]->CheckValidity(0, &other), kSeverelyBroken);
  EXPECT_EQ(Problems(), noPartner);
  // As the single use of its edge it is its own partner; this restores the ring before the edges
  // are erased.
  uses[1]->SetPartner(uses[1]);
  EraseAll(edges);
}

TEST_F(EdgeUseTest, SharedRunOfTwoLoops) {
  // Two unit squares side by side share the edge x = 1; a third loop shares two edges.
  auto left = Square(0, 0);
  // b and c are the lower and upper ends of the edge x = 1. Building the right square on these
  // same vertices makes the two loops meet there.
  CVertex* b = left[1]->GetStartVertex();
  CVertex* c = left[2]->GetStartVertex();
  CVertex* r1 = new CVertex(P(2, 0));
  CVertex* r2 = new CVertex(P(2, 1));
  std::vector<CEdge*> right = {new CEdge(b, r1, false), new CEdge(r1, r2, false), new CEdge(r2, c, false)};
  CLoop la, lb;
  auto usesA = Ring(left, &la);
  std::vector<CEdgeUse*> usesB;
  usesB.push_back(new CEdgeUse(right[0], false, nullptr, &lb));
  usesB.push_back(new CEdgeUse(right[1], false, usesB.back(), &lb));
  usesB.push_back(new CEdgeUse(right[2], false, usesB.back(), &lb));
  // Closes the right loop from c down to b, against the direction in which the left loop runs the
  // edge.
  usesB.push_back(new CEdgeUse(left[1], true, usesB.back(), &lb));
  CEdgeUse* useA = usesA[1];
  CEdgeUse* useB = usesB[3];
  CEdgeUse* endA = nullptr;
  CEdgeUse* endB = nullptr;
  // The loops have one edge in common, so the run is one long: the start in the left loop stays
  // put, and the end in the right loop is the use passed in.
  EXPECT_EQ(CountSharedEdgeRun(useA, useB, endA, endB), 1);
  EXPECT_EQ(useA, usesA[1]);
  EXPECT_EQ(endB, usesB[3]);
  for (CEdge* e : right) e->Erase();
  EraseAll(left);
}

}  // namespace edge_use_test
