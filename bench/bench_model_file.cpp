// A whole model converted as the converter converts it: a model of n x n quads with materials
// on the faces and a few placed definitions, saved once at 19000 outside the timing, is loaded
// (with the check after the load), saved at 3000, loaded again and saved at 19000. Beside it, in
// the same run, the same two files are copied.
//
// ModelConvert counters: seconds of one conversion both ways, the copy's seconds and the ratio,
// and the first conversion of a fresh process (a child started for it, since the converter
// converts once per start): its seconds and its peak memory per face, once as it runs and once
// with transparent huge pages asked for by the allocator (glibc.malloc.hugetlb=1).
// PlainCopy: seconds of copying the two files.
//
// ModelLoadPhases: the plain n x n grid (no materials, no definitions) saved at 19000 is loaded
// and saved at 3000 in a fresh process, three times; the medians of the seconds of reading the
// parts, of the passes after reading and of the validity check, check_per_read, the whole
// process (first_seconds) and its peak memory per face. Beside it, alternating in the same run
// when the assimp tool is installed, the same mesh as binary PLY loaded and exported again as
// binary PLY (assimp_seconds, assimp_peak_rss_per_face, times_assimp). Peaks are each process's
// own (VmHWM): a spawned child's rusage also counts the parent it began as.
//
// ModelLoadGrowth: the same child at 250k and at 1M faces, the sizes alternating five times;
// growth is the median of the pairs' ratios of whole seconds (growth_of_minima the ratio of each
// size's fastest run, read_growth the median ratio of the reading alone).
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "QuadGrid.h"
#include "Transformation3d.h"
#include "UndoRecording.h"
#include "Validity.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace model_file_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kestor::utils::kestor_ustring;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

kestor_ustring U16(const fs::path& path) { return kestor_ustring::FromUtf8String(path.string()); }

fs::path Folder() {
  const char* chosen = std::getenv("PD_BENCH_DIR");
  return chosen != nullptr ? fs::path(chosen) : fs::temp_directory_path();
}

struct Files {
  fs::path current, old, back, copyCurrent, copyOld;
  explicit Files(int64_t n) {
    const std::string stem = "pd_bench_model_" + std::to_string(::getpid()) + "_" + std::to_string(n);
    current = Folder() / (stem + "-19000.plm");
    old = Folder() / (stem + "-3000.plm");
    back = Folder() / (stem + "-back.plm");
    copyCurrent = Folder() / (stem + "-copy19000.plm");
    copyOld = Folder() / (stem + "-copy3000.plm");
  }
  ~Files() {
    std::error_code error;
    for (const fs::path* path : {&current, &old, &back, &copyCurrent, &copyOld}) fs::remove(*path, error);
  }
};

// The model the converter is given: n x n quads on four materials, and three definitions with a
// face each, every one placed twice.
void WriteSourceModel(int64_t n, const fs::path& path) {
  const UndoRecordingSuspendScope quiet;
  auto* model = new CPlandrixModel;
  CComponent& root = *model->GetRoot();
  std::vector<CMaterial*> materials;
  for (int i = 0; i < 4; ++i) {
    auto* material = new CMaterial;
    material->SetName(kestor_ustring::FromUtf8String("Material" + std::to_string(i)));
    material->SetColor(kestor::utils::CColor::FromRGBA(static_cast<uint8_t>(60 * i), 120, 200, 255));
    root.GetMaterialManager()->AddMaterial(material);
    materials.push_back(material);
  }
  {
    QuadGrid grid(n);
    grid.Build(n);
    for (CEdge* edge : grid.edges) root.Add(edge);
    for (std::size_t i = 0; i < grid.faces.size(); ++i) {
      grid.faces[i]->SetMaterial(materials[i % materials.size()]);
      root.Add(grid.faces[i]);
    }
    grid.Release();
  }
  for (int d = 0; d < 3; ++d) {
    auto* definition = new CComponentDefinition;
    definition->SetName(kestor_ustring::FromUtf8String("Part" + std::to_string(d)));
    root.GetDefinitionList()->Add(definition);
    QuadGrid part(1);
    part.Build(1);
    for (CEdge* edge : part.edges) definition->Add(edge);
    for (CFace* face : part.faces) definition->Add(face);
    part.Release();
    for (int p = 0; p < 2; ++p) {
      auto* placement = new CComponentInstance;
      placement->SetTransform(kestor::geometry::CTransformation3d::Translation(
          kestor::geometry::CVector3d(-10.0 * (d + 1), 5.0 * p, 0)));
      definition->AddInstance(placement);
      root.Add(placement);
    }
  }
  kestor::mfc::SetFileFormatVersion(19000);
  if (!model->SaveToPath(U16(path))) std::fprintf(stderr, "bench: the source model cannot be saved\n");
  model->Release();
}

