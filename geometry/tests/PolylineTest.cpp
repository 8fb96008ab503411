#include "Polyline.h"

#include "Line3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestor::geometry {
namespace polyline_test {

const CVector3d kUp(0, 0, 1);

void ExpectPoint(const CPoint3d& p, double x, double y, double z = 0.0, double tol = 1e-9)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

TEST(GeometryPolyline, ClassifyPointInPolygon)
{
  const std::vector<CPoint2d> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<CPoint2d> diamond = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
  const std::vector<CPoint2d> notch = {{0, 0}, {4, 0}, {4, 2}, {2, 1}, {0, 2}};  // a vertex dips onto y = 1
  const struct {
    const std::vector<CPoint2d>* polygon;
    CPoint2d t;
    int expected;
  } cases[] = {
      {&square, {0.5, 0.5}, kPointInside},   {&square, {1, 0}, kPointOnVertex},
      {&square, {1.0005, 0}, kPointOnVertex}, {&square, {0.5, 0}, kPointOnEdge},
      {&square, {1, 0.5}, kPointOnEdge},      {&square, {2, 0.5}, kPointOutside},
      {&square, {-1, 0}, kPointOutside},      {&square, {0.5, 1.0005}, kPointOnEdge},
      {&square, {0.5, 1.002}, kPointOutside}, {&diamond, {0, 0}, kPointInside},
      {&diamond, {0.5, 0.5}, kPointOnEdge},   {&diamond, {-2, 0}, kPointOutside},
      {&notch, {1, 1}, kPointInside},         {&notch, {3, 1}, kPointInside},
      {&notch, {2, 1.5}, kPointOutside},      {&notch, {-1, 1}, kPointOutside},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyPointInPolygon2d(c.t, *c.polygon), c.expected) << c.t.x << ", " << c.t.y;
  const CPoint2d single(3, 3);
  EXPECT_EQ(ClassifyPointInPolygon2d(CPoint2d(3, 3), &single, 1), kPointOnVertex);
  EXPECT_EQ(ClassifyPointInPolygon2d(CPoint2d(3, 3), nullptr, 0), kPointOutside);
}

TEST(GeometryPolyline, SegmentTests2d)
{
  double u = 0;
  EXPECT_TRUE(IsPointOnLine2d({0, 0}, {1, 0}, {3, 0}, &u));
  EXPECT_EQ(u, 3.0);
  EXPECT_FALSE(IsPointOnLine2d({0, 0}, {1, 0}, {3, 0.002}));
  EXPECT_EQ(SegmentParameter2d({1, 1}, {1, 1.0005}, {5, 5}), 0.0);

  CPoint2d x;
  EXPECT_TRUE(IntersectSegments2d({0, 0}, {2, 2}, {0, 2}, {2, 0}, &x));
  EXPECT_NEAR(x.x, 1, 1e-12);
  EXPECT_NEAR(x.y, 1, 1e-12);
  // A crossing just beyond an end still counts within the tolerance, farther it does not.
  EXPECT_TRUE(IntersectSegments2d({0, 0}, {1, 0}, {1.0005, -1}, {1.0005, 1}));
  EXPECT_FALSE(IntersectSegments2d({0, 0}, {1, 0}, {1.01, -1}, {1.01, 1}));
  EXPECT_FALSE(IntersectSegments2d({0, 0}, {1, 0}, {0.5, 0.5}, {0.5, 2}));
  // Parallel: an end of RS on PQ.
  EXPECT_TRUE(IntersectSegments2d({0, 0}, {2, 0}, {3, 0}, {1, 0}, &x));
  EXPECT_EQ(x.x, 1.0);
  EXPECT_FALSE(IntersectSegments2d({0, 0}, {2, 0}, {0, 1}, {2, 1}));
  // Degenerate segments count as their midpoints.
  EXPECT_TRUE(IntersectSegments2d({1, 0}, {1, 0.0001}, {0, 0}, {2, 0}, &x));
  EXPECT_NEAR(x.y, 0.00005, 1e-12);
  EXPECT_TRUE(IntersectSegments2d({0, 0}, {2, 0}, {1, 0}, {1, 0.0001}));
  EXPECT_TRUE(IntersectSegments2d({1, 1}, {1, 1}, {1.0004, 1}, {1.0004, 1}));
  EXPECT_FALSE(IntersectSegments2d({1, 1}, {1, 1}, {3, 1}, {3, 1}));

  CPoint3d m;
  EXPECT_TRUE(SegmentsIntersectOpt({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, &m));
  ExpectPoint(m, 1, 1);
  EXPECT_TRUE(SegmentsIntersectOpt({0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}));
}

TEST(GeometryPolyline, SignedArea)
{
  const std::vector<CPoint3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_DOUBLE_EQ(SignedPolygonArea(square, kUp), 1.0);
  EXPECT_DOUBLE_EQ(SignedPolygonArea(square, CVector3d(0, 0, -1)), -1.0);
  EXPECT_EQ(SignedPolygonArea(std::vector<CPoint3d>(square.begin(), square.begin() + 2), kUp), 0.0);
}

TEST(GeometryPolyline, OffsetOpenAndClosed)
{
  const std::vector<CPoint3d> corner = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  std::vector<CPoint3d> out;
  std::vector<bool> flags;
  EXPECT_EQ(OffsetPolyline(0.1, kUp, true, corner, out, flags), 3u);
  ExpectPoint(out[0], 0, 0.1);
  ExpectPoint(out[1], 0.9, 0.1);
  ExpectPoint(out[2], 0.9, 1);
  EXPECT_EQ(flags, (std::vector<bool>{false, false}));

  EXPECT_EQ(OffsetPolyline(2, kUp, true, corner, out, flags), 3u);
  ExpectPoint(out[0], 0, 2);
  ExpectPoint(out[1], -1, 2);
  ExpectPoint(out[2], -1, 1);
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));

