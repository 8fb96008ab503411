#include "Tesselator.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

namespace kestor::geometry {
namespace tesselator_test {

using Vertex = std::array<double, 3>;
using Triangle = std::array<Vertex, 3>;

// Collects the triangles with their vertices in a canonical order, so that they compare as sets.
class Recorder : public Tesselator::Callback {
public:
  void Begin(unsigned int type) override
  {
    types.push_back(type);
    ++open;
  }
  void Vertex(const double p[3]) override
  {
    pending.push_back({p[0], p[1], p[2]});
    if (pending.size() == 3) {
      Triangle t = {pending[0], pending[1], pending[2]};
      std::sort(t.begin(), t.end());
      triangles.insert(t);
      pending.clear();
    }
    ++vertices;
  }
  void VertexData(const double d[3]) override { data.push_back({d[0], d[1], d[2]}); }
  void EdgeFlag(bool b) override { flags.push_back(b); }
  void End() override { --open; }

  std::vector<unsigned int> types;
  int open = 0;
  int vertices = 0;
  std::vector<std::array<double, 3>> pending;
  std::set<Triangle> triangles;
  std::vector<std::array<double, 3>> data;
  std::vector<bool> flags;
};

// Only what must be supplied.
class Minimal : public Tesselator::Callback {
public:
  void Begin(unsigned int) override {}
  void Vertex(const double*) override { ++count; }
  int count = 0;
};

void Contour(Tesselator& t, const std::vector<CPoint3d>& points)
{
  t.BeginContour();
  for (const CPoint3d& p : points) t.AddVertex(p);
  t.EndContour();
}

const std::vector<CPoint3d> kSquare = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};

double Area(const std::set<Triangle>& triangles)
{
  double a = 0;
  for (const Triangle& t : triangles)
    a += std::fabs((t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1])) / 2;
  return a;
}

TEST(GeometryTessel, SquareGivesTwoTriangles)
{
  Tesselator t;
  Recorder r;
  ASSERT_TRUE(t.BeginPolygon(&r));
  EXPECT_FALSE(t.BeginPolygon(&r));
  t.SetNormal(0, 0, 1);
  for (const CPoint3d& p : kSquare) t.AddVertex(p);  // opens the contour itself
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(r.types, (std::vector<unsigned int>{GL_TRIANGLES}));
  EXPECT_EQ(r.open, 0);
  EXPECT_EQ(r.vertices, 6);
  ASSERT_EQ(r.triangles.size(), 2u);
  EXPECT_DOUBLE_EQ(Area(r.triangles), 4.0);
  // A fan of a convex quad: four boundary edges and the diagonal, flagged in between.
  EXPECT_FALSE(r.flags.empty());
  EXPECT_NE(std::find(r.flags.begin(), r.flags.end(), false), r.flags.end());
  EXPECT_EQ(t.GetError(), 0);
  EXPECT_FALSE(t.EndPolygon());

  // The same object tessellates again, and the result is the same set.
  Recorder again;
  ASSERT_TRUE(t.BeginPolygon(&again));
  const double coords[4][3] = {{2, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}};
  for (const auto& c : coords) t.AddVertexCoords(c);
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(Area(again.triangles), 4.0);
}

TEST(GeometryTessel, HolesFollowThePositiveWindingRule)
{
  const std::vector<CPoint3d> holeReversed = {{0.5, 0.5, 0}, {0.5, 1.5, 0}, {1.5, 1.5, 0}, {1.5, 0.5, 0}};
  std::vector<CPoint3d> holeSame(holeReversed.rbegin(), holeReversed.rend());

  Tesselator t;
  Recorder ring;
  ASSERT_TRUE(t.BeginPolygon(&ring));
  Contour(t, kSquare);
  Contour(t, holeReversed);
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(ring.triangles.size(), 8u);
  EXPECT_DOUBLE_EQ(Area(ring.triangles), 3.0);

  Recorder filled;
  ASSERT_TRUE(t.BeginPolygon(&filled));
  Contour(t, kSquare);
  Contour(t, holeSame);
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_DOUBLE_EQ(Area(filled.triangles), 4.0);
}

TEST(GeometryTessel, CrossingContoursCombineTheirData)
{
  Tesselator t;
  Recorder r;
  ASSERT_TRUE(t.BeginPolygonWithData(&r));
  const CVector3d up(0, 0, 1);
  t.AddVertex(CPoint3d(9, 9, 0));  // the wrong kind for this polygon: ignored
  t.BeginContour();
  t.AddVertexWithData(CPoint3d(0, 0, 0), up);
  t.AddVertexWithData(CPoint3d(2, 0, 0), up);
  t.AddVertexWithData(CPoint3d(2, 2, 0), up);
  t.AddVertexWithData(CPoint3d(0, 2, 0), up);
  t.EndContour();
  t.BeginContour();
  const double d[3] = {0, 0, 1};
  const double c[4][3] = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  for (const auto& p : c) t.AddVertexCoordsWithData(p, d);
  t.EndContour();
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(r.data.size(), static_cast<std::size_t>(r.vertices));
  // The union of the two squares, with the crossings (2, 1) and (1, 2) as new vertices.
  EXPECT_DOUBLE_EQ(Area(r.triangles), 7.0);
  bool combined = false;
  for (const Triangle& tri : r.triangles) {
    for (const Vertex& v : tri) combined |= (v == Vertex{2, 1, 0}) || (v == Vertex{1, 2, 0});
  }
  EXPECT_TRUE(combined);
  for (const auto& v : r.data) {
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_NEAR(v[2], 1.0, 1e-12);
  }
}

