/*
 * Checks the view, which combines a camera, a viewport and clipping distances into matrices, and
 * uses them to convert between pixels, depths and model points. Setters refresh the projection and
 * mark the combined matrix as out of date; that matrix and its inverse are worked out when asked
 * for. Frustum planes and clipping distances need an explicit call after the view or depth range
 * has changed. Most tests start from the view that Looking builds, so their numbers follow from
 * its height of 8 over 600 pixels.
 */
#include "ViewDefinition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace view_definition_test {

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CMatrix4x4;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

void ExpectPoint(const CPoint3d& p, double x, double y, double z, double e = 1e-9) {
  EXPECT_NEAR(p.x, x, e);
  EXPECT_NEAR(p.y, y, e);
  EXPECT_NEAR(p.z, z, e);
}

void ExpectVector(const CVector3d& v, double x, double y, double z, double e = 1e-9) {
  EXPECT_NEAR(v.x, x, e);
  EXPECT_NEAR(v.y, y, e);
  EXPECT_NEAR(v.z, z, e);
}

// A camera at (0, 0, 10) looking at the origin with y up.
CViewDefinition Looking(bool perspective) {
  CViewDefinition view(CPoint3d(0, 0, 10), CPoint3d(0, 0, 0), CVector3d(0, 1, 0));
  view.SetPerspective(perspective);
  // Gives 8 / 600 model units for each pixel of the viewport below when the view is orthographic.
  view.SetOrthographicHeight(8.0);
  // The last argument holds the distances fixed: UpdateClipping then leaves them alone.
  view.SetClipping(1.0, 100.0, true);
  view.SetViewport(0, 0, 800, 600);
  return view;
}

TEST(ViewDefinition, MatricesStayIdentityUntilTheFirstSetter) {
  CViewDefinition view;
  const CMatrix4x4 identity;
  // A new view has a camera but has computed no projection from it yet.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(view.GetProjectionMatrix().m[i], identity.m[i]);
  EXPECT_FALSE(view.IsCombinedDirty());
  EXPECT_GT(view.GetFovFactor(), 0.0);
  view.SetViewportSize(800, 600);
  EXPECT_DOUBLE_EQ(view.GetAspect(), 4.0 / 3.0);
  EXPECT_TRUE(view.IsCombinedDirty());
  // Reading the combined matrix rebuilds it and clears its flag. The inverse has a flag of its own
  // and stays out of date until it is needed.
  view.GetCombinedMatrix();
  EXPECT_FALSE(view.IsCombinedDirty());
  EXPECT_TRUE(view.IsInverseDirty());
}

