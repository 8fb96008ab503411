// The common part (code 1) of two overlapping boxes whose sides are m x m quad grids, the second
// box shifted by fractions of a cell so that its grid crosses the first one's everywhere. The
// argument is one box's face count. Time should grow with the face count alone.

#include "BoolSolid.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "PlandrixModel.h"
#include "Point3d.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace bench_boolean_detail {

using kestor::geometry::CPoint3d;

// The six m x m grids of the box from `corner` with sides of m units, into an empty component.
void GridBox(CComponent& component, int64_t m, const CPoint3d& corner) {
  std::vector<CPoint3d> points;
  std::map<std::tuple<int64_t, int64_t, int64_t>, int32_t> index;
  const auto at = [&](int64_t i, int64_t j, int64_t k) {
    auto [slot, added] = index.try_emplace({i, j, k}, static_cast<int32_t>(points.size()));
    if (added) points.emplace_back(corner.x + static_cast<double>(i), corner.y + static_cast<double>(j), corner.z + static_cast<double>(k));
    return slot->second;
  };
  std::vector<FaceBuildPolygon> polygons;
  polygons.reserve(static_cast<size_t>(6 * m * m));
  // Each side: the fixed axis and its value; corners wind outwards.
  for (int axis = 0; axis < 3; ++axis) {
    for (const int64_t level : {int64_t{0}, m}) {
      for (int64_t u = 0; u < m; ++u) {
        for (int64_t v = 0; v < m; ++v) {
          const auto point = [&](int64_t a, int64_t b) {
            int64_t c[3];
            c[axis] = level;
            c[(axis + 1) % 3] = a;
            c[(axis + 2) % 3] = b;
            return at(c[0], c[1], c[2]);
          };
          FaceBuildPolygon polygon;
          polygon.corners = {point(u, v), point(u + 1, v), point(u + 1, v + 1), point(u, v + 1)};
          if (level == 0) std::reverse(polygon.corners.begin(), polygon.corners.end());
          polygons.push_back(std::move(polygon));
        }
      }
    }
  }
  component.BuildFacesFromPoints(points, polygons, nullptr);
}

CComponentInstance* Place(CPlandrixModel& model, int64_t m, const CPoint3d& corner) {
  CComponentDefinition* definition = model.CreateDefinition(kestor::utils::kestor_ustring(u"Box"), 0);
  GridBox(*definition, m, corner);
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

// Both sizes in one run; on a shared machine the faster of two repetitions counts.
BENCHMARK(BM_BooleanBoxes)
    ->ArgName("faces")
    ->Arg(24576)
    ->Arg(98304)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace bench_boolean_detail
