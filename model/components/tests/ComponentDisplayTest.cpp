/*
 * Checks how a component and its placements answer picks, draw annotations, report bounds and meet
 * rays. Each test builds a small tree of elements with preset answers, then calls one operation on
 * the component, definition or placement. The operation calls back into a drawing context or
 * picker that takes its answers from public fields and appends what it is told to vectors. The
 * tests compare those vectors in order, so a push in the wrong place fails as surely as a missing
 * one. Logs, hits and points pile up across calls, so a test clears them before a step whose
 * record it checks afresh.
 */
#include "ComponentBehavior.h"
#include "ComponentTestSupport.h"
#include "InstancePath.h"
#include "ViewInterfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace component_display_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::CColor;

// Rendering options with fixed answers, except for the four switches held as public fields. Hidden
// entities start switched off; section cuts, texts and dimensions start switched on, so a test
// sets just the switch it is about.
class Settings final : public IRenderingSettings {
 public:
  bool GetDrawHidden() const override { return drawHidden; }
  bool GetDisplayColorByLayer() const override { return false; }
  CColor GetForegroundColor() const override { return {}; }
  CColor GetBackgroundColor() const override { return {}; }
  CColor GetHighlightColor() const override { return {}; }
  CColor GetLockedColor() const override { return {}; }
  double GetInactiveFade() const override { return 0; }
  double GetInstanceFade() const override { return 0; }
  int32_t GetRenderMode() const override { return 2; }
  int32_t GetEdgeDisplayMode() const override { return 1; }
  int32_t GetEdgeColorMode() const override { return 0; }
  bool GetDrawSilhouettes() const override { return false; }
  bool GetDrawBackEdges() const override { return false; }
  bool GetHonourSoftEdges() const override { return true; }
  bool GetHonourSmoothEdges() const override { return true; }
  CColor GetFaceFrontColor() const override { return {}; }
  CColor GetFaceBackColor() const override { return {}; }
  bool GetModelTransparency() const override { return false; }
  bool GetMaterialTransparency() const override { return false; }
  double GetTransparencyOpacity() const override { return 0.5; }
  bool GetDisplaySectionCuts() const override { return sectionCuts; }
  bool GetDisplayText() const override { return text; }
  bool GetDisplayDims() const override { return dims; }

  bool drawHidden = false;
  bool sectionCuts = true;
  bool text = true;
  bool dims = true;
};

