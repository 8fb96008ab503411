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

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// One way of a conversion as the interface runs it: the load with the check after it, the save.
bool ConvertOnce(const fs::path& from, const fs::path& to, int32_t version) {
  auto* model = new CPlandrixModel;
  model->SetLoadingThroughInterface(true);
  SetValiditySkipped(false);
  const bool loaded = model->LoadFromPath(U16(from)) && model->GetLoadStatus() == CPlandrixModel::kLoaded;
  SetValiditySkipped(true);
  model->SetLoadingThroughInterface(false);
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

double PeakRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// The child's answer: seconds and peak bytes of one conversion in a fresh process.
struct FirstConversion {
  double seconds = -1;
  double peakBytes = -1;
};

FirstConversion RunChild(const Files& files, bool hugePages) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string self = "/proc/self/exe";
  std::string flag = "--convert-once";
  std::string current = files.current.string();
  std::string old = files.old.string();
  std::string back = files.back.string();
  char* arguments[] = {self.data(), flag.data(), current.data(), old.data(), back.data(), nullptr};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) != 0) environment.emplace_back(*entry);
  }
  if (hugePages) environment.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, arguments, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  FirstConversion result;
  if (spawned == 0) {
    std::string answer;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) std::sscanf(answer.c_str(), "%lf %lf", &result.seconds, &result.peakBytes);
  }
  ::close(pipeEnds[0]);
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

}  // namespace model_file_bench

// The child of a first conversion: one conversion, then its seconds and its peak bytes.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--convert-once") == 0) {
    namespace mfb = model_file_bench;
    const UndoRecordingSuspendScope quiet;
    const auto start = mfb::Clock::now();
    const bool done = mfb::ConvertOnce(argv[2], argv[3], 3000) && mfb::ConvertOnce(argv[3], argv[4], 19000);
    const double seconds = mfb::Seconds(start);
    std::printf("%.6f %.0f\n", seconds, mfb::PeakRssBytes());
    return done ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
