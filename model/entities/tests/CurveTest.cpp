/*
 * Tests curves that tie a chain of edges together, both plain curves and circular arcs. Most tests
 * build a chain from points with a fixture helper, then walk, cut, check, repair, move or refit it
 * and look at which curve each edge names afterwards. The record tests compare stored bytes with
 * hand-assembled ones and read them back under several class versions. Since erasing deletes at
 * once here, tests erase their edges last and do not touch a chain after that.
 */
#include "FeatureSwitches.h"
#include "OctreeBase.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace curve_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

constexpr double kPi = std::numbers::pi;

// Erasing deletes at once: nothing is kept for undo.
class CurveTest : public EntityTest {
 protected:
  CurveTest() { DisableUndoRecording(); }
  // The check list is static and outlives a test, so it is emptied here to keep one test's curves
  // out of the next.
  ~CurveTest() override { CurveCheckList::Clear(); }

  std::string Name(const CEntity* e) { return Utf8(e->GetDisplayName()); }

  // Edges through the points in order (edge i reversed when `reversed[i]`), all naming `curve`,
  // with the first and last as its ends.
  static std::vector<CEdge*> Chain(CCurve* curve, const std::vector<CPoint3d>& points, std::vector<bool> reversed = {},
                                   bool closed = false) {
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    // Repeating the first vertex makes the last edge lead back to it: four points give four edges
    // when closed and three when open.
    if (closed) vertices.push_back(vertices.front());
    // Pads missing flags with false, so callers may pass a short list or none.
    reversed.resize(vertices.size());
    std::vector<CEdge*> edges;
    for (size_t i = 0; i + 1 < vertices.size(); ++i) {
      // A reversed edge joins the same two vertices with start and end swapped, so the shape of
      // the chain does not change.
      auto* edge = reversed[i] ? new CEdge(vertices[i + 1], vertices[i], false) : new CEdge(vertices[i], vertices[i + 1], false);
      edge->SetCurve(curve);
      edges.push_back(edge);
    }
    // The ends are set by hand once the edges exist. For a single edge both are the same edge.
    curve->SetStartEdge(edges.front());
    curve->SetEndEdge(edges.back());
    return edges;
  }

  // Points at equal angles starting from angle 0, with point i at 2 * pi * i / count. The full
  // turn is left out: a count of 4 gives 0, 90, 180 and 270 degrees, and a closed chain supplies
  // the last side.
  static std::vector<CPoint3d> CirclePoints(double radius, int count, double z = 0) {
    std::vector<CPoint3d> points;
    for (int i = 0; i < count; ++i) {
      const double a = 2 * kPi * i / count;
      points.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
    }
    return points;
  }

  // A curve is erased with its last edge reference, so the tests do not delete it themselves and
  // must not use it after this.
  static void EraseAll(const std::vector<CEdge*>& edges) {
    for (CEdge* edge : edges) edge->Erase();
  }
};

// --- chains ---------------------------------------------------------------------------------------