// The plain grid of the conversion figures: n x n quads in the root component, nothing else.
void WriteGridModel(int64_t n, const fs::path& path) {
  const UndoRecordingSuspendScope quiet;
  auto* model = new CPlandrixModel;
  CComponent& root = *model->GetRoot();
  {
    QuadGrid grid(n);
    grid.Build(n);
    for (CEdge* edge : grid.edges) root.Add(edge);
    for (CFace* face : grid.faces) root.Add(face);
    grid.Release();
  }
  kestor::mfc::SetFileFormatVersion(19000);
  if (!model->SaveToPath(U16(path))) std::fprintf(stderr, "bench: the grid model cannot be saved\n");
  model->Release();
}

// The same mesh as binary PLY: float positions, one list of four vertex indices a face.
void WriteGridPly(int64_t n, const fs::path& path) {
  const int64_t m = n + 1;
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat binary_little_endian 1.0\nelement vertex " << m * m
      << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << n * n
      << "\nproperty list uchar int vertex_indices\nend_header\n";
  std::vector<char> bytes;
  const auto put = [&bytes](const auto& value) {
    const char* raw = reinterpret_cast<const char*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
  };
  for (int64_t j = 0; j < m; ++j) {
    for (int64_t i = 0; i < m; ++i) {
      put(static_cast<float>(i));
      put(static_cast<float>(j));
      put(0.0f);
    }
  }
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t i = 0; i < n; ++i) {
      put(static_cast<uint8_t>(4));
      for (int64_t v : {j * m + i, j * m + i + 1, (j + 1) * m + i + 1, (j + 1) * m + i}) put(static_cast<int32_t>(v));
    }
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way of a conversion as the interface runs it: the load with the check after it, the save.
// `steps` takes the seconds of the load's steps.
bool ConvertOnce(const fs::path& from, const fs::path& to, int32_t version,
                 CPlandrixModel::LoadStepSeconds* steps = nullptr) {
  auto* model = new CPlandrixModel;
  model->SetLoadingThroughInterface(true);
  SetValiditySkipped(false);
  const bool loaded = model->LoadFromPath(U16(from)) && model->GetLoadStatus() == CPlandrixModel::kLoaded;
  SetValiditySkipped(true);
  model->SetLoadingThroughInterface(false);
  if (steps != nullptr) *steps = model->GetLastLoadStepSeconds();
  bool saved = false;
  if (loaded) {
    kestor::mfc::SetFileFormatVersion(version);
    saved = model->SaveToPath(U16(to));
  }
  model->Release();
  return saved;
}

bool Convert(const Files& files) {
  const UndoRecordingSuspendScope quiet;
  return ConvertOnce(files.current, files.old, 3000) && ConvertOnce(files.old, files.back, 19000);
}

// The peak of this process's own memory since its program started. The rusage figure would
// not do: a child started by posix_spawn (or fork) counts the memory of the parent it began as.
double PeakRssBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// A finished child: its wall seconds as the parent saw them and what it printed.
struct ChildRun {
  bool ok = false;
  double seconds = -1;
  std::string output;
};

ChildRun Spawn(std::vector<std::string> arguments, bool hugePages, bool quiet) {
  ChildRun result;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) != 0) environment.emplace_back(*entry);
  }
  if (hugePages) environment.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const Clock::time_point start = Clock::now();
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned == 0) {
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(child, &status, 0);
    result.seconds = Seconds(start);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  ::close(pipeEnds[0]);
  return result;
}

// The child's answer: seconds and peak bytes of one conversion in a fresh process.
struct FirstConversion {
  double seconds = -1;
  double peakBytes = -1;
  double reading = -1;
  double check = -1;
};

FirstConversion RunChild(const Files& files, bool hugePages) {
  const ChildRun run = Spawn({"/proc/self/exe", "--convert-once", files.current.string(), files.old.string(), files.back.string()},
                             hugePages, false);
  FirstConversion result;
  if (run.ok) std::sscanf(run.output.c_str(), "%lf %lf %lf %lf", &result.seconds, &result.peakBytes, &result.reading, &result.check);
  return result;
}

void CopyBoth(const Files& files) {
  fs::copy_file(files.current, files.copyCurrent, fs::copy_options::overwrite_existing);
  fs::copy_file(files.old, files.copyOld, fs::copy_options::overwrite_existing);
}

int64_t Side(int64_t faces) {
  int64_t n = 1;
  while ((n + 1) * (n + 1) <= faces) ++n;
  return n;
}

