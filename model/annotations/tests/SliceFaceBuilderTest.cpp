#include "SliceFaceBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace slice_face_builder_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

double Area(const std::vector<CPoint3d>& triangles) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
    sum += (triangles[i + 1] - triangles[i]).CrossProduct(triangles[i + 2] - triangles[i]).Length() / 2;
  }
  return sum;
}

// Shown segments of a closed polygon in z = 0.
void AddPolygon(CSliceFaceBuilder& builder, const std::vector<CPoint3d>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) builder.AddShownSegment(points[i], points[(i + 1) % points.size()]);
}

std::vector<CPoint3d> Square(double x0, double y0, double x1, double y1) {
  return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
}

const CPlane3d kPlane(0, 0, 1, 0);

TEST(SliceFaceBuilderTest, ClosedOutlinesAreFilledEvenOdd) {
  struct Case {
    const char* name;
    std::vector<std::vector<CPoint3d>> polygons;
    double area;
  };
  const std::vector<Case> cases = {
      {"triangle", {{{0, 0, 0}, {4, 0, 0}, {0, 3, 0}}}, 6.0},
      {"square", {Square(0, 0, 2, 2)}, 4.0},
      // The inner square is a hole: level 2 is dropped.
      {"ring", {Square(0, 0, 4, 4), Square(1, 1, 3, 3)}, 12.0},
      // An island inside the hole is filled again (level 3).
      {"island in a ring", {Square(0, 0, 6, 6), Square(1, 1, 5, 5), Square(2, 2, 4, 4)}, 20.0 + 4.0},
      // Crossing outlines are split; the overlap has level 2.
      {"overlapping squares", {Square(0, 0, 2, 2), Square(1, 1, 3, 3)}, 6.0},
      {"two separate squares", {Square(0, 0, 1, 1), Square(5, 5, 7, 7)}, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSliceFaceBuilder builder;
    for (const auto& polygon : c.polygons) AddPolygon(builder, polygon);
    EXPECT_TRUE(builder.Build(kPlane));
    EXPECT_NEAR(Area(builder.GetTriangles()), c.area, 1e-9);
    EXPECT_EQ(builder.GetTriangles().size() % 3, 0u);
    EXPECT_TRUE(builder.GetOpenEnds().empty());
  }
  CSliceFaceBuilder triangle;
  AddPolygon(triangle, {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}});
  triangle.Build(kPlane);
  EXPECT_EQ(triangle.GetTriangles().size(), 3u);
}

TEST(SliceFaceBuilderTest, FewOrOpenSegmentsGiveNoFaces) {
  CSliceFaceBuilder two;
  two.AddShownSegment(0, 0, 0, 1, 0, 0);
  two.AddShownSegment(1, 0, 0, 1, 1, 0);
  two.Build(kPlane);
  EXPECT_TRUE(two.GetTriangles().empty());
  EXPECT_TRUE(two.GetOpenEnds().empty()) << "two segments or fewer are not examined";

  CSliceFaceBuilder chain;
  chain.AddShownSegment({0, 0, 0}, {1, 0, 0});
  chain.AddShownSegment({1, 0, 0}, {1, 1, 0});
  chain.AddShownSegment({1, 1, 0}, {0, 1, 0});
  chain.Build(kPlane);
  EXPECT_TRUE(chain.GetTriangles().empty());
  ASSERT_EQ(chain.GetOpenEnds().size(), 2u);
  EXPECT_TRUE(chain.GetOpenEnds()[0].IsEqual({0, 0, 0}, 1e-9));
  EXPECT_TRUE(chain.GetOpenEnds()[1].IsEqual({0, 1, 0}, 1e-9));

  // A closed square with a tail: the tail's free end is open, the square is filled.
  CSliceFaceBuilder tail;
  AddPolygon(tail, Square(0, 0, 2, 2));
  tail.AddShownSegment({2, 2, 0}, {3, 3, 0});
  tail.Build(kPlane);
  EXPECT_NEAR(Area(tail.GetTriangles()), 4.0, 1e-9);
  ASSERT_EQ(tail.GetOpenEnds().size(), 1u);
  EXPECT_TRUE(tail.GetOpenEnds()[0].IsEqual({3, 3, 0}, 1e-9));
}

