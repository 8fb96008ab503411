// The merge controller: new vertices, edges and faces join a component's geometry (crossings,
// coincident vertices, vertices on edges, collapsed and duplicate edges, branching curves,
// coincident faces, stray holes, found faces, glue), and the edge erase set.
#include "ComponentBehavior.h"
#include "EditingTestSupport.h"
#include "EdgeUse.h"
#include "Loop.h"
#include "MergeController.h"
#include "NotificationCenter.h"
#include "OperationScope.h"
#include "Polyline3d.h"
#include "Relationship.h"
#include "UndoManager.h"

#include <map>
#include <memory>
#include <set>

namespace merge_controller_test {

using namespace editing_test;

// Builds small arrangements of edges and faces in root, hands some of them to the merge controller
// as the new entities, and checks the counts, areas, normals and pointers that remain. Geometry
// that is in root but not in the set plays the part of what was there before. Most tests go
// through the Merge helper; others hold a controller themselves to run a single step, set progress
// or record found faces. Counts cover the whole of root, so tests that loop over cases empty it at
// the end of each round. The derived fixture further down reaches the same merge by exploding
// placements and a polyline.
class MergeControllerTest : public EditingTest {
 protected:
  // Adds the edge without looking for one already there, so two calls over the same points give
  // the coincident edges that the tests want folded.
  CEdge* Edge(CVertex* a, CVertex* b, CComponent* component = nullptr) {
    auto* edge = new CEdge(a, b, false);
    (component != nullptr ? component : root)->Add(edge);
    return edge;
  }
  // Runs counterclockwise seen from +z when x0 < x1 and y0 < y1, which agrees with a face normal
  // of +z.
  static std::vector<CVertex*> Corners(double x0, double y0, double x1, double y1, double z = 0) {
    return {V(x0, y0, z), V(x1, y0, z), V(x1, y1, z), V(x0, y1, z)};
  }
  // A square face in z = 0 over new vertices and edges; `down` turns its normal to -z.
  CFace* Square(double x0, double y0, double x1, double y1, bool down = false, CComponent* component = nullptr) {
    CComponent& owner = component != nullptr ? *component : *root;
    std::vector<CVertex*> corners = Corners(x0, y0, x1, y1);
    // The ring has to turn together with the plane: reversed corners run clockwise seen from
    // above, matching the normal (0, 0, -1) given to the face.
    if (down) std::reverse(corners.begin(), corners.end());
    return Face(owner, Ring(owner, corners), CPlane3d(0, 0, down ? -1 : 1, 0));
  }
  // The face with its loops, edges and vertices, as explode hands them over.
  static void AddWithTopology(CEntitySet& set, CFace* face) {
    set.Insert(face);
    std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
    for (CEdge* edge = nullptr; edges->Next(edge);) {
      set.Insert(edge);
      set.Insert(edge->GetStartVertex());
      set.Insert(edge->GetEndVertex());
    }
  }
  // The controller works on the caller's set through the pointer, so tests can read afterwards
  // what joined or left it. The second flag stays off here; the test of found faces passes it as
  // true to get a face from a bare ring.
  bool Merge(CEntitySet& entities, bool glue = false, CEntity* extra = nullptr) {
    CMergeController controller(root, &entities);
    return controller.Merge(glue, false, true, extra);
  }
  // Drops the low seven bits of the carried flags, so values from 384 to 511 all read as label 3.
  static uint32_t Label(const CFace* face) { return face->GetCarriedFlags() >> 7; }
};

TEST_F(MergeControllerTest, AnEmptySetFindsNoWork) {
  Square(0, 0, 1, 1);
  CEntitySet none;
  EXPECT_FALSE(Merge(none));
  EXPECT_EQ(Edges().size(), 4u);
}

// New faces handed over alone bring the edges at their vertices along, each once: the ring and
// an edge leaving a corner join the new entities, an edge elsewhere does not, and no edge keeps
// the mark that told the repeats apart (a later take of a list would pass it over).
TEST_F(MergeControllerTest, NewFacesBringTheEdgesAtTheirVerticesOnceAndLeaveNoMark) {
  CFace* face = Square(0, 0, 1, 1);
  std::unique_ptr<CEnumEdge> ring(face->NewEdgeEnumerator());
  CEdge* first = nullptr;
  ASSERT_TRUE(ring->Next(first));
  // Starts at the ring's own vertex object, not at a new one in the same place, so the edge can be
  // reached from the face before anything is joined.
  CEdge* leaving = Edge(first->GetStartVertex(), V(-1, -1, 0));
  CEdge* elsewhere = Edge(V(5, 5, 0), V(6, 5, 0));
  CEntitySet entities;
  entities.Insert(face);
  // The result is ignored: this test is about which entities the set gains and about the marks
  // left on the edges.
  Merge(entities);
  EXPECT_EQ(entities.GetSize(), 6u) << "the face, its four edges and the edge at its corner";
  EXPECT_TRUE(entities.Contains(leaving));
  EXPECT_FALSE(entities.Contains(elsewhere));
  for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetPassMarks(), 0u);
}

