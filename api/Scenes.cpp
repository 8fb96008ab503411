// Scenes: creation, copy, naming, activation, use-flags, parts and the hidden-layer list.
#include "ApiFrame.h"
#include "CollectionIterators.h"
#include "InterfaceStrings.h"
#include "Layer.h"
#include "LayerManager.h"
#include "OperationScope.h"
#include "PageList.h"
#include "PlandrixModel.h"
#include "PresentationRefs.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "ViewPage.h"
#include "plandrix/PDScene.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace plandrix::pdapi::scenes_detail {

// PDSceneCreate and PDSceneRelease pass these ids to the OperationScope they open. The two scopes
// differ: creation names no entity, release names the scene being erased.
constexpr int32_t kSceneCreateOperation = 92;
constexpr int32_t kSceneReleaseOperation = 105;

// The downcast does no test at run time, so the reference must be one of a scene and is checked
// before the result is used.
CViewPage* SceneOf(PDSceneRef scene) noexcept { return static_cast<CViewPage*>(EntityOf(scene)); }

// Used inside Run, which turns a failed check into the result the C caller gets.
CViewPage& CheckedScene(PDSceneRef scene) {
  CheckSubject(scene);
  return *SceneOf(scene);
}

// The model whose scene list holds the scene; null for a scene of no model.
CPlandrixModel* SceneModel(const CViewPage& scene) noexcept {
  // A null model passes through the cast as null, so callers need one test for both no model and a
  // model of another class.
  return dynamic_cast<CPlandrixModel*>(scene.GetModel());
}

// Having a model is not enough: the scene must also be found in that model's page list, where a
// negative index means absent. PDSceneRelease relies on this to tell a listed scene from a free
// one.
bool HeldByModel(const CViewPage& scene) {
  const CPlandrixModel* model = SceneModel(scene);
  const CPageList* pages = model != nullptr ? model->GetPages() : nullptr;
  return pages != nullptr && pages->IndexOfPage(&scene) >= 0;
}

// The scene hands its shadow info out as a more general type. Null means there is none or it is of
// another class.
CShadowInfo* OwnShadowInfo(const CViewPage& scene) noexcept {
  return kestor::mfc::DynamicDowncast<CShadowInfo>(scene.GetShadowInfo());
}

// A real copy: the scene's own undo exchange swaps the two scenes' parts, which would change the
// source. Every part is copied, the target's previous parts are erased by its setters.
void CopyScene(CViewPage& target, const CViewPage& source) {
  target.SetName(source.GetName());
  target.SetUseFlags(source.GetUseFlags());
  // The camera is assigned in place, so a reference from PDSceneGetCamera on the target stays
  // valid and shows the new values.
  target.GetCamera() = source.GetCamera();
  // All three copies are built under owners before any is handed over. If a later one fails to
  // allocate, the earlier ones are freed and the target still has its old parts, though its name,
  // flags and camera have already changed.
  std::unique_ptr<CRenderingOptions> options;
  if (const CRenderingOptions* from = source.GetRenderingOptions()) {
    options = std::make_unique<CRenderingOptions>();
    options->Assign(*from);
  }
  std::unique_ptr<CEntity> shadow;
  // Cloned through the entity base, because the part is not held as a CShadowInfo. With no source
  // part the owner stays null.
  if (const CEntity* from = source.GetShadowInfo()) shadow.reset(from->Clone());
  std::unique_ptr<CSketchCS> axes;
  if (const CSketchCS* from = source.GetAxes()) {
    axes = std::make_unique<CSketchCS>();
    axes->CopyAxes(*from);
  }
  // From here the target owns the copies. A part the source lacks arrives as null, so the target
  // does not keep its own old one.
  target.SetRenderingOptions(options.release());
  target.SetShadowInfo(shadow.release());
  target.SetAxes(axes.release());
  // The style goes over as the pointer the source returns; unlike the three parts above, no copy
  // of it is made here.
  target.SetStyle(source.GetStyle());
  target.SetHiddenElements(source.GetHiddenElements());
  // The list holds layer pointers, so both scenes name the same layers afterwards.
  target.SetHiddenLayers(source.GetHiddenLayers());
  target.SetSectionPlanes(source.GetSectionPlanes());
  target.SetIncludeInAnimation(source.IncludeInAnimation());
  target.SetTransitionTime(source.GetStoredTransitionTime());
  target.SetDelayTime(source.GetStoredDelayTime());
}

// The flag is one of the CViewPage::kUse... constants; the public getters differ only in which one
// they pass.
PDResult GetUse(PDSceneRef scene, bool* use, uint32_t flag) {
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(use);
    *use = s.Uses(flag);
  });
}

