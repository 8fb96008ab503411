#ifndef PLANDRIX_PDPOINTVECTOR_H
#define PLANDRIX_PDPOINTVECTOR_H
/*
 * Points and vectors, computed with the model's own comparisons and arithmetic. None touches a
 * model, opens an operation or takes a lock.
 *
 * "tol" is the length tolerance, 0.001 inch. Codes are listed in check order; the first failing
 * check decides and nothing is written then. A null pointer gives 1 for an input and 3 for an
 * output, in the order each comment lists (not always the order of the arguments). Booleans are
 * written as one byte, 1 or 0. An output may be the same structure as an input.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- points ---------------------------------------------------------------------------------- */

/* The distance; 0 when its square is not above 1e-20. Codes: a 1, distance 3, b 1. */
PD_EXPORT PDResult PDPoint2DDistanceToPDPoint2D(const PDPoint2D* a, const PDPoint2D* b, double* distance);

/* |dx| < tol, |dy| < tol and dx^2 + dy^2 < tol^2. Codes: a 1, equal 3, b 1. */
PD_EXPORT PDResult PDPoint2DGetEqual(const PDPoint2D* a, const PDPoint2D* b, bool* equal);

/* out = point + vector. Codes: point 1, out 3, vector 1. */
PD_EXPORT PDResult PDPoint2DOffset(const PDPoint2D* point, const PDVector2D* vector, PDPoint2D* out);

/* vector = to - from. Codes: from 1, vector 3, to 1. */
PD_EXPORT PDResult PDPoint2DToPDPoint2D(const PDPoint2D* from, const PDPoint2D* to, PDVector2D* vector);

/*
 * The point replaced by x' = a x + b y + tx, y' = c x + d y + ty, the six members rounded to
 * single precision and the arithmetic in double. Codes: transformation 1, point 3.
 */
PD_EXPORT PDResult PDPoint2DTransform(const PDTransformation2D* transformation, PDPoint2D* point);

/* The distance; 0 when its square is not above 1e-20. Codes: a 1, distance 3, b 1. */
PD_EXPORT PDResult PDPoint3DDistanceToPDPoint3D(const PDPoint3D* a, const PDPoint3D* b, double* distance);

/*
 * |dx|, |dy| and |dz| each < tol, and dx^2 + dy^2 + dz^2 < tol^2: (0, 0, 0) and (0.0009, 0.0009,
 * 0.0009) are not equal. Codes: a 1, equal 3, b 1.
 */
PD_EXPORT PDResult PDPoint3DGetEqual(const PDPoint3D* a, const PDPoint3D* b, bool* equal);

/*
 * Lexicographic order on x, y, z in which coordinates less than tol apart count as equal: with
 * d = a - b, x decides when |dx| >= tol (less when dx <= -tol), else y likewise, else less when
 * dz <= -tol. Codes: a 1, less 3, b 1.
 */
PD_EXPORT PDResult PDPoint3DLessThan(const PDPoint3D* a, const PDPoint3D* b, bool* less);

/* out = point + vector. Codes: point 1, out 3, vector 1. */
PD_EXPORT PDResult PDPoint3DOffset(const PDPoint3D* point, const PDVector3D* vector, PDPoint3D* out);

/* The point replaced by (M p + t) / w. Codes: transformation 1, point 3. */
PD_EXPORT PDResult PDPoint3DTransform(const PDTransformation* transformation, PDPoint3D* point);

/* --- 2D vectors ------------------------------------------------------------------------------ */

/* vector = to - from. Codes: from 1, vector 3, to 1. */
PD_EXPORT PDResult PDVector2DCreate(PDVector2D* vector, const PDPoint2D* from, const PDPoint2D* to);

/*
 * The angle in [0, pi]: 1.570796326794896 (slightly below pi/2) when |a . b| < tol whatever the
 * lengths; 0 when a or b is shorter than tol; else acos of a . b / (|a| |b|) clamped to [-1, 1].
 * Codes: a 1, angle 3, b 1.
 */
