// Cameras and drawing axes made through the opened library.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace camera_axes_test {

using namespace value_tables;

// Makes cameras and drawing axes through the library, changes them, reads them back and checks the
// result codes of wrong calls. CameraTest gives each test one camera, while AxesTest lets a test
// make as many axes as it needs and records them for release. Coordinates that the library
// computes are compared within 1e-9, and numbers that are only stored and returned are mostly
// compared exactly. Several checks depend on state set earlier in the same test, so the order of
// calls inside a test matters.
constexpr double kNear = 1e-9;

// Works for points and vectors alike, since it only touches x, y and z. The do-while makes it one
// statement that needs its own semicolon. The first argument is evaluated three times, so it must
// have no side effects.
#define PD_EXPECT_POINT(actual, ex, ey, ez)   \
  do {                                        \
    EXPECT_NEAR((actual).x, (ex), kNear);     \
    EXPECT_NEAR((actual).y, (ey), kNear);     \
    EXPECT_NEAR((actual).z, (ez), kNear);     \
  } while (false)

class CameraTest : public LibrarySuite {
 protected:
  // The function pointers are ready by now, because member initialisers run when the fixture
  // object is constructed, before SetUp().
  void SetUp() override { ASSERT_EQ(create(&camera), kOk); }
  // A null camera means that the creation failed, or that a test released it through this member;
  // neither is released again.
  void TearDown() override {
    if (camera.ptr != nullptr) {
      EXPECT_EQ(release(&camera), kOk);
    }
  }

  decltype(&PDCameraCreate) create = PD_VALUE_FUNCTION(PDCameraCreate);
  decltype(&PDCameraRelease) release = PD_VALUE_FUNCTION(PDCameraRelease);
  decltype(&PDCameraGetOrientation) getOrientation = PD_VALUE_FUNCTION(PDCameraGetOrientation);
  decltype(&PDCameraSetOrientation) setOrientation = PD_VALUE_FUNCTION(PDCameraSetOrientation);
  decltype(&PDCameraGetPerspective) getPerspective = PD_VALUE_FUNCTION(PDCameraGetPerspective);
  decltype(&PDCameraSetPerspective) setPerspective = PD_VALUE_FUNCTION(PDCameraSetPerspective);
  decltype(&PDCameraGetPerspectiveFrustumFOV) getFov = PD_VALUE_FUNCTION(PDCameraGetPerspectiveFrustumFOV);
  decltype(&PDCameraSetPerspectiveFrustumFOV) setFov = PD_VALUE_FUNCTION(PDCameraSetPerspectiveFrustumFOV);
  decltype(&PDCameraGetOrthographicFrustumHeight) getHeight = PD_VALUE_FUNCTION(PDCameraGetOrthographicFrustumHeight);
  decltype(&PDCameraSetOrthographicFrustumHeight) setHeight = PD_VALUE_FUNCTION(PDCameraSetOrthographicFrustumHeight);
  decltype(&PDCameraGetFOVIsHeight) getFovIsHeight = PD_VALUE_FUNCTION(PDCameraGetFOVIsHeight);
  decltype(&PDCameraSetFOVIsHeight) setFovIsHeight = PD_VALUE_FUNCTION(PDCameraSetFOVIsHeight);
  decltype(&PDCameraGetAspectRatio) getAspect = PD_VALUE_FUNCTION(PDCameraGetAspectRatio);
  decltype(&PDCameraSetAspectRatio) setAspect = PD_VALUE_FUNCTION(PDCameraSetAspectRatio);

  // Each test gets a fresh fixture object and so a camera with default settings, whatever the
  // other tests changed.
  PDCameraRef camera{nullptr};
};

