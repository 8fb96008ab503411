#ifndef PLANDRIX_PDLOCATION_H
#define PLANDRIX_PDLOCATION_H
/*
 * The geographic location of a model: latitude and longitude in degrees and the north angle in
 * degrees, kept in the model's shadow settings. A change recomputes the sun position and posts
 * the shadow settings' notification. None of these functions takes a lock or opens an undo
 * operation. Codes are listed in check order; nothing changes when a call fails. The setters
 * report a failure inside the library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes: location invalid 2; latitude null 3; longitude null 3. */
PD_EXPORT PDResult PDLocationGetLatLong(PDLocationRef location, double* latitude, double* longitude);

/*
 * Sets latitude and longitude together; the city and the country become "N/A".
 * Codes: location invalid 2; latitude outside -90 to 90 (ends included, NaN refused) 2;
 * longitude outside -180 to 180 (ends included, NaN refused) 2.
 */
PD_EXPORT PDResult PDLocationSetLatLong(PDLocationRef location, double latitude, double longitude);

/* Codes: location invalid 2; angle outside 0 to 360 (ends included, NaN refused) 2. */
PD_EXPORT PDResult PDLocationSetNorthAngle(PDLocationRef location, double north_angle);

#ifdef __cplusplus
}
#endif

#endif