PD_EXPORT PDResult PDVector2DAngleBetween(const PDVector2D* a, const PDVector2D* b, double* angle);

/* a.x b.y - a.y b.x. Codes: a 1, cross 3, b 1. */
PD_EXPORT PDResult PDVector2DCross(const PDVector2D* a, const PDVector2D* b, double* cross);

/* a.x b.x + a.y b.y. Codes: a 1, dot 3, b 1. */
PD_EXPORT PDResult PDVector2DDot(const PDVector2D* a, const PDVector2D* b, double* dot);

/* The length; 0 when its square is not above 1e-20. Codes: vector 1, length 3. */
PD_EXPORT PDResult PDVector2DGetLength(const PDVector2D* vector, double* length);

/* As PDPoint2DGetEqual. Codes: a 1, equal 3, b 1. */
PD_EXPORT PDResult PDVector2DIsEqual(const PDVector2D* a, const PDVector2D* b, bool* equal);

/*
 * The unit vectors equal or opposite by the rule of PDPoint2DGetEqual; false when either vector
 * is shorter than 1e-10. Codes: a 1, parallel 3, b 1; a exactly (0, 0) 18; b exactly (0, 0) 18.
 */
PD_EXPORT PDResult PDVector2DIsParallelTo(const PDVector2D* a, const PDVector2D* b, bool* parallel);

/* As PDVector2DIsParallelTo, equal unit vectors only. Codes as there. */
PD_EXPORT PDResult PDVector2DIsSameDirectionAs(const PDVector2D* a, const PDVector2D* b, bool* same);

/* |a . b| < tol on the vectors as passed. Codes as PDVector2DIsParallelTo. */
PD_EXPORT PDResult PDVector2DIsPerpendicularTo(const PDVector2D* a, const PDVector2D* b, bool* perpendicular);

/* |length - 1| < tol. Codes: vector 1, unit 3. */
PD_EXPORT PDResult PDVector2DIsUnitVector(const PDVector2D* vector, bool* unit);

/* False only when both coordinates are exactly 0 (NaN counts as non-zero). Codes: vector 1, valid 3. */
PD_EXPORT PDResult PDVector2DIsValid(const PDVector2D* vector, bool* valid);

/* Divides the vector by its length. Codes: vector 1; squared length below 1e-20 18 (unchanged). */
PD_EXPORT PDResult PDVector2DNormalize(PDVector2D* vector);

/* Negates both coordinates (0 becomes -0). Codes: vector 1. */
PD_EXPORT PDResult PDVector2DReverse(PDVector2D* vector);

/*
 * Scales the vector by length / its length; a negative length reverses it.
 * Codes: vector 1; |length| < 1e-10 8; vector shorter than 1e-10 18 (unchanged).
 */
PD_EXPORT PDResult PDVector2DSetLength(PDVector2D* vector, double length);

/*
 * The vector replaced by x' = a x + b y, y' = c x + d y (no translation), the members in single
 * precision as for points. Codes: transformation 1, vector 3.
 */
PD_EXPORT PDResult PDVector2DTransform(const PDTransformation2D* transformation, PDVector2D* vector);

/* --- 3D vectors ------------------------------------------------------------------------------ */

/* vector = to - from. Codes: from 1, vector 3, to 1. */
PD_EXPORT PDResult PDVector3DCreate(PDVector3D* vector, const PDPoint3D* from, const PDPoint3D* to);

/*
 * Both taken as directions, d their dot product: 0 when d >= 1, pi when d <= -1, else acos d. A
 * vector shorter than 1e-10 gives pi/2. Codes: a 1, angle 3, b 1.
 */
PD_EXPORT PDResult PDVector3DAngleBetween(const PDVector3D* a, const PDVector3D* b, double* angle);

/* out = a x b. Codes: a 1, out 3, b 1. */
PD_EXPORT PDResult PDVector3DCross(const PDVector3D* a, const PDVector3D* b, PDVector3D* out);