TEST_F(CameraTest, ANewCameraHasTheDefaultPlacementAndAPerspectiveFrustum) {
  PDPoint3D eye = Pattern<PDPoint3D>(), target = Pattern<PDPoint3D>();
  PDVector3D up = Pattern<PDVector3D>();
  ASSERT_EQ(getOrientation(camera, &eye, &target, &up), kOk);
  PD_EXPECT_POINT(eye, 0, 0, 1);
  PD_EXPECT_POINT(target, 0, 0, 0);
  PD_EXPECT_POINT(up, 0, 1, 0);

  double znear = 0, zfar = 0, number = 0;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetClippingDistances)(camera, &znear, &zfar), kOk);
  EXPECT_EQ(znear, 0.1);
  EXPECT_EQ(zfar, 2.0);
  ASSERT_EQ(getFov(camera, &number), kOk);
  EXPECT_EQ(number, 30.0);
  // The value 7 is a marker. A perspective camera has no parallel frustum height, so the getter
  // reports no data and leaves the number alone, unlike the aspect ratio getter below, which
  // writes 0 with the same code.
  number = 7.0;
  EXPECT_EQ(getHeight(camera, &number), PD_ERROR_NO_DATA);
  EXPECT_EQ(number, 7.0);
  // A ratio of 0 follows the view: 9, and 0 written all the same.
  number = 7.0;
  EXPECT_EQ(getAspect(camera, &number), PD_ERROR_NO_DATA);
  EXPECT_EQ(number, 0.0);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetScale2D)(camera, &number), kOk);
  EXPECT_EQ(number, 1.0);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGet2D)(camera, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);
  ASSERT_EQ(getFovIsHeight(camera, AsBool(&flag)), kOk);
  // With this flag set, the 30 degrees read above are the vertical angle of the view.
  EXPECT_EQ(flag.byte, kTrue.byte);
}