// Writes what it is told into a log.
class ViewContext final : public IDrawingContext {
 public:
  CLine3d GetEyeLine() const override { return {}; }
  int32_t GetInstancePathLength() const override { return static_cast<int32_t>(path.size()); }
  CDrawingElement* GetInstancePathAt(int32_t i) const override {
    // An index below zero or past the end gives null instead of reading outside the vector.
    return i >= 0 && i < GetInstancePathLength() ? path[static_cast<size_t>(i)] : nullptr;
  }
  CTransformation3d GetInstancePathTransform() const override {
    CTransformation3d t;
    // Multiplies from the outermost placement inwards: a path of A then B gives A * B, which takes
    // B's local coordinates to the model. The cast result is used unchecked, so the path may hold
    // nothing but placements.
    for (CDrawingElement* e : path) t = t * dynamic_cast<CComponentPlacementBase*>(e)->GetTransform();
    return t;
  }
  void PushInstance(CDrawingElement* placement) override {
    path.push_back(placement);
    log.push_back("path+");
  }
  void PopInstance() override {
    // The vector must not be empty here, so each call needs an earlier PushInstance or a test's
    // own push onto the path.
    path.pop_back();
    log.push_back("path-");
  }
  const IRenderingSettings& GetRenderingOptions() const override { return options; }
  bool IsPerspective() const override { return false; }
  CPoint3d GetEyePoint() const override { return {}; }
  CVector3d GetViewDirection() const override { return viewDirection; }
  const CTransformation3d* GetViewTransformation() const override { return nullptr; }
  double GetViewportWidth() const override { return 100; }
  double GetViewportHeight() const override { return 100; }
  bool ProjectToScreen(const CPoint3d&, CPoint3d&) const override { return false; }
  CColor GetBackgroundColor() const override { return {}; }
  // Fixes the scale at ten pixels to one model unit wherever the point lies, which makes pixel
  // margins easy to work out: 30 pixels are 3 units.
  double GetModelLengthOfPixels(const CPoint3d&, double pixels) const override { return pixels / 10; }
  CLine3d GetPickLine() const override { return pickLine; }
  bool GetViewRectangle(CLine3d (&)[4], CPoint3d&, CVector3d&) const override { return false; }
  // The default null matches no real element, so nothing is skipped until a test names one.
  bool SkipsElement(const CDrawingElement* e) const override { return e == skipped; }
  uint32_t GetPassFlags() const override { return passFlags; }
  bool HasViewVolume() const override { return hasVolume; }
  // Ignores the box: the test decides whether the bounds count as inside, partly inside or
  // outside, whatever the component holds.
  ViewVolumeTest TestViewVolume(const CBoundingBox3d&) const override { return volume; }
  const IRegion* GetRegion() const override { return nullptr; }
  bool SetPartialVisibility(bool on) override {
    log.push_back(on ? "partial on" : "partial off");
    // Hands back the previous state while storing the new one, so a caller can restore what it
    // found instead of assuming it was off.
    return std::exchange(partial, on);
  }
  CLayerBase* GetOverrideLayer() const override { return nullptr; }
  CLayerManagerBase* GetLayerManager() const override { return nullptr; }
  void PushLayer(CLayerBase*) override { log.push_back("layer+"); }
  void PopLayer() override { log.push_back("layer-"); }
  CMaterialBase* GetDefaultMaterial() const override { return nullptr; }
  void PushMaterial(CMaterialBase*) override { log.push_back("material+"); }
  void PopMaterial() override { log.push_back("material-"); }
  void PushTransformation(const CTransformation3d& t, bool) override {
    // PopTransformation takes nothing off this list, so a test can still inspect a transformation
    // after drawing has finished.
    transformations.push_back(t);
    log.push_back("transform+");
  }
  void PopTransformation() override { log.push_back("transform-"); }
  int32_t GetFadeMode() const override { return 0; }
  void SetColor(CColor) override {}
  void SetLineWidth(double) override {}
  void SetLineStipple(uint32_t) override {}
  CColor GetAxisColor(const CVector3d&) const override { return {}; }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return nullptr; }
  const ISectionCuts* GetSectionCutPlanes() const override { return nullptr; }
  void PushClippingSectionPlane(CEntity*) override { log.push_back("clip+"); }
  void PopClippingSectionPlane() override { log.push_back("clip-"); }

  Settings options;
  std::vector<CDrawingElement*> path;
  std::vector<std::string> log;
  std::vector<CTransformation3d> transformations;
  const CDrawingElement* skipped = nullptr;
  uint32_t passFlags = kAnnotationPass;
  bool hasVolume = false;
  ViewVolumeTest volume = kViewVolumeInside;
  bool partial = false;
  CVector3d viewDirection{0, 1, 0};
  CLine3d pickLine;
};

// Any region: elements decide themselves whether they meet it.
class AnyRegion final : public IRegion {
 public:
  bool MeetsBox(const CBoundingBox3d&) const override { return true; }
};

// One AddHit call. Elements compare by address and both flags must match, so comparing two vectors
// of hits checks which elements were added, how they were classed and in what order.
struct Hit {
  CDrawingElement* element;
  bool annotation;
  bool sectionPlane;
  bool operator==(const Hit& o) const {
    return std::tie(element, annotation, sectionPlane) == std::tie(o.element, o.annotation, o.sectionPlane);
  }
};

