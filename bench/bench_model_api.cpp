// The converter's road through the shared library: PDModelCreateFromFile, PDModelGetVersion,
// PDModelSaveToFileWithVersion and PDModelRelease on a model of n x n quads written at 19000,
// converted to 3000 and to 18000. Beside it, in the same run and on the same files, the same
// conversions through the model file's own load and save without the interface (DirectConvert;
// bench_model_file's ModelConvert converts 19000 to 3000 and back).
//
// Counters: seconds of each step (load, save at 3000, save at 18000, of the last iteration),
// MB/s of the bytes read and written, heap bytes per face held by the loaded model (the first
// load of the process, which meets fresh memory).
//
// Also through the library: the entities container's count, list and erase of the grid's faces,
// the edges and area of every face of the grid (FaceEdgesAndArea), and the mesh helper on one
// free-standing square face with a grid of square holes (MeshHelperCreate, 25k and 100k
// vertices). The timed parts are functions of their own, for instruction counts under callgrind
// (--toggle-collect='*EdgesAndAreas*', '*MeshOneFace*').
#include "Component.h"
#include "FileFormatVersion.h"
#include "GrowthRuns.h"
#include "LayerManager.h"
#include "Curve.h"
#include "PlandrixModel.h"
#include "QuadGrid.h"
#include "UndoRecording.h"
#include "plandrix/PlandrixAPI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace model_api_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestor::utils::kestor_ustring;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
// The process's processor seconds so far.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
double HeapInUse() { return static_cast<double>(mallinfo2().uordblks); }

// $PD_BENCH_DIR, else the system's temporary folder.
fs::path BenchFolder() {
  const char* chosen = std::getenv("PD_BENCH_DIR");
  return chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path();
}

kestor_ustring U(const fs::path& path) { return kestor_ustring::FromUtf8String(path.string()); }

// The shared library, opened once; its functions by name, as the converter binds them.
class Api {
 public:
  static const Api& Get() {
    static const Api api;
    return api;
  }
  // Opened before the functions are looked up.
  void* const handle = dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  decltype(&PDModelCreateFromFile) fromFile = Find<decltype(&PDModelCreateFromFile)>("PDModelCreateFromFile");
  decltype(&PDModelGetVersion) version = Find<decltype(&PDModelGetVersion)>("PDModelGetVersion");
  decltype(&PDModelSaveToFileWithVersion) save =
      Find<decltype(&PDModelSaveToFileWithVersion)>("PDModelSaveToFileWithVersion");
  decltype(&PDModelRelease) release = Find<decltype(&PDModelRelease)>("PDModelRelease");
  decltype(&PDModelGetEntities) entities = Find<decltype(&PDModelGetEntities)>("PDModelGetEntities");
  decltype(&PDEntitiesGetNumFaces) numFaces = Find<decltype(&PDEntitiesGetNumFaces)>("PDEntitiesGetNumFaces");
  decltype(&PDEntitiesGetFaces) faces = Find<decltype(&PDEntitiesGetFaces)>("PDEntitiesGetFaces");
  decltype(&PDEntitiesErase) erase = Find<decltype(&PDEntitiesErase)>("PDEntitiesErase");
  decltype(&PDFaceGetEdges) faceEdges = Find<decltype(&PDFaceGetEdges)>("PDFaceGetEdges");
  decltype(&PDFaceGetArea) faceArea = Find<decltype(&PDFaceGetArea)>("PDFaceGetArea");
  decltype(&PDFaceCreateSimple) faceCreate = Find<decltype(&PDFaceCreateSimple)>("PDFaceCreateSimple");
  decltype(&PDFaceAddInnerLoop) faceAddHole = Find<decltype(&PDFaceAddInnerLoop)>("PDFaceAddInnerLoop");
  decltype(&PDFaceRelease) faceRelease = Find<decltype(&PDFaceRelease)>("PDFaceRelease");
  decltype(&PDLoopInputCreate) loopCreate = Find<decltype(&PDLoopInputCreate)>("PDLoopInputCreate");
  decltype(&PDLoopInputAddVertexIndex) loopAdd = Find<decltype(&PDLoopInputAddVertexIndex)>("PDLoopInputAddVertexIndex");
  decltype(&PDMeshHelperCreate) meshCreate = Find<decltype(&PDMeshHelperCreate)>("PDMeshHelperCreate");
  decltype(&PDMeshHelperRelease) meshRelease = Find<decltype(&PDMeshHelperRelease)>("PDMeshHelperRelease");
  decltype(&PDMeshHelperGetNumVertices) meshVertices =
      Find<decltype(&PDMeshHelperGetNumVertices)>("PDMeshHelperGetNumVertices");
  decltype(&PDMeshHelperGetNumTriangles) meshTriangles =
      Find<decltype(&PDMeshHelperGetNumTriangles)>("PDMeshHelperGetNumTriangles");

