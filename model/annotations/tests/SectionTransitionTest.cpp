// Section planes in a scene transition: pairing by component, the half-turn between opposite
// planes, a plane sliding in from outside its component, and the section-cut bit of a plane that
// slides out while cuts are not shown.
#include "../../presentation/tests/PresentationTestSupport.h"
#include "Camera.h"
#include "RenderingOptions.h"
#include "SceneView.h"
#include "SectionPlane.h"
#include "SectionTransition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace section_transition_test {

using namespace presentation_test;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

// A component as its section planes see it.
class PlaneHost final : public CEntity, public ISectionPlaneHost {
 public:
  CSectionPlane* GetActiveSectionPlane() const override { return active; }
  void SetActiveSectionPlane(CSectionPlane* plane) override { active = plane; }
  CBoundingBox3d GetBounds() override { return bounds; }
  CSectionPlane* active = nullptr;
  // A cube of side 2 centred on the origin, so half its diagonal is the square root of 3. The
  // slide-in test derives its expected start plane from these numbers.
  CBoundingBox3d bounds{-1, 1, -1, 1, -1, 1};
};

// A view looking along +y with +z up.
class CameraView final : public ISceneView {
 public:
  CModelContext* GetModel() override { return nullptr; }
  SceneViewCamera GetCurrentCamera() override { return {&camera, 1.0}; }
  const CCamera* GetEditCamera() override { return &camera; }
  double GetLastFrameTime() override { return 0.0; }
  double GetFrameDuration() override { return 0.0; }
  void RequestNextFrame(double) override {}
  void SetCamera(const CCamera&, double) override {}
  CRenderingOptions* GetRenderingOptions() override { return nullptr; }
  // The direction matters to the opposite-planes test: the normal expected halfway through the
  // turn is this camera's viewing direction, +y.
  CCamera camera = CCamera::FromDirection(CPoint3d(0, -10, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1));
};

// Records the plane sent with each "Section Transition" notification while it exists. Copying is
// deleted because the notification centre is given this object's address, and a copy would never
// be registered yet would still remove itself.
class TransitionCounter final : public kestor::IObserver {
 public:
  TransitionCounter() { CNotificationCenter::Instance().AddObserver("Section Transition", this); }
  TransitionCounter(const TransitionCounter&) = delete;
  TransitionCounter& operator=(const TransitionCounter&) = delete;
  ~TransitionCounter() override { CNotificationCenter::Instance().RemoveObserver(this); }
  void OnNotification(const char*, void* data) override { planes.push_back(static_cast<CSectionPlane*>(data)); }
  std::vector<CSectionPlane*> planes;
};

class SectionTransitionTest : public EntityTest {
 protected:
  SectionTransitionTest() { model.renderingOptions = options; }
  // This body runs before the members are destroyed, so the planes held by `owned` still exist
  // while they are detached.
  ~SectionTransitionTest() override {
    for (CSectionPlane* plane : planes) plane->SetParent(nullptr);
  }
  // A null host gives a plane without a component. Each plane is also listed in `planes`, so that
  // the destructor can detach it.
  CSectionPlane* Plane(PlaneHost* host, const CPlane3d& plane) {
    auto* made = owned(new CSectionPlane);
    made->SetParent(host);
    made->SetPlane(plane);
    planes.push_back(made);
    return made;
  }

  // Members are built in this order and destroyed in reverse: undo recording is suspended before
  // the others exist and until they are gone, and `owned` must precede `options`, whose
  // initializer calls it.
  UndoRecordingSuspendScope m_noUndo;
  ErasedAtEnd owned;
  ActivePresentationModel model;
  CRenderingOptions* options = owned(new CRenderingOptions);
  std::vector<CSectionPlane*> planes;
  CameraView view;
};

TEST_F(SectionTransitionTest, PlanesPairByComponentAndOnlyChangesAnimate) {
  PlaneHost first;
  PlaneHost second;
  PlaneHost third;
  CSectionPlane* a1 = Plane(&first, CPlane3d(0, 0, 1, 0));
  CSectionPlane* a2 = Plane(&first, CPlane3d(1, 0, 0, 0));
  CSectionPlane* kept = Plane(&second, CPlane3d(0, 1, 0, 0));
  CSectionPlane* appearing = Plane(&third, CPlane3d(0, 0, 1, 0));
  CSectionPlane* orphan = Plane(nullptr, CPlane3d(0, 0, 1, 0));
  // Both a1 and a2 belong to `first`, so they form one swing. `kept` is on both sides and gives
  // nothing, `appearing` has no partner in `third` and slides in, and `orphan` has no component:
  // two transitions from four targets.
  const SectionTransitionList list =
      MakeSectionTransitions({a1, kept}, {a2, kept, appearing, orphan}, &view, true);
  ASSERT_EQ(list.size(), 2u);
  const auto* swing = static_cast<const SectionTransition*>(list[0].get());
  EXPECT_EQ(swing->GetSource(), a1);
  EXPECT_EQ(swing->GetTarget(), a2);
  const auto* slideIn = static_cast<const SectionTransition*>(list[1].get());
  EXPECT_EQ(slideIn->GetSource(), nullptr);
  EXPECT_EQ(slideIn->GetTarget(), appearing);
  // No transition is made for a plane paired with itself, for two nulls, or for planes that don't
  // share a component.
  EXPECT_EQ(MakeSectionTransition(kept, kept, &view, true), nullptr);
  EXPECT_EQ(MakeSectionTransition(nullptr, nullptr, &view, true), nullptr);
  EXPECT_EQ(MakeSectionTransition(orphan, a1, &view, true), nullptr);
}

