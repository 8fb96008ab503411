/*
 * Tests a camera's geometry, its 2D view and its stored form. Busy builds a camera away from the
 * defaults; StoreCamera turns a camera into bytes for a given format number, and LoadCamera reads
 * bytes back under a given class version. RecordBuilder spells out expected or hand-made records
 * field by field, so the storage tests pin the byte layout as well as the round trip.
 */
#include "Camera.h"
#include "FeatureSwitches.h"
#include "PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace camera_test {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using entity_test::VersionMapOf;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

void ExpectPoint(const CPoint3d& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
  EXPECT_NEAR(p.z, z, 1e-9);
}

// A camera with every field away from its default.
CCamera Busy() {
  CCamera c;
  // Eye and target lie 10 apart along z, which the view transformation test relies on. The record
  // test at 19000 lists these same values in stored order, so a change here must be made there
  // too.
  c.Set(CPoint3d(1, 2, 3), CPoint3d(1, 2, -7), CVector3d(0, 1, 0), 0.5, 90.0, false, 40.0, 12.0);
  c.SetAspectRatio(1.5);
  c.SetExtraPoint(CPoint3d(4, 5, 6));
  c.SetFovIsHeight(false);
  c.SetAuxFlag(true);
  c.SetDescription(u"Front");
  c.SetImageWidth(24.0);
  c.Set2D(true, 2.0, 0.25, -0.5);
  return c;
}

Bytes StoreCamera(const CCamera& camera, int32_t f) {
  // Serialize is not const because the same method also loads, hence the cast.
  return StoreFor(f, [&](kestor::mfc::CArchive& ar) { const_cast<CCamera&>(camera).Serialize(ar); });
}

CCamera LoadCamera(int32_t version, const Bytes& bytes) {
  CCamera camera;
  LoadWith(VersionMapOf({{"CCamera", version}}), bytes, [&](kestor::mfc::CArchive& ar) { camera.Serialize(ar); });
  return camera;
}

using CameraTest = EntityTest;

TEST_F(CameraTest, OrientationKeepsEyeAndTargetApartAndUpPerpendicular) {
  CCamera c;
  c.SetOrientation(CPoint3d(0, 0, 0), CPoint3d(0, 0, 0), CVector3d(0, 1, 0));
  ExpectPoint(c.GetTarget(), 0, 0, 1);

  // The target must stay at least a tenth of its own distance from the origin away from the eye.
  // Here 50 is less than 0.1 * 1001.25, so it is pushed out along the view direction.
  c.SetOrientation(CPoint3d(1000, 0, 0), CPoint3d(1000, 0, 50), CVector3d(0, 1, 0));
  ExpectPoint(c.GetTarget(), 1000, 0, 0.1 * std::hypot(1000.0, 50.0));  // about 100.125

  // Up parallel to the view has no perpendicular part to keep, so only validity and a right angle
  // are checked, not a particular vector.
  c.SetOrientation(CPoint3d(0, 0, 1), CPoint3d(0, 0, 0), CVector3d(0, 0, 1));
  EXPECT_TRUE(c.GetUp().IsValid());
  EXPECT_LT(std::fabs(c.GetUp().Dot(c.GetDirection())), 1e-9);

  c.SetOrientation(CPoint3d(0, 0, 1), CPoint3d(0, 0, 0), CVector3d(0, 1, 0));
  EXPECT_EQ(c.GetUp(), CVector3d(0, 1, 0));
  // The part of up along the view is removed and the rest normalized: (0, 1, 1) becomes (0, 1, 0).
  c.SetOrientation(CPoint3d(0, 0, 10), CPoint3d(0, 0, 0), CVector3d(0, 1, 1));
  EXPECT_NEAR(c.GetUp().y, 1.0, 1e-12);
  EXPECT_NEAR(c.GetUp().z, 0.0, 1e-12);
}

TEST_F(CameraTest, ProjectionAndFocalLength) {
  CCamera c;
  c.SetPerspective(false);
  EXPECT_NEAR(c.GetOrthographicHeight(), 2.0 * std::tan(15.0 * CCamera::kDegreesToRadians), 1e-12);
  EXPECT_DOUBLE_EQ(c.GetFocalLength(), 1000.0);
  c.SetPerspective(true);
  // 67.18 is 18 / tan(15 degrees): with no image width set, a width of 36 is used.
  EXPECT_NEAR(c.FocalLengthFromFov(30.0), 67.18, 0.005);
  EXPECT_DOUBLE_EQ(c.FocalLengthFromFov(180.0), 0.0);
  c.SetFocalLength(0.0);
  EXPECT_DOUBLE_EQ(c.GetFieldOfView(), 180.0);
  c.SetImageWidth(24.0);
  c.SetFocalLength(12.0);
  // Half the width over the focal length is 12 / 12 = 1, so the half angle is 45 degrees.
  EXPECT_NEAR(c.GetFieldOfView(), 90.0, 1e-9);

  CCamera v;
  v.SetAspectRatio(2.0);
  // A view ratio of 1 is narrower than the camera's 2, so the half-angle tangent grows by 2 / 1
  // and 30 degrees become about 56.4. A wider view, as with 3 below, keeps the 30.
  EXPECT_NEAR(v.GetVerticalFov(1.0), 2.0 * std::atan(std::tan(15.0 * CCamera::kDegreesToRadians) * 2.0) *
                                         CCamera::kRadiansToDegrees, 1e-9);
  EXPECT_DOUBLE_EQ(v.GetVerticalFov(3.0), 30.0);

  CTransformation3d view;
  EXPECT_DOUBLE_EQ(Busy().GetViewTransformation(view, true), 10.0);
  ExpectPoint(view.TransformedPoint(CPoint3d(1, 2, -7)), 0, 0, -10);
}