// The projections are the usual graphics-library matrices, column-major.
TEST(ViewDefinition, ProjectionMatricesAreTheOrthographicAndFrustumMatrices) {
  CViewDefinition ortho = Looking(false);
  ortho.SetViewport(0, 0, 400, 400);
  // Extents -4..4 both ways, near 1, far 100.
  const double* o = ortho.GetProjectionMatrix().m;
  // 2 / (right - left) = 2 / 8. A square viewport makes width and height equal.
  EXPECT_DOUBLE_EQ(o[0], 0.25);
  EXPECT_DOUBLE_EQ(o[5], 0.25);
  EXPECT_DOUBLE_EQ(o[10], -2.0 / 99.0);
  // The depth terms are -2 / (far - near) and -(far + near) / (far - near). In column order the
  // second one sits at index 14.
  EXPECT_DOUBLE_EQ(o[14], -101.0 / 99.0);
  EXPECT_DOUBLE_EQ(o[15], 1.0);
  EXPECT_DOUBLE_EQ(o[11], 0.0);

  CViewDefinition persp = Looking(true);
  // Extents that are not centred on the axis give a nonzero p[8]: (3 - 1) / 4 = 0.5. A symmetric
  // view would leave it 0 and test nothing.
  persp.SetExtents(true, -1.0, 3.0, -2.0, 2.0);
  const double* p = persp.GetProjectionMatrix().m;
  EXPECT_DOUBLE_EQ(p[0], 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(p[5], 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(p[8], 2.0 / 4.0);  // (r + l) / (r - l)
  EXPECT_DOUBLE_EQ(p[9], 0.0);
  EXPECT_DOUBLE_EQ(p[10], -101.0 / 99.0);
  // Puts the negated view depth into w, which brings the perspective division; the orthographic
  // matrix has 0 here and 1 at index 15.
  EXPECT_DOUBLE_EQ(p[11], -1.0);
  // -2 * far * near / (far - near).
  EXPECT_DOUBLE_EQ(p[14], -200.0 / 99.0);
  EXPECT_DOUBLE_EQ(p[15], 0.0);
}

TEST(ViewDefinition, ZeroViewportHeightCountsAsOne) {
  CViewDefinition view = Looking(false);
  view.SetViewport(0, 0, 300, 0);
  // A height of 0 would mean dividing by zero. The aspect falls back to 1, and the pixel size is 8
  // / 1.
  EXPECT_DOUBLE_EQ(view.GetAspect(), 1.0);
  EXPECT_DOUBLE_EQ(view.GetPixelSize(), 8.0);
  EXPECT_TRUE(std::isfinite(view.GetProjectionMatrix().m[0]));
}

TEST(ViewDefinition, CentrePixelRoundTripsInBothProjections) {
  for (bool perspective : {false, true}) {
    SCOPED_TRACE(perspective);
    CViewDefinition view;
    view.SetPerspective(perspective);
    view.SetViewportSize(800, 600);
    CPoint3d model;
    // The third argument is the window depth from 0 to 1. A pixel alone would give a line and not
    // a point.
    ASSERT_TRUE(view.Unproject(400, 300, 0.5, model));
    CPoint3d screen;
    ASSERT_TRUE(view.ProjectToScreen(model, screen));
    ExpectPoint(screen, 400, 300, 0.5, 1e-6);
    // An off-centre pixel, too.
    ASSERT_TRUE(view.Unproject(120, 75, 0.25, model));
    ASSERT_TRUE(view.ProjectToScreen(model, screen));
    ExpectPoint(screen, 120, 75, 0.25, 1e-6);
  }
}

TEST(ViewDefinition, ScreenYCountsFromTheTop) {
  CViewDefinition view = Looking(false);
  CPoint3d screen;
  ASSERT_TRUE(view.ProjectToScreen(CPoint3d(0, 2, 0), screen));
  // 8 high over 600 pixels: 2 up is 150 pixels above the centre.
  ExpectPoint(screen, 400, 150, view.DistanceToDepth(10.0), 1e-9);
}

TEST(ViewDefinition, ViewportCentre) {
  CViewDefinition view;
  view.SetViewport(100, 50, 200, 100);
  // The centre includes the corner of the viewport: 100 + 200 / 2 and 50 + 100 / 2.
  EXPECT_DOUBLE_EQ(view.GetViewportCenterX(), 200.0);
  EXPECT_DOUBLE_EQ(view.GetViewportCenterY(), 100.0);
  int32_t x = 0, y = 0;
  view.GetViewportCenter(x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 100);
}

TEST(ViewDefinition, UpdateClippingFromTheDepthRange) {
  CViewDefinition view;
  view.SetDepthRange(0.0, 5000.0);
  view.UpdateClipping();
  // The far distance is the greatest depth plus a tenth. 0.9 * 0 would put the near plane at the
  // eye, where a perspective matrix breaks down, so near is held at a thousandth of far, 5.5.
  EXPECT_DOUBLE_EQ(view.GetFarDistance(), 5500.0);
  EXPECT_DOUBLE_EQ(view.GetNearDistance(), 5.5);

  view.SetDepthRange(20.0, 50.0);
  view.UpdateClipping();
  // An ordinary range gets a tenth of room at each end: 0.9 * 20 and 1.1 * 50.
  EXPECT_DOUBLE_EQ(view.GetNearDistance(), 18.0);
  EXPECT_DOUBLE_EQ(view.GetFarDistance(), 55.0);

  view.SetClipping(2.0, 3.0, true);
  view.SetDepthRange(0.0, 5000.0);
  view.UpdateClipping();
  // Fixed distances survive the update, whatever the depth range says.
  EXPECT_DOUBLE_EQ(view.GetNearDistance(), 2.0);
}

TEST(ViewDefinition, FitClippingToBoxMeasuresAlongTheView) {
  CViewDefinition view = Looking(true);
  // Looking fixed the clipping distances; they are released here so that fitting can change them.
  view.SetClipping(1.0, 100.0, false);
  view.FitClippingToBox(CBoundingBox3d(-1, 1, -1, 1, -2, 3));
  // The eye is at z = 10, so the box from -2 to 3 lies between 7 and 12 along the view. Half a
  // unit is added at both ends, for an empty box too.
  EXPECT_DOUBLE_EQ(view.GetDepthMin(), 7.0 - 0.5);
  EXPECT_DOUBLE_EQ(view.GetDepthMax(), 12.0 + 0.5);
  // Fitting also updates the clipping, so the usual tenth comes on top of the padded range.
  EXPECT_DOUBLE_EQ(view.GetFarDistance(), 1.1 * 12.5);
  EXPECT_DOUBLE_EQ(view.GetNearDistance(), 0.9 * 6.5);
  // An empty box measures 0 both ways.
  view.FitClippingToBox(CBoundingBox3d());
  EXPECT_DOUBLE_EQ(view.GetDepthMin(), -0.5);
  EXPECT_DOUBLE_EQ(view.GetDepthMax(), 0.5);
}

TEST(ViewDefinition, DepthZeroAndOneAreNearAndFar) {
  for (bool perspective : {false, true}) {
    SCOPED_TRACE(perspective);
    CViewDefinition view = Looking(perspective);
    view.SetClipping(2.5, 750.0, true);
    // Holds for both projections, although depth runs evenly with distance in the orthographic one
    // and not in the perspective one.
    EXPECT_NEAR(view.DepthToDistance(0.0), 2.5, 1e-9);
    EXPECT_NEAR(view.DepthToDistance(1.0), 750.0, 1e-9);
    EXPECT_NEAR(view.DistanceToDepth(view.DepthToDistance(0.3)), 0.3, 1e-12);
    // The depth that projection gives is the depth of the distance along the view.
    CPoint3d screen;
    // From the eye at 10 to z = -20 is 30. The sideways shift of the point must not count, since
    // distance is measured along the view axis and not from the eye to the point.
    ASSERT_TRUE(view.ProjectToScreen(CPoint3d(0.5, 0.25, -20.0), screen));
    EXPECT_NEAR(view.DepthToDistance(screen.z), 30.0, 1e-6);
  }
}

TEST(ViewDefinition, FrustumNormalsPointOutwards) {
  for (bool perspective : {false, true}) {
    SCOPED_TRACE(perspective);
    CViewDefinition view = Looking(perspective);
    // The planes are not kept up to date by the setters used here, so they are computed before
    // they are read.
    view.ComputeFrustumPlanes();
    const auto& planes = view.GetFrustumPlanes().planes;
    const CPoint3d inside(0.5, -0.5, 0.0);
    for (const CPlane3d& plane : planes) {
      EXPECT_NEAR(plane.Normal().Length(), 1.0, 1e-12);
      // The sign rule for callers: negative is inside, positive is outside.
      EXPECT_LT(plane.Value(inside), 0.0);
    }
    EXPECT_GT(planes[4].Value(CPoint3d(0, 0, 10)), 0.0);  // the eye is before the near plane
    EXPECT_GT(planes[5].Value(CPoint3d(0, 0, -200)), 0.0);
    // These points fix the order of the array: left, right, top, bottom, near, far. Code that
    // indexes it depends on this.
    EXPECT_GT(planes[0].Value(CPoint3d(-100, 0, 0)), 0.0);
    EXPECT_GT(planes[1].Value(CPoint3d(100, 0, 0)), 0.0);
    EXPECT_GT(planes[2].Value(CPoint3d(0, 100, 0)), 0.0);
    EXPECT_GT(planes[3].Value(CPoint3d(0, -100, 0)), 0.0);
  }
}

TEST(ViewDefinition, PickPlanesEncloseThePickedRegionOnly) {
  for (bool perspective : {false, true}) {
    SCOPED_TRACE(perspective);
    CViewDefinition view = Looking(perspective);
    CPlane3d planes[6];
    // Ten pixels are 10 * 8 / 600, about 0.13 model units in the orthographic view, far less than
    // the one unit by which the test points stand aside.
    view.GetPickPlanesAroundPixel(CPoint3d(400, 300, 0), 10.0, planes);
    const auto inside = [&](const CPoint3d& p) {
      // Five planes bound the region. The sixth is filled with a zero normal and an infinite
      // distance, as checked at the end, so it marks no boundary and stays out of the loop.
      for (int i = 0; i < 5; ++i) {
        if (planes[i].Value(p) > 0.0) return false;
      }
      return true;
    };
    EXPECT_TRUE(inside(CPoint3d(0, 0, 0)));
    // The pixel spans about 8 / 600 model units at the target: a point 1 unit aside is outside.
    for (const CPoint3d& p : {CPoint3d(1, 0, 0), CPoint3d(-1, 0, 0), CPoint3d(0, 1, 0), CPoint3d(0, -1, 0)}) {
      EXPECT_FALSE(inside(p));
    }
    EXPECT_FALSE(inside(CPoint3d(0, 0, 11)));  // behind the eye
    EXPECT_EQ(planes[5].Normal().Length(), 0.0);
    EXPECT_TRUE(std::isinf(planes[5].d));
  }
}

TEST(ViewDefinition, RayAndViewPlaneThroughAPixel) {
  CViewDefinition persp = Looking(true);
  // In perspective the ray starts at the eye, and the centre pixel looks straight down the view
  // axis.
  const auto ray = persp.ScreenToRay(CPoint3d(400, 300, 0));
  ExpectPoint(ray.origin, 0, 0, 10);
  ExpectVector(ray.direction, 0, 0, -1);

  CViewDefinition ortho = Looking(false);
  CPoint3d onPlane;
  // The pixel is 100 to the right of the centre. The plane faces the viewer and passes through the
  // given point, which supplies the z of -3.
  ASSERT_TRUE(ortho.ScreenToViewPlane(CPoint3d(500, 300, 0), CPoint3d(0, 0, -3), onPlane));
  ExpectPoint(onPlane, 100 * 8.0 / 600.0, 0, -3, 1e-9);
  // Pixel row 200 is 100 above the centre. Rows count downwards, so the offset in y is positive.
  const CVector3d offset = ortho.ScreenToViewOffset(CPoint3d(500, 200, 0));
  EXPECT_NEAR(offset.x, 100 * 8.0 / 600.0, 1e-12);
  EXPECT_NEAR(offset.y, 100 * 8.0 / 600.0, 1e-12);
  // The full viewport height in pixels gives back the full height of 8.
  EXPECT_NEAR(ortho.GetModelSizeOfPixels(600, CPoint3d()), 8.0, 1e-12);
  EXPECT_EQ(ortho.GetModelSizeOfPixels(0, CPoint3d()), 0.0);
}

TEST(ViewDefinition, InteractionsMoveTheCameraAndRecompute) {
  CViewDefinition view = Looking(true);
  // Eye and target move together, so the view direction is kept.
  view.MoveCamera(CVector3d(1, 0, 0));
  ExpectPoint(view.GetCamera().GetEye(), 1, 0, 10);
  ExpectPoint(view.GetCamera().GetTarget(), 1, 0, 0);
  view.Zoom(2.0, 0.5);  // eye and target one unit forward
  ExpectPoint(view.GetCamera().GetEye(), 1, 0, 9);
  ExpectPoint(view.GetCamera().GetTarget(), 1, 0, -1);
  view.RotateAboutViewAxis(2, 90.0);  // a quarter turn about the view's y axis through the target
  ExpectPoint(view.GetCamera().GetTarget(), 1, 0, -1);
  // The target stays put and the distance of 10 is kept, so the eye ends up 10 to one side at the
  // target's z. The absolute value leaves the sense of the turn open.
  EXPECT_NEAR(std::fabs(view.GetCamera().GetEye().x - 1.0), 10.0, 1e-9);
  EXPECT_NEAR(view.GetCamera().GetEye().z, -1.0, 1e-9);
  EXPECT_NEAR(std::fabs(view.GetViewZ().x), 1.0, 1e-9);

  CViewDefinition ortho = Looking(false);
  // Moving the eye would not change the size of an orthographic picture, so zooming changes the
  // height instead: 8 becomes 16.
  ortho.Zoom(0.0, 1.0);
  EXPECT_DOUBLE_EQ(ortho.GetCamera().GetOrthographicHeight(), 16.0);
}

TEST(ViewDefinition, BoxPlanesFaceOutwardsAfterTheTransformation) {
  CPlane3d planes[6];
  // The box moves from x 0..1 to 10..11. Plane 0 is its low x side and plane 1 its high x side, so
  // the points at 9 and 12 are each one unit outside.
  CViewDefinition::GetBoxPlanes(CBoundingBox3d(0, 1, 0, 2, 0, 3),
                                CTransformation3d::Translation(CVector3d(10, 0, 0)), planes);
  EXPECT_NEAR(planes[0].Value(CPoint3d(9, 1, 1)), 1.0, 1e-12);
  EXPECT_NEAR(planes[1].Value(CPoint3d(12, 1, 1)), 1.0, 1e-12);
  // A point inside the moved box must be on the negative side of all six, the same sign rule as
  // for the frustum.
  for (const CPlane3d& plane : planes) EXPECT_LT(plane.Value(CPoint3d(10.5, 1, 1.5)), 0.0);
}

}  // namespace view_definition_test
