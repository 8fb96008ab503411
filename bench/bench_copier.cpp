// Copying an n x n grid of quads through the archive: every face, loop, edge use, edge and vertex
// written once and read back, the copy map filled. Time should grow with the face count alone.
//
// The benchmark programs link the layers below the editing layer; the copier is compiled in here.
#include "../model/editing/Copier.cpp"

#include "QuadGrid.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace bench_copier {

void BM_CopierGrid(benchmark::State& state) {
  DisableUndoRecording();
  const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
  QuadGrid grid(n);
  grid.Build(n);
  for (auto _ : state) {
    std::vector<CEntity*> list(grid.faces.begin(), grid.faces.end());
    CCopier copier(nullptr);
    benchmark::DoNotOptimize(copier.CopyEntities(list));
    state.PauseTiming();
    // The copies' edges go with their faces' loops; the vertices with their last edge.
    CEntitySet related;
    for (CEntity* copy : list) copy->GatherRelated(related);
    std::vector<CEntity*> edges;
    for (CEntity* entity : related) {
      if (entity->GetClassId() == kClassEdge) edges.push_back(entity);
    }
    for (CEntity* entity : list) entity->Erase();
    for (CEntity* edge : edges) edge->Erase();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_CopierGrid)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace bench_copier
