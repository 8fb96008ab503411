// A model's selection over up to a million entities: adding and removing cost the same per
// entity at every size, the kind is one pass, emptying it member by member from the lowest
// address is a sort, and the memory per selected entity is counted.
#include "DrawingElement.h"
#include "GrowthRuns.h"
#include "Entity.h"
#include "SelectionSet.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

class Element final : public CDrawingElement {
 public:
  int32_t GetClassId() const override { return kClassFace; }
};

// The entities, made once for the largest size.
std::vector<CEntity*>& Elements(std::size_t count) {
  static std::vector<std::unique_ptr<Element>> owned;
  static std::vector<CEntity*> pointers;
  if (pointers.size() < count) {
    UndoRecordingSuspendScope quiet;
    while (pointers.size() < count) {
      owned.push_back(std::make_unique<Element>());
      pointers.push_back(owned.back().get());
    }
  }
  return pointers;
}

void BM_SelectionAddRemove(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<CEntity*>& elements = Elements(count);
  double bytesPerEntity = 0;
  for (auto _ : state) {
    CSelectionSet selection;
    const std::size_t before = mallinfo2().uordblks;
    for (std::size_t i = 0; i < count; ++i) selection.Add(elements[i], false);
    bytesPerEntity = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) selection.Remove(elements[i], false);
    benchmark::DoNotOptimize(selection.GetSize());
  }
  state.counters["bytes_per_entity"] = bytesPerEntity;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SelectionAddRemove)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_SelectionKind(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<CEntity*>& elements = Elements(count);
  CSelectionSet selection;
  for (std::size_t i = 0; i < count; ++i) selection.Add(elements[i], false);
  for (auto _ : state) {
    int32_t code = 0;
    benchmark::DoNotOptimize(selection.GetSelectionKind(code));
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SelectionKind)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_SelectionPopAll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<CEntity*>& elements = Elements(count);
  std::size_t popped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CSelectionSet selection;
    for (std::size_t i = 0; i < count; ++i) selection.Add(elements[i], false);
    state.ResumeTiming();
    popped = 0;
    while (selection.PopFirst() != nullptr) ++popped;
  }
  state.counters["popped"] = static_cast<double>(popped);
}
// 250k and 1M members.
BENCHMARK(BM_SelectionPopAll)->Apply([](benchmark::internal::Benchmark* bench) { TwoSizesFastestOfThree(bench, 250000, 1000000); });

}  // namespace