TEST_F(CameraTest, CreateAndReleaseCheckTheirReferences) {
  EXPECT_EQ(create(nullptr), kNullIn) << "not the usual output code";
  PDCameraRef held = camera;
  EXPECT_EQ(create(&held), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(release(nullptr), kNullIn);
  PDCameraRef invalid{nullptr};
  EXPECT_EQ(release(&invalid), PD_ERROR_INVALID_INPUT);

  // Only cameras of PDCameraCreate are destroyed: any other address is refused untouched.
  double stranger[32] = {};
  PDCameraRef foreign{stranger};
  EXPECT_EQ(release(&foreign), PD_ERROR_INVALID_INPUT);
  // A refused release leaves the reference as it was; only a successful one sets it to null, as
  // the next lines show.
  EXPECT_EQ(foreign.ptr, stranger);

  PDCameraRef second{nullptr};
  ASSERT_EQ(create(&second), kOk);
  // Keeps the old address after second has been set to null. The refusal below must therefore come
  // from the library knowing that the address is no longer a live camera. No camera is created in
  // between, so the address cannot belong to a new one.
  PDCameraRef copy = second;
  ASSERT_EQ(release(&second), kOk);
  EXPECT_EQ(second.ptr, nullptr);
  EXPECT_EQ(release(&copy), PD_ERROR_INVALID_INPUT) << "released twice";
}

// The direction is the unit vector from eye to target: (0,0,0) minus (0,0,10) is (0,0,-10),
// divided by its length 10 gives (0,0,-1). The up vector (0,5,0) is likewise stored as (0,1,0).
TEST_F(CameraTest, PlacingAPerspectiveCameraNormalisesUpAndGivesTheHeightOfItsDistance) {
  const PDPoint3D eye{0, 0, 10}, target{0, 0, 0};
  const PDVector3D up{0, 5, 0};
  ASSERT_EQ(setOrientation(camera, &eye, &target, &up), kOk);
  PDPoint3D readEye{}, readTarget{};
  PDVector3D readUp{};
  ASSERT_EQ(getOrientation(camera, &readEye, &readTarget, &readUp), kOk);
  PD_EXPECT_POINT(readEye, 0, 0, 10);
  PD_EXPECT_POINT(readUp, 0, 1, 0);
  PDVector3D direction{};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetDirection)(camera, &direction), kOk);
  PD_EXPECT_POINT(direction, 0, 0, -1);

  // The view transformation puts the eye at the origin and the target down the negative z axis.
  PDTransformation view{};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetViewTransformation)(camera, &view), kOk);
  // PDPoint3DTransform changes the point in place, so a copy is transformed and eye and target
  // stay usable for the calls further down.
  PDPoint3D seen = eye;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDPoint3DTransform)(&view, &seen), kOk);
  PD_EXPECT_POINT(seen, 0, 0, 0);
  seen = target;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDPoint3DTransform)(&view, &seen), kOk);
  PD_EXPECT_POINT(seen, 0, 0, -10);

  // Leaving perspective keeps the visible height at the target's distance. With the default angle
  // of 30 degrees, half of it is 15, and 2 * 10 * tan(15°) is about 5.359.
  ASSERT_EQ(setPerspective(camera, false), kOk);
  double height = 0;
  ASSERT_EQ(getHeight(camera, &height), kOk);
  EXPECT_NEAR(height, 2.0 * 10.0 * std::tan(15.0 * M_PI / 180.0), 1e-9);
  // A literal beside the formula, so that a mistake in the formula itself would also show.
  EXPECT_NEAR(height, 5.359, 0.001);

  // The null camera is reported before the three null vectors.
  EXPECT_EQ(setOrientation(PDCameraRef{nullptr}, nullptr, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(setOrientation(camera, &eye, &target, nullptr), kNullIn);
  EXPECT_EQ(getOrientation(camera, &readEye, nullptr, &readUp), kNullOut);
}

// Setting a height makes the projection parallel, and setting an angle makes it perspective again.
// In each state the getter of the other frustum kind has no data, so code that only wants to store
// a value also changes the projection.
TEST_F(CameraTest, TheFrustumSettersSwitchTheProjection) {
  ASSERT_EQ(setHeight(camera, 5.0), kOk);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(getPerspective(camera, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);
  double number = 0;
  ASSERT_EQ(getHeight(camera, &number), kOk);
  EXPECT_EQ(number, 5.0);
  number = 7.0;
  EXPECT_EQ(getFov(camera, &number), PD_ERROR_NO_DATA);
  EXPECT_EQ(number, 7.0);

  // Cleared on purpose, so that the last check can show setFov turning it back on.
  ASSERT_EQ(setFovIsHeight(camera, false), kOk);
  ASSERT_EQ(setFov(camera, 200.0), kOk) << "no range check";
  ASSERT_EQ(getPerspective(camera, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);
  ASSERT_EQ(getFov(camera, &number), kOk);
  EXPECT_EQ(number, 200.0);
  ASSERT_EQ(getFovIsHeight(camera, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte) << "setting the field of view marks it as the height's";
}

TEST_F(CameraTest, AspectRatioAndThePlainSettings) {
  double number = 7.0;
  EXPECT_EQ(setAspect(camera, -1.0), kRange);
  // NaN gives false in every ordered comparison, so a plain test for a ratio below 0 would let it
  // through; the setter has to refuse it as well.
  EXPECT_EQ(setAspect(camera, kNaN), kRange);
  ASSERT_EQ(setAspect(camera, 1.5), kOk);
  ASSERT_EQ(getAspect(camera, &number), kOk);
  EXPECT_EQ(number, 1.5);
  // The setter accepts this tiny ratio, but the getter treats it like 0: it reports no data and
  // writes 0. A stored ratio therefore does not always read back.
  ASSERT_EQ(setAspect(camera, 0.000001), kOk);
  EXPECT_EQ(getAspect(camera, &number), PD_ERROR_NO_DATA);
  EXPECT_EQ(number, 0.0);
  ASSERT_EQ(setAspect(camera, 0.0), kOk);

  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraSetImageWidth)(camera, 36.0), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetImageWidth)(camera, &number), kOk);
  EXPECT_EQ(number, 36.0);

  // 2D: the flag, the scale and the centre each change alone; z of the centre is ignored.
  const PDPoint3D center{3, 4, 99};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraSetCenter2D)(camera, &center), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraSetScale2D)(camera, 2.5), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraSet2D)(camera, true), kOk);
  // Read after the scale and the 2D flag were set as well, so it also shows that those setters
  // kept the centre. The 99 passed as z comes back as 0.
  PDPoint3D read = Pattern<PDPoint3D>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetCenter2D)(camera, &read), kOk);
  PD_EXPECT_POINT(read, 3, 4, 0);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetScale2D)(camera, &number), kOk);
  EXPECT_EQ(number, 2.5);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGet2D)(camera, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);
  // Both arguments are null, and the code is the one for the input: here the point is checked
  // before the camera, the reverse of setOrientation.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDCameraSetCenter2D)(PDCameraRef{nullptr}, nullptr), kNullIn) << "point first";

  // The description, through an interface string.
  PDStringRef text{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&text), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraSetDescription)(camera, "Front \xC3\xA9"), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDCameraGetDescription)(camera, &text), kOk);
  char buffer[32] = {};
  size_t count = 0;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDStringGetUTF8)(text, sizeof buffer, buffer, &count), kOk);
  EXPECT_EQ(std::string(buffer), "Front \xC3\xA9");
  EXPECT_EQ(PD_VALUE_FUNCTION(PDCameraSetDescription)(PDCameraRef{nullptr}, nullptr), kNullIn) << "text first";
  EXPECT_EQ(PD_VALUE_FUNCTION(PDCameraSetDescription)(PDCameraRef{nullptr}, "x"), PD_ERROR_INVALID_INPUT);
  PDStringRef invalid{nullptr};
  EXPECT_EQ(PD_VALUE_FUNCTION(PDCameraGetDescription)(camera, &invalid), PD_ERROR_INVALID_OUTPUT);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDStringRelease)(&text), kOk);
}