TEST_F(SectionTransitionTest, OppositePlanesTurnThroughThePerpendicularHalfway) {
  PlaneHost host;
  CSectionPlane* source = Plane(&host, CPlane3d(1, 0, 0, 0));
  CSectionPlane* target = Plane(&host, CPlane3d(-1, 0, 0, 0.5));
  // Blending (1, 0, 0) and (-1, 0, 0) evenly gives a zero vector at 0.5, which has no direction.
  // Such a pair therefore gets a non-zero axis to turn about.
  const auto transition = MakeSectionTransition(source, target, &view, true);
  ASSERT_NE(transition, nullptr);
  EXPECT_TRUE(transition->GetAxis().IsNonZero());
  const CVector3d halfway = transition->PlaneAt(0.5).Normal();
  EXPECT_NEAR(halfway.x, 0.0, 1e-12);
  EXPECT_NEAR(halfway.y, 1.0, 1e-12) << "the perpendicular faces the camera";
  // Created after the transition, so the single entry expected below comes from Update alone.
  TransitionCounter posted;
  transition->Update(0.5);
  EXPECT_NEAR(target->GetPlane().Normal().y, 1.0, 1e-12) << "the scene's plane moves";
  EXPECT_EQ(posted.planes, std::vector<CSectionPlane*>{target});
  // Update overwrote the target's own plane with the halfway one; Finish must bring back its
  // normal and its offset of 0.5.
  transition->Finish();
  EXPECT_TRUE(target->GetPlane().IsEqual(CPlane3d(-1, 0, 0, 0.5), true, 1e-12));

  // Planes that are not opposite blend their normals.
  CSectionPlane* tilted = Plane(&host, CPlane3d(0, 1, 0, 0));
  // Here the even blend of (1, 0, 0) and (0, 1, 0) is (0.5, 0.5, 0), still a usable direction, so
  // the axis stays zero.
  EXPECT_FALSE(MakeSectionTransition(source, tilted, &view, true)->GetAxis().IsNonZero());
}

TEST_F(SectionTransitionTest, APlaneSlidesInFromHalfADiagonalBehindTheCentre) {
  PlaneHost host;
  CSectionPlane* target = Plane(&host, CPlane3d(0, 0, 1, -0.5));
  const auto transition = MakeSectionTransition(nullptr, target, &view, true);
  const double halfDiagonal = std::sqrt(3.0);
  // The normal is the target's and only d differs: z = -1.732 instead of z = 0.5. No corner of the
  // cube is farther than 1.732 from its centre, so a plane at that distance clears the contents
  // whatever its normal.
  EXPECT_TRUE(transition->GetSourcePlane().IsEqual(CPlane3d(0, 0, 1, halfDiagonal), true, 1e-12));
  // Compared before the first Update, while the target still holds its final plane; Update(0.0)
  // below replaces that with the start plane.
  EXPECT_TRUE(transition->PlaneAt(1.0).IsEqual(target->GetPlane(), true, 1e-12));
  transition->Update(0.0);
  EXPECT_NEAR(target->GetPlane().d, halfDiagonal, 1e-12) << "it starts outside the contents";
  transition->Finish();
  EXPECT_NEAR(target->GetPlane().d, -0.5, 1e-12);
}

TEST_F(SectionTransitionTest, WithCutsHiddenASlidingOutPlaneTogglesTheCutBitAndPostsNothing) {
  PlaneHost host;
  CSectionPlane* source = Plane(&host, CPlane3d(0, 0, 1, 0));
  // The later checks compare with this value, so the test doesn't depend on the default setting.
  const bool cutsBefore = options->GetDisplaySectionCuts();
  // Listens from before the transition is made, so a notification from its creation, an Update or
  // Finish would fail the last check.
  TransitionCounter posted;
  const auto transition = MakeSectionTransition(source, nullptr, &view, false);
  transition->Update(0.2);
  EXPECT_EQ(host.active, source) << "shown while it slides out";
  EXPECT_NE(options->GetDisplaySectionCuts(), cutsBefore);
  // A second flip would return the option to `cutsBefore`, so this catches an Update that toggles
  // on every call.
  transition->Update(0.6);
  EXPECT_NE(options->GetDisplaySectionCuts(), cutsBefore) << "toggled once";
  // Finish undoes the temporary state: the option flips back, the host is left without an active
  // plane, and the source regains the plane it had before sliding.
  transition->Finish();
  EXPECT_EQ(options->GetDisplaySectionCuts(), cutsBefore);
  EXPECT_EQ(host.active, nullptr);
  EXPECT_TRUE(source->GetPlane().IsEqual(CPlane3d(0, 0, 1, 0), true, 1e-12));
  EXPECT_TRUE(posted.planes.empty());
}

}  // namespace section_transition_test