// A picker that accepts every element, point and box unless told otherwise, and records hits,
// pushes and tested points. Segments and lines get 0, so a pick that depends on them finds nothing
// here.
class Picker final : public IPicker {
 public:
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement* e) const override { return rejected.count(e) == 0; }
  bool TakesEveryEdge() const override { return false; }
  int32_t GetState() const override { return 0; }
  CLine3d GetPickRay() const override { return {}; }
  double GetPickTolerance(const CPoint3d&) const override { return 0.001; }
  int32_t TestPoint(const CPoint3d& p) override {
    // Recorded before the answer is chosen, so a refused point is counted too. The corner test
    // relies on this to see where the walk stopped.
    points.push_back(p);
    return p.x > refuseAboveX ? 0 : kPickHit;
  }
  int32_t TestSegment(const CPoint3d&, const CPoint3d&) override { return 0; }
  int32_t TestBox(const CBoundingBox3d&) override { return kPickHit; }
  int32_t TestLine(const CBoundedLine3d&) override { return 0; }
  const IRegion* GetRegion() const override { return &region; }
  CPlane3d GetBoundingPlane(int32_t) const override { return {}; }
  // Null until a test sets it. The pointer is not owned, so the context must outlive the picks
  // made with this picker.
  IDrawingContext* GetDrawingContext() const override { return context; }
  const IRenderingSettings& GetRenderingOptions() const override { return options; }
  const ISectionCuts* GetSectionCutPlanes() const override { return nullptr; }
  void PushClippingSectionPlane(CEntity*) override { log.push_back("clip+"); }
  void PopClippingSectionPlane() override { log.push_back("clip-"); }
  bool IsInDefinitionContext() const override { return inDefinition; }
  void AddHit(CDrawingElement* e, bool annotation, bool sectionPlane) override {
    hits.push_back({e, annotation, sectionPlane});
  }
  void ReportPickedEntity(CEntity*) override {}
  bool LooksInsidePlacements() const override { return inside; }
  void EnterPlacement(CDrawingElement*) override { log.push_back("enter"); }
  void LeavePlacement() override { log.push_back("leave"); }
  void PushTransformation(const CTransformation3d&) override { log.push_back("transform+"); }
  void PopTransformation() override { log.push_back("transform-"); }

  int32_t mode = kPickPoint;
  bool inDefinition = false;
  bool inside = false;
  double refuseAboveX = 1e30;
  std::set<const CDrawingElement*> rejected;
  AnyRegion region;
  Settings options;
  IDrawingContext* context = nullptr;
  std::vector<Hit> hits;
  std::vector<std::string> log;
  std::vector<CPoint3d> points;
};

// An element with a chosen pick answer, region answer and class id; counts its drawings.
class Pickable : public BoxElement {
 public:
  // The box is the unit cube from 0 to 1 on each axis. The class id matters as much as the answer,
  // because the component sorts elements by it into plain ones, annotations and placements.
  Pickable(int32_t answer, int32_t id = kClassDrawingElement, bool meets = true)
      : BoxElement(CBoundingBox3d(0, 1, 0, 1, 0, 1), id), pickAnswer(answer), meetsRegion(meets) {}
  // Returns the preset answer without calling AddHit, so a hit that names this element was added
  // by the component holding it.
  int32_t Pick(IPicker&) override { return pickAnswer; }
  bool MeetsRegion(const IRegion*) override { return meetsRegion; }
  void Draw(IDrawingContext&) override { ++draws; }
  int32_t pickAnswer;
  bool meetsRegion;
  int draws = 0;
};

// A real section plane with a preset pick answer, needed because SetActiveSectionPlane is given
// the plane itself rather than a box element with a plane's class id.
class PickablePlane final : public CSectionPlane {
 public:
  int32_t Pick(IPicker&) override { return pickAnswer; }
  int32_t pickAnswer = kPickHit;
};

class ComponentDisplayTest : public EntityTest {
 protected:
  // The test framework builds a new fixture for each test, so undo recording is switched off
  // before every test body runs.
  ComponentDisplayTest() { DisableUndoRecording(); }
};

// A component answers 1 for a full pick, 0 for none or a partial one, and 2 when a window pick
// finds nothing to take. The steps change one element or the mode at a time, so each answer has a
// single cause.
TEST_F(ComponentDisplayTest, PickAnswersByModeAndAddsWhatItHit) {
  ComponentPtr empty(new CComponent);
  Picker picker;
  picker.mode = kPickWindow;
  EXPECT_EQ(empty->Pick(picker), 2) << "nothing to take";
  picker.mode = kPickPoint;
  EXPECT_EQ(empty->Pick(picker), 0);

  ComponentPtr component(new CComponent);
  auto* plain = new Pickable(kPickHit);
  auto* guide = new Pickable(kPickHit, kClassConstructionLine);
  auto* placement = new Pickable(kPickHit, kClassComponentInstance);
  auto* rejected = new Pickable(kPickHit);
  auto* missed = new Pickable(kPickCovered);
  for (CDrawingElement* e : std::initializer_list<CDrawingElement*>{plain, guide, placement, rejected, missed}) {
    component->Add(e);
  }
  picker.rejected.insert(rejected);
  // All five elements sit in the component, but just two are added. The placement is counted
  // without being added, the rejected one is left out although it would answer a hit, and the
  // covered one is no hit. The construction line gets the annotation flag from its class id.
  EXPECT_EQ(component->Pick(picker), 1);
  EXPECT_EQ(picker.hits, (std::vector<Hit>{{plain, false, false}, {guide, true, false}}))
      << "placements count without being added";

  picker.mode = kPickWindow;
  picker.hits.clear();
  EXPECT_EQ(component->Pick(picker), 1) << "a fully covered miss is no partial pick";
  // An answer of 0 from a single element, neither hit nor covered, turns the whole window pick
  // into 0 although the other elements are hit.
  missed->pickAnswer = 0;
  EXPECT_EQ(component->Pick(picker), 0) << "partly taken";
  missed->pickAnswer = kPickCovered;
  // Covered again, so the region answer is now the sole cause of the 0. It stays false for the
  // next mode, which must return 1 in spite of it.
  missed->meetsRegion = false;
  EXPECT_EQ(component->Pick(picker), 0) << "outside the region";
  picker.mode = kPickWindowNoBoxTest;
  picker.hits.clear();
  EXPECT_EQ(component->Pick(picker), 1) << "mode 4 asks no region";
  EXPECT_EQ(picker.hits.size(), 2u);
}

