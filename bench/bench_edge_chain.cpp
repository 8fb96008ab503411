// Edge chains over long runs: ordering an open polyline whose edges come in shuffled order, and
// adding the edges of a loop in loop order when the chain wraps around the loop's first edge
// (everything but one edge in the middle: the second half goes in front of the first).

#include "EdgeChain.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Point3d.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace bench_edge_chain_detail {

using kestor::geometry::CPoint3d;

// n edges through n + 1 vertices (open) or n vertices (a closed circle), made in the given order
// so that their addresses, and with them the entity set's order, follow it.
struct EdgeRun {
  EdgeRun(int64_t n, bool closed, bool shuffled) {
    SaveAndSuspendUndoRecording(saved, true);
    const int64_t vertexCount = closed ? n : n + 1;
    for (int64_t i = 0; i < vertexCount; ++i) {
      const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
      vertices.push_back(closed ? new CVertex(CPoint3d(1000 * std::cos(a), 1000 * std::sin(a), 0))
                                : new CVertex(CPoint3d(static_cast<double>(i), static_cast<double>(i % 2), 0)));
    }
    std::vector<int64_t> order(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    edges.resize(static_cast<size_t>(n));
    for (int64_t i : order) {
      edges[static_cast<size_t>(i)] = new CEdge(vertices[static_cast<size_t>(i)],
                                                vertices[static_cast<size_t>((i + 1) % vertexCount)], false);
    }
  }
  ~EdgeRun() {
    for (CEdge* edge : edges) edge->Erase();  // the vertices go with their last edge
    RestoreUndoRecording(saved);
  }
  uint8_t saved = 0;
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
};

void BM_EdgeChainFromSet(benchmark::State& state) {
  const int64_t n = state.range(0);
  EdgeRun run(n, false, true);
  CEntitySet set;
  for (CEdge* edge : run.edges) set.Insert(edge);
  for (auto _ : state) {
    CEdgeChain chain;
    benchmark::DoNotOptimize(chain.InitFromEdgeSet(set));
    if (chain.GetCount() != n) state.SkipWithError("not one run");
  }
  state.counters["edges"] = static_cast<double>(n);
}

void BM_EdgeChainAddEdge(benchmark::State& state) {
  const int64_t n = state.range(0);
  EdgeRun run(n, true, false);
  const size_t skipped = static_cast<size_t>(n / 2);
  for (auto _ : state) {
    CEdgeChain chain(static_cast<int32_t>(n));
    for (size_t i = 0; i < run.edges.size(); ++i) {
      if (i != skipped) chain.AddEdge(run.edges[i]);
    }
    benchmark::DoNotOptimize(chain.GetEdges());
    if (!chain.IsConnected()) state.SkipWithError("the wrapped run is not connected");
  }
  state.counters["edges"] = static_cast<double>(n);
}

// 25k and 100k edges in one run; on a shared machine the fastest of three repetitions counts.
BENCHMARK(BM_EdgeChainFromSet)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
BENCHMARK(BM_EdgeChainAddEdge)
    ->Arg(25000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace bench_edge_chain_detail