TEST_F(CurveTest, AnOpenChainIsWalkedFromItsStartEdge) {
  auto* curve = new CCurve;
  // The middle edge runs from (2, 0) to (1, 0), against the chain, which gives it direction 2
  // between two edges of direction 1.
  const std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(2, 0), P(3, 1)}, {false, true, false});
  EXPECT_EQ(curve->GetEdgeCount(), 3);
  std::vector<CEdge*> listed;
  EXPECT_EQ(curve->GetEdges(listed), 3);
  EXPECT_EQ(listed, edges);
  std::vector<CVertex*> vertices;
  EXPECT_EQ(curve->GetVertices(vertices), 4);
  EXPECT_TRUE(vertices.front()->GetPosition().IsEqual(P(0, 0), 1e-12));
  EXPECT_TRUE(vertices.back()->GetPosition().IsEqual(P(3, 1), 1e-12));
  EXPECT_EQ(curve->GetStartVertex(), vertices.front());
  EXPECT_EQ(curve->GetEndVertex(), vertices.back());
  EXPECT_EQ(edges[0]->GetDirectionInCurve(), 1u);
  EXPECT_EQ(edges[1]->GetDirectionInCurve(), 2u) << "points from the end towards the start";
  EXPECT_EQ(edges[2]->GetDirectionInCurve(), 1u);
  EXPECT_EQ(curve->CountChainEdges(), 3);
  // Two edges of length 1 and one from (2, 0) to (3, 1).
  EXPECT_NEAR(curve->GetLength(), 2 + std::sqrt(2.0), 1e-12);
  EXPECT_FALSE(curve->IsClosed(true));
  EXPECT_FALSE(curve->IsArcCurve());
  EXPECT_EQ(curve->GetClassId(), kClassCurve);
  // The points fix the plane but not the side the normal points to, so both signs pass.
  EXPECT_TRUE(curve->GetNormal().IsEqual(CVector3d(0, 0, 1), 1e-9) || curve->GetNormal().IsEqual(CVector3d(0, 0, -1), 1e-9));
  // The edge argument works both ways: it goes in as the edge already known at the vertex and
  // comes back as the other one found there. Here edges[0] goes in, edges[1] comes out, and the
  // count is 1.
  CEdge* state = edges[0];
  EXPECT_EQ(curve->CountEdgesAt(vertices[1], state), 1);
  EXPECT_EQ(state, edges[1]);
  EXPECT_EQ(curve->UniqueNextEdgeAt(edges[1], vertices[2]), edges[2]);
  EXPECT_EQ(curve->NextEdgeAt(edges[0], nullptr), nullptr);
  CPoint3d midpoint;
  EXPECT_FALSE(curve->GetMidpoint(midpoint));

  // The start edge runs against a reversed chain.
  auto* reversedCurve = new CCurve;
  // Both edges run towards (0, 5), so the curve's start vertex is the end vertex of its start
  // edge.
  const std::vector<CEdge*> back = Chain(reversedCurve, {P(0, 5), P(1, 5), P(2, 5)}, {true, true});
  EXPECT_EQ(back[0]->GetDirectionInCurve(), 2u);
  EXPECT_EQ(back[1]->GetDirectionInCurve(), 2u);
  EXPECT_TRUE(reversedCurve->GetStartVertex()->GetPosition().IsEqual(P(0, 5), 1e-12));
  EraseAll(edges);
  EraseAll(back);
}

TEST_F(CurveTest, AClosedChainRepeatsItsFirstVertexAndKeepsItsSeam) {
  auto* curve = new CCurve;
  const std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(1, 1), P(0, 1)}, {}, true);
  std::vector<CVertex*> vertices;
  EXPECT_EQ(curve->GetVertices(vertices), 5);
  EXPECT_EQ(vertices.front(), vertices.back());
  EXPECT_TRUE(curve->IsClosed(true));
  // With true, a chain whose ends meet counts as closed. With false the test is strict, and this
  // plain curve fails it, while the full circle further down passes.
  EXPECT_FALSE(curve->IsClosed(false));
  EXPECT_EQ(edges[0]->GetDirectionInCurve(), 1u);
  EXPECT_EQ(edges[3]->GetDirectionInCurve(), 1u);

  // A third edge at the seam splits nothing.
  CVertex* seam = vertices.front();
  // The chain already begins and ends at this vertex, so the extra edge has nothing to cut and the
  // four edges keep their curve.
  auto* spur = new CEdge(seam, new CVertex(P(-1, -1)), true);
  for (CEdge* edge : edges) EXPECT_EQ(edge->GetCurve(), curve);
  EXPECT_EQ(curve->GetEdgeCount(), 4);
  // At an inner vertex it does.
  auto* spur2 = new CEdge(vertices[2], new CVertex(P(2, 2)), true);
  // The vertex at (1, 1) lies between edges 1 and 2, so those two must now name different curves.
  // The sum below shows that no edge was lost or counted twice.
  EXPECT_NE(edges[1]->GetCurve(), edges[2]->GetCurve());
  int32_t total = 0;
  for (CCurveBase* c : {edges[1]->GetCurve(), edges[2]->GetCurve()}) total += c->GetEdgeCount();
  EXPECT_EQ(total, 4);
  spur->Erase();
  spur2->Erase();
  EraseAll(edges);
}