// With the definition as the picking context, every element is still asked, but at most one is
// added. The mode decides whether that is the first one hit, the last one hit or none.
TEST_F(ComponentDisplayTest, InsideADefinitionsContextTheModeDecidesWhatIsAdded) {
  CComponentDefinition* definition = MakeDefinition("Chair");
  // This definition joins no component's definition list, so the pointer holds it for the length
  // of the test.
  ComponentPtr owner(definition);
  auto* first = new Pickable(kPickHit);
  auto* second = new Pickable(kPickHit);
  definition->Add(first);
  definition->Add(second);
  Picker picker;
  picker.inDefinition = true;

  // Both elements are hit in each mode and the return value stays 1; just the added element
  // differs. The alternate point mode keeps the first, the window mode the second, and the other
  // two add nothing.
  const std::pair<int32_t, std::vector<Hit>> cases[] = {
      {kPickPointAlternate, {{first, false, false}}},
      {kPickWindow, {{second, false, false}}},
      {kPickPoint, {}},
      {kPickWindowNoBoxTest, {}},
  };
  for (const auto& [mode, expected] : cases) {
    picker.mode = mode;
    picker.hits.clear();
    EXPECT_EQ(definition->Pick(picker), 1) << mode;
    EXPECT_EQ(picker.hits, expected) << mode;
  }
  // A partial pick adds no remembered element.
  auto* partly = new Pickable(0);
  // Added after two elements that are hit, so the pick has already met a candidate when this one
  // makes it partial. The candidate must then be dropped, not added.
  definition->Add(partly);
  picker.mode = kPickWindow;
  picker.hits.clear();
  EXPECT_EQ(definition->Pick(picker), 0);
  EXPECT_TRUE(picker.hits.empty());
}

// The plane is added to the component before the element, yet its hit comes second, so the order
// comes from the picking and not from insertion. The log shows one clip push matched by one pop.
TEST_F(ComponentDisplayTest, SectionPlanesArePickedLastAndTheActiveOneClips) {
  ComponentPtr component(new CComponent);
  auto* element = new Pickable(kPickHit);
  auto* plane = new PickablePlane;
  component->Add(plane);
  component->Add(element);
  component->SetActiveSectionPlane(plane);
  Picker picker;
  EXPECT_EQ(component->Pick(picker), 1);
  EXPECT_EQ(picker.hits, (std::vector<Hit>{{element, false, false}, {plane, false, true}}));
  EXPECT_EQ(picker.log, (std::vector<std::string>{"clip+", "clip-"}));

  picker.options.sectionCuts = false;
  picker.log.clear();
  picker.mode = kPickWindow;
  // The ordinary element still answers a hit, so the 0 from the window pick can come just from the
  // plane.
  plane->pickAnswer = 0;
  EXPECT_EQ(component->Pick(picker), 0) << "a plane neither hit nor covered makes the pick partial";
  EXPECT_TRUE(picker.log.empty()) << "section cuts are not displayed";
}

