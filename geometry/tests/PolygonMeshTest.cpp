#include "PolygonMesh.h"

#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kestor::geometry {
namespace polygon_mesh_test {

template <typename P>
void ExpectXyz(const P& p, double x, double y, double z, double tol = 1e-12)
{
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
  EXPECT_NEAR(p.z, z, tol);
}

// The smallest index equal to P, found the slow way.
int ScanFor(const std::vector<CPoint3d>& kept, const CPoint3d& p)
{
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (kept[k].IsEqual(p, LengthTolerance)) return static_cast<int>(k) + 1;
  return 0;
}

TEST(GeometryMesh, PointsMergeWithinTheTolerance)
{
  CPolygonMesh mesh;
  EXPECT_EQ(mesh.FindPoint(CPoint3d()), 0);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0, 0, 0)), 1);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0.0005, 0, 0)), 1);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0.002, 0, 0)), 2);
  EXPECT_EQ(mesh.PointCount(), 2);
  // Equality is strict on every axis and on the distance.
  EXPECT_EQ(mesh.AddPoint(CPoint3d(-0.001, 0, 0)), 3);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0.0007, 0.0007, 0)), 1);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0.0008, 0.0008, 0)), 4);
  // Equal to points 2 and 4: the first wins.
  EXPECT_EQ(mesh.AddPoint(CPoint3d(0.0011, 0, 0)), 2);
  EXPECT_EQ(mesh.FindPoint(CPoint3d(0.00099, 0, 0)), 1);
  // Non-finite points equal nothing.
  EXPECT_EQ(mesh.AddPoint(CPoint3d(std::nan(""), 0, 0)), 5);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(std::nan(""), 0, 0)), 6);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(INFINITY, 0, 0)), 7);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(1e300, -1e300, 0)), 8);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(1e300, -1e300, 0)), 8);
}

TEST(GeometryMesh, IndexAgreesWithALinearScan)
{
  // Points on a lattice just finer than the tolerance, so that most of them have several equal
  // neighbours across cell borders: the smallest equal index must win every time.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-0.02, 0.02);
  CPolygonMesh mesh;
  std::vector<CPoint3d> kept;
  for (int i = 0; i < 4000; ++i) {
    const CPoint3d p(coordinate(random), coordinate(random), coordinate(random) * 0.05);
    int expected = ScanFor(kept, p);
    if (expected == 0) {
      kept.push_back(p);
      expected = static_cast<int>(kept.size());
    }
    ASSERT_EQ(mesh.AddPoint(p), expected) << i;
  }
  EXPECT_EQ(mesh.PointCount(), static_cast<int>(kept.size()));
}

TEST(GeometryMesh, IndexAgreesWithALinearScanAtCellBorders)
{
  // Around origins of both signs and far out (where the tolerance is a few ulps), points step by
  // exact multiples and halves of the tolerance, so that neighbours land exactly at the tolerance,
  // just inside it and across every power-of-two cell border near them.
  const double origins[] = {0.0, -0.0160, 0.0320, -3.0, 1024.0, -1.0e6, 1.0e9, -4.0e12, 1.0e17};
  const double steps[] = {LengthTolerance, LengthTolerance / 2, 3 * LengthTolerance / 4};
  for (const double origin : origins) {
    for (const double step : steps) {
      CPolygonMesh mesh;
      std::vector<CPoint3d> kept;
      for (int i = -6; i <= 6; ++i) {
        for (int j = -2; j <= 2; ++j) {
          for (const double dz : {0.0, LengthTolerance, -0.0007}) {
            const CPoint3d p(origin + i * step, origin - j * step, -origin + dz);
            int expected = ScanFor(kept, p);
            if (expected == 0) {
              kept.push_back(p);
              expected = static_cast<int>(kept.size());
            }
            ASSERT_EQ(mesh.AddPoint(p), expected) << origin << ' ' << step << ' ' << i << ' ' << j << ' ' << dz;
          }
        }
      }
      // Probes between the kept points, including ones equal to none.
      for (int i = -30; i <= 30; ++i) {
        const CPoint3d q(origin + i * step * 0.37, origin + i * step * 0.21, -origin + i * 1e-5);
        ASSERT_EQ(mesh.FindPoint(q), ScanFor(kept, q)) << origin << ' ' << step << ' ' << i;
      }
    }
  }
}

