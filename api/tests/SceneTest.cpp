// Scenes through the opened library: a free scene, then scenes a model holds.
#include <string>

#include "ValueTables.h"

namespace scene_test {

using namespace value_tables;

// Runs the scene functions on two sorts of scene: free ones, which a test creates and releases,
// and those added to a model, which belong to it from then on. MakeModel has to run before a test
// uses a, b or ModelLayer; TearDown releases the model and the free scenes but not a and b, since
// the model holds them. BoolKey and SetBoolKey pass a temporary typed value to whatever getter or
// setter they are given, so rendering options and shadow info share them. The macro is a local
// short form, undefined again at the end.
#define PD_SCENE_FN(name) PD_VALUE_FUNCTION(name)

class SceneTest : public LibrarySuite {
 protected:
  void TearDown() override {
    for (PDSceneRef* scene : {&free, &other}) {
      if (scene->ptr != nullptr) {
        EXPECT_EQ(PD_SCENE_FN(PDSceneRelease)(scene), kOk);
      }
    }
    if (model.ptr != nullptr) {
      EXPECT_EQ(PD_SCENE_FN(PDModelRelease)(&model), kOk);
    }
  }

  // A model holding scenes "A" and "B".
  void MakeModel() {
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with a and
    // b perhaps still null.
    ASSERT_EQ(PD_SCENE_FN(PDModelCreate)(&model), kOk);
    for (auto [scene, name] : {std::pair{&a, "A"}, std::pair{&b, "B"}}) {
      ASSERT_EQ(PD_SCENE_FN(PDSceneCreate)(scene), kOk);
      ASSERT_EQ(PD_SCENE_FN(PDSceneSetName)(*scene, name), kOk);
      ASSERT_EQ(PD_SCENE_FN(PDModelAddScene)(model, -1, *scene, nullptr), kOk);
    }
  }
  // Relies on a new model having a layer already, since none is added here; with capacity 1 a
  // single reference comes back, and it stays null if there is no layer.
  PDLayerRef ModelLayer() {
    PDLayerRef layers[1] = {{nullptr}};
    size_t count = 0;
    EXPECT_EQ(PD_SCENE_FN(PDModelGetLayers)(model, 1, layers, &count), kOk);
    return layers[0];
  }
  std::string Name(PDSceneRef scene) {
    PDStringRef text{nullptr};
    EXPECT_EQ(PD_SCENE_FN(PDStringCreate)(&text), kOk);
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetName)(scene, &text), kOk);
    char buffer[64] = {};
    size_t count = 0;
    EXPECT_EQ(PD_SCENE_FN(PDStringGetUTF8)(text, sizeof buffer, buffer, &count), kOk);
    EXPECT_EQ(PD_SCENE_FN(PDStringRelease)(&text), kOk);
    return buffer;
  }
  template <class Ref, class Get>
  bool BoolKey(Ref settings, Get get, const char* key) {
    PDTypedValueRef value{nullptr};
    EXPECT_EQ(PD_SCENE_FN(PDTypedValueCreate)(&value), kOk);
    EXPECT_EQ(get(settings, key, &value), kOk);
    bool on = false;
    EXPECT_EQ(PD_SCENE_FN(PDTypedValueGetBool)(value, &on), kOk);
    EXPECT_EQ(PD_SCENE_FN(PDTypedValueRelease)(&value), kOk);
    return on;
  }
  // The typed value is released right after the call, yet later reads find the flag, so the
  // settings keep nothing that depends on it.
  template <class Ref, class Set>
  void SetBoolKey(Ref settings, Set set, const char* key, bool on) {
    PDTypedValueRef value{nullptr};
    ASSERT_EQ(PD_SCENE_FN(PDTypedValueCreate)(&value), kOk);
    ASSERT_EQ(PD_SCENE_FN(PDTypedValueSetBool)(value, on), kOk);
    EXPECT_EQ(set(settings, key, value), kOk);
    EXPECT_EQ(PD_SCENE_FN(PDTypedValueRelease)(&value), kOk);
  }

  PDModelRef model{nullptr};
  PDSceneRef free{nullptr};
  PDSceneRef other{nullptr};
  PDSceneRef a{nullptr};
  PDSceneRef b{nullptr};
};