// Draw counts are never reset, so the expected numbers are running totals: a count that stays at 1
// means the later call drew nothing.
TEST_F(ComponentDisplayTest, TheAnnotationPassDrawsTextsDimensionsAndPlacedAnnotations) {
  ComponentPtr root(new CComponent);
  auto* text = new Pickable(0, kClassText);
  auto* dimension = new Pickable(0, kClassDimensionLinear);
  auto* dimensionBase = new Pickable(0, kClassDimension);
  root->Add(text);
  root->Add(dimension);
  root->Add(dimensionBase);
  CComponentDefinition* definition = MakeDefinition("Sign");
  root->GetDefinitionList()->Add(definition);
  auto* label = new Pickable(0, kClassDimensionRadial);
  definition->Add(label);
  // The label belongs to the definition and not to the root, so it can be reached through this
  // placement alone.
  CComponentInstance* placement = Place(definition, *root);
  placement->SetTransform(CTransformation3d::Translation(CVector3d(5, 0, 0)));

  ViewContext context;
  root->DrawAnnotations(context);
  EXPECT_EQ(text->draws, 1);
  EXPECT_EQ(dimension->draws, 1);
  EXPECT_EQ(dimensionBase->draws, 0) << "only linear and radial dimensions";
  EXPECT_EQ(label->draws, 1) << "drawn through the placement";
  // The elements themselves log nothing, so these four entries come from the one placement. The
  // path is pushed before the transformation and popped after it.
  EXPECT_EQ(context.log, (std::vector<std::string>{"path+", "transform+", "transform-", "path-"}));
  ASSERT_EQ(context.transformations.size(), 1u);
  EXPECT_EQ(context.transformations[0].Origin().x, 5.0);

  struct Off {
    bool text, dims;
    uint32_t flags;
  };
  // Two separate ways to stop the pass: both display switches off while the pass flag is set, then
  // both switches on without the flag.
  for (const Off& off : {Off{false, false, kAnnotationPass}, Off{true, true, 0}}) {
    context.options.text = off.text;
    context.options.dims = off.dims;
    context.passFlags = off.flags;
    root->DrawAnnotations(context);
    EXPECT_EQ(text->draws, 1);
    EXPECT_EQ(label->draws, 1);
  }
  // The loop's last round left dimensions on and the flags at 0. With texts now off and the flag
  // set again, the text is still drawn, because the dimension switch alone lets the whole pass
  // through.
  context.options.text = false;
  context.passFlags = kAnnotationPass;
  root->DrawAnnotations(context);
  EXPECT_EQ(text->draws, 2) << "either switch draws the pass";
  // Each test that calls Place ends by taking the placement out again, before its components and
  // layers go out of scope.
  Unplace(placement);
}

// The context gives the view test's answer directly, so the cases differ in that answer and in the
// content, not in geometry. Without a view volume the result is 1, since there is nothing to cull
// against.
TEST_F(ComponentDisplayTest, BoundsInViewSwitchAndRestorePartialVisibility) {
  ComponentPtr component(new CComponent);
  component->Add(new Pickable(0, kClassDimensionLinear));
  ViewContext context;
  EXPECT_EQ(component->TestBoundsInView(context), 1) << "no view volume";
  context.hasVolume = true;
  context.volume = kViewVolumeOutside;
  EXPECT_EQ(component->TestBoundsInView(context), 0);
  context.volume = kViewVolumeInside;
  EXPECT_EQ(component->TestBoundsInView(context), 1);
  context.volume = kViewVolumePartly;
  // The earlier calls shared this context, so the log is emptied to leave just the partial switch
  // made while drawing and its undoing.
  context.log.clear();
  component->DrawAnnotations(context);
  EXPECT_EQ(context.log, (std::vector<std::string>{"partial on", "partial off"}));
  EXPECT_FALSE(context.partial);

  context.volume = kViewVolumeOutside;
  // The volume still reports outside, which gave 0 earlier. The construction line turns that into
  // 1.
  component->Add(new Pickable(0, kClassConstructionLine));
  component->InvalidateBounds();
  EXPECT_EQ(component->TestBoundsInView(context), 1) << "view-dependent content is never culled";
}