TEST_F(CameraTest, EqualityIgnoresClippingAndDescription) {
  CCamera a = Busy();
  CCamera b = Busy();
  b.SetClipping(1.0, 2.0);
  b.SetDescription(u"Other");
  b.SetImageWidth(1.0);
  EXPECT_TRUE(a == b);
  b.SetCenter2D(0.3, -0.5);
  EXPECT_FALSE(a == b);
  // With 2D off on both sides, differing 2D scales and centers no longer count.
  b.Set2D(false, 5.0, 9.0, 9.0);
  a.Set2D(false, 1.0, 0.0, 0.0);
  EXPECT_TRUE(a == b);
}

TEST_F(CameraTest, TwoDimensionalPanAndZoom) {
  CCamera c;
  c.Set2D(true, 2.0, 0.0, 0.0);
  // Pans are multiplied by the scale: the center goes from (0, 0) to (2, -2).
  c.Pan2D(1.0, -1.0);
  EXPECT_DOUBLE_EQ(c.GetCenter2DX(), 2.0);
  // The scale grows by half, 2 to 3, and the center shifts by the point times that growth: 2 - 1 *
  // (3 - 2) = 1.
  c.Zoom2DAbout(1.0, 0.0, 0.5);
  EXPECT_DOUBLE_EQ(c.GetScale2D(), 3.0);
  EXPECT_DOUBLE_EQ(c.GetCenter2DX(), 1.0);
  // The pan uses the scale from before the change: y is -2 + 1 * 3 = 1, while the scale becomes 3
  // * 0.5.
  c.ScaleAndPan2D(1.0, 1.0, 0.5);
  EXPECT_DOUBLE_EQ(c.GetScale2D(), 1.5);
  EXPECT_DOUBLE_EQ(c.GetCenter2DY(), 1.0);
  c.Set2D(true, 1.0, 0.0005, 0.0);
  EXPECT_TRUE(c.Is2DIdentity());
}

TEST_F(CameraTest, TransformAndScale) {
  CCamera c(CPoint3d(0, -10, 0), CPoint3d(0, 0, 0), CVector3d(0, 0, 1));
  c.Transform(CTransformation3d::Rotation(CPoint3d(), CUnitVector3d(0, 0, 1), kestor::geometry::Pi / 2));
  ExpectPoint(c.GetEye(), 10, 0, 0);
  EXPECT_EQ(c.GetUp(), CVector3d(0, 0, 1));
  c.Scale(2.0);
  ExpectPoint(c.GetEye(), 20, 0, 0);
  // So small a factor is ignored and the eye stays put.
  c.Scale(0.0005);
  ExpectPoint(c.GetEye(), 20, 0, 0);
  // The eye stays and the target moves along the view, to 20 - 5 = 15.
  c.SetTargetDistance(5.0);
  ExpectPoint(c.GetTarget(), 15, 0, 0);
}

TEST_F(CameraTest, RecordBytesAt19000) {
  const CCamera c = Busy();
  RecordBuilder r;
  r.P3(1, 2, 3).P3(1, 2, -7).P3(0, 1, 0).F64(0.5).F64(90.0).B(false).F64(40.0).F64(12.0).P3(4, 5, 6);
  r.F64(1.5).B(false).B(true).Str("Front").F64(24.0).B(true).F64(2.0).F64(0.25).F64(-0.5);
  EXPECT_EQ(StoreCamera(c, 19000), r.Get());

  const CCamera back = LoadCamera(5, r);
  EXPECT_TRUE(back == c);
  EXPECT_EQ(back.GetDescription(), kestor_ustring(u"Front"));
  EXPECT_TRUE(back.GetAuxFlag());
  EXPECT_DOUBLE_EQ(back.GetImageWidth(), 24.0);
}