TEST_F(SceneTest, AFreeSceneIsEmptyAndHasNoPartsUntilItsSettersMakeThem) {
  ASSERT_EQ(PD_SCENE_FN(PDSceneCreate)(&free), kOk);
  // Unlike the polyline's create, this one refuses a reference that is in use, so references must
  // start out null.
  EXPECT_EQ(PD_SCENE_FN(PDSceneCreate)(&free), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PD_SCENE_FN(PDSceneCreate)(nullptr), kNullOut);
  EXPECT_EQ(Name(free), "");
  uint32_t flags = 77;
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetFlags)(free, &flags), kOk);
  EXPECT_EQ(flags, 0u);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetIncludeInAnimation)(free, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);
  // flag still holds true from the call before, so a getter that wrote nothing would fail here.
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetPhotoMatchImageDisplayed)(free, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);

  // Every part getter writes the invalid reference and gives 9.
  auto noParts = [&](const char* when) {
    SCOPED_TRACE(when);
    // The address of flag is just a non-null start value; a null found after the call must have
    // been written by it.
    PDRenderingOptionsRef options{&flag};
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(free, &options), PD_ERROR_NO_DATA);
    EXPECT_EQ(options.ptr, nullptr);
    PDShadowInfoRef shadow{&flag};
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetShadowInfo)(free, &shadow), PD_ERROR_NO_DATA);
    EXPECT_EQ(shadow.ptr, nullptr);
    PDAxesRef axes{&flag};
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetAxes)(free, &axes), PD_ERROR_NO_DATA);
    EXPECT_EQ(axes.ptr, nullptr);
    PDStyleRef style{&flag};
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetStyle)(free, &style), PD_ERROR_NO_DATA);
    EXPECT_EQ(style.ptr, nullptr);
    // This setting lives in the rendering options, so without them it has no data.
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetSketchAxesDisplayed)(free, AsBool(&flag)), PD_ERROR_NO_DATA);
  };
  noParts("new");
  // The raw word makes no part.
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetFlags)(free, 0x0E), kOk);
  // The flag is one bit of the word and reads true although no rendering options exist; a true
  // flag thus does not prove that the part is there.
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetUseRenderingOptions)(free, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);
  noParts("flags set raw");

  // The setters do, with defaults for a scene of no model.
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetFlags)(free, 0), kOk);
  for (auto set : {PD_SCENE_FN(PDSceneSetUseRenderingOptions), PD_SCENE_FN(PDSceneSetUseShadowInfo),
                   PD_SCENE_FN(PDSceneSetUseAxes)}) {
    EXPECT_EQ(set(free, true), kOk);
  }
  PDRenderingOptionsRef options{nullptr};
  EXPECT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(free, &options), kOk);
  EXPECT_NE(options.ptr, nullptr);
  PDShadowInfoRef shadow{nullptr};
  EXPECT_EQ(PD_SCENE_FN(PDSceneGetShadowInfo)(free, &shadow), kOk);
  PDAxesRef axes{nullptr};
  EXPECT_EQ(PD_SCENE_FN(PDSceneGetAxes)(free, &axes), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetFlags)(free, &flags), kOk);
  // Bits 1, 2 and 3 are set, 2 + 4 + 8 = 14: the word written raw before, now with the parts
  // behind it.
  EXPECT_EQ(flags, 0x0Eu);
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetSketchAxesDisplayed)(free, true), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetSketchAxesDisplayed)(free, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);

  // Nothing to activate, nothing done; a layer needs a model.
  EXPECT_EQ(PD_SCENE_FN(PDSceneActivate)(free), kOk);
  PDLayerRef layer{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDLayerCreate)(&layer), kOk);
  EXPECT_EQ(PD_SCENE_FN(PDSceneAddLayer)(free, layer), PD_ERROR_NO_DATA);
  // A null layer is refused before the missing model is noticed.
  EXPECT_EQ(PD_SCENE_FN(PDSceneAddLayer)(free, PDLayerRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_SCENE_FN(PDLayerRelease)(&layer), kOk);

  PDSceneRef none{nullptr};
  EXPECT_EQ(PD_SCENE_FN(PDSceneRelease)(nullptr), kNullIn);
  EXPECT_EQ(PD_SCENE_FN(PDSceneRelease)(&none), PD_ERROR_INVALID_INPUT);
  // Scene and name are both null and the name's code wins, the reverse of the polyline functions,
  // which check their reference first.
  EXPECT_EQ(PD_SCENE_FN(PDSceneSetName)(none, nullptr), kNullIn);
  EXPECT_EQ(PD_SCENE_FN(PDSceneCopy)(free, none), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PD_SCENE_FN(PDSceneRelease)(&free), kOk);
  EXPECT_EQ(free.ptr, nullptr);
}

