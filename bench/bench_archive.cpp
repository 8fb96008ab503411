// The binary archive on the main road: a model of a million faces is several million archived
// objects and tens of millions of values. Primitive values are measured side by side with a
// plain memcpy of the same bytes; object graphs at 1 and 4 million objects show the growth.
#include "Archive.h"
#include "MapPtrToPtr.h"
#include "MemFile.h"
#include "Object.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <random>
#include <vector>

namespace {
std::atomic<uint64_t> g_allocations{0};

// The object benchmarks free millions of objects between iterations. Keep the freed memory
// mapped, so that every iteration measures the archive in the same state instead of the
// allocator giving hundreds of megabytes back to the system and faulting them in again.
const int g_keepMemoryMapped = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return 0;
}();
}  // namespace

// Counts allocations, so that the readers can show they allocate nothing per value.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using kestor::mfc::CArchive;
using kestor::mfc::CMemFile;
using kestor::mfc::CObject;

constexpr int64_t kPrimitiveCount = 10'000'000;  // half 32-bit integers, half doubles
constexpr int64_t kPrimitiveBytes = kPrimitiveCount / 2 * (4 + 8);

// A small object with a back reference to an object written before it.
class BenchVertex : public CObject {
  PD_DECLARE_PERSISTENT_CLASS(BenchVertex)
 public:
  int32_t id = 0;
  double x = 0.0;
  CObject* previous = nullptr;

  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteInt32(static_cast<uint32_t>(id)).WriteDouble(x);
      ar.WriteObject(previous);
    } else {
      ar.ReadInt32(id).ReadDouble(x);
      previous = ar.ReadObject(nullptr);
    }
  }
};
PD_IMPLEMENT_PERSISTENT_CLASS(BenchVertex, CObject, kestor::mfc::VersionableSchema(1))

void WritePrimitives(CMemFile& file) {
  file.Seek(0, CMemFile::kBegin);
  CArchive ar(&file, CArchive::kStore);
  for (int64_t i = 0; i < kPrimitiveCount / 2; ++i) {
    ar.WriteInt32(static_cast<uint32_t>(i));
    ar.WriteDouble(static_cast<double>(i) * 0.5);
  }
  ar.Close();
}

void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<uint8_t> source(kPrimitiveBytes, 1);
  std::vector<uint8_t> target(kPrimitiveBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPrimitiveBytes);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

void BM_WritePrimitives(benchmark::State& state) {
  CMemFile file(64 << 20);
  WritePrimitives(file);  // the file's buffer is allocated once, outside the measurement
  for (auto _ : state) WritePrimitives(file);
  state.SetBytesProcessed(state.iterations() * kPrimitiveBytes);
  state.SetItemsProcessed(state.iterations() * kPrimitiveCount);
}
BENCHMARK(BM_WritePrimitives)->Unit(benchmark::kMillisecond);

void BM_ReadPrimitives(benchmark::State& state) {
  CMemFile file(64 << 20);
  WritePrimitives(file);
  uint64_t allocations = 0;
  for (auto _ : state) {
    file.Seek(0, CMemFile::kBegin);
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    CArchive ar(&file, CArchive::kLoad);
    int64_t sum = 0;
    double total = 0.0;
    for (int64_t i = 0; i < kPrimitiveCount / 2; ++i) {
      int32_t n = 0;
      double d = 0.0;
      ar.ReadInt32(n).ReadDouble(d);
      sum += n;
      total += d;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(state.iterations() * kPrimitiveBytes);
  state.SetItemsProcessed(state.iterations() * kPrimitiveCount);
  state.counters["allocs_per_value"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kPrimitiveCount);
}
BENCHMARK(BM_ReadPrimitives)->Unit(benchmark::kMillisecond);

std::vector<BenchVertex> MakeVertices(int64_t n) {
  std::vector<BenchVertex> vertices(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    vertices[i].id = static_cast<int32_t>(i);
    vertices[i].x = static_cast<double>(i);
    vertices[i].previous = i > 0 ? &vertices[static_cast<std::size_t>(i / 2)] : nullptr;
  }
  return vertices;
}

uint64_t WriteObjects(CMemFile& file, const std::vector<BenchVertex>& vertices) {
  file.Seek(0, CMemFile::kBegin);
  CArchive ar(&file, CArchive::kStore);
  for (const BenchVertex& v : vertices) ar.WriteObject(&v);
  ar.Close();
  return file.GetPosition();
}

void BM_WriteObjects(benchmark::State& state) {
  const auto vertices = MakeVertices(state.range(0));
  CMemFile file(64 << 20);
  const uint64_t bytes = WriteObjects(file, vertices);
  for (auto _ : state) WriteObjects(file, vertices);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteObjects)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

void BM_ReadObjects(benchmark::State& state) {
  const auto vertices = MakeVertices(state.range(0));
  CMemFile file(64 << 20);
  const uint64_t bytes = WriteObjects(file, vertices);
  std::vector<CObject*> objects;
  objects.reserve(vertices.size());
  for (auto _ : state) {
    file.Seek(0, CMemFile::kBegin);
    {
      CArchive ar(&file, CArchive::kLoad);
      for (std::size_t i = 0; i < vertices.size(); ++i) objects.push_back(ar.ReadObject(nullptr));
    }
    state.PauseTiming();
    for (CObject* object : objects) delete object;
    objects.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadObjects)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

// The store map alone: 2 million addresses entered and looked up again, as the archive does.
// Strides of objects allocated in sequence (16 and 32 bytes), power-of-two strides (256 bytes,
// 4 KB) that must not pile up on a few slots, and scattered addresses (-1).
void BM_MapPtrToPtr(benchmark::State& state) {
  constexpr std::size_t kKeys = 2'000'000;
  const int64_t stride = state.range(0);
  std::vector<uintptr_t> keys(kKeys);
  std::mt19937_64 random(1);
  for (std::size_t i = 0; i < kKeys; ++i) {
    keys[i] = stride > 0 ? 0x7F0000000000u + i * static_cast<uint64_t>(stride)
                         : 0x7F0000000000u + (random() % (uint64_t{1} << 36)) * 16;
  }
  for (auto _ : state) {
    kestor::mfc::CMapPtrToPtr map;
    for (std::size_t i = 0; i < kKeys; ++i) map.SetAt(reinterpret_cast<const void*>(keys[i]), i + 1);
    uintptr_t sum = 0;
    for (std::size_t i = 0; i < kKeys; ++i) {
      uintptr_t value = 0;
      map.Lookup(reinterpret_cast<const void*>(keys[i / 2]), value);
      sum += value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_MapPtrToPtr)->Arg(16)->Arg(32)->Arg(256)->Arg(4096)->Arg(-1)->Unit(benchmark::kMillisecond);

}  // namespace
