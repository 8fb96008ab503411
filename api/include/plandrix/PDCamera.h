#ifndef PLANDRIX_PDCAMERA_H
#define PLANDRIX_PDCAMERA_H
/*
 * Cameras: eye, target and up; a perspective frustum (field of view in degrees) or an
 * orthographic one (height in model length); clipping distances; aspect ratio (0 follows the
 * view); image width; description; and a 2D pan and zoom applied after projection.
 *
 * A model and each scene hold a camera of their own; these functions work on any camera. A
 * camera made by PDCameraCreate belongs to the caller, who releases it with PDCameraRelease; a
 * model's or a scene's camera is never released. A new camera: eye (0, 0, 1), target (0, 0, 0),
 * up (0, 1, 0), clipping 0.1 and 2.0, perspective with a 30-degree field of view, orthographic
 * height 1.0, aspect ratio 0, 2D scale 1.0, empty description.
 *
 * None of these functions takes a lock or opens an undo operation: the setters change the camera
 * directly. Codes are listed in check order; nothing is written when a call fails unless the
 * function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new camera. Codes: camera null 1 (not 3); *camera not invalid 5. */
PD_EXPORT PDResult PDCameraCreate(PDCameraRef* camera);

/*
 * Destroys a camera made by PDCameraCreate and sets *camera to the invalid reference. Any other
 * camera (a model's, a scene's, one already released) is refused and left as it is.
 * Codes: camera null 1; *camera invalid or not made by PDCameraCreate 2.
 */
PD_EXPORT PDResult PDCameraRelease(PDCameraRef* camera);

/* Codes: camera invalid 2; eye, target or up null 3. */
PD_EXPORT PDResult PDCameraGetOrientation(PDCameraRef camera, PDPoint3D* eye, PDPoint3D* target, PDVector3D* up);

/*
 * Places the camera. The up vector is normalised and then made perpendicular to the view
 * direction; a target on the eye is pushed out along the previous direction. A perspective
 * camera then takes as its orthographic height 2 d tan(fov / 2), d being the distance between
 * the given eye and target, divided by the aspect ratio when the field of view is not the height
 * and the ratio is not 0; an orthographic camera keeps its height.
 * Codes: camera invalid 2; eye, target or up null 1.
 */
PD_EXPORT PDResult PDCameraSetOrientation(PDCameraRef camera, const PDPoint3D* eye, const PDPoint3D* target,
                                          const PDVector3D* up);

/* The unit vector from eye to target. Codes: camera invalid 2; direction null 3. */
PD_EXPORT PDResult PDCameraGetDirection(PDCameraRef camera, PDVector3D* direction);

/*
 * The model-to-view transformation, looking from the eye along the direction.
 * Codes: camera invalid 2; transformation null 3; up along the view direction 6.
 */
PD_EXPORT PDResult PDCameraGetViewTransformation(PDCameraRef camera, PDTransformation* transformation);

/* Codes: camera invalid 2; znear or zfar null 3. */
PD_EXPORT PDResult PDCameraGetClippingDistances(PDCameraRef camera, double* znear, double* zfar);

/* Codes: camera invalid 2; perspective null 3. */
PD_EXPORT PDResult PDCameraGetPerspective(PDCameraRef camera, bool* perspective);

/*
 * Leaving perspective sets the orthographic height to 2 d tan(fov / 2), d the eye-target
 * distance. Codes: camera invalid 2.
 */
PD_EXPORT PDResult PDCameraSetPerspective(PDCameraRef camera, bool perspective);

/* The field of view in degrees. Codes: camera invalid 2; fov null 3; camera not in perspective 9. */
PD_EXPORT PDResult PDCameraGetPerspectiveFrustumFOV(PDCameraRef camera, double* fov);

/*
 * Switches to perspective (as PDCameraSetPerspective), stores the field of view as given and
 * marks it as the height's. Codes: camera invalid 2.
 */
PD_EXPORT PDResult PDCameraSetPerspectiveFrustumFOV(PDCameraRef camera, double fov);

/* Codes: camera invalid 2; height null 3; camera in perspective 9. */
PD_EXPORT PDResult PDCameraGetOrthographicFrustumHeight(PDCameraRef camera, double* height);

/* Leaves perspective (as PDCameraSetPerspective), then stores the height as given. Codes: camera invalid 2. */
PD_EXPORT PDResult PDCameraSetOrthographicFrustumHeight(PDCameraRef camera, double height);

/* Whether the field of view spans the height. Codes: camera invalid 2; fov_is_height null 3. */
PD_EXPORT PDResult PDCameraGetFOVIsHeight(PDCameraRef camera, bool* fov_is_height);

/* Codes: camera invalid 2. */
PD_EXPORT PDResult PDCameraSetFOVIsHeight(PDCameraRef camera, bool fov_is_height);

/*
 * Codes: camera invalid 2; aspect_ratio null 3; a ratio below 0.00001 (the camera follows the
 * view) 9, with 0 written.
 */
PD_EXPORT PDResult PDCameraGetAspectRatio(PDCameraRef camera, double* aspect_ratio);

/* 0 makes the camera follow the view. Codes: camera invalid 2; a negative ratio (or NaN) 8. */
PD_EXPORT PDResult PDCameraSetAspectRatio(PDCameraRef camera, double aspect_ratio);

/* Codes: camera invalid 2; width null 3. */
PD_EXPORT PDResult PDCameraGetImageWidth(PDCameraRef camera, double* width);

/* Codes: camera invalid 2. */
PD_EXPORT PDResult PDCameraSetImageWidth(PDCameraRef camera, double width);

/* Codes: camera invalid 2; desc null 3; *desc invalid 4. */
PD_EXPORT PDResult PDCameraGetDescription(PDCameraRef camera, PDStringRef* desc);

/* Codes: desc null 1 (checked first); camera invalid 2. */
PD_EXPORT PDResult PDCameraSetDescription(PDCameraRef camera, const char* desc);

/* Whether the 2D pan and zoom apply. Codes: camera invalid 2; is_2d null 3. */
PD_EXPORT PDResult PDCameraGet2D(PDCameraRef camera, bool* is_2d);

/* Codes: camera invalid 2. */
PD_EXPORT PDResult PDCameraSet2D(PDCameraRef camera, bool is_2d);

/* Codes: camera invalid 2; scale null 3. */
PD_EXPORT PDResult PDCameraGetScale2D(PDCameraRef camera, double* scale);

/* Codes: camera invalid 2. */
PD_EXPORT PDResult PDCameraSetScale2D(PDCameraRef camera, double scale);

/* The 2D pan centre as (x, y, 0). Codes: camera invalid 2; center null 3. */
PD_EXPORT PDResult PDCameraGetCenter2D(PDCameraRef camera, PDPoint3D* center);

/* The pan centre from x and y; z is ignored. Codes: center null 1 (checked first); camera invalid 2. */
PD_EXPORT PDResult PDCameraSetCenter2D(PDCameraRef camera, const PDPoint3D* center);

#ifdef __cplusplus
}
#endif

#endif