TEST_F(CameraTest, OlderTargetsAndClassVersions) {
  const CCamera c = Busy();
  // 4000 and 5000: no 2D fields, and the ratio of a 2D view is not kept.
  const Bytes at4000 = StoreCamera(c, 4000);
  const Bytes at19000 = StoreCamera(c, 19000);
  // The 25 bytes are the 2D flag and three doubles. The aspect ratio still takes its place in the
  // older record, though its value is lost.
  ASSERT_EQ(at4000.size(), at19000.size() - 25);
  const CCamera back = LoadCamera(4, at4000);
  EXPECT_DOUBLE_EQ(back.GetAspectRatio(), 0.0);
  EXPECT_FALSE(back.Is2D());
  EXPECT_DOUBLE_EQ(back.GetScale2D(), 1.0);
  EXPECT_DOUBLE_EQ(LoadCamera(5, StoreCamera(c, 6000)).GetAspectRatio(), 1.5);

  // Versions 1 to 3 stop earlier; what they lack keeps its default.
  RecordBuilder r;
  // The byte 7 stands where the perspective flag goes and must load as true; the up vector of
  // length 2 must come back normalized.
  r.P3(0, 0, 5).P3(0, 0, 0).P3(0, 2, 0).F64(0.1).F64(2.0).Byte(7).F64(30.0).F64(1.0).P3(0, 0, 0).F64(0.0).B(true);
  const CCamera v1 = LoadCamera(1, r);
  EXPECT_TRUE(v1.IsPerspective());
  EXPECT_FALSE(v1.GetAuxFlag());
  EXPECT_EQ(v1.GetUp(), CVector3d(0, 1, 0));
  RecordBuilder r3 = r;
  r3.B(true).Str("Top");
  const CCamera v3 = LoadCamera(3, r3);
  EXPECT_TRUE(v3.GetAuxFlag());
  EXPECT_EQ(v3.GetDescription(), kestor_ustring(u"Top"));
  EXPECT_DOUBLE_EQ(v3.GetImageWidth(), 0.0);
}

TEST_F(CameraTest, InlineFormOf3000) {
  CCamera c(CPoint3d(0, 0, 10), CPoint3d(0, 0, 0), CVector3d(0, 1, 0));
  c.SetAspectRatio(2.0);
  RecordBuilder r;
  // This form stores the unit view direction in place of the target, so the distance of 10 is lost
  // and reading puts the target 1 from the eye, at z = 9.
  r.P3(0, 0, 10).P3(0, 0, -1).P3(0, 1, 0).F64(0.1).F64(2.0).B(true).F64(30.0);
  r.F64(c.GetOrthographicHeight()).P3(0, 0, 0);
  EXPECT_EQ(StoreCamera(c, 3000), r.Get());

  // Starting from a busy camera shows that fields absent from the record are reset, not left over.
  CCamera back = Busy();
  LoadWith(VersionMapOf({}), r, [&](kestor::mfc::CArchive& ar) { back.ReadFromArchive(ar, true); });
  ExpectPoint(back.GetTarget(), 0, 0, 9);
  EXPECT_DOUBLE_EQ(back.GetAspectRatio(), 0.0);
  EXPECT_TRUE(back.IsFovHeight());
  EXPECT_TRUE(back.GetDescription().empty());
  EXPECT_FALSE(back.Is2D());
  EXPECT_DOUBLE_EQ(back.GetScale2D(), 1.0);
}

TEST_F(CameraTest, RepairAfterReading) {
  // Eye on the target with up straight down: the target moves along y.
  RecordBuilder r;
  // The second triple is a direction; being zero, it puts the target on the eye.
  r.P3(0, 0, 5).P3(0, 0, 0).P3(0, 0, -1).F64(0.1).F64(2.0).B(true).F64(30.0).F64(1.0).P3(0, 0, 0);
  CCamera a;
  LoadWith(VersionMapOf({}), r, [&](kestor::mfc::CArchive& ar) { a.ReadFromArchive(ar, true); });
  ExpectPoint(a.GetTarget(), 0, 1, 5);
  EXPECT_TRUE(a.GetUp().IsValid());
  EXPECT_LT(std::fabs(a.GetUp().Dot(a.GetDirection())), 1e-9);

  CCamera broken;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  RecordBuilder n;
  n.P3(nan, 0, 0).P3(0, 0, 0).P3(0, 1, 0).F64(0.1).F64(2.0).B(true).F64(30.0).F64(1.0).P3(0, 0, 0);
  LoadWith(VersionMapOf({}), n, [&](kestor::mfc::CArchive& ar) { broken.ReadFromArchive(ar, true); });
  ExpectPoint(broken.GetEye(), 0, 0, 1);
  EXPECT_TRUE(broken.IsValid());
  EXPECT_TRUE(broken.Repair());

  CCamera odd;
  // Equality ignores the image width, but validity does not.
  odd.SetImageWidth(nan);
  EXPECT_FALSE(odd.IsValid());
}

TEST_F(CameraTest, ReadFromArchiveAsAnObject) {
  const CCamera source = Busy();
  const Bytes bytes = StoreFor(19000, [&](kestor::mfc::CArchive& ar) {
    // False as the second argument of ReadFromArchive reads an object reference like these, where
    // true reads the bare fields.
    ar.WriteObject(&source);
    ar.WriteObject(nullptr);
  });
  CCamera target;
  LoadWith(VersionMapOf({{"CCamera", 5}}), bytes, [&](kestor::mfc::CArchive& ar) {
    target.ReadFromArchive(ar, false);
    EXPECT_TRUE(target == source);
    target.SetDescription(u"kept");
    target.ReadFromArchive(ar, false);  // a null reference changes nothing
    EXPECT_EQ(target.GetDescription(), kestor_ustring(u"kept"));
  });
}

}  // namespace camera_test