TEST_F(CurveTest, ReferencesErasePiecesSplitAndEndsAreRebuilt) {
  // Removing the last reference erases the curve.
  {
    auto* curve = new CCurve;
    // Created before the reference is dropped, so that it sees the deletion. Afterwards the
    // curve's pointer is only compared, not followed.
    NotificationRecorder notes;
    curve->AddEdgeReference();
    curve->RemoveEdgeReference();
    EXPECT_EQ(notes.Deleted(), std::vector<const void*>{curve});
  }
  // A new empty curve keeps the polygon flag; split pieces are plain.
  auto* curve = new CCurve;
  curve->SetFlag(true);
  // This curve has no edges whose removal would erase it, so the caller owns it.
  std::unique_ptr<CCurve> empty(curve->NewEmptyOfSameKind());
  EXPECT_TRUE(empty->GetPolygonFlag());
  EXPECT_EQ(empty->GetEdgeCount(), 0);
  std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(2, 0), P(3, 0), P(4, 0)});
  // Cut the chain between the second and third edges: the third edge moves away.
  CVertex* far = new CVertex(P(2, 3));
  // The edge ran from (2, 0) to (3, 0) and now starts at (2, 3), so it shares no vertex with the
  // second edge. All four edges go on naming the same curve until SplitIfBroken is called.
  edges[2]->SetStartVertex(far, false);
  std::vector<CCurve*> pieces;
  EXPECT_TRUE(curve->SplitIfBroken(pieces));
  // The part reachable from the start moves to a plain curve; the rest stays.
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_FALSE(pieces[0]->GetPolygonFlag());
  EXPECT_EQ(pieces[0]->GetEdgeCount(), 2);
  EXPECT_EQ(edges[0]->GetCurve(), pieces[0]);
  EXPECT_EQ(edges[1]->GetCurve(), pieces[0]);
  EXPECT_EQ(edges[2]->GetCurve(), curve);
  EXPECT_EQ(curve->GetEdgeCount(), 2);
  // The curve's former start edge went to the new piece. ResetEnds finds both ends again from one
  // edge that still belongs to it.
  curve->ResetEnds(edges[3]);
  EXPECT_EQ(curve->GetStartEdge(), edges[2]);
  EXPECT_EQ(curve->GetEndEdge(), edges[3]);
  std::vector<CEdge*> listed;
  EXPECT_EQ(curve->GetEdges(listed), 2);

  // An unbroken chain only corrects its count.
  CCurve* whole = pieces[0];
  // Five is wrong for two connected edges. Nothing is split, so the result is false, but the count
  // is put right on the way.
  whole->SetEdgeCount(5);
  pieces.clear();
  EXPECT_FALSE(whole->SplitIfBroken(pieces));
  EXPECT_EQ(whole->GetEdgeCount(), 2);

  // Rebuilding ends counts exactly; resetting finds the ends from any edge.
  whole->ClearEnds();
  // The second argument is the number of edges expected. Three does not match the two that are
  // connected, which gives 0; two matches, and the ends are set.
  EXPECT_EQ(whole->RebuildEnds(edges[1], 3), 0);
  EXPECT_EQ(whole->RebuildEnds(edges[1], 2), 2);
  EXPECT_EQ(whole->GetStartEdge(), edges[0]);
  EXPECT_EQ(whole->GetEndEdge(), edges[1]);
  whole->ResetEnds(edges[1]);
  EXPECT_EQ(whole->GetStartEdge(), edges[0]);
  EXPECT_EQ(whole->GetEndEdge(), edges[1]);
  EraseAll(edges);
}