// Fixture for axes. It creates none in advance, because some tests need custom axes and others
// need several; whatever is put into made is released after the test.
class AxesTest : public LibrarySuite {
 protected:
  // Every entry must still be live here, so a test that releases axes itself keeps them out of
  // made.
  void TearDown() override {
    for (PDAxesRef& axes : made) EXPECT_EQ(release(&axes), kOk);
  }
  PDAxesRef Make() {
    PDAxesRef axes{nullptr};
    EXPECT_EQ(create(&axes), kOk);
    made.push_back(axes);
    return axes;
  }
  // Returns the x, y and z axes at index 0, 1 and 2, so that a test can compare them in a loop.
  std::vector<PDVector3D> Axes(PDAxesRef axes) {
    std::vector<PDVector3D> out(3, Pattern<PDVector3D>());
    EXPECT_EQ(getX(axes, &out[0]), kOk);
    EXPECT_EQ(getY(axes, &out[1]), kOk);
    EXPECT_EQ(getZ(axes, &out[2]), kOk);
    return out;
  }

  decltype(&PDAxesCreate) create = PD_VALUE_FUNCTION(PDAxesCreate);
  decltype(&PDAxesCreateCustom) createCustom = PD_VALUE_FUNCTION(PDAxesCreateCustom);
  decltype(&PDAxesRelease) release = PD_VALUE_FUNCTION(PDAxesRelease);
  decltype(&PDAxesGetXAxis) getX = PD_VALUE_FUNCTION(PDAxesGetXAxis);
  decltype(&PDAxesGetYAxis) getY = PD_VALUE_FUNCTION(PDAxesGetYAxis);
  decltype(&PDAxesGetZAxis) getZ = PD_VALUE_FUNCTION(PDAxesGetZAxis);
  decltype(&PDAxesSetAxesVecs) setAxes = PD_VALUE_FUNCTION(PDAxesSetAxesVecs);
  std::vector<PDAxesRef> made;
};