TEST_F(SceneTest, NamesAreUniqueInAModelAndItsScenesStayTheModels) {
  MakeModel();
  EXPECT_EQ(PD_SCENE_FN(PDSceneSetName)(b, "A"), kArgument);
  EXPECT_EQ(Name(b), "B");
  // The scene's own name is no clash, as only the others count.
  EXPECT_EQ(PD_SCENE_FN(PDSceneSetName)(a, "A"), kOk);
  // Names are compared with case, so "a" may stand beside "A".
  EXPECT_EQ(PD_SCENE_FN(PDSceneSetName)(b, "a"), kOk);
  EXPECT_EQ(Name(b), "a");
  PDSceneRef held = a;
  EXPECT_EQ(PD_SCENE_FN(PDSceneRelease)(&held), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(held.ptr, a.ptr);
}

TEST_F(SceneTest, OwnRenderingOptionsStartAsTheModels) {
  MakeModel();
  PDRenderingOptionsRef modelOptions{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDModelGetRenderingOptions)(model, &modelOptions), kOk);
  const auto get = PD_SCENE_FN(PDRenderingOptionsGetValue);
  const bool before = BoolKey(modelOptions, get, "DisplaySketchAxes");
  // The model's value is flipped first; without that, options made with plain defaults could pass
  // as a copy of the model's.
  SetBoolKey(modelOptions, PD_SCENE_FN(PDRenderingOptionsSetValue), "DisplaySketchAxes", !before);

  // Switching off first makes the next call a real change, whatever the scene holds from joining
  // the model.
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetUseRenderingOptions)(a, false), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetUseRenderingOptions)(a, true), kOk);
  PDRenderingOptionsRef options{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(a, &options), kOk);
  EXPECT_NE(options.ptr, modelOptions.ptr);
  EXPECT_EQ(BoolKey(options, get, "DisplaySketchAxes"), !before);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetSketchAxesDisplayed)(a, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, (!before ? kTrue : kFalse).byte);
}

TEST_F(SceneTest, CopyTakesEveryPartAndLeavesTheSourceAsItWas) {
  MakeModel();
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetUseRenderingOptions)(a, true), kOk);
  // A new scene reads true here, so false shows that the copy carried the setting.
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetIncludeInAnimation)(a, false), kOk);
  const PDLayerRef layer = ModelLayer();
  ASSERT_EQ(PD_SCENE_FN(PDSceneAddLayer)(a, layer), kOk);
  uint32_t flags = 0;
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetFlags)(a, &flags), kOk);

  ASSERT_EQ(PD_SCENE_FN(PDSceneCreate)(&free), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneCopy)(free, a), kOk);
  // Copying a scene onto itself must not clear a part before reading it; the loop checks both
  // scenes against the flags taken earlier.
  ASSERT_EQ(PD_SCENE_FN(PDSceneCopy)(a, a), kOk);
  for (PDSceneRef scene : {free, a}) {
    EXPECT_EQ(Name(scene), "A");
    uint32_t got = 0;
    ASSERT_EQ(PD_SCENE_FN(PDSceneGetFlags)(scene, &got), kOk);
    EXPECT_EQ(got, flags);
    PDRenderingOptionsRef options{nullptr};
    EXPECT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(scene, &options), kOk);
    Flag flag = Pattern<Flag>();
    ASSERT_EQ(PD_SCENE_FN(PDSceneGetIncludeInAnimation)(scene, AsBool(&flag)), kOk);
    EXPECT_EQ(flag.byte, kFalse.byte);
    size_t count = 0;
    // The free scene receives the layer list by copy although PDSceneAddLayer refuses a scene
    // without a model.
    ASSERT_EQ(PD_SCENE_FN(PDSceneGetNumLayers)(scene, &count), kOk);
    EXPECT_EQ(count, 1u);
  }
  PDRenderingOptionsRef mine{nullptr};
  PDRenderingOptionsRef theirs{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(free, &mine), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetRenderingOptions)(a, &theirs), kOk);
  EXPECT_NE(mine.ptr, theirs.ptr);
}

