/*
 * Tests how vertices, edges, curves and faces register with one another, how they check and repair
 * themselves, and how they are stored and read back. An edge enters itself in the lists of its two
 * vertices, and erasing a vertex's last edge deletes the vertex too, so the tests tidy up mainly
 * by erasing edges. A pointer is dead once its entity is erased, which is why deletions are
 * observed through a recorder made just before the step under test. The check tests compare both
 * the result and the exact problem text, clearing the text between steps.
 */
#include "BackReferenceTable.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <limits>
#include <numbers>

namespace vertex_edge_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;

// Erasing deletes at once: nothing is kept for undo.
class TopologyTest : public EntityTest {
 protected:
  TopologyTest() { DisableUndoRecording(); }
  // The check list is reached through static calls and holds edge pointers, so entries left by one
  // test would otherwise reach into the next one after their edges are gone.
  ~TopologyTest() override { CurveCheckList::Clear(); }

  // The expected problem texts are built from display names taken while the entity is alive, so
  // they match whatever name it was given.
  std::string Name(const CEntity* e) { return Utf8(e->GetDisplayName()); }
};

// --- vertex ---------------------------------------------------------------------------------------

TEST_F(TopologyTest, NewEdgesRegisterOnceAndErasingTakesLonelyVerticesAlong) {
  auto* a = new CVertex(P(0, 0));
  auto* b = new CVertex(P(1, 0));
  auto* c = new CVertex(P(0, 1));
  auto* ab = new CEdge(a, b, false);
  auto* ac = new CEdge(a, c, false);
  EXPECT_EQ(a->GetNumEdges(), 2);
  EXPECT_EQ(b->GetNumEdges(), 1);
  EXPECT_TRUE(a->IsFirstEdge(ab));
  EXPECT_EQ(a->IndexOfEdge(ac), 1u);
  EXPECT_EQ(b->IndexOfEdge(ac), CVertex::kNoIndex);
  EXPECT_EQ(a->FindEdgeTo(c), ac);
  EXPECT_EQ(a->GetOtherEdge(ab), ac);
  EXPECT_EQ(ab->GetNumFaces(), 0);
  EXPECT_EQ(ab->GetOtherVertex(a), b);
  EXPECT_EQ(ab->GetSharedVertex(ac), a);
  EXPECT_DOUBLE_EQ(ab->GetLength(), 1.0);
  EXPECT_TRUE(ab->IsFreeStraightEnd());

  kestor::geometry::CLine3d line;
  CEdge().GetLine(line);
  EXPECT_EQ(line.direction.z, 1.0) << "no vertices: the z axis";

  // Moving ab's end from b to c erases b, which has no other edge; a stays with ac.
  NotificationRecorder notes;
  ab->SetEndVertex(c, false);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{b});
  EXPECT_EQ(c->GetNumEdges(), 2);
  // Erasing ac deletes no vertex: a still has ab, and c has had ab since its end was moved there.
  ac->Erase();
  EXPECT_EQ(a->GetNumEdges(), 1) << "a keeps ab";
  ab->Erase();  // takes a and c with it
  // The five are b from the move, then ac, then ab with a and c, which lose their last edge
  // together.
  EXPECT_EQ(notes.Deleted().size(), 5u);
}