TEST_F(MergeControllerTest, SquaresWithCornersWithinTheToleranceAreJoined) {
  CFace* old = Square(0, 0, 1, 1);
  // The offsets differ from corner to corner but stay below 0.001: the farthest, (1.0006, 0.9995),
  // lies about 0.00078 from (1, 1).
  CFace* added = Square(0.0004, -0.0004, 1.0006, 0.9995);
  CEntitySet entities;
  AddWithTopology(entities, added);
  EXPECT_TRUE(Merge(entities));
  EXPECT_EQ(Vertices().size(), 4u);
  EXPECT_EQ(Edges().size(), 4u) << "the duplicate edges folded";
  ASSERT_EQ(Faces().size(), 1u) << "the coincident faces became one";
  EXPECT_EQ(Faces()[0], added) << "the existing face gives way";
  (void)old;
  // One face per edge shows that the old face also let go of the edges when it went; a leftover
  // use would make it two.
  for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetNumFaces(), 1);
}

TEST_F(MergeControllerTest, CrossingEdgesMeetAtANewVertexTouchingOnesOnlyJoinTheirEnds) {
  {
    SCOPED_TRACE("crossing");
    CEdge* a = Edge(V(0, 0), V(2, 2));
    CEdge* b = Edge(V(0, 2), V(2, 0));
    CEntitySet entities{};
    entities.Insert(a);
    entities.Insert(b);
    EXPECT_TRUE(Merge(entities));
    ASSERT_EQ(Edges().size(), 4u);
    // Collecting pointers in a set makes the four half edges count their centre once if they share
    // it; two vertices at the same place would give a size of 2.
    std::set<CVertex*> centre;
    for (CEdge* edge : Edges()) {
      for (CVertex* v : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        if (v->GetPosition().IsEqual(CPoint3d(1, 1, 0), 1e-9)) centre.insert(v);
      }
    }
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ((*centre.begin())->GetNumEdges(), 4);
    for (CEdge* edge : Edges()) root->RemoveAndEraseEntity(edge);
  }
  {
    SCOPED_TRACE("touching at an end");
    CEdge* a = Edge(V(0, 0), V(1, 0));
    CEdge* b = Edge(V(1, 0), V(1, 1));
    CEntitySet entities;
    // Only the second edge is new. The first is merely present in root, yet its end still has to
    // be found and joined.
    entities.Insert(b);
    CMergeController controller(root, &entities);
    EXPECT_TRUE(controller.Merge(false, false, true, nullptr));
    EXPECT_EQ(entities.GetSize(), 1u) << "no crossing vertex was made";
    EXPECT_EQ(Edges().size(), 2u);
    EXPECT_EQ(a->GetEndVertex(), b->GetStartVertex()) << "the vertex step joined the ends";
  }
}

