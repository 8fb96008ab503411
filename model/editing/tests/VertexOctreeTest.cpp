// The split-cell octree: find-or-insert within the tolerance, the growth of the root cell, the
// split of a full node and the searches across its split plane, removal and box queries.
#include "VertexOctree.h"

#include "UndoRecording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace vertex_octree_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;

// The position and its accessor are all that an item needs here, so the tree can be tested without
// building vertices.
struct Item {
  CPoint3d position;
  const CPoint3d& GetPosition() const { return position; }
};
using Tree = kestor::geometry::Octree<Item*, Item*>;

class VertexOctreeTest : public testing::Test {
 protected:
  // Each item has its own allocation, so the pointers held by a tree stay valid when the vector
  // grows. The fixture owns the items and outlives the trees local to a test.
  Item* At(double x, double y, double z) {
    items.push_back(std::make_unique<Item>(Item{CPoint3d(x, y, z)}));
    return items.back().get();
  }
  std::vector<std::unique_ptr<Item>> items;
};

TEST_F(VertexOctreeTest, InsertsFindOrAddAndGrowsTheRootCell) {
  struct Case {
    const char* what;
    CPoint3d first;
    CPoint3d second;
    bool sameAsFirst;
    double rootMaxX;
  };
  // The root cell starts as [-5, 5) along x, and one doubling upwards gives [-5, 15). In the last
  // case the points are 0.0008 apart, so the stored one is found before the cell would have to
  // grow for 5.0003.
  const Case cases[] = {
      {"inside, far apart", {0, 0, 0}, {1, 1, 1}, false, 5},
      {"0.0005 away is the stored one", {1, 1, 1}, {1.0005, 1, 1}, true, 5},
      {"0.002 away is stored", {1, 1, 1}, {1.002, 1, 1}, false, 5},
      {"-5 is inside the half-open cell", {0, 0, 0}, {-5, 0, 0}, false, 5},
      {"5 is outside: the cell doubles", {0, 0, 0}, {5, 0, 0}, false, 15},
      {"outside, next to a stored one: no growth", {4.9995, 0, 0}, {5.0003, 0, 0}, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    Item* first = At(c.first.x, c.first.y, c.first.z);
    Item* second = At(c.second.x, c.second.y, c.second.z);
    EXPECT_EQ(tree.Insert(first), first);
    // Insert returns the item that now stands for the position. A caller has to go on with that
    // result, which may not be the item it passed in.
    EXPECT_EQ(tree.Insert(second), c.sameAsFirst ? first : second);
    EXPECT_EQ(tree.GetCount(), c.sameAsFirst ? 1u : 2u);
    EXPECT_EQ(tree.GetRootCell().xmax, c.rootMaxX);
    EXPECT_EQ(tree.GetRootCell().xmin, -5);
  }
}

TEST_F(VertexOctreeTest, TheSameItemTwiceCountsTwiceAndAFullRootSplitsAlongX) {
  Tree tree;
  Item* item = At(1, 2, 3);
  EXPECT_EQ(tree.Insert(item), item);
  // The very same pointer is counted again, whereas another item at a nearby position is answered
  // with the stored one and leaves the count alone.
  EXPECT_EQ(tree.Insert(item), item);
  EXPECT_EQ(tree.GetCount(), 2u);

  Tree full;
  // The x values run from -4 to -0.5 in steps of 0.5, far enough apart for eight separate items.
  for (int i = 0; i < 8; ++i) full.Insert(At(-4 + i * 0.5, 1, 1));
  // A node that has not been split reports 3, one past the axes 0, 1 and 2.
  EXPECT_EQ(full.GetRoot()->GetSplitAxis(), 3) << "8 items fit the root";
  Item* ninth = At(-0.0004, 3, 3);
  EXPECT_EQ(full.Insert(ninth), ninth);
  const auto* root = full.GetRoot();
  EXPECT_EQ(root->GetSplitAxis(), 0) << "the initial cube splits along x";
  EXPECT_EQ(root->GetItemCount(), 8) << "the full node keeps its items";
  ASSERT_NE(root->GetLow(), nullptr);
  // The ninth item lies just below x = 0 and needs the low child only. The other child is not made
  // until something has to be stored in it.
  EXPECT_EQ(root->GetHigh(), nullptr);
  // Across the split plane at x = 0 but within the tolerance of the ninth: found, not stored.
  Item* tenth = At(0.0004, 3, 3);
  EXPECT_EQ(full.Insert(tenth), ninth);
  EXPECT_EQ(root->GetHigh(), nullptr);
  // Eight items in the root and one in its low child.
  EXPECT_EQ(full.GetCount(), 9u);
}

TEST_F(VertexOctreeTest, RemovesTheVeryItemAndFindsInABoxWithinTheTolerance) {
  Tree tree;
  std::vector<Item*> stored;
  // The x values run from -4 to 5.75, so from i = 36 (x = 5) the items lie outside the first root
  // cell. The later checks thus cover a tree that has both split and grown.
  for (int i = 0; i < 40; ++i) stored.push_back(tree.Insert(At(i * 0.25 - 4, i % 5, 0)));
  Item* stranger = At(stored[3]->position.x, stored[3]->position.y, 0);
  EXPECT_FALSE(tree.Remove(stranger)) << "an equal position, another item";
  EXPECT_TRUE(tree.Remove(stored[3]));
  EXPECT_FALSE(tree.Remove(stored[3]));
  EXPECT_EQ(tree.GetCount(), 39u);

  // Starts with an entry that is not in the tree: the size of 1 after the query shows that the
  // result list is replaced, not extended.
  std::vector<Item*> found{stranger};
  // The box ends 0.0005 short of the item at (1, 0, 0) (i = 20): still reported.
  EXPECT_EQ(tree.FindInBox(CBoundingBox3d(0.9, 0.9995, -0.9995, 0.5, -1, 1), found), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], stored[20]);
  EXPECT_EQ(tree.FindInBox(CBoundingBox3d(-10, 10, -10, 10, -10, 10), found), 39);

  std::vector<Item*> all;
  tree.GetRoot()->CollectAll(all);
  EXPECT_EQ(all.size(), 39u);
}

TEST_F(VertexOctreeTest, ANonFiniteCoordinateIsRefusedAndStoresNothing) {
  Tree tree;
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(tree.Insert(At(0, bad, 0)), nullptr);
  }
  EXPECT_EQ(tree.GetCount(), 0u);
  // The root node is made with the first stored item, so a refused one leaves none behind.
  EXPECT_EQ(tree.GetRoot(), nullptr);
  // The refusal comes before any growth: the root cell still has its first size.
  EXPECT_EQ(tree.GetRootCell().xmax, 5);
}

TEST(VertexOctree, VerticesResolveToOnePerPosition) {
  DisableUndoRecording();
  CVertexOctree tree;
  auto* a = new CVertex(CPoint3d(100, -40, 7));
  auto* b = new CVertex(CPoint3d(100.0002, -40, 7));
  EXPECT_EQ(tree.Insert(a), a);
  // The two vertices are 0.0002 apart, so the second resolves to the first and is not stored. Both
  // remain for the test to erase.
  EXPECT_EQ(tree.Insert(b), a);
  EXPECT_GE(tree.GetRootCell().xmax, 100.0);
  a->Erase();
  b->Erase();
}

}  // namespace vertex_octree_test