TEST(GeometryMesh, IndexStaysExactWhenADenseRegionArrivesLate)
{
  // A sparse sheet first, then a patch some tolerances apart over many cells, which makes the
  // index rebuild itself mid-way with smaller blocks: old and new points keep their first index.
  CPolygonMesh mesh;
  std::vector<CPoint3d> kept;
  auto add = [&](const CPoint3d& p) {
    int expected = ScanFor(kept, p);
    if (expected == 0) {
      kept.push_back(p);
      expected = static_cast<int>(kept.size());
    }
    return mesh.AddPoint(p) == expected;
  };
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) ASSERT_TRUE(add(CPoint3d(i * 0.5, j * 0.5, 0.01 * i))) << i << ' ' << j;
  constexpr double dx = 7.3 * LengthTolerance, dy = 8.9 * LengthTolerance;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_TRUE(add(CPoint3d(3.0 + i * dx, 4.0 + j * dy, 0.03))) << i << ' ' << j;
  for (std::size_t k = 0; k < kept.size(); k += 7) ASSERT_EQ(mesh.FindPoint(kept[k]), ScanFor(kept, kept[k])) << k;
  EXPECT_EQ(mesh.PointCount(), static_cast<int>(kept.size()));
}

TEST(GeometryMesh, PolygonsByIndex)
{
  CPolygonMesh mesh;
  for (int i = 0; i < 4; ++i) mesh.AddPoint(CPoint3d(i, i * i, 0));
  const int tri[] = {1, -2, 3};
  const int bad[] = {1, 2, 5};
  const int zero[] = {1, 0, 2};
  const int quad[] = {1, 2, 3, -4};
  EXPECT_EQ(mesh.AddPolygon(3, tri), 1);
  EXPECT_EQ(mesh.AddPolygon(3, bad), 0);
  EXPECT_EQ(mesh.AddPolygon(3, zero), 0);
  EXPECT_EQ(mesh.AddPolygon(2, tri), 0);
  EXPECT_EQ(mesh.AddPolygon(3, nullptr), 0);
  EXPECT_EQ(mesh.PolygonCount(), 1);
  EXPECT_EQ(mesh.Indices().size(), 3u);
  EXPECT_EQ(mesh.AddPolygon(3, tri), 2);
  EXPECT_EQ(mesh.AddPolygon(4, quad), 3);
  EXPECT_EQ(mesh.PolygonPointCount(1), 3);
  EXPECT_EQ(mesh.PolygonPointCount(3), 4);
  EXPECT_EQ(mesh.PolygonPointCount(4), 0);
  EXPECT_EQ(mesh.PolygonPointCount(0), 0);
  EXPECT_EQ(mesh.PolygonPointIndex(1, 2), -2);
  EXPECT_EQ(mesh.PolygonPointIndex(3, 4), -4);
  EXPECT_EQ(mesh.PolygonPointIndex(3, 5), 0);
  ExpectXyz(mesh.PolygonPoint(1, 2), 1, 1, 0);
  ExpectXyz(mesh.PolygonPoint(3, 4), 3, 9, 0);
  ExpectXyz(mesh.Point(-3), 2, 4, 0);
  ExpectXyz(mesh.Point(0), 0, 0, 0);
  ExpectXyz(mesh.Point(-2147483647 - 1), 0, 0, 0);
  EXPECT_EQ(mesh.PolygonStarts(), (std::vector<int>{0, 3, 6}));
}

TEST(GeometryMesh, PolygonsByPoints)
{
  CPolygonMesh mesh;
  const CPoint3d square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  EXPECT_EQ(mesh.AddPolygonPoints(4, square), 1);
  const CPoint3d fan[] = {{0, 0, 0}, {1, 1, 0}, {1, 1.0004, 0}, {-1, 0, 0}};
  EXPECT_EQ(mesh.AddPolygonPoints(4, fan), 2);
  EXPECT_EQ(mesh.PointCount(), 5);
  EXPECT_EQ(mesh.PolygonPointIndex(2, 2), 3);
  EXPECT_EQ(mesh.PolygonPointIndex(2, 3), 3);
  const CPoint3d pair[] = {{5, 5, 5}, {6, 6, 6}};
  EXPECT_EQ(mesh.AddPolygonPoints(2, pair), 0);
  EXPECT_EQ(mesh.PointCount(), 7);
  EXPECT_EQ(mesh.PolygonCount(), 2);
}

