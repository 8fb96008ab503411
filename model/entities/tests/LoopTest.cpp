/*
 * Checks CLoop as a ring of edge uses: its winding and signed area, convexity, point
 * classification, records, removal of spikes and validity reports. The tests make edges on the
 * heap and lay loops, mostly locals, over them; several loops may use the same edges. Walks over a
 * ring are bounded by a count limit, which the tests reach both with a very long ring and with one
 * linked into a cycle. Where a test damages a ring or changes a parent, it puts the old state back
 * before the next step depends on it.
 */
#include "TopologyTestSupport.h"
#include "ValidityRun.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Under the address sanitizer, memory allocated between the two macros is not reported as leaked.
// They must be used in pairs, or later leaks would go unnoticed too. In other builds both expand
// to nothing.
#define PD_LSAN_DISABLE() __lsan_disable()
#define PD_LSAN_ENABLE() __lsan_enable()
#else
#define PD_LSAN_DISABLE()
#define PD_LSAN_ENABLE()
#endif

#include <cmath>
#include <memory>

namespace loop_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

// Nearly all rings here lie in the xy plane, so an area measured about this vector is positive for
// a ring that runs counter-clockwise seen from above.
const CVector3d kUp(0, 0, 1);

class LoopTest : public EntityTest {
 protected:
  LoopTest() { DisableUndoRecording(); }

  // Edges through the points in order, closed back to the first.
  std::vector<CEdge*> Polygon(const std::vector<CPoint3d>& points) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    // Edge i starts at vertex i, and the modulo leads the last edge back to the first vertex.
    // Neighbouring edges share the vertex object itself, not just its position.
    for (size_t i = 0; i < vertices.size(); ++i) edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
    return edges;
  }
  static void EraseAll(const std::vector<CEdge*>& edges) {
    for (CEdge* edge : edges) edge->Erase();
  }
  std::string Name(const CEntity* e) { return Utf8(e->GetDisplayName()); }
};

TEST_F(LoopTest, AreaAndConvexity) {
  auto square = Polygon({P(0, 0), P(2, 0), P(2, 2), P(0, 2)});
  CLoop loop(kUp, 4, square.data());
  EXPECT_EQ(loop.GetNumEdgeUses(), 4);
  EXPECT_DOUBLE_EQ(loop.GetSignedArea(kUp), 4.0);
  EXPECT_TRUE(loop.IsConvex());
  // Reversing changes the sign of the area but not convexity, which asks only whether all corners
  // turn the same way.
  loop.Reverse();
  EXPECT_DOUBLE_EQ(loop.GetSignedArea(kUp), -4.0);
  EXPECT_TRUE(loop.IsConvex());
  EXPECT_TRUE(loop.UpdateConvexity(kUp, false));
  EraseAll(square);

  // An L of 2 x 1 plus 1 x 1, area 3. The corner at (1, 1) turns against the others, which is what
  // makes it concave.
  auto ell = Polygon({P(0, 0), P(2, 0), P(2, 1), P(1, 1), P(1, 2), P(0, 2)});
  CLoop l(kUp, 6, ell.data());
  EXPECT_FALSE(l.IsConvex());
  EXPECT_DOUBLE_EQ(l.GetSignedArea(kUp), 3.0);
  EraseAll(ell);

  // The point (1, 0) lies in the middle of the bottom side, so the ring goes straight on there.
  // The second argument of UpdateConvexity decides whether such a corner is allowed.
  auto midpoint = Polygon({P(0, 0), P(1, 0), P(2, 0), P(2, 2), P(0, 2)});
  CLoop m(kUp, 5, midpoint.data());
  EXPECT_FALSE(m.UpdateConvexity(kUp, false));
  EXPECT_TRUE(m.UpdateConvexity(kUp, true));
  EraseAll(midpoint);
}