// The accepted rows show that handedness and length do not matter, only right angles. Among the
// refused ones, y = (0.6,0.8,0) has unit length but a dot product of 0.6 with x, and z = (1,1,0)
// has a dot product of 1 with x.
TEST_F(AxesTest, TheAxisTestAcceptsAnyOrthonormalFrameAndChangesNothingOnRefusal) {
  struct Case {
    const char* name;
    PDVector3D x, y, z;
    PDResult code;
  };
  const Case cases[] = {
      {"world", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, kOk},
      {"left-handed", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, kOk},
      {"turned and scaled", {0, 2, 0}, {-3, 0, 0}, {0, 0, 0.5}, kOk},
      {"z not normal to x and y", {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, PD_ERROR_GENERIC},
      {"zero y", {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, PD_ERROR_GENERIC},
      {"y shorter than 1e-10", {1, 0, 0}, {0, 1e-11, 0}, {0, 0, 1}, PD_ERROR_GENERIC},
      {"x and y not perpendicular", {1, 0, 0}, {0.6, 0.8, 0}, {0, 0, 1}, PD_ERROR_GENERIC},
      {"NaN", {kNaN, 0, 0}, {0, 1, 0}, {0, 0, 1}, PD_ERROR_GENERIC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PDAxesRef axes = Make();
    // A frame turned by 90 degrees about z is set first. If a refused call reset the axes to the
    // world frame, the comparison would notice it.
    const PDVector3D turned{0, 1, 0};
    const PDVector3D minusX{-1, 0, 0};
    const PDVector3D z{0, 0, 1};
    ASSERT_EQ(setAxes(axes, &turned, &minusX, &z), kOk);
    EXPECT_EQ(setAxes(axes, &c.x, &c.y, &c.z), c.code);
    const std::vector<PDVector3D> read = Axes(axes);
    // An accepted frame is expected as given, and after a refusal the frame set before it is
    // expected.
    const std::vector<PDVector3D> want = c.code == kOk ? std::vector<PDVector3D>{c.x, c.y, c.z}
                                                       : std::vector<PDVector3D>{turned, minusX, z};
    for (int i = 0; i < 3; ++i) {
      // The library stores unit axes, so (0,2,0) with length 2 is expected as (0,1,0). The length
      // is never 0 here, as the row with a zero y is refused and the earlier frame takes its
      // place.
      const double length = std::sqrt(want[i].x * want[i].x + want[i].y * want[i].y + want[i].z * want[i].z);
      PD_EXPECT_POINT(read[i], want[i].x / length, want[i].y / length, want[i].z / length);
    }
  }
}

TEST_F(AxesTest, CustomAxesAreStoredUnitAndGiveTheirTransformAndPlane) {
  const PDPoint3D origin{1, 2, 3};
  const PDVector3D x{2, 0, 0}, y{0, 3, 0}, z{0, 0, 4}, bad{1, 1, 0};
  PDAxesRef axes{nullptr};
  ASSERT_EQ(createCustom(&axes, &origin, &x, &y, &z), kOk);
  // Recorded only after the creation succeeded, so TearDown() has a live reference to release.
  made.push_back(axes);
  const std::vector<PDVector3D> read = Axes(axes);
  PD_EXPECT_POINT(read[0], 1, 0, 0);
  PD_EXPECT_POINT(read[1], 0, 1, 0);
  PD_EXPECT_POINT(read[2], 0, 0, 1);

  PDTransformation transform{};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDAxesGetTransform)(axes, &transform), kOk);
  // Maps to the origin plus one unit along x: (1,2,3) + (1,0,0) = (2,2,3). Had the length of x
  // been kept, the result would be (3,2,3).
  PDPoint3D point{1, 0, 0};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDPoint3DTransform)(&transform, &point), kOk);
  PD_EXPECT_POINT(point, 2, 2, 3);
  PDPlane3D plane = Pattern<PDPlane3D>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDAxesGetPlane)(axes, &plane), kOk);
  EXPECT_NEAR(plane.a, 0, kNear);
  EXPECT_NEAR(plane.c, 1, kNear);
  // The plane has the normal (0,0,1) and passes through (1,2,3), so d = -(0*1 + 0*2 + 1*3) = -3.
  EXPECT_NEAR(plane.d, -3, kNear);

  const PDPoint3D moved{-1, 0, 5};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDAxesSetOrigin)(axes, &moved), kOk);
  PDPoint3D readOrigin{};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDAxesGetOrigin)(axes, &readOrigin), kOk);
  PD_EXPECT_POINT(readOrigin, -1, 0, 5);

  // Check order: the output first, then the inputs, then the axis test; nothing made on failure.
  PDAxesRef fresh{nullptr};
  EXPECT_EQ(createCustom(nullptr, nullptr, nullptr, nullptr, nullptr), kNullOut);
  EXPECT_EQ(createCustom(&axes, nullptr, nullptr, nullptr, nullptr), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(createCustom(&fresh, &origin, &x, nullptr, &z), kNullIn);
  // All pointers are good here, so only the axis test can refuse: (1,1,0) is not normal to x or y.
  EXPECT_EQ(createCustom(&fresh, &origin, &x, &y, &bad), PD_ERROR_GENERIC);
  EXPECT_EQ(fresh.ptr, nullptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDAxesSetOrigin)(axes, nullptr), kNullIn);
  EXPECT_EQ(setAxes(PDAxesRef{nullptr}, nullptr, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
}

TEST_F(AxesTest, AxesAreDrawingElementsAndOnlyTheCallersAreReleased) {
  const PDAxesRef axes = Make();
  // The conversions yield another reference to the same object, as the equal pointers show. Only
  // the axes handle is released, in TearDown().
  const PDEntityRef entity = PD_VALUE_FUNCTION(PDAxesToEntity)(axes);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDAxesFromEntity)(entity).ptr, axes.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDEntityGetType)(entity), PDRefType_Axes);
  const PDDrawingElementRef element = PD_VALUE_FUNCTION(PDAxesToDrawingElement)(axes);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDAxesFromDrawingElement)(element).ptr, axes.ptr);

  // Not made with Make(), because this test releases it and TearDown() would otherwise try again.
  PDAxesRef other{nullptr};
  ASSERT_EQ(create(&other), kOk);
  PDAxesRef copy = other;
  ASSERT_EQ(release(&other), kOk);
  EXPECT_EQ(other.ptr, nullptr);
  EXPECT_EQ(release(&copy), PD_ERROR_INVALID_INPUT) << "released twice";
  EXPECT_EQ(release(nullptr), kNullIn);
  PDAxesRef held = axes;
  EXPECT_EQ(create(&held), PD_ERROR_OVERWRITE_VALID);
  // A null address gives the output code here, whereas PDCameraCreate answers it with the input
  // code.
  EXPECT_EQ(create(nullptr), kNullOut);
}

#undef PD_EXPECT_POINT

}  // namespace camera_axes_test
