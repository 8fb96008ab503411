// Texts in a view: leader geometry, visibility, drawing as recorded calls, picking and bounds.

#include "DimensionTestSupport.h"
#include "Face.h"
#include "Text.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace annotation_test {
namespace text_display_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

class TextDisplayTest : public EntityTest {
 protected:
  TextDisplayTest() {
    DisableUndoRecording();
    font = model.HeldFont(u"Tahoma", 12);
  }

  // A leader text at a free point with its own font.
  std::unique_ptr<CText> Leader(int32_t type, const CPoint3d& at, const CVector3d& vector) {
    auto text = std::make_unique<CText>(u"Note", type, AnchorPoint(at), vector, true);
    text->SetFont(font, false);
    return text;
  }

  DimensionModel model;
  CPdFont* font = nullptr;
  ViewDouble view;
};

void ExpectSame(const CPoint3d& a, const CPoint3d& b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST_F(TextDisplayTest, LeaderGeometryBySideAndLength) {
  // A leader shorter than the tolerance puts everything at the anchored point.
  auto shortLeader = Leader(CText::kLeaderInModel, {1, 2, 0}, {0.0005, 0, 0});
  const CText::LeaderGeometry g0 = shortLeader->ComputeLeaderGeometry(&view);
  for (const CPoint3d& p : {g0.anchored, g0.textPoint, g0.extensionEnd, g0.textBase}) ExpectSame(p, {1, 2, 0});

  // The extension leaves the text point by the font's pixel height (16 pixels of 0.01).
  struct Case {
    CVector3d vector;
    int32_t direction;
    int32_t placement;
    int32_t alignment;
    double sign;
  };
  const Case cases[] = {
      {{1, 1, 0}, CText::kExtendByLeader, 9, 0, 1},
      {{-1, 1, 0}, CText::kExtendByLeader, 10, 2, -1},
      {{-1, 1, 0}, CText::kExtendRight, 9, 0, 1},
      {{1, 1, 0}, CText::kExtendLeft, 10, 2, -1},
  };
  for (const Case& c : cases) {
    auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, c.vector);
    text->SetLeaderVisible(false, nullptr);
    text->SetExtensionDirection(c.direction);
    const CText::LeaderGeometry g = text->ComputeLeaderGeometry(&view);
    EXPECT_EQ(g.placement, c.placement);
    EXPECT_EQ(g.lineAlignment, c.alignment);
    ExpectSame(g.textPoint, CPoint3d(c.vector.x, c.vector.y, 0));
    ExpectSame(g.extensionEnd, CPoint3d(c.vector.x + c.sign * 0.16, c.vector.y, 0));
    ExpectSame(g.textBase, CPoint3d(c.vector.x + c.sign * 0.24, c.vector.y, 0));
  }

  // Without a view the extension and base are the text point.
  auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, {1, 0, 0});
  const CText::LeaderGeometry none = text->ComputeLeaderGeometry(nullptr);
  ExpectSame(none.textBase, {1, 0, 0});
  ExpectSame(none.extensionEnd, {1, 0, 0});
}

TEST_F(TextDisplayTest, ScreenTextsStandAtTheirWindowPlace) {
  CText text(u"Title", 0.5, 0.5);
  text.SetFont(font, false);
  for (const CVector3d& direction : {CVector3d(0, 0, -1), CVector3d(1, 1, -1), CVector3d(0, 1, 0)}) {
    view.LookAlong(direction, CPoint3d(5, -3, 20));
    const CText::LeaderGeometry g = text.ComputeLeaderGeometry(&view);
    CPoint3d window;
    ASSERT_TRUE(view.ProjectToScreen(g.textBase, window));
    EXPECT_NEAR(window.x, 400, 1e-6);
    EXPECT_NEAR(window.y, 300, 1e-6);
    EXPECT_NEAR((g.textBase - view.eye).Dot(view.view), view.textDistance, 1e-6);
    ExpectSame(g.anchored, g.textBase);
  }
  // A placement distance before the near plane takes a fixed depth of the view.
  view.textDistance = 0.5;
  const CText::LeaderGeometry g = text.ComputeLeaderGeometry(&view);
  EXPECT_NEAR((g.textBase - view.eye).Dot(view.view), 1.0 + 0.1 * 200.0, 1e-6);
}

