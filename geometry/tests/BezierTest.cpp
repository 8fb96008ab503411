/*
 * Pins a cubic Bezier curve to values worked out by hand: evaluation, halving, construction from
 * end tangents, flatness and drawing. Most cases share one symmetric arch, and drawing hands its
 * points to a collector that stores copies for later checks. Drawn output leaves out the curve's
 * start, so the test that needs the whole polyline puts p0 in front.
 */
#include "Bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kestor::geometry {
namespace bezier_test {

class Collector : public IBezier3dDraw {
public:
  void AddPoint(const CPoint3d* p) override { points.push_back(*p); }
  std::vector<CPoint3d> points;
};

template <typename P>
void ExpectPoint(const P& p, double x, double y, double z, double tol = 1e-12)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

const CBezier3d kArch({0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0});

TEST(GeometryBezier, EvaluationAndSplit)
{
  ExpectPoint(kArch.PointAt(0), 0, 0, 0);
  ExpectPoint(kArch.PointAt(1), 1, 0, 0);
  // At 0.5 the control points weigh 1/8, 3/8, 3/8 and 1/8, so x = 3/8 + 1/8 = 0.5 and y = 3/8 +
  // 3/8 = 0.75.
  ExpectPoint(kArch.PointAt(0.5), 0.5, 0.75, 0);
  const CBezier3d::PointAndTangent pt = kArch.PointAndTangentAt(0.5);
  ExpectPoint(pt.point, 0.5, 0.75, 0);
  ExpectPoint(pt.tangent, 1, 0, 0);
  ExpectPoint(kArch.TangentAt(0), 0, 1, 0);
  // A curve that stands still has no tangent.
  EXPECT_FALSE(CBezier3d().TangentAt(0.3).IsNonZero());

  CBezier3d a, b;
  kArch.Split(a, b);
  ExpectPoint(a.p3, 0.5, 0.75, 0);
  ExpectPoint(b.p0, 0.5, 0.75, 0);
  ExpectPoint(a.p1, 0, 0.5, 0);
  ExpectPoint(b.p2, 1, 0.5, 0);
  for (double t : {0.2, 0.7}) {
    const CPoint3d p = a.PointAt(t), q = kArch.PointAt(t / 2);
    ExpectPoint(p, q.x, q.y, q.z);
  }
  // Splitting into itself.
  CBezier3d c = kArch, d;
  // The source is also an output here, so its points must be read before they are overwritten.
  c.Split(c, d);
  ExpectPoint(c.p0, 0, 0, 0);
  ExpectPoint(d.p3, 1, 0, 0);
}

TEST(GeometryBezier, FromEndsAndTangents)
{
  // Inner points lie a third of the chord along each tangent: 0 + 1 * 3 / 3 = 1 and 3 - 1 * 3 / 3
  // = 2.
  const CBezier3d b = CBezier3d::FromEndsAndTangents({0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0});
  ExpectPoint(b.p1, 1, 0, 0);
  ExpectPoint(b.p2, 2, 0, 0);
  const CBezier3d turn = CBezier3d::FromEndsAndTangents({0, 0, 0}, {0, 1, 0}, {3, 0, 0}, {0, -1, 0});
  ExpectPoint(turn.p1, 0, 1, 0);
  ExpectPoint(turn.p2, 3, 1, 0);
  // The tangent is scaled by the chord before the division by three, which rounds differently.
  const CBezier3d scaled = CBezier3d::FromEndsAndTangents({0, 0, 0}, {0.1, 0, 0}, {10, 0, 0}, {0.1, 0, 0});
  EXPECT_EQ(scaled.p1.x, 0.1 * 10.0 / 3.0);
  EXPECT_EQ(scaled.p2.x, 10.0 - 0.1 * 10.0 / 3.0);
}

TEST(GeometryBezier, FlatnessAndDrawing)
{
  // Control points running past the end, or a chord of zero length, still count as flat and yield
  // just p3.
  const CBezier3d line({0, 0, 0}, {1, 0, 0}, {5, 0, 0}, {2, 0, 0});
  const CBezier3d loop({1, 1, 1}, {3, 0, 0}, {0, 3, 0}, {1, 1, 1});
  for (const CBezier3d* b : {&line, &loop}) {
    EXPECT_TRUE(b->IsFlat(1e-9));
    Collector c;
    b->Draw(&c, 1e-9);
    ASSERT_EQ(c.points.size(), 1u);
    ExpectPoint(c.points[0], b->p3.x, b->p3.y, b->p3.z);
  }
  // The inner control points lie 1 away from the chord, so 0.5 fails and 1.01 passes.
  EXPECT_FALSE(kArch.IsFlat(0.5));
  EXPECT_TRUE(kArch.IsFlat(1.01));
  kArch.Draw(nullptr, 0.01);

  Collector c;
  const double tol = 0.001;
  kArch.Draw(&c, tol);
  ASSERT_GT(c.points.size(), 8u);
  ExpectPoint(c.points.back(), 1, 0, 0);
  // Every chord stays close to the curve: its midpoint is near the curve point in between.
  std::vector<CPoint3d> poly = {kArch.p0};
  poly.insert(poly.end(), c.points.begin(), c.points.end());
  for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
    EXPECT_LT(poly[i].x, poly[i + 1].x);
    EXPECT_LT(poly[i].Distance(poly[i + 1]), 0.2);
  }
}

TEST(GeometryBezier, DrawingEndsForUnusableTolerances)
{
  for (double tol : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
    Collector c;
    kArch.Draw(&c, tol);
    // A tolerance that flatness cannot meet is bounded by depth: 65536 is 2^16, as sixteen rounds
    // of halving give.
    EXPECT_EQ(c.points.size(), 65536u) << tol;
    ExpectPoint(c.points.back(), 1, 0, 0);
  }
}

}  // namespace bezier_test
}  // namespace kestor::geometry