/* a . b. Codes: a 1, dot 3, b 1. */
PD_EXPORT PDResult PDVector3DDot(const PDVector3D* a, const PDVector3D* b, double* dot);

/* The length; 0 when its square is not above 1e-20. Codes: vector 1, length 3. */
PD_EXPORT PDResult PDVector3DGetLength(const PDVector3D* vector, double* length);

/*
 * |dx|, |dy| and |dz| each <= tol, with no test of the squared distance: a difference of exactly
 * tol counts as equal (unlike PDPoint3DGetEqual). Codes: a 1, equal 3, b 1.
 */
PD_EXPORT PDResult PDVector3DIsEqual(const PDVector3D* a, const PDVector3D* b, bool* equal);

/*
 * Both taken as directions: their components differ by at most tol each, or their sums are each
 * at most tol (opposite). Codes: a 1, parallel 3, b 1; a shorter than 1e-10 18; b shorter than
 * 1e-10 18.
 */
PD_EXPORT PDResult PDVector3DIsParallelTo(const PDVector3D* a, const PDVector3D* b, bool* parallel);

/* Both taken as directions, components at most tol apart. Codes as PDVector3DIsParallelTo. */
PD_EXPORT PDResult PDVector3DIsSameDirectionAs(const PDVector3D* a, const PDVector3D* b, bool* same);

/* Both taken as directions, |dot| < tol. Codes as PDVector3DIsParallelTo. */
PD_EXPORT PDResult PDVector3DIsPerpendicularTo(const PDVector3D* a, const PDVector3D* b, bool* perpendicular);

/* |length - 1| < tol. Codes: vector 1, unit 3. */
PD_EXPORT PDResult PDVector3DIsUnitVector(const PDVector3D* vector, bool* unit);

/* False only when all coordinates are exactly 0 (NaN counts as non-zero). Codes: vector 1, valid 3. */
PD_EXPORT PDResult PDVector3DIsValid(const PDVector3D* vector, bool* valid);

/* The order of PDPoint3DLessThan. Codes: a 1, less 3, b 1. */
PD_EXPORT PDResult PDVector3DLessThan(const PDVector3D* a, const PDVector3D* b, bool* less);

/*
 * Two axes perpendicular to the z direction n (z taken as a direction): with R = (0, 0, 1), or
 * (0, 1, 0) when n is within tol of (0, 0, 1) or (0, 0, -1) on every component, x = unit(R x n)
 * and y = unit(n x x). The z input is not changed.
 * Codes: z 1, x 3, y 3; z shorter than 1e-10 18.
 */
PD_EXPORT PDResult PDVector3DGetArbitraryAxes(const PDVector3D* zAxis, PDVector3D* xAxis, PDVector3D* yAxis);

/*
 * out = weights[0] vectors[0] + ... over the first count entries; nothing past them is read.
 * Codes: vectors 1, weights 1, out 3; count other than 2 or 3 8.
 */
PD_EXPORT PDResult PDVector3DLinearCombination(const PDVector3D* vectors, const double* weights, size_t count,
                                               PDVector3D* out);

/* Divides the vector by its length. Codes: vector 1; squared length below 1e-20 18 (unchanged). */
PD_EXPORT PDResult PDVector3DNormalize(PDVector3D* vector);

/* Negates all three coordinates. Codes: vector 1. */
PD_EXPORT PDResult PDVector3DReverse(PDVector3D* vector);

/*
 * Scales the vector by length / its length: a length of 0 gives the zero vector, a negative one
 * reverses it. Codes: vector 1; vector shorter than 1e-10 18 (unchanged).
 */
PD_EXPORT PDResult PDVector3DSetLength(PDVector3D* vector, double length);

/* The vector replaced by M v / w (no translation). Codes: transformation 1, vector 3. */
PD_EXPORT PDResult PDVector3DTransform(const PDTransformation* transformation, PDVector3D* vector);

#ifdef __cplusplus
}
#endif

#endif