TEST_F(CurveTest, ChecksReportRepairAndNeverFollowANullEnd) {
  ProbeEntity parent;
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(2, 0), P(3, 0)});
  // The check also compares parents, so the edges get one here to leave the count as the first
  // thing wrong.
  for (CEdge* edge : edges) edge->SetParent(&parent);
  // Taken now because the repair below deletes the curve, and its name is still needed in the
  // expected text after that.
  const std::string C = Name(curve);
  ClearValidityProblems();
  EXPECT_EQ(curve->CheckValidity(0, nullptr), kValid);
  EXPECT_EQ(Problems(), "");

  curve->SetEdgeCount(2);
  // Level 0 reports and changes nothing; level 1 further down repairs and then returns valid.
  EXPECT_EQ(curve->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The reference count for " + C + " is incorrect\n");

  // Saving's check with a null end reports it instead of following it.
  CEdge* start = curve->GetStartEdge();
  curve->SetStartEdge(nullptr);
  ClearValidityProblems();
  ValidityCache cache;
  // The count is still wrong at this point, yet only the null end is reported.
  EXPECT_EQ(curve->CheckValidity(2, &cache), kRepairable);
  EXPECT_EQ(Problems(), "The start or end edge for " + C + " is NULL\n");
  // Put back so that the repair below meets the wrong count alone.
  curve->SetStartEdge(start);

  ClearValidityProblems();
  NotificationRecorder notes;
  EXPECT_EQ(curve->CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "The reference count for " + C + " is incorrect - fixed\n");
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{curve}) << "dissolved";
  // The repair gives up the curve but keeps its edges, which now name no curve.
  for (CEdge* edge : edges) EXPECT_EQ(edge->GetCurve(), nullptr);

  // A curve whose parent differs from its edges' takes theirs.
  auto* other = new CCurve;
  std::vector<CEdge*> more = Chain(other, {P(0, 5), P(1, 5)});
  for (CEdge* edge : more) edge->SetParent(&parent);
  ProbeEntity stranger;
  // Set after the edges got their parent, so that the curve differs from them.
  other->SetParent(&stranger);
  ClearValidityProblems();
  EXPECT_EQ(other->CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "Parent for " + Name(other) + " is different than edge parent - fixed\n");
  EXPECT_EQ(other->GetParent(), &parent);

  // A vertex with three of the curve's edges is split apart.
  auto* forked = new CCurve;
  std::vector<CEdge*> fork = Chain(forked, {P(0, 9), P(1, 9), P(2, 9)});
  // Starts at (1, 9), where the first two edges meet, so three edges of one curve share that
  // vertex. A chain allows two.
  auto* third = new CEdge(fork[0]->GetEndVertex(), new CVertex(P(1, 10)), false);
  third->SetCurve(forked);
  for (CEdge* edge : {fork[0], fork[1], third}) edge->SetParent(&parent);
  ClearValidityProblems();
  EXPECT_EQ(forked->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The connectivity for " + Name(forked) + " is bad\n");
  ClearValidityProblems();
  EXPECT_EQ(forked->CheckValidity(1, nullptr), kValid);
  EXPECT_NE(fork[0]->GetCurve(), nullptr);
  // The test asks only that the first and third edges no longer share a curve, and leaves open
  // which of them keeps the old one.
  EXPECT_NE(fork[0]->GetCurve(), third->GetCurve());
  EraseAll(edges);
  EraseAll(more);
  EraseAll(fork);
  third->Erase();
}

TEST_F(CurveTest, DissolvingReachesEveryComponentAndDefinition) {
  TestComponent root;
  TestComponent nested;
  TestComponent definition;
  // One component is reached through the root's entities and the other through its definitions, so
  // the search has to follow both lists.
  root.entities.push_back(&nested);
  root.definitions.push_back(&definition);
  // Dissolve takes no component, so the test makes this tree the active model before calling it.
  ActiveModel model;
  model.root = &root;
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(2, 0)});
  // Edges apart from the chain name the curve too: only the components find them.
  auto* inNested = new CEdge(new CVertex(P(0, 5)), new CVertex(P(1, 5)), false);
  auto* inDefinition = new CEdge(new CVertex(P(0, 6)), new CVertex(P(1, 6)), false);
  inNested->SetCurve(curve);
  inDefinition->SetCurve(curve);
  nested.AddEntity(inNested);
  definition.AddEntity(inDefinition);
  // Adding one edge also gives the curve its parent. The second edge is put into no component, so
  // it has to be reached through the chain.
  root.AddEntity(edges[0]);
  ASSERT_EQ(curve->GetParent(), &root);
  NotificationRecorder notes;
  curve->Dissolve();
  for (CEdge* edge : {edges[0], edges[1], inNested, inDefinition}) EXPECT_EQ(edge->GetCurve(), nullptr);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{curve});
  for (CEdge* edge : {edges[0], edges[1], inNested, inDefinition}) {
    // The components are locals of this test, so the edges are detached from them before being
    // erased.
    edge->SetParent(nullptr);
    edge->Erase();
  }
}

TEST_F(CurveTest, MovingAnEndCarriesTheChainAlong) {
  auto* curve = new CCurve;
  std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 1), P(2, 0)});
  std::vector<CVertex*> vertices;
  curve->GetVertices(vertices);
  // The end at (2, 0) is dragged to (0, 4): the chain turns and grows about (0, 0).
  vertices.back()->SetPosition(P(0, 4));
  // The vertex has already been moved, so its old position must be passed in. The vector from the
  // fixed end goes from (2, 0) to (0, 4), a quarter turn and a doubling, which takes the middle
  // vertex from (1, 1) over (-1, 1) to (-2, 2).
  curve->MoveVertex(vertices.back(), P(2, 0), P(0, 4));
  EXPECT_TRUE(vertices[0]->GetPosition().IsEqual(P(0, 0), 1e-9));
  EXPECT_TRUE(vertices[2]->GetPosition().IsEqual(P(0, 4), 1e-9));
  EXPECT_TRUE(vertices[1]->GetPosition().IsEqual(P(-2, 2), 1e-9));
  EraseAll(edges);
}

