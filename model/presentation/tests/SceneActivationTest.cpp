#include "../../entities/tests/DrawingTestSupport.h"
#include "BackgroundImage.h"
#include "Camera.h"
#include "Layer.h"
#include "LayerManager.h"
#include "PageList.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "PresentationTestSupport.h"
#include "RenderingOptions.h"
#include "SceneView.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "ViewPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace scene_activation_test {

using namespace presentation_test;

// The notifications of an activation in the order they come, as short texts.
class Sequence final : public kestor::IObserver {
 public:
  Sequence() {
    for (const char* name : {kPageActivationNotification, kRenderingOptionsChangeNotification, kActivatePageNotification,
                             kStyleNotification}) {
      CNotificationCenter::Instance().AddObserver(name, this);
    }
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;
  ~Sequence() override { CNotificationCenter::Instance().RemoveObserver(this); }

  void OnNotification(const char* name, void* data) override {
    int32_t code = 0;
    if (std::strcmp(name, kActivatePageNotification) != 0) std::memcpy(&code, data, sizeof code);
    if (std::strcmp(name, kPageActivationNotification) == 0) events.push_back("phase " + std::to_string(code));
    if (std::strcmp(name, kRenderingOptionsChangeNotification) == 0) events.push_back("options " + std::to_string(code));
    if (std::strcmp(name, kStyleNotification) == 0) events.push_back("style " + std::to_string(code));
    if (std::strcmp(name, kActivatePageNotification) == 0) events.push_back("activate");
  }
  // The events with the rendering-option codes other than 0 folded into one "options" entry.
  std::vector<std::string> Folded() const {
    std::vector<std::string> folded;
    for (const std::string& event : events) {
      const std::string entry = event.rfind("options ", 0) == 0 && event != "options 0" ? "options" : event;
      if (folded.empty() || folded.back() != entry || entry != "options") folded.push_back(entry);
    }
    return folded;
  }
  std::vector<std::string> events;
};

// A host view with a fixed current camera and aspect ratio.
class FakeView final : public ISceneView {
 public:
  CModelContext* GetModel() override { return model; }
  SceneViewCamera GetCurrentCamera() override { return {&camera, aspect}; }
  const CCamera* GetEditCamera() override { return &camera; }
  double GetLastFrameTime() override { return 0.0; }
  double GetFrameDuration() override { return 0.0; }
  void RequestNextFrame(double) override {}
  void SetCamera(const CCamera&, double) override {}
  CRenderingOptions* GetRenderingOptions() override { return options; }

  CModelContext* model = nullptr;
  CCamera camera;
  double aspect = 2.0;
  CRenderingOptions* options = nullptr;
};

// A section plane: a drawing element of the planes' class id that stands in a component.
class ProbePlane final : public CDrawingElement {
 public:
  int32_t GetClassId() const override { return kClassSectionPlane; }
};

// A model with every presentation part: own rendering options, shadow settings, camera, axes,
// layers with a root component, a scene list and a style manager made after them.
class SceneActivationTest : public EntityTest {
 protected:
  SceneActivationTest() {
    options->SetOwningModel(&model);
    model.renderingOptions = options;
    model.shadowInfo = shadow;
    model.camera = &camera;
    model.axes = axes;
    model.sceneList = &scenes;
    layers->CreateDefaultLayer();
    model.layers = layers;
    root.model = &model;
    model.root = &root;
    styles = std::make_unique<CPlmStyleManager>(&model);
    model.styleManager = styles.get();
  }
  ~SceneActivationTest() override {
    styles->Clear();
    scenes.RemoveAllPages();
    options->SetOwningModel(nullptr);
    for (CEntity* entity : root.entities) entity->SetParent(nullptr);
  }
  CViewPage* AddScene(uint32_t flags) {
    auto* scene = new CViewPage(kestor_ustring("Scene"), kestor_ustring(), flags);
    scenes.AddPage(scene, -1);
    return scene;
  }
  CDrawingElement* RootElement(bool hidden) {
    auto* element = owned(new CDrawingElement);
    element->SetHidden(hidden);
    root.AddEntity(element);
    return element;
  }
  // A style of the scene's own options, added to the manager.
  CPlmStyle* StyleOf(CViewPage* scene) {
    CPlmStyle* style = CPlmStyleManager::StyleFromRenderingOptions(*scene->GetRenderingOptions(), nullptr);
    styles->AddStyle(style);
    return style;
  }

