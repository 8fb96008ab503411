#include "GLDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace gl_clipping_test {

namespace gl = kestor::gl;
using gl::HomogeneousPoint;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

std::string Text(const HomogeneousPoint& p) {
  std::ostringstream s;
  s << "(" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << ")";
  return s.str();
}

void ExpectNear(const HomogeneousPoint& actual, const HomogeneousPoint& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what << ": " << Text(actual);
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what << ": " << Text(actual);
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << what << ": " << Text(actual);
  EXPECT_NEAR(actual.w, expected.w, 1e-9) << what << ": " << Text(actual);
}

TEST(GLClipping, OutcodesMarkTheNegativeValues) {
  struct Case {
    bool sides;
    HomogeneousPoint p;
    uint32_t bits;
  };
  const Case cases[] = {
      {true, {0, 0, 0, 1}, 0},      {true, {2, 0, 0, 1}, 2},    {true, {-2, 3, 0, 1}, 1 | 8},
      {true, {1, -1, 0, 1}, 0},     // on two side planes: inside
      {true, {0, 0, 0, -1}, 15},    // behind the eye
      {true, {0, 0, 0, 0}, 0},      // w at 0
      {false, {0, 0, 1, 1}, 2},     {false, {0, 0, -1, 1}, 1}, {false, {0, 0, 0.9999, 1}, 0},
      {false, {0, 0, 0, -1}, 3},    {false, {5, 5, 0, 1}, 0},  // depth ignores the sides
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gl::ClipOutcodes(gl::kDepthClipLimit, c.sides, c.p), c.bits) << Text(c.p) << " sides " << c.sides;
  }
}

TEST(GLClipping, HomogeneousSegmentsAgainstTheViewVolume) {
  struct Case {
    const char* what;
    bool sides;
    HomogeneousPoint p, q;
    int32_t answer;
    double tmin, tmax;
  };
  const Case cases[] = {
      {"inside", true, {-0.5, 0, 0, 1}, {0.5, 0.5, 0, 1}, 1, 0, 1},
      {"both beyond one side", true, {2, 0, 0, 1}, {3, 5, 0, 1}, 0, 0, 1},
      {"leaves on the right", true, {0, 0, 0, 1}, {2, 0, 0, 1}, 2, 0, 0.5},
      {"enters and leaves", true, {-3, 0, 0, 1}, {3, 0, 0, 1}, 2, 1.0 / 3, 2.0 / 3},
      {"touches a corner", true, {2, 0, 0, 1}, {0, 2, 0, 1}, 2, 0.5, 0.5},
      {"passes a corner", true, {3, 0, 0, 1}, {0, 3, 0, 1}, 0, 0, 1},
      {"lies in a side plane", true, {1, -0.5, 0, 1}, {1, 0.5, 0, 1}, 1, 0, 1},
      {"runs to w below 0", true, {0, 0, 0, 1}, {0, 0, 0, -1}, 2, 0, 0.5},
      {"both behind the eye", true, {0, 0, 0, -1}, {0.5, 0, 0, -2}, 0, 0, 1},
      {"beyond the far plane", false, {0, 0, 0, 1}, {0, 0, 2, 1}, 2, 0, 0.9999 / 2},
      {"through both depth planes", false, {0, 0, -3, 1}, {0, 0, 3, 1}, 2, 2.0001 / 6, 3.9999 / 6},
      {"depth ignores the sides", false, {-3, 0, 0, 1}, {3, 0, 0, 1}, 1, 0, 1},
  };
  for (const Case& c : cases) {
    gl::ClipInterval interval;
    EXPECT_EQ(gl::ClipSegmentHomogeneous(interval, c.sides, c.p, c.q), c.answer) << c.what;
    if (c.answer != 2) continue;
    EXPECT_NEAR(interval.tmin, c.tmin, 1e-12) << c.what;
    EXPECT_NEAR(interval.tmax, c.tmax, 1e-12) << c.what;
  }
}

TEST(GLClipping, DepthClampsThroughW) {
  struct Case {
    HomogeneousPoint p;
    double z;
  };
  const Case cases[] = {
      {{0, 0, 2, 1}, 0.9999}, {{0, 0, -4, 2}, -1.9998}, {{0, 0, 0.5, 1}, 0.5}, {{0, 0, 3, -1}, 0.9999},
      {{0, 0, 1, 0}, 0.9999e-10},  // w at 0 counts as 1e-10
  };
  for (const Case& c : cases) {
    HomogeneousPoint p = c.p;
    gl::ClampDepth(gl::kDepthClipLimit, p);
    EXPECT_NEAR(p.z, c.z, 1e-15) << Text(c.p);
    EXPECT_EQ(p.w, c.p.w);
  }
  ExpectNear(gl::DivideByW({2, 4, 6, 2}), {1, 2, 3, 1}, "divide");
  const HomogeneousPoint far = gl::DivideByWSafe({1, 2, 3, 0});
  EXPECT_NEAR(far.x / 1e10, 1.0, 1e-12);
  EXPECT_NEAR(far.z / 1e10, 3.0, 1e-12);
  EXPECT_EQ(far.w, 1.0);
}