TEST(GeometryMesh, OptionalArrays)
{
  CPolygonMesh plain;
  plain.SetNormal(1, CUnitVector3d(0, 0, 1));
  EXPECT_EQ(plain.Normals().size(), 1u);
  ExpectXyz(plain.Normal(1), 0, 0, 0);
  plain.SetFrontSTQ(7, CPoint3d(1, 2, 1));
  ExpectXyz(plain.FrontSTQ(1), 1, 2, 1);
  ExpectXyz(plain.FrontSTQ(-1), 1, 2, 1);
  ExpectXyz(plain.FrontSTQ(2), 0, 0, 0);

  CPolygonMesh mesh(CPolygonMesh::kFrontTextureCoords | CPolygonMesh::kNormals);
  mesh.Allocate(4, 2);
  EXPECT_EQ(mesh.PointCount(), 0);
  EXPECT_EQ(mesh.FrontSTQs().size(), 4u);
  EXPECT_EQ(mesh.Normals().size(), 4u);
  EXPECT_TRUE(mesh.BackSTQs().empty());
  mesh.SetFrontSTQ(-3, CPoint3d(0.5, 0.25, 1));
  EXPECT_EQ(mesh.FrontSTQs().size(), 4u);
  ExpectXyz(mesh.FrontSTQ(3), 0.5, 0.25, 1);
  mesh.SetNormal(2, CUnitVector3d(0, 1, 0));
  ExpectXyz(mesh.Normal(-2), 0, 1, 0);
  ExpectXyz(mesh.Normal(5), 0, 0, 0);
  mesh.SetBackSTQ(1, CPoint3d(1, 1, 1));
  ExpectXyz(mesh.BackSTQ(1), 1, 1, 1);
  mesh.Allocate(-5, -1);
  EXPECT_EQ(mesh.FrontSTQs().size(), 4u);
}

TEST(GeometryMesh, TransformMovesPointsAndNormals)
{
  CPolygonMesh mesh(CPolygonMesh::kNormals | CPolygonMesh::kFrontTextureCoords);
  mesh.AddPoint(CPoint3d(1, 0, 0));
  mesh.AddPoint(CPoint3d(0, 1, 0));
  mesh.SetNormal(1, CUnitVector3d(1, 1, 0));
  mesh.SetNormal(2, CUnitVector3d(0, 0, 1));
  mesh.SetFrontSTQ(1, CPoint3d(0.5, 0.5, 1));
  // Stretch x by 2, then move: the normal of the plane x + y = c turns toward y.
  const CTransformation3d t = CTransformation3d::Translation(CVector3d(10, 0, 0)) * CTransformation3d::Scaling(2, 1, 1);
  mesh.Transform(t);
  ExpectXyz(mesh.Point(1), 12, 0, 0);
  ExpectXyz(mesh.Point(2), 10, 1, 0);
  const CUnitVector3d n = mesh.Normal(1);
  EXPECT_NEAR(n.x * 2, n.y, 1e-12);
  EXPECT_NEAR(n.LengthSquared(), 1.0, 1e-12);
  ExpectXyz(mesh.Normal(2), 0, 0, 1);
  ExpectXyz(mesh.FrontSTQ(1), 0.5, 0.5, 1);
  // The point index follows the moved points.
  EXPECT_EQ(mesh.FindPoint(CPoint3d(12, 0, 0)), 1);
  EXPECT_EQ(mesh.FindPoint(CPoint3d(1, 0, 0)), 0);
  EXPECT_EQ(mesh.AddPoint(CPoint3d(10.0003, 1, 0)), 2);
}

TEST(GeometryMesh, CopiesKeepTheirOwnIndex)
{
  CPolygonMesh a;
  a.AddPoint(CPoint3d(1, 2, 3));
  CPolygonMesh b = a;
  EXPECT_EQ(b.AddPoint(CPoint3d(4, 5, 6)), 2);
  EXPECT_EQ(a.FindPoint(CPoint3d(4, 5, 6)), 0);
  EXPECT_EQ(b.FindPoint(CPoint3d(1, 2, 3.0005)), 1);
}

}  // namespace polygon_mesh_test
}  // namespace kestor::geometry
