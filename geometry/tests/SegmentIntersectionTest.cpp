/*
 * Runs one table of 3D segment pairs, crossing, touching, collinear, parallel, skew and very
 * short, through IntersectSegments and SegmentsIntersect. Each row becomes its own test, which
 * compares the returned code, the meeting point and the two parameters, or checks what a miss
 * leaves behind. A separate test calls without the parameter pointers.
 */
#include "SegmentIntersection.h"

#include <gtest/gtest.h>

namespace kestor::geometry {
namespace segment_intersection_test {

struct SegmentCase {
  // Becomes the test name suffix, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char* name;
  CPoint3d a, b, c, d;
  // Sum of one bit per segment: 1 at a, 2 at b, 4 between them; 8 at c, 16 at d, 32 between them.
  // A plain crossing gives 4 + 32 = 36; 0 means no meeting.
  int code;
  CPoint3d m;
  double s, t;
};

class GeometrySegmentIntersection : public testing::TestWithParam<SegmentCase> {};

TEST_P(GeometrySegmentIntersection, CodeMeetingPointAndParameters)
{
  const SegmentCase& c = GetParam();
  // Start values that no row expects, so an output left unwritten shows up.
  CPoint3d m(-7, -7, -7);
  double s = 99, t = 99;
  EXPECT_EQ(IntersectSegments(m, c.a, c.b, c.c, c.d, &s, &t), c.code);
  // Shares m with the call above, so the checks below see the point as this second call leaves it.
  EXPECT_EQ(SegmentsIntersect(m, c.a, c.b, c.c, c.d), c.code != 0);
  // On a miss both parameters become -1; the zeros in the row's s and t are not compared.
  if (c.code == 0) {
    EXPECT_EQ(s, -1.0);
    EXPECT_EQ(t, -1.0);
    EXPECT_EQ(m.x, -7.0);  // not written
    return;
  }
  EXPECT_NEAR(m.x, c.m.x, 1e-12);
  EXPECT_NEAR(m.y, c.m.y, 1e-12);
  EXPECT_NEAR(m.z, c.m.z, 1e-12);
  // Tight enough to tell 1.00005 from 1 in NearBPastTheEnd.
  EXPECT_NEAR(s, c.s, 1e-12);
  EXPECT_NEAR(t, c.t, 1e-12);
}

// Collinear overlaps report a single point: Identical gives 1 + 8 = 9, although b and d coincide
// too. Very short segments count by their midpoint: in ShortABAtD that is 10.0002, averaged with d
// at 10 to 10.0001.
INSTANTIATE_TEST_SUITE_P(
  Cases, GeometrySegmentIntersection,
  testing::Values(
    SegmentCase{"Crossing", {0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, 36, {5, 0, 0}, 0.5, 0.5},
    SegmentCase{"SharedEndBC", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}, 10, {10, 0, 0}, 1, 0},
    SegmentCase{"CInsideAB", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {5, 5, 0}, 12, {5, 0, 0}, 0.5, 0},
    SegmentCase{"AInsideCD", {5, 0, 0}, {5, 5, 0}, {0, 0, 0}, {10, 0, 0}, 33, {5, 0, 0}, 0, 0.5},
    SegmentCase{"NearBPastTheEnd", {0, 0, 0}, {10, 0, 0}, {10.0005, -5, 0}, {10.0005, 5, 0}, 34,
                {10.0005, 0, 0}, 1.00005, 0.5},  // s not snapped to 1
    SegmentCase{"CrossingBeyondAB", {0, 0, 0}, {10, 0, 0}, {20, -5, 0}, {20, 5, 0}, 0, {}, 0, 0},
    SegmentCase{"Skew", {0, 0, 0}, {10, 0, 0}, {5, -5, 1}, {5, 5, 1}, 0, {}, 0, 0},
    SegmentCase{"CollinearOverlap", {0, 0, 0}, {10, 0, 0}, {5, 0, 0}, {15, 0, 0}, 12, {5, 0, 0}, 0.5, 0},
    SegmentCase{"CollinearDInside", {0, 0, 0}, {10, 0, 0}, {-5, 0, 0}, {5, 0, 0}, 20, {5, 0, 0}, 0.5, 1},
    SegmentCase{"CollinearAInsideCD", {0, 0, 0}, {4, 0, 0}, {-5, 0, 0}, {5, 0, 0}, 33, {0, 0, 0}, 0, 0.5},
    SegmentCase{"CollinearBInsideCD", {-5, 0, 0}, {0, 0, 0}, {-5, 0, 0}, {5, 0, 0}, 34, {0, 0, 0}, 1, 0.5},
    SegmentCase{"CollinearSharedEnd", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {20, 0, 0}, 10, {10, 0, 0}, 1, 0},
    SegmentCase{"CollinearSharedEndAD", {0, 0, 0}, {10, 0, 0}, {-10, 0, 0}, {0, 0, 0}, 17, {0, 0, 0}, 0, 1},
    SegmentCase{"Identical", {0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 0, 0}, 9, {0, 0, 0}, 0, 0},
    SegmentCase{"CollinearApart", {0, 0, 0}, {10, 0, 0}, {11, 0, 0}, {20, 0, 0}, 0, {}, 0, 0},
    SegmentCase{"ParallelOneApart", {0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {10, 1, 0}, 0, {}, 0, 0},
    SegmentCase{"ShortABInsideCD", {5, 0, 0}, {5.0005, 0, 0}, {0, 0, 0}, {10, 0, 0}, 33, {5.00025, 0, 0}, 0,
                0.500025},
    SegmentCase{"ShortABAtD", {10, 0, 0}, {10.0004, 0, 0}, {0, 0, 0}, {10, 0, 0}, 17, {10.0001, 0, 0}, 0, 1},
    SegmentCase{"ShortABOff", {5, 1, 0}, {5.0005, 1, 0}, {0, 0, 0}, {10, 0, 0}, 0, {}, 0, 0},
    SegmentCase{"ShortCDAtB", {0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 0.0002, 0}, 10, {10, 0.00005, 0}, 1, 0},
    SegmentCase{"ShortCDInsideAB", {0, 0, 0}, {10, 0, 0}, {4, 0, 0}, {4, 0, 0}, 12, {4, 0, 0}, 0.4, 0},
    SegmentCase{"BothShortTogether", {1, 1, 1}, {1, 1, 1.0002}, {1, 1.0002, 1}, {1, 1, 1}, 9,
                {1, 1.00005, 1.00005}, 0, 0},
    SegmentCase{"BothShortApart", {1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {2, 2, 2}, 0, {}, 0, 0}),
  [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST(GeometrySegmentIntersectionParameters, AreOptional)
{
  CPoint3d m;
  EXPECT_EQ(IntersectSegments(m, {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}), 36);
  EXPECT_EQ(m.x, 1.0);
}

}  // namespace segment_intersection_test
}  // namespace kestor::geometry
