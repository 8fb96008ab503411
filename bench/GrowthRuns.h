#pragma once
// How a growth benchmark runs: two sizes in one run, one iteration each, and the fastest of three
// repetitions as the figure (the machine is shared, so wall times scatter upwards). Run with
// --benchmark_enable_random_interleaving=true for a growth figure: the repetitions of both sizes
// then alternate, so that each size meets the machine in the same states rather than minutes apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

inline void TwoSizesFastestOfThree(benchmark::internal::Benchmark* bench, int64_t small, int64_t large) {
  bench->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
  bench->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// 250k and 1M, named "faces".
inline void QuarterAndMillionFaces(benchmark::internal::Benchmark* bench) {
  bench->ArgName("faces");
  TwoSizesFastestOfThree(bench, 250000, 1000000);
}
