/*
 * Times 3D transformations applied to a large point array, composed and inverted, and inverted as
 * a general 4x4 matrix. All of these start from one shared placement, a rotation multiplied by a
 * uniform scaling. Inputs are built before the timed loops, so that only the operation itself is
 * measured.
 */
#include "Matrix4x4.h"
#include "Transformation3d.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace {

namespace kg = kestor::geometry;

kg::CTransformation3d Placement()
{
  return kg::CTransformation3d::Rotation(kg::CPoint3d(1, 2, 3), kg::CUnitVector3d(1, 1, 1), 0.7) *
         kg::CTransformation3d::Scaling(2, 2, 2);
}

std::vector<kg::CPoint3d> MakePoints(std::size_t n)
{
  std::vector<kg::CPoint3d> points(n);
  for (std::size_t i = 0; i < n; ++i) points[i] = {i * 0.5, i * 0.25, i * 0.125};
  return points;
}

// A million vertices placed by a component instance.
void BM_TransformPoints(benchmark::State& state)
{
  const kg::CTransformation3d x = Placement();
  std::vector<kg::CPoint3d> points = MakePoints(1000000);
  for (auto _ : state) {
    for (kg::CPoint3d& p : points) x.TransformPoint(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
}
BENCHMARK(BM_TransformPoints);

void BM_ComposeAndInvert(benchmark::State& state)
{
  const kg::CTransformation3d a = Placement();
  const kg::CTransformation3d b = kg::CTransformation3d::Translation(kg::CVector3d(4, 5, 6));
  for (auto _ : state) {
    // Invert changes c in place, so each pass composes a fresh c and leaves a and b as they were.
    kg::CTransformation3d c = a * b;
    c.Invert();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_ComposeAndInvert);

void BM_Matrix4x4Inverse(benchmark::State& state)
{
  const kg::CMatrix4x4 m = Placement().ToMatrix4x4();
  kg::CMatrix4x4 out;
  for (auto _ : state) {
    // Both the returned value and the filled matrix are consumed, which keeps the compiler from
    // dropping either part of the work.
    benchmark::DoNotOptimize(m.Inverse(out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Matrix4x4Inverse);

}  // namespace