// The two gaps lie just either side of 0.001: at 0.0009 the vertices merge, at 0.0011 nothing
// happens. A merge moves the edge over to the surviving vertex, deletes the other one and tells
// its back-referrers which vertex took its place.
TEST_F(TopologyTest, MergeFoldsCoincidentVerticesWithinTheTolerance) {
  ActiveModel model;
  // The referrer is declared outside the loop and used for both gaps, so its notices are cleared
  // at the end of each pass.
  ProbeEntity referrer;
  for (double gap : {0.0009, 0.0011}) {
    SCOPED_TRACE(gap);
    auto* keep = new CVertex(P(0, 0));
    auto* other = new CVertex(P(gap, 0));
    auto* far = new CVertex(P(5, 0));
    auto* edge = new CEdge(far, other, false);
    AddBackReference(other, &referrer);
    NotificationRecorder notes;
    keep->Merge(other);
    if (gap < 0.001) {
      EXPECT_EQ(edge->GetEndVertex(), keep);
      EXPECT_EQ(keep->GetNumEdges(), 1);
      EXPECT_EQ(notes.Deleted(), std::vector<const void*>{other});
      ASSERT_FALSE(referrer.notices.empty());
      EXPECT_EQ(referrer.notices.front().code, kBackRefMerged);
      EXPECT_EQ(referrer.notices.front().data, keep);
    } else {
      EXPECT_EQ(edge->GetEndVertex(), other);
      EXPECT_TRUE(notes.Deleted().empty());
      // Without a merge the reference to other is still registered, so it is taken out by hand
      // before edge->Erase() deletes other.
      model.GetBackReferenceTable().RemoveTarget(other);
    }
    referrer.notices.clear();
    edge->Erase();  // with its vertices
    // After a merge keep is the edge's end vertex and has already gone with it, so erasing it here
    // again would touch a deleted object. Without a merge it never had an edge and must be erased
    // by itself.
    if (gap >= 0.001) keep->Erase();
  }
  auto* keep = new CVertex(P(0, 0));
  auto* lonely = new CVertex(P(0, 0));
  NotificationRecorder notes;
  keep->Merge(lonely);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{lonely}) << "no edges: erased at once";
  keep->Erase();
}

// A curve may run through a vertex only while no third edge meets there. The first half adds a
// spur at the middle of one curve and expects two curves of one edge each; the second half adds a
// spur where two different curves already end, which leaves both alone.
TEST_F(TopologyTest, AddingAThirdEdgeBreaksACurveThatRunsThrough) {
  auto* a = new CVertex(P(0, 0));
  auto* mid = new CVertex(P(1, 0));
  auto* b = new CVertex(P(2, 0));
  auto* curve = new CCurve;
  auto* first = new CEdge(a, mid, false);
  auto* second = new CEdge(mid, b, false);
  first->SetCurve(curve);
  second->SetCurve(curve);
  // Joining a curve does not tell it where it begins and ends, so the test sets both end edges
  // itself.
  curve->SetStartEdge(first);
  curve->SetEndEdge(second);
  EXPECT_EQ(curve->GetEdgeCount(), 2);
  auto* spur = new CEdge(mid, new CVertex(P(1, 1)), true);
  ASSERT_NE(first->GetCurve(), nullptr);
  ASSERT_NE(second->GetCurve(), nullptr);
  EXPECT_NE(first->GetCurve(), second->GetCurve()) << "broken at mid";
  EXPECT_EQ(first->GetCurve()->GetEdgeCount(), 1);
  EXPECT_EQ(second->GetCurve()->GetEdgeCount(), 1);

  auto* other = new CCurve;
  auto* c = new CVertex(P(3, 0));
  auto* third = new CEdge(b, c, false);
  third->SetCurve(other);
  other->SetStartEdge(third);
  other->SetEndEdge(third);
  CCurveBase* before = second->GetCurve();
  // No variable keeps this edge; it is found again at the end through b's edge list.
  new CEdge(b, new CVertex(P(2, 1)), true);
  EXPECT_EQ(second->GetCurve(), before) << "two different curves meet at b";
  EXPECT_EQ(third->GetCurve(), other);

  third->SetCurve(nullptr);
  EXPECT_EQ(other->GetEdgeCount(), 1) << "leaving a curve does not lower its count";
  third->SetCurve(other);
  // Leaving and rejoining does not keep the count in step with the edges, so it is set to the true
  // number, one. Only then does detaching the edge drop the last reference and delete the curve.
  other->SetEdgeCount(1);
  NotificationRecorder notes;
  third->DetachFromCurve();
  EXPECT_EQ(third->GetCurve(), nullptr);
  EXPECT_EQ(notes.Deleted(), std::vector<const void*>{other}) << "the curve goes with its last reference";
  for (CEdge* e : {first, second, spur, third}) e->Erase();
  // With second and third erased, the spur made without a variable is the only edge left at b. It
  // has kept b alive, so the list can still be read, and erasing it takes b along.
  CEnumEdgeArray rest(b->GetEdgeList());
  CEdge* left = nullptr;
  ASSERT_TRUE(rest.Next(left));
  left->Erase();
}