// The setter arrives as a member pointer, so the scene is checked in one place before whichever
// setter is called.
PDResult SetUse(PDSceneRef scene, bool use, void (CViewPage::*setter)(bool)) {
  return Run([&] { (CheckedScene(scene).*setter)(use); });
}

// The scene's own part when its use-flag is set; else the invalid reference written and 9.
template <class PartRef, class Part>
PDResult GetOwnPart(PDSceneRef scene, PartRef* out, uint32_t flag, Part* (*partOf)(const CViewPage&)) {
  // The lambda returns its own result instead of calling Fail, because a missing part must still
  // leave a written output behind.
  return Run([&]() -> PDResult {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(out);
    // A part whose flag is off counts as missing even if the scene holds one: with kUseShadows off
    // and a shadow info present, the caller gets the invalid reference and PD_ERROR_NO_DATA.
    const Part* part = s.Uses(flag) ? partOf(s) : nullptr;
    *out = EntityRef<PartRef>(part);
    return part != nullptr ? PD_ERROR_NONE : PD_ERROR_NO_DATA;
  });
}

}  // namespace plandrix::pdapi::scenes_detail

// The C functions stand outside the namespaces, so each one opens both for its own body. The macro
// is undefined at the end of the file.
#define PD_SCENES_USE_FRAME        \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::scenes_detail

extern "C" {

// --- creation, copy, release ----------------------------------------------------------------------

PDResult PDSceneCreate(PDSceneRef* scene) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    // Checked before the scope, so that a refused call opens no operation.
    CheckCreate(scene);
    OperationScope operation(kSceneCreateOperation);
    *scene = EntityRef<PDSceneRef>(new CViewPage);
  });
}

PDResult PDSceneRelease(PDSceneRef* scene) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CheckRelease(scene);
    CViewPage* own = SceneOf(*scene);
    // The model's scene list would keep pointing at an erased scene.
    if (HeldByModel(*own)) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The block ends the operation right after the erase, before the caller's reference is
      // cleared.
      OperationScope operation = OperationScope::ForEntity(kSceneReleaseOperation, own);
      own->Erase();
    }
    // Reached only on success: a refused release leaves the caller's reference as it was.
    scene->ptr = nullptr;
  });
}

PDResult PDSceneCopy(PDSceneRef scene, PDSceneRef source) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    // The source is checked before the target, so with both invalid the source decides the result.
    CheckSubject(source);
    CViewPage& s = CheckedScene(scene);
    // Copying a scene onto itself succeeds without a change. Going on would replace its parts with
    // copies and leave references to the old parts stale.
    if (&s == SceneOf(source)) return;
    CopyScene(s, *SceneOf(source));
  });
}

PDResult PDSceneActivate(PDSceneRef scene) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CViewPage& s = CheckedScene(scene);
    CPlandrixModel* model = SceneModel(s);
    // A scene of no model has nothing to activate, which counts as success.
    if (model == nullptr) return;
    model->Activate();
    s.Activate(nullptr);
    // Both tests are needed: the flag can be set while the scene has no options, and the options
    // are dereferenced below.
    if (s.Uses(CViewPage::kUseRenderingOptions) && s.GetRenderingOptions() != nullptr) {
      model->SetRenderingOptions(*s.GetRenderingOptions());
    }
    if (const CShadowInfo* shadow = OwnShadowInfo(s)) model->SetShadowInfo(*shadow);
  });
}

// --- name and flags -------------------------------------------------------------------------------

PDResult PDSceneGetName(PDSceneRef scene, PDStringRef* name) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    // The caller supplies the string object; the name is assigned into it.
    CheckInterfaceOutput(name);
    *ObjectOf<kestor::utils::kestor_ustring>(*name) = s.GetName();
  });
}

PDResult PDSceneSetName(PDSceneRef scene, const char* name) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CheckInput(name);
    CViewPage& s = CheckedScene(scene);
    const kestor::utils::kestor_ustring text = TextFromUtf8(name);
    const CPlandrixModel* model = SceneModel(s);
    // Names are compared only within the model's page list. A scene without a model, or a model
    // without a list, takes any name.
    if (const CPageList* pages = model != nullptr ? model->GetPages() : nullptr) {
      for (int32_t i = 0; i < pages->GetCount(); ++i) {
        const CPlandrixPage* other = pages->GetPage(i);
        // The scene itself is skipped, so setting its present name again succeeds. With scenes A
        // and B, naming B "A" fails and naming B "B" passes. The failure comes before SetName, so
        // the old name stays.
        if (other != nullptr && other != &s && other->GetName() == text) Fail(PD_ERROR_INVALID_ARGUMENT);
      }
    }
    s.SetName(text);
  });
}

PDResult PDSceneGetFlags(PDSceneRef scene, uint32_t* flags) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(flags);
    *flags = s.GetUseFlags();
  });
}

