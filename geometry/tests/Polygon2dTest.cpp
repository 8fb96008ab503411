/*
 * Checks how polygons classify points, contain and overlap one another, compare, and measure their
 * signed area. Make builds them from corner lists, and the tests share one counterclockwise unit
 * square that they leave unchanged. Contacts within the tolerance count as touching, and the cases
 * include shapes that a test of corners alone would misjudge.
 */
#include "Polygon2d.h"
#include "Polyline.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace kestor::geometry {
namespace polygon2d_test {

// Goes through AddPoint rather than filling points directly, so that the bounding box grows along
// with the corners.
CPolygon2d Make(std::initializer_list<CPoint2d> points)
{
  CPolygon2d p;
  for (const CPoint2d& q : points) p.AddPoint(q);
  return p;
}

const CPolygon2d kSquare = Make({{0, 0}, {1, 0}, {1, 1}, {0, 1}});

TEST(GeometryPolygon, BoxSourceAndClassification)
{
  const CPolygon2d empty;
  EXPECT_EQ(empty.Classify(CPoint2d(0, 0)), kPointOutside);
  EXPECT_EQ(empty.source, nullptr);
  EXPECT_EQ(kSquare.box.xmin, 0.0);
  EXPECT_EQ(kSquare.box.ymax, 1.0);
  EXPECT_EQ(kSquare.Classify(CPoint2d(0.5, 0.5)), kPointInside);
  EXPECT_EQ(kSquare.Classify(CPoint2d(1.0005, 0.5)), kPointOnEdge);
  EXPECT_EQ(kSquare.Classify(CPoint2d(1.002, 0.5)), kPointOutside);
  EXPECT_EQ(kSquare.Classify(CPoint2d(0, 1)), kPointOnVertex);

  // Any address will do as a source, since it is just compared. Assignment must carry it over
  // together with the corners and the box.
  int owner = 0;
  CPolygon2d a = kSquare;
  a.source = &owner;
  CPolygon2d b;
  b = a;
  EXPECT_EQ(b.source, &owner);
  EXPECT_EQ(b.points.size(), 4u);
  EXPECT_EQ(b.box.xmax, 1.0);
  // Assigning through a reference to itself must not empty the polygon.
  CPolygon2d& self = b;
  b = self;
  EXPECT_EQ(b.points.size(), 4u);
}

TEST(GeometryPolygon, Containment)
{
  const CPolygon2d inner = Make({{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
  const CPolygon2d sharing = Make({{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}});
  const CPolygon2d far = Make({{5, 5}, {6, 5}, {6, 6}});
  // The flag says whether a shared boundary is allowed: the polygon in the corner of the square is
  // contained only when it is true.
  EXPECT_TRUE(kSquare.ContainsPolygon(inner, false));
  EXPECT_FALSE(kSquare.ContainsPolygon(sharing, false));
  EXPECT_TRUE(kSquare.ContainsPolygon(sharing, true));
  EXPECT_FALSE(kSquare.ContainsPolygon(far, true));
  EXPECT_FALSE(inner.ContainsPolygon(kSquare, true));

  // The triangle's corners lie in the L, but it spans the notch.
  const CPolygon2d l = Make({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  // The long side runs along x + y = 2.4, and its midpoint (1.2, 1.2) lies in the notch, so
  // checking corners is not enough.
  const CPolygon2d acrossNotch = Make({{0.5, 0.5}, {1.9, 0.5}, {0.5, 1.9}});
  const CPolygon2d inFoot = Make({{0.5, 0.5}, {1.9, 0.5}, {1.9, 0.9}});
  EXPECT_EQ(l.Classify(CPoint2d(1.9, 0.5)), kPointInside);
  EXPECT_FALSE(l.ContainsPolygon(acrossNotch, false));
  EXPECT_TRUE(l.ContainsPolygon(inFoot, false));
}

TEST(GeometryPolygon, Overlap)
{
  EXPECT_TRUE(kSquare.Overlaps(Make({{1, 1}, {2, 1}, {2, 2}, {1, 2}})));  // one shared corner
  EXPECT_TRUE(kSquare.Overlaps(Make({{0.5, -1}, {0.6, -1}, {0.6, 2}, {0.5, 2}})));  // crossing, no vertex inside
  EXPECT_FALSE(kSquare.Overlaps(Make({{1.01, 0}, {2, 0}, {2, 1}})));
  EXPECT_FALSE(kSquare.Overlaps(CPolygon2d()));
}

TEST(GeometryPolygon, EqualityAreaAndReverse)
{
  // The same cycle started at another corner is equal; the opposite winding is not, nor are two
  // empty polygons.
  const CPolygon2d rotated = Make({{1, 1}, {0, 1}, {0, 0}, {1, 0}});
  const CPolygon2d reversed = Make({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  EXPECT_TRUE(kSquare.IsEqual(rotated));
  EXPECT_FALSE(kSquare.IsEqual(reversed));
  EXPECT_TRUE(kSquare.IsEqual(Make({{1.0005, 1}, {0, 1}, {0, 0}, {1, 0}})));
  EXPECT_FALSE(kSquare.IsEqual(Make({{1, 1}, {0, 1}, {0, 0}})));
  EXPECT_FALSE(CPolygon2d().IsEqual(CPolygon2d()));

  CPolygon2d r = Make({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
  EXPECT_DOUBLE_EQ(r.Area(), 2.0);
  // Reversing turns the area from 2 to -2 and brings the former last corner, (0, 1), to the front.
  r.Reverse();
  EXPECT_DOUBLE_EQ(r.Area(), -2.0);
  EXPECT_EQ(r.points[0].y, 1.0);
  EXPECT_EQ(CPolygon2d().Area(), 0.0);
}

}  // namespace polygon2d_test
}  // namespace kestor::geometry