  UndoRecordingSuspendScope m_noUndo;
  ErasedAtEnd owned;
  ActivePresentationModel model;
  CRenderingOptions* options = owned(new CRenderingOptions);
  CShadowInfo* shadow = owned(new CShadowInfo);
  CSketchCS* axes = owned(new CSketchCS);
  CLayerManager* layers = owned(new CLayerManager);
  CCamera camera;
  entity_test::TestComponent root;
  CPageList scenes{&model};
  std::unique_ptr<CPlmStyleManager> styles;
};

// Use flags 0x02 only: the options and the style change between the two phases and after them;
// the camera, shadow settings, axes and layers of the model stay.
TEST_F(SceneActivationTest, RenderingOptionsOnly) {
  CViewPage* scene = AddScene(CViewPage::kUseRenderingOptions);
  scene->SetRenderingOptions(new CRenderingOptions);
  scene->GetRenderingOptions()->SetRenderMode(3);
  CPlmStyle* style = StyleOf(scene);
  scene->SetStyle(style);
  CLayer* layer = layers->AddLayer(kestor_ustring("L"));
  layer->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
  const CCamera before(camera);

  Sequence sequence;
  scene->Activate(nullptr);
  EXPECT_EQ(model.calls, (std::vector<std::string>{"SetRenderingOptions"}));
  EXPECT_EQ(options->GetRenderMode(), 3);
  EXPECT_TRUE(camera == before);
  EXPECT_FALSE(layer->IsHidden());
  EXPECT_EQ(styles->GetSelectedStyle(), style);
  EXPECT_FALSE(styles->IsActiveStyleModified());  // the copy was not tracked
  EXPECT_EQ(sequence.Folded(),
            (std::vector<std::string>{"phase 0", "options", "options 0", "phase 1", "options", "options 0", "style 3",
                                      "activate"}));
}

// A scene whose style is already the selected one re-applies the active style, which wins over
// the scene's own copy of the options.
TEST_F(SceneActivationTest, SelectedStyleIsReapplied) {
  CViewPage* scene = AddScene(CViewPage::kUseRenderingOptions);
  scene->SetRenderingOptions(new CRenderingOptions);
  scene->GetRenderingOptions()->SetRenderMode(3);
  scene->SetStyle(styles->GetSelectedStyle());
  const int32_t styleMode = styles->GetActiveStyle()->GetContent().GetProperty(kestor::kStyleRenderMode).ToInt();
  ASSERT_NE(styleMode, 3);

  Sequence sequence;
  scene->Activate(nullptr);
  EXPECT_EQ(options->GetRenderMode(), styleMode);
  EXPECT_EQ(sequence.Folded(),
            (std::vector<std::string>{"phase 0", "options", "options 0", "phase 1", "options", "options 0", "activate"}));
}

// Update and activation of hidden elements reach only the root's own elements.
TEST_F(SceneActivationTest, HiddenElements) {
  CDrawingElement* hiddenA = RootElement(true);
  CDrawingElement* shown = RootElement(false);
  CDrawingElement* hiddenB = RootElement(true);
  auto* group = owned(new entity_test::TestComponent);
  root.AddEntity(group);
  auto* nested = owned(new CDrawingElement);
  nested->SetHidden(true);
  group->AddEntity(nested);

  CViewPage* scene = AddScene(CViewPage::kUseHiddenElements);
  scene->UpdateFromModel(&model, nullptr, nullptr, 0xFF, true);
  EXPECT_EQ(scene->GetHiddenElements(), (CViewPage::HiddenElements{hiddenA, hiddenB}));

  scene->SetHiddenElements({shown});
  scene->Activate(nullptr);
  EXPECT_FALSE(hiddenA->IsHidden());
  EXPECT_TRUE(shown->IsHidden());
  EXPECT_FALSE(hiddenB->IsHidden());
  EXPECT_TRUE(nested->IsHidden());
  EXPECT_TRUE(model.calls.empty());

  scene->SetUseHidden(false);
  EXPECT_TRUE(scene->GetHiddenElements().empty());
}

// A layer hidden by default that the scene lists is shown; an unlisted one is hidden; a listed
// ordinary layer is hidden. Updating lists the layers off their default again.
TEST_F(SceneActivationTest, HiddenLayers) {
  CLayer* listedByDefaultHidden = layers->AddLayer(kestor_ustring("A"));
  listedByDefaultHidden->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
  CLayer* unlistedByDefaultHidden = layers->AddLayer(kestor_ustring("B"));
  unlistedByDefaultHidden->SetBehavior(LAYER_HIDDEN_BY_DEFAULT_IN_SCENES);
  CLayer* listedOrdinary = layers->AddLayer(kestor_ustring("C"));

  CViewPage* scene = AddScene(CViewPage::kUseHiddenLayers);
  EXPECT_FALSE(scene->SetLayerVisibleInScene(nullptr, true));
  EXPECT_TRUE(scene->SetLayerVisibleInScene(listedByDefaultHidden, true));
  EXPECT_TRUE(scene->SetLayerVisibleInScene(unlistedByDefaultHidden, false));  // its default: not listed
  EXPECT_TRUE(scene->SetLayerVisibleInScene(listedOrdinary, false));
  EXPECT_EQ(scene->GetHiddenLayers(), (std::vector<CLayer*>{listedByDefaultHidden, listedOrdinary}));

  scene->Activate(nullptr);
  EXPECT_FALSE(listedByDefaultHidden->IsHidden());
  EXPECT_TRUE(unlistedByDefaultHidden->IsHidden());
  EXPECT_TRUE(listedOrdinary->IsHidden());
  EXPECT_FALSE(layers->GetLayer(0)->IsHidden());

  CViewPage* other = AddScene(CViewPage::kUseHiddenLayers);
  other->UpdateFromModel(&model, nullptr, nullptr, CViewPage::kUseHiddenLayers, false);
  EXPECT_EQ(other->GetHiddenLayers(), (std::vector<CLayer*>{listedByDefaultHidden, listedOrdinary}));
  EXPECT_TRUE(scene->SetLayerVisibleInScene(listedByDefaultHidden, false));
  EXPECT_EQ(scene->GetHiddenLayers(), (std::vector<CLayer*>{listedOrdinary}));

  CViewPage* without = AddScene(0);
  EXPECT_FALSE(without->SetLayerVisibleInScene(listedOrdinary, true));
  EXPECT_FALSE(without->ApplyHiddenLayers());
}

// Every part: update takes the model's state, activation gives it back in the fixed order.
TEST_F(SceneActivationTest, UpdateAndActivateEveryPart) {
  camera.Set2D(true, 3.0, 0.5, 0.5);
  options->SetRenderMode(1);
  shadow->SetCity(kestor_ustring("Here"));
  axes->SetOrigin({1, 2, 3});
  auto* plane = owned(new ProbePlane);
  plane->SetParent(&root);
  model.sectionPlanes = {plane};
  auto* image = new CBackgroundImage;
  model.background = image;
  image->AddUse();  // the model's use

  CViewPage* scene = AddScene(0x7F);
  scene->UpdateFromModel(&model, nullptr, nullptr, 0xFF, true);
  EXPECT_TRUE(scene->GetCamera() == camera);
  EXPECT_EQ(scene->GetBackgroundImage(), image);
  EXPECT_EQ(image->GetUseCount(), 2);
  ASSERT_NE(scene->GetRenderingOptions(), nullptr);
  EXPECT_EQ(scene->GetRenderingOptions()->GetRenderMode(), 1);
  EXPECT_EQ(scene->GetStyle(), styles->GetSelectedStyle());
  ASSERT_NE(scene->GetShadowInfo(), nullptr);
  EXPECT_EQ(static_cast<CShadowInfo*>(scene->GetShadowInfo())->GetCity().ToUtf8(), "Here");
  ASSERT_NE(scene->GetAxes(), nullptr);
  EXPECT_DOUBLE_EQ(scene->GetAxes()->GetOrigin().z, 3.0);
  EXPECT_EQ(scene->GetAxes()->GetParent(), scene);
  EXPECT_EQ(scene->GetSectionPlanes(), (std::vector<CDrawingElement*>{plane}));

  model.sectionPlanes.clear();
  scene->Activate(nullptr);
  EXPECT_EQ(model.calls, (std::vector<std::string>{"SetCamera", "SetBackground", "SetRenderingOptions", "SetShadowInfo",
                                                   "SetAxes"}));
  EXPECT_EQ(model.shadowSetFrom, scene->GetShadowInfo());
  EXPECT_EQ(model.axesSetFrom, scene->GetAxes());
  EXPECT_EQ(model.sectionPlanes, (std::vector<CDrawingElement*>{plane}));

  // A partial mask touches only its parts.
  options->SetRenderMode(2);
  scene->UpdateFromModel(&model, nullptr, nullptr, CViewPage::kUseCamera, true);
  EXPECT_EQ(scene->GetRenderingOptions()->GetRenderMode(), 1);

  // A second scene copies the parts both use.
  CViewPage* copy = AddScene(CViewPage::kUseRenderingOptions | CViewPage::kUseShadows | CViewPage::kUseSectionPlanes);
  copy->CopyUsedPartsFrom(*scene);
  EXPECT_EQ(copy->GetRenderingOptions()->GetRenderMode(), 1);
  EXPECT_EQ(copy->GetStyle(), scene->GetStyle());
  ASSERT_NE(copy->GetShadowInfo(), nullptr);
  EXPECT_NE(static_cast<CShadowInfo*>(copy->GetShadowInfo())->GetCity().ToUtf8(), "Here");  // state only, not the place
  EXPECT_EQ(copy->GetSectionPlanes(), (std::vector<CDrawingElement*>{plane}));
  EXPECT_EQ(copy->GetBackgroundImage(), nullptr);
  scenes.RemoveAllPages();
  EXPECT_EQ(image->GetUseCount(), 1);
  image->RemoveUse();
}

// The switches of single bits and of masks.
TEST_F(SceneActivationTest, UseFlagSwitches) {
  options->SetRenderMode(2);
  CViewPage* scene = AddScene(CViewPage::kUseCamera | CViewPage::kUseAxes);
  scene->SetUseRenderingOptions(true);
  ASSERT_NE(scene->GetRenderingOptions(), nullptr);
  EXPECT_EQ(scene->GetRenderingOptions()->GetRenderMode(), 2);
  CRenderingOptions* own = scene->GetRenderingOptions();
  scene->SetUseRenderingOptions(false);
  options->SetRenderMode(3);
  scene->SetUseRenderingOptions(true);  // the own options stay as they are
  EXPECT_EQ(scene->GetRenderingOptions(), own);
  EXPECT_EQ(own->GetRenderMode(), 2);

  shadow->SetCity(kestor_ustring("There"));
  scene->SetUseShadowInfo(true);
  EXPECT_EQ(static_cast<CShadowInfo*>(scene->GetShadowInfo())->GetCity().ToUtf8(), "There");

  auto* image = new CBackgroundImage;
  scene->SetBackgroundImage(image);
  scene->SetUseCamera(false);
  scene->SetUseAxes(false);
  scene->SetFlags(CViewPage::kUseCamera, false);
  EXPECT_TRUE(scene->Uses(CViewPage::kUseCamera));
  EXPECT_TRUE(scene->Uses(CViewPage::kUseAxes));
  image->AddPoint({0, 0, 0});
  scene->SetFlags(CViewPage::kUseAxes, false);
  EXPECT_TRUE(scene->Uses(CViewPage::kUseAxes));
  image->ClearPoints();
  scene->SetFlags(CViewPage::kUseAxes, false);  // no points: the axes bit may go
  EXPECT_FALSE(scene->Uses(CViewPage::kUseAxes));
  scene->SetFlags(CViewPage::kUseAxes | CViewPage::kUseHiddenLayers, true);
  EXPECT_EQ(scene->GetUseFlags(), 0x2Fu);
  EXPECT_EQ(scene->GetAxes(), nullptr);  // masks make no parts

  scene->SetUseSectionPlanes(true);
  auto* plane = owned(new ProbePlane);
  plane->SetParent(&root);
  scene->SetSectionPlanes({plane});
  scene->SetUseSectionPlanes(false);
  EXPECT_TRUE(scene->GetSectionPlanes().empty());
}

// The camera for a view: placed for a photo-match background only when the scene camera sits at
// the 2D identity, a view is given and the image has proportions.
TEST_F(SceneActivationTest, ViewCameraPlacement) {
  CViewPage* scene = AddScene(CViewPage::kUseCamera);
  auto* image = new CBackgroundImage;
  image->SetOffset(0.25, 0.0);
  scene->SetBackgroundImage(image);
  FakeView view;
  double scale = 0;
  double x = 0;
  double y = 0;
  image->ComputePlacement(view.aspect, scale, x, y);

  struct Case {
    double sceneScale;
    bool withView;
    bool placed;
  };
  for (const Case& c : {Case{1.0, true, true}, Case{1.0, false, false}, Case{2.0, true, false}}) {
    SCOPED_TRACE(c.sceneScale);
    scene->GetCamera().Set2D(true, c.sceneScale, 0.0, 0.0);
    const CCamera result = scene->GetViewCamera(c.withView ? &view : nullptr);
    EXPECT_DOUBLE_EQ(result.GetScale2D(), c.placed ? scale : c.sceneScale);
    EXPECT_DOUBLE_EQ(result.GetCenter2DX(), c.placed ? x : 0.0);
  }
  image->SetOffset(0.0, 0.0);
  scene->GetCamera().Set2D(true, 1.0, 0.0, 0.0);
  EXPECT_DOUBLE_EQ(scene->GetViewCamera(&view).GetScale2D(), 1.0);
}

// The scene's style into its own options: the active style when the scene holds the selected one.
TEST_F(SceneActivationTest, StyleIntoOwnOptions) {
  CViewPage* scene = AddScene(0);
  scene->SetUseRenderingOptions(true);
  scene->SetStyle(styles->GetSelectedStyle());
  EXPECT_FALSE(scene->UsesModifiedActiveStyle());
  options->SetRenderMode(options->GetRenderMode() == 3 ? 2 : 3);
  const int32_t modelMode = options->GetRenderMode();
  EXPECT_TRUE(scene->UsesModifiedActiveStyle());
  CPlmStyle* selected = styles->GetSelectedStyle();
  scene->ApplyStyleToOwnOptions();
  // The manager selected its style again, so the modification is gone and the scene shows it.
  EXPECT_EQ(scene->GetStyle(), selected);
  EXPECT_FALSE(styles->IsActiveStyleModified());
  EXPECT_NE(scene->GetRenderingOptions()->GetRenderMode(), modelMode);

  // From a view: the view's edit camera and options.
  FakeView view;
  view.model = &model;
  view.camera.Set2D(true, 4.0, 0.0, 0.0);
  CRenderingOptions* viewOptions = owned(new CRenderingOptions);
  viewOptions->SetRenderMode(4);
  view.options = viewOptions;
  CViewPage* fromView = AddScene(CViewPage::kUseCamera | CViewPage::kUseRenderingOptions);
  fromView->UpdateFromView(&view, 0xFF, true);
  EXPECT_DOUBLE_EQ(fromView->GetCamera().GetScale2D(), 4.0);
  EXPECT_EQ(fromView->GetRenderingOptions()->GetRenderMode(), 4);
}

}  // namespace scene_activation_test
