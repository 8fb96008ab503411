// A component's coplanar faces merged through the installed face operations: the merged faces
// stay planar and counter-clockwise about their normals whatever order the merges come in, a
// gently bent strip (each pair of neighbours on one plane) stops where its faces no longer share
// a plane, and a candidate the healing erases before its turn is passed over; with undo
// recording too, and undone.

#include "EditingTestSupport.h"
#include "OperationScope.h"
#include "UndoManager.h"
#include "Validity.h"

#include <cmath>
#include <functional>
#include <string>

namespace coplanar_merge_test {

using namespace editing_test;

class CoplanarMergeTest : public EditingTest {
 protected:
  using Height = std::function<double(double, double)>;

  // The quads of the listed cells of a grid (x from 0 to nx, y from 0 to ny), lifted to z =
  // height(x, y), row by row, each added with the edges it does not share yet.
  void Grid(int nx, int ny, const Height& height, const std::function<bool(int, int)>& cell) {
    std::vector<CVertex*> vertices;
    for (int j = 0; j <= ny; ++j) {
      for (int i = 0; i <= nx; ++i) vertices.push_back(V(i, j, height(i, j)));
    }
    const auto at = [&](int i, int j) { return vertices[static_cast<size_t>(j * (nx + 1) + i)]; };
    std::map<std::pair<CVertex*, CVertex*>, CEdge*> edges;
    const auto edge = [&](CVertex* a, CVertex* b) {
      CEdge*& found = edges[std::minmax(a, b)];
      if (found == nullptr) {
        found = new CEdge(a, b, false);
        root->Add(found);
      }
      return found;
    };
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        if (!cell(i, j)) continue;
        CVertex* c[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
        CPlane3d plane;
        const std::vector<CPoint3d> points{c[0]->GetPosition(), c[1]->GetPosition(), c[2]->GetPosition(),
                                           c[3]->GetPosition()};
        ASSERT_TRUE(plane.FitToPoints(points));
        Face(*root, {edge(c[0], c[1]), edge(c[1], c[2]), edge(c[2], c[3]), edge(c[3], c[0])}, plane);
      }
    }
  }

  // Every face on its plane, its outer loop counter-clockwise about an upward normal; the total
  // area (measured on each face's plane, so a bent strip's changes a little as it merges).
  double CheckFaces() {
    double area = 0;
    for (CFace* face : Faces()) {
      EXPECT_TRUE(face->FitsPlane());
      EXPECT_GT(face->GetNormal().z, 0);
      EXPECT_TRUE(face->GetOuterLoop()->IsCounterClockwise(face->GetNormal()));
      area += face->GetArea();
    }
    return area;
  }
};

// The tee: two unit squares side by side under one wide face that shares their upper edges.
// Merging the squares leaves (1, 1) with two edges in line, and healing joins them into one: a
// candidate goes before its turn, the other merges the rest.
void CoplanarMergeTestTee(CComponent& root) {
  CVertex* low[3] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), new CVertex(CPoint3d(2, 0, 0))};
  CVertex* mid[3] = {new CVertex(CPoint3d(0, 1, 0)), new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(2, 1, 0))};
  CVertex* high[2] = {new CVertex(CPoint3d(2, 2, 0)), new CVertex(CPoint3d(0, 2, 0))};
  const auto edge = [&](CVertex* a, CVertex* b) {
    auto* made = new CEdge(a, b, false);
    root.Add(made);
    return made;
  };
  // The squares' shared edge first, so that it is the first candidate.
  CEdge* between = edge(low[1], mid[1]);
  CEdge* upper[2] = {edge(mid[0], mid[1]), edge(mid[1], mid[2])};
  const CPlane3d up(0, 0, 1, 0);
  const auto face = [&](std::vector<CEdge*> ring) {
    auto* made = new CFace(static_cast<int32_t>(ring.size()), ring.data(), up);
    root.Add(made);
  };
  face({edge(low[0], low[1]), between, upper[0], edge(mid[0], low[0])});
  face({edge(low[1], low[2]), edge(low[2], mid[2]), upper[1], between});
  face({upper[0], upper[1], edge(mid[2], high[0]), edge(high[0], high[1]), edge(high[1], mid[0])});
}

TEST_F(CoplanarMergeTest, MergedFacesStayPlanarAndTurnWithTheirNormals) {
  const auto all = [](int, int) { return true; };
  const auto flat = [](double, double) { return 0.0; };
  struct Case {
    const char* name;
    std::function<void()> build;
    // 0: fewer faces, but more than one.
    int faces;
    int loops;
  };
  const Case cases[] = {
      {"flat grid", [&] { Grid(5, 5, flat, all); }, 1, 1},
      {"tilted grid", [&] { Grid(4, 4, [](double x, double y) { return 0.25 * x + 0.5 * y; }, all); }, 1, 1},
      // Neighbours share a plane within the tolerance, the whole strip does not.
      // Merged pairs then stop sharing a plane with the next quad: the pass leaves those be.
      {"bent strip", [&] { Grid(12, 1, [](double x, double) { return 0.0004 * x * x; }, all); }, 0, 1},
      {"ring round a hole", [&] { Grid(3, 3, flat, [](int i, int j) { return i != 1 || j != 1; }); }, 1, 2},
      {"tee", [&] { CoplanarMergeTestTee(*root); }, 1, 1},
  };
  for (const Case& c : cases) {
    for (const bool recording : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (recording ? " recorded" : ""));
      c.build();
      const size_t before = Faces().size();
      const double area = CheckFaces();
      CUndoManager* undo = model->GetUndoManager();
      if (recording) {
        EnableUndoRecording();
        OperationScope scope(undo, 4711);
        ASSERT_TRUE(root->MergeCoplanarFaces(false, false));
      } else {
        ASSERT_TRUE(root->MergeCoplanarFaces(false, false));
      }
      EXPECT_NEAR(CheckFaces(), area, 1e-4);
      const std::vector<CFace*> merged = Faces();
      if (c.faces > 0) {
        ASSERT_EQ(merged.size(), static_cast<size_t>(c.faces));
      } else {
        EXPECT_GT(merged.size(), 1u);
        EXPECT_LT(merged.size(), before);
      }
      for (CFace* face : merged) EXPECT_EQ(face->GetNumLoops(), c.loops);
      EXPECT_EQ(model->CheckModelValidity(kValidityReport, false), kValid);
      if (recording) {
        // Undone, the quads come back as they were, and merge again alike.
        undo->Undo(true);
        DisableUndoRecording();
        EXPECT_EQ(Faces().size(), before);
        EXPECT_NEAR(CheckFaces(), area, 1e-4);
        ASSERT_TRUE(root->MergeCoplanarFaces(false, false));
        EXPECT_EQ(Faces().size(), merged.size());
        EXPECT_NEAR(CheckFaces(), area, 1e-4);
      }
      for (CFace* face : Faces()) EXPECT_TRUE(root->RemoveAndEraseEntity(face));
      for (CEdge* edge : Edges()) EXPECT_TRUE(root->RemoveAndEraseEntity(edge));
      ASSERT_TRUE(Edges().empty());
    }
  }
}

}  // namespace coplanar_merge_test
