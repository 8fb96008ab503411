// Cameras: placement, projection, 2D pan and zoom, description.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "PresentationRefs.h"
#include "ValueConversion.h"
#include "plandrix/PDCamera.h"

#include <cmath>
#include <memory>
#include <unordered_set>

namespace plandrix::pdapi {
namespace cameras_detail {

// The cameras PDCameraCreate made and PDCameraRelease has not yet destroyed.
std::unordered_set<const void*>& CallerCameras() {
  // Holds addresses without owning the cameras. An entry means the caller is responsible for the
  // camera, until a release or TakeCallerCamera removes it.
  static std::unordered_set<const void*> cameras;
  return cameras;
}

CCamera& CheckedCamera(PDCameraRef camera) {
  CheckSubject(camera);
  return *CameraOf(camera);
}

// Ratios below this are reported by PDCameraGetAspectRatio as no ratio at all.
constexpr double kSmallestAspectRatio = 0.00001;

}  // namespace cameras_detail

bool IsCallerCamera(PDCameraRef camera) noexcept { return cameras_detail::CallerCameras().contains(camera.ptr); }

std::unique_ptr<CCamera> TakeCallerCamera(PDCameraRef camera) noexcept {
  // Taking the address out of the set and handing over ownership go together, so a camera cannot
  // be taken twice for one creation. A camera the set does not hold gives null and is not touched.
  if (cameras_detail::CallerCameras().erase(camera.ptr) == 0) return nullptr;
  return std::unique_ptr<CCamera>(CameraOf(camera));
}

}  // namespace plandrix::pdapi

#define PD_CAMERAS_USE_FRAME       \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::cameras_detail

extern "C" {

PDResult PDCameraCreate(PDCameraRef* camera) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    // A null address gives 1, and a reference that already holds a camera gives 5 before a new one
    // is made.
    CheckInput(camera);
    if (camera->ptr != nullptr) Fail(PD_ERROR_OVERWRITE_VALID);
    auto created = std::make_unique<CCamera>();
    // Registered while the unique_ptr still owns the camera, so it is destroyed and not lost if
    // the insertion throws.
    CallerCameras().insert(CameraRef(created.get()).ptr);
    *camera = CameraRef(created.release());
  });
}

PDResult PDCameraRelease(PDCameraRef* camera) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CheckRelease(camera);
    // A model's or a scene's camera lives inside its owner: destroying it would corrupt that.
    if (TakeCallerCamera(*camera) == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    // By now the camera is destroyed: the unique_ptr from TakeCallerCamera was a temporary and
    // ended with the condition above.
    camera->ptr = nullptr;
  });
}

PDResult PDCameraGetOrientation(PDCameraRef camera, PDPoint3D* eye, PDPoint3D* target, PDVector3D* up) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    // All three addresses are tested before the first is written, so a null one leaves the others
    // unchanged.
    CheckOutput(eye);
    CheckOutput(target);
    CheckOutput(up);
    *eye = FromCore(c.GetEye());
    *target = FromCore(c.GetTarget());
    *up = FromCore(c.GetUp());
  });
}

PDResult PDCameraSetOrientation(PDCameraRef camera, const PDPoint3D* eye, const PDPoint3D* target,
                                const PDVector3D* up) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    CheckInput(eye);
    CheckInput(target);
    CheckInput(up);
    // Kept as locals because the height further down needs the distance between the points as
    // given.
    const kestor::geometry::CPoint3d from = ToCore(*eye);
    const kestor::geometry::CPoint3d to = ToCore(*target);
    c.SetOrientation(from, to, ToDirection(*up));
    // A camera in parallel projection keeps its height; for a perspective one it is worked out
    // again, to be in place when the projection is switched.
    if (!c.IsPerspective()) return;
    // The distance the caller gave, not the one a pushed-out target has.
    double height = std::tan(c.GetFieldOfView() * 0.5 * CCamera::kDegreesToRadians) * 2.0 * from.Distance(to);
    // The angle spans the width here, so the extent found is a width and the aspect ratio turns it
    // into a height. At 90 degrees and distance 10 the extent is 1 * 2 * 10 = 20, and a ratio of 2
    // gives a height of 10. A ratio of 0 is skipped to avoid the division.
    if (!c.IsFovHeight() && c.GetAspectRatio() != 0.0) height /= c.GetAspectRatio();
    c.SetOrthographicHeight(height);
  });
}

PDResult PDCameraGetDirection(PDCameraRef camera, PDVector3D* direction) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(direction);
    *direction = FromCore(c.GetDirection());
  });
}

PDResult PDCameraGetViewTransformation(PDCameraRef camera, PDTransformation* transformation) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(transformation);
    kestor::geometry::CTransformation3d view;
    // A negative result means no transformation was found: the caller gets 6 and the output stays
    // unwritten.
    if (c.GetViewTransformation(view, true) < 0.0) Fail(PD_ERROR_GENERIC);
    *transformation = FromCore(view);
  });
}

PDResult PDCameraGetClippingDistances(PDCameraRef camera, double* znear, double* zfar) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(znear);
    CheckOutput(zfar);
    *znear = c.GetNearClip();
    *zfar = c.GetFarClip();
  });
}

PDResult PDCameraGetPerspective(PDCameraRef camera, bool* perspective) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(perspective);
    *perspective = c.IsPerspective();
  });
}

PDResult PDCameraSetPerspective(PDCameraRef camera, bool perspective) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] { CheckedCamera(camera).SetPerspective(perspective); });
}

