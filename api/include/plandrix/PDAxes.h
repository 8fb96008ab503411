#ifndef PLANDRIX_PDAXES_H
#define PLANDRIX_PDAXES_H
/*
 * Drawing axes: an origin and three unit axis vectors, the coordinate system a user draws in.
 * A model and each scene hold axes of their own; these functions work on any of them. Axes made
 * by PDAxesCreate or PDAxesCreateCustom belong to the caller, who releases them with
 * PDAxesRelease; a model's or a scene's axes are never released. The conversions to and from
 * entities and drawing elements are in PDEntityKinds.h.
 *
 * Axis vectors are accepted when each has a length (its squared length at least 1e-20) and,
 * once normalised, x cross y lies along z and y cross z along x (the same or the opposite way,
 * component by component within 0.001): a left-handed set is accepted. They are stored
 * normalised.
 *
 * None of these functions takes a lock or opens an undo operation. Codes are listed in check
 * order; nothing changes or is written when a call fails. Every function reports a failure
 * inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* New axes: origin (0, 0, 0) and the world axes. Codes: axes null 3; *axes not invalid 5. */
PD_EXPORT PDResult PDAxesCreate(PDAxesRef* axes);

/*
 * New axes with that origin and the normalised vectors.
 * Codes: axes null 3; *axes not invalid 5; origin, xaxis, yaxis or zaxis null 1; vectors refused 6.
 */
PD_EXPORT PDResult PDAxesCreateCustom(PDAxesRef* axes, const PDPoint3D* origin, const PDVector3D* xaxis,
                                      const PDVector3D* yaxis, const PDVector3D* zaxis);

/*
 * Erases axes made by PDAxesCreate or PDAxesCreateCustom and sets *axes to the invalid
 * reference. Any other axes (a model's, a scene's, ones already released) are refused and left
 * as they are. Codes: axes null 1; *axes invalid or not made by those functions 2.
 */
PD_EXPORT PDResult PDAxesRelease(PDAxesRef* axes);

/* Codes: axes invalid 2; origin null 3. */
PD_EXPORT PDResult PDAxesGetOrigin(PDAxesRef axes, PDPoint3D* origin);

/* Codes: axes invalid 2; origin null 1. */
PD_EXPORT PDResult PDAxesSetOrigin(PDAxesRef axes, const PDPoint3D* origin);

/* Codes: axes invalid 2; axis null 3. */
PD_EXPORT PDResult PDAxesGetXAxis(PDAxesRef axes, PDVector3D* axis);
PD_EXPORT PDResult PDAxesGetYAxis(PDAxesRef axes, PDVector3D* axis);
PD_EXPORT PDResult PDAxesGetZAxis(PDAxesRef axes, PDVector3D* axis);

/*
 * Sets the three axes, normalised. Codes: axes invalid 2; xaxis, yaxis or zaxis null 1;
 * vectors refused 6 (nothing changes).
 */
PD_EXPORT PDResult PDAxesSetAxesVecs(PDAxesRef axes, const PDVector3D* xaxis, const PDVector3D* yaxis,
                                     const PDVector3D* zaxis);

/*
 * The transformation whose columns are the X, Y and Z axes and whose translation is the origin.
 * Codes: axes invalid 2; transform null 3.
 */
PD_EXPORT PDResult PDAxesGetTransform(PDAxesRef axes, PDTransformation* transform);

/* The plane through the origin with the Z axis as its normal. Codes: axes invalid 2; plane null 3. */
PD_EXPORT PDResult PDAxesGetPlane(PDAxesRef axes, PDPlane3D* plane);

#ifdef __cplusplus
}
#endif

#endif