TEST_F(TextDisplayTest, VisibilityRules) {
  auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, {1, 1, 0});
  EXPECT_TRUE(text->IsVisibleInContext(&view));
  view.options.displayText = false;
  EXPECT_FALSE(text->IsVisibleInContext(&view));
  view.options.displayText = true;
  // Off the viewport (800 x 600 pixels of 0.01 about the eye).
  auto far = Leader(CText::kLeaderInModel, {5, 0, 0}, {1, 1, 0});
  EXPECT_FALSE(far->IsVisibleInContext(&view));
  view.drawingMode = 4;
  EXPECT_TRUE(far->IsVisibleInContext(&view));
  view.drawingMode = 0;
  // At the eye.
  auto atEye = Leader(CText::kLeaderInModel, view.eye, {1, 1, 0});
  EXPECT_FALSE(atEye->IsVisibleInContext(&view));
}

TEST_F(TextDisplayTest, ATextOnTheFrontOfAFaceGoesWhenTheBackIsSeen) {
  CFace* face = model.AddSquare(-1, -1, 1, 1);
  CText text(u"Front", CText::kLeaderInView, AnchorPoint(face, CPoint3d(0, 0, 0)), CVector3d(0.5, 0.5, 0), true);
  text.SetFont(font, false);
  EXPECT_TRUE(text.IsVisibleInContext(&view));
  view.LookAlong({0, 0, 1}, {0, 0, -100});
  EXPECT_FALSE(text.IsVisibleInContext(&view));
  CText back(u"Back", CText::kLeaderInView, AnchorPoint(face, CPoint3d(0, 0, 0)), CVector3d(0.5, 0.5, 0), false);
  back.SetFont(font, false);
  EXPECT_TRUE(back.IsVisibleInContext(&view));

  // Pinned into the model and hidden behind what the depth buffer holds.
  view.LookAlong({0, 0, -1}, {0, 0, 100});
  text.SetLeaderVisible(false, nullptr);
  view.depthBuffer = true;
  view.depth = 1.0f;
  EXPECT_TRUE(text.IsVisibleInContext(&view));
  view.depth = 0.0f;
  EXPECT_FALSE(text.IsVisibleInContext(&view));
  text.DetachReferences();
  back.DetachReferences();
}

TEST_F(TextDisplayTest, DrawsLeaderArrowAndText) {
  auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, {1, 1, 0});
  text->SetArrowType(3);
  text->SetLeaderLineWidth(2);
  text->Draw(view);
  const std::vector<int> primitives = Primitives(view.recording);
  ASSERT_GE(primitives.size(), 3u);
  EXPECT_EQ(primitives[0], 1);  // anchored point to text point
  EXPECT_EQ(primitives[1], 1);  // the extension
  EXPECT_EQ(primitives[2], 9);  // a closed arrow
  const std::vector<CPoint3d> v = Vertices(view.recording);
  ExpectSame(v[0], {0, 0, 0});
  ExpectSame(v[1], {1, 1, 0});
  ExpectSame(v[3], {1.16, 1, 0});
  // The arrow's tip at the anchored point, half the text height (0.08) long, along the leader.
  ExpectSame(v[4], {0, 0, 0});
  EXPECT_NEAR(std::hypot(v[5].x, v[5].y), 0.08 * std::sqrt(1.0 + 1.0 / 9), 1e-9);
  EXPECT_EQ(view.widths.front(), 2);
  ASSERT_EQ(view.pushed.size(), 1u);
  EXPECT_NE(text->GetTextCache(), nullptr);
  EXPECT_FALSE(view.recording.Named("CreateTexture").empty());

  // The text cache is built once for the unchanged text.
  const std::size_t uploads = view.recording.Named("CreateTexture").size();
  text->Draw(view);
  EXPECT_EQ(view.recording.Named("CreateTexture").size(), uploads);
  // Releasing the drawing data goes through the given helper.
  text->ReleaseDrawingCache(&view.recording);
  EXPECT_FALSE(view.recording.Named("DeleteTexture").empty());

  // Nothing outside the annotation pass or without a helper.
  gl_test::RecordingDrawingHelper other;
  view.helper = &other;
  view.passFlags = 0;
  text->Draw(view);
  EXPECT_TRUE(other.calls.empty());
}