TEST_F(ComponentDisplayTest, VisibleBoundsLeaveOutWhatIsNotShown) {
  ComponentPtr root(new CComponent);
  auto* shown = new BoxElement(CBoundingBox3d(0, 1, 0, 1, 0, 1));
  auto* hidden = new BoxElement(CBoundingBox3d(0, 9, 0, 1, 0, 1));
  hidden->SetHidden(true);
  // A layer that reports itself hidden without any stored state. It is declared after the root and
  // so destroyed before it.
  class HiddenLayer final : public CLayer {
   public:
    bool IsHidden() const override { return true; }
  } hiddenLayer;
  // Its y extent of 20 is larger than that of anything else, so a ymax of 1 shows that the layer
  // kept it out.
  auto* layered = new BoxElement(CBoundingBox3d(0, 1, 0, 20, 0, 1));
  layered->SetLayer(&hiddenLayer);
  auto* plane = new BoxElement(CBoundingBox3d(-3, -3, 0, 0, 0, 0), kClassSectionPlane);
  root->Add(plane);
  root->Add(shown);
  root->Add(hidden);
  root->Add(layered);
  CComponentDefinition* definition = MakeDefinition("Box");
  root->GetDefinitionList()->Add(definition);
  definition->Add(new BoxElement(CBoundingBox3d(0, 1, 0, 1, 0, 1)));
  CComponentInstance* placement = Place(definition, *root);
  placement->SetTransform(CTransformation3d::Translation(CVector3d(10, 0, 0)));

  const CTransformation3d lift = CTransformation3d::Translation(CVector3d(0, 0, 100));
  // Null options leave hidden entities out. In x the plane reaches down to -3, and the placed unit
  // box moved by 10 ends at 11. The lift by 100 raises everything, so boxes starting at z 0 give a
  // zmin of 100.
  CBoundingBox3d box = root->GetVisibleBounds(lift, nullptr);
  EXPECT_EQ(box.xmin, -3) << "the section plane";
  EXPECT_EQ(box.xmax, 11) << "the placed definition under both transformations";
  EXPECT_EQ(box.ymax, 1) << "nothing of the hidden layer";
  EXPECT_EQ(box.zmin, 100);
  Settings options;
  options.drawHidden = true;
  EXPECT_EQ(root->GetVisibleBounds(CTransformation3d(), &options).xmax, 11);
  // At 9 the hidden box ended short of the placement's 11 and could not show in xmax. Widened to
  // 30, it becomes the largest extent once hidden entities are drawn.
  hidden->box = CBoundingBox3d(0, 30, 0, 1, 0, 1);
  EXPECT_EQ(root->GetVisibleBounds(CTransformation3d(), &options).xmax, 30) << "hidden entities asked for";
  // The layer is destroyed before the root that holds this element, so the element must let go of
  // it first.
  layered->SetLayer(nullptr);
  Unplace(placement);
}

// --- placements -------------------------------------------------------------------------------------

TEST_F(ComponentDisplayTest, PlacementsPushTheirStateAroundTheirContent) {
  ComponentPtr root(new CComponent);
  CComponentDefinition* definition = MakeDefinition("Lamp");
  root->GetDefinitionList()->Add(definition);
  CComponentInstance* placement = Place(definition, *root);
  CLayer layer;
  placement->SetLayer(&layer);
  ViewContext context;

  // Writes into the same log as the context, so the place of "draw" among the pushes and pops
  // shows which state was in force. While the content is drawn, the placement must be the
  // innermost entry on the path.
  class Recorder final : public CComponentInstance::Drawer {
   public:
    explicit Recorder(ViewContext& c) : context(c) {}
    void DrawContent(CComponentInstance& p, IDrawingContext&) override {
      context.log.push_back("draw");
      EXPECT_EQ(context.path.back(), &p);
    }
    ViewContext& context;
  } recorder(context);
  placement->DrawWith(recorder, context, true);
  // The state is undone in the reverse order of its pushing: path, layer, transformation, content,
  // then transformation, layer, path.
  EXPECT_EQ(context.log, (std::vector<std::string>{"path+", "layer+", "transform+", "draw", "transform-", "layer-", "path-"}));

  context.log.clear();
  // A skipped placement must leave no trace at all: neither the content nor a single push may
  // reach the log.
  context.skipped = placement;
  placement->DrawWith(recorder, context, true);
  EXPECT_TRUE(context.log.empty()) << "not visible";
  context.skipped = nullptr;

  placement->PushLayerOn(context);
  placement->PopLayerFrom(context);
  placement->PopMaterialFrom(context);
  EXPECT_EQ(context.log, (std::vector<std::string>{"layer+", "layer-"})) << "no material to pop";
  // Tests the case without a layer and also detaches the local layer, which is destroyed before
  // the root.
  placement->SetLayer(nullptr);
  context.log.clear();
  placement->PushLayerOn(context);
  EXPECT_TRUE(context.log.empty()) << "the default layer is not pushed";
  Unplace(placement);
}

