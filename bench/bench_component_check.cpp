// The validity check that every load runs (mode 0, with a result cache), beside the read of the
// same model from its archive, in one run: a root component holding an n x n grid of quads is
// written once, then each iteration reads it back and checks the copy.
//
// Counters: seconds of the read and of the check (the fastest iteration of each), the ratio
// check / read, and nanoseconds of the check per object it covers (vertices, edges, edge uses,
// loops and faces).
#include "Archive.h"
#include "Component.h"
#include "Curve.h"
#include "File.h"
#include "FileFormatVersion.h"
#include "GridArchive.h"
#include "LayerManager.h"
#include "QuadGrid.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace component_check_bench {

using Clock = std::chrono::steady_clock;
using grid_archive_bench::BenchFolder;
using grid_archive_bench::ComponentPtr;
using grid_archive_bench::GridComponent;
using grid_archive_bench::ReadArchive;
using grid_archive_bench::WriteArchive;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void BM_CheckBesideRead(benchmark::State& state) {
  UndoRecordingSuspendScope suspend;
  const int64_t n = state.range(0);
  const int32_t target = 19000;
  const double faces = static_cast<double>(n * n);
  // Vertices, edges, edge uses, loops and faces.
  const double objects = static_cast<double>((n + 1) * (n + 1) + 2 * n * (n + 1)) + 6 * faces;
  const std::filesystem::path path =
      BenchFolder() / ("pd_bench_check_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".plm");
  {
    ComponentPtr source = GridComponent(n);
    WriteArchive(*source, path, target);
  }
  double read = 1e30;
  double check = 1e30;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    ComponentPtr copy = ReadArchive(path, target);
    read = std::min(read, Seconds(start));

    SetValiditySkipped(false);
    ClearValidityProblems();
    start = Clock::now();
    int32_t result = kValid;
    {
      ValidityCache cache;
      result = copy->CheckValidity(kValidityReport, &cache);
    }
    const double thisCheck = Seconds(start);
    check = std::min(check, thisCheck);
    SetValiditySkipped(true);
    if (result != kValid || !GetValidityProblems().empty()) {
      state.SkipWithError(GetValidityProblems().ToUtf8().substr(0, 200).c_str());
      break;
    }
    state.SetIterationTime(thisCheck);
  }
  std::filesystem::remove(path);
  state.counters["faces"] = faces;
  state.counters["read_s"] = read;
  state.counters["check_s"] = check;
  state.counters["check_per_read"] = check / read;
  state.counters["check_ns_per_object"] = check * 1e9 / objects;
}
BENCHMARK(BM_CheckBesideRead)
    ->ArgName("n")
    ->Arg(500)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace component_check_bench
