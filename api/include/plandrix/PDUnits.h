#ifndef PLANDRIX_PDUNITS_H
#define PLANDRIX_PDUNITS_H
/*
 * Angle units and the model's comparison of lengths under its length tolerance, 0.001 inch.
 * Plain numbers in and out; these never fail.
 *
 * The four order tests agree with PDEquals: for any a and b exactly one of PDLessThan, PDEquals
 * and PDGreaterThan holds, PDLessThanOrEqual is PDLessThan or PDEquals and PDGreaterThanOrEqual
 * is PDGreaterThan or PDEquals. When a or b is NaN every one of the five answers false.
 */

#include "PDTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* degrees x 0.0174532925199433: 180 gives 3.141592653589794, not the double nearest pi. */
PD_EXPORT double PDDegreesToRadians(double degrees);

/* radians x 57.29577951308232: the double nearest pi gives exactly 180. */
PD_EXPORT double PDRadiansToDegrees(double radians);

/* |a - b| < 0.001: a difference of exactly 0.001 is not equal. */
PD_EXPORT bool PDEquals(double a, double b);

/* a - b <= -0.001. */
PD_EXPORT bool PDLessThan(double a, double b);

/* a - b < 0.001. */
PD_EXPORT bool PDLessThanOrEqual(double a, double b);

/* a - b >= 0.001. */
PD_EXPORT bool PDGreaterThan(double a, double b);

/* a - b > -0.001. */
PD_EXPORT bool PDGreaterThanOrEqual(double a, double b);

#ifdef __cplusplus
}
#endif

#endif