  // Closed: a collinear middle point keeps its distance; the square grows outward for a negative distance.
  const std::vector<CPoint3d> square = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_EQ(OffsetPolyline(-0.5, kUp, false, square, out, flags), 5u);
  ExpectPoint(out[0], -0.5, -0.5);
  ExpectPoint(out[1], 1, -0.5);
  ExpectPoint(out[3], 2.5, 2.5);
  EXPECT_EQ(flags.size(), 5u);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);

  EXPECT_EQ(OffsetPolyline(1, kUp, true, {CPoint3d(1, 1, 1)}, out, flags), 1u);
  ExpectPoint(out[0], 1, 1, 1);
  EXPECT_TRUE(flags.empty());
}

struct SplitFixture {
  std::vector<std::vector<CPoint3d>> work = {{{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}}};  // a bow tie
  std::vector<std::vector<PolylineValue>> data = {{10, 11, 12, 13}};
  std::vector<std::vector<bool>> flags = {{false, false, false, false}};
};

TEST(GeometryPolyline, SplitBowTie)
{
  SplitFixture f;
  EXPECT_TRUE(SplitAtSelfIntersections(f.work, &f.data, f.flags, kUp, false, true));
  ASSERT_EQ(f.work.size(), 3u);
  ASSERT_EQ(f.data.size(), 3u);
  ASSERT_EQ(f.flags.size(), 3u);
  EXPECT_TRUE(f.work[0].empty());
  EXPECT_TRUE(f.data[0].empty());
  // The remainder (0, 0), X, (0, 2) runs counter-clockwise and stays, turned so that its longest
  // segment comes first; the clockwise loop is dropped.
  ASSERT_EQ(f.work[1].size(), 3u);
  ExpectPoint(f.work[1][0], 0, 2);
  ExpectPoint(f.work[1][1], 0, 0);
  ExpectPoint(f.work[1][2], 1, 1);
  EXPECT_EQ(f.data[1], (std::vector<PolylineValue>{13, 10, 12}));
  EXPECT_EQ(f.flags[1].size(), 3u);
  EXPECT_TRUE(f.work[2].empty());
  EXPECT_TRUE(f.flags[2].empty());
}

