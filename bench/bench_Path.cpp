// The path texts that nearly every file operation builds: normal form, joining, splitting.
#include "Path.h"

#include <benchmark/benchmark.h>

namespace {

using kestor::utils::kestor_ustring;

void BM_NormalizeWindowsPath(benchmark::State& state) {
  // In the source each pair of backslashes is one character, so the text has single separators
  // except between Models and house, where two stand together.
  const kestor_ustring path("C:\\Users\\someone\\Documents\\Models\\\\house\\textures\\wood.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(kestor::utils::NormalizePath(path));
}
BENCHMARK(BM_NormalizeWindowsPath);

void BM_AppendPath(benchmark::State& state) {
  // Neither the end of the folder nor the start of the name carries a separator, so the two texts
  // meet without one.
  const kestor_ustring folder("/home/someone/models/house");
  const kestor_ustring name("textures/wood.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(kestor::utils::AppendPath(folder, name));
}
BENCHMARK(BM_AppendPath);

void BM_GetPathFolder(benchmark::State& state) {
  const kestor_ustring path("/home/someone/models/house/textures/wood.jpg");
  for (auto _ : state) benchmark::DoNotOptimize(kestor::utils::GetPathFolder(path));
}
BENCHMARK(BM_GetPathFolder);

}  // namespace