TEST(SliceFaceBuilderTest, HiddenSegmentsOnlyBridgeShownOnes) {
  // One side hidden between shown sides: it closes the square.
  CSliceFaceBuilder bridged;
  bridged.AddShownSegment({0, 0, 0}, {2, 0, 0});
  bridged.AddShownSegment({2, 0, 0}, {2, 2, 0});
  bridged.AddShownSegment({2, 2, 0}, {0, 2, 0});
  bridged.AddHiddenSegment({0, 2, 0}, {0, 0, 0});
  bridged.Build(kPlane);
  EXPECT_NEAR(Area(bridged.GetTriangles()), 4.0, 1e-9);

  // Two hidden segments in a row: both go, and the outline stays open.
  CSliceFaceBuilder gap;
  gap.AddShownSegment({0, 0, 0}, {2, 0, 0});
  gap.AddShownSegment({2, 0, 0}, {2, 2, 0});
  gap.AddShownSegment({2, 2, 0}, {0, 2, 0});
  gap.AddHiddenSegment({0, 2, 0}, {0, 1, 0});
  gap.AddHiddenSegment({0, 1, 0}, {0, 0, 0});
  gap.Build(kPlane);
  EXPECT_TRUE(gap.GetTriangles().empty());
  EXPECT_EQ(gap.GetOpenEnds().size(), 2u);
}

TEST(SliceFaceBuilderTest, CoincidentAndTinySegmentsAreCleanedUp) {
  CSliceFaceBuilder builder;
  AddPolygon(builder, Square(0, 0, 2, 2));
  builder.AddShownSegment({2, 0, 0}, {0, 0, 0});              // the first side again, reversed
  builder.AddShownSegment({2, 2, 0}, {2.0004, 2.0004, 0});    // shorter than the tolerance
  builder.AddShownSegment({0.0004, 0.0003, 0}, {2, 0, 0});    // ends within the tolerance of corners
  builder.Build(kPlane);
  EXPECT_NEAR(Area(builder.GetTriangles()), 4.0, 1e-6);
  EXPECT_TRUE(builder.GetOpenEnds().empty());

  // A T: the stem's end on the middle of a side splits it.
  CSliceFaceBuilder tee;
  AddPolygon(tee, Square(0, 0, 2, 2));
  tee.AddShownSegment({1, 0, 0}, {1, 2, 0});
  tee.Build(kPlane);
  EXPECT_NEAR(Area(tee.GetTriangles()), 4.0, 1e-9) << "both halves are outer regions";
}

TEST(SliceFaceBuilderTest, DamagedCoordinatesAreLeftOut) {
  // A damaged model: a segment that is not finite, and one far beyond any model's size.
  CSliceFaceBuilder builder;
  AddPolygon(builder, Square(0, 0, 2, 2));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  builder.AddShownSegment({nan, 0, 0}, {1, 1, 0});
  builder.AddShownSegment({0, std::numeric_limits<double>::infinity(), 0}, {1, 1, 0});
  builder.AddShownSegment({1e300, 1e300, 0}, {-1e300, 1e300, 0});
  EXPECT_TRUE(builder.Build(kPlane));
  EXPECT_NEAR(Area(builder.GetTriangles()), 4.0, 1e-9);
}

TEST(SliceFaceBuilderTest, EdgesFarLongerThanTheRestAreMetToo) {
  // Forty small holes in a large square, which a long stem splits in two: the large square's sides
  // and the stem span far more grid cells than the small squares' sides.
  CSliceFaceBuilder builder;
  AddPolygon(builder, Square(0, 0, 100, 100));
  for (int i = 0; i < 40; ++i) {
    const double x = 5.0 + 2.0 * (i % 20);
    const double y = 10.0 + 60.0 * (i / 20);
    AddPolygon(builder, Square(x, y, x + 0.5, y + 0.5));
  }
  builder.AddShownSegment({50, 0, 0}, {50, 100, 0});
  builder.AddShownSegment({0, 50, 0}, {100, 50, 0});  // crosses the stem in the middle
  builder.Build(kPlane);
  EXPECT_NEAR(Area(builder.GetTriangles()), 10000.0 - 40 * 0.25, 1e-6);
  EXPECT_TRUE(builder.GetOpenEnds().empty());
}

}  // namespace slice_face_builder_test
