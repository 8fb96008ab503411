// The validity pass runs over every vertex and edge on every load; a vertex where many edges meet
// (the centre of a fan, a point cloud hub) must cost its degree, not its degree squared.
#include "Edge.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Fan {
  explicit Fan(int64_t spokes) {
    SaveAndSuspendUndoRecording(saved, true);
    centre = new CVertex(kestor::geometry::CPoint3d(0, 0, 0));
    for (int64_t i = 0; i < spokes; ++i) {
      const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(spokes);
      auto* rim = new CVertex(kestor::geometry::CPoint3d(std::cos(angle), std::sin(angle), 0));
      edges.push_back(new CEdge(centre, rim, false));
    }
  }
  ~Fan() {
    for (CEdge* edge : edges) edge->Erase();
    RestoreUndoRecording(saved);
  }
  uint8_t saved = 0;
  CVertex* centre = nullptr;
  std::vector<CEdge*> edges;
};

// The vertex check alone (its duplicate test included).
void BM_CheckHubVertex(benchmark::State& state) {
  Fan fan(state.range(0));
  SetValiditySkipped(false);
  for (auto _ : state) {
    ValidityCache cache;
    benchmark::DoNotOptimize(fan.centre->CheckValidity(kValidityReport, &cache));
  }
  SetValiditySkipped(true);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckHubVertex)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN);

// Every edge of the fan, as the model check runs them: each asks the hub for an edge to the same
// vertex pair.
void BM_CheckHubEdges(benchmark::State& state) {
  Fan fan(state.range(0));
  SetValiditySkipped(false);
  for (auto _ : state) {
    ValidityCache cache;
    for (CEdge* edge : fan.edges) benchmark::DoNotOptimize(edge->CheckValidity(kValidityReport, &cache));
  }
  SetValiditySkipped(true);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CheckHubEdges)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN);

}  // namespace