TEST(GeometryPolyline, SplitModeReversesLoopsWithReversedSegments)
{
  SplitFixture f;
  f.flags[0][1] = true;
  EXPECT_TRUE(SplitAtSelfIntersections(f.work, &f.data, f.flags, kUp, true, true));
  ASSERT_EQ(f.work.size(), 3u);
  ASSERT_EQ(f.work[2].size(), 3u);
  // X, (2, 2), (2, 0) with the data of segments 0, 1, 2, turned to start at its longest segment.
  ExpectPoint(f.work[2][0], 2, 2);
  ExpectPoint(f.work[2][1], 2, 0);
  ExpectPoint(f.work[2][2], 1, 1);
  EXPECT_EQ(f.data[2], (std::vector<PolylineValue>{11, 12, 10}));
  EXPECT_EQ(f.flags[2], (std::vector<bool>{true, false, false}));
  EXPECT_EQ(f.flags[1], (std::vector<bool>{false, false, false}));
}

TEST(GeometryPolyline, SplitWithoutCrossing)
{
  std::vector<std::vector<CPoint3d>> work = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  std::vector<std::vector<bool>> flags = {{false, true, false, false}};
  EXPECT_FALSE(SplitAtSelfIntersections(work, nullptr, flags, kUp, false, true));
  EXPECT_EQ(work[0].size(), 4u);
  // Clockwise about the normal: dropped.
  EXPECT_FALSE(SplitAtSelfIntersections(work, nullptr, flags, CVector3d(0, 0, -1), false, true));
  EXPECT_TRUE(work[0].empty());
  EXPECT_TRUE(flags[0].empty());
  // Open, every segment reversed: dropped.
  work = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  flags = {{true, true}};
  EXPECT_FALSE(SplitAtSelfIntersections(work, nullptr, flags, kUp, false, false));
  EXPECT_TRUE(work[0].empty());
  // Lists that do not run in parallel are left alone.
  work = {{{0, 0, 0}, {1, 0, 0}}};
  flags.clear();
  EXPECT_FALSE(SplitAtSelfIntersections(work, nullptr, flags, kUp, false, false));
  EXPECT_EQ(work[0].size(), 2u);
}

TEST(GeometryPolyline, SplitCurlyChainIntoManyPieces)
{
  // A trochoid: a loop every dozen points, each overlapping its neighbours.
  std::vector<CPoint3d> curl;
  for (int i = 0; i < 600; ++i) {
    const double a = 0.5 * i;
    curl.emplace_back(0.05 * i + std::cos(a), std::sin(a), 0.0);
  }
  std::vector<std::vector<CPoint3d>> work = {curl};
  std::vector<std::vector<bool>> flags = {std::vector<bool>(curl.size() - 1, false)};
  EXPECT_TRUE(SplitAtSelfIntersections(work, nullptr, flags, kUp, false, false));
  EXPECT_GT(work.size(), 40u);
  ASSERT_EQ(flags.size(), work.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < work.size(); ++i) {
    if (work[i].empty()) continue;
    ++kept;
    EXPECT_LT(work[i].size(), curl.size());
  }
  EXPECT_GT(kept, 20u);
}

TEST(GeometryPolyline, TrimReversedSegmentOfANarrowV)
{
  const std::vector<CPoint3d> v = {{0, 0, 0}, {1, -4, 0}, {1.4, -4, 0}, {2.4, 0, 0}};
  std::vector<CPoint3d> offset;
  std::vector<bool> flags;
  OffsetPolyline(1.0, kUp, true, v, offset, flags);
  ASSERT_EQ(flags, (std::vector<bool>{false, true, false}));
  std::vector<PolylineValue> data = {1, 2, 3, 4};
  EXPECT_TRUE(TrimReversedSegments(offset, &data, flags));
  ASSERT_EQ(offset.size(), 3u);
  EXPECT_EQ(flags, (std::vector<bool>{false, false}));
  EXPECT_EQ(data, (std::vector<PolylineValue>{1, 3, 4}));
  // The two outer offsets meet on the axis of symmetry, at the offset distance from both sides.
  EXPECT_NEAR(offset[1].x, 1.2, 1e-9);
  EXPECT_NEAR(offset[1].DistanceToLine(CLine3d::FromPoints(v[0], v[1])), 1.0, 1e-9);
  EXPECT_NEAR(offset[1].DistanceToLine(CLine3d::FromPoints(v[2], v[3])), 1.0, 1e-9);
}

