// Materials on the main road of a load: every material of a file is added to its manager under
// a unique name, and colour materials are made with the "*" names one after another.
#include "Material.h"
#include "MaterialManager.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct NoUndo {
  NoUndo() { SaveAndSuspendUndoRecording(saved, true); }
  ~NoUndo() { RestoreUndoRecording(saved); }
  uint8_t saved = 0;
};

// n materials all asking for the same base name: each unique name costs a constant number of
// index probes, so the whole run grows linearly.
void BM_AddMaterialsWithUniqueNames(benchmark::State& state) {
  NoUndo noUndo;
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    CMaterialManager manager;
    for (int i = 0; i < n; ++i) {
      auto* material = new CMaterial;
      material->SetName(manager.MakeUniqueName(u"Paint"));
      manager.AddMaterial(material);
    }
    benchmark::DoNotOptimize(manager.FindMaterialByName(u"PAINT1"));
    manager.RemoveAll();
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_AddMaterialsWithUniqueNames)->RangeMultiplier(4)->Range(1024, 65536)->Complexity();

}  // namespace