TEST(GLClipping, SegmentsAndRaysAgainstAPlane) {
  const double keepPositiveX[4] = {1, 0, 0, 0};
  const double keepAboveOne[4] = {0, 1, 0, -1};  // y >= 1
  struct Case {
    const char* what;
    const double (*plane)[4];
    HomogeneousPoint p, q;
    bool kept;
    HomogeneousPoint p2, q2;
  };
  const Case cases[] = {
      {"both kept", &keepPositiveX, {1, 0, 0, 1}, {2, 3, 0, 1}, true, {1, 0, 0, 1}, {2, 3, 0, 1}},
      {"both cut", &keepPositiveX, {-1, 0, 0, 1}, {-2, 3, 0, 1}, false, {}, {}},
      {"crossing", &keepPositiveX, {-1, 0, 0, 1}, {1, 2, 0, 1}, true, {0, 1, 0, 1}, {1, 2, 0, 1}},
      {"crossing the other way", &keepAboveOne, {0, 3, 0, 1}, {0, -1, 4, 1}, true, {0, 3, 0, 1}, {0, 1, 2, 1}},
      {"touching from the kept side", &keepPositiveX, {0, 0, 0, 1}, {1, 0, 0, 1}, true, {0, 0, 0, 1}, {1, 0, 0, 1}},
      {"touching from the cut side", &keepPositiveX, {-1, 0, 0, 1}, {0, 5, 0, 1}, true, {0, 5, 0, 1}, {0, 5, 0, 1}},
      {"lying in the plane", &keepPositiveX, {0, 0, 0, 1}, {0, 1, 1, 1}, true, {0, 0, 0, 1}, {0, 1, 1, 1}},
      {"ray leaving", &keepPositiveX, {1, 0, 0, 1}, {-1, 0, 0, 0}, true, {1, 0, 0, 1}, {0, 0, 0, 1}},
      {"ray entering", &keepPositiveX, {-2, 0, 0, 1}, {1, 1, 0, 0}, true, {0, 2, 0, 1}, {1, 1, 0, 0}},
      {"ray entering, direction first", &keepPositiveX, {1, 1, 0, 0}, {-2, 0, 0, 1}, true, {1, 1, 0, 0}, {0, 2, 0, 1}},
      {"ray parallel, cut", &keepPositiveX, {-1, 0, 0, 1}, {0, 1, 0, 0}, false, {}, {}},
      {"ray parallel, kept", &keepPositiveX, {1, 0, 0, 1}, {0, 1, 0, 0}, true, {1, 0, 0, 1}, {0, 1, 0, 0}},
      {"ray of a scaled point", &keepAboveOne, {0, 4, 0, 2}, {0, -1, 0, 0}, true, {0, 4, 0, 2}, {0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    HomogeneousPoint p = c.p, q = c.q;
    ASSERT_EQ(gl::ClipSegmentToPlane(*c.plane, p, q), c.kept) << c.what;
    if (!c.kept) continue;
    ExpectNear(p, c.p2, std::string(c.what) + " p");
    ExpectNear(q, c.q2, std::string(c.what) + " q");
  }
}

TEST(GLClipping, PerpendicularDirectionTurnsToTheReference) {
  const double r = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* what;
    CPoint3d a, b;
    CVector3d reference, expected;
  };
  const Case cases[] = {
      {"horizontal", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}},
      {"horizontal, reference below", {0, 0, 0}, {2, 0, 0}, {0, 0, -1}, {0, 0, -1}},
      {"slanted", {0, 0, 0}, {1, 0, 1}, {0, 0, 1}, {-r, 0, r}},
      {"vertical: from the reference", {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"vertical, reference along it", {0, 0, 0}, {0, 0, 3}, {0, 0, 5}, {0, 1, 0}},
      {"no segment", {1, 1, 1}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const CVector3d v = gl::PerpendicularDirection(c.a, c.b, c.reference);
    EXPECT_NEAR(v.x, c.expected.x, 1e-12) << c.what;
    EXPECT_NEAR(v.y, c.expected.y, 1e-12) << c.what;
    EXPECT_NEAR(v.z, c.expected.z, 1e-12) << c.what;
  }
}

}  // namespace gl_clipping_test
