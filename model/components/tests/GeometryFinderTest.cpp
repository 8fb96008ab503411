/*
 * Checks the finder that turns a point or a plane into the vertices, edges, faces or instance
 * paths lying there. Some tests place geometry straight in the root and compare exact pointers;
 * the path test uses the nested placements that NestedScene sets up. Queries reuse their result
 * lists, so a list that was filled is cleared before its contents are checked again.
 */
#include "GeometryFinder.h"
#include "InstancePath.h"
#include "NestedSceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace geometry_finder_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

class GeometryFinderTest : public EntityTest {
 protected:
  GeometryFinderTest() { DisableUndoRecording(); }
};

template <typename T>
size_t Count(const std::vector<T*>& list, const T* item) {
  return static_cast<size_t>(std::count(list.begin(), list.end(), item));
}

TEST_F(GeometryFinderTest, SharedCornerReportsEachVertexAndEdgeOnce) {
  NestedScene scene;
  CComponent& root = *scene.root;
  const SquareParts left = AddSquare(root, 0, 0);
  // The right square shares the left one's edge at x = 1.
  std::vector<CEdge*> ring{new CEdge(left.corners[1], new CVertex({2, 0, 0}), false)};
  // The ring runs (1,0), (2,0), (2,1), (1,1) and closes along the left square's edge, so both
  // faces use that one edge object.
  ring.push_back(new CEdge(ring[0]->GetEndVertex(), new CVertex({2, 1, 0}), false));
  ring.push_back(new CEdge(ring[1]->GetEndVertex(), left.corners[2], false));
  ring.push_back(left.edges[1]);
  // Stops at three because the fourth edge of the ring came into the root with the left square.
  for (int i = 0; i < 3; ++i) root.Add(ring[static_cast<size_t>(i)]);
  auto* right = new CFace(4, ring.data(), CPlane3d(0, 0, 1, 0));
  root.Add(right);

  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  std::vector<CFace*> faces;
  CGeometryFinder::FindAtPointInComponent(root, CPoint3d(1, 0, 0), &vertices, &edges, &faces);
  EXPECT_EQ(vertices, std::vector<CVertex*>{left.corners[1]});
  ASSERT_EQ(edges.size(), 3u);
  // Three edges meet at (1,0,0): the left bottom, the shared side and the right bottom. The shared
  // one borders both faces, so a walk over faces could report it twice.
  for (CEdge* edge : {left.edges[0], left.edges[1], ring[0]}) EXPECT_EQ(Count(edges, edge), 1u);
  EXPECT_EQ(faces.size(), 2u);

  // Any list may be left out; a point inside a face finds the face alone.
  faces.clear();
  CGeometryFinder::FindAtPointInComponent(root, CPoint3d(1.5, 0.5, 0), nullptr, nullptr, &faces);
  EXPECT_EQ(faces, std::vector<CFace*>{right});
  vertices.clear();
  CGeometryFinder::FindAtPointInComponent(root, CPoint3d(0, 1, 0), &vertices, nullptr, nullptr);
  EXPECT_EQ(vertices, std::vector<CVertex*>{left.corners[3]});
  // Off the plane nothing is found.
  edges.clear();
  faces.clear();
  // A height of 0.01 is already outside the tolerance, while the loose edge test accepts a
  // distance of 0.0005.
  CGeometryFinder::FindAtPointInComponent(root, CPoint3d(1.5, 0.5, 0.01), nullptr, &edges, &faces);
  EXPECT_TRUE(edges.empty());
  EXPECT_TRUE(faces.empty());
}

TEST_F(GeometryFinderTest, LooseEdgeMiddleReportsTheEdgeAlone) {
  NestedScene scene;
  auto* loose = new CEdge(new CVertex({0, 0, 3}), new CVertex({4, 0, 3}), false);
  scene.root->Add(loose);
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  CGeometryFinder::FindAtPointInComponent(*scene.root, CPoint3d(2, 0.0005, 3), &vertices, &edges, nullptr);
  EXPECT_TRUE(vertices.empty());
  EXPECT_EQ(edges, std::vector<CEdge*>{loose});
  edges.clear();
  CGeometryFinder::FindAtPointInComponent(*scene.root, CPoint3d(4, 0, 3), &vertices, &edges, nullptr);
  EXPECT_EQ(vertices, std::vector<CVertex*>{loose->GetEndVertex()});
  EXPECT_EQ(edges, std::vector<CEdge*>{loose});
  edges.clear();
  // This point still lies on the infinite line through the edge, so the segment's ends have to be
  // respected.
  CGeometryFinder::FindAtPointInComponent(*scene.root, CPoint3d(4.01, 0, 3), &vertices, &edges, nullptr);
  EXPECT_TRUE(edges.empty()) << "past the end of the segment";
  EXPECT_TRUE(CGeometryFinder::IsPointOnEdge(CPoint3d(1, 0, 3), *loose));
}

TEST_F(GeometryFinderTest, PathsThroughNestedPlacements) {
  NestedScene scene;
  // B's square lies at x 9..10, y 5..6 in the model.
  CInstancePath path;
  EXPECT_TRUE(CGeometryFinder::FindPathAt(CPoint3d(9.5, 5.5, 0), scene.outer, path));
  EXPECT_EQ(path.GetInstances(), (std::vector<CEntity*>{scene.outer, scene.inner}));
  EXPECT_EQ(path.GetLeafEntity(), scene.inB.face);
  EXPECT_TRUE(path.IsValid());

  // A miss leaves the path as it was, leaf included.
  CInstancePath before;
  // A face alone makes a path with a leaf and no instances, hence the count of 0 further down.
  before.Append(scene.inA.face);
  CInstancePath missed(before);
  EXPECT_FALSE(CGeometryFinder::FindPathAt(CPoint3d(50, 50, 0), scene.outer, missed));
  EXPECT_TRUE(missed.Equals(before));
  EXPECT_EQ(missed.GetInstanceCount(), 0);

  // At A's corner the first edge of A's content is found first.
  std::vector<CInstancePath> paths;
  CGeometryFinder::CollectPathsAtInComponent(*scene.root, CPoint3d(10, 0, 0), paths);
  // Several pieces of A meet at its corner, yet the placement yields one path and not one for each
  // piece.
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].GetFirst(), scene.outer);
  EXPECT_EQ(paths[0].GetLeafEntity(), scene.inA.edges[0]);
  paths.clear();
  CGeometryFinder::CollectPathsAtInComponent(*scene.root, CPoint3d(-3, 0, 0), paths);
  EXPECT_TRUE(paths.empty());
}

TEST_F(GeometryFinderTest, OnPlane) {
  NestedScene scene;
  const SquareParts flat = AddSquare(*scene.root, 0, 0);
  auto* rising = new CEdge(flat.corners[0], new CVertex({0, 0, 2}), false);
  scene.root->Add(rising);
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  std::vector<CFace*> faces;
  // B's square also lies at z 0 in the model, but the result holds the flat square alone, so the
  // search stays in the given component and does not enter placements.
  CGeometryFinder::FindOnPlane(*scene.root, CPlane3d(0, 0, 1, 0), &vertices, &edges, &faces);
  EXPECT_EQ(faces, std::vector<CFace*>{flat.face});
  // The rising edge starts on the plane and ends at z 2; one end is not enough for it to count.
  EXPECT_EQ(edges, flat.edges);
  EXPECT_EQ(vertices.size(), 4u) << "the corner the rising edge shares counts once";
}

}  // namespace geometry_finder_test
