// Finding or adding the vertex at a point, for clouds of points up to a million, and the chain that a
// sorted run of points makes.
#include "Octree.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using kestor::geometry::CPoint3d;

std::vector<CPoint3d> Cloud(int64_t count) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  std::vector<CPoint3d> points;
  points.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
  return points;
}

void BM_OctreeFindOrAddCloud(benchmark::State& state) {
  DisableUndoRecording();
  const std::vector<CPoint3d> points = Cloud(state.range(0));
  for (auto _ : state) {
    COctree octree;
    for (const CPoint3d& p : points) benchmark::DoNotOptimize(octree.FindOrAddVertex(p));
    // Every point found again.
    for (const CPoint3d& p : points) benchmark::DoNotOptimize(octree.FindVertex(p));
    state.PauseTiming();
    octree.Clear(true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
  state.counters["bytes_per_node"] = static_cast<double>(sizeof(COctree::Node));
}
BENCHMARK(BM_OctreeFindOrAddCloud)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Each point above the last on every axis: the tree is one chain, walked without recursion.
void BM_OctreeSortedChain(benchmark::State& state) {
  DisableUndoRecording();
  for (auto _ : state) {
    COctree octree;
    for (int64_t i = 0; i < state.range(0); ++i) {
      const double t = static_cast<double>(i) * 0.01;
      benchmark::DoNotOptimize(octree.FindOrAddVertex(CPoint3d(t, t, t)));
    }
    state.PauseTiming();
    octree.Clear(true);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OctreeSortedChain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
