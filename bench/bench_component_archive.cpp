// A whole model's geometry through a save and a load: a root component holding an n x n grid of
// quads is written to an archive file for a target version and read back into a new component.
// Beside it, in the same run and folder, the same number of bytes goes through plain
// fwrite/fread, so that the archive's cost shows against the disk's.
//
// Counters: seconds of each step (of the fastest round trip after the first, and of the first,
// which meets fresh memory), MB/s of the archive's write + read, the ratio of the archive's
// write + read to the plain one's (each the fastest of its kind after the first), file bytes per
// face, heap bytes per face after the read.
#include "Archive.h"
#include "Component.h"
#include "Curve.h"
#include "File.h"
#include "FileFormatVersion.h"
#include "GridArchive.h"
#include "LayerManager.h"
#include "QuadGrid.h"
#include "SlabPool.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using grid_archive_bench::BenchFolder;
using grid_archive_bench::ComponentPtr;
using grid_archive_bench::GridComponent;
using grid_archive_bench::ReadArchive;
using grid_archive_bench::WriteArchive;

// Processor seconds of the process: the machine may be shared, and this shows the work apart
// from the waiting.
double CpuNow() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Heap bytes held for objects: what the allocator gave out, and the slab pools' arenas (mapped
// apart from the heap) less the room they hold free (objects freed by the previous iteration,
// reused by the next read).
double HeapInUse() {
  return static_cast<double>(mallinfo2().uordblks) + static_cast<double>(kestor::mfc::CSlabPool::GetArenaBytesOfAllPools()) -
         static_cast<double>(kestor::mfc::CSlabPool::GetIdleBytesOfAllPools());
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The same number of bytes in 64 KB pieces with the C library's buffered streams.
void PlainWriteRead(const std::filesystem::path& path, uint64_t bytes, double& writeSeconds, double& readSeconds) {
  std::vector<char> piece(64 * 1024, '\x5A');
  Clock::time_point start = Clock::now();
  FILE* out = std::fopen(path.c_str(), "wb");
  for (uint64_t left = bytes; left > 0;) {
    const size_t now = left < piece.size() ? static_cast<size_t>(left) : piece.size();
    std::fwrite(piece.data(), 1, now, out);
    left -= now;
  }
  std::fclose(out);
  writeSeconds = Seconds(start);
  start = Clock::now();
  FILE* in = std::fopen(path.c_str(), "rb");
  uint64_t total = 0;
  for (size_t got; (got = std::fread(piece.data(), 1, piece.size(), in)) > 0;) total += got;
  std::fclose(in);
  readSeconds = Seconds(start);
  benchmark::DoNotOptimize(total);
}

// Five round trips, or $PD_BENCH_ITERATIONS (more for a profile of the steady state: the first
// round trip of a run also faults in the memory the others reuse).
int64_t IterationCount() {
  const char* chosen = std::getenv("PD_BENCH_ITERATIONS");
  const int64_t count = chosen != nullptr ? std::atoll(chosen) : 0;
  return count > 0 ? count : 5;
}

void BM_ComponentArchiveRoundTrip(benchmark::State& state) {
  UndoRecordingSuspendScope suspend;
  const int64_t n = state.range(0);
  const auto target = static_cast<int32_t>(state.range(1));
  const double faces = static_cast<double>(n * n);
  const std::filesystem::path folder = BenchFolder();
  const std::string stem = "pd_bench_component_" + std::to_string(getpid()) + "_" + std::to_string(n);
  const std::filesystem::path archivePath = folder / (stem + ".plm");
  const std::filesystem::path plainPath = folder / (stem + ".raw");

  ComponentPtr root = GridComponent(n);
  double write = 0, read = 0, heapPerFace = 0, writeCpu = 0, readCpu = 0;
  double firstWrite = -1, firstRead = -1;
  double bestWrite = -1, bestRead = -1, bestWriteCpu = 0, bestReadCpu = 0, plainWrite = -1, plainRead = -1;
  uint64_t bytes = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    double cpu = CpuNow();
    WriteArchive(*root, archivePath, target);
    write = Seconds(start);
    writeCpu = CpuNow() - cpu;
    bytes = std::filesystem::file_size(archivePath);

    const double before = HeapInUse();
    start = Clock::now();
    cpu = CpuNow();
    ComponentPtr copy = ReadArchive(archivePath, target);
    read = Seconds(start);
    readCpu = CpuNow() - cpu;
    heapPerFace = (HeapInUse() - before) / faces;
    if (copy->GetEntityCount() != root->GetEntityCount()) {
      state.SkipWithError("the read component differs from the written one");
      break;
    }
    copy.reset();

    double plainWriteNow = 0, plainReadNow = 0;
    PlainWriteRead(plainPath, bytes, plainWriteNow, plainReadNow);
    state.SetIterationTime(write + read);
    if (firstRead < 0) {
      firstWrite = write;
      firstRead = read;
      if (state.max_iterations > 1) continue;  // the steady state is what follows
    }
    // The fastest round trip of each kind: the machine is shared, and waiting only adds.
    if (bestWrite < 0 || write + read < bestWrite + bestRead) {
      bestWrite = write;
      bestRead = read;
      bestWriteCpu = writeCpu;
      bestReadCpu = readCpu;
    }
    if (plainWrite < 0 || plainWriteNow + plainReadNow < plainWrite + plainRead) {
      plainWrite = plainWriteNow;
      plainRead = plainReadNow;
    }
  }
  write = bestWrite;
  read = bestRead;
  writeCpu = bestWriteCpu;
  readCpu = bestReadCpu;
  std::filesystem::remove(archivePath);
  std::filesystem::remove(plainPath);

  state.counters["faces"] = faces;
  state.counters["write_s"] = write;
  state.counters["read_s"] = read;
  // The first round trip of a run: the memory the copy takes is new to the process (page faults).
  state.counters["first_write_s"] = firstWrite;
  state.counters["first_read_s"] = firstRead;
  state.counters["write_cpu_s"] = writeCpu;
  state.counters["read_cpu_s"] = readCpu;
  state.counters["plain_write_s"] = plainWrite;
  state.counters["plain_read_s"] = plainRead;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / (write + read);
  state.counters["plain_MB_per_s"] = static_cast<double>(bytes) / 1e6 / (plainWrite + plainRead);
  state.counters["times_plain"] = (write + read) / (plainWrite + plainRead);
  state.counters["file_bytes_per_face"] = static_cast<double>(bytes) / faces;
  state.counters["heap_bytes_per_face"] = heapPerFace;
}
BENCHMARK(BM_ComponentArchiveRoundTrip)
    ->ArgNames({"n", "version"})
    ->Args({500, 19000})
    ->Args({500, 3000})
    ->Args({1000, 19000})
    ->Args({1000, 3000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(IterationCount());

}  // namespace
