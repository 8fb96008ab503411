// The bulk of a model file: a grid of unit quads as vertices, edges, edge uses, loops and faces.
// Measures building it, the validity pass over it (mode 0, as on every load) and the heap it
// takes per face.
#include "QuadGrid.h"
#include "SlabPool.h"
#include "UndoRecording.h"
#include "Validity.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include <vector>

namespace {

using Grid = QuadGrid;

struct NoUndo {
  NoUndo() { SaveAndSuspendUndoRecording(saved, true); }
  ~NoUndo() { RestoreUndoRecording(saved); }
  uint8_t saved = 0;
};

// 250k and 1M faces. On a shared machine the fastest of a few repetitions is the figure to
// compare between the sizes.
void Sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
  bench->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

void BM_BuildQuadGrid(benchmark::State& state) {
  NoUndo noUndo;
  const int64_t n = state.range(0);
  double bytesPerFace = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<Grid>(n);
    // The slab pools' arenas are mapped apart from the heap: counted beside it.
    const double before = static_cast<double>(mallinfo2().uordblks + kestor::mfc::CSlabPool::GetArenaBytesOfAllPools());
    state.ResumeTiming();
    grid->Build(n);
    state.PauseTiming();
    bytesPerFace = (static_cast<double>(mallinfo2().uordblks + kestor::mfc::CSlabPool::GetArenaBytesOfAllPools()) - before) /
                   static_cast<double>(n * n);
    grid.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_face"] = bytesPerFace;
  state.counters["faces"] = static_cast<double>(n * n);
}
BENCHMARK(BM_BuildQuadGrid)->Apply(Sizes);

void BM_CheckQuadGrid(benchmark::State& state) {
  NoUndo noUndo;
  const int64_t n = state.range(0);
  Grid grid(n);
  grid.Build(n);
  SetValiditySkipped(false);
  for (auto _ : state) {
    ValidityCache cache;
    int32_t worst = kValid;
    for (CFace* face : grid.faces) worst = CombineValidityResults(worst, face->CheckValidity(kValidityReport, &cache));
    for (CEdge* edge : grid.edges) worst = CombineValidityResults(worst, edge->CheckValidity(kValidityReport, &cache));
    if (worst != kValid) {
      state.SkipWithError(GetValidityProblems().ToUtf8().substr(0, 200).c_str());
      break;
    }
  }
  SetValiditySkipped(true);
  state.counters["faces"] = static_cast<double>(n * n);
}
BENCHMARK(BM_CheckQuadGrid)->Apply(Sizes);

}  // namespace