PDResult PDSceneSetFlags(PDSceneRef scene, uint32_t flags) {
  PD_SCENES_USE_FRAME;
  // The whole word is handed over as given, with no unknown bits filtered out here. To change a
  // single flag, use one of the PDSceneSetUse functions.
  return Run([&] { CheckedScene(scene).SetUseFlags(flags); });
}

PDResult PDSceneGetUseCamera(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseCamera);
}
PDResult PDSceneGetUseRenderingOptions(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseRenderingOptions);
}
PDResult PDSceneGetUseShadowInfo(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseShadows);
}
PDResult PDSceneGetUseAxes(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseAxes);
}
// Concerns the hidden elements alone; hidden layers have a flag of their own, read by the next
// function.
PDResult PDSceneGetUseHidden(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseHiddenElements);
}
PDResult PDSceneGetUseHiddenLayers(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseHiddenLayers);
}
PDResult PDSceneGetUseSectionPlanes(PDSceneRef scene, bool* use) {
  PD_SCENES_USE_FRAME;
  return GetUse(scene, use, CViewPage::kUseSectionPlanes);
}

// The setters go through the scene's own method for each flag, while the getters above test a bit.
PDResult PDSceneSetUseCamera(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseCamera);
}
PDResult PDSceneSetUseRenderingOptions(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseRenderingOptions);
}
PDResult PDSceneSetUseShadowInfo(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseShadowInfo);
}
PDResult PDSceneSetUseAxes(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseAxes);
}
PDResult PDSceneSetUseHidden(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseHidden);
}
PDResult PDSceneSetUseHiddenLayers(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseHiddenLayers);
}
PDResult PDSceneSetUseSectionPlanes(PDSceneRef scene, bool use) {
  PD_SCENES_USE_FRAME;
  return SetUse(scene, use, &CViewPage::SetUseSectionPlanes);
}

// --- parts ----------------------------------------------------------------------------------------

PDResult PDSceneGetCamera(PDSceneRef scene, PDCameraRef* camera) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    // Not const, because the caller gets the address of the scene's own camera and may change the
    // scene through it. No use-flag is asked, and there is always a camera to return.
    CViewPage& s = CheckedScene(scene);
    CheckOutput(camera);
    *camera = CameraRef(&s.GetCamera());
  });
}

PDResult PDSceneSetCamera(PDSceneRef scene, PDCameraRef camera) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CheckSubject(camera);
    CViewPage& s = CheckedScene(scene);
    // The values are copied into the scene's camera: its address stays the same and the caller
    // keeps the camera passed in. Passing the scene's own camera needs no copy.
    if (CameraOf(camera) != &s.GetCamera()) s.GetCamera() = *CameraOf(camera);
  });
}

PDResult PDSceneGetRenderingOptions(PDSceneRef scene, PDRenderingOptionsRef* options) {
  PD_SCENES_USE_FRAME;
  // The plus sign turns the lambda into a plain function pointer. Without it the compiler could
  // not deduce the Part type of GetOwnPart.
  return GetOwnPart(scene, options, CViewPage::kUseRenderingOptions,
                    +[](const CViewPage& s) { return s.GetRenderingOptions(); });
}

PDResult PDSceneGetShadowInfo(PDSceneRef scene, PDShadowInfoRef* shadow_info) {
  PD_SCENES_USE_FRAME;
  return GetOwnPart(scene, shadow_info, CViewPage::kUseShadows, +[](const CViewPage& s) { return s.GetShadowInfo(); });
}

PDResult PDSceneGetAxes(PDSceneRef scene, PDAxesRef* axes) {
  PD_SCENES_USE_FRAME;
  return GetOwnPart(scene, axes, CViewPage::kUseAxes, +[](const CViewPage& s) { return s.GetAxes(); });
}

PDResult PDSceneGetStyle(PDSceneRef scene, PDStyleRef* style) {
  PD_SCENES_USE_FRAME;
  return Run([&]() -> PDResult {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(style);
    *style = EntityRef<PDStyleRef>(s.GetStyle());
    // No use-flag governs the style. When there is none, the invalid reference has already been
    // written by the time PD_ERROR_NO_DATA is returned.
    return s.GetStyle() != nullptr ? PD_ERROR_NONE : PD_ERROR_NO_DATA;
  });
}

PDResult PDSceneGetSketchAxesDisplayed(PDSceneRef scene, bool* displayed) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(displayed);
    // The setting lives in the rendering options, so a scene without them has no answer. Here the
    // output is left unwritten, unlike in the part getters.
    if (s.GetRenderingOptions() == nullptr) Fail(PD_ERROR_NO_DATA);
    *displayed = s.GetRenderingOptions()->GetDisplaySketchAxes();
  });
}

