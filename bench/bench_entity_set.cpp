// An entity set filled out of address order as gathering what moves with a million faces fills
// it: faces, loops, edges and vertices come from pools of their own, so the elements come in as
// four interleaved ascending streams, each inserted in the middle of the set. Then emptied the
// same way. Each step should cost the same at either size.
#include "EntitySet.h"
#include "GrowthRuns.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_entity_set_detail {

// Addresses in one array, never read through: the set only compares them.
struct Slots {
  explicit Slots(std::size_t count) : storage(count) {}
  CEntity* At(std::size_t i) { return reinterpret_cast<CEntity*>(&storage[i]); }
  std::vector<std::uint64_t> storage;
};

constexpr std::size_t kStreams = 4;

// Element i of stream i % kStreams, each stream a quarter of the slots in address order.
std::size_t Interleaved(std::size_t i, std::size_t count) { return (i % kStreams) * (count / kStreams) + i / kStreams; }

void BM_EntitySetStreams(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Slots slots(count);
  std::size_t left = 0;
  for (auto _ : state) {
    CEntitySet set;
    for (std::size_t i = 0; i < count; ++i) set.Insert(slots.At(Interleaved(i, count)));
    for (std::size_t i = 0; i < count; i += 2) set.Remove(slots.At(Interleaved(i, count)));
    left = set.GetSize();
    benchmark::DoNotOptimize(left);
  }
  state.counters["left"] = static_cast<double>(left);
}

BENCHMARK(BM_EntitySetStreams)->ArgName("elements")->Apply([](benchmark::internal::Benchmark* bench) {
  TwoSizesFastestOfThree(bench, int64_t{1} << 21, int64_t{1} << 23);
});

}  // namespace bench_entity_set_detail