TEST(GeometryPolyline, TrimEdgeCases)
{
  // Every segment reversed: unchanged.
  std::vector<CPoint3d> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  std::vector<bool> flags = {true, true, true};
  EXPECT_TRUE(TrimReversedSegments(p, nullptr, flags));
  EXPECT_EQ(p.size(), 3u);
  // Open with a reversed tail: the tail goes.
  flags = {false, true};
  EXPECT_TRUE(TrimReversedSegments(p, nullptr, flags));
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(flags, (std::vector<bool>{false}));
  // A narrow U whose offset sides are parallel cannot be mended: it collapses.
  const std::vector<CPoint3d> u = {{0, 0, 0}, {0, -5, 0}, {0.5, -5, 0}, {0.5, 0, 0}};
  OffsetPolyline(1.0, kUp, true, u, p, flags);
  ASSERT_EQ(flags, (std::vector<bool>{false, true, false}));
  std::vector<PolylineValue> data = {1, 2, 3, 4};
  EXPECT_FALSE(TrimReversedSegments(p, &data, flags));
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(flags.empty());
  EXPECT_TRUE(data.empty());
  // Flags that fit no polyline change nothing.
  p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  flags = {false, true};
  EXPECT_FALSE(TrimReversedSegments(p, nullptr, flags));
  EXPECT_EQ(p.size(), 4u);
}

TEST(GeometryPolyline, TrimClosedInsetOfAThinRectangle)
{
  // Inset by more than half the height: the short ends turn over, and the trim ends in a collapse
  // or a polyline without reversed segments; it never leaves a reversed one.
  const std::vector<CPoint3d> r = {{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}};
  std::vector<CPoint3d> p;
  std::vector<bool> flags;
  OffsetPolyline(0.3, kUp, false, r, p, flags);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);
  OffsetPolyline(0.8, kUp, false, r, p, flags);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true}));
  const bool kept = TrimReversedSegments(p, nullptr, flags);
  EXPECT_EQ(p.size(), flags.size());
  if (kept) {
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);
  }
}

TEST(GeometryPolyline, RemoveInvalidOffsetPoints)
{
  // The narrow V: its turned-over bottom goes and the two sides meet.
  const std::vector<CPoint3d> v = {{0, 0, 0}, {1, -4, 0}, {1.4, -4, 0}, {2.4, 0, 0}};
  std::vector<CPoint3d> piece;
  std::vector<bool> flags;
  OffsetPolyline(1.0, kUp, true, v, piece, flags);
  std::vector<PolylineValue> data = {1, 2, 3, 4};
  EXPECT_TRUE(RemoveInvalidOffsetPoints(piece, &data, flags));
  EXPECT_EQ(piece.size(), 3u);
  EXPECT_EQ(data, (std::vector<PolylineValue>{1, 3, 4}));
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 0);

  const struct {
    std::vector<CPoint3d> points;
    std::vector<bool> flags;
    std::size_t left;  // points afterwards
    bool kept;
  } cases[] = {
      // Nothing flagged: unchanged, also with two points.
      {{{0, 0, 0}, {1, 0, 0}}, {false}, 2, true},
      // Flagged points only: emptied.
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {true, true, true}, 0, false},
      // A reversed tail leaves two points: too few, emptied.
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {false, true}, 0, false},
      // Flags that fit no polyline change nothing.
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {false, true}, 4, false},
  };
  for (const auto& c : cases) {
    std::vector<CPoint3d> p = c.points;
    std::vector<bool> f = c.flags;
    EXPECT_EQ(RemoveInvalidOffsetPoints(p, nullptr, f), c.kept);
    EXPECT_EQ(p.size(), c.left);
    if (c.left == 0) {
      EXPECT_TRUE(f.empty());
    }
  }
}

}  // namespace polyline_test
}  // namespace kestor::geometry
