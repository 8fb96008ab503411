// Definitions by the thousand: a definition list filled one definition at a time (as a save-as
// lends a definition's nested definitions to its temporary model), and placements nested deep,
// each level built on the one below, as a caller builds them from the bottom up. Both cost the
// definition count, not its square or cube.
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "GrowthRuns.h"
#include "Transformation3d.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench_definitions_detail {

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

// Two sizes, the fastest of five runs each: the figures are a few milliseconds, which a loaded
// machine scatters upwards.
void TwoSizesFastestOfFive(benchmark::internal::Benchmark* bench, int64_t small, int64_t large) {
  bench->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
  bench->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Level 0 holds a square of edges; every level above places the level below, turned a little
// and moved, beside an edge of its own. The box of each level is asked as it is finished, and
// the top level's box in its axes at the end.
void BM_NestedPlacementsBottomUp(benchmark::State& state) {
  const auto levels = static_cast<size_t>(state.range(0));
  double width = 0;
  for (auto _ : state) {
    UndoRecordingSuspendScope quiet;
    auto* root = new CComponent;
    CDefinitionList& list = *root->GetDefinitionList();
    std::vector<CComponentDefinition*> definitions;
    auto* bottom = new CComponentDefinition;
    list.Add(bottom);
    CVertex* corners[4] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)),
                           new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(0, 1, 0))};
    for (int k = 0; k < 4; ++k) bottom->Add(new CEdge(corners[k], corners[(k + 1) % 4], false));
    CComponentDefinition* below = bottom;
    const CTransformation3d step =
        CTransformation3d::Translation(CVector3d(0.5, 0, 0.25)) * CTransformation3d::Rotation(CPoint3d(), kestor::geometry::CUnitVector3d(0, 0, 1), 0.01);
    for (size_t level = 1; level < levels; ++level) {
      auto* definition = new CComponentDefinition;
      list.Add(definition);
      const auto z = static_cast<double>(level);
      definition->Add(new CEdge(new CVertex(CPoint3d(0, 0, z)), new CVertex(CPoint3d(0, 0, z + 1)), false));
      auto* instance = new CComponentInstance;
      instance->SetTransform(step);
      below->AddInstance(instance);
      definition->Add(instance);
      benchmark::DoNotOptimize(definition->GetBounds());
      below = definition;
    }
    auto* top = new CComponentInstance;
    below->AddInstance(top);
    root->Add(top);
    const auto& box = root->GetBounds();
    width = box.xmax - box.xmin;
    // Drawing the top level asks its box in its axes, which walks every level once.
    benchmark::DoNotOptimize(below->GetAxesBounds());
    state.PauseTiming();
    root->Erase();
    state.ResumeTiming();
  }
  state.counters["levels"] = static_cast<double>(levels);
  state.counters["width"] = width;
}
BENCHMARK(BM_NestedPlacementsBottomUp)->ArgName("levels")->Apply([](benchmark::internal::Benchmark* bench) {
  TwoSizesFastestOfFive(bench, 1000, 4000);
});

}  // namespace bench_definitions_detail
