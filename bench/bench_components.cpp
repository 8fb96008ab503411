// The whole-content passes of a component run on every load (material recount) and every model
// check (persistent-id tests): over a million edges they must cost the entity count, not its
// square. A definition list takes each of many definitions at the same cost.
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "GrowthRuns.h"
#include "Edge.h"
#include "LayerBase.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "PIDManager.h"
#include "PidInterfaces.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class BenchModel final : public CModelContext, public IPidManagerModel {
 public:
  CMaterialManagerBase* GetMaterialManager() const override { return root->GetMaterialManager(); }
  CLayerManagerBase* GetLayerManager() const override { return root->GetLayerManager(); }
  const IRenderingSettings* GetRenderingOptions() const override { return nullptr; }
  CComponentBase* GetRootComponent() const override { return root; }
  void AssignPersistentId(CEntity*) override {}
  CPIDManager* GetPIDManager() const override { return const_cast<CPIDManager*>(&pids); }
  CPIDManager pids{this};
  CComponent* root = nullptr;
};

// A strip of edges sharing their vertices, every one with its own persistent id and the material.
struct Strip {
  explicit Strip(int64_t count) {
    SaveAndSuspendUndoRecording(saved, true);
    component = new CComponent;
    component->SetModel(&model);
    model.root = component;
    material = new CMaterial;
    component->GetMaterialManager()->AddMaterial(material);
    uint64_t id = 1;
    CVertex* previous = new CVertex(kestor::geometry::CPoint3d(0, 0, 0));
    previous->SetPersistentId(id++);
    for (int64_t i = 1; i <= count; ++i) {
      auto* next = new CVertex(kestor::geometry::CPoint3d(static_cast<double>(i), 0, 0));
      next->SetPersistentId(id++);
      auto* edge = new CEdge(previous, next, false);
      edge->SetPersistentId(id++);
      edge->SetMaterial(material);
      component->Add(edge);
      previous = next;
    }
    model.pids.SetNextId(id);
  }
  ~Strip() {
    component->Erase();
    RestoreUndoRecording(saved);
  }
  uint8_t saved = 0;
  BenchModel model;
  CComponent* component = nullptr;
  CMaterial* material = nullptr;
};

// The component's check with its persistent-id tests (the edges' own checks included).
void BM_ComponentCheckWithPersistentIds(benchmark::State& state) {
  Strip strip(state.range(0));
  SetValiditySkipped(false);
  {
    ValidityCache cache;
    if (strip.component->CheckValidity(kValidityReport, &cache) != kValid) {
      state.SkipWithError(GetValidityProblems().ToUtf8().c_str());
      return;
    }
  }
  for (auto _ : state) {
    ValidityCache cache;
    benchmark::DoNotOptimize(strip.component->CheckValidity(kValidityReport, &cache));
  }
  SetValiditySkipped(true);
  ClearValidityProblems();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComponentCheckWithPersistentIds)->RangeMultiplier(8)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN);

void BM_CalculateMaterialUseCount(benchmark::State& state) {
  Strip strip(state.range(0));
  for (auto _ : state) strip.component->CalculateMaterialUseCount(false);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CalculateMaterialUseCount)->RangeMultiplier(8)->Range(1 << 12, 1 << 20)->Complexity(benchmark::oN);

// Definitions made once for the largest size, never freed.
std::vector<CComponentDefinition*>& Definitions(size_t count) {
  static std::vector<CComponentDefinition*> made;
  UndoRecordingSuspendScope quiet;
  while (made.size() < count) made.push_back(CComponentDefinition::Create(kestor::utils::kestor_ustring(u"D"), 0));
  return made;
}

// As a definition save-as fills the new model's list with every nested definition.
void BM_DefinitionListAdd(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  std::vector<CComponentDefinition*>& definitions = Definitions(count);
  UndoRecordingSuspendScope quiet;
  for (auto _ : state) {
    CDefinitionList list;
    for (size_t i = 0; i < count; ++i) list.Add(definitions[i]);
    benchmark::DoNotOptimize(list.GetCount());
    state.PauseTiming();
    list.RemoveAll();
    state.ResumeTiming();
  }
}
// 25k and 100k definitions.
BENCHMARK(BM_DefinitionListAdd)->Apply([](benchmark::internal::Benchmark* bench) { TwoSizesFastestOfThree(bench, 25000, 100000); });

}  // namespace