// Erasing one of four edges at the joint leaves the two arcs and one kept edge. Whether the arcs
// become one curve depends on that kept edge: if it is soft they are joined, if it is hard they
// stay separate.
TEST_F(TopologyTest, RemovingAnEdgeJoinsArcsOfOneCircleOnlyAmongSoftEdges) {
  using kestor::geometry::CVector3d;
  // Two quarter arcs of the unit circle meet end to start at (1, 0).
  for (bool hardRemains : {true, false}) {
    SCOPED_TRACE(hardRemains);
    auto* joint = new CVertex(P(1, 0));
    auto* start = new CVertex(P(0, -1));
    auto* end = new CVertex(P(0, 1));
    // The arc starts in the direction (0, -1) and turns a quarter counterclockwise about the z
    // axis, so it ends at (1, 0). The next one starts there and ends at (0, 1).
    auto* a = new CArcCurve(P(0, 0), CVector3d(0, -1, 0), CVector3d(0, 0, 1), 0, std::numbers::pi / 2);
    auto* b = new CArcCurve(P(0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, std::numbers::pi / 2);
    auto* ea = new CEdge(start, joint, false);
    auto* eb = new CEdge(joint, end, false);
    ea->SetCurve(a);
    eb->SetCurve(b);
    a->SetStartEdge(ea);
    a->SetEndEdge(ea);
    b->SetStartEdge(eb);
    b->SetEndEdge(eb);
    auto* kept = new CEdge(joint, new CVertex(P(2, 0)), false);
    kept->SetSoft(!hardRemains);
    auto* removed = new CEdge(joint, new CVertex(P(2, 2)), false);
    NotificationRecorder notes;
    removed->Erase();
    if (hardRemains) {
      EXPECT_EQ(eb->GetCurve(), b);
    } else {
      EXPECT_EQ(eb->GetCurve(), a) << "B's edges move to A";
      EXPECT_EQ(a->GetEdgeCount(), 2);
      EXPECT_EQ(a->GetStartEdge(), ea);
      EXPECT_EQ(a->GetEndEdge(), eb);
      // The angles are measured from the start direction of a, so two quarters give an end of pi.
      // Count, end edge and angle must all change together when b's edge moves over.
      EXPECT_NEAR(a->GetArc()->end, std::numbers::pi, 1e-9) << "refitted: half a turn";
      EXPECT_TRUE(std::find(notes.Deleted().begin(), notes.Deleted().end(), b) != notes.Deleted().end());
    }
    for (CEdge* e : {kept, ea, eb}) e->Erase();
  }
}

// The same face is met through three uses: ab and ac in the outer loop, and ac again in the hole.
// The vertex counts distinct faces and loops, one and two, while the edge counts by use and so
// answers two for the single face.
TEST_F(TopologyTest, FacesAroundAVertexComeOutOnce) {
  auto* a = new CVertex(P(0, 0));
  auto* b = new CVertex(P(1, 0));
  auto* c = new CVertex(P(0, 1));
  auto* ab = new CEdge(a, b, false);
  auto* ac = new CEdge(a, c, false);
  EXPECT_EQ(a->GetNumFaces(), 0) << "free edges";
  CFace face;
  CLoop loop;
  loop.SetFace(&face);
  CLoop hole;
  hole.SetFace(&face);
  hole.SetOuter(false);
  new CEdgeUse(ab, false, nullptr, &loop);
  new CEdgeUse(ac, false, nullptr, &loop);
  new CEdgeUse(ac, false, nullptr, &hole);
  EXPECT_EQ(a->GetNumFaces(), 1);
  EXPECT_EQ(a->GetNumLoops(), 2);
  EXPECT_EQ(ac->GetNumFaces(), 2);
  EXPECT_EQ(ac->FindInnerLoop(), &hole);
  EXPECT_EQ(ab->FindCommonFace(ac), &face);
  EXPECT_TRUE(a->IsUsedByFace(&face));
  EXPECT_EQ(a->FindEdgeUseInLoop(&hole)->GetLoop(), &hole);
  EXPECT_TRUE(ab->IsFirstUseInFace(&face));
  EXPECT_EQ(ac->CountFacesInPlane(face.GetPlane()), 2);
  // The caller owns the enumerator, so it is held in a unique_ptr.
  std::unique_ptr<CEnumFace> faces(ac->NewFaceEnumerator());
  int count = 0;
  for (CFaceBase* f = nullptr; faces->Next(f);) ++count;
  EXPECT_EQ(count, 2) << "a face that uses the edge twice comes out twice";

  face.SetOuterLoop(&loop);
  face.GetBoundingBox();
  EXPECT_TRUE(face.HasCachedBounds());
  // The transformation is a default one: the cached box is dropped because Transform was called,
  // without comparing positions first.
  a->Transform(kestor::geometry::CTransformation3d());
  EXPECT_FALSE(face.HasCachedBounds()) << "the faces around a moved vertex recompute their boxes";
  // The box is computed again so that the next check shows the edge's own Transform dropping it,
  // not the vertex's earlier call.
  face.GetBoundingBox();
  ac->Transform(kestor::geometry::CTransformation3d());
  EXPECT_FALSE(face.HasCachedBounds());

  NotificationRecorder notes;
  ac->Erase();
  EXPECT_EQ(notes.Deleted().size(), 4u) << "both uses, c and the edge";
  EXPECT_EQ(a->GetNumLoops(), 1);
  // The edges are erased before the test ends because their uses point to the loops, which are
  // local objects here.
  ab->Erase();
}

TEST_F(TopologyTest, VertexChecksInEveryMode) {
  ProbeEntity parent;
  auto* v = new CVertex(P(0, 0));
  auto* w = new CVertex(P(1, 0));
  auto* stranger = new CVertex(P(2, 0));
  auto* edge = new CEdge(v, w, false);
  auto* foreign = new CEdge(w, stranger, false);
  // The constructor listed edge once and AddEdge accepts repeats, so v now lists it three times.
  // It also lists foreign, whose ends are w and stranger, so that reference has no counterpart.
  const auto setUp = [&] {
    v->SetParent(&parent);
    v->AddEdge(edge, false);
    v->AddEdge(edge, false);  // three times in all
    v->AddEdge(foreign, false);
  };
  setUp();
  const std::string V = Name(v), E = Name(edge), F = Name(foreign);
  const std::string twice = V + " references " + E + " more than once";
  struct Case {
    int32_t mode;
    bool cache;
    int32_t result;
    std::string problems;
  };
  // The order matters, since the last case repairs the damage the others need. Mode 2 reports none
  // of it, mode 0 only reports, and mode 1 repairs and returns valid. The foreign edge is noticed
  // only when a cache is passed. Three listings give three lines in a report but two in a repair,
  // one for each extra listing removed.
  const Case cases[] = {
      {2, false, kValid, ""},
      {0, false, kRepairable, "The parent for " + V + " is not NULL\n" + twice + "\n" + twice + "\n" + twice + "\n"},
      {0, true, kRepairable,
       "The parent for " + V + " is not NULL\n" + V + " references " + F + " that does not use it\n" + twice + "\n" + twice +
           "\n" + twice + "\n"},
      {1, true, kValid,
       "The parent for " + V + " is not NULL - fixed\n" + V + " references " + F + " that does not use it - fixed\n" + twice +
           " - fixed\n" + twice + " - fixed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problems);
    ClearValidityProblems();
    // Each case gets a new cache, so no result stored by an earlier mode can answer for a later
    // one.
    ValidityCache cache;
    EXPECT_EQ(v->CheckValidity(c.mode, c.cache ? &cache : nullptr), c.result);
    EXPECT_EQ(Problems(), c.problems);
  }
  EXPECT_EQ(v->GetNumEdges(), 1) << "the list closes up";
  EXPECT_EQ(v->GetEdge(0), edge);
  // The qualified call reads the parent stored in the vertex itself, which the repair has cleared.
  // The plain call asks the edges, and gives null here because edge has no parent yet.
  EXPECT_EQ(v->CEntity::GetParent(), nullptr);
  EXPECT_EQ(v->GetParent(), nullptr);
  edge->SetParent(&parent);
  EXPECT_EQ(v->GetParent(), &parent) << "a vertex answers its edges' parent";

  // A coordinate that is not a number can be repaired: mode 1 puts the vertex back at zero and
  // still returns valid.
  v->SetPosition(P(std::numeric_limits<double>::quiet_NaN(), 0));
  ClearValidityProblems();
  EXPECT_EQ(v->CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "The position for " + V + " is not valid - fixed\n");
  EXPECT_EQ(v->GetPosition().x, 0.0);
  foreign->Erase();
  // Moving the end away from w deletes w, which has no other edge once foreign is gone. Erasing
  // edge then takes v and the new vertex.
  edge->SetEndVertex(new CVertex(P(3, 3)), false);
  edge->Erase();
}

// The list holds at most 65535 entries, the largest unsigned 16-bit number. One more is refused
// and the count stays put instead of wrapping to zero. One pointer can fill the list because
// repeats are accepted.
TEST_F(TopologyTest, AVertexRefusesItsEdgeNumber65536) {
  CVertex v;
  auto* fake = reinterpret_cast<CEdge*>(uintptr_t{0x1000});  // never dereferenced
  for (uint32_t i = 0; i < 65535; ++i) v.AddEdge(fake, false);
  EXPECT_EQ(v.AddEdge(fake, false), 65535);
  EXPECT_EQ(v.GetNumEdges(), 65535);
}

TEST_F(TopologyTest, VertexRecordsAndCopies) {
  CVertex v(P(1, 2, 3));
  v.SetPersistentId(7);
  const archive_test::Bytes point = StoreFor(3000, [&](CArchive& ar) { ar.WritePoint3d(P(1, 2, 3)); });
  EXPECT_EQ(StoreFor(3000, [&](CArchive& ar) { v.Serialize(ar); }), point);
  const archive_test::Bytes current = StoreFor(19000, [&](CArchive& ar) { v.Serialize(ar); });
  // The newer format puts four bytes ahead of the point, the last of them the persistent id 7 set
  // above; format 3000 stores the point alone.
  EXPECT_EQ(current, Concat({{0, 0, 1, 7}, point}));
  CVertex read;
  LoadWith(RegisteredMapCopy(19000), current, [&](CArchive& ar) { read.Serialize(ar); });
  EXPECT_TRUE(read.GetPosition().IsEqual(P(1, 2, 3), 1e-12));
  EXPECT_EQ(read.GetPersistentId(), 7u);
  EXPECT_TRUE(read.SupportsPersistentId());
  EXPECT_EQ(read.GetClassId(), kClassVertex);
  // Pins the class versions for every format that can be written. A changed number here means that
  // files are written with a different record layout.
  for (int32_t version : kestor::mfc::WritableFileFormatVersions()) {
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CVertex"), 0);
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CEdge"), 2);
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CEdgeUse"), 1);
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CLoop"), 1);
    EXPECT_EQ(kestor::mfc::GetRegisteredVersionMap(version)->GetVersion("CFace"), 3);
  }

  CVertex a(P(0, 0));
  CVertex b(P(9, 9));
  // A null entry is enough to follow the list. Copying a vertex moves the list: a ends with one
  // entry and b with none.
  b.AddEdge(nullptr, false);
  a.CopyFrom(b);
  EXPECT_EQ(a.GetNumEdges(), 1);
  EXPECT_EQ(b.GetNumEdges(), 0);
  EXPECT_EQ(a.GetPosition().x, 9.0);
}

// --- edge -----------------------------------------------------------------------------------------

TEST_F(TopologyTest, EdgeRecordsInEveryVersion) {
  auto* a = new CVertex(P(0, 0));
  auto* b = new CVertex(P(1, 0));
  auto* edge = new CEdge(a, b, false);
  const archive_test::Bytes none{0, 0};
  const archive_test::Bytes element3000 = StoreFor(3000, [&](CArchive& ar) { edge->CDrawingElement::Serialize(ar); });
  const archive_test::Bytes at3000 = StoreFor(3000, [&](CArchive& ar) { edge->Serialize(ar); });
  EXPECT_EQ(archive_test::Bytes(at3000.begin(), at3000.begin() + static_cast<std::ptrdiff_t>(element3000.size())),
            element3000);
  EXPECT_TRUE(Holds(at3000, archive_test::ClassRecordBytes(0, "CVertex")));
  EXPECT_EQ(archive_test::Bytes(at3000.end() - 2, at3000.end()), none) << "the curve reference, null";

  // The record is written once in the current layout and read as each version. The edge has no
  // curve, so its curve reference is the last two bytes, and cutting them off gives a valid
  // version 0 record.
  for (int32_t version : {0, 1, 2}) {
    SCOPED_TRACE(version);
    const archive_test::Bytes bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(edge); });
    archive_test::Bytes record = bytes;
    if (version == 0) record.resize(record.size() - 2);  // version 0 has no curve reference
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    map->SetVersion("CEdge", version);
    CEdge* read = nullptr;
    LoadWith(map, record, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->GetStartVertex(), nullptr);
    EXPECT_TRUE(read->GetStartVertex()->IsFirstEdge(read)) << "the record registers the edge";
    EXPECT_TRUE(read->GetEndVertex()->HasEdge(read));
    read->Erase();
  }

  // A damaged record with a null vertex registers nothing there, and the check says so.
  const archive_test::Bytes element = StoreFor(19000, [&](CArchive& ar) { edge->CDrawingElement::Serialize(ar); });
  const archive_test::Bytes vertex = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(a); });
  CEdge damaged;
  // The record is put together by hand: the element part, a real start vertex, then null
  // references for the end vertex and the curve.
  LoadWith(RegisteredMapCopy(19000), Concat({element, vertex, none, none}), [&](CArchive& ar) { damaged.Serialize(ar); });
  ASSERT_NE(damaged.GetStartVertex(), nullptr);
  EXPECT_EQ(damaged.GetEndVertex(), nullptr);
  ClearValidityProblems();
  EXPECT_EQ(damaged.CheckValidity(0, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "One of the vertices for " + Name(&damaged) + " is NULL.\n");
  CVertex* loose = damaged.GetStartVertex();
  // The vertex lists a local edge, so the entry must go before that edge is destroyed. Passing
  // false leaves the now empty vertex alive, and the next line erases it.
  loose->RemoveEdge(&damaged, false);
  loose->Erase();
  edge->Erase();
}