PDResult PDCameraGetPerspectiveFrustumFOV(PDCameraRef camera, double* fov) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(fov);
    // A camera in parallel projection gives no data and leaves the output as it was, instead of
    // handing out an angle not in use.
    if (!c.IsPerspective()) Fail(PD_ERROR_NO_DATA);
    *fov = c.GetFieldOfView();
  });
}

PDResult PDCameraSetPerspectiveFrustumFOV(PDCameraRef camera, double fov) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    // Setting the angle also makes the camera a perspective one.
    c.SetPerspective(true);
    c.SetFieldOfView(fov);
    // The angle given here is taken as the vertical one. A caller who means the width has to call
    // PDCameraSetFOVIsHeight with false after this function, as an earlier call is overridden.
    c.SetFovIsHeight(true);
  });
}

PDResult PDCameraGetOrthographicFrustumHeight(PDCameraRef camera, double* height) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(height);
    // The counterpart of the angle's getter: a perspective camera gives no data, even though
    // PDCameraSetOrientation keeps its height up to date.
    if (c.IsPerspective()) Fail(PD_ERROR_NO_DATA);
    *height = c.GetOrthographicHeight();
  });
}

PDResult PDCameraSetOrthographicFrustumHeight(PDCameraRef camera, double height) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    // Setting the height switches the camera to parallel projection, so the getter has a value to
    // give afterwards.
    c.SetPerspective(false);
    c.SetOrthographicHeight(height);
  });
}

PDResult PDCameraGetFOVIsHeight(PDCameraRef camera, bool* fov_is_height) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(fov_is_height);
    *fov_is_height = c.IsFovHeight();
  });
}

PDResult PDCameraSetFOVIsHeight(PDCameraRef camera, bool fov_is_height) {
  PD_CAMERAS_USE_FRAME;
  // Changes just the meaning of the stored angle, height or width; the angle itself is not
  // converted.
  return Run([&] { CheckedCamera(camera).SetFovIsHeight(fov_is_height); });
}

PDResult PDCameraGetAspectRatio(PDCameraRef camera, double* aspect_ratio) {
  PD_CAMERAS_USE_FRAME;
  return Run([&]() -> PDResult {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(aspect_ratio);
    // The comparison below is written as a negated >= so that a ratio that is not a number also
    // counts as none.
    const double ratio = c.GetAspectRatio();
    // A camera that follows the view has no ratio of its own; the caller still gets a number.
    if (!(ratio >= kSmallestAspectRatio)) {
      *aspect_ratio = 0.0;
      return PD_ERROR_NO_DATA;
    }
    *aspect_ratio = ratio;
    return PD_ERROR_NONE;
  });
}

PDResult PDCameraSetAspectRatio(PDCameraRef camera, double aspect_ratio) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    // Refuses negative values and, through the negation, NaN. Zero is allowed and takes the
    // camera's own ratio away, after which the getter reports no data.
    if (!(aspect_ratio >= 0.0)) Fail(PD_ERROR_OUT_OF_RANGE);
    c.SetAspectRatio(aspect_ratio);
  });
}

PDResult PDCameraGetImageWidth(PDCameraRef camera, double* width) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(width);
    *width = c.GetImageWidth();
  });
}

PDResult PDCameraSetImageWidth(PDCameraRef camera, double width) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] { CheckedCamera(camera).SetImageWidth(width); });
}

PDResult PDCameraGetDescription(PDCameraRef camera, PDStringRef* desc) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    // The caller must have made the string already: a null address gives 3, an invalid string 4.
    CheckInterfaceOutput(desc);
    *ObjectOf<kestor::utils::kestor_ustring>(*desc) = c.GetDescription();
  });
}

PDResult PDCameraSetDescription(PDCameraRef camera, const char* desc) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    // The text is tested before the camera, so when both are missing the result is 1 and not 2.
    CheckInput(desc);
    CheckedCamera(camera).SetDescription(TextFromUtf8(desc));
  });
}

PDResult PDCameraGet2D(PDCameraRef camera, bool* is_2d) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(is_2d);
    *is_2d = c.Is2D();
  });
}

PDResult PDCameraSet2D(PDCameraRef camera, bool is_2d) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    // Set2D takes the flag, scale and centre together, so the current scale and centre are passed
    // back in; turning 2D off and on keeps the pan and zoom.
    c.Set2D(is_2d, c.GetScale2D(), c.GetCenter2DX(), c.GetCenter2DY());
  });
}

PDResult PDCameraGetScale2D(PDCameraRef camera, double* scale) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    CheckOutput(scale);
    *scale = c.GetScale2D();
  });
}

PDResult PDCameraSetScale2D(PDCameraRef camera, double scale) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CCamera& c = CheckedCamera(camera);
    // The flag is passed back as it is: a scale set on a camera that is not 2D does not make it
    // one.
    c.Set2D(c.Is2D(), scale, c.GetCenter2DX(), c.GetCenter2DY());
  });
}

PDResult PDCameraGetCenter2D(PDCameraRef camera, PDPoint3D* center) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    const CCamera& c = CheckedCamera(camera);
    // The centre has two coordinates, so the point's z is always written as 0.
    CheckOutput(center);
    *center = PDPoint3D{c.GetCenter2DX(), c.GetCenter2DY(), 0.0};
  });
}

PDResult PDCameraSetCenter2D(PDCameraRef camera, const PDPoint3D* center) {
  PD_CAMERAS_USE_FRAME;
  return Run([&] {
    CheckInput(center);
    // The z of the point is ignored: (3, 4, 5) sets the centre to 3 and 4.
    CheckedCamera(camera).SetCenter2D(center->x, center->y);
  });
}

}  // extern "C"

#undef PD_CAMERAS_USE_FRAME