// --- records --------------------------------------------------------------------------------------

TEST_F(CurveTest, CurveRecordsInEveryVersion) {
  CCurve curve;
  // Flag and count differ from their defaults, so that a field that was skipped or misread would
  // show.
  curve.SetFlag(true);
  curve.SetEdgeCount(3);
  // The qualified call stores the base part alone, which lets the expected record be put together
  // from its pieces.
  const archive_test::Bytes entity3000 = StoreFor(3000, [&](CArchive& ar) { curve.CEntity::Serialize(ar); });
  const archive_test::Bytes entity19000 = StoreFor(19000, [&](CArchive& ar) { curve.CEntity::Serialize(ar); });
  // A null object reference in an MFC archive is a two-byte zero tag. The curve has no edges, so
  // its start and end references are both stored this way.
  const archive_test::Bytes none{0, 0};
  // One byte for the flag, then the count as a 32-bit integer.
  const archive_test::Bytes tail = Concat({{1}, archive_test::Int32Bytes(3)});
  EXPECT_EQ(StoreFor(3000, [&](CArchive& ar) { curve.Serialize(ar); }), Concat({entity3000, none, none, tail}))
      << "edge references before the flag";
  EXPECT_EQ(StoreFor(19000, [&](CArchive& ar) { curve.Serialize(ar); }), Concat({entity19000, tail}));
  for (int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    // Of the writable file versions, 3000 alone uses class version 3, the layout with the edge
    // references.
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CCurve"), version == 3000 ? 3 : 4);
  }

  struct Case {
    int32_t classVersion;
    archive_test::Bytes own;
    bool flag;
    int32_t count;
  };
  // Each row holds the bytes that follow the entity part for one class version. Version 0 has the
  // references alone, 1 has nothing, 2 the flag, 3 references, flag and count, and 4 flag and
  // count. What a version lacks must read as false or 0.
  const Case cases[] = {
      {0, Concat({none, none}), false, 0},
      {1, {}, false, 0},
      {2, {1}, true, 0},
      {3, Concat({none, none, tail}), true, 3},
      {4, tail, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.classVersion);
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    // The version is changed on a copy, so the registered map stays as it was for later tests.
    map->SetVersion("CCurve", c.classVersion);
    CCurve read;
    LoadWith(map, Concat({entity19000, c.own}), [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_EQ(read.GetPolygonFlag(), c.flag);
    EXPECT_EQ(read.GetEdgeCount(), c.count);
  }
}

TEST_F(CurveTest, ACurveReadWithItsEdgesIsResolvedAfterTheLoad) {
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    auto* curve = new CCurve;
    std::vector<CEdge*> edges = Chain(curve, {P(0, 0), P(1, 0), P(2, 0)});
    const archive_test::Bytes bytes = StoreFor(target, [&](CArchive& ar) {
      // The curve is not written by itself: it travels with the edges that name it, and both edges
      // must come back naming one shared curve.
      ar.WriteObject(edges[0]);
      ar.WriteObject(edges[1]);
    });
    // Nothing of the first chain is left when the bytes are read, so what is checked below comes
    // from the record.
    EraseAll(edges);
    CEdge* first = nullptr;
    CEdge* second = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> first >> second; });
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* read = static_cast<CCurve*>(first->GetCurve());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(second->GetCurve(), read);
    // The count and ends are checked only after this call, which settles the curves noted during
    // the load.
    CurveCheckList::Resolve(false);
    EXPECT_EQ(read->GetEdgeCount(), 2);
    EXPECT_EQ(read->GetStartEdge(), first);
    EXPECT_EQ(read->GetEndEdge(), second);
    first->Erase();
    second->Erase();
  }
}

