// Camera paths (the linear or helical choice, the ends, the swing's radius, the blended camera
// values) and scene transitions driven by a fake clock: the fraction per frame, pauses, the sun
// time across midnight, the parts a scene does not animate, the options blend, and a transition
// that lets go of its screen images.
#include "../../entities/tests/DrawingTestSupport.h"
#include "CameraPath.h"
#include "PageTransition.h"
#include "PlandrixPage.h"
#include "PresentationTestSupport.h"
#include "RenderingOptions.h"
#include "SceneView.h"
#include "ShadowInfo.h"
#include "SunPosition.h"
#include "ViewPage.h"
#include "Watermark.h"
#include "host/HostTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace scene_transition_test {

using namespace presentation_test;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::CColor;

// Up is fixed at +z, so the direction must not be parallel to it; the directions used in these
// tests have z = 0.
CCamera LookingFrom(const CPoint3d& eye, const CVector3d& direction) {
  return CCamera::FromDirection(eye, direction, CVector3d(0, 0, 1));
}

// Compares per axis, so the tolerance bounds each coordinate and not the distance between the
// points. A tolerance of 0.0 asks for exactly equal coordinates.
void ExpectNear(const CPoint3d& actual, const CPoint3d& expected, double tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Both conditions are needed: an object of the helical type may still answer false from its own
// IsHelical, and then it counts as linear here.
bool IsHelical(const CCameraPath& path) {
  const auto* helical = dynamic_cast<const CCameraPathHelical*>(&path);
  return helical != nullptr && helical->IsHelical();
}

// The start eye is the origin, so eyeB is also the travel vector. In the rows that move, the end
// camera decides the expected result: looking against the travel (x of -1 or -0.5) swings, looking
// along it (x of 1) stays linear, even when the start camera looked back. Swapping the two cameras
// can therefore change the kind of path.
TEST(CameraPathTest, TheChoiceFollowsWhereTheCamerasLookAlongTheTravel) {
  // Clears whatever model is active, so that the choice depends on the two cameras alone.
  SetActiveModel(nullptr);
  struct Case {
    const char* name;
    CPoint3d eyeB;
    CVector3d dA;
    CVector3d dB;
    bool helical;
  };
  const Case cases[] = {
      {"same eye", CPoint3d(0, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 1, 0), false},
      {"along, then looking back", CPoint3d(100, 0, 0), CVector3d(1, 0, 0), CVector3d(-1, 0.05, 0), true},
      {"both looking ahead", CPoint3d(100, 0, 0), CVector3d(1, 0, 0), CVector3d(1, 0.1, 0), false},
      {"looking back, then ahead", CPoint3d(100, 0, 0), CVector3d(-1, 0, 0), CVector3d(1, 0.1, 0), false},
      {"across the travel", CPoint3d(100, 0, 0), CVector3d(0, 1, 0), CVector3d(-0.5, 1, 0), true},
  };
  for (const Case& c : cases) {
    const auto path = MakeCameraPath(LookingFrom(CPoint3d(0, 0, 0), c.dA), LookingFrom(c.eyeB, c.dB));
    EXPECT_EQ(IsHelical(*path), c.helical) << c.name;
  }

  // The same eye: the eye stays while the direction turns.
  const auto turn = MakeCameraPath(LookingFrom(CPoint3d(1, 2, 3), CVector3d(1, 0, 0)),
                                   LookingFrom(CPoint3d(1, 2, 3.0005), CVector3d(0, 1, 0)));
  // The eyes are 0.0005 apart in z and the eye still travels between them: half of 0.0005 above 3
  // gives 3.00025.
  ExpectNear(turn->GetEye(0.5), CPoint3d(1, 2, 3.00025), 1e-12);
  const CUnitVector3d halfway = turn->GetDirection(0.5);
  // Halfway from +x to +y is 45 degrees, where both components are sqrt(0.5), about 0.7071. The
  // length must stay 1; a plain average would give 0.5 and 0.5.
  EXPECT_NEAR(halfway.x, std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(halfway.y, std::sqrt(0.5), 1e-12);
}

// The eyes lie 200 apart with the origin in the middle, so the swing has a radius of 100 around
// the point both cameras face.
TEST(CameraPathTest, CamerasFacingEachOtherSwingAroundTheMidpointKeepingTheRadius) {
  SetActiveModel(nullptr);
  const CCamera start = LookingFrom(CPoint3d(-100, 0, 0), CVector3d(1, 0, 0));
  const CCamera target = LookingFrom(CPoint3d(100, 0, 0), CVector3d(-1, 0, 0));
  const auto path = MakeCameraPath(start, target);
  ASSERT_TRUE(IsHelical(*path));
  ExpectNear(path->GetEye(0.0), start.GetEye(), 1e-9);
  ExpectNear(path->GetEye(1.0), target.GetEye(), 1e-9);
  // A straight path would pass through the midpoint, with distances of 50, 0 and 50 at these
  // fractions instead of 100.
  for (double t : {0.25, 0.5, 0.75}) {
    EXPECT_NEAR(path->GetEye(t).Distance(CPoint3d(0, 0, 0)), 100.0, 1e-9) << t;
  }
  // Pins the side of the swing, which the radius alone leaves open: from -x through -y to +x is
  // counterclockwise seen from above.
  ExpectNear(path->GetEye(0.5), CPoint3d(0, -100, 0), 1e-9);
  // Halfway round the camera still looks at the midpoint.
  const CUnitVector3d direction = path->GetDirection(0.5);
  // From (0, -100, 0) the midpoint lies along +y. The direction is a unit vector, so y = 1 also
  // means that x and z are 0.
  EXPECT_NEAR(direction.y, 1.0, 1e-9);
}

// Builds the base path class directly, so the linear behaviour is checked whatever MakeCameraPath
// would choose for these cameras.
TEST(CameraPathTest, TheCameraBlendsItsValuesAndAnswersTheEndsOfALinearPath) {
  CCamera start = LookingFrom(CPoint3d(0, 0, 0), CVector3d(1, 0, 0));
  CCamera target = LookingFrom(CPoint3d(0, -50, 10), CVector3d(1, 0.2, 0));
  start.SetPerspective(true);
  target.SetPerspective(true);
  start.SetFieldOfView(30.0);
  target.SetFieldOfView(60.0);
  start.SetAspectRatio(1.5);
  target.SetAspectRatio(0.0);
  CCameraPath path(start, target);
  // The zero tolerance means the ends must give back the stored eyes exactly, without rounding
  // from the interpolation.
  ExpectNear(path.GetEye(0.0), start.GetEye(), 0.0);
  ExpectNear(path.GetEye(1.0), target.GetEye(), 0.0);

  CCamera camera;
  path.GetCamera(0.5, camera);
  const double degrees = std::numbers::pi / 180.0;
  // The field of view blends through the tangents of the half angles, not through the angles. For
  // 30 and 60 degrees: (0.2679 + 0.5774) / 2 = 0.4226, whose arctangent is 22.91 degrees, doubled
  // 45.82. Averaging the angles would give 45.
  const double expected = 2.0 * std::atan((std::tan(15.0 * degrees) + std::tan(30.0 * degrees)) / 2.0) / degrees;
  EXPECT_NEAR(camera.GetFieldOfView(), expected, 1e-9);
  EXPECT_NEAR(camera.GetFieldOfView(), 45.82, 0.01);
  // Zero stands for no fixed ratio and must not enter an average: (1.5 + 0) / 2 would give a
  // meaningless 0.75.
  EXPECT_EQ(camera.GetAspectRatio(), 0.0) << "a target without a fixed aspect ratio";
  target.SetAspectRatio(2.0);
  CCameraPath fixed(start, target);
  fixed.GetCamera(0.5, camera);
  // With both ratios fixed they are averaged: (1.5 + 2.0) / 2 = 1.75.
  EXPECT_DOUBLE_EQ(camera.GetAspectRatio(), 1.75);
}

// The host's clocks, moved by the test.
class FakeClock final : public kestor::host::IHostClock {
 public:
  // Installs this object as the process-wide host clock, so it has to outlive the code that asks
  // for the time. The destructor removes the override again.
  FakeClock() { kestor::host::OverrideHostClock(this); }
  // A copy's destructor would remove the override while the first clock is still in use.
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  ~FakeClock() { kestor::host::OverrideHostClock(nullptr); }
  // One tick is a microsecond, so a step of 0.1 seconds is 100000 ticks.
  int64_t GetPerformanceFrequency() override { return 1000000; }
  // Rounds instead of truncating because repeated additions of 0.1 drift: eight of them give
  // 0.7999999999999999, which would be cut to 799999 ticks instead of 800000.
  int64_t GetPerformanceCounter() override { return static_cast<int64_t>(std::llround(now * 1e6)); }
  // Derived from the same member as the counter, so both clocks advance together.
  double GetWallSeconds() override { return 1.8e9 + now; }
  double now = 0.0;
};

// A view that takes 0.1 seconds per frame and records what the transition asks of it.
class RecordingView final : public ISceneView {
 public:
  CModelContext* GetModel() override { return model; }
  SceneViewCamera GetCurrentCamera() override { return {&camera, 1.0}; }
  const CCamera* GetEditCamera() override { return &camera; }
  double GetLastFrameTime() override { return 0.1; }
  double GetFrameDuration() override { return 0.1; }
  // Schedules nothing. The tests call NextFrame themselves and use the list to see which delays
  // were asked for.
  void RequestNextFrame(double delay) override { delays.push_back(delay); }
  // Stores the camera so that a later GetCurrentCamera returns what the transition set. The
  // counter reveals a call even when the camera value stays the same.
  void SetCamera(const CCamera& value, double) override {
    camera = value;
    ++cameraSets;
  }
  CRenderingOptions* GetRenderingOptions() override { return options; }

  CModelContext* model = nullptr;
  // The start camera looks at the origin from -y, while the fixture's scenes look at it from +x,
  // so a camera transition has a real distance to cover.
  CCamera camera = LookingFrom(CPoint3d(0, -100, 0), CVector3d(0, 1, 0));
  CRenderingOptions* options = nullptr;
  int cameraSets = 0;
  std::vector<double> delays;
};

// Listens for as long as it lives; its destructor must run, or the notification centre would keep
// a pointer to a dead observer.
class FrameRecorder final : public kestor::IObserver {
 public:
  FrameRecorder() { CNotificationCenter::Instance().AddObserver(kPageFrameNotification, this); }
  FrameRecorder(const FrameRecorder&) = delete;
  FrameRecorder& operator=(const FrameRecorder&) = delete;
  ~FrameRecorder() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override {
    // The cast is unchecked and relies on the registration being for kPageFrameNotification alone,
    // whose data is a PageFrameNotification.
    fractions.push_back(static_cast<PageFrameNotification*>(data)->fraction);
  }
  std::vector<double> fractions;
};

// Member order matters, because members are built from the top down and destroyed from the bottom
// up. The undo scope therefore still holds while the owned objects are erased, and the shadow can
// be handed to owned because owned is built before it.
class SceneTransitionTest : public EntityTest {
 protected:
  SceneTransitionTest() {
    model.shadowInfo = shadow;
    view.model = &model;
  }
  // The scene gets its camera whatever the flags say; the flags decide which parts a transition
  // animates. The scene is registered with owned, so the tests don't delete it.
  CViewPage* Scene(uint32_t flags, double seconds) {
    auto* scene = owned(new CViewPage(kestor_ustring("Scene"), kestor_ustring(), flags));
    scene->GetCamera() = LookingFrom(CPoint3d(100, 0, 0), CVector3d(-1, 0, 0));
    scene->SetTransitionTime(seconds);
    return scene;
  }
  // The cast is unchecked, and null stays null when the scene gives no transition. The caller
  // holds a reference and must call Release.
  CPageTransition* Transition(CViewPage* scene) {
    return static_cast<CPageTransition*>(scene->CreateTransition(&view, nullptr));
  }

  UndoRecordingSuspendScope m_noUndo;
  FakeClock clock;
  ErasedAtEnd owned;
  ActivePresentationModel model;
  CShadowInfo* shadow = owned(new CShadowInfo);
  RecordingView view;
};

TEST_F(SceneTransitionTest, TheFractionGrowsFrameByFrameAndTheLastFrameEnds) {
  CViewPage* scene = Scene(CViewPage::kUseCamera, 2.0);
  // Created before the transition so that no notification is missed: the first must report 0.0,
  // although the first fraction read after NextFrame is already 0.05.
  FrameRecorder frames;
  CPageTransition* transition = Transition(scene);
  ASSERT_NE(transition, nullptr);
  // 2 seconds at 0.1 seconds per frame make 20 frames.
  EXPECT_EQ(transition->GetFrameCount(&view), 20);
  std::vector<double> fractions;
  while (transition->NextFrame(&view)) {
    fractions.push_back(transition->GetFraction());
    clock.now += 0.1;
    // Stops a transition that doesn't end from looping forever.
    ASSERT_LT(fractions.size(), 100u);
  }
  ASSERT_GE(fractions.size(), 3u);
  // The first frame counts one full step although the clock has not moved yet: 0.1 / 2.0 = 0.05.
  EXPECT_DOUBLE_EQ(fractions[0], 0.05);
  // The bound i + 1 leaves the last frame out of the strict comparison; the end is checked through
  // the notifications and the camera.
  for (std::size_t i = 1; i + 1 < fractions.size(); ++i) EXPECT_GT(fractions[i], fractions[i - 1]);
  EXPECT_EQ(fractions.size(), 20u) << "frames of 0.1 s over 2 s";
  EXPECT_TRUE(transition->IsFinished());
  EXPECT_EQ(frames.fractions.front(), 0.0);
  EXPECT_EQ(frames.fractions.back(), 1.0);
  ExpectNear(view.camera.GetEye(), scene->GetCamera().GetEye(), 0.0);  // the end shows the scene's camera
  EXPECT_EQ(view.delays.front(), 0.0);

  // Afterwards nothing moves and nothing is posted.
  const std::size_t posted = frames.fractions.size();
  const int sets = view.cameraSets;
  EXPECT_FALSE(transition->NextFrame(&view));
  EXPECT_EQ(frames.fractions.size(), posted);
  EXPECT_EQ(view.cameraSets, sets);
  // Zero shows that the test held the last reference, so the transition must not be touched after
  // this line.
  EXPECT_EQ(transition->Release(), 0);

  // Without a transition time or a part to move, a scene gives none.
  EXPECT_EQ(Scene(CViewPage::kUseCamera, 0.0)->CreateTransition(&view, nullptr), nullptr);
  EXPECT_EQ(Scene(CViewPage::kUseAxes, 2.0)->CreateTransition(&view, nullptr), nullptr);
  // A duration at or below one step ends on the first frame.
  CPageTransition* quick = Transition(Scene(CViewPage::kUseCamera, 0.03));
  // The frame that ends the transition still returns true. A caller learns of the end from
  // IsFinished or from the false of the following call.
  EXPECT_TRUE(quick->NextFrame(&view));
  EXPECT_TRUE(quick->IsFinished());
  quick->Release();
}

TEST_F(SceneTransitionTest, PausedTimeDoesNotAdvanceTheFraction) {
  CPageTransition* transition = Transition(Scene(CViewPage::kUseCamera, 2.0));
  ASSERT_TRUE(transition->NextFrame(&view));
  EXPECT_DOUBLE_EQ(transition->GetFraction(), 0.05);
  transition->SetPaused(true);
  // If these seconds counted, 5.1 seconds would exceed the duration of 2 and the next frame would
  // end the transition.
  clock.now += 5.0;
  transition->SetPaused(false);
  clock.now += 0.1;
  ASSERT_TRUE(transition->NextFrame(&view));
  EXPECT_FALSE(transition->IsFinished());
  // After the first step, 1.9 seconds remain for the remaining 0.95 of the way: 0.1 / 1.9 * 0.95 =
  // 0.05, plus the 0.05 already covered gives 0.1.
  EXPECT_NEAR(transition->GetFraction(), 0.1 / 1.9 * 0.95 + 0.05, 1e-9);
  transition->Release();
}

TEST_F(SceneTransitionTest, TheSunRunsForwardAcrossMidnightAndTheSceneStateEndsIt) {
  const int64_t a = MakeTimeFromUtcParts(2026, 6, 20, 22, 0, 0);
  const int64_t b = MakeTimeFromUtcParts(2026, 6, 21, 6, 0, 0);
  shadow->SetShadowTime(a);
  CViewPage* scene = Scene(CViewPage::kUseShadows, 2.0);
  auto* own = new CShadowInfo;  // the scene takes it
  own->SetShadowTime(b);
  scene->SetShadowInfo(own);
  CPageTransition* transition = Transition(scene);
  ASSERT_TRUE(transition->AnimatesShadow());
  ASSERT_TRUE(transition->NextFrame(&view));
  // 6:00 minus 22:00 is -16 hours; running forward adds a day and gives 8. That run already
  // reaches the 21st, so no day is left for the day difference.
  EXPECT_EQ(transition->GetTimeOfDayDifference(), 8 * 3600);
  EXPECT_EQ(transition->GetDayDifference(), 0);
  // Halfway is 4 hours after 22:00, so 2:00 on the 21st.
  EXPECT_EQ(transition->GetShadowTimeAt(0.5), a + 4 * 3600);
  EXPECT_EQ(shadow->GetShadowTime(), transition->GetShadowTimeAt(transition->GetFraction()));
  EXPECT_EQ(view.cameraSets, 0) << "a scene without the camera bit leaves the camera alone";
  transition->Finish();
  EXPECT_FALSE(transition->NextFrame(&view)) << "finished by the host";
  transition->Release();

  // Run to the end: the model takes the scene's state, at the model's own place.
  shadow->SetLocation(kestor_ustring("Country"), kestor_ustring("City"), 10.0, 50.0);
  // The same scene serves a second transition; the first one has been finished and released.
  transition = Transition(scene);
  while (transition->NextFrame(&view)) clock.now += 0.1;
  ASSERT_NE(model.shadowSetFrom, nullptr);
  EXPECT_EQ(model.shadowSetFrom->GetShadowTime(), b);
  EXPECT_EQ(model.shadowSetFrom->GetLongitude(), 10.0);
  EXPECT_EQ(model.shadowSetFrom->GetLatitude(), 50.0);
  EXPECT_EQ(view.cameraSets, 0) << "nor the end";
  transition->Release();
}

TEST_F(SceneTransitionTest, TheOptionsBlendMovesColoursAndNumbersOnlyWhereBothSetsDrawThem) {
  auto* start = owned(new CRenderingOptions);
  auto* end = owned(new CRenderingOptions);
  auto* target = owned(new CRenderingOptions);
  start->SetBackgroundColor(CColor::FromRGBA(200, 0, 0, 255));
  end->SetBackgroundColor(CColor::FromRGBA(0, 0, 200, 255));
  start->SetDisplayFog(true);
  end->SetDisplayFog(true);
  start->SetFogStartDist(10.0);
  end->SetFogStartDist(30.0);
  start->SetDrawGround(true);
  end->SetDrawGround(false);
  // The blend of 10 and 90 would be 50 at the middle. The target starts at 5, so either a blend or
  // a copy from one of the sets would show.
  start->SetGroundTransparency(10);
  end->SetGroundTransparency(90);
  target->SetGroundTransparency(5);
  COptionsBlend blend(*start, *end);
  blend.Apply(0.5, *target);
  EXPECT_EQ(target->GetBackgroundColor(), CColor::Blend(CColor::FromRGBA(200, 0, 0, 255), CColor::FromRGBA(0, 0, 200, 255), 0.5));
  EXPECT_DOUBLE_EQ(target->GetFogStartDist(), 20.0);
  EXPECT_EQ(target->GetGroundTransparency(), 5) << "only one set draws the ground";
  blend.Apply(1.0, *target);
  EXPECT_EQ(target->GetBackgroundColor(), CColor::FromRGBA(0, 0, 200, 255));

  // Fog that takes the background's colour blends from the background, whatever colour it stores.
  start->SetFogColor(CColor::FromRGBA(255, 0, 0, 255));
  start->SetFogUseBkColor(true);
  end->SetFogColor(CColor::FromRGBA(0, 255, 0, 255));
  end->SetFogUseBkColor(false);
  // Built anew so that the blend is made from the changed fog settings.
  COptionsBlend fog(*start, *end);
  fog.Apply(0.0, *target);
  // The start's background, not its stored fog colour of (255, 0, 0).
  EXPECT_EQ(target->GetFogColor(), CColor::FromRGBA(200, 0, 0, 255));
  fog.Apply(1.0, *target);
  EXPECT_EQ(target->GetFogColor(), CColor::FromRGBA(0, 255, 0, 255));

  // A scene with its own options blends the view's towards them.
  view.options = target;
  CViewPage* scene = Scene(CViewPage::kUseRenderingOptions, 2.0);
  auto* sceneOptions = new CRenderingOptions;
  sceneOptions->SetBackgroundColor(CColor::FromRGBA(0, 200, 0, 255));
  scene->SetRenderingOptions(sceneOptions);
  CPageTransition* transition = Transition(scene);
  EXPECT_TRUE(transition->HasOptionsBlend());
  while (transition->NextFrame(&view)) clock.now += 0.1;
  EXPECT_EQ(target->GetBackgroundColor(), CColor::FromRGBA(0, 200, 0, 255));
  transition->Release();
}

TEST_F(SceneTransitionTest, AReleasedTransitionKeepsNoScreenImageAlive) {
  CWatermarkManager manager(&model);
  model.watermarks = &manager;
  auto* image = new CWatermark;
  manager.AddWatermark(image);
  CPageTransition* transition = Transition(Scene(CViewPage::kUseCamera, 2.0));
  ASSERT_TRUE(transition->HasScreenImageTransition());
  ASSERT_TRUE(transition->NextFrame(&view));
  EXPECT_NE(manager.GetTransitionState(), nullptr);
  // Released after one frame, well before the end, so the state must be dropped by the release and
  // not by the last frame.
  transition->Release();
  EXPECT_EQ(manager.GetTransitionState(), nullptr);
  manager.Clear();
  // The manager is a local that dies before the fixture's model, so the model must not keep its
  // address.
  model.watermarks = nullptr;
}

}  // namespace scene_transition_test