TEST_F(MergeControllerTest, AVertexSplitsAnEdgeOnlyWithinTheToleranceOfItsInside) {
  // The first two cases bracket the tolerance at 0.0009 and 0.0011 from the line. The third lies
  // within reach of the edge but past its end, so it must not split it. A split gives 3 edges: the
  // stroke and two halves.
  struct Case {
    const char* name;
    CPoint3d point;
    size_t edges;
  };
  const Case cases[] = {
      {"0.0009 from the line", CPoint3d(0.5, 0.0009, 0), 3},
      {"0.0011 from the line", CPoint3d(0.5, 0.0011, 0), 2},
      {"0.0005 beyond the end", CPoint3d(1.0005, 0, 0), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdge* base = Edge(V(0, 0), V(1, 0));
    CEdge* stroke = Edge(new CVertex(c.point), V(c.point.x, 1));
    CEntitySet entities;
    entities.Insert(stroke);
    Merge(entities);
    EXPECT_EQ(Edges().size(), c.edges);
    // The original edge object stays the piece at its old start; the split makes the new edge
    // further along.
    EXPECT_NEAR(base->GetStartVertex()->GetPosition().x, 0, 1e-12);
    for (CEdge* edge : Edges()) root->RemoveAndEraseEntity(edge);
  }
  // Vertices on both sides of the origin, on rows above and below: each splits the long edge.
  CEdge* base = Edge(V(-6, 0), V(6, 0));
  CEntitySet entities;
  for (double x : {-4.5, -2.0, -0.5, 0.5, 3.0, 5.5}) {
    // Strokes at positive x begin 0.0004 above the long edge and run down through it, so a near
    // vertex and a crossing fall almost together. The total of 13 leaves no room for a sliver
    // between the two.
    entities.Insert(Edge(V(x, 0.0004), V(x, x < 0 ? 1.0 : -1.0)));
  }
  Merge(entities);
  EXPECT_EQ(Edges().size(), 13u) << "six strokes and the long edge in seven pieces";
  EXPECT_EQ(base->GetStartVertex()->GetNumEdges(), 1u);
}

TEST_F(MergeControllerTest, ATriangleWhoseTwoCornersJoinLosesTheCollapsedEdgeAndItsFace) {
  // The last two corners are 0.0005 apart and become one vertex. Their edge then has no length,
  // and the other two both run between (0, 0) and (1, 0), so they fold into one and no area is
  // left for the face.
  std::vector<CVertex*> corners{V(0, 0), V(1, 0), V(1, 0.0005)};
  CFace* triangle = Face(*root, Ring(*root, corners), CPlane3d(0, 0, 1, 0));
  CEntitySet entities;
  AddWithTopology(entities, triangle);
  EXPECT_TRUE(Merge(entities));
  EXPECT_TRUE(Faces().empty());
  EXPECT_EQ(Edges().size(), 1u) << "the collapsed edge went, the two left folded";
  // The caller's set must drop the face too, or it would go on holding an entity that has been
  // erased.
  EXPECT_FALSE(entities.Contains(triangle));
}

TEST_F(MergeControllerTest, DuplicateEdgesFoldWithTheFlagsOfBothAndTheCurveHandedOver) {
  struct Case {
    const char* name;
    uint32_t first;  // soft 1, hidden 2, smooth 4
    uint32_t second;
    bool soft, hidden, smooth;
  };
  // In these cases the kept edge has a flag only where both edges had it: 1 | 4 folded with 0
  // comes out hard and not smooth, while a pair that agrees keeps all three.
  const Case cases[] = {
      {"soft and hard", 1 | 4, 0, false, false, false},
      {"hidden and visible", 2, 0, false, false, false},
      {"two hidden soft", 1 | 2 | 4, 1 | 2 | 4, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdge* old = Edge(V(0, 0), V(1, 0));
    CEdge* added = Edge(V(0, 0), V(1, 0));
    for (auto [edge, flags] : {std::pair{old, c.first}, std::pair{added, c.second}}) {
      edge->SetSoft((flags & 1) != 0);
      edge->SetHidden((flags & 2) != 0);
      edge->SetSmooth((flags & 4) != 0);
    }
    CEntitySet entities;
    entities.Insert(added);
    EXPECT_TRUE(Merge(entities));
    ASSERT_EQ(Edges().size(), 1u);
    CEdge* kept = Edges()[0];
    EXPECT_EQ(kept->IsSoft(), c.soft);
    EXPECT_EQ(kept->IsHidden(), c.hidden);
    EXPECT_EQ(kept->IsSmooth(), c.smooth);
    root->RemoveAndEraseEntity(kept);
  }
  {
    SCOPED_TRACE("a curve's edge folded with a plain one");
    auto* curve = new CCurve;
    std::vector<CEdge*> chain = OpenCurve(*root, {CPoint3d(0, 0, 0), CPoint3d(1, 0, 0), CPoint3d(2, 1, 0)}, curve);
    // Lies over the chain's first edge but belongs to no curve. The set holds only the chain, so
    // the plain edge is the existing one, and the fold must leave the curve with both its edges.
    CEdge* plain = Edge(V(0, 0), V(1, 0));
    CEntitySet entities;
    entities.Insert(chain[0]);
    entities.Insert(chain[1]);
    EXPECT_TRUE(Merge(entities));
    ASSERT_EQ(Edges().size(), 2u);
    for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetCurve(), curve);
    EXPECT_EQ(curve->GetEdgeCount(), 2);
    std::vector<CEdge*> edges;
    EXPECT_EQ(curve->GetEdges(edges), 2);
    (void)plain;
  }
}

TEST_F(MergeControllerTest, ACurveSplitsWhereAnEdgeBranchesOffThatBreaksIt) {
  enum Branch { kHard, kSoft, kToAnotherCurve };
  struct Case {
    const char* name;
    Branch branch;
    bool split;
  };
  // Breaking the curve takes a hard edge that does not end inside another curve. The chain has six
  // edges over seven points and the branch stands at x = 3, so a split leaves three edges on each
  // side.
  const Case cases[] = {
      {"a hard edge", kHard, true},
      {"a soft edge", kSoft, false},
      {"a plain edge to the inside of another curve", kToAnotherCurve, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* curve = new CCurve;
    std::vector<CPoint3d> points;
    for (int i = 0; i <= 6; ++i) points.emplace_back(i, 0, 0);
    std::vector<CEdge*> chain = OpenCurve(*root, points, curve);
    if (c.branch == kToAnotherCurve) {
      auto* other = new CCurve;
      // The middle vertex (3, 2) is where the branch ends, so the third case joins the insides of
      // two curves. Its branch stays hard, which leaves that far end as the only difference from
      // the first case.
      OpenCurve(*root, {CPoint3d(2, 2, 0), CPoint3d(3, 2, 0), CPoint3d(4, 2, 0)}, other);
    }
    // The branch comes with a vertex of its own at the curve's fourth vertex.
    CEdge* branch = Edge(V(3, 0), V(3, 2));
    branch->SetSoft(c.branch == kSoft);
    CEntitySet entities;
    entities.Insert(branch);
    Merge(entities);
    // The chain's outermost edges tell the outcome: different curve pointers mean a split, and the
    // null checks make sure that neither part lost its curve.
    CCurveBase* first = chain.front()->GetCurve();
    CCurveBase* last = chain.back()->GetCurve();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(first != last, c.split);
    if (c.split) {
      EXPECT_EQ(first->GetEdgeCount(), 3);
      EXPECT_EQ(last->GetEdgeCount(), 3);
    }
    for (CEdge* edge : Edges()) root->RemoveAndEraseEntity(edge);
  }
}

TEST_F(MergeControllerTest, CoincidentCoplanarFacesLeaveTheSharedRegionToOneLabelledFace) {
  struct Case {
    const char* name;
    bool smallOnLarge;
    bool reversed;
    uint32_t label;
  };
  // The label depends on the directions alone: 3 where both faces look the same way and 6 where
  // they oppose, whether the old face is the same size or larger.
  const Case cases[] = {
      {"exact overlap, same way", false, false, 3},
      {"exact overlap, opposite ways", false, true, 6},
      {"a small square on a larger face", true, false, 3},
      {"a small reversed square on a larger face", true, true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The larger face has area 4 and shares the corner (0, 0) with the new unit square, so giving
    // up that square leaves it an L of area 3.
    CFace* old = c.smallOnLarge ? Square(0, 0, 2, 2) : Square(0, 0, 1, 1);
    CFace* added = Square(0, 0, 1, 1, c.reversed);
    CEntitySet entities;
    AddWithTopology(entities, added);
    EXPECT_TRUE(Merge(entities));
    std::vector<CFace*> faces = Faces();
    ASSERT_EQ(faces.size(), c.smallOnLarge ? 2u : 1u);
    EXPECT_EQ(std::count(faces.begin(), faces.end(), added), 1);
    EXPECT_EQ(Label(added), c.label);
    EXPECT_NEAR(added->GetArea(), 1, 1e-9);
    // A face kept whole keeps its orientation; the shared region cut from a face takes that face's.
    EXPECT_EQ(added->GetNormal().z, c.reversed && !c.smallOnLarge ? -1.0 : 1.0);
    if (c.smallOnLarge) {
      EXPECT_NEAR(old->GetArea(), 3, 1e-9) << "the larger face gave up the small square";
      EXPECT_EQ(old->GetNormal().z, 1.0);
      // Edges between the square and the L carry both faces. A third would mean that the region
      // was still covered twice.
      for (CEdge* edge : Edges()) EXPECT_LE(edge->GetNumFaces(), 2);
    }
    for (CFace* face : Faces()) root->RemoveAndEraseEntity(face);
    for (CEdge* edge : Edges()) root->RemoveAndEraseEntity(edge);
  }
}

TEST_F(MergeControllerTest, TwoSquaresOverlappingInPartSplitIntoTheSharedSquareAndTwoRests) {
  // [0, 2]^2 and a new [1, 3]^2: the crossings at (2, 1) and (1, 2) split both outlines; the
  // shared unit square is one face, each square keeps an L of area 3.
  Square(0, 0, 2, 2);
  CFace* added = Square(1, 1, 3, 3);
  CEntitySet entities;
  AddWithTopology(entities, added);
  EXPECT_TRUE(Merge(entities));
  std::vector<double> areas;
  for (CFace* face : Faces()) {
    areas.push_back(face->GetArea());
    EXPECT_TRUE(face->AreVerticesOnPlane());
  }
  // Sorting puts the shared square first whatever order root holds the faces in, and the assertion
  // on the size guards the three reads that follow.
  std::sort(areas.begin(), areas.end());
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_NEAR(areas[0], 1, 1e-9);
  EXPECT_NEAR(areas[1], 3, 1e-9);
  EXPECT_NEAR(areas[2], 3, 1e-9);
  // Eight edges round the outline, each with one face; four round the shared square, with two.
  int outline = 0;
  int inner = 0;
  for (CEdge* edge : Edges()) {
    if (edge->GetNumFaces() == 1) ++outline;
    if (edge->GetNumFaces() == 2) ++inner;
  }
  EXPECT_EQ(outline, 8);
  EXPECT_EQ(inner, 4);
  // Each outline has two sides cut in two, giving 6 + 6 edges. As 8 + 4 already accounts for 12,
  // no edge is left without a face or with more than two.
  EXPECT_EQ(Edges().size(), 12u);
}

TEST_F(MergeControllerTest, NeighboursAndFacesWhoseRestsCrossAreLeftAlone) {
  {
    SCOPED_TRACE("neighbours on opposite sides of their edge");
    CFace* old = Square(0, 0, 1, 1);
    CFace* added = Square(1, 0, 2, 1);
    CEntitySet entities;
    AddWithTopology(entities, added);
    EXPECT_TRUE(Merge(entities));
    EXPECT_EQ(Faces().size(), 2u);
    EXPECT_NEAR(old->GetArea() + added->GetArea(), 2, 1e-9);
    // Labels are unsigned, so a sum of 0 means that neither face was labelled: sharing an edge is
    // not enough without a shared region.
    EXPECT_EQ(Label(old) + Label(added), 0u);
    for (CFace* face : Faces()) root->RemoveAndEraseEntity(face);
    for (CEdge* edge : Edges()) root->RemoveAndEraseEntity(edge);
  }
  {
    SCOPED_TRACE("rests crossing each other's boundary");
    // Two faces on the same side of the edge a-b: one rest leaves the other face, the other rest
    // is not inside the first.
    CVertex* a = V(0, 0);
    CVertex* b = V(2, 0);
    CEdge* shared = Edge(a, b);
    // Each following edge starts at the vertex object where the one before it ends, so the rings
    // are closed by identity and the two empty places are filled in order.
    std::vector<CEdge*> square{shared, Edge(b, V(2, 2)), nullptr, nullptr};
    square[2] = Edge(square[1]->GetEndVertex(), V(0, 2));
    square[3] = Edge(square[2]->GetEndVertex(), a);
    CFace* first = Face(*root, square, CPlane3d(0, 0, 1, 0));
    // This outline leaves the square at (3, 1), while the square's corner (0, 2) lies outside the
    // quad, so neither contains the other.
    std::vector<CEdge*> quad{shared, Edge(b, V(3, 1)), nullptr, nullptr};
    quad[2] = Edge(quad[1]->GetEndVertex(), V(1, 1));
    quad[3] = Edge(quad[2]->GetEndVertex(), a);
    CFace* second = Face(*root, quad, CPlane3d(0, 0, 1, 0));
    CEntitySet entities;
    CMergeController controller(root, &entities);
    // Calls the face step directly with an empty set. A full merge of these outlines would first
    // split them where they cross, for instance at (2, 1), and the step would never meet this
    // arrangement.
    controller.MergeFacesAtEdge(shared);
    EXPECT_EQ(Faces().size(), 2u);
    EXPECT_EQ(first->GetOuterLoop()->GetNumEdgeUses(), 4);
    EXPECT_EQ(second->GetOuterLoop()->GetNumEdgeUses(), 4);
    EXPECT_EQ(Label(first) + Label(second), 0u);
  }
}

TEST_F(MergeControllerTest, AStrayHoleOfANewFaceIsRemoved) {
  CFace* face = Square(0, 0, 1, 1);
  // The hole at 5 to 6 lies wholly outside the unit square. The loop is attached by hand, since no
  // merge step would produce it.
  std::vector<CEdge*> ring = Ring(*root, Corners(5, 5, 6, 6));
  face->AddInnerLoop(new CLoop(static_cast<int32_t>(ring.size()), ring.data(), CVector3d(0, 0, 1)));
  ASSERT_EQ(face->GetNumLoops(), 2);
  CEntitySet entities;
  entities.Insert(face);
  CMergeController controller(root, &entities);
  controller.ProcessNewFaces();
  EXPECT_EQ(face->GetNumLoops(), 1);
}

TEST_F(MergeControllerTest, ANewFaceInsideAnotherBecomesItsHoleAndANeighbourDoesNot) {
  CFace* floor = Square(0, 0, 10, 10);
  CFace* outside = Square(10, 0, 12, 2);
  // Inside the floor; beside the outside square, sharing its corner line but not nested.
  CFace* inner = Square(4, 4, 6, 6);
  CFace* beside = Square(12, 0, 14, 2);
  CEntitySet entities;
  AddWithTopology(entities, inner);
  AddWithTopology(entities, beside);
  EXPECT_TRUE(Merge(entities));
  // Loop 0 is the outline and loop 1 the new hole, so the count is asserted before loop 1 is read.
  // The hole's filling face must be the very square that was added.
  ASSERT_EQ(floor->GetNumLoops(), 2);
  EXPECT_EQ(floor->GetLoop(1)->FindFillingFace(), inner);
  EXPECT_EQ(outside->GetNumLoops(), 1);
  EXPECT_EQ(beside->GetNumLoops(), 1);
  EXPECT_EQ(inner->GetNumLoops(), 1);
}

// Listens from construction to destruction. Removing itself in the destructor matters because the
// notification centre is shared by the whole process and would otherwise keep a pointer to a dead
// local object.
class HiddenMergeWarnings final : public kestor::IObserver {
 public:
  HiddenMergeWarnings() { CNotificationCenter::Instance().AddObserver("Warn Hidden Merged", this); }
  ~HiddenMergeWarnings() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Copies the two bytes out during the call, so the record does not depend on how long the
    // sender keeps its data.
    posted.emplace_back(bytes[0], bytes[1]);
  }
  std::vector<std::pair<uint8_t, uint8_t>> posted;
};

TEST_F(MergeControllerTest, SplittingAHiddenFaceWarnsThatHiddenGeometryMerged) {
  CFace* face = Square(0, 0, 1, 1);
  face->SetHidden(true);
  // Ends halfway up the left and right sides with vertices of its own, so both sides must split
  // before the face can be divided in two.
  CEdge* cut = Edge(V(0, 0.5), V(1, 0.5));
  // Created after the setup and just before the merge, so the single notification counted below
  // comes from the merge.
  HiddenMergeWarnings warnings;
  CEntitySet entities;
  entities.Insert(cut);
  EXPECT_TRUE(Merge(entities));
  EXPECT_EQ(Faces().size(), 2u);
  ASSERT_EQ(warnings.posted.size(), 1u);
  EXPECT_EQ(warnings.posted[0], (std::pair<uint8_t, uint8_t>{1, 0}));
}

TEST_F(MergeControllerTest, RecordedFoundFacesJoinTheNewEntities) {
  std::vector<CEdge*> ring = Ring(*root, Corners(0, 0, 1, 1));
  // The round without recording comes first and removes the face it found, which leaves the same
  // ring bare for the second round. There the face must turn up in the set as well.
  for (bool record : {false, true}) {
    SCOPED_TRACE(record);
    CEntitySet entities;
    for (CEdge* edge : ring) entities.Insert(edge);
    CMergeController controller(root, &entities);
    controller.SetRecordFoundFaces(record);
    const bool merged = controller.Merge(false, true, true, nullptr);
    ASSERT_EQ(Faces().size(), 1u);
    EXPECT_EQ(entities.Contains(Faces()[0]), record);
    if (!record) {
      EXPECT_TRUE(merged);
      root->RemoveAndEraseEntity(Faces()[0]);
    }
  }
}

class CancellingProgress final : public IMergeProgress {
 public:
  // Counts the polls: the first two answer no and the third cancels, which leaves room for the two
  // steps expected below.
  bool IsCancelled() override { return ++asked > 2; }
  void SetIncrement(double value) override { increment = value; }
  void Step() override { ++steps; }
  int asked = 0;
  int steps = 0;
  double increment = 0;
};

TEST_F(MergeControllerTest, AnObserverThatCancelsEndsTheMergeWithMinusOne) {
  for (int i = 0; i < 5; ++i) Edge(V(i, 0), V(i, 1));
  CEntitySet entities;
  for (CEdge* edge : Edges()) entities.Insert(edge);
  CancellingProgress progress;
  CMergeController controller(root, &entities);
  controller.SetProgress(&progress, 100);
  try {
    controller.Merge(false, false, true, nullptr);
    // Reached only if the merge returns normally; the cancellation is expected as a thrown int,
    // not as a return value.
    ADD_FAILURE() << "not cancelled";
  } catch (int code) {
    EXPECT_EQ(code, -1);
  }
  EXPECT_EQ(progress.steps, 2);
  // The merge spreads 70 percent of the 100 units it was given over five edges, which makes 14 per
  // step.
  EXPECT_DOUBLE_EQ(progress.increment, 100 * 70.0 / (5 * 100.0));
}

TEST_F(MergeControllerTest, AnEdgeEraseSetMergesTheCoplanarFacesAcrossItsEdges) {
  TwoSquares squares = Squares(*root);
  // Relies on the first edge in root being one of the outer sides. With just one face beside it
  // there is nothing to merge across, so it has to stay in the set.
  CEdge* outer = Edges()[0];
  CEdgeEraseSet set(root);
  set.Insert(outer);
  set.Insert(squares.shared);
  set.MergeCoplanarFaces();
  EXPECT_FALSE(set.Contains(squares.shared));
  EXPECT_TRUE(set.Contains(outer)) << "an edge without a coplanar pair stays";
  ASSERT_EQ(Faces().size(), 1u);
  EXPECT_NEAR(Faces()[0]->GetArea(), 2, 1e-9);
}

// --- through the installed operations ---------------------------------------------------------------

class MergeOperationsTest : public MergeControllerTest {
 protected:
  CComponentDefinition* Define(const char16_t* name, bool glues) {
    CComponentDefinition* definition = CComponentDefinition::Create(kestor_ustring(name), 0);
    root->GetDefinitionList()->Add(definition);
    definition->GetBehavior()->SetSnapsTo(glues);
    return definition;
  }
  // Takes the parent as an argument so that a placement can go into another definition as well as
  // into root, which the gluing test needs for its nested chairs.
  static CComponentInstance* Place(CComponentDefinition* definition, CComponent& parent, const CVector3d& at) {
    auto* placement = new CComponentInstance;
    placement->SetDefinition(definition);
    definition->AddInstance(placement);
    placement->SetTransform(CTransformation3d::Translation(at));
    parent.Add(placement);
    return placement;
  }
};

TEST_F(MergeOperationsTest, ABoxExplodedOntoTheSameBoxCollapsesIntoOne) {
  Box(*root, true);
  CComponentDefinition* definition = Define(u"Box", false);
  Box(*definition, true);
  CComponentInstance* placement = Place(definition, *root, CVector3d(0, 0, 0));
  CEntitySet out;
  ASSERT_TRUE(placement->Explode(nullptr, &out, false, true, true));
  // At zero offset each copy falls on its original. Without the merge there would be 14 faces and
  // 32 edges, twice what one box has.
  EXPECT_EQ(Faces().size(), 7u);
  EXPECT_EQ(Edges().size(), 16u);
  EXPECT_EQ(Vertices().size(), 12u);
  for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetNumFaces(), 2);
}

TEST_F(MergeOperationsTest, UnderAnOpenOperationTheMergeHearsItsErasuresAndUndoesAsOneStep) {
  Box(*root, true);
  CComponentDefinition* definition = Define(u"Box", false);
  Box(*definition, true);
  CComponentInstance* placement = Place(definition, *root, CVector3d(0, 0, 0));
  CUndoManager* undo = model->GetUndoManager();
  ASSERT_NE(undo, nullptr);
  // Switched on only after both boxes and the placement exist, so the single undo below can reach
  // the explode but not the setup.
  EnableUndoRecording();
  {
    // The inner block closes the operation before Undo is called; the explode and its merge then
    // count as one step.
    OperationScope scope(undo, 4711);
    CEntitySet out;
    ASSERT_TRUE(placement->Explode(nullptr, &out, false, true, true));
  }
  EXPECT_EQ(Faces().size(), 7u);
  EXPECT_EQ(Edges().size(), 16u);
  for (CEdge* edge : Edges()) EXPECT_EQ(edge->GetNumFaces(), 2);
  undo->Undo(true);
  DisableUndoRecording();
  EXPECT_EQ(Faces().size(), 7u);
  EXPECT_EQ(Edges().size(), 16u);
  // The face and edge counts are the same before and after the undo, because the merged result
  // equals the first box. The placement being back in root is what shows that the explode was
  // reversed.
  EXPECT_TRUE(root->Contains(placement));
}

TEST_F(MergeOperationsTest, AnInnerGluingPlacementGluesToTheFaceItStandsOnUnlessAlreadyDriven) {
  CFace* floor = Square(-10, -10, 10, 10);
  CComponentDefinition* chair = Define(u"Chair", true);
  Square(0, 0, 1, 1, false, chair);
  CComponentDefinition* room = Define(u"Room", true);
  // Both chairs lie at z = 0 within the floor's square, so either could glue to it. They differ
  // only in the relationship that already drives the second one.
  CComponentInstance* free = Place(chair, *room, CVector3d(2, 2, 0));
  CComponentInstance* driven = Place(chair, *room, CVector3d(5, 5, 0));
  auto* anchor = new CEdge(V(5, 5), V(6, 5), false);
  room->Add(anchor);
  auto* tie = new CRelationship;
  tie->SetDriving(anchor);
  tie->SetDriven(driven);
  room->GetRelationshipMap()->Add(tie);
  CComponentInstance* placement = Place(room, *root, CVector3d(0, 0, 0));
  (void)free;

  CEntitySet out;
  ASSERT_TRUE(placement->Explode(nullptr, &out, false, true, true));
  std::vector<CComponentInstance*> chairs = InRoot<CComponentInstance>(kClassComponentInstance);
  // Keeps only the placements of the chair definition, so that any other placement in root does
  // not disturb the count.
  std::erase_if(chairs, [&](const CComponentInstance* p) { return p->GetDefinition() != chair; });
  ASSERT_EQ(chairs.size(), 2u);
  int gluedToFloor = 0;
  for (CComponentInstance* copy : chairs) {
    std::vector<CRelationship*> driving;
    copy->GetDrivingEntities(driving);
    // Asserted before the first entry is read. The free chair gains one driver from gluing, while
    // the tied one keeps its copied relationship and must not gain the floor as a second.
    ASSERT_EQ(driving.size(), 1u) << "the tied one keeps only its own";
    if (driving[0]->GetDriving() == floor) ++gluedToFloor;
  }
  EXPECT_EQ(gluedToFloor, 1);
}

TEST_F(MergeOperationsTest, APolylineExplodedAcrossASquareSplitsIt) {
  Square(0, 0, 1, 1);
  auto* polyline = new CPolyline3d;
  polyline->AddPoint(CPoint3d(0, 0.5, 0));
  polyline->AddPoint(CPoint3d(1, 0.5, 0));
  root->Add(polyline);
  CEntitySet made;
  polyline->ExplodeInto(&made);
  EXPECT_EQ(Faces().size(), 2u);
  for (CFace* face : Faces()) EXPECT_NEAR(face->GetArea(), 0.5, 1e-9);
  // Four corners and the two points where the line meets the sides: the polyline's ends must
  // become the split points and not lie beside them as extra vertices.
  EXPECT_EQ(Vertices().size(), 6u);
}

}  // namespace merge_controller_test
