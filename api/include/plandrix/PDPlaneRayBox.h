#ifndef PLANDRIX_PDPLANERAYBOX_H
#define PLANDRIX_PDPLANERAYBOX_H
/*
 * Planes, rays and bounding boxes, with the model's length tolerance tol = 0.001 inch. None
 * touches a model, opens an operation or takes a lock.
 *
 * Every plane that enters is first normalised (PDPlane3D), so distances are true distances
 * whatever the scale of (a, b, c); every plane that leaves has a unit normal, or (0, 0, 0) for a
 * normal too short to scale. A ray's direction is taken as a direction: one shorter than 1e-10
 * makes the ray its origin point alone.
 *
 * Codes are listed in check order; the first failing check decides and nothing is written then.
 * A failure inside the work gives 11. An output may be the same structure as an input.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* plane = (a, b, c, d), normalised as every plane is. Codes: plane 3. */
PD_EXPORT PDResult PDPlane3DSetWithCoefficients(PDPlane3D* plane, double a, double b, double c, double d);

/*
 * The plane through three points: n = unit((p2 - p1) x (p3 - p1)), d = -n . p1. Collinear or
 * coincident points give (0, 0, 0, 0), still with code 0.
 * Codes: p1 1, plane 3, p2 1, p3 1.
 */
PD_EXPORT PDResult PDPlane3DSetWithPoints(PDPlane3D* plane, const PDPoint3D* p1, const PDPoint3D* p2,
                                          const PDPoint3D* p3);

/* (n, -n . point) with n the normal taken as a direction. Codes: point 1, plane 3, normal 1. */
PD_EXPORT PDResult PDPlane3DSetWithPointAndNormal(PDPlane3D* plane, const PDPoint3D* point, const PDVector3D* normal);

/* The normalised (a, b, c). Codes: plane 1, normal 3. */
PD_EXPORT PDResult PDPlane3DGetNormal(const PDPlane3D* plane, PDVector3D* normal);

/* The point of the plane nearest the origin, -d n; the origin when |d| < tol. Codes: plane 1, position 3. */
PD_EXPORT PDResult PDPlane3DGetPosition(const PDPlane3D* plane, PDPoint3D* position);

/* |n . p + d|. Codes: plane 1, distance 3, point 1. */
PD_EXPORT PDResult PDPlane3DDistanceTo(const PDPlane3D* plane, const PDPoint3D* point, double* distance);

/* That distance < tol. Codes: plane 1, on 3, point 1. */
PD_EXPORT PDResult PDPlane3DIsOn(const PDPlane3D* plane, const PDPoint3D* point, bool* on);

/* The orthogonal projection of the point onto the plane. Codes: plane 1, projected 3, point 1. */
PD_EXPORT PDResult PDPlane3DProjectTo(const PDPlane3D* plane, const PDPoint3D* point, PDPoint3D* projected);

/*
 * The plane replaced by its image under the transformation (through the inverse transpose),
 * normalised again. Codes: transformation 1, plane 3.
 */
PD_EXPORT PDResult PDPlane3DTransform(const PDTransformation* transformation, PDPlane3D* plane);

/*
 * The distance from the point to the line through origin along the unit direction u,
 * |(p - o) x u|, 0 when its square is not above 1e-20; for a direction shorter than 1e-10 the
 * distance to the origin point. Codes: ray 1, distance 3, point 1.
 */
PD_EXPORT PDResult PDRay3DDistanceTo(const PDRay3D* ray, const PDPoint3D* point, double* distance);

/* That distance < tol. Codes: ray 1, on 3, point 1. */
PD_EXPORT PDResult PDRay3DIsOn(const PDRay3D* ray, const PDPoint3D* point, bool* on);

/* The point of the line nearest the point, o + ((p - o) . u) u. Codes: ray 1, projected 3, point 1. */
PD_EXPORT PDResult PDRay3DProjectTo(const PDRay3D* ray, const PDPoint3D* point, PDPoint3D* projected);

/*
 * ((minimum + maximum) / 2) per axis, taken as passed even where a minimum exceeds its maximum.
 * Codes: box 1, mid 3.
 */
PD_EXPORT PDResult PDBoundingBox3DGetMidPoint(const PDBoundingBox3D* box, PDPoint3D* mid);

#ifdef __cplusplus
}
#endif

#endif