// Resolving compares the edges that name a curve with the chain they form. If they match, the
// curve stays and gets its count and ends from the chain; if one edge lies apart, the curve is
// dissolved.
TEST_F(TopologyTest, CurvesReadBackAreResolvedAfterTheLoad) {
  ProbeEntity component;
  struct Case {
    const char* name;
    bool withEnds;  // the curve knew its ends before
    bool stray;     // an edge apart from the chain names the curve too
    bool kept;
  };
  const Case cases[] = {
      {"matching chain, no ends", false, false, true},
      {"matching chain, same ends", true, false, true},
      {"an edge apart from the chain", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* curve = new CCurve;
    std::vector<CEdge*> edges;
    CVertex* previous = new CVertex(P(0, 0));
    for (int i = 0; i < 2; ++i) {
      auto* next = new CVertex(P(i + 1.0, 0));
      edges.push_back(new CEdge(previous, next, false));
      previous = next;
    }
    if (c.stray) edges.push_back(new CEdge(new CVertex(P(0, 5)), new CVertex(P(1, 5)), false));
    for (size_t i = 0; i < edges.size(); ++i) {
      edges[i]->SetCurve(curve);
      // The missing parent makes a difference only when the curve is dissolved: the orphan edge is
      // then deleted, while in a kept curve it survives.
      edges[i]->SetParent(i == 0 ? nullptr : &component);  // the first edge is an orphan
    }
    curve->SetEdgeCount(7);  // a stored count does not survive the load
    if (c.withEnds) {
      curve->SetStartEdge(edges[0]);
      curve->SetEndEdge(edges[1]);
    }
    for (CEdge* edge : edges) CurveCheckList::AddEdge(edge);
    // The list has one entry per curve, so neither several edges of one curve nor the same edge
    // twice adds another.
    CurveCheckList::AddEdge(edges[0]);
    EXPECT_EQ(CurveCheckList::GetEntryCount(), 1u);

    NotificationRecorder notes;
    CurveCheckList::Resolve(true);
    EXPECT_EQ(CurveCheckList::GetEntryCount(), 0u);
    const bool curveGone = std::find(notes.Deleted().begin(), notes.Deleted().end(), curve) != notes.Deleted().end();
    EXPECT_EQ(curveGone, !c.kept);
    if (c.kept) {
      EXPECT_EQ(curve->GetEdgeCount(), 2);
      EXPECT_EQ(curve->GetStartEdge(), edges[0]);
      EXPECT_EQ(curve->GetEndEdge(), edges[1]);
      for (CEdge* edge : edges) edge->Erase();
    } else {
      EXPECT_EQ(edges[1]->GetCurve(), nullptr) << "dissolved: the edges stay as plain edges";
      EXPECT_TRUE(std::find(notes.Deleted().begin(), notes.Deleted().end(), edges[0]) != notes.Deleted().end())
          << "an edge without parent goes";
      // Starts at 1 because Resolve has already deleted the first edge.
      for (size_t i = 1; i < edges.size(); ++i) edges[i]->Erase();
    }
  }
}

TEST_F(TopologyTest, EdgeChecksInEveryMode) {
  ProbeEntity component;
  auto* a = new CVertex(P(0, 0));
  auto* b = new CVertex(P(1, 0));
  auto* edge = new CEdge(a, b, false);
  edge->SetParent(&component);
  const std::string E = Name(edge);

  // Only the vertex's side of the link is cut; the edge still names b as its end. Repairing
  // therefore means listing the edge at b again.
  b->RemoveEdge(edge, false);
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), E + " is not referenced by " + Name(b) + "\n");
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), E + " is not referenced by " + Name(b) + " - fixed\n");
  EXPECT_TRUE(b->HasEdge(edge));

  auto* twin = new CEdge(a, b, false);
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), E + " and " + Name(twin) + " connect the same 2 vertices\n");
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(2, nullptr), kValid) << "not a test for saving";
  twin->SetEndVertex(nullptr, false);
  twin->SetStartVertex(nullptr, false);
  twin->Erase();

  CFace face;
  CLoop loop;
  loop.SetFace(&face);
  auto* use = new CEdgeUse(edge, false, nullptr, &loop);
  ClearValidityProblems();
  ValidityCache cache;
  EXPECT_EQ(edge->CheckValidity(0, &cache), kValid);
  auto* elsewhere = new CEdge(new CVertex(P(5, 5)), new CVertex(P(6, 6)), false);
  auto* stray = new CEdgeUse(elsewhere, false, nullptr, &loop);
  use->SetPartner(stray);  // a damaged ring that runs into another edge's use
  stray->SetPartner(use);
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(2, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The edge use (" + Name(stray) + ") for " + E + " is not valid\n");
  // Each use becomes its own partner again, so that erasing elsewhere does not follow the ring
  // into the use of edge.
  use->SetPartner(use);
  stray->SetPartner(stray);
  elsewhere->Erase();

  // This is another vertex object, but it lies only 0.0005 from b, so the check treats start and
  // end as identical. Even mode 1 leaves this as it is and returns invalid.
  auto* near = new CVertex(P(1.0005, 0));
  edge->SetStartVertex(near, false);
  edge->SetEndVertex(b, false);
  ClearValidityProblems();
  EXPECT_EQ(edge->CheckValidity(1, nullptr), kInvalid) << "not repaired";
  EXPECT_EQ(Problems(), "The start and end vertices are identical for " + E + "\n");
  edge->Erase();
}

