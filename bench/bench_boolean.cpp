// The common part (code 1) of two overlapping boxes whose sides are m x m quad grids, the second
// box shifted by fractions of a cell so that its grid crosses the first one's everywhere. The
// argument is one box's face count. Time should grow with the face count alone.

#include "BoolSolid.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "GridBox.h"
#include "GrowthRuns.h"
#include "PlandrixModel.h"
#include "Point3d.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench_boolean_detail {

using kestor::geometry::CPoint3d;

CComponentInstance* Place(CPlandrixModel& model, int64_t m, const CPoint3d& corner) {
  CComponentDefinition* definition = model.CreateDefinition(kestor::utils::kestor_ustring(u"Box"), 0);
  BuildGridBox(*definition, m, corner);
  CComponentInstance* instance = definition->CreateInstance();
  dynamic_cast<CComponent*>(model.GetRootComponent())->AddEntity(instance);
  return instance;
}

void BM_BooleanBoxes(benchmark::State& state) {
  UndoRecordingSuspendScope quiet;
  const auto m = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)) / 6.0)));
  const double half = static_cast<double>(m) / 2;
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* model = new CPlandrixModel(false);
    SetActiveModel(model);
    CComponentInstance* a = Place(*model, m, CPoint3d(0, 0, 0));
    CComponentInstance* b = Place(*model, m, CPoint3d(half + 0.25, half / 2 + 0.375, half / 2 + 0.3125));
    state.ResumeTiming();
    CBoolSolid boolean;
    CComponentInstance* result = boolean.Run(*model, kestor::utils::kestor_ustring(u"Result"), {a, b}, 1, nullptr);
    state.PauseTiming();
    faces = result != nullptr ? static_cast<size_t>(result->GetDefinition()->GetEntityCount()) : 0;
    SetActiveModel(nullptr);
    model->Release();
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(faces);
}

BENCHMARK(BM_BooleanBoxes)->ArgName("faces")->Apply([](benchmark::internal::Benchmark* bench) {
  TwoSizesFastestOfThree(bench, 24576, 98304);
});

}  // namespace bench_boolean_detail