// The corners the walk meets last (the closing side, then the leading side again) and one that
// turns the other way, wherever the ring starts.
TEST_F(LoopTest, ConvexityTestsEveryCornerWhereverTheRingStarts) {
  struct Case {
    const char* name;
    std::vector<CPoint3d> points;
    bool convex;
    bool convexAllowingStraight;
  };
  // The straight and the reflex corner each appear at both ends of the list, because a walk that
  // stops one corner early would miss them there. In the last row all points lie on one line and
  // the ring turns back at (2, 0) and at (0, 0). The cross product is zero there as at a straight
  // corner, yet the ring must fail even when straight corners are allowed.
  const std::vector<Case> cases = {
      {"triangle", {P(0, 0), P(2, 0), P(0, 2)}, true, true},
      {"straight corner at the first point", {P(1, 0), P(2, 0), P(2, 2), P(0, 2), P(0, 0)}, false, true},
      {"straight corner at the last point", {P(2, 0), P(2, 2), P(0, 2), P(0, 0), P(1, 0)}, false, true},
      {"reflex corner at the first point", {P(1, 1), P(2, 0), P(2, 2), P(0, 2), P(0, 0)}, false, false},
      {"reflex corner at the last point", {P(2, 0), P(2, 2), P(0, 2), P(0, 0), P(1, 1)}, false, false},
      {"doubling back at the first point", {P(1, 0), P(2, 0), P(0, 0)}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto edges = Polygon(c.points);
    CLoop loop(kUp, static_cast<int32_t>(edges.size()), edges.data());
    EXPECT_EQ(loop.UpdateConvexity(kUp, false), c.convex);
    EXPECT_EQ(loop.IsConvex(), c.convex);
    EXPECT_EQ(loop.UpdateConvexity(kUp, true), c.convexAllowingStraight);
    // Seen from below every turn goes the other way: all the same still.
    EXPECT_EQ(loop.UpdateConvexity(CVector3d(0, 0, -1), false), c.convex);
    EraseAll(edges);
  }
}

TEST_F(LoopTest, ConstructorsChooseTheWinding) {
  auto square = Polygon({P(0, 0), P(0, 1), P(1, 1), P(1, 0)});  // clockwise as given
  CFace face;
  // Passing a face makes an outer loop, so the clockwise ring has to be turned. The overload
  // below, with the normal last, makes an inner loop of the same edges and winds it clockwise
  // about that normal.
  CLoop outer(4, square.data(), &face);
  EXPECT_GT(outer.GetSignedArea(kUp), 0) << "an outer loop runs counter-clockwise";
  EXPECT_TRUE(outer.IsOuter());
  EXPECT_EQ(outer.GetFace(), &face);
  CLoop inner(4, square.data(), kUp);
  EXPECT_LT(inner.GetSignedArea(kUp), 0) << "an inner loop runs clockwise";
  EXPECT_FALSE(inner.IsOuter());
  CLoop copy(outer, 0);
  EXPECT_EQ(copy.GetNumEdgeUses(), 4);
  EXPECT_GT(copy.GetSignedArea(kUp), 0);
  // The loops outer, inner and copy each add one use to the edge, and each counts here although
  // inner was given no face.
  EXPECT_EQ(square[0]->GetNumFaces(), 3);
  // Each use of the ring runs into the next.
  CEdgeUse* use = outer.GetFirstUse();
  // A use may run along its edge backwards, so the test compares the ends of the uses, not those
  // of the edges. The fourth step also checks the link from the last use back to the first.
  for (int i = 0; i < 4; ++i, use = use->GetNext()) EXPECT_EQ(use->GetEndVertex(), use->GetNext()->GetStartVertex());
  EraseAll(square);
}

TEST_F(LoopTest, ClassifiesPoints) {
  auto square = Polygon({P(0, 0), P(4, 0), P(4, 4), P(0, 4)});
  CLoop loop(kUp, 4, square.data());
  struct Case {
    CPoint3d point;
    int32_t expected;
  };
  // With a tolerance of 0.001 the point (2, 0.0005) counts as on the bottom edge. A corner is
  // reported as a vertex although it also lies on two edges. (-1, 4) is level with the top side
  // but beyond its end, so it must come out as outside.
  const Case cases[] = {
      {P(0, 0), CLoop::kOnVertex}, {P(2, 0.0005), CLoop::kOnEdge}, {P(2, 2), CLoop::kInside},
      {P(5, 2), CLoop::kOutside},  {P(-1, 4), CLoop::kOutside},    {P(2, 4), CLoop::kOnEdge},
  };
  for (const Case& c : cases) EXPECT_EQ(loop.ClassifyPoint(c.point, 0.001, 0), c.expected) << c.point.x << "," << c.point.y;
  // A ray through a vertex counts once: (2, 2) against a diamond whose right vertex lies on it.
  auto diamond = Polygon({P(2, 0), P(4, 2), P(2, 4), P(0, 2)});
  CLoop d(kUp, 4, diamond.data());
  EXPECT_EQ(d.ClassifyPoint(P(2, 2), 0.001, 0), CLoop::kInside);
  // A loop without uses has no inside, so any point is outside it.
  EXPECT_EQ(CLoop().ClassifyPoint(P(0, 0), 0.001, 0), CLoop::kOutside);

  kestor::geometry::CPolygon2d polygon;
  loop.ToPolygon2d(kestor::geometry::CPlane3d(0, 0, 1, 0), polygon);
  EXPECT_EQ(polygon.points.size(), 4u);
  EXPECT_EQ(polygon.source, &loop);
  // Only the size is compared, because the sign depends on how the plane's own two axes are laid
  // out.
  EXPECT_DOUBLE_EQ(std::fabs(polygon.Area()), 16.0);
  EraseAll(square);
  EraseAll(diamond);
}

// The limit is the number of entities in the component, but at least 10000: 25000 gives 25000,
// 12000 gives 12000, and 5 gives 10000. The component is the loop's own parent or that of its
// face; for a loop with neither, the root of the active model serves. Without a root the limit is
// 10000.
TEST_F(LoopTest, TheCountLimitFollowsTheComponentOrTheModel) {
  CLoop loose;
  EXPECT_EQ(loose.GetCountLimit(), 10000);
  TestComponent root;
  root.entityCount = 25000;
  {
    // The model is active only within this block; after it the loose loop has to fall back to
    // 10000.
    ActiveModel model;
    EXPECT_EQ(loose.GetCountLimit(), 10000);  // the model has no root component yet
    model.root = &root;
    EXPECT_EQ(loose.GetCountLimit(), 25000);
    // A loop in a component counts against that component, not the model's root.
    TestComponent owner;
    owner.entityCount = 12000;
    loose.SetParent(&owner);
    EXPECT_EQ(loose.GetCountLimit(), 12000);
    owner.entityCount = 5;
    EXPECT_EQ(loose.GetCountLimit(), 10000);
    // Detached here because owner ends with the block while the loop lives on, and so that the
    // model's root would count for it again.
    loose.SetParent(nullptr);
    auto square = Polygon({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
    // The loop made by the face gets no parent of its own in this test, so its limit can only come
    // by way of the face.
    auto* face = new CFace(4, square.data(), kestor::geometry::CPlane3d(0, 0, 1, 0));
    face->SetParent(&owner);
    owner.entityCount = 12000;
    EXPECT_EQ(face->GetOuterLoop()->GetCountLimit(), 12000) << "through the face's component";
    face->Erase();
    EraseAll(square);
  }
  EXPECT_EQ(loose.GetCountLimit(), 10000);
}

TEST_F(LoopTest, EmptyLoopsAndRecords) {
  CLoop empty;
  EXPECT_EQ(empty.GetNumEdgeUses(), 0);
  EXPECT_EQ(empty.GetSignedArea(kUp), 0.0);
  std::unique_ptr<CEnumVertex> vertices(empty.NewVertexEnumerator());
  CVertex* v = nullptr;
  EXPECT_FALSE(vertices->Next(v));
  EXPECT_EQ(StoreFor(3000, [&](CArchive& ar) { empty.Serialize(ar); }), (archive_test::Bytes{1, 1, 0, 0}));
  EXPECT_EQ(StoreFor(19000, [&](CArchive& ar) { empty.Serialize(ar); }), (archive_test::Bytes{0, 0, 0, 1, 1, 0, 0}));

  auto square = Polygon({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
  CLoop loop(kUp, 4, square.data());
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const archive_test::Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(&loop); });
    CLoop* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNumEdgeUses(), 4);
    EXPECT_DOUBLE_EQ(read->GetSignedArea(kUp), 1.0);
    // The loaded loop brings its own edges and belongs to no face, so the test has to erase the
    // edges and delete the loop itself.
    std::vector<CEdge*> edges;
    read->ForEachEdge([&](CEdge* e) {
      edges.push_back(e);
      return true;
    });
    EraseAll(edges);
    delete read;
  }

  // A use that names another loop fails the load (cause 1).
  CLoop other;
  // A use of an edge of the square that belongs to the loop other. Placed in the record of victim,
  // it names a loop that is not the one being read.
  CEdgeUse* foreign = new CEdgeUse(square[0], false, nullptr, &other);
  const archive_test::Bytes wrong = StoreFor(19000, [&](CArchive& ar) {
    ar.WriteObject(&loop);  // the loop first, so that the foreign use comes after it as a new object
    ar.WriteObject(foreign);
  });
  CLoop victim;
  // The start of the empty loop's record for 19000 as checked above. The use goes in before the
  // two zero bytes that close that record.
  const archive_test::Bytes head{0, 0, 0, 1, 1};
  const archive_test::Bytes useRecord = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(foreign); });
  // What a refused load had read stays with the failed archive, as after any damaged file.
  PD_LSAN_DISABLE();
  EXPECT_EQ(archive_test::ArchiveCause([&] {
              LoadWith(RegisteredMapCopy(19000), Concat({head, useRecord, {0, 0}}), [&](CArchive& ar) { victim.Serialize(ar); });
            }),
            1);
  PD_LSAN_ENABLE();
  (void)wrong;
  // The foreign use is erased while the edge it runs along still exists.
  foreign->Erase();
  EraseAll(square);
}