TEST(GeometryTessel, CombinedDataTooShortToScaleIsZero)
{
  // A bow tie crossing at (1, 1). With opposite data on the two edges the weighted sum at the
  // crossing is zero; with data too short to have a direction it stays too short to scale.
  const CVector3d tiny(1e-11, 0, 0);
  const struct {
    CVector3d first, second;
  } cases[] = {{CVector3d(0, 0, 1), CVector3d(0, 0, -1)}, {tiny, tiny}};
  for (const auto& c : cases) {
    Tesselator t;
    Recorder r;
    ASSERT_TRUE(t.BeginPolygonWithData(&r));
    t.BeginContour();
    t.AddVertexWithData(CPoint3d(0, 0, 0), c.first);
    t.AddVertexWithData(CPoint3d(2, 2, 0), c.second);
    t.AddVertexWithData(CPoint3d(2, 0, 0), c.first);
    t.AddVertexWithData(CPoint3d(0, 2, 0), c.second);
    t.EndContour();
    t.EndPolygon();
    bool zero = false;
    for (const auto& v : r.data) {
      const CVector3d d(v[0], v[1], v[2]);
      zero |= d.x == 0 && d.y == 0 && d.z == 0;
      EXPECT_TRUE((d.x == 0 && d.y == 0 && d.z == 0) || d.IsEqual(c.first, 0) || d.IsEqual(c.second, 0))
          << d.x << ", " << d.y << ", " << d.z;
    }
    EXPECT_TRUE(zero);
  }
}

TEST(GeometryTessel, IgnoredCallsAndErrors)
{
  Tesselator t;
  t.AddVertex(CPoint3d());
  t.BeginContour();
  t.EndContour();
  t.SetNormal(0, 0, 1);
  EXPECT_FALSE(t.EndPolygon());

  Minimal m;
  ASSERT_TRUE(t.BeginPolygonWithData(&m));
  for (const CPoint3d& p : kSquare) t.AddVertex(p);
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(m.count, 0);

  // A null receiver is allowed: the triangles go nowhere.
  ASSERT_TRUE(t.BeginPolygon(nullptr));
  Contour(t, kSquare);
  EXPECT_TRUE(t.EndPolygon());

  // Coordinates beyond what GLU accepts are reported, and the error stays readable.
  Recorder r;
  ASSERT_TRUE(t.BeginPolygon(&r));
  t.AddVertex(CPoint3d(1e160, 0, 0));
  t.AddVertex(CPoint3d(0, 1, 0));
  t.AddVertex(CPoint3d(0, 0, 0));
  EXPECT_FALSE(t.EndPolygon());
  EXPECT_EQ(t.GetError(), GLU_TESS_COORD_TOO_LARGE);
  EXPECT_EQ(t.GetErrorString(), "Coordinate too large");

  // A NaN coordinate (a damaged file) is reported the same way instead of reaching GLU's sweep;
  // the rest of the polygon is still tessellated.
  for (int axis = 0; axis < 3; ++axis) {
    Recorder rn;
    ASSERT_TRUE(t.BeginPolygonWithData(&rn));
    double bad[3] = {0.5, 0.5, 0};
    bad[axis] = std::nan("");
    const double d[3] = {0, 0, 1};
    for (const CPoint3d& p : kSquare) {
      t.AddVertexWithData(p, CVector3d(0, 0, 1));
      if (p.x == 2 && p.y == 0) t.AddVertexCoordsWithData(bad, d);
    }
    EXPECT_FALSE(t.EndPolygon()) << axis;
    EXPECT_EQ(t.GetError(), GLU_TESS_COORD_TOO_LARGE);
    EXPECT_DOUBLE_EQ(Area(rn.triangles), 4.0);
  }

  // A polygon left open is released by the destructor.
  Tesselator open;
  ASSERT_TRUE(open.BeginPolygon(&r));
  open.AddVertex(CPoint3d(1, 2, 3));
}

TEST(GeometryTessel, ErrorStrings)
{
  EXPECT_EQ(Tesselator::GetErrorString(100151), "Missing begin polygon");
  EXPECT_EQ(Tesselator::GetErrorString(100152), "Missing begin contour");
  EXPECT_EQ(Tesselator::GetErrorString(100153), "Missing end polygon");
  EXPECT_EQ(Tesselator::GetErrorString(100154), "Missing end contour");
  EXPECT_EQ(Tesselator::GetErrorString(100155), "Coordinate too large");
  EXPECT_EQ(Tesselator::GetErrorString(100156), "Need combine callback");
  EXPECT_EQ(Tesselator::GetErrorString(7), "Unknown error: 7");
  EXPECT_EQ(Tesselator::GetErrorString(-3), "Unknown error: -3");
  EXPECT_EQ(Tesselator().GetErrorString(), "Unknown error: 0");
}

TEST(GeometryTessel, ManyVerticesStayValidUntilTheEnd)
{
  // Enough vertices to need several record blocks; GLU keeps pointers to all of them.
  Tesselator t;
  Recorder r;
  ASSERT_TRUE(t.BeginPolygon(&r));
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    t.AddVertex(CPoint3d(std::cos(a), std::sin(a), 0));
  }
  EXPECT_TRUE(t.EndPolygon());
  EXPECT_EQ(r.triangles.size(), static_cast<std::size_t>(n - 2));
  EXPECT_NEAR(Area(r.triangles), 3.14159, 1e-4);
}

}  // namespace tesselator_test
}  // namespace kestor::geometry