// Whether the vertices list the edge and which other edge joins the same two: the same answers
// at a start vertex of few edges and at one of many.
TEST_F(TopologyTest, EdgeFindsItsListingsAndTwinsAtAnyDegree) {
  // With the edge itself, a lists 1 or 21 edges, and each expected text below must hold for both.
  for (int spokes : {0, 20}) {
    SCOPED_TRACE(spokes);
    ProbeEntity component;
    auto* a = new CVertex(P(0, 0));
    auto* b = new CVertex(P(1, 0));
    auto* edge = new CEdge(a, b, false);
    std::vector<CEdge*> others;
    for (int i = 0; i < spokes; ++i) others.push_back(new CEdge(a, new CVertex(P(-1, i + 1)), false));
    for (CEdge* each : others) each->SetParent(&component);
    edge->SetParent(&component);
    const std::string E = Name(edge);
    // Joins the problem text and any result other than valid into one string, so one comparison
    // covers both; the 1 in the expected texts is the repairable result.
    const auto check = [&] {
      ClearValidityProblems();
      const int32_t result = edge->CheckValidity(kValidityReport, nullptr);
      return Problems() + (result == kValid ? "" : " -> " + std::to_string(result));
    };
    EXPECT_EQ(check(), "");
    a->RemoveEdge(edge, false);
    EXPECT_EQ(check(), E + " is not referenced by " + Name(a) + "\n -> 1");
    a->AddEdge(edge, false);
    // This twin runs from b to a, against the direction of edge, and still counts as joining the
    // same two vertices.
    auto* twin = new CEdge(b, a, false);
    twin->SetParent(&component);
    EXPECT_EQ(check(), E + " and " + Name(twin) + " connect the same 2 vertices\n -> 1");
    auto* last = new CEdge(a, b, false);
    last->SetParent(&component);
    EXPECT_EQ(check(), E + " and " + Name(last) + " connect the same 2 vertices\n -> 1") << "the last one listed";
    for (CEdge* each : {last, twin}) {
      each->SetEndVertex(nullptr, false);
      each->SetStartVertex(nullptr, false);
      each->Erase();
    }
    // The spokes go first and take their outer vertices with them; a stays because edge still uses
    // it, and goes with edge in the next line.
    for (CEdge* each : others) each->Erase();
    edge->Erase();
  }
}