// A ring is written within the count limit of the loop's component: a ring longer than that (a
// damaged one, a cycle that never meets the first use) is cut after the limit + 1 uses.
TEST_F(LoopTest, AWrittenRingStopsAfterTheCountLimit) {
  // Slightly more than the smallest limit of 10000, so that the cases can cut the ring at
  // different places and one can leave it whole.
  constexpr int kRing = 10003;
  std::vector<CPoint3d> points;
  for (int i = 0; i < kRing; ++i) {
    const double angle = 2 * M_PI * i / kRing;
    // On a circle of radius 100 neighbouring points are about 0.063 apart, so none of the edges
    // has zero length.
    points.push_back(P(100 * std::cos(angle), 100 * std::sin(angle)));
  }
  auto ring = Polygon(points);
  CLoop loop(kUp, kRing, ring.data());
  struct Case {
    int64_t entities;
    int64_t written;
  };
  // Entity counts of 5 and 10000 both give the limit 10000 and so 10001 uses written; 10001 gives
  // 10002. At 20000 the limit is above the ring and all 10003 uses are written.
  const Case cases[] = {{5, 10001}, {10000, 10001}, {10001, 10002}, {20000, kRing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entities);
    TestComponent owner;
    owner.entityCount = c.entities;
    loop.SetParent(&owner);
    const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(&loop); });
    // The owner ends with this round, so the loop must not keep it as its parent.
    loop.SetParent(nullptr);
    CLoop* read = nullptr;
    LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    std::vector<CEdge*> edges;
    // The bound is far above the length of the ring, so the count shows what the record held and
    // not where this walk gave up.
    read->ForEachEdgeUseWithin(1 << 30, [&](CEdgeUse* use) {
      edges.push_back(use->GetEdge());
      return true;
    });
    EXPECT_EQ(static_cast<int64_t>(edges.size()), c.written);
    EraseAll(edges);
    delete read;
  }
  EraseAll(ring);
}

