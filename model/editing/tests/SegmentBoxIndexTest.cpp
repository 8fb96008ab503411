// The crossing step's index of edges against the edge octree it stands in for: the same edges for
// every query box, each once, with its slot and its ends.

#include "SegmentBoxIndex.h"

#include "Edge.h"
#include "EdgeOctree.h"
#include "OrderedSet.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace segment_box_index_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;

class SegmentBoxIndexTest : public testing::Test {
 protected:
  SegmentBoxIndexTest() { SaveAndSuspendUndoRecording(saved, true); }
  ~SegmentBoxIndexTest() override {
    // An erased edge takes its ends along.
    for (CEdge* edge : edges) edge->Erase();
    RestoreUndoRecording(saved);
  }
  CEdge* Edge(const CPoint3d& a, const CPoint3d& b) {
    auto* edge = new CEdge(new CVertex(a), new CVertex(b), false);
    edges.push_back(edge);
    set.Insert(edge);
    return edge;
  }
  // What the index answers for the box, in slot order; each edge must come once.
  std::vector<CEdge*> Query(CSegmentBoxIndex& index, const CBoundingBox3d& box) {
    std::vector<CEdge*> found;
    index.Query(box, [&](const CSegmentBoxIndex::Entry& entry) {
      EXPECT_EQ(entry.slot, set.IndexOf(entry.edge));
      const CPoint3d& start = entry.edge->GetStartVertex()->GetPosition();
      const CPoint3d& end = entry.edge->GetEndVertex()->GetPosition();
      EXPECT_TRUE(entry.start.x == start.x && entry.start.y == start.y && entry.start.z == start.z);
      EXPECT_TRUE(entry.end.x == end.x && entry.end.y == end.y && entry.end.z == end.z);
      found.push_back(entry.edge);
    });
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "an edge answered twice";
    return found;
  }

  uint8_t saved = 0;
  std::vector<CEdge*> edges;
  OrderedSet<CDrawingElement*> set;
};

TEST_F(SegmentBoxIndexTest, AnswersWhatTheEdgeOctreeAnswersForEdgesOfEverySize) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> coordinate(-50, 50);
  std::uniform_real_distribution<double> unit(-1, 1);
  // Mostly unit edges (the finest class), some ten and a hundred times longer, some of zero
  // length, some flat in z as a grid's are, and pairs that touch within the tolerance.
  for (int i = 0; i < 600; ++i) {
    const CPoint3d a(coordinate(random), coordinate(random), i % 3 == 0 ? 0.0 : coordinate(random));
    const double scale = i % 17 == 0 ? 100.0 : i % 5 == 0 ? 10.0 : 1.0;
    const CPoint3d b = i % 23 == 0 ? a : CPoint3d(a.x + scale * unit(random), a.y + scale * unit(random), i % 3 == 0 ? 0.0 : a.z + scale * unit(random));
    Edge(a, b);
    if (i % 7 == 0) Edge(CPoint3d(b.x + 0.0015, b.y, b.z), CPoint3d(b.x + 1, b.y + 0.5, b.z));
  }
  CEdgeOctree tree(CBoundingBox3d(-50, 50, -50, 50, -50, 50));
  for (CEdge* edge : edges) tree.Insert(edge);
  CSegmentBoxIndex index(set);

  std::vector<CBoundingBox3d> queries = {
      CBoundingBox3d(-1000, 1000, -1000, 1000, -1000, 1000),  // everything
      CBoundingBox3d(200, 300, 200, 300, 200, 300),           // nothing
      CBoundingBox3d(0, 0, 0, 0, 0, 0),                       // a point
      CBoundingBox3d(-50, 50, -0.001, 0.001, -0.001, 0.001),  // a thin slab across
  };
  for (CEdge* edge : edges) {
    // Each edge's own box, as the crossing step asks, and a box just short of its end.
    CBoundingBox3d box;
    box.Add(edge->GetStartVertex()->GetPosition());
    box.Add(edge->GetEndVertex()->GetPosition());
    queries.push_back(box);
    queries.push_back(CBoundingBox3d(box.xmax + 0.0029, box.xmax + 2, box.ymin, box.ymax, box.zmin, box.zmax));
  }
  for (const CBoundingBox3d& query : queries) {
    std::vector<CEdge*> expected;
    tree.FindInBox(query, expected);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Query(index, query), expected) << query.xmin << " " << query.xmax << " " << query.ymin << " " << query.ymax;
  }
}

TEST_F(SegmentBoxIndexTest, EdgesFarOutOrWithoutFiniteEndsAreStillAsked) {
  const double far = 1.0e18;
  CEdge* distant = Edge(CPoint3d(far, 0, 0), CPoint3d(far + 1.0e3, 0, 0));
  CEdge* huge = Edge(CPoint3d(-far, 0, 0), CPoint3d(far, 0, 0));
  CEdge* unbounded = Edge(CPoint3d(std::numeric_limits<double>::infinity(), 0, 0), CPoint3d(0, 0, 0));
  CEdge* near = Edge(CPoint3d(0, 0, 0), CPoint3d(1, 0, 0));
  CSegmentBoxIndex index(set);
  // The unbounded edge reaches out there too.
  std::vector<CEdge*> out{distant, huge, unbounded};
  std::sort(out.begin(), out.end());
  EXPECT_EQ(Query(index, CBoundingBox3d(far, far, 0, 0, 0, 0)), out);
  const std::vector<CEdge*> atOrigin = Query(index, CBoundingBox3d(0.5, 0.5, 0, 0, 0, 0));
  EXPECT_TRUE(std::binary_search(atOrigin.begin(), atOrigin.end(), near));
  EXPECT_TRUE(std::binary_search(atOrigin.begin(), atOrigin.end(), huge));
  EXPECT_TRUE(std::binary_search(atOrigin.begin(), atOrigin.end(), unbounded));
  EXPECT_FALSE(std::binary_search(atOrigin.begin(), atOrigin.end(), distant));
}

// Far-out edges between filed ones in the set: each filed edge is still answered for its own box,
// with the far edges that reach there, after the filed ones were laid out around the loose ones.
TEST_F(SegmentBoxIndexTest, FiledEdgesBetweenLooseOnesKeepTheirOwnEnds) {
  const double far = 1.0e18;
  CEdge* huge = Edge(CPoint3d(-far, 0, 0), CPoint3d(far, 0, 0));
  std::vector<CEdge*> row;
  for (int i = 0; i < 40; ++i) {
    // Out of place order, so that laying them out moves them around.
    const double x = 2.0 * ((i * 17) % 40);
    row.push_back(Edge(CPoint3d(x, 0, 0), CPoint3d(x + 1, 0, 0)));
    if (i % 3 == 0) Edge(CPoint3d(far, 5, 0), CPoint3d(far + 1.0e3, 5, 0));
  }
  CSegmentBoxIndex index(set);
  for (CEdge* edge : row) {
    std::vector<CEdge*> expected{edge, huge};
    std::sort(expected.begin(), expected.end());
    CBoundingBox3d box;
    box.Add(edge->GetStartVertex()->GetPosition());
    box.Add(edge->GetEndVertex()->GetPosition());
    EXPECT_EQ(Query(index, box), expected) << box.xmin;
  }
}

TEST_F(SegmentBoxIndexTest, AnEmptySetAnswersNothing) {
  CSegmentBoxIndex index(set);
  EXPECT_TRUE(Query(index, CBoundingBox3d(-1, 1, -1, 1, -1, 1)).empty());
}

}  // namespace segment_box_index_test
