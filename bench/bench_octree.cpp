// Finding or adding the vertex at a point: the point octree (hashed cells) and the split-cell
// vertex octree, each on a random cloud, a sorted diagonal run and a lattice in row order. Every
// point is inserted, then found again; the cost per point should not depend on the order.
#include "Octree.h"
#include "SplitOctree.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace bench_octree {

using kestor::geometry::CPoint3d;

enum class Shape { kRandom, kSorted, kGrid };

// Returns exactly `count` points, all distinct in the sorted and lattice shapes; a count of zero
// gives an empty vector.
std::vector<CPoint3d> Points(Shape shape, int64_t count) {
  std::vector<CPoint3d> points;
  points.reserve(static_cast<size_t>(count));
  if (shape == Shape::kRandom) {
    // The fixed seed gives both trees the same cloud on every call, so their timings can be
    // compared.
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
    for (int64_t i = 0; i < count; ++i) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  } else if (shape == Shape::kSorted) {
    for (int64_t i = 0; i < count; ++i) {
      // Steps of 0.01 along x = y = z: 100000 points end at 999.99, 400000 at 3999.99.
      const double t = static_cast<double>(i) * 0.01;
      points.emplace_back(t, t, t);
    }
  } else {
    // Rounding up keeps the lattice close to square, with a last row that may be partly filled:
    // 100000 points give side 317, and the last point, i = 99999, lands at (144, 315).
    const auto side = static_cast<int64_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int64_t i = 0; i < count; ++i) {
      points.emplace_back(static_cast<double>(i % side), static_cast<double>(i / side), 0.0);
    }
  }
  return points;
}

void PointOctree(benchmark::State& state, Shape shape) {
  DisableUndoRecording();
  const std::vector<CPoint3d> points = Points(shape, state.range(0));
  for (auto _ : state) {
    // A fresh tree for each iteration, so that the first loop below starts from an empty one.
    COctree octree;
    for (const CPoint3d& p : points) benchmark::DoNotOptimize(octree.FindOrAddVertex(p));
    for (const CPoint3d& p : points) benchmark::DoNotOptimize(octree.FindVertex(p));
    // Clearing is kept off the clock; the destructor still runs after timing resumes, but on a
    // cleared tree.
    state.PauseTiming();
    octree.Clear(true);
    state.ResumeTiming();
  }
  // A point counts once though it is both inserted and looked up, so the rate is for the pair of
  // calls.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["bytes_per_node"] = static_cast<double>(sizeof(COctree::Node));
}

void VertexOctree(benchmark::State& state, Shape shape) {
  DisableUndoRecording();
  const std::vector<CPoint3d> points = Points(shape, state.range(0));
  std::vector<CVertex*> vertices;
  vertices.reserve(points.size());
  // Made once, outside the timing, and reused by every iteration's tree.
  for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
  using Tree = kestor::geometry::Octree<CVertex*, CDrawingElement*>;
  for (auto _ : state) {
    // Held by pointer so that the tree can be destroyed by reset() while the clock is paused.
    auto tree = std::make_unique<Tree>();
    for (CVertex* v : vertices) benchmark::DoNotOptimize(tree->Insert(v));
    // Found again: each insertion answers the stored vertex.
    for (CVertex* v : vertices) benchmark::DoNotOptimize(tree->Insert(v));
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  // Only after the last tree is gone, since the trees were given these same pointers.
  for (CVertex* v : vertices) v->Erase();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Node size plus eight vertex pointers, 64 bytes where a pointer takes 8; a compile-time figure,
  // the same for every shape and count.
  state.counters["bytes_per_node"] =
      static_cast<double>(sizeof(kestor::geometry::OctreeNode<CVertex*, CDrawingElement*>) + 8 * sizeof(CVertex*));
}

void BM_PointOctreeRandom(benchmark::State& state) { PointOctree(state, Shape::kRandom); }
void BM_PointOctreeSorted(benchmark::State& state) { PointOctree(state, Shape::kSorted); }
void BM_PointOctreeGrid(benchmark::State& state) { PointOctree(state, Shape::kGrid); }
void BM_VertexOctreeRandom(benchmark::State& state) { VertexOctree(state, Shape::kRandom); }
void BM_VertexOctreeSorted(benchmark::State& state) { VertexOctree(state, Shape::kSorted); }
void BM_VertexOctreeGrid(benchmark::State& state) { VertexOctree(state, Shape::kGrid); }

// The sizes are four times apart, so a constant cost per point shows as about four times the time.
BENCHMARK(BM_PointOctreeRandom)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointOctreeSorted)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointOctreeGrid)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexOctreeRandom)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexOctreeSorted)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexOctreeGrid)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace bench_octree
