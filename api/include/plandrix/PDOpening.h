#ifndef PLANDRIX_PDOPENING_H
#define PLANDRIX_PDOPENING_H
/*
 * Openings: the points of one opening loop, copied when the opening was made. An opening refers
 * to nothing in the model and stays readable after the model changes; it belongs to the caller,
 * who releases it with PDOpeningRelease.
 *
 * Codes are listed in check order; nothing is written when a call fails. Every function reports
 * a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The number of points. Codes: opening invalid 2; count null 3. */
PD_EXPORT PDResult PDOpeningGetNumPoints(PDOpeningRef opening, size_t* count);

/*
 * The first len points; *count the number copied, entries after it left alone.
 * Codes: opening invalid 2; points or count null 3.
 */
PD_EXPORT PDResult PDOpeningGetPoints(PDOpeningRef opening, size_t len, PDPoint3D points[], size_t* count);

/* Frees the opening; *opening becomes the invalid reference. Codes: opening null 1; *opening invalid 2. */
PD_EXPORT PDResult PDOpeningRelease(PDOpeningRef* opening);

#ifdef __cplusplus
}
#endif

#endif
