// The merge controller over large new geometry merged into an empty component: an n x n quad grid
// handed over as explode hands it (shared vertices, edges and faces), and n x n separate squares
// whose corners join four into one and whose duplicate edges fold.

#include "Component.h"
#include "Edge.h"
#include "EntitySet.h"
#include "Face.h"
#include "GrowthRuns.h"
#include "MergeController.h"
#include "Point3d.h"
#include "QuadGrid.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace bench_merge_detail {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

struct MergeInput {
  MergeInput() {
    SaveAndSuspendUndoRecording(saved, true);
    component = new CComponent;
  }
  ~MergeInput() {
    component->Erase();
    RestoreUndoRecording(saved);
  }
  void Add(CDrawingElement* element) {
    component->AddEntity(element);
    entities.Insert(element);
  }
  uint8_t saved = 0;
  CComponent* component = nullptr;
  CEntitySet entities;
};

size_t CountFaces(CComponent& component) {
  size_t faces = 0;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == kClassFace) ++faces;
  }
  return faces;
}

std::unique_ptr<MergeInput> Grid(int64_t n) {
  auto input = std::make_unique<MergeInput>();
  QuadGrid grid(n);
  grid.Build(n);
  for (CEdge* edge : grid.edges) input->Add(edge);
  for (CFace* face : grid.faces) input->Add(face);
  for (CVertex* vertex : grid.vertices) input->entities.Insert(vertex);
  grid.Release();
  return input;
}

std::unique_ptr<MergeInput> SeparateSquares(int64_t n) {
  auto input = std::make_unique<MergeInput>();
  const CPlane3d plane(0, 0, 1, 0);
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < n; ++i) {
      const auto x = static_cast<double>(i);
      const auto y = static_cast<double>(j);
      CVertex* corners[4] = {new CVertex(CPoint3d(x, y, 0)), new CVertex(CPoint3d(x + 1, y, 0)),
                             new CVertex(CPoint3d(x + 1, y + 1, 0)), new CVertex(CPoint3d(x, y + 1, 0))};
      CEdge* ring[4];
      for (int k = 0; k < 4; ++k) {
        ring[k] = new CEdge(corners[k], corners[(k + 1) % 4], false);
        input->Add(ring[k]);
        input->entities.Insert(corners[k]);
      }
      input->Add(new CFace(4, ring, plane));
    }
  }
  return input;
}

template <std::unique_ptr<MergeInput> (*Make)(int64_t)>
void RunMerge(benchmark::State& state) {
  const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<MergeInput> input = Make(n);
    state.ResumeTiming();
    {
      CMergeController controller(input->component, &input->entities);
      benchmark::DoNotOptimize(controller.Merge(false, false, true, nullptr));
    }
    state.PauseTiming();
    faces = CountFaces(*input->component);
    input.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

void BM_MergeGrid(benchmark::State& state) { RunMerge<&Grid>(state); }
void BM_MergeSeparateSquares(benchmark::State& state) { RunMerge<&SeparateSquares>(state); }

BENCHMARK(BM_MergeGrid)->Apply(QuarterAndMillionFaces);

// The grid with the edges between quads first, quad by quad in rows (each quad's left edge, then
// its lower edge), so that merging them in that order grows one face by a quad at a time whose
// staircase border runs across the whole grid.
std::unique_ptr<MergeInput> GrowingFaceGrid(int64_t n) {
  auto input = std::make_unique<MergeInput>();
  QuadGrid grid(n);
  grid.Build(n);
  const int64_t m = n + 1;
  const auto horizontal = [&](int64_t i, int64_t j) { return grid.edges[static_cast<size_t>(j * n + i)]; };
  const auto vertical = [&](int64_t i, int64_t j) { return grid.edges[static_cast<size_t>(n * m + j * m + i)]; };
  CEntitySet added;
  const auto add = [&](CEdge* edge) {
    if (added.Insert(edge)) input->Add(edge);
  };
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < n; ++i) {
      if (i > 0) add(vertical(i, j));
      if (j > 0) add(horizontal(i, j));
    }
  }
  for (CEdge* edge : grid.edges) add(edge);
  for (CFace* face : grid.faces) input->Add(face);
  for (CVertex* vertex : grid.vertices) input->entities.Insert(vertex);
  grid.Release();
  return input;
}

// A component's coplanar faces merged (the model's repair): an n x n grid of quads in one plane
// becomes one face, its merged face growing by a quad at a time.
void BM_MergeCoplanarGrid(benchmark::State& state) {
  const auto n = static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<MergeInput> input = GrowingFaceGrid(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(input->component->MergeCoplanarFaces(false, false));
    state.PauseTiming();
    faces = CountFaces(*input->component);
    input.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_MergeCoplanarGrid)->ArgName("faces")->Apply([](benchmark::internal::Benchmark* bench) {
  TwoSizesFastestOfThree(bench, 10000, 40000);
});
BENCHMARK(BM_MergeSeparateSquares)->ArgName("faces")->Apply([](benchmark::internal::Benchmark* bench) {
  TwoSizesFastestOfThree(bench, 62500, 250000);
});

}  // namespace bench_merge_detail
