// PDEntitiesFill through the shared library on an n x n grid of unit quads, each square given
// twice (the second time clockwise), welded: the duplicate of every square must be found by its
// key without a pass over the faces made. Beside it, in the same run, the baseline: the same grid
// built directly with the core builders in a model's root component of this program's copy of the layers
// (corners welded through the point octree, each loop edge found between its vertices or made,
// one face per square). Only the fill and the build are timed; undo recording is off in both, as
// after PDInitialize.
//
// Counters: faces made, heap bytes per input face held by the geometry input.
#include "Component.h"
#include "Edge.h"
#include "Face.h"
#include "Octree.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"
#include "Vertex.h"
#include "plandrix/PlandrixAPI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace entities_fill_bench {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

// The shared library, opened once, and the functions the benchmark calls.
class Api {
 public:
  static const Api& Get() {
    static const Api api;
    return api;
  }
  void* const handle = dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#define PD_FILL_BENCH_FN(name) decltype(&name) name##_ = Find<decltype(&name)>(#name)
  PD_FILL_BENCH_FN(PDInitialize);
  PD_FILL_BENCH_FN(PDModelCreate);
  PD_FILL_BENCH_FN(PDModelRelease);
  PD_FILL_BENCH_FN(PDModelGetEntities);
  PD_FILL_BENCH_FN(PDGeometryInputCreate);
  PD_FILL_BENCH_FN(PDGeometryInputRelease);
  PD_FILL_BENCH_FN(PDGeometryInputSetVertices);
  PD_FILL_BENCH_FN(PDGeometryInputAddFace);
  PD_FILL_BENCH_FN(PDLoopInputCreate);
  PD_FILL_BENCH_FN(PDLoopInputAddVertexIndex);
  PD_FILL_BENCH_FN(PDEntitiesFill);
#undef PD_FILL_BENCH_FN

 private:
  Api() { PDInitialize_(); }
  template <class F>
  F Find(const char* name) {
    if (handle == nullptr) throw std::runtime_error("the model library does not load");
    auto* function = reinterpret_cast<F>(dlsym(handle, name));
    if (function == nullptr) throw std::runtime_error(std::string("not exported: ") + name);
    return function;
  }
};

double HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Each square's own four corners, counter-clockwise, then the same four points again.
std::vector<PDPoint3D> Corners(int64_t n) {
  std::vector<PDPoint3D> points;
  points.reserve(static_cast<size_t>(8 * n * n));
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < n; ++i) {
      const auto x = static_cast<double>(i), y = static_cast<double>(j);
      for (int copy = 0; copy < 2; ++copy) {
        points.push_back({x, y, 0});
        points.push_back({x + 1, y, 0});
        points.push_back({x + 1, y + 1, 0});
        points.push_back({x, y + 1, 0});
      }
    }
  }
  return points;
}

PDGeometryInputRef GridInput(const std::vector<PDPoint3D>& points) {
  const Api& api = Api::Get();
  PDGeometryInputRef input{nullptr};
  api.PDGeometryInputCreate_(&input);
  api.PDGeometryInputSetVertices_(input, points.size(), points.data());
  static constexpr size_t kOrder[2][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}};
  for (size_t first = 0; first < points.size(); first += 8) {
    for (const auto& order : kOrder) {
      PDLoopInputRef loop{nullptr};
      api.PDLoopInputCreate_(&loop);
      for (size_t k : order) api.PDLoopInputAddVertexIndex_(loop, first + k);
      if (api.PDGeometryInputAddFace_(input, &loop, nullptr) != PD_ERROR_NONE) throw std::runtime_error("face refused");
    }
  }
  return input;
}

int64_t Side(const benchmark::State& state) {
  return static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
}

size_t CountFaces(const CComponent& component) {
  std::vector<CDrawingElement*> live;
  component.GetEntities().CopyTo(live);
  return static_cast<size_t>(std::count_if(live.begin(), live.end(), [](const CDrawingElement* e) {
    return e->GetClassId() == kClassFace;
  }));
}

void EntitiesFill(benchmark::State& state) {
  const Api& api = Api::Get();
  const std::vector<PDPoint3D> points = Corners(Side(state));
  const double heapBefore = HeapInUse();
  PDGeometryInputRef input = GridInput(points);
  const double inputBytes = HeapInUse() - heapBefore;
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PDModelRef model{nullptr};
    PDEntitiesRef entities{nullptr};
    api.PDModelCreate_(&model);
    api.PDModelGetEntities_(model, &entities);
    state.ResumeTiming();
    if (api.PDEntitiesFill_(entities, input, true) != PD_ERROR_NONE) throw std::runtime_error("fill failed");
    state.PauseTiming();
    faces = CountFaces(*static_cast<CComponent*>(static_cast<CEntity*>(entities.ptr)));
    api.PDModelRelease_(&model);
    state.ResumeTiming();
  }
  api.PDGeometryInputRelease_(&input);
  state.counters["faces"] = static_cast<double>(faces);
  state.counters["input_bytes_per_face"] = inputBytes / static_cast<double>(points.size() / 4);
}

// The baseline's work, on its own for instruction counts (callgrind --toggle-collect).
[[gnu::noinline]] void BuildGrid(const std::vector<PDPoint3D>& points, CComponent& component) {
  const CPlane3d plane(0, 0, 1, 0);
  COctree octree;
  CVertex* corners[4];
  CEdge* ring[4];
  for (size_t first = 0; first < points.size(); first += 4) {
    for (size_t k = 0; k < 4; ++k) {
      const PDPoint3D& p = points[first + k];
      corners[k] = octree.FindOrAddVertex(CPoint3d(p.x, p.y, p.z));
    }
    for (size_t k = 0; k < 4; ++k) {
      ring[k] = corners[k]->FindEdgeTo(corners[(k + 1) % 4]);
      if (ring[k] == nullptr) {
        ring[k] = new CEdge(corners[k], corners[(k + 1) % 4], false);
        component.AddEntity(ring[k]);
      }
    }
    // The second copy of a square is known here by its order.
    if ((first / 4) % 2 == 0) component.AddEntity(new CFace(4, ring, plane));
  }
  octree.Clear(false);
}

// The baseline: the same squares built with the core's own builders.
void BuildDirectly(benchmark::State& state) {
  const std::vector<PDPoint3D> points = Corners(Side(state));
  size_t faces = 0;
  UndoRecordingSuspendScope quiet;
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<CPlandrixModel>();
    CComponent* component = model->GetRoot();
    state.ResumeTiming();
    BuildGrid(points, *component);
    state.PauseTiming();
    faces = CountFaces(*component);
    model.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

// 250k and 1M faces in one run; on a shared machine the faster of two repetitions counts.
BENCHMARK(EntitiesFill)
    ->ArgName("faces")
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
BENCHMARK(BuildDirectly)
    ->ArgName("faces")
    ->Arg(250000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

}  // namespace entities_fill_bench