 private:
  Api() = default;
  template <class F>
  F Find(const char* name) {
    if (handle == nullptr) throw std::runtime_error("the model library does not load");
    auto* function = reinterpret_cast<F>(dlsym(handle, name));
    if (function == nullptr) throw std::runtime_error(std::string("not exported: ") + name);
    return function;
  }
};

// The model file of an n x n grid written at 19000 through this program's own copy of the
// layers, once per size.
const fs::path& SourceFile(int64_t n) {
  static std::map<int64_t, fs::path> files;
  auto found = files.find(n);
  if (found != files.end()) return found->second;
  // Naming the classes links their records, as the shared library does.
  benchmark::DoNotOptimize(&CLayerManager::s_runtimeClass);
  benchmark::DoNotOptimize(&CCurve::s_runtimeClass);
  const fs::path path = BenchFolder() / ("pd_bench_model_api_" + std::to_string(n * n) + ".plm");
  {
    UndoRecordingSuspendScope quiet;
    CPlandrixModel model;
    QuadGrid grid(n);
    grid.Build(n);
    for (CEdge* edge : grid.edges) model.GetRoot()->Add(edge);
    for (CFace* face : grid.faces) model.GetRoot()->Add(face);
    grid.Release();
    if (!model.SaveToPath(U(path))) throw std::runtime_error("the source file cannot be written");
  }
  return files.emplace(n, path).first->second;
}

struct Step {
  double load = 0, save3000 = 0, save18000 = 0;
  double heapPerFace = 0;
};

// One conversion to each target: load, version, save, release (the converter's four calls).
void ThroughInterface(const fs::path& source, const fs::path& out3000, const fs::path& out18000, double faces,
                      Step& step) {
  const Api& api = Api::Get();
  for (const auto& [index, out] : {std::pair{PDModelVersion_PD3, out3000}, std::pair{PDModelVersion_PD2018, out18000}}) {
    const double heapBefore = HeapInUse();
    Clock::time_point start = Clock::now();
    PDModelRef model{nullptr};
    if (api.fromFile(&model, source.c_str()) != PD_ERROR_NONE) throw std::runtime_error("load failed");
    int32_t major = 0, minor = 0, build = 0;
    api.version(model, &major, &minor, &build);
    step.load = Seconds(start);
    if (step.heapPerFace == 0) step.heapPerFace = (HeapInUse() - heapBefore) / faces;
    start = Clock::now();
    if (api.save(model, out.c_str(), index) != PD_ERROR_NONE) throw std::runtime_error("save failed");
    (index == PDModelVersion_PD3 ? step.save3000 : step.save18000) = Seconds(start);
    api.release(&model);
  }
}

// The same with the model file's own load and save.
void Direct(const fs::path& source, const fs::path& out3000, const fs::path& out18000, double faces, Step& step) {
  for (const auto& [target, out] : {std::pair{3000, out3000}, std::pair{18000, out18000}}) {
    const double heapBefore = HeapInUse();
    Clock::time_point start = Clock::now();
    UndoRecordingSuspendScope quiet;
    auto* model = new CPlandrixModel(false);
    if (!model->LoadFromPath(U(source))) throw std::runtime_error("load failed");
    step.load = Seconds(start);
    if (step.heapPerFace == 0) step.heapPerFace = (HeapInUse() - heapBefore) / faces;
    start = Clock::now();
    bool saved = false;
    {
      kestor::mfc::FileFormatVersionScope version(target);
      saved = model->SaveToPath(U(out));
    }
    if (!saved) throw std::runtime_error("save failed");
    (target == 3000 ? step.save3000 : step.save18000) = Seconds(start);
    model->Release();
  }
}