TEST_F(TextDisplayTest, EdgeOnTextsAreHiddenOrDrawnHidden) {
  auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, {0.2, 0.2, 0});
  text->SetHideWhenEdgeOn(true);
  text->SetOriginalViewDirection(CUnitVector3d(0, 0, -1));
  // Turned 60 degrees from the original direction: the cosine is 0.5.
  const double s = std::sin(std::numbers::pi / 3);
  view.LookAlong({s, 0, -0.5}, {-s * 100, 0, 50});
  text->Draw(view);
  EXPECT_TRUE(view.recording.calls.empty());
  view.options.drawHidden = true;
  text->Draw(view);
  EXPECT_FALSE(view.recording.calls.empty());
  EXPECT_EQ(view.widths.front(), 1);
  ASSERT_FALSE(view.stipples.empty());
  EXPECT_NE(view.stipples.front(), 0u);
  EXPECT_EQ(view.stipples.back(), 0u);
}

TEST_F(TextDisplayTest, PickAndPickDepth) {
  auto text = Leader(CText::kLeaderInModel, {0, 0, 0}, {1, 0, 0});
  ViewPicker picker(view);
  picker.answers = {kPickHit};
  EXPECT_EQ(text->Pick(picker), kPickHit);
  ASSERT_EQ(picker.segments.size(), 1u);
  ExpectSame(picker.segments[0].first, {0, 0, 0});
  ExpectSame(picker.segments[0].second, {1, 0, 0});

  // Neither segment: the text's rectangle answers.
  ViewPicker missing(view);
  missing.answers = {0};
  missing.boxAnswer = kPickHit | kPickCovered;
  EXPECT_EQ(text->Pick(missing), kPickHit | kPickCovered);
  EXPECT_EQ(missing.segments.size(), 2u);
  EXPECT_EQ(missing.boxes, 1);

  // Depth: the point of the hit segment nearest the pick origin.
  ViewPicker depth(view);
  depth.answers = {kPickHit};
  depth.ray = kestor::geometry::CLine3d(CPoint3d(0.5, 3, 0), CUnitVector3d(0, 0, -1));
  double nearest = 0, farthest = 0;
  EXPECT_TRUE(text->GetPickDepth(depth, nearest, farthest));
  EXPECT_NEAR(nearest, 3.0, 1e-9);
  EXPECT_EQ(nearest, farthest);

  CText screen(u"Screen", 0.5, 0.5);
  screen.SetFont(font, false);
  EXPECT_TRUE(screen.GetPickDepth(depth, nearest, farthest));
  EXPECT_EQ(nearest, -1.0);
  EXPECT_EQ(farthest, -1.0);
  view.drawingMode = 4;
  EXPECT_EQ(screen.Pick(picker), 0);
}

TEST_F(TextDisplayTest, BoundsHoldTheModelPointsOfTheLeader) {
  CText screen(u"Screen", 0.2, 0.3);
  const CBoundingBox3d empty = screen.GetBoundingBox();
  EXPECT_EQ(empty.xmin, 1e30);
  EXPECT_EQ(empty.xmax, -1e30);

  CText inView(u"View", CText::kLeaderInView, AnchorPoint(CPoint3d(1, 2, 3)), CVector3d(5, 5, 0), true);
  const CBoundingBox3d point = inView.GetBoundingBox();
  EXPECT_EQ(point.xmin, 1);
  EXPECT_EQ(point.xmax, 1);
  EXPECT_EQ(point.zmax, 3);

  CText inModel(u"Model", CText::kLeaderInModel, AnchorPoint(CPoint3d(1, 2, 3)), CVector3d(1, 0, 0), true);
  CBoundingBox3d box;
  inModel.AccumulateBoundsTransformed(kestor::geometry::CTransformation3d::Translation(CVector3d(0, 0, 1)), box);
  EXPECT_EQ(box.xmin, 1);
  EXPECT_EQ(box.xmax, 2);
  EXPECT_EQ(box.zmin, 4);
}

TEST_F(TextDisplayTest, RestoreAsScreenTextTakesItsWindowPlace) {
  auto text = Leader(CText::kLeaderInModel, {1, 1.5, 0}, {1, 0, 0});
  text->RestoreAsScreenText(view);
  EXPECT_EQ(text->GetLeaderType(), CText::kLeaderInModel);  // no restore flag
  text->SetViewFlag(true);
  text->RestoreAsScreenText(view);
  EXPECT_EQ(text->GetLeaderType(), CText::kScreenText);
  EXPECT_FALSE(text->GetViewFlag());
  double x = 0, y = 0;
  text->GetScreenPosition(x, y);
  EXPECT_NEAR(x, 500.0 / 800, 1e-12);
  EXPECT_NEAR(y, 150.0 / 600, 1e-12);
}

}  // namespace text_display_test
}  // namespace annotation_test
