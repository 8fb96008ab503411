// Scenes hear every erasure of the model through the undo manager: erasing a component's content
// while scenes listen must cost little more than erasing it with no scene listening.
#include "Component.h"
#include "DrawingElement.h"
#include "ModelContext.h"
#include "PresentationModel.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "ViewPage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace bench_scenes_detail {

// A model whose undo manager the scenes listen to.
class SceneBenchModel final : public CModelContext, public IPresentationModel {
 public:
  CMaterialManagerBase* GetMaterialManager() const override { return nullptr; }
  CLayerManagerBase* GetLayerManager() const override { return nullptr; }
  const IRenderingSettings* GetRenderingOptions() const override { return nullptr; }
  CComponentBase* GetRootComponent() const override { return nullptr; }
  void AssignPersistentId(CEntity*) override {}
  CLineStyleManager* GetLineStyleManager() const override { return nullptr; }
  void SetMipmapping(uint8_t) override {}
  void RemoveSelectedEntitiesOnLayer(CLayer*) override {}
  COptionsManager* GetOptionsManager() const override { return nullptr; }
  CUnitsOptions* GetUnitsOptions() const override { return nullptr; }
  CShadowInfo* GetShadowInfo() const override { return nullptr; }
  CRenderingOptions* GetModelRenderingOptions() const override { return nullptr; }
  CWatermarkManager* GetWatermarkManager() const override { return nullptr; }
  CPageList* GetSceneList() const override { return nullptr; }
  // Listeners go straight to the undo manager, so an erasure recorded there reaches them without
  // the model doing any work of its own.
  bool AddModelChangeListener(IModelChangeListener* listener) override {
    undo.AddErasureListener(listener);
    return true;
  }
  void RemoveModelChangeListener(IModelChangeListener* listener) override { undo.RemoveErasureListener(listener); }
  // The caller's vector is emptied rather than left alone, so one that is reused does not keep
  // planes from an earlier call.
  void GetActiveSectionPlanes(std::vector<CDrawingElement*>& planes) const override { planes.clear(); }
  void SetActiveSectionPlanes(const std::vector<CDrawingElement*>&) override {}
  CPlmStyleManager* GetStyleManager() const override { return nullptr; }
  CCamera* GetCamera() const override { return nullptr; }
  CSketchCS* GetAxes() const override { return nullptr; }
  CBackgroundImage* GetBackgroundImage() const override { return nullptr; }
  void SetCamera(const CCamera&) override {}
  void SetAxes(const CSketchCS&) override {}
  void SetBackground(CBackgroundImage*) override {}
  void SetRenderingOptions(const CRenderingOptions&) override {}
  void SetShadowInfo(const CShadowInfo&) override {}
  void RequestViewRefresh() override {}

  // Adding and removing a listener both reach into this member, so the model has to outlive every
  // scene attached to it.
  CUndoManager undo{nullptr, 100};
};

// 20 scenes hiding 1,000 elements each cover 20,000 of the 100,000 elements used below, so four
// fifths of the erased elements are hidden by no scene.
constexpr int kScenes = 20;
constexpr int64_t kHiddenPerScene = 1000;

// Erases every top-level element of a component of `count` elements in one undo operation;
// `scenes` scenes listen, each hiding its own 1,000 of them.
void EraseContent(benchmark::State& state, int scenes) {
  const int64_t count = state.range(0);
  SceneBenchModel model;
  // From here to the reset at the end, changes to entities are recorded in this model's manager.
  // The manager is a local, so the global pointer must be cleared before the function returns.
  SetCurrentUndoManager(&model.undo);
  std::vector<std::unique_ptr<CViewPage>> pages;
  for (int i = 0; i < scenes; ++i) {
    pages.push_back(std::make_unique<CViewPage>(u"Scene", u"", CViewPage::kUseHiddenElements));
    pages.back()->SetModel(&model);
  }
  for (auto _ : state) {
    // Building the component and filling the hidden sets stay off the clock; only starting,
    // erasing and committing are measured.
    state.PauseTiming();
    auto* component = new CComponent;
    std::vector<CDrawingElement*> elements;
    {
      // Creation is kept out of the undo record, so the timed operation holds the erasure alone.
      UndoRecordingSuspendScope quiet;
      elements.reserve(static_cast<std::size_t>(count));
      for (int64_t i = 0; i < count; ++i) {
        auto* element = new CDrawingElement;
        component->AddEntity(element);
        elements.push_back(element);
      }
      for (int i = 0; i < scenes; ++i) {
        CViewPage::HiddenElements hidden;
        for (int64_t k = 0; k < kHiddenPerScene; ++k) {
          // Scene 3 takes elements 3,000 to 3,999, so with 100,000 elements no two scenes share
          // one. The remainder keeps the index in range for smaller counts, where the sets begin
          // to overlap once count is below 20,000.
          hidden.insert(elements[static_cast<std::size_t>((i * kHiddenPerScene + k) % count)]);
        }
        pages[static_cast<std::size_t>(i)]->SetHiddenElements(std::move(hidden));
      }
    }
    state.ResumeTiming();

    // Erasing must happen between Start and Commit so that all of it belongs to one operation.
    model.undo.Start(7, u"Erase", false, false);
    component->EraseAllEntities();
    model.undo.Commit(0, false);

    state.PauseTiming();
    // Proves that the scenes really heard the erasures: every hidden element was in the component,
    // so each set must be empty by now. A leftover marks the run as failed instead of reporting a
    // time for work that was not done.
    for (const auto& page : pages) {
      if (!page->GetHiddenElements().empty()) state.SkipWithError("a scene kept an erased element");
    }
    // Each iteration starts with an empty undo stack, so no time or memory from earlier erasures
    // carries over into the next one.
    model.undo.ClearUndoStack();
    {
      UndoRecordingSuspendScope quiet;
      component->Erase();
    }
    state.ResumeTiming();
  }
  // The scenes go while the model and its undo manager still exist and the manager is still the
  // current one.
  pages.clear();
  SetCurrentUndoManager(nullptr);
  state.counters["scenes"] = scenes;
  state.counters["sizeof_scene"] = static_cast<double>(sizeof(CViewPage));
  state.SetItemsProcessed(state.iterations() * count);
}

// The two runs differ only in the number of scenes. With 0 no page is created and the loops over
// scenes do nothing, which gives the baseline.
void BM_EraseWithScenes(benchmark::State& state) { EraseContent(state, kScenes); }
void BM_EraseWithoutScenes(benchmark::State& state) { EraseContent(state, 0); }

BENCHMARK(BM_EraseWithoutScenes)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EraseWithScenes)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace bench_scenes_detail