TEST_F(CurveTest, ArcRecordsKeepARightHandedFrame) {
  // The length of the x axis is the radius, here 2. The last two arguments are the start and end
  // angles.
  CArcCurve arc(P(1, 2, 3), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  const archive_test::Bytes curvePart = StoreFor(19000, [&](CArchive& ar) { arc.CCurve::Serialize(ar); });
  const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { arc.Serialize(ar); });
  const archive_test::Bytes arcPart = StoreFor(19000, [&](CArchive& ar) { ar.SerializeArc3d(arc.Arc(), true); });
  EXPECT_EQ(bytes, Concat({curvePart, arcPart}));
  for (int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    // The class version steps up after file versions 8000 and 14000, so 8000 itself still gives 1
    // and 14000 gives 2.
    const int32_t expected = version <= 8000 ? 1 : version <= 14000 ? 2 : 3;
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CArcCurve"), expected) << version;
  }

  for (int32_t classVersion : {0, 1, 2, 3}) {
    SCOPED_TRACE(classVersion);
    archive_test::Bytes record = bytes;
    // The y axis is three 8-byte doubles at the end of the record. Without it the arc must still
    // come out identical, so the axis has to follow from the rest of the frame.
    if (classVersion == 0) record.resize(record.size() - 24);  // no y axis
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    map->SetVersion("CArcCurve", classVersion);
    CArcCurve read;
    LoadWith(map, record, [&](CArchive& ar) { read.Serialize(ar); });
    EXPECT_TRUE(read.GetArc()->IsIdentical(*arc.GetArc(), 1e-12));
  }

  // A left-handed frame is read with its normal turned over; an unnormalised one is normalised.
  CArcCurve left(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 2), 0, kPi);
  // For x (1, 0, 0) and a normal along +z, a right-handed frame has y at (0, 1, 0). With y
  // negated, the cross product of x and y is (0, 0, -1), the normal expected after reading.
  left.Arc().yaxis = CVector3d(0, -1, 0);
  CArcCurve read;
  LoadWith(RegisteredMapCopy(19000), StoreFor(19000, [&](CArchive& ar) { left.Serialize(ar); }),
           [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_TRUE(read.GetNormal().IsEqual(CVector3d(0, 0, -1), 1e-12));
}

// --- arcs -----------------------------------------------------------------------------------------

TEST_F(CurveTest, AFullCircleClosesStrictlyAndMeasuresItsArc) {
  auto* circle = new CArcCurve(P(0, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, 2 * kPi);
  // 24 edges of 15 degrees each, on the circle of radius 2.
  std::vector<CEdge*> edges = Chain(circle, CirclePoints(2, 24), {}, true);
  circle->UpdateGeometry(true, false);
  EXPECT_NEAR(circle->GetArc()->start, 0, 1e-12);
  EXPECT_NEAR(circle->GetArc()->end, 0, 1e-12) << "the seam has only the two arc edges";
  // After the update the start and end angles are equal, and the arc counts as closed in the
  // strict sense too.
  EXPECT_TRUE(circle->IsClosed(false));
  // Measured along the arc, 2 * pi * 2. The 24 chords would add up to about 12.53 instead of
  // 12.57.
  EXPECT_NEAR(circle->GetLength(), 4 * kPi, 1e-9);
  EXPECT_TRUE(circle->IsCircularArc());
  EXPECT_EQ(circle->AsCircularArc(), circle);
  CPoint3d quarters[4];
  ASSERT_TRUE(circle->GetQuarterPoints(quarters));
  // The quarter points start at angle 0, so index 2 is half a turn on.
  EXPECT_TRUE(quarters[0].IsEqual(P(2, 0), 1e-9));
  EXPECT_TRUE(quarters[2].IsEqual(P(-2, 0), 1e-9));
  EXPECT_TRUE(circle->IsSnapPoint(P(0, 2)));
  CPoint3d midpoint;
  EXPECT_FALSE(circle->GetMidpoint(midpoint)) << "a closed arc has no midpoint";
  EXPECT_TRUE(circle->AreFacesInPlane()) << "no faces";

  // Breaking a strictly closed circle only moves its seam.
  std::vector<CVertex*> vertices;
  circle->GetVertices(vertices);
  // Vertex 6 lies at 6 * 15 = 90 degrees, between edges 5 and 6. The circle keeps its 24 edges and
  // now starts there.
  auto* spur = new CEdge(vertices[6], new CVertex(P(5, 5)), true);
  EXPECT_EQ(edges[5]->GetCurve(), circle);
  EXPECT_EQ(circle->GetEdgeCount(), 24);
  EXPECT_TRUE(circle->GetStartVertex() == vertices[6]);
  spur->Erase();
  EraseAll(edges);
}

TEST_F(CurveTest, ArcLengthsDirectionsAndPointsOnTheArc) {
  // A polygon of six chords measures its chords.
  auto* hexagon = new CArcCurve(P(0, 0), CVector3d(10, 0, 0), CVector3d(0, 0, 1), 0, 2 * kPi);
  hexagon->SetFlag(true);
  std::vector<CEdge*> edges = Chain(hexagon, CirclePoints(10, 6), {}, true);
  // A chord of a regular hexagon is as long as the radius, so the sum is 6 * 10. The arc itself
  // would give about 62.8, so the polygon flag decides which is measured.
  EXPECT_NEAR(hexagon->GetLength(), 60, 1e-9);
  EraseAll(edges);

  // Directions by angle, also across angle 0.
  CArcCurve arc(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 2 * kPi);
  const auto at = [](double a) { return P(std::cos(a), std::sin(a)); };
  struct Case {
    double from, to;
    uint32_t direction;
  };
  // From 6.2 to 0.1 the angle falls, but past the full turn it is a step of about 0.18 forwards,
  // so the direction is 1. The reverse is 2.
  for (const Case& c : {Case{6.2, 0.1, 1}, Case{0.1, 6.2, 2}, Case{0.5, 1.0, 1}, Case{1.0, 0.5, 2}}) {
    CVertex a(at(c.from));
    CVertex b(at(c.to));
    CEdge edge;
    edge.SetStartVertex(&a, false);
    edge.SetEndVertex(&b, false);
    EXPECT_EQ(arc.GetDirectionOfEdge(&edge), c.direction) << c.from << " to " << c.to;
    // The vertices are locals, so the edge lets go of them before the three are destroyed.
    edge.ForgetVertex(&a);
    edge.ForgetVertex(&b);
  }

  // Points on the arc within 0.001 of its plane and circle, and within its angles.
  CArcCurve half(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  EXPECT_TRUE(half.IsPointOnCurve(P(0, 1, 0.0009)));
  EXPECT_FALSE(half.IsPointOnCurve(P(0, 1, 0.0011)));
  // This point is on the circle, but at 270 degrees, outside the half arc. The next is within the
  // angles but 0.002 too far from the centre.
  EXPECT_FALSE(half.IsPointOnCurve(P(0, -1)));
  EXPECT_FALSE(half.IsPointOnCurve(P(0, 1.002)));
  std::unique_ptr<CCurve> empty(half.NewEmptyOfSameKind());
  ASSERT_TRUE(empty->IsArcCurve());
  EXPECT_NEAR(empty->GetArc()->radius, 1, 1e-12);
  // The empty arc keeps the radius but spans the full circle, not the half it was made from.
  EXPECT_NEAR(empty->GetArc()->end, 2 * kPi, 1e-12);
}

TEST_F(CurveTest, AnOpenArcIsRefittedToItsChainAndReshaped) {
  auto* arc = new CArcCurve(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  std::vector<CPoint3d> points;
  // Nine points 22.5 degrees apart on radius 3, while the arc was made with radius 1. The update
  // has to take the radius from the chain.
  for (int i = 0; i <= 8; ++i) points.push_back(P(3 * std::cos(kPi * i / 8), 3 * std::sin(kPi * i / 8)));
  std::vector<CEdge*> edges = Chain(arc, points);
  ProbeEntity parent;
  for (CEdge* edge : edges) edge->SetParent(&parent);
  arc->UpdateGeometry(true, true);
  EXPECT_NEAR(arc->GetArc()->radius, 3, 1e-12);
  EXPECT_NEAR(arc->GetArc()->end, kPi, 1e-9);
  EXPECT_NEAR(arc->GetLength(), 3 * kPi, 1e-9);
  CPoint3d midpoint;
  ASSERT_TRUE(arc->GetMidpoint(midpoint));
  // Point 4 of the chain lies at 90 degrees.
  EXPECT_TRUE(midpoint.IsEqual(P(0, 3), 1e-9)) << "a vertex of the chain";
  ClearValidityProblems();
  EXPECT_EQ(arc->CheckValidity(0, nullptr), kValid);
  EXPECT_EQ(Problems(), "");

  // Pulled through (0, 4): the chain's middle passes through it, in a bounded number of rounds.
  arc->FitThroughPoint(P(0, 4));
  CPoint3d through;
  // Projecting onto the edges shows that the chain itself was moved, not just the arc's numbers.
  ASSERT_TRUE(arc->ProjectToEdges(P(0, 10), through));
  EXPECT_TRUE(through.IsEqual(P(0, 4), 0.001));
  std::vector<CVertex*> vertices;
  arc->GetVertices(vertices);
  EXPECT_TRUE(vertices.front()->GetPosition().IsEqual(P(3, 0), 1e-9)) << "the ends stay";
  EXPECT_TRUE(vertices.back()->GetPosition().IsEqual(P(-3, 0), 1e-9));

  // A radius that no longer matches the axis is reported.
  arc->Arc().radius += 0.5;
  ClearValidityProblems();
  EXPECT_EQ(arc->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The curve radius for " + Name(arc) + " is not valid\n");
  arc->Arc().Update(true);
  EraseAll(edges);
}

TEST_F(CurveTest, ACircleIsResizedThroughAPoint) {
  auto* circle = new CArcCurve(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 2 * kPi);
  std::vector<CEdge*> edges = Chain(circle, CirclePoints(1, 12), {}, true);
  // The point lies straight above the centre, so in the circle's plane its distance from the
  // centre is 0. The call returns 0.001 for this failure and 0.0 when it succeeds.
  EXPECT_EQ(circle->ResizeThroughPoint(P(1, 0), P(0, 0, 5)), 0.001) << "the centre gives no radius";
  EXPECT_EQ(circle->ResizeThroughPoint(P(1, 0), P(5, 0)), 0.0);
  CPoint3d through;
  ASSERT_TRUE(circle->ProjectToEdges(P(1, 0), through));
  EXPECT_TRUE(through.IsEqual(P(5, 0), 0.001));
  // Dragging an inner point of a closed circle sets its radius.
  std::vector<CVertex*> vertices;
  circle->GetVertices(vertices);
  // Vertex 3 of 12 is at 90 degrees. Unlike in the plain chain test, the vertex is not moved
  // beforehand: the call sets the radius to the new point's distance from the centre, 2, and
  // brings the vertex onto it.
  circle->MoveVertex(vertices[3], vertices[3]->GetPosition(), P(0, 2));
  EXPECT_NEAR(circle->GetArc()->radius, 2, 1e-12);
  EXPECT_NEAR(vertices[3]->GetPosition().Distance(P(0, 0)), 2, 1e-9);
  EraseAll(edges);
}

// A plain list in place of a tree: a point within 0.001 of a known vertex gets that vertex, and
// other points get a new one. It does not delete the vertices it made.
class PointOctree final : public COctreeBase {
 public:
  CVertex* FindOrAddVertex(const CPoint3d& point) override {
    for (CVertex* vertex : vertices) {
      if (vertex->GetPosition().IsEqual(point, 0.001)) return vertex;
    }
    vertices.push_back(new CVertex(point));
    return vertices.back();
  }
  std::vector<CVertex*> vertices;
};

TEST_F(CurveTest, APieceOfAnArcSharesVerticesThroughTheOctree) {
  CArcCurve arc(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 2 * kPi);
  PointOctree octree;
  TestComponent component;
  // Equal start and end angles leave nothing to build, so no piece is returned.
  EXPECT_EQ(arc.MakePiece(1, 1, 4, &component, octree), nullptr);
  // Must be in the octree before the piece is made, as that is where the piece looks for vertices
  // to share.
  CVertex* existing = octree.FindOrAddVertex(P(0, 1));
  auto* existingEdge = new CEdge(existing, new CVertex(P(0, 5)), false);
  // Four steps from 0 to pi are 45 degrees each and give five vertices. The one at index 2 falls
  // on 90 degrees, exactly at (0, 1).
  CArcCurve* piece = arc.MakePiece(0, kPi, 4, &component, octree);
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetEdgeCount(), 4);
  // The piece's four edges go into the component; the edge made by hand does not.
  EXPECT_EQ(component.entities.size(), 4u);
  std::vector<CVertex*> vertices;
  EXPECT_EQ(piece->GetVertices(vertices), 5);
  EXPECT_EQ(vertices[2], existing) << "the octree's vertex at angle pi / 2";
  EXPECT_NEAR(piece->GetArc()->end, kPi, 1e-12);
  EXPECT_TRUE(piece->IsTangentAt(vertices[4]) == false) << "only its own edges there";
  for (CEntity* edge : component.entities) {
    // Detached first, so that erasing the edge does not involve the component whose list this loop
    // is walking.
    edge->SetParent(nullptr);
    edge->Erase();
  }
  existingEdge->Erase();
}

}  // namespace curve_test