TEST_F(SceneTest, TheHiddenLayerListTakesTheModelsLayersAndRepeats) {
  MakeModel();
  const PDLayerRef layer = ModelLayer();
  ASSERT_NE(layer.ptr, nullptr);
  ASSERT_EQ(PD_SCENE_FN(PDSceneAddLayer)(a, layer), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneAddLayer)(a, layer), kOk);
  size_t count = 0;
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetNumLayers)(a, &count), kOk);
  EXPECT_EQ(count, 2u);

  PDLayerRef listed[5];
  // Slots start non-null because the call nulls those past the count, here 2 to 4; the polyline's
  // getPoints leaves such slots untouched.
  for (PDLayerRef& slot : listed) slot.ptr = &count;
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetLayers)(a, 5, listed, &count), kOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(listed[0].ptr, layer.ptr);
  EXPECT_EQ(listed[1].ptr, layer.ptr);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(listed[i].ptr, nullptr) << i;

  PDLayerRef foreign{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDLayerCreate)(&foreign), kOk);
  // A valid layer from outside the model has its own code, while removing one that is not listed
  // succeeds and changes nothing.
  EXPECT_EQ(PD_SCENE_FN(PDSceneAddLayer)(a, foreign), PD_ERROR_GENERIC);
  EXPECT_EQ(PD_SCENE_FN(PDSceneRemoveLayer)(a, foreign), kOk);
  EXPECT_EQ(PD_SCENE_FN(PDLayerRelease)(&foreign), kOk);

  // Removal takes out one entry, not every repeat: 2 becomes 1.
  ASSERT_EQ(PD_SCENE_FN(PDSceneRemoveLayer)(a, layer), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetNumLayers)(a, &count), kOk);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(PD_SCENE_FN(PDSceneClearLayers)(a), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetNumLayers)(a, &count), kOk);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetNumHiddenEntities)(a, &count), kOk);
  EXPECT_EQ(count, 0u);
  PDEntityRef hidden[2] = {{&count}, {&count}};
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetHiddenEntities)(a, 2, hidden, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(hidden[1].ptr, nullptr);
}

TEST_F(SceneTest, ActivationCopiesOwnShadowInfoWhenItsFlagIsClear) {
  MakeModel();
  PDShadowInfoRef modelShadow{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDModelGetShadowInfo)(model, &modelShadow), kOk);
  const auto get = PD_SCENE_FN(PDShadowInfoGetValue);
  const bool before = BoolKey(modelShadow, get, "DisplayShadows");

  ASSERT_EQ(PD_SCENE_FN(PDSceneSetUseShadowInfo)(a, true), kOk);
  PDShadowInfoRef own{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetShadowInfo)(a, &own), kOk);
  SetBoolKey(own, PD_SCENE_FN(PDShadowInfoSetValue), "DisplayShadows", !before);
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetUseShadowInfo)(a, false), kOk);
  // The getter reports no data, but the values set are kept: activation below still copies them
  // into the model.
  EXPECT_EQ(PD_SCENE_FN(PDSceneGetShadowInfo)(a, &own), PD_ERROR_NO_DATA);
  EXPECT_EQ(BoolKey(modelShadow, get, "DisplayShadows"), before);

  ASSERT_EQ(PD_SCENE_FN(PDSceneActivate)(a), kOk);
  EXPECT_EQ(BoolKey(modelShadow, get, "DisplayShadows"), !before);
}

TEST_F(SceneTest, TheCameraIsTheScenesOwnAndSetCopiesIntoIt) {
  ASSERT_EQ(PD_SCENE_FN(PDSceneCreate)(&free), kOk);
  PDCameraRef own{nullptr};
  // Fetched before the set, so reading the new value through it later proves that the set copies
  // into the existing camera and does not swap it.
  ASSERT_EQ(PD_SCENE_FN(PDSceneGetCamera)(free, &own), kOk);
  PDCameraRef camera{nullptr};
  ASSERT_EQ(PD_SCENE_FN(PDCameraCreate)(&camera), kOk);
  ASSERT_EQ(PD_SCENE_FN(PDCameraSetPerspective)(camera, false), kOk);
  EXPECT_EQ(PD_SCENE_FN(PDSceneSetCamera)(free, PDCameraRef{nullptr}), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PD_SCENE_FN(PDSceneSetCamera)(free, camera), kOk);
  // Released before the check, so the scene cannot depend on the caller's camera.
  EXPECT_EQ(PD_SCENE_FN(PDCameraRelease)(&camera), kOk);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_SCENE_FN(PDCameraGetPerspective)(own, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);
  // The scene's camera is no caller's to release.
  EXPECT_EQ(PD_SCENE_FN(PDCameraRelease)(&own), PD_ERROR_INVALID_INPUT);
}

#undef PD_SCENE_FN

}  // namespace scene_test
