// Loading a model reads its layer manager: every layer is added under a name unique ignoring
// case, so a file with many layers of one name must not try every taken number per layer.
#include "Archive.h"
#include "FileFormatVersion.h"
#include "Layer.h"
#include "LayerManager.h"
#include "MemFile.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kestor::mfc::CArchive;
using kestor::mfc::CMemFile;
using kestor::utils::kestor_ustring;

std::vector<uint8_t> ManagerRecord(int64_t count, bool sameName) {
  UndoRecordingSuspendScope noUndo;
  auto* manager = new CLayerManager;
  manager->CreateDefaultLayer();
  for (int64_t i = 1; i < count; ++i) {
    manager->AddLayer(sameName ? manager->MakeNumberedName(kestor_ustring("Layer"))
                               : kestor_ustring(("Walls " + std::to_string(i)).c_str()));
  }
  CMemFile file(1 << 20);
  {
    CArchive ar(&file, CArchive::kStore);
    manager->Serialize(ar);
    ar.Close();
  }
  manager->Erase();
  const auto length = static_cast<std::size_t>(file.GetLength());
  return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + length);
}

void ReadManager(benchmark::State& state, bool sameName) {
  UndoRecordingSuspendScope noUndo;
  const std::vector<uint8_t> bytes = ManagerRecord(state.range(0), sameName);
  for (auto _ : state) {
    CMemFile file(static_cast<uint32_t>(bytes.size()));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Seek(0, CMemFile::kBegin);
    auto* manager = new CLayerManager;
    {
      CArchive ar(&file, CArchive::kLoad);
      manager->Serialize(ar);
    }
    benchmark::DoNotOptimize(manager->GetCount());
    manager->Erase();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Layers "Layer1" ... "LayerN": every added name is free, the index answers at once.
void BM_ReadLayerManager(benchmark::State& state) { ReadManager(state, true); }
BENCHMARK(BM_ReadLayerManager)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Distinct names.
void BM_ReadLayerManagerDistinctNames(benchmark::State& state) { ReadManager(state, false); }
BENCHMARK(BM_ReadLayerManagerDistinctNames)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Adding layers all asking for one name: each gets the next free number.
void BM_AddLayersOfOneName(benchmark::State& state) {
  UndoRecordingSuspendScope noUndo;
  for (auto _ : state) {
    auto* manager = new CLayerManager;
    for (int64_t i = 0; i < state.range(0); ++i) {
      auto* layer = new CLayer;
      layer->AssignName(kestor_ustring("Layer"));
      manager->Add(layer);
    }
    benchmark::DoNotOptimize(manager->GetCount());
    manager->Erase();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddLayersOfOneName)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