TEST_F(ComponentDisplayTest, CameraFacingPlacementsTurnAboutTheirOwnAxis) {
  ComponentPtr root(new CComponent);
  CComponentDefinition* definition = MakeDefinition("Tree");
  root->GetDefinitionList()->Add(definition);
  CComponentInstance* placement = Place(definition, *root);
  placement->SetTransform(CTransformation3d::Translation(CVector3d(3, 4, 0)));
  ViewContext context;
  // The context looks along y by default, which is already the placement's y axis. Looking along x
  // makes a turn visible.
  context.viewDirection = CVector3d(1, 0, 0);
  EXPECT_TRUE(placement->GetDisplayTransform(&context).IsEqual(placement->GetTransform(), 1e-12)) << "no behaviour";

  definition->GetBehavior()->SetAlwaysFaceCamera(true);
  // The view along (1, 0, 0) swings the local y axis onto x, while the origin stays at (3, 4, 0):
  // the turn happens about the placement's origin and not the model's.
  const CTransformation3d turned = placement->GetDisplayTransform(&context);
  EXPECT_NEAR(turned.YAxis().x, 1.0, 1e-9) << "the y axis follows the view direction";
  EXPECT_NEAR(turned.Origin().x, 3.0, 1e-9) << "about the placement's own origin";
  EXPECT_NEAR(turned.Origin().y, 4.0, 1e-9);

  // A view straight down z has no horizontal part to turn towards, so the plain transformation
  // comes back.
  context.viewDirection = CVector3d(0, 0, -1);
  EXPECT_TRUE(placement->GetDisplayTransform(&context).IsEqual(placement->GetTransform(), 1e-12)) << "looking along z";
  context.viewDirection = CVector3d(1, 0, 0);
  // Put on the path directly, as though drawing were already inside this placement. The view
  // direction is back to the one that caused a turn, so the path alone suppresses it.
  context.path.push_back(placement);
  EXPECT_TRUE(placement->GetDisplayTransform(&context).IsEqual(placement->GetTransform(), 1e-12))
      << "its definition is already on the path";
  context.path.clear();
  Unplace(placement);
}

TEST_F(ComponentDisplayTest, PlacementPicksOfferCornersOrEnterTheContent) {
  ComponentPtr root(new CComponent);
  CComponentDefinition* definition = MakeDefinition("Crate");
  root->GetDefinitionList()->Add(definition);
  auto* inner = new Pickable(kPickHit);
  // Twice as long in x as the default cube, so its corners lie at x 0 and x 2 and a limit between
  // them splits them.
  inner->box = CBoundingBox3d(0, 2, 0, 1, 0, 1);
  definition->Add(inner);
  CComponentInstance* placement = Place(definition, *root);
  ViewContext context;
  Picker picker;
  picker.context = &context;

  // From outside, the pick rests on the box corners: all eight are accepted. The placement returns
  // 1 but does not add itself, which is left to the caller.
  EXPECT_EQ(placement->Pick(picker), 1);
  EXPECT_EQ(picker.points.size(), 8u) << "every corner offered";
  EXPECT_TRUE(picker.hits.empty());
  EXPECT_EQ(context.log, (std::vector<std::string>{"path+", "path-"}));
  EXPECT_EQ(picker.log, (std::vector<std::string>{"transform+", "transform-"}));

  picker.points.clear();
  // Corners at x 2 are now refused. Two points are recorded: one accepted at x 0, then the refused
  // one that ends the walk.
  picker.refuseAboveX = 1;
  EXPECT_EQ(placement->Pick(picker), 0) << "a corner outside the window";
  EXPECT_EQ(picker.points.size(), 2u) << "the walk stops there";

  // The limit of 1 still stands, but the placement now asks its content, which answers a hit.
  // Entering and leaving happen inside the pushed transformation, and the inner element is what
  // gets added.
  picker.inside = true;
  picker.log.clear();
  EXPECT_EQ(placement->Pick(picker), 1);
  EXPECT_EQ(picker.log, (std::vector<std::string>{"transform+", "enter", "leave", "transform-"}));
  EXPECT_EQ(picker.hits, (std::vector<Hit>{{inner, false, false}}));

  context.skipped = placement;
  EXPECT_EQ(placement->Pick(picker), 0);

  // The display box: the axes box and the origin, grown by what 30 pixels span.
  context.skipped = nullptr;
  CBoundingBox3d box;
  // At ten pixels to a unit, 30 pixels add 3 on each side, so the content's x range of 0 to 2
  // becomes -3 to 5.
  placement->GetDisplayBounds(box, context);
  EXPECT_NEAR(box.xmin, -3, 1e-12);
  EXPECT_NEAR(box.xmax, 5, 1e-12);
  // Both rays run down z at y 0.5. The one at x 1 passes through the range of -3 to 5, the one at
  // x 9 beside it.
  context.pickLine = CLine3d(CPoint3d(1, 0.5, 10), CUnitVector3d(0, 0, -1));
  EXPECT_TRUE(placement->HitsDisplayBounds(context));
  context.pickLine = CLine3d(CPoint3d(9, 0.5, 10), CUnitVector3d(0, 0, -1));
  EXPECT_FALSE(placement->HitsDisplayBounds(context));
  Unplace(placement);
}