void BM_ModelConvert(benchmark::State& state) {
  const int64_t n = Side(state.range(0));
  const double faces = static_cast<double>(n * n);
  const Files files(n);
  WriteSourceModel(n, files.current);
  double seconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!Convert(files)) {
      state.SkipWithError("a conversion failed");
      return;
    }
    seconds = Seconds(start);
    const Clock::time_point copyStart = Clock::now();
    CopyBoth(files);
    copySeconds = Seconds(copyStart);
    state.SetIterationTime(seconds);
  }
  const FirstConversion first = RunChild(files, false);
  const FirstConversion huge = RunChild(files, true);
  state.counters["faces"] = faces;
  state.counters["seconds"] = seconds;
  state.counters["copy_seconds"] = copySeconds;
  state.counters["times_copy"] = seconds / copySeconds;
  state.counters["first_seconds"] = first.seconds;
  state.counters["first_check_per_read"] = first.check / first.reading;
  state.counters["peak_rss_per_face"] = first.peakBytes / faces;
  state.counters["first_seconds_hugepages"] = huge.seconds;
  state.counters["peak_rss_per_face_hugepages"] = huge.peakBytes / faces;
  state.counters["file_bytes_per_face"] = static_cast<double>(fs::file_size(files.current)) / faces;
}
BENCHMARK(BM_ModelConvert)->Name("ModelConvert")->ArgName("faces")->Arg(250000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

void BM_PlainCopy(benchmark::State& state) {
  const int64_t n = Side(state.range(0));
  const Files files(n);
  WriteSourceModel(n, files.current);
  {
    const UndoRecordingSuspendScope quiet;
    ConvertOnce(files.current, files.old, 3000);
  }
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    CopyBoth(files);
    seconds = Seconds(start);
    state.SetIterationTime(seconds);
  }
  state.counters["faces"] = static_cast<double>(n * n);
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_PlainCopy)->Name("PlainCopy")->ArgName("faces")->Arg(250000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool HasAssimp() {
  for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
    if (::access((fs::path(folder) / "assimp").c_str(), X_OK) == 0) return true;
  }
  return false;
}

void BM_ModelLoadPhases(benchmark::State& state) {
  const int64_t n = Side(state.range(0));
  const double faces = static_cast<double>(n * n);
  const Files files(n);
  const fs::path ply = Folder() / (files.current.stem().string() + "-grid.ply");
  const fs::path plyOut = Folder() / (files.current.stem().string() + "-out.ply");
  WriteGridModel(n, files.current);
  const bool assimp = HasAssimp();
  if (assimp) WriteGridPly(n, ply);
  constexpr int kRuns = 3;
  std::vector<double> reading, passes, check, ratio, whole, peak, tool, toolPeak, times;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      const ChildRun ours = Spawn({"/proc/self/exe", "--load-save", files.current.string(), files.old.string()}, false, false);
      double r = -1, p = -1, c = -1, ownPeak = -1;
      if (!ours.ok || std::sscanf(ours.output.c_str(), "%lf %lf %lf %lf", &r, &p, &c, &ownPeak) != 4) {
        state.SkipWithError("a conversion failed");
        return;
      }
      reading.push_back(r);
      passes.push_back(p);
      check.push_back(c);
      ratio.push_back(c / r);
      whole.push_back(ours.seconds);
      peak.push_back(ownPeak / faces);
      if (assimp) {
        // Through a small launcher of this program, whose own memory is all the tool starts from.
        const ChildRun theirs = Spawn({"/proc/self/exe", "--measure", "assimp", "export", ply.string(), plyOut.string(), "-fplyb"},
                                      false, true);
        double toolSeconds = -1, toolBytes = -1;
        if (theirs.ok && std::sscanf(theirs.output.c_str(), "%lf %lf", &toolSeconds, &toolBytes) == 2) {
          tool.push_back(toolSeconds);
          toolPeak.push_back(toolBytes / faces);
          times.push_back(ours.seconds / toolSeconds);
        }
      }
    }
    state.SetIterationTime(Median(whole));
  }
  std::error_code error;
  fs::remove(ply, error);
  fs::remove(plyOut, error);
  state.counters["faces"] = faces;
  state.counters["read_seconds"] = Median(reading);
  state.counters["passes_seconds"] = Median(passes);
  state.counters["check_seconds"] = Median(check);
  state.counters["check_per_read"] = Median(ratio);
  state.counters["first_seconds"] = Median(whole);
  state.counters["peak_rss_per_face"] = Median(peak);
  if (!tool.empty()) {
    state.counters["assimp_seconds"] = Median(tool);
    state.counters["assimp_peak_rss_per_face"] = Median(toolPeak);
    state.counters["times_assimp"] = Median(times);
  }
}
BENCHMARK(BM_ModelLoadPhases)->Name("ModelLoadPhases")->ArgName("faces")->Arg(250000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The growth of the first conversion from 250k to 1M faces: the plain grid of each size loaded
// and saved at 3000 in a fresh process, the sizes alternating (and which goes first alternating
// too), so that each pair meets the machine in one state. The first touch of memory on this kind
// of machine varies by half from minute to minute; two sizes measured minutes apart would show
// that rather than the work.
void BM_ModelLoadGrowth(benchmark::State& state) {
  const Files small(500), large(1000);
  WriteGridModel(500, small.current);
  WriteGridModel(1000, large.current);
  constexpr int kPairs = 5;
  std::vector<double> smallSeconds, largeSeconds, growth, readGrowth;
  const auto run = [&](const Files& files, double& seconds, double& reading) {
    const ChildRun child = Spawn({"/proc/self/exe", "--load-save", files.current.string(), files.old.string()}, false, false);
    double p = -1, c = -1, peak = -1;
    if (!child.ok || std::sscanf(child.output.c_str(), "%lf %lf %lf %lf", &reading, &p, &c, &peak) != 4) return false;
    seconds = child.seconds;
    return true;
  };
  for (auto _ : state) {
    double total = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
      double s = -1, sr = -1, l = -1, lr = -1;
      const bool ok = pair % 2 == 0 ? run(small, s, sr) && run(large, l, lr) : run(large, l, lr) && run(small, s, sr);
      if (!ok) {
        state.SkipWithError("a conversion failed");
        return;
      }
      smallSeconds.push_back(s);
      largeSeconds.push_back(l);
      growth.push_back(l / s);
      readGrowth.push_back(lr / sr);
      total += s + l;
    }
    state.SetIterationTime(total);
  }
  state.counters["seconds_250k"] = Median(smallSeconds);
  state.counters["seconds_1M"] = Median(largeSeconds);
  // The median of the pairs' own ratios, and the ratio of each size's fastest run.
  state.counters["growth"] = Median(growth);
  state.counters["growth_of_minima"] =
      *std::min_element(largeSeconds.begin(), largeSeconds.end()) / *std::min_element(smallSeconds.begin(), smallSeconds.end());
  state.counters["read_growth"] = Median(readGrowth);
}
BENCHMARK(BM_ModelLoadGrowth)->Name("ModelLoadGrowth")->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace model_file_bench

