/*
 * Clips closed polygons and triangle lists by one plane and compares the results point by point,
 * order included. A plane (a, b, c, d) keeps the side where a*x + b*y + c*z + d is positive. The
 * polygon function edits its argument and returns whether anything is left, while the triangle
 * function appends to an output list. They also differ near the plane: polygons get a tolerance
 * band, triangles are sorted by exact sign.
 */
#include "PolygonClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace polygon_clip_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using Points = std::vector<CPoint3d>;

// A size mismatch leaves this helper at once, so the loop cannot index past the shorter list; the
// calling test still goes on.
void ExpectPoints(const Points& actual, const Points& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-12);
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-12);
    EXPECT_NEAR(actual[i].z, expected[i].z, 1e-12);
  }
}

const Points kSquare{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};

TEST(PolygonClip, ClosedPolygonKeepsThePartOnTheKeptSide) {
  Points square = kSquare;
  // Keeps x >= 1. The edges along y = 0 and y = 2 are crossed at x = 1, and the new points take
  // the places of the removed corners.
  EXPECT_TRUE(ClipClosedPolygonByPlane(square, CPlane3d(1, 0, 0, -1)));
  ExpectPoints(square, {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}});

  Points whole = kSquare;
  EXPECT_TRUE(ClipClosedPolygonByPlane(whole, CPlane3d(0, 0, 1, 0)));  // lying in the plane
  ExpectPoints(whole, kSquare);

  Points gone = kSquare;
  EXPECT_FALSE(ClipClosedPolygonByPlane(gone, CPlane3d(-1, 0, 0, -3)));
  EXPECT_TRUE(gone.empty());

  Points none;
  EXPECT_FALSE(ClipClosedPolygonByPlane(none, CPlane3d(0, 0, 1, 0)));
}

TEST(PolygonClip, RepeatedPointsAndTheToleranceBand) {
  // The closing repeat of the first point and a near-repeat go.
  Points closed{{0, 0, 0}, {2, 0, 0}, {2, 0.0005, 0}, {2, 2, 0}, {0, 0, 0}};
  // The plane is 5 below the polygon, so nothing is cut and the changes come from dropping
  // repeats. The first (0,0,0) goes and the closing one stays, so the list now starts at (2,0,0).
  EXPECT_TRUE(ClipClosedPolygonByPlane(closed, CPlane3d(0, 0, 1, 5)));
  ExpectPoints(closed, {{2, 0, 0}, {2, 2, 0}, {0, 0, 0}});

  // Points 0.0009 below the plane count as kept, 0.0011 below as removed.
  Points nearBelow{{0, 0, -0.0009}, {1, 0, -0.0009}, {1, 1, -0.0009}};
  EXPECT_TRUE(ClipClosedPolygonByPlane(nearBelow, CPlane3d(0, 0, 1, 0)));
  EXPECT_EQ(nearBelow.size(), 3u);
  Points below{{0, 0, -0.0011}, {1, 0, -0.0011}, {1, 1, -0.0011}};
  EXPECT_FALSE(ClipClosedPolygonByPlane(below, CPlane3d(0, 0, 1, 0)));
}

TEST(PolygonClip, TrianglesBySidesOfTheirVertices) {
  const CPlane3d z0(0, 0, 1, 0);
  struct Case {
    const char* name;
    Points triangle;
    Points expected;
  };
  const Case cases[] = {
      {"all above", {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}},
      {"two on, one above", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}},
      {"two on, one below", {{0, 0, 0}, {1, 0, 0}, {0, 1, -1}}, {}},
      {"all on", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}},
      {"all below", {{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, {}},
      {"one above (the second)", {{0, 0, -1}, {2, 0, 1}, {0, 2, -1}}, {{2, 0, 1}, {1, 1, 0}, {1, 0, 0}}},
      {"one above, one on", {{0, 0, 1}, {1, 0, 0}, {0, 1, -1}}, {{0, 0, 1}, {1, 0, 0}, {0, 0.5, 0}}},
      {"two above", {{0, 0, -1}, {2, 0, 1}, {0, 2, 1}},
       {{1, 0, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 0}, {0, 2, 1}, {0, 1, 0}}},
      // Exact sides: a tiny negative value is below.
      {"one above, two just below", {{0, 0, 1}, {1, 0, -1e-12}, {0, 1, -1e-12}},
       {{0, 0, 1}, {1 - 1e-12, 0, 0}, {0, 1 - 1e-12, 0}}},
  };
  // The order of the output matters. With one vertex above, the list starts at that vertex:
  // (2,0,1), then the crossing towards the next vertex, (1,1,0), then the one on the edge leading
  // back, (1,0,0). With two above, the remaining quad becomes two triangles that share the
  // diagonal from (1,0,0) to (0,2,1).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Points out;
    ClipTrianglesByPlane(c.triangle, z0, out);
    ExpectPoints(out, c.expected);
  }
}

TEST(PolygonClip, TrianglesAppendAndRefuseBrokenLists) {
  Points out{{9, 9, 9}};
  ClipTrianglesByPlane({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, CPlane3d(0, 0, 1, 0), out);
  // One point was there before, the triangle above adds three and the one below adds none.
  EXPECT_EQ(out.size(), 4u);
  Points broken;
  // Two points make no whole triangle, so nothing is added.
  ClipTrianglesByPlane({{0, 0, 1}, {1, 0, 1}}, CPlane3d(0, 0, 1, 0), broken);
  EXPECT_TRUE(broken.empty());
}

}  // namespace polygon_clip_test
