/*
 * Drives a stack of section planes that decides which points, lines, polygons, triangles and
 * shapes are kept. Geometry must pass every active plane, where a plane keeps the side on which
 * a*x + b*y + c*z + d is positive, with a tolerance of about 0.001. Transforms pushed after a
 * plane restate it in the coordinates of the nested instance, and popping them undoes that in
 * reverse order. Separate mask queries tell on which planes something lies, one bit for each
 * plane. Switching the stack off, or excluding the innermost entry, takes planes out of both
 * clipping and masks.
 */
#include "AnnotationTestSupport.h"

#include "SectionCutPlanes.h"
#include "SectionPlane.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <deque>

namespace annotation_test {
namespace section_cut_planes_test {

using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using Points = std::vector<CPoint3d>;

// Section planes for the stack, kept alive for the test.
class CutPlanesTest : public EntityTest {
 protected:
  CutPlanesTest() { DisableUndoRecording(); }
  const CSectionPlane* Plane(double a, double b, double c, double d) {
    CSectionPlane& plane = m_planes.emplace_back();
    plane.SetPlane(CPlane3d(a, b, c, d));
    return &plane;
  }

 private:
  // The stack is handed plain pointers. A deque does not move its elements when one is added at
  // the end, so earlier pointers stay valid; a vector could move them.
  std::deque<CSectionPlane> m_planes;
};

// A shape that records the planes it is clipped by and answers as told.
class ShapeDouble final : public ICutShape {
 public:
  bool ClipByPlane(const CPlane3d& plane, bool& cut) override {
    planes.push_back(plane);
    // The plane has just been stored, so size() - 1 is its index in cutBy. Planes beyond the end
    // of cutBy count as not cutting.
    cut = cutBy.size() > planes.size() - 1 && cutBy[planes.size() - 1];
    return planes.size() <= leftAfter;
  }
  std::vector<CPlane3d> planes;
  std::vector<bool> cutBy;
  // The number of planes the shape survives: with 0 it vanishes at the first one, and the default
  // is more than these tests push.
  std::size_t leftAfter = 100;
};

TEST_F(CutPlanesTest, OffPassesEverythingAndMasksNothing) {
  CSectionCutPlanes stack;
  stack.Push(Plane(0, 0, 1, 0));
  stack.SetOff(true);
  const CPoint3d below{0, 0, -5};
  EXPECT_TRUE(stack.ContainsPoint(below));
  CPoint3d a{0, 0, -5};
  CPoint3d b{0, 0, -4};
  EXPECT_TRUE(stack.ClipSegment(a, b));
  EXPECT_EQ(a.z, -5.0);
  Points polygon{{0, 0, -1}, {1, 0, -1}, {1, 1, -1}};
  EXPECT_TRUE(stack.ClipPolygon(polygon));
  EXPECT_EQ(polygon.size(), 3u);
  // Two points are no whole triangle, yet they come through unchanged: a stack that is off copies
  // the list without checking it. With planes active, such a list gives an empty result.
  Points triangles{{0, 0, -1}, {1, 0, -1}}, result;
  stack.ClipTriangles(triangles, result, true);
  EXPECT_TRUE(SamePoints(result, triangles));
  EXPECT_EQ(stack.ClassifyPoints({below}), CSectionCutPlanes::kAllKept);
  ShapeDouble shape;
  // Starts as true to show that TestShape resets it even when no plane is applied.
  bool cut = true;
  EXPECT_TRUE(stack.TestShape(shape, cut));
  EXPECT_FALSE(cut);
  EXPECT_EQ(stack.CoplanarMask(CPlane3d(0, 0, 1, 0)), 0u);
  EXPECT_EQ(stack.PointOnPlaneMask({0, 0, 0}), 0u);
  EXPECT_EQ(stack.SegmentOnPlaneMask({0, 0, 0}, {1, 0, 0}), 0u);
  EXPECT_EQ(stack.LineOnPlaneMask(CLine3d({0, 0, 0}, CUnitVector3d(1, 0, 0))), 0u);
}

TEST_F(CutPlanesTest, ExcludedInnermostEntryTakesNoPart) {
  CSectionCutPlanes stack;
  stack.SetExcludeInnermost(true);
  EXPECT_EQ(stack.GetActiveCount(), 0u);
  stack.Push(Plane(0, 0, 1, 0));
  EXPECT_EQ(stack.GetActiveCount(), 0u);
  EXPECT_TRUE(stack.ContainsPoint({0, 0, -5}));
  EXPECT_EQ(stack.PointOnPlaneMask({0, 0, 0}), 0u);
  // The new entry becomes the innermost and is left out in its turn, which brings z >= 0 into
  // force.
  stack.Push(Plane(1, 0, 0, 0));
  EXPECT_FALSE(stack.ContainsPoint({0, 0, -5}));  // the outer entry is active now
  EXPECT_TRUE(stack.ContainsPoint({0, 0, 5}));
  stack.Pop();
  stack.Pop();
  // One pop more than there were pushes; on an empty stack it does nothing.
  stack.Pop();
  EXPECT_TRUE(stack.GetEntries().empty());
}

TEST_F(CutPlanesTest, PointsWithinTheToleranceAreKept) {
  CSectionCutPlanes stack;
  stack.Push(Plane(0, 0, 1, 0));
  EXPECT_TRUE(stack.ContainsPoint({0, 0, -0.0009}));
  EXPECT_FALSE(stack.ContainsPoint({0, 0, -0.0011}));
  EXPECT_EQ(stack.ClassifyPoints({{0, 0, 1}, {0, 0, 2}}), CSectionCutPlanes::kAllKept);
  EXPECT_EQ(stack.ClassifyPoints({{0, 0, 1}, {0, 0, -1}}), CSectionCutPlanes::kSomeKept);
  EXPECT_EQ(stack.ClassifyPoints({{0, 0, -1}}), CSectionCutPlanes::kAllRemoved);
  // With no points the answer is all removed, not all kept, so an empty list reads as nothing to
  // show.
  EXPECT_EQ(stack.ClassifyPoints({}), CSectionCutPlanes::kAllRemoved);
  stack.Push(Plane(1, 0, 0, 0));
  // Mixed against the first, all removed against the second.
  EXPECT_EQ(stack.ClassifyPoints({{-1, 0, 1}, {-2, 0, -1}}), CSectionCutPlanes::kAllRemoved);
}

TEST_F(CutPlanesTest, SevenPlanesClipButSixAppearInMasks) {
  CSectionCutPlanes stack;
  // Seven planes through the origin, the last one x >= 0.
  for (int i = 0; i < 6; ++i) stack.Push(Plane(0, 0, 1, 0));
  stack.Push(Plane(1, 0, 0, 0));
  // 0x3F is the six lowest bits. The seventh plane also passes through the origin but has no bit.
  EXPECT_EQ(stack.PointOnPlaneMask({0, 0, 0}), 0x3Fu);
  EXPECT_EQ(stack.CoplanarMask(CPlane3d(0, 0, -1, 0)), 0x3Fu);  // either orientation
  EXPECT_EQ(stack.CoplanarMask(CPlane3d(1, 0, 0, 0)), 0u);
  EXPECT_EQ(stack.SegmentOnPlaneMask({0, 0, 0}, {1, 1, 0}), 0x3Fu);
  // The start lies on z = 0 but the end is 1 above it; both ends must be on a plane for its bit to
  // be set.
  EXPECT_EQ(stack.SegmentOnPlaneMask({0, 0, 0}, {1, 1, 1}), 0u);
  EXPECT_EQ(stack.LineOnPlaneMask(CLine3d({5, 5, 0}, CUnitVector3d(1, 0, 0))), 0x3Fu);
  // The point passes the six planes z >= 0, so it is the seventh, x >= 0, that removes it: a plane
  // without a mask bit still clips.
  EXPECT_FALSE(stack.ContainsPoint({-1, 0, 1}));
  CPoint3d a{-2, 0, 1};
  CPoint3d b{2, 0, 1};
  EXPECT_TRUE(stack.ClipSegment(a, b));
  EXPECT_NEAR(a.x, 0.0, 1e-12);
  EXPECT_NEAR(b.x, 2.0, 1e-12);
}

TEST_F(CutPlanesTest, BoundedLinesAndSegments) {
  CSectionCutPlanes stack;
  stack.Push(Plane(0, 0, 1, 0));
  struct Case {
    const char* name;
    CBoundedLine3d line;
    bool kept;
    double tmin;
    double tmax;
  };
  // At parameter t the first line is at z = t - 2 and the second at z = 2 - t, so both cross the
  // plane at t = 2. Going up, the range 0 to 5 becomes 2 to 5; going down, it becomes 0 to 2.
  const CLine3d up({0, 0, -2}, CUnitVector3d(0, 0, 1));
  const CLine3d down({0, 0, 2}, CUnitVector3d(0, 0, -1));
  const Case cases[] = {
      {"into the kept side: the start moves", CBoundedLine3d(up, 0, 5), true, 2, 5},
      {"start already past the crossing", CBoundedLine3d(up, 3, 5), true, 3, 5},
      {"ends before the crossing", CBoundedLine3d(up, 0, 1), false, 0, 0},
      {"out of the kept side: the end moves", CBoundedLine3d(down, 0, 5), true, 0, 2},
      {"starts beyond the crossing", CBoundedLine3d(down, 3, 5), false, 0, 0},
      {"unbounded", CBoundedLine3d(up, -1e30, 1e30), true, 2, 1e30},
      {"parallel above", CBoundedLine3d(CLine3d({0, 0, 1}, CUnitVector3d(1, 0, 0)), 0, 1), true, 0, 1},
      {"parallel below", CBoundedLine3d(CLine3d({0, 0, -1}, CUnitVector3d(1, 0, 0)), 0, 1), false, 0, 0},
      {"shortened below the tolerance", CBoundedLine3d(up, 0, 2.0009), false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBoundedLine3d line = c.line;
    ASSERT_EQ(stack.ClipBoundedLine(line), c.kept);
    // After a refused clip the limits are not compared, so do not rely on what they hold.
    if (!c.kept) continue;
    EXPECT_NEAR(line.tmin, c.tmin, 1e-12);
    EXPECT_NEAR(line.tmax, c.tmax, 1e-12);
  }
  CPoint3d a{1, 1, 1};
  CPoint3d b{1, 1, 1.0005};
  // The segment lies wholly on the kept side, but its length of 0.0005 is under the tolerance.
  EXPECT_FALSE(stack.ClipSegment(a, b));  // degenerate
  a = {0, 0, -0.0004};
  b = {0, 0, 0.0005};
  EXPECT_FALSE(stack.ClipSegment(a, b));  // less than 0.001 left
}

TEST_F(CutPlanesTest, PolygonsAndShapesByEveryPlane) {
  CSectionCutPlanes stack;
  Points unclipped{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  EXPECT_TRUE(stack.ClipPolygon(unclipped));  // no entry
  stack.Push(Plane(1, 0, 0, -1));
  stack.Push(Plane(0, 1, 0, -1));
  // The planes keep x >= 1 and y >= 1, which leaves the quarter from (1,1) to (2,2), again with
  // four corners.
  Points square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  EXPECT_TRUE(stack.ClipPolygon(square));
  ASSERT_EQ(square.size(), 4u);
  for (const CPoint3d& p : square) {
    EXPECT_GE(p.x, 1.0 - 1e-12);
    EXPECT_GE(p.y, 1.0 - 1e-12);
  }
  Points gone{{0, 0, 0}, {0.5, 0, 0}, {0.5, 0.5, 0}};
  EXPECT_FALSE(stack.ClipPolygon(gone));

  ShapeDouble shape;
  // The second plane alone cuts, and that is enough for the whole test to report a cut.
  shape.cutBy = {false, true};
  bool cut = false;
  EXPECT_TRUE(stack.TestShape(shape, cut));
  EXPECT_TRUE(cut);
  EXPECT_EQ(shape.planes.size(), 2u);
  ShapeDouble vanishing;
  vanishing.leftAfter = 0;
  EXPECT_FALSE(stack.TestShape(vanishing, cut));
  // The shape was gone after the first plane, so the second is not tried.
  EXPECT_EQ(vanishing.planes.size(), 1u);
}

TEST_F(CutPlanesTest, TrianglesAgainstEveryPlane) {
  CSectionCutPlanes stack;
  Points twoOnOneAbove{{0, 0, 0}, {1, 0, 0}, {0, 1, 1}};
  Points twoOnOneBelow{{0, 0, 0}, {1, 0, 0}, {0, 1, -1}};
  Points result;
  stack.ClipTriangles(twoOnOneAbove, result, false);
  EXPECT_TRUE(SamePoints(result, twoOnOneAbove));  // nothing active
  stack.Push(Plane(0, 0, 1, 0));
  stack.ClipTriangles(twoOnOneAbove, result, false);
  // The result is replaced and not added to: it held three points from the call before and holds
  // three again.
  EXPECT_TRUE(SamePoints(result, twoOnOneAbove));
  stack.ClipTriangles(twoOnOneBelow, result, false);
  EXPECT_TRUE(result.empty());
  // Shifted, the plane itself lies on the removed side: only the tip above it is left.
  stack.ClipTriangles(twoOnOneAbove, result, true);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].z, 1.0);
  // The shift moves the plane 0.001 into the kept side, so the crossings lie at z = 0.001 instead
  // of 0. The output starts with the tip at z = 1.
  EXPECT_NEAR(result[1].z, 0.001, 1e-12);
  Points broken{{0, 0, 1}, {1, 0, 1}};
  stack.ClipTriangles(broken, result, false);
  EXPECT_TRUE(result.empty());
  // Two planes: a triangle split by the first is clipped again by the second.
  stack.Push(Plane(1, 0, 0, 0));
  // One vertex is below z = 0 and two are above, so the first plane leaves two triangles. The
  // second then cuts across these at x = 0, and every point left must satisfy both planes.
  Points big{{-1, -1, -1}, {3, -1, 1}, {-1, 3, 1}};
  stack.ClipTriangles(big, result, false);
  ASSERT_EQ(result.size() % 3, 0u);
  EXPECT_FALSE(result.empty());
  for (const CPoint3d& p : result) {
    EXPECT_GE(p.z, -1e-12);
    EXPECT_GE(p.x, -1e-12);
  }
}

TEST_F(CutPlanesTest, TransformsFollowTheInstanceNesting) {
  CSectionCutPlanes stack;
  const CSectionPlane* plane = Plane(0, 0, 1, 0);
  stack.Push(plane);
  // A point of the instance lies 10 higher outside, so z >= 0 turns into z + 10 >= 0 and d becomes
  // 10. That is why -9 is kept (it ends up at 1) and -11 is not (it ends up at -1).
  stack.PushTransform(CTransformation3d::Translation({0, 0, 10}));
  CPlane3d inside = CSectionCutPlanes::CurrentPlane(stack.GetEntries()[0]);
  EXPECT_NEAR(inside.c, 1.0, 1e-12);
  EXPECT_NEAR(inside.d, 10.0, 1e-12);  // z = -10 in the instance
  EXPECT_TRUE(stack.ContainsPoint({0, 0, -9}));
  EXPECT_FALSE(stack.ContainsPoint({0, 0, -11}));
  // A plane pushed inside the instance has no transform of its own yet.
  stack.Push(Plane(1, 0, 0, 0));
  stack.PushTransform(CTransformation3d::Translation({5, 0, 0}));
  // Moving along x does not change a plane facing z, so the outer entry stays at 10 while the
  // inner one takes the 5.
  EXPECT_NEAR(CSectionCutPlanes::CurrentPlane(stack.GetEntries()[0]).d, 10.0, 1e-12);
  EXPECT_NEAR(CSectionCutPlanes::CurrentPlane(stack.GetEntries()[1]).d, 5.0, 1e-12);
  // Undoes the latest transform alone: the inner plane is back at 0 while the outer one still
  // carries its first.
  stack.PopTransform();
  EXPECT_NEAR(CSectionCutPlanes::CurrentPlane(stack.GetEntries()[1]).d, 0.0, 1e-12);
  stack.PopTransform();
  EXPECT_NEAR(CSectionCutPlanes::CurrentPlane(stack.GetEntries()[0]).d, 0.0, 1e-12);
  stack.PopTransform();  // nothing left to pop
  // The entry still refers to the section plane that was pushed; the transforms did not swap it
  // for another.
  EXPECT_EQ(stack.GetEntries()[0].sectionPlane, plane);
}

}  // namespace section_cut_planes_test
}  // namespace annotation_test
