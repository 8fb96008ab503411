// Model statistics walk each definition's content once, whatever the number of its placements:
// a definition of 10,000 edges placed 100 or 1,000 times costs about the same.
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ComponentStatistics.h"
#include "Edge.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A model whose root places one definition of `edges` edges `placements` times.
struct PlacedDefinition {
  PlacedDefinition(int64_t edges, int64_t placements) {
    SaveAndSuspendUndoRecording(saved, true);
    model = std::make_unique<CPlandrixModel>();
    CComponentDefinition* definition = model->CreateDefinitionNamed(u"Strip");
    CVertex* previous = new CVertex(kestor::geometry::CPoint3d(0, 0, 0));
    for (int64_t i = 1; i <= edges; ++i) {
      auto* next = new CVertex(kestor::geometry::CPoint3d(static_cast<double>(i), 0, 0));
      definition->Add(new CEdge(previous, next, false));
      previous = next;
    }
    for (int64_t i = 0; i < placements; ++i) model->GetRoot()->Add(definition->CreateInstance());
  }
  ~PlacedDefinition() {
    model.reset();
    RestoreUndoRecording(saved);
  }
  uint8_t saved = 0;
  std::unique_ptr<CPlandrixModel> model;
};

void BM_StatisticsOfPlacements(benchmark::State& state) {
  const PlacedDefinition placed(10000, state.range(0));
  for (auto _ : state) {
    CComponentStatistics statistics(true);
    statistics.Compute(placed.model->GetRoot(), true);
    benchmark::DoNotOptimize(statistics.GetCount(CComponentStatistics::kEdges, true));
  }
  state.counters["edges"] = static_cast<double>(10000 * state.range(0));
}
BENCHMARK(BM_StatisticsOfPlacements)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
