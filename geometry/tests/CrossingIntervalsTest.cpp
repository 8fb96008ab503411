/*
 * Checks how closed loops in a plane split a line into inside intervals, given as ascending pairs
 * of line parameters. The plane and line are set first, then edges are fed loop by loop. The first
 * read merges the stretches lying on the line into the crossings and sets a flag, so that later
 * reads do not repeat it. Parameters count from the line's origin: with an origin at x = -1, a
 * crossing at x = 0 reads 1.
 */
#include "CrossingIntervals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestor::geometry {
namespace crossing_intervals_test {

using Loop = std::vector<CPoint3d>;

const Loop kUnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Marks the first edge of each loop and wraps the index, so that the last edge returns to the
// first point. EXPECT is used because ASSERT needs a function returning void.
CCrossingIntervals Feed(const std::vector<Loop>& loops, const CPoint3d& origin, const CUnitVector3d& direction)
{
  CCrossingIntervals c;
  EXPECT_TRUE(c.SetPlaneAndLine(CPlane3d(0, 0, 1, 0), CLine3d(origin, direction)));
  for (const Loop& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) c.AddEdge(i == 0, loop[i], loop[(i + 1) % loop.size()]);
  }
  return c;
}

std::vector<double> Parameters(CCrossingIntervals& c)
{
  std::vector<double> out;
  c.GetParameterList(out);
  return out;
}