template <void (*Convert)(const fs::path&, const fs::path&, const fs::path&, double, Step&)>
void RunConversion(benchmark::State& state, const char* tag) {
  const auto n = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
  const double faces = static_cast<double>(n * n);
  const fs::path& source = SourceFile(n);
  const fs::path out3000 = BenchFolder() / (std::string("pd_bench_model_api_") + tag + "_3000.plm");
  const fs::path out18000 = BenchFolder() / (std::string("pd_bench_model_api_") + tag + "_18000.plm");
  Step step;
  double total = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    Convert(source, out3000, out18000, faces, step);
    const double seconds = Seconds(start);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  const double bytes = 2.0 * static_cast<double>(fs::file_size(source)) +
                       static_cast<double>(fs::file_size(out3000) + fs::file_size(out18000));
  state.counters["load_s"] = step.load;
  state.counters["save3000_s"] = step.save3000;
  state.counters["save18000_s"] = step.save18000;
  state.counters["MB_per_s"] = bytes / 1e6 / (total / static_cast<double>(state.iterations()));
  state.counters["heap_per_face"] = step.heapPerFace;
  state.counters["faces"] = faces;
  fs::remove(out3000);
  fs::remove(out18000);
}

void ModelApiConvert(benchmark::State& state) { RunConversion<ThroughInterface>(state, "api"); }
void DirectConvert(benchmark::State& state) { RunConversion<Direct>(state, "direct"); }

// The model of an n x n grid loaded from its file, released at the end of the scope, with room
// for every face of its root.
struct LoadedGrid {
  LoadedGrid(const Api& a, int64_t n) : api(a), faces(static_cast<size_t>(n * n), PDFaceRef{nullptr}) {
    if (api.fromFile(&model, SourceFile(n).c_str()) != PD_ERROR_NONE) throw std::runtime_error("load failed");
    api.entities(model, &root);
  }
  ~LoadedGrid() { api.release(&model); }
  LoadedGrid(const LoadedGrid&) = delete;
  LoadedGrid& operator=(const LoadedGrid&) = delete;
  // Lists the root's faces into `faces`; answers how many.
  size_t ListFaces() {
    size_t found = 0;
    api.faces(root, faces.size(), faces.data(), &found);
    return found;
  }
  const Api& api;
  PDModelRef model{nullptr};
  PDEntitiesRef root{nullptr};
  std::vector<PDFaceRef> faces;
};

// The entities container of a loaded grid: the face count, every face into a full-size array,
// and the erasure of every face; the load before and the release after are not timed. cpu_s is
// the processor time of the timed step, per iteration.
enum class ContainerStep { kCount, kList, kErase };

template <ContainerStep Timed>
void RunContainer(benchmark::State& state) {
  const auto n = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
  const Api& api = Api::Get();
  size_t found = 0;
  double cpu = 0;
  for (auto _ : state) {
    LoadedGrid grid(api, n);
    if (Timed == ContainerStep::kErase) found = grid.ListFaces();
    const double cpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    switch (Timed) {
      case ContainerStep::kCount:
        api.numFaces(grid.root, &found);
        break;
      case ContainerStep::kList:
        found = grid.ListFaces();
        break;
      case ContainerStep::kErase:
        api.erase(grid.root, grid.faces.size(), reinterpret_cast<PDEntityRef*>(grid.faces.data()));
        break;
    }
    state.SetIterationTime(Seconds(start));
    cpu += CpuSeconds() - cpuStart;
  }
  state.counters["faces"] = static_cast<double>(found);
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void EntitiesGetNumFaces(benchmark::State& state) { RunContainer<ContainerStep::kCount>(state); }
void EntitiesGetFaces(benchmark::State& state) { RunContainer<ContainerStep::kList>(state); }
void EntitiesErase(benchmark::State& state) { RunContainer<ContainerStep::kErase>(state); }

BENCHMARK(EntitiesGetNumFaces)->ArgName("faces")->Arg(250000)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EntitiesGetFaces)->ArgName("faces")->Arg(250000)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EntitiesErase)->ArgName("faces")->Arg(250000)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every face's edges (into room for four) and area; the sums keep the calls.
__attribute__((noinline)) void EdgesAndAreas(const Api& api, const std::vector<PDFaceRef>& faces, size_t& edges,
                                             double& area) {
  PDEdgeRef ring[4];
  for (const PDFaceRef face : faces) {
    size_t count = 0;
    double a = 0;
    if (api.faceEdges(face, 4, ring, &count) != PD_ERROR_NONE || api.faceArea(face, &a) != PD_ERROR_NONE) {
      throw std::runtime_error("a face refused");
    }
    edges += count;
    area += a;
  }
}

