// The face finder over a large drawing: an n x n grid of edges on the ground in a component, one
// search per edge in grid order, the faces found added to the component as they come. Each new
// face is placed among the coplanar faces around it, so the candidates must come from the box
// index rather than from a pass over the component.

#include "Component.h"
#include "Edge.h"
#include "Face.h"
#include "FaceFinder.h"
#include "GrowthRuns.h"
#include "Point3d.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace bench_face_finder_detail {

using kestor::geometry::CPoint3d;

struct EdgeGrid {
  explicit EdgeGrid(int64_t n) {
    SaveAndSuspendUndoRecording(saved, true);
    component = new CComponent;
    const int64_t m = n + 1;
    std::vector<CVertex*> vertices;
    vertices.reserve(static_cast<size_t>(m * m));
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        vertices.push_back(new CVertex(CPoint3d(static_cast<double>(i), static_cast<double>(j), 0)));
      }
    }
    const auto at = [&](int64_t i, int64_t j) { return vertices[static_cast<size_t>(j * m + i)]; };
    edges.reserve(static_cast<size_t>(2 * n * m));
    // Row by row: the edge to the right of each vertex, then the edge above it.
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        if (i < n) edges.push_back(new CEdge(at(i, j), at(i + 1, j), false));
        if (j < n) edges.push_back(new CEdge(at(i, j), at(i, j + 1), false));
      }
    }
    for (CEdge* edge : edges) component->AddEntity(edge);
  }
  ~EdgeGrid() {
    component->Erase();
    RestoreUndoRecording(saved);
  }
  uint8_t saved = 0;
  CComponent* component = nullptr;
  std::vector<CEdge*> edges;
};

void BM_FaceFinderGrid(benchmark::State& state) {
  const int64_t n = state.range(0);
  int64_t made = 0;
  uint64_t choices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<EdgeGrid>(n);
    state.ResumeTiming();
    CFaceFinder finder(grid->component);
    int32_t added = 0;
    for (CEdge* edge : grid->edges) {
      finder.FindFaces(edge, false);
      for (; added < finder.GetFaceCount(); ++added) grid->component->AddEntity(finder.GetFace(added));
    }
    state.PauseTiming();
    made = added;
    choices = finder.GetJunctionChoiceCount();
    grid.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(made);
  state.counters["choices"] = static_cast<double>(choices);
}
// 250k and 1M faces.
BENCHMARK(BM_FaceFinderGrid)->Apply([](benchmark::internal::Benchmark* bench) { TwoSizesFastestOfThree(bench, 500, 1000); });

}  // namespace bench_face_finder_detail