TEST_F(TopologyTest, EdgeLinksCopiesAndGathering) {
  ProbeEntity component;
  auto* a = new CVertex(P(0, 0));
  auto* b = new CVertex(P(1, 0));
  auto* edge = new CEdge(a, b, false);
  auto* curve = new CCurve;
  {
    ActiveModel model;
    edge->SetCurve(curve);
    EXPECT_EQ(curve->GetPersistentId(), 1000u) << "a curve takes an id when its first edge joins it";
    edge->SetParent(&component);
    EXPECT_EQ(curve->GetParent(), &component) << "an edge's curve follows its parent";
  }
  curve->SetStartEdge(edge);
  curve->SetEndEdge(edge);
  EXPECT_EQ(edge->GetDirectionInCurve(), 1u);
  EXPECT_FALSE(edge->IsReversedInCurve());

  CEntitySet set;
  EXPECT_TRUE(edge->GatherRelated(set));
  EXPECT_EQ(set.GetSize(), 4u);
  EXPECT_TRUE(set.Contains(curve));

  // The clone shares the vertices and the curve but is not in the vertices' lists, so the
  // unique_ptr can delete it without calling Erase.
  std::unique_ptr<CEntity> clone(edge->Clone());
  auto* copy = static_cast<CEdge*>(clone.get());
  EXPECT_EQ(copy->GetStartVertex(), a);
  EXPECT_EQ(copy->GetCurve(), curve);
  EXPECT_EQ(a->GetNumEdges(), 1) << "a copy registers nothing";
  CEdge other;
  other.CopyFrom(*edge);
  EXPECT_EQ(other.GetStartVertex(), a);
  EXPECT_EQ(edge->GetStartVertex(), nullptr);
  // Copying moved the vertices into other and left edge without them. Copying back returns them
  // before other is destroyed and before edge is erased below.
  edge->CopyFrom(other);

  kestor::geometry::CVector3d first, second;
  edge->GetFoldNormals(first, second);
  EXPECT_EQ(first.z, 1.0);
  // Until normals are set, the first one is the z axis; once set, the given pair is returned.
  edge->SetFoldNormals(kestor::geometry::CVector3d(1, 0, 0), kestor::geometry::CVector3d(0, 1, 0));
  edge->GetFoldNormals(first, second);
  EXPECT_EQ(second.y, 1.0);
  EXPECT_EQ(edge->GetProfileClass(), 1);

  edge->Erase();
}

}  // namespace vertex_edge_test
