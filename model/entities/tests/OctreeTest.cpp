/*
 * Checks two spatial trees, one merging points into shared vertices and one sorting edges into
 * cells by size, with hand-placed layouts and with seeded random data compared against brute-force
 * searches. Most vertex tests store a point, ask for a nearby one and look at which vertex comes
 * back and how many nodes exist. Ownership runs through all of it: a clear treats vertices the
 * tree made differently from vertices a caller handed in, and undo recording changes what erasing
 * does. Trees from the registry also listen for erasures, so they have to be freed while the undo
 * manager of the test still exists.
 */
#include "EdgeOctree.h"
#include "Octree.h"
#include "TopologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace octree_test {

using namespace entity_test;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;

// Erasing deletes at once unless a test switches recording on.
class OctreeTest : public EntityTest {
 protected:
  OctreeTest() { DisableUndoRecording(); }
  // The list is reached through a static call and so outlives a single test; clearing it here
  // keeps entries of one test out of the next.
  ~OctreeTest() override { CurveCheckList::Clear(); }
};

// Each case starts from a new tree with a vertex at the origin, then adds two points. Two points
// on different sides of a plane go down different branches, so a search that follows only the
// branch of the asked point would miss a partner 0.0005 away and store a second vertex.
TEST_F(OctreeTest, PointsWithinTheToleranceAcrossASplitPlaneShareOneVertex) {
  struct Case {
    const char* what;
    CPoint3d first;
    CPoint3d second;
    bool same;
  };
  const Case cases[] = {
      {"0.0005 apart across x", P(-0.0003, 1, 1), P(0.0002, 1, 1), true},
      {"0.0005 apart across y", P(1, -0.0003, 1), P(1, 0.0002, 1), true},
      {"0.0005 apart across z", P(1, 1, -0.0003), P(1, 1, 0.0002), true},
      {"0.002 apart across x", P(-0.001, 1, 1), P(0.001, 1, 1), false},
      {"0.0005 apart, same side", P(0.0003, 1, 1), P(0.0008, 1, 1), true},
      {"0.0005 apart across a cell side in x", P(0.0048, 1, 1), P(0.0053, 1, 1), true},
      {"0.0005 apart across a cell side in y and z", P(1, -0.0052, 0.0048), P(1, -0.0047, 0.0051), true},
      {"0.0015 apart across a cell side in x", P(1.0043, 1, 1), P(1.0058, 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COctree octree;
    CVertex* root = octree.FindOrAddVertex(P(0, 0, 0));
    CVertex* first = octree.FindOrAddVertex(c.first);
    CVertex* second = octree.FindOrAddVertex(c.second);
    EXPECT_NE(first, root);
    EXPECT_EQ(first == second, c.same);
    // The root vertex counts too: a merged pair gives 2 nodes, a separate pair gives 3.
    EXPECT_EQ(octree.GetNodeCount(), c.same ? 2u : 3u);
    // A plain search has to agree with the adding one, also when the vertex found was stored for
    // the first point.
    EXPECT_EQ(octree.FindVertex(c.second), second);
  }
}

// Nearness is measured as a distance, not axis by axis: q is 0.0009 off the origin on each axis,
// but about 0.00156 away from it.
TEST_F(OctreeTest, OfSeveralVerticesWithinTheToleranceTheOneStoredFirstAnswers) {
  // q lies within the tolerance of the origin on each axis, yet farther than it from the origin.
  const CPoint3d q = P(0.0009, 0.0009, 0.0009);
  {
    COctree octree;
    CVertex* root = octree.FindOrAddVertex(P(0, 0, 0));
    // This point is about 0.00127 from the origin, so it becomes a vertex of its own, and 0.00095
    // from q, so it answers for q.
    CVertex* earlier = octree.FindOrAddVertex(P(0.0009, -0.00005, 0.0009));
    EXPECT_NE(earlier, root);
    EXPECT_EQ(octree.FindOrAddVertex(q), earlier);
    // Also within the tolerance of q, and stored later: the earlier one still answers.
    CVertex* later = octree.FindOrAddVertex(P(-0.00005, 0.0009, 0.0009));
    // The two candidates are 0.00095 apart in both x and y, about 0.00134 in all, so neither
    // swallows the other.
    EXPECT_NE(later, earlier);
    EXPECT_EQ(octree.FindOrAddVertex(q), earlier);
    // The later vertex is still reachable: this point is 0.00005 from it but about 0.00138 from
    // the earlier one.
    EXPECT_EQ(octree.FindVertex(P(-0.0001, 0.0009, 0.0009)), later);
  }
  COctree octree;
  CVertex* root = octree.FindOrAddVertex(P(0, 0, 0));
  EXPECT_EQ(octree.FindVertex(q), nullptr);
  // With only the origin stored nothing is near enough to q, so q gets a vertex at exactly its own
  // position.
  CVertex* own = octree.FindOrAddVertex(q);
  EXPECT_NE(own, root);
  EXPECT_EQ(own->GetPosition().x, q.x);
  EXPECT_EQ(octree.GetNodeCount(), 2u);
}

TEST_F(OctreeTest, AGivenVertexIsInsertedItselfOnlyWhenNothingLiesThere) {
  COctree octree;
  EXPECT_EQ(octree.FindVertex(P(1, 2, 3)), nullptr);
  auto* mine = new CVertex(P(1, 2, 3));
  EXPECT_EQ(octree.FindOrAddVertex(mine), mine);
  auto* twin = new CVertex(P(1.0004, 2, 3));
  // The twin lies 0.0004 from a stored vertex, so the tree hands back that one and does not take
  // the twin in. The twin stays with the test, which has to erase it below.
  EXPECT_EQ(octree.FindOrAddVertex(twin), mine);
  EXPECT_EQ(octree.FindVertex(twin), mine);
  EXPECT_EQ(octree.GetNodeCount(), 1u);
  // The caller's vertices are the caller's: clearing keeps them.
  octree.Clear(true);
  // The tree is empty although the vertex it held lives on; forgetting a vertex and freeing it are
  // separate things.
  EXPECT_TRUE(octree.IsEmpty());
  EXPECT_EQ(octree.FindVertex(P(1, 2, 3)), nullptr);
  mine->Erase();
  twin->Erase();
}

// 3000 points fall on 1000 grid places, so most places are hit repeatedly. Jitter moves two points
// of one place up to 0.0008 apart per axis, at most about 0.0014 in all, so some pairs merge and
// some do not. Points of different places are at least 0.0092 apart and never merge.
TEST_F(OctreeTest, ManyPointsAgreeWithABruteForceSearchAndTheBoxQuery) {
  std::mt19937 random(7);
  // A coarse grid so that points meet within the tolerance, jittered around the split planes.
  std::uniform_int_distribution<int> cell(0, 9);
  std::uniform_real_distribution<double> jitter(-0.0004, 0.0004);
  COctree octree;
  std::vector<CVertex*> distinct;
  for (int i = 0; i < 3000; ++i) {
    const CPoint3d p = P(cell(random) * 0.01 + jitter(random), cell(random) * 0.01 + jitter(random),
                         cell(random) * 0.01 + jitter(random));
    CVertex* v = octree.FindOrAddVertex(p);
    // The vertex may have been stored for an earlier point, so its position only has to be within
    // the tolerance of p, not equal to it.
    EXPECT_TRUE(v->GetPosition().IsEqual(p, 0.001));
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  }
  // Each vertex handed out must occupy exactly one node, so a duplicate or a lost node shows up as
  // a difference in these counts.
  EXPECT_EQ(octree.GetNodeCount(), distinct.size());
  // No two stored vertices are within the tolerance of each other.
  for (size_t i = 0; i < distinct.size(); ++i) {
    for (size_t j = i + 1; j < distinct.size(); ++j) {
      ASSERT_FALSE(distinct[i]->GetPosition().IsEqual(distinct[j]->GetPosition(), 0.001));
    }
  }
  // Bounds included.
  const CBoundingBox3d box(0.0, 0.03, 0.02, 0.05, distinct[0]->GetPosition().z, 0.09);
  // The null put in beforehand must be gone afterwards, since the whole vector is compared below:
  // the query replaces the contents instead of adding to them.
  std::vector<CVertex*> found{nullptr};
  const int32_t count = octree.FindVerticesInBox(box, found);
  std::vector<CVertex*> expected;
  for (CVertex* v : distinct) {
    const CPoint3d& p = v->GetPosition();
    if (p.x >= box.xmin && p.x <= box.xmax && p.y >= box.ymin && p.y <= box.ymax && p.z >= box.zmin &&
        p.z <= box.zmax) {
      expected.push_back(v);
    }
  }
  EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
  // The query promises no order, so both lists are sorted by address before they are compared.
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // Guards against a box that catches nothing, where two empty lists would agree without proving
  // anything.
  EXPECT_GT(count, 0);
  octree.Clear(true);  // the vertices it made have no edges: freed
}

// Each point is larger than the one before on all three axes. A tree that splits at its vertices
// in order of arrival would grow into one chain of 4000 nodes here, which strains any walk that
// recurses once per node.
TEST_F(OctreeTest, ASortedRunOfPointsIsFoundAgainWholeAndByTheTolerance) {
  COctree octree;
  const int n = 4000;
  for (int i = 0; i < n; ++i) octree.FindOrAddVertex(P(i * 0.01, i * 0.01, i * 0.01));
  EXPECT_EQ(octree.GetNodeCount(), static_cast<size_t>(n));
  // The point is 0.0003 beyond the last one in x; getting back exactly 39.99 shows that the stored
  // vertex answered and was not moved.
  EXPECT_EQ(octree.FindOrAddVertex(P((n - 1) * 0.01 + 0.0003, (n - 1) * 0.01, (n - 1) * 0.01))->GetPosition().x,
            (n - 1) * 0.01);
  std::vector<CVertex*> found;
  EXPECT_EQ(octree.FindVerticesInBox(CBoundingBox3d(-1, 1e9, -1, 1e9, -1, 1e9), found), n);
}

TEST_F(OctreeTest, AnErasedVertexIsReplacedInItsNodeAndNeverHandedOut) {
  // Without recording the vertex is deleted at once: the tree hears that.
  {
    COctree octree;
    octree.FindOrAddVertex(P(0, 0, 0));
    CVertex* held = octree.FindOrAddVertex(P(1, 1, 1));
    auto* other = new CVertex(P(2, 0, 0));
    auto* edge = new CEdge(held, other, false);
    edge->Erase();  // takes both lonely vertices along
    CVertex* now = octree.FindOrAddVertex(P(1, 1, 1));
    // The pointer is not compared with the old one, because a new vertex may be given the freed
    // address. Position, edge count and an unchanged node count show that the dead vertex was
    // replaced in place.
    EXPECT_EQ(now->GetPosition().x, 1.0);
    EXPECT_EQ(now->GetNumEdges(), 0);
    EXPECT_EQ(octree.GetNodeCount(), 2u);
  }
  // With recording on, the registered trees hear it through the undo manager.
  FakeUndoManager undo;
  EnableUndoRecording();
  int key = 0;
  // Only the address serves as the key. There is no entity behind it, so nothing may read through
  // this pointer.
  auto* component = reinterpret_cast<CEntity*>(&key);
  COctree* octree = GetOctreeFor(component);
  ASSERT_EQ(undo.erasureListeners.size(), 1u);
  CVertex* held = octree->FindOrAddVertex(P(3, 3, 3));
  held->Erase();
  // The test delivers the erasure notice itself, in the role of the undo manager.
  for (IErasureListener* listener : undo.erasureListeners) listener->OnErased(held);
  EXPECT_TRUE(undo.Operation().WasErased(held));
  CVertex* now = octree->FindOrAddVertex(P(3, 3, 3));
  // While recording, the erased vertex is kept by the operation and its address cannot be reused,
  // so a different pointer does prove a new vertex.
  EXPECT_NE(now, held);
  EXPECT_TRUE(undo.Operation().WasCreated(now));
  FreeAllOctrees();
  EXPECT_TRUE(undo.erasureListeners.empty());
  // The edgeless replacement was erased into the operation on the way out.
  EXPECT_TRUE(undo.Operation().WasErased(now));
}

// While recording, the clear erases each edgeless vertex into the operation, even a given one and
// even when asked to keep those. Without recording, the flag decides whether a caller's vertices
// survive.
TEST_F(OctreeTest, ClearErasesEdgelessVerticesWhileRecordingAndFreesOnlyItsOwnOtherwise) {
  {
    FakeUndoManager undo;
    EnableUndoRecording();
    COctree octree;
    CVertex* lonely = octree.FindOrAddVertex(P(0, 0, 0));
    auto* given = new CVertex(P(1, 0, 0));
    octree.FindOrAddVertex(given);
    CVertex* used = octree.FindOrAddVertex(P(0, 1, 0));
    auto* edge = new CEdge(used, new CVertex(P(0, 2, 0)), false);
    octree.Clear(true);
    EXPECT_TRUE(undo.Operation().WasErased(lonely));
    EXPECT_TRUE(undo.Operation().WasErased(given));
    EXPECT_FALSE(undo.Operation().WasErased(used));
    // Recording is switched off first so that erasing the edge deletes it at once, together with
    // its two vertices.
    DisableUndoRecording();
    edge->Erase();
  }
  COctree octree;
  auto* given = new CVertex(P(1, 0, 0));
  octree.FindOrAddVertex(given);
  octree.FindOrAddVertex(P(0, 0, 0));  // freed by the clear (the leak check says so)
  octree.Clear(true);
  // Reading the given vertex after the clear relies on its having survived; the tree's own vertex
  // at the origin must not be touched any more.
  EXPECT_EQ(given->GetNumEdges(), 0);
  given->Erase();
  // Asked not to keep them, the caller's edgeless vertices go as well.
  auto* dropped = new CVertex(P(5, 0, 0));
  octree.FindOrAddVertex(dropped);
  // Created after the insertion, so that it hears just the deletions made by the clear.
  NotificationRecorder heard;
  octree.Clear(false);
  EXPECT_EQ(heard.Deleted(), std::vector<const void*>{dropped});
}

TEST_F(OctreeTest, TheRegistryHandsOutOneTreePerKey) {
  FakeUndoManager undo;
  int keys[2] = {};
  auto* a = reinterpret_cast<CEntity*>(&keys[0]);
  auto* b = reinterpret_cast<CEntity*>(&keys[1]);
  COctree* first = GetOctreeFor(a);
  EXPECT_EQ(GetOctreeFor(a), first);
  COctree* second = GetOctreeFor(b);
  EXPECT_NE(second, first);
  EXPECT_EQ(undo.erasureListeners.size(), 2u);
  FreeAllOctrees();
  EXPECT_TRUE(undo.erasureListeners.empty());
  // Asking again after the registry was emptied builds a new tree, which also has to be freed
  // before undo goes out of scope.
  EXPECT_TRUE(GetOctreeFor(a)->IsEmpty());
  FreeAllOctrees();
}

// --- edge octree -------------------------------------------------------------------------------------

class EdgeOctreeTest : public OctreeTest {
 protected:
  // Runs after the locals of the test body are gone, so no edge tree still points to these edges
  // when they are deleted.
  ~EdgeOctreeTest() override {
    for (CEdge* e : edges) e->Erase();
  }
  // Each edge gets two vertices of its own, so edges never share an end and can be erased in any
  // order.
  CEdge* Edge(const CPoint3d& a, const CPoint3d& b) {
    edges.push_back(new CEdge(new CVertex(a), new CVertex(b), false));
    return edges.back();
  }
  std::vector<CEdge*> edges;
};

// The cell size halves per level: 16 at depth 0, then 8, 4 and 2. An edge 2 long therefore sits at
// depth 3, even when it crosses the centre plane at 8. The tiny edge would fit cells more than
// twenty levels down, and the depth limit stops it.
TEST_F(EdgeOctreeTest, EdgesSitAtTheLevelOfTheirOwnSizeWhereverTheyLieAtMostTenLevelsDown) {
  CEdgeOctree tree(CBoundingBox3d(0, 16, 0, 16, 0, 16));
  std::unordered_set<CEdge*> found;
  EXPECT_EQ(tree.FindInBox(CBoundingBox3d(0, 16, 0, 16, 0, 16), found), 0);
  // Both 2 long: cells of 2 hold them (depth 3), whether or not they straddle a centre plane.
  CEdge* straddling = Edge(P(7, 1, 1), P(9, 1, 1));
  CEdge* inOctant = Edge(P(9, 9, 9), P(11, 11, 11));
  CEdge* tiny = Edge(P(1.3, 1.3, 1.3), P(1.300001, 1.3, 1.3));
  CEdge* outside = Edge(P(30, 30, 30), P(31, 30, 30));
  CEdge* whole = Edge(P(0, 0, 0), P(16, 0, 0));
  for (CEdge* e : edges) EXPECT_TRUE(tree.Insert(e));
  EXPECT_EQ(tree.GetDepthOf(straddling), 3);
  EXPECT_EQ(tree.GetDepthOf(inOctant), 3);
  // An edge beyond the bounds of the tree is kept at the root, and so is one as long as the root
  // cell.
  EXPECT_EQ(tree.GetDepthOf(outside), 0);
  EXPECT_EQ(tree.GetDepthOf(whole), 0);
  tree.FindInBox(CBoundingBox3d(8.9995, 9.5, 0.5, 1.5, 0.5, 1.5), found);
  EXPECT_EQ(found, (std::unordered_set<CEdge*>{straddling}));
  found.clear();
  // Neither end of the edge lies in this box, only a piece of its middle, and the edge is outside
  // the tree's bounds as well.
  tree.FindInBox(CBoundingBox3d(30.5, 30.6, 29, 31, 29, 31), found);
  EXPECT_EQ(found, (std::unordered_set<CEdge*>{outside}));
  found.clear();
  EXPECT_EQ(tree.GetDepthOf(tiny), CEdgeOctree::kMaxDepth);
  // Clearing only makes the tree forget the edges; the fixture still erases them afterwards.
  tree.Clear();
  EXPECT_EQ(tree.FindInBox(CBoundingBox3d(0, 16, 0, 16, 0, 16), found), 0);
}

TEST_F(EdgeOctreeTest, BoxQueriesFindEveryEdgeMeetingTheBoxWithinTheTolerance) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 100);
  std::uniform_real_distribution<double> step(-3, 3);
  CEdgeOctree tree(CBoundingBox3d(0, 100, 0, 100, 0, 100));
  for (int i = 0; i < 400; ++i) {
    const CPoint3d a = P(coordinate(random), coordinate(random), coordinate(random));
    // A step of up to 3 from a start near the border can take an edge out of the tree's bounds,
    // and it still has to be found.
    tree.Insert(Edge(a, P(a.x + step(random), a.y + step(random), a.z + step(random))));
  }
  const CBoundingBox3d queries[] = {
      CBoundingBox3d(10, 30, 10, 30, 0, 100),
      CBoundingBox3d(50, 50, 50, 50, 50, 50),
      CBoundingBox3d(-10, 200, -10, 200, -10, 200),
  };
  for (const CBoundingBox3d& query : queries) {
    std::unordered_set<CEdge*> found;
    const int32_t count = tree.FindInBox(query, found);
    std::unordered_set<CEdge*> expected;
    // The expected result goes by the bounding box of each edge, so an edge counts when its box
    // meets the query even if the line itself passes by.
    for (CEdge* e : edges) {
      CBoundingBox3d box;
      box.Add(e->GetStartVertex()->GetPosition());
      box.Add(e->GetEndVertex()->GetPosition());
      if (box.Overlaps(query, 0.001)) expected.insert(e);
    }
    EXPECT_EQ(count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(found, expected);
  }
  // Touching within the tolerance counts.
  CEdge* near = Edge(P(40, 40, 40), P(41, 40, 40));
  tree.Insert(near);
  std::unordered_set<CEdge*> found;
  // The edge ends at x = 41 and the box begins at 41.0005, a gap of half the tolerance.
  tree.FindInBox(CBoundingBox3d(41.0005, 42, 39, 41, 39, 41), found);
  EXPECT_TRUE(found.count(near));
}

}  // namespace octree_test
