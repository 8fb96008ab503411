#ifndef PLANDRIX_PDTRANSFORMATION2D_H
#define PLANDRIX_PDTRANSFORMATION2D_H
/*
 * 2D affine transformations held in PDTransformation2D. The library keeps the six numbers in
 * single precision: every input of a constructor (scales, angle, point coordinates) is rounded
 * to float, the computation runs in float and the result is widened back to double. None touches
 * a model, opens an operation or takes a lock.
 *
 * Unlike the 3D ScaleAboutPoint functions, the 2D ones keep the point itself fixed.
 *
 * Codes are listed in check order; the first failing check decides and nothing is written then.
 * An output may be the same structure as an input.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* (1, 0, 0, 1, vector.x, vector.y). Codes: vector 1, out 3. */
PD_EXPORT PDResult PDTransformation2DTranslation(PDTransformation2D* out, const PDVector2D* vector);

/* (scale, 0, 0, scale, 0, 0). Codes: out 3. */
PD_EXPORT PDResult PDTransformation2DScale(PDTransformation2D* out, double scale);

/* (x, 0, 0, y, 0, 0). Codes: out 3. */
PD_EXPORT PDResult PDTransformation2DNonUniformScale(PDTransformation2D* out, double x, double y);

/* (scale, 0, 0, scale, (1 - scale) px, (1 - scale) py): the point stays fixed. Codes: point 1, out 3. */
PD_EXPORT PDResult PDTransformation2DScaleAboutPoint(PDTransformation2D* out, const PDPoint2D* point, double scale);

/* (x, 0, 0, y, (1 - x) px, (1 - y) py). Codes: point 1, out 3. */
PD_EXPORT PDResult PDTransformation2DNonUniformScaleAboutPoint(PDTransformation2D* out, const PDPoint2D* point,
                                                               double x, double y);

/*
 * The counter-clockwise rotation by the angle (radians) about the point, with cs and sn the
 * single-precision cosine and sine: (cs, -sn, sn, cs, px - (px cs - py sn), py - (py cs + px sn)).
 * Codes: point 1, out 3; failure 11.
 */
PD_EXPORT PDResult PDTransformation2DRotation(PDTransformation2D* out, const PDPoint2D* point, double angle);

/* out = t1 t2: t2 applies first, then t1. Codes: t1 1, t2 1, out 3. */
PD_EXPORT PDResult PDTransformation2DMultiply(const PDTransformation2D* t1, const PDTransformation2D* t2,
                                              PDTransformation2D* out);

/*
 * The inverse, computed on the single-precision members. Codes: transformation 1, out 3;
 * |a d - b c| below 1e-12 18.
 */
PD_EXPORT PDResult PDTransformation2DGetInverse(const PDTransformation2D* transformation, PDTransformation2D* out);

/*
 * True only when a and d are exactly 1 and b, c, tx and ty exactly 0, on the doubles as passed
 * (no rounding, no tolerance). Codes: transformation 1, identity 3.
 */
PD_EXPORT PDResult PDTransformation2DIsIdentity(const PDTransformation2D* transformation, bool* identity);

#ifdef __cplusplus
}
#endif

#endif
