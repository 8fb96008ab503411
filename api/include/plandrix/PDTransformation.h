#ifndef PLANDRIX_PDTRANSFORMATION_H
#define PLANDRIX_PDTRANSFORMATION_H
/*
 * 3D transformations held in PDTransformation: built, combined, queried and interpolated as the
 * model does. Every transformation that passes through comes back with entries 3, 7 and 11 set
 * to 0. None touches a model, opens an operation or takes a lock.
 *
 * "tol" is the length tolerance, 0.001 inch; "out" always receives the whole result. Codes are
 * listed in check order; the first failing check decides and nothing is written then. A failure
 * inside the work gives 11. An output may be the same structure as an input.
 *
 * Kept as they have always been, because callers rely on them: the two ScaleAboutPoint functions
 * keep the negated point -p fixed (translation (S - I) p), and SetFromPointAndAxes and
 * SetFromPointAndNormal translate by the negated point. The 2D functions of PDTransformation2D.h
 * use the point itself.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- constructors ---------------------------------------------------------------------------- */

/* The identity moved by the vector. Codes: vector 1, out 3. */
PD_EXPORT PDResult PDTransformationTranslation(PDTransformation* out, const PDVector3D* vector);

/* diag(scale, scale, scale), no translation, w = 1. Codes: out 3. */
PD_EXPORT PDResult PDTransformationScale(PDTransformation* out, double scale);

/* diag(x, y, z), no translation, w = 1. Codes: out 3. */
PD_EXPORT PDResult PDTransformationNonUniformScale(PDTransformation* out, double x, double y, double z);

/*
 * S = diag(scale, scale, scale) about the negated point: x -> S (x + p) - p, translation
 * (scale - 1) p. The point -p stays fixed, not p. Codes: point 1, out 3.
 */
PD_EXPORT PDResult PDTransformationScaleAboutPoint(PDTransformation* out, const PDPoint3D* point, double scale);

/* As PDTransformationScaleAboutPoint with S = diag(x, y, z): translation (S - I) p. Codes: point 1, out 3. */
PD_EXPORT PDResult PDTransformationNonUniformScaleAboutPoint(PDTransformation* out, const PDPoint3D* point, double x,
                                                             double y, double z);

/*
 * The rotation by the angle (radians, counter-clockwise seen from the tip of the axis) about the
 * line through the point along the axis, taken as a direction; the point stays fixed, w = 1.
 * Codes: point 1, out 3, axis 1.
 */
PD_EXPORT PDResult PDTransformationRotation(PDTransformation* out, const PDPoint3D* point, const PDVector3D* axis,
                                            double angle);

/*
 * Columns = the three axes, each taken as a direction; translation = the negated point
 * (-px, -py, -pz); w = 1. Codes: out 3, point 1, x axis 1, y axis 1, z axis 1.
 */
PD_EXPORT PDResult PDTransformationSetFromPointAndAxes(PDTransformation* out, const PDPoint3D* point,
                                                       const PDVector3D* xAxis, const PDVector3D* yAxis,
                                                       const PDVector3D* zAxis);

/*
 * z column = the normal n taken as a direction, x and y columns = the axes PDVector3DGetArbitraryAxes
 * gives for n; translation = the negated point; w = 1. Codes: out 3, point 1, normal 1.
 */
PD_EXPORT PDResult PDTransformationSetFromPointAndNormal(PDTransformation* out, const PDPoint3D* point,
                                                         const PDVector3D* normal);

/* --- operations and queries ------------------------------------------------------------------ */

/* out = t1 t2: t2 applies first, then t1. Codes: t1 1, t2 1, out 3. */
PD_EXPORT PDResult PDTransformationMultiply(const PDTransformation* t1, const PDTransformation* t2,
                                            PDTransformation* out);

/*
 * The inverse: M^-1, translation -(1/w) M^-1 t, weight 1/w.
 * Codes: transformation 1, out 3; |1/w| below 1e-15, w = 0 or |det M| below 1e-15 18.
 */
PD_EXPORT PDResult PDTransformationGetInverse(const PDTransformation* transformation, PDTransformation* out);

/*
 * Weight u: within tol of 0 gives t1, within tol of 1 gives t2; otherwise t2's weight w is kept,
 * the translation is (1 - u) t1 + u t2 and the rotation is interpolated along the shorter arc
 * between the rotations of the two 3 x 3 parts (any scaling in them is dropped).
 * Codes: t1 1, out 3, t2 1; weight below 0 or above 1 8.
 */
PD_EXPORT PDResult PDTransformationInterpolate(PDTransformation* out, const PDTransformation* t1,
                                               const PDTransformation* t2, double weight);

/*
 * Every 3 x 3 entry within tol of the identity's, each translation entry below tol in magnitude
 * and |1/w - 1| < tol. Codes: transformation 1, identity 3.
 */
PD_EXPORT PDResult PDTransformationIsIdentity(const PDTransformation* transformation, bool* identity);

/* (X x Y) . Z < 0 for the normalised columns. Codes: transformation 1, mirrored 3. */
PD_EXPORT PDResult PDTransformationIsMirrored(const PDTransformation* transformation, bool* mirrored);

/* The image of (0, 0, 0), translation / w. Codes: transformation 1, origin 3. */
PD_EXPORT PDResult PDTransformationGetOrigin(const PDTransformation* transformation, PDPoint3D* origin);

/* The first, second or third column, normalised. Codes: transformation 1, axis 3. */
PD_EXPORT PDResult PDTransformationGetXAxis(const PDTransformation* transformation, PDVector3D* axis);
PD_EXPORT PDResult PDTransformationGetYAxis(const PDTransformation* transformation, PDVector3D* axis);
PD_EXPORT PDResult PDTransformationGetZAxis(const PDTransformation* transformation, PDVector3D* axis);

/*
 * The angle in [0, 2 pi), counter-clockwise about the normalised z column, from the x axis that
 * PDVector3DGetArbitraryAxes gives for that column to the normalised x column.
 * Codes: transformation 1, angle 3.
 */
PD_EXPORT PDResult PDTransformationGetZRotation(const PDTransformation* transformation, double* angle);

#ifdef __cplusplus
}
#endif

#endif
