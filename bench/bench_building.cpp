// A polygon mesh built into an empty component: an n x n grid of quads whose every point is found
// or made as a vertex and every edge is shared by the quads on both sides.

#include "Component.h"
#include "GeometryBuilding.h"
#include "OrderedSet.h"
#include "PolygonMesh.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace bench_building_detail {

using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;

CPolygonMesh GridMesh(int64_t n) {
  CPolygonMesh mesh;
  mesh.Allocate(static_cast<int>((n + 1) * (n + 1)), static_cast<int>(n * n));
  for (int64_t y = 0; y <= n; ++y) {
    for (int64_t x = 0; x <= n; ++x) mesh.AddPoint(CPoint3d(static_cast<double>(x), static_cast<double>(y), 0));
  }
  for (int64_t y = 0; y < n; ++y) {
    for (int64_t x = 0; x < n; ++x) {
      const auto a = static_cast<int>(y * (n + 1) + x + 1);
      const int quad[4] = {a, a + 1, a + static_cast<int>(n) + 2, a + static_cast<int>(n) + 1};
      mesh.AddPolygon(4, quad);
    }
  }
  return mesh;
}

void BM_AddPolygonMeshGrid(benchmark::State& state) {
  const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
  const CPolygonMesh mesh = GridMesh(n);
  uint8_t saved = 0;
  SaveAndSuspendUndoRecording(saved, true);
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto component = std::make_unique<CComponent>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(AddPolygonMeshToComponent(mesh, component.get(), 0, nullptr, nullptr));
    state.PauseTiming();
    faces = 0;
    for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++faces;
    }
    component.reset();
    state.ResumeTiming();
  }
  RestoreUndoRecording(saved);
  state.counters["faces"] = static_cast<double>(faces);
}

// Both sizes in one run; on a shared machine the faster of two repetitions counts.
BENCHMARK(BM_AddPolygonMeshGrid)
    ->ArgName("faces")
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace bench_building_detail
