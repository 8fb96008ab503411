// The class-tested down-cast (called wherever the model holds a CObject pointer) and the
// memory file's small writes (the scratch archive of geometry copies).
#include "MemFile.h"
#include "Object.h"

#include <benchmark/benchmark.h>

namespace {

using kestor::mfc::CObject;
using kestor::mfc::VersionableSchema;

class BenchEntity : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(BenchEntity)
};
class BenchElement : public BenchEntity {
  PD_DECLARE_PERSISTENT_CLASS(BenchElement)
};
class BenchInstance : public BenchElement {
  PD_DECLARE_PERSISTENT_CLASS(BenchInstance)
};
class BenchGroup : public BenchInstance {
  PD_DECLARE_PERSISTENT_CLASS(BenchGroup)
};
// Derives from BenchElement beside BenchInstance, so it is no base of BenchGroup. That makes it
// the target of the failing cast below.
class BenchFace : public BenchElement {
  PD_DECLARE_PERSISTENT_CLASS(BenchFace)
};
// Each line names the same base as the class declaration above it; the two have to stay in step
// when the hierarchy changes.
PD_IMPLEMENT_PERSISTENT_CLASS(BenchEntity, CObject, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(BenchElement, BenchEntity, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(BenchInstance, BenchElement, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(BenchGroup, BenchInstance, VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(BenchFace, BenchElement, VersionableSchema(1))

void BM_DynamicDowncastHit(benchmark::State& state) {
  BenchGroup group;
  CObject* object = &group;
  // Hides where the pointer came from, so that the compiler cannot settle the cast from the known
  // type of the local object.
  benchmark::DoNotOptimize(object);
  // The target lies three levels above the object's class: group, instance, element, entity.
  for (auto _ : state) benchmark::DoNotOptimize(kestor::mfc::DynamicDowncast<BenchEntity>(object));
}
BENCHMARK(BM_DynamicDowncastHit);

void BM_DynamicDowncastMiss(benchmark::State& state) {
  BenchGroup group;
  CObject* object = &group;
  benchmark::DoNotOptimize(object);
  for (auto _ : state) benchmark::DoNotOptimize(kestor::mfc::DynamicDowncast<BenchFace>(object));
}
BENCHMARK(BM_DynamicDowncastMiss);

void BM_MemFileSmallWrites(benchmark::State& state) {
  const double value = 1.5;
  for (auto _ : state) {
    // A new file in each iteration, so its growth is timed too: 4096 writes of 8 bytes make 32768
    // bytes, 32 times the 1024 given here.
    kestor::mfc::CMemFile file(1024);
    for (int i = 0; i < 4096; ++i) file.Write(&value, sizeof value);
    benchmark::DoNotOptimize(file.GetLength());
  }
  state.SetBytesProcessed(state.iterations() * 4096 * static_cast<int64_t>(sizeof value));
}
BENCHMARK(BM_MemFileSmallWrites);

}  // namespace