void FaceEdgesAndArea(benchmark::State& state) {
  const auto n = static_cast<int64_t>(std::lround(std::sqrt(static_cast<double>(state.range(0)))));
  const Api& api = Api::Get();
  size_t edges = 0;
  double area = 0;
  for (auto _ : state) {
    LoadedGrid grid(api, n);
    grid.faces.resize(grid.ListFaces());
    edges = 0;
    area = 0;
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    EdgesAndAreas(api, grid.faces, edges, area);
    state.SetIterationTime(Seconds(start));
    state.counters["cpu_ms"] = 1e3 * (CpuSeconds() - cpu);
  }
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["area"] = area;
}

// A square of side 2k + 1 with k x k unit holes, one in every other cell: 4 + 4k^2 vertices.
PDFaceRef HoledSquare(const Api& api, int64_t k) {
  const double side = static_cast<double>(2 * k + 1);
  const PDPoint3D outer[4] = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  PDFaceRef face{nullptr};
  if (api.faceCreate(&face, outer, 4) != PD_ERROR_NONE) throw std::runtime_error("the square is refused");
  for (int64_t i = 0; i < k; ++i) {
    for (int64_t j = 0; j < k; ++j) {
      const double x = static_cast<double>(2 * i + 1), y = static_cast<double>(2 * j + 1);
      const PDPoint3D hole[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
      PDLoopInputRef loop{nullptr};
      api.loopCreate(&loop);
      for (size_t v = 0; v < 4; ++v) api.loopAdd(loop, v);
      if (api.faceAddHole(face, hole, &loop) != PD_ERROR_NONE) throw std::runtime_error("a hole is refused");
    }
  }
  return face;
}

__attribute__((noinline)) PDMeshHelperRef MeshOneFace(const Api& api, PDFaceRef face) {
  PDMeshHelperRef mesh{nullptr};
  if (api.meshCreate(&mesh, face) != PD_ERROR_NONE) throw std::runtime_error("the mesh is refused");
  return mesh;
}

void MeshHelperCreate(benchmark::State& state) {
  const int64_t k = std::llround(std::sqrt(static_cast<double>(state.range(0) - 4) / 4.0));
  const Api& api = Api::Get();
  PDFaceRef face = HoledSquare(api, k);
  size_t vertices = 0, triangles = 0;
  for (auto _ : state) {
    const double cpu = CpuSeconds();
    const Clock::time_point start = Clock::now();
    PDMeshHelperRef mesh = MeshOneFace(api, face);
    state.SetIterationTime(Seconds(start));
    state.counters["cpu_ms"] = 1e3 * (CpuSeconds() - cpu);
    api.meshVertices(mesh, &vertices);
    api.meshTriangles(mesh, &triangles);
    api.meshRelease(&mesh);
  }
  if (triangles != vertices + 2 * static_cast<size_t>(k * k + 1) - 4) throw std::runtime_error("wrong triangle count");
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["triangles"] = static_cast<double>(triangles);
  api.faceRelease(&face);
}

BENCHMARK(FaceEdgesAndArea)->Apply(QuarterAndMillionFaces)->UseManualTime();
BENCHMARK(MeshHelperCreate)->ArgName("vertices")->Apply([](benchmark::internal::Benchmark* b) {
  TwoSizesFastestOfThree(b, 25000, 100000);
})->UseManualTime();

// 250k and 1M faces. heap_per_face holds for the first size a process runs: run one size per
// process (--benchmark_filter=/250000) for both figures.
BENCHMARK(ModelApiConvert)->ArgName("faces")->Arg(250000)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(DirectConvert)->ArgName("faces")->Arg(250000)->Arg(1000000)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace model_api_bench