TEST_F(LoopTest, SpikesAndDegenerateEdges) {
  // A triangle with a spike: the ring runs 0 -> 1 -> 2 -> 3 -> 2 -> 0, edge 2-3 out and back.
  CVertex* v[4] = {new CVertex(P(0, 0)), new CVertex(P(2, 0)), new CVertex(P(1, 2)), new CVertex(P(1, 3))};
  auto* e01 = new CEdge(v[0], v[1], false);
  auto* e12 = new CEdge(v[1], v[2], false);
  auto* spike = new CEdge(v[2], v[3], false);
  auto* e20 = new CEdge(v[2], v[0], false);
  CFace face;
  CLoop loop;
  loop.SetFace(&face);
  // Each use is linked in behind the one passed as third argument, so the order of these lines is
  // the order of the ring. The second argument is true for a use that runs its edge backwards,
  // here the way back from vertex 3 to vertex 2.
  CEdgeUse* u = new CEdgeUse(e01, false, nullptr, &loop);
  u = new CEdgeUse(e12, false, u, &loop);
  u = new CEdgeUse(spike, false, u, &loop);
  u = new CEdgeUse(spike, true, u, &loop);
  new CEdgeUse(e20, false, u, &loop);
  EXPECT_EQ(loop.FindEdgeUsedTwice(), spike);

  ClearValidityProblems();
  EXPECT_EQ(loop.RemoveDegenerateEdges(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "Repeated edge (" + Name(spike) + ") found in " + Name(&loop) + "\n");
  EXPECT_EQ(loop.GetNumEdgeUses(), 5) << "reporting changes nothing";
  ClearValidityProblems();
  // The repair takes both uses of the spike out of the ring, 5 - 2 = 3, and the triangle stays
  // closed.
  EXPECT_EQ(loop.RemoveDegenerateEdges(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "Repeated edge (" + Name(spike) + ") removed from " + Name(&loop) + "\n");
  EXPECT_EQ(loop.GetNumEdgeUses(), 3);

  // The variable still points to the second spike use, which the repair has removed. The place to
  // insert is therefore looked up again through e12, which has just one use.
  u = static_cast<CEdgeUse*>(e12->GetFirstEdgeUse());
  u = new CEdgeUse(spike, false, u, &loop);
  new CEdgeUse(spike, true, u, &loop);
  // Neither half of the spike encloses anything, so there is no second loop to return. Both uses
  // leave the ring all the same, and the edge is left without a use.
  EXPECT_EQ(loop.SplitAtEdge(spike), nullptr) << "a spike with nothing beyond it";
  EXPECT_EQ(loop.GetNumEdgeUses(), 3);
  EXPECT_EQ(spike->GetNumFaces(), 0);
  // Losing its uses does not remove the spike edge itself, so it is erased along with the others.
  for (CEdge* e : {e01, e12, spike, e20}) e->Erase();
}

TEST_F(LoopTest, ChecksWithExactTexts) {
  ProbeEntity parent;
  auto square = Polygon({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
  TestComponent component;
  CFace face;
  face.SetParent(&component);
  for (CEdge* edge : square) edge->SetParent(&component);
  CLoop loop(4, square.data(), &face);
  ClearValidityProblems();
  EXPECT_EQ(CLoop().CheckValidity(0, nullptr), kSeverelyBroken);
  // Only the fixed beginning of 13 characters is compared, since the rest names a temporary loop
  // the test has no hold of.
  EXPECT_EQ(Problems().substr(0, 13), "The face for ");
  ValidityCache cache;
  ClearValidityProblems();
  EXPECT_EQ(loop.CheckValidity(0, &cache), kValid) << Problems();

  // A loop belongs to its face and must have no parent, so any parent is reported; mode 1 clears
  // it.
  loop.SetParent(&parent);
  ClearValidityProblems();
  EXPECT_EQ(loop.CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The parent for loop " + std::to_string(loop.GetEntityId()) + " is not NULL\n");
  ClearValidityProblems();
  EXPECT_EQ(loop.CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "The parent for loop " + std::to_string(loop.GetEntityId()) + " is not NULL - fixed\n");

  // The ring still runs counter-clockwise but now counts as an inner loop. The repair trusts the
  // flag and turns the ring, which makes the area negative. Afterwards both are set back for the
  // checks below.
  loop.SetOuter(false);
  ClearValidityProblems();
  // A new cache, so that nothing kept from the check of the sound loop can answer here.
  ValidityCache second;
  EXPECT_EQ(loop.CheckValidity(1, &second), kValid);
  EXPECT_EQ(Problems(), Name(&loop) + " for " + Name(&face) + " is oriented wrong - fixed\n");
  EXPECT_LT(loop.GetSignedArea(kUp), 0);
  loop.Reverse();
  loop.SetOuter(true);

  // A ring that does not lead back to the first use.
  CEdgeUse* first = loop.GetFirstUse();
  CEdgeUse* last = first->GetPrevious();
  CEdgeUse* third = last->GetPrevious();
  // The ring now runs 1, 2, 3, 4, 3, 4 and so on without meeting the first use again. A walk that
  // waits for the first use would not end, so counting stops one past the limit of 10000.
  last->SetNext(third);
  ClearValidityProblems();
  EXPECT_EQ(loop.CheckValidity(0, nullptr), kInvalid);
  EXPECT_EQ(Problems(), Name(&loop) + " for " + Name(&face) + " has too many edges\n\t This probably indicates a cycle within the list\n");
  EXPECT_EQ(loop.GetNumEdgeUses(), 10001) << "bounded by the limit";
  // The link is mended before anything else walks the ring or erases its edges.
  last->SetNext(first);

  CEdge* e = square[0];
  // A loop with a face but no first use is the worst result, kSeverelyBroken. The pointer is kept
  // in first so that the ring can be put back.
  loop.SetFirstEdgeUse(nullptr);
  ClearValidityProblems();
  EXPECT_EQ(loop.CheckValidity(0, nullptr), kSeverelyBroken);
  EXPECT_EQ(Problems(), "The first edge use pointer for " + Name(&loop) + " is not a CEdgeUse\n");
  loop.SetFirstEdgeUse(first);
  (void)e;
  EraseAll(square);
}

// In a check run the uses and edges found valid are not checked again: a loop of them answers
// as a check outside the run does, with the same lines, when an edge's parent changed since
// (which moves no generation).
TEST_F(LoopTest, ARunReportsWhatACheckOutsideItReports) {
  auto square = Polygon({P(0, 0), P(1, 0), P(1, 1), P(0, 1)});
  TestComponent component;
  TestComponent other;
  CFace face;
  face.SetParent(&component);
  for (CEdge* edge : square) edge->SetParent(&component);
  CLoop loop(4, square.data(), &face);
  struct Case {
    const char* name;
    CEntity* parent;
  };
  for (const Case& c : {Case{"sound", &component}, Case{"edge under another component", &other},
                        Case{"edge without parent", nullptr}}) {
    SCOPED_TRACE(c.name);
    // The check without a run sees the changed parent from the start and sets the result and text
    // to expect. The parent is then put back, because the run first has to find all four edges
    // valid.
    square[2]->SetParent(c.parent);
    ClearValidityProblems();
    ValidityCache alone;
    const int32_t expected = loop.CheckValidity(kValidityReport, &alone);
    const std::string expectedText = Problems();
    square[2]->SetParent(&component);

    ValidityCache cache;
    ValidityRunScope run(kValidityReport, &cache);
    for (CEdge* edge : square) ASSERT_EQ(edge->CheckValidity(kValidityReport, &cache), kValid) << Problems();
    // Changed only after the run has noted the edge as valid. If the loop relied on that note
    // alone, it would miss the wrong parent, and the result and text would differ from those
    // expected.
    square[2]->SetParent(c.parent);
    ClearValidityProblems();
    EXPECT_EQ(loop.CheckValidity(kValidityReport, &cache), expected);
    EXPECT_EQ(Problems(), expectedText);
    square[2]->SetParent(&component);
  }
  EraseAll(square);
}

}  // namespace loop_test