// An element hit by every ray at its point.
class RayTarget : public BoxElement {
 public:
  // The box shrinks to the single point, so the bounds of a component holding such targets come
  // from their points alone.
  explicit RayTarget(const CPoint3d& p) : BoxElement(CBoundingBox3d(p.x, p.x, p.y, p.y, p.z, p.z)), at(p) {}
  // Accepts any ray and leaves the path untouched, so a path found afterwards was filled in by the
  // component or placement that passed the ray on.
  bool IntersectRay(const CBoundedLine3d&, double, CPoint3d& point, CInstancePath&, bool) override {
    point = at;
    return true;
  }
  CPoint3d at;
};

// The ray starts at z 10 and runs down, so the targets lie at distances 9, 5, 5 and 0.0005. The
// farthest is added first, which shows that distance and not insertion order picks the winner;
// insertion order settles the tie.
TEST_F(ComponentDisplayTest, RaysTakeTheNearestHitAndItsPath) {
  ComponentPtr root(new CComponent);
  auto* far = new RayTarget(CPoint3d(0, 0, 1));
  auto* nearA = new RayTarget(CPoint3d(0, 0, 5));
  auto* nearB = new RayTarget(CPoint3d(0, 0, 5));
  auto* atStart = new RayTarget(CPoint3d(0, 0, 9.9995));
  for (CDrawingElement* e : std::initializer_list<CDrawingElement*>{far, nearA, nearB, atStart}) root->Add(e);
  const CLine3d down(CPoint3d(0, 0, 10), CUnitVector3d(0, 0, -1));

  CPoint3d hit;
  CInstancePath path;
  ASSERT_TRUE(root->IntersectRay(CBoundedLine3d(down, 0, 1e30), 1.0, hit, path, false));
  EXPECT_EQ(hit.z, 5) << "closer than 0.001 from a bounded start is ignored";
  EXPECT_EQ(path.GetLeaf(), nearA) << "the first of two at the same distance";
  // Passing the line itself instead of a bounded one lifts the minimum distance, so the target
  // 0.0005 from the start now wins.
  ASSERT_TRUE(root->IntersectRay(down, 1.0, hit, path, false));
  EXPECT_EQ(hit.z, 9.9995) << "an unbounded ray takes it";
  EXPECT_EQ(path.GetLeaf(), atStart);

  // The targets would accept this ray too, so the miss must come from the component's box being
  // tested first. A miss must also leave the caller's path as it was.
  const CBoundedLine3d aside(CLine3d(CPoint3d(7, 7, 10), CUnitVector3d(0, 0, -1)), 0, 1e30);
  CInstancePath untouched;
  untouched.SetTo(far);
  EXPECT_FALSE(root->IntersectRay(aside, 1.0, hit, untouched, false)) << "the box is missed";
  EXPECT_EQ(untouched.GetLeaf(), far);

  // Through a placement: the point comes back in the parent's coordinates and the path names it.
  ComponentPtr model(new CComponent);
  CComponentDefinition* definition = MakeDefinition("Post");
  model->GetDefinitionList()->Add(definition);
  auto* inner = new RayTarget(CPoint3d(0, 0, 2));
  definition->Add(inner);
  CComponentInstance* placement = Place(definition, *model);
  // The inner target at z 2, raised by 3, is hit at z 5 in the model's coordinates.
  placement->SetTransform(CTransformation3d::Translation(CVector3d(0, 0, 3)));
  CInstancePath found;
  ASSERT_TRUE(model->IntersectRay(CBoundedLine3d(down, 0, 1e30), 1.0, hit, found, false));
  EXPECT_EQ(hit.z, 5);
  ASSERT_EQ(found.GetInstanceCount(), 1);
  EXPECT_EQ(found.GetInstances()[0], placement);
  EXPECT_EQ(found.GetLeaf(), inner);
  // Asked directly, a hidden placement refuses the ray even though its content would accept it.
  placement->SetHidden(true);
  CInstancePath none;
  EXPECT_FALSE(placement->IntersectRay(CBoundedLine3d(down, 0, 1e30), 1.0, hit, none, true));
  Unplace(placement);
}

}  // namespace component_display_test
