// The bulk of a model file: a grid of unit quads as vertices, edges, edge uses, loops and faces.
// Measures building it, the validity pass over it (mode 0, as on every load) and the heap it
// takes per face.
#include "Edge.h"
#include "Face.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

#include <vector>

namespace {

struct Grid {
  // Stands in for the component that holds the edges and faces.
  CEntity owner;
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  std::vector<CFace*> faces;

  explicit Grid(int64_t n) {
    const auto side = static_cast<size_t>(n);
    vertices.reserve((side + 1) * (side + 1));
    edges.reserve(2 * side * (side + 1));
    faces.reserve(side * side);
  }

  // Horizontal edge (i, j) -> (i + 1, j) and vertical edge (i, j) -> (i, j + 1).
  void Build(int64_t n) {
    const int64_t m = n + 1;
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        vertices.push_back(new CVertex(kestor::geometry::CPoint3d(static_cast<double>(i), static_cast<double>(j), 0)));
      }
    }
    const auto V = [&](int64_t i, int64_t j) { return vertices[static_cast<size_t>(j * m + i)]; };
    std::vector<CEdge*> horizontal(static_cast<size_t>(n * m));
    std::vector<CEdge*> vertical(static_cast<size_t>(n * m));
    for (int64_t j = 0; j < m; ++j) {
      for (int64_t i = 0; i < n; ++i) {
        edges.push_back(horizontal[static_cast<size_t>(j * n + i)] = new CEdge(V(i, j), V(i + 1, j), false));
        edges.back()->SetParent(&owner);
      }
    }
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < m; ++i) {
        edges.push_back(vertical[static_cast<size_t>(j * m + i)] = new CEdge(V(i, j), V(i, j + 1), false));
        edges.back()->SetParent(&owner);
      }
    }
    const kestor::geometry::CPlane3d plane(0, 0, 1, 0);
    for (int64_t j = 0; j < n; ++j) {
      for (int64_t i = 0; i < n; ++i) {
        CEdge* quad[4] = {horizontal[static_cast<size_t>(j * n + i)], vertical[static_cast<size_t>(j * m + i + 1)],
                          horizontal[static_cast<size_t>((j + 1) * n + i)], vertical[static_cast<size_t>(j * m + i)]};
        faces.push_back(new CFace(4, quad, plane));
        faces.back()->SetParent(&owner);
      }
    }
  }

  ~Grid() {
    for (CFace* face : faces) face->Erase();
    for (CEdge* edge : edges) edge->Erase();  // the vertices go with their last edge
  }
};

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
    const size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    grid->Build(n);
    state.PauseTiming();
    bytesPerFace = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(n * n);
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