// The child of a first conversion: one conversion, then its seconds and its peak bytes.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--convert-once") == 0) {
    namespace mfb = model_file_bench;
    const UndoRecordingSuspendScope quiet;
    const auto start = mfb::Clock::now();
    CPlandrixModel::LoadStepSeconds steps;
    const bool done = mfb::ConvertOnce(argv[2], argv[3], 3000, &steps) && mfb::ConvertOnce(argv[3], argv[4], 19000);
    const double seconds = mfb::Seconds(start);
    std::printf("%.6f %.0f %.6f %.6f\n", seconds, mfb::PeakRssBytes(), steps.reading, steps.check);
    return done ? 0 : 1;
  }
  // For profiling by hand: the plain grid of n x n quads as a model file and as binary PLY.
  if (argc == 5 && std::strcmp(argv[1], "--write-grid") == 0) {
    const int64_t n = std::atoll(argv[2]);
    model_file_bench::WriteGridModel(n, argv[3]);
    model_file_bench::WriteGridPly(n, argv[4]);
    return 0;
  }
  // The same for the model of ModelConvert (materials and placed definitions).
  if (argc == 4 && std::strcmp(argv[1], "--write-source") == 0) {
    model_file_bench::WriteSourceModel(std::atoll(argv[2]), argv[3]);
    return 0;
  }
  // The child of ModelLoadPhases: one load and one save at 3000, the load's steps.
  if (argc == 4 && std::strcmp(argv[1], "--load-save") == 0) {
    namespace mfb = model_file_bench;
    const UndoRecordingSuspendScope quiet;
    CPlandrixModel::LoadStepSeconds steps;
    const bool done = mfb::ConvertOnce(argv[2], argv[3], 3000, &steps);
    std::printf("%.6f %.6f %.6f %.0f\n", steps.reading, steps.passes, steps.check, model_file_bench::PeakRssBytes());
    return done ? 0 : 1;
  }
  // Runs a program and prints its peak memory: started from this small process, the figure is
  // the program's own.
  if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) {
    const auto start = model_file_bench::Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      // Only this launcher's line goes to whoever reads the output.
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
      ::execvp(argv[2], argv + 2);
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return 1;
    std::printf("%.6f %.0f\n", model_file_bench::Seconds(start), static_cast<double>(usage.ru_maxrss) * 1024.0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