PDResult PDSceneSetSketchAxesDisplayed(PDSceneRef scene, bool displayed) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CViewPage& s = CheckedScene(scene);
    // Options are not created on demand; without them the call fails and nothing changes.
    if (s.GetRenderingOptions() == nullptr) Fail(PD_ERROR_NO_DATA);
    s.GetRenderingOptions()->SetDisplaySketchAxes(displayed);
  });
}

PDResult PDSceneGetIncludeInAnimation(PDSceneRef scene, bool* include) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(include);
    *include = s.IncludeInAnimation();
  });
}

PDResult PDSceneSetIncludeInAnimation(PDSceneRef scene, bool include) {
  PD_SCENES_USE_FRAME;
  return Run([&] { CheckedScene(scene).SetIncludeInAnimation(include); });
}

// The answer is whether the scene has a background image at all; no separate display switch is
// read.
PDResult PDSceneGetPhotoMatchImageDisplayed(PDSceneRef scene, bool* displayed) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(displayed);
    *displayed = s.GetBackgroundImage() != nullptr;
  });
}

PDResult PDSceneClearPhotoMatchImage(PDSceneRef scene) {
  PD_SCENES_USE_FRAME;
  // A null image stands for none, the state that the getter above reports as false.
  return Run([&] { CheckedScene(scene).SetBackgroundImage(nullptr); });
}

// --- hidden elements and layers -------------------------------------------------------------------

PDResult PDSceneGetNumHiddenEntities(PDSceneRef scene, size_t* count) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(count);
    *count = s.GetHiddenElements().size();
  });
}

PDResult PDSceneGetHiddenEntities(PDSceneRef scene, size_t len, PDEntityRef entities[], size_t* count) {
  PD_SCENES_USE_FRAME;
  // The lambda only says how to get an iterator from the scene; the array, its length and the
  // count are left to CopyCollectionOut.
  return CopyCollectionOut(scene, len, entities, count,
                           [](PDSceneRef owner) { return NewHiddenEntityIterator(SceneOf(owner)); });
}

// Counts the scene's hidden-layer list, not the layers of its model.
PDResult PDSceneGetNumLayers(PDSceneRef scene, size_t* count) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    const CViewPage& s = CheckedScene(scene);
    CheckOutput(count);
    *count = s.GetHiddenLayers().size();
  });
}

PDResult PDSceneGetLayers(PDSceneRef scene, size_t len, PDLayerRef layers[], size_t* count) {
  PD_SCENES_USE_FRAME;
  return CopyCollectionOut(scene, len, layers, count,
                           [](PDSceneRef owner) { return NewSceneLayerIterator(SceneOf(owner)); });
}

PDResult PDSceneAddLayer(PDSceneRef scene, PDLayerRef layer) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CheckSubject(layer);
    CViewPage& s = CheckedScene(scene);
    const CPlandrixModel* model = SceneModel(s);
    // Without a model there is no layer manager to look the layer up in, so membership cannot be
    // tested.
    if (model == nullptr) Fail(PD_ERROR_NO_DATA);
    const auto* layers = kestor::mfc::DynamicDowncast<CLayerManager>(model->GetLayerManager());
    // Keeps layers of another model, or of none, out of the list, which stores bare pointers.
    if (layers == nullptr || !layers->Contains(LayerOf(layer))) Fail(PD_ERROR_GENERIC);
    // The scene gives its list out read-only, so a copy is extended and set as a whole. If the
    // copy cannot grow, the scene's list is unchanged.
    std::vector<CLayer*> listed = s.GetHiddenLayers();
    listed.push_back(LayerOf(layer));
    s.SetHiddenLayers(std::move(listed));
  });
}

PDResult PDSceneRemoveLayer(PDSceneRef scene, PDLayerRef layer) {
  PD_SCENES_USE_FRAME;
  return Run([&] {
    CheckSubject(layer);
    CViewPage& s = CheckedScene(scene);
    const std::vector<CLayer*>& current = s.GetHiddenLayers();
    const auto found = std::find(current.begin(), current.end(), LayerOf(layer));
    // A layer that is not listed is no error: the call succeeds and sets nothing.
    if (found == current.end()) return;
    std::vector<CLayer*> listed = current;
    // The iterator belongs to the scene's list, not to the copy, so it is turned into an index
    // first. With layers A, B, C and B to remove, the index is 1 and A, C remain. One call takes
    // out the first match only.
    listed.erase(listed.begin() + (found - current.begin()));
    s.SetHiddenLayers(std::move(listed));
  });
}

PDResult PDSceneClearLayers(PDSceneRef scene) {
  PD_SCENES_USE_FRAME;
  // An empty list replaces the old one; the use-flag for hidden layers is not touched here.
  return Run([&] { CheckedScene(scene).SetHiddenLayers({}); });
}

}  // extern "C"

#undef PD_SCENES_USE_FRAME