void ExpectParameters(const std::vector<double>& got, const std::vector<double>& want)
{
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(GeometryCrossing, ConstructedStateAndPlaneCheck)
{
  CCrossingIntervals c;
  EXPECT_EQ(c.plane.c, 1.0);
  EXPECT_EQ(c.line.direction.z, 1.0);
  EXPECT_FALSE(c.merged);
  // The default line runs along the normal of the default plane.
  EXPECT_FALSE(c.SetPlaneAndLine(c.plane, c.line));
  EXPECT_FALSE(c.SetPlaneAndLine(CPlane3d(0, 0, 1, 0), CLine3d(CPoint3d(0, 0, 0.01), CUnitVector3d(1, 0, 0))));
  EXPECT_EQ(c.line.direction.z, 1.0);
  EXPECT_TRUE(c.SetPlaneAndLine(CPlane3d(0, 0, 1, 0), CLine3d(CPoint3d(0, 0, 0.0005), CUnitVector3d(1, 0, 0))));
  EXPECT_EQ(c.line.direction.x, 1.0);
}

TEST(GeometryCrossing, LineThroughTheSquare)
{
  CCrossingIntervals c = Feed({kUnitSquare}, CPoint3d(-1, 0.5, 0), CUnitVector3d(1, 0, 0));
  std::vector<CPoint3d> points;
  EXPECT_TRUE(c.GetPoints(points));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_NEAR(points[0].x, 0, 1e-12);
  EXPECT_NEAR(points[0].y, 0.5, 1e-12);
  EXPECT_NEAR(points[1].x, 1, 1e-12);
  ExpectParameters(Parameters(c), {1, 2});
  EXPECT_TRUE(c.merged);
}

TEST(GeometryCrossing, LineAlongAnEdge)
{
  // 0.0005 is close enough to the bottom edge to count as lying on it.
  for (double y : {1.0, 0.0, 0.0005}) {
    CCrossingIntervals c = Feed({kUnitSquare}, CPoint3d(-1, y, 0), CUnitVector3d(1, 0, 0));
    EXPECT_EQ(c.onLine.size(), 2u) << y;
    // Below the top edge the square lies on the positive side, so its side edges cross there too.
    EXPECT_EQ(c.crossings.size(), y == 1.0 ? 2u : 0u) << y;
    // GetParameters replaces the old content, so 42 has to vanish; GetParameterList appends
    // instead.
    std::set<double> out = {42.0};
    EXPECT_TRUE(c.GetParameters(out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(*out.begin(), 1.0, 1e-12);
    EXPECT_NEAR(*out.rbegin(), 2.0, 1e-12);
  }
}

TEST(GeometryCrossing, SquareWithAHole)
{
  const Loop hole = {{0.25, 0.25, 0}, {0.25, 0.75, 0}, {0.75, 0.75, 0}, {0.75, 0.25, 0}};
  // The hole's sides at x = 0.25 and 0.75 add the parameters 1.25 and 1.75, leaving [1, 1.25] and
  // [1.75, 2] inside.
  CCrossingIntervals c = Feed({kUnitSquare, hole}, CPoint3d(-1, 0.5, 0), CUnitVector3d(1, 0, 0));
  ExpectParameters(Parameters(c), {1, 1.25, 1.75, 2});
}

TEST(GeometryCrossing, OnLineStretchNextToAnInsideInterval)
{
  // An L: the line y = 1 runs inside along x in [0, 1] and then along the top edge of the foot.
  const Loop l = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
  CCrossingIntervals c = Feed({l}, CPoint3d(0, 1, 0), CUnitVector3d(1, 0, 0));
  // The intervals [0, 1] and [1, 2] meet at 1, which drops out, so the single interval [0, 2]
  // remains.
  ExpectParameters(Parameters(c), {0, 2});
}

TEST(GeometryCrossing, TouchingVertexLeavesNothing)
{
  const Loop below = {{0, -1, 0}, {1, 0, 0}, {2, -1, 0}};
  const Loop above = {{0, 1, 0}, {2, 1, 0}, {1, 0, 0}};
  // The tip touches the line from one side; it must not leave a lone parameter, which would upset
  // the pairing.
  for (const Loop& t : {below, above}) {
    CCrossingIntervals c = Feed({t}, CPoint3d(-1, 0, 0), CUnitVector3d(1, 0, 0));
    std::vector<CPoint3d> points;
    EXPECT_FALSE(c.GetPoints(points));
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(c.onLine.empty());
  }
}

TEST(GeometryCrossing, ToggleWithinTheSquaredTolerance)
{
  std::set<double> s = {1.0, 2.0};
  // Toggle removes an entry closer than 1e-6 and otherwise inserts the value: 5e-7 from 1 removes
  // it, while 2e-6 from 2 adds a second entry.
  CCrossingIntervals::Toggle(s, 1.0 + 5e-7);
  EXPECT_EQ(s, (std::set<double>{2.0}));
  CCrossingIntervals::Toggle(s, 2.0 + 2e-6);
  EXPECT_EQ(s.size(), 2u);
  // Of two candidates, the smaller goes.
  s = {1.0, 1.0 + 8e-7};
  CCrossingIntervals::Toggle(s, 1.0 + 4e-7);
  EXPECT_EQ(s, (std::set<double>{1.0 + 8e-7}));
  // 2 - 1e-6 rounds to a double less than 1e-6 below 2, so it is within the tolerance of 2.
  s = {2.0 - 1e-6};
  ASSERT_LT(std::fabs(*s.begin() - 2.0), 1e-6);
  CCrossingIntervals::Toggle(s, 2.0);
  EXPECT_TRUE(s.empty());
}

TEST(GeometryCrossing, ParameterListAppendsAndMergesOnce)
{
  CCrossingIntervals c = Feed({kUnitSquare}, CPoint3d(-1, 0.5, 0), CUnitVector3d(1, 0, 0));
  std::vector<double> out = {-5.0};
  EXPECT_TRUE(c.GetParameterList(out));
  ExpectParameters(out, {-5, 1, 2});
  // Reading again does not fold anything twice.
  c.onLine = {10.0, 11.0};
  ExpectParameters(Parameters(c), {1, 2});
  // The output is the object's own set, so clearing it before copying would lose the result.
  std::set<double>& self = c.crossings;
  EXPECT_TRUE(c.GetParameters(self));
  EXPECT_EQ(self.size(), 2u);
}

}  // namespace crossing_intervals_test
}  // namespace kestor::geometry
