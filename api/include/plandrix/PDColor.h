#ifndef PLANDRIX_PDCOLOR_H
#define PLANDRIX_PDCOLOR_H
/*
 * Colours by value, by name and by blending. None touches a model, opens an operation or takes
 * a lock. Codes are listed in check order; nothing is written when a call fails.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * red = bits 0-7 of value, green = bits 8-15, blue = bits 16-23, alpha 255 (bits 24-31 are
 * ignored). Codes: color null 3.
 */
PD_EXPORT PDResult PDColorSetByValue(PDColor* color, uint32_t value);

/*
 * The colour of a name, alpha 255: one of the 140 names PDColorGetNames lists, case ignored
 * (ASCII letters only), else "#"s followed by exactly 3 or 6 hexadecimal digits ("#abc" reads as
 * "#aabbcc"), the "#"s optional. The grey names are spelt "Gray", except "LightGrey".
 * Codes: color null 3; name null or not recognised 18.
 */
PD_EXPORT PDResult PDColorSetByName(PDColor* color, const char* name);

/* The number of colour names, 140. Codes: count null 3. */
PD_EXPORT PDResult PDColorGetNumNames(size_t* count);

/*
 * Sets names[i] to the name of index i for each i below count, in alphabetical order from
 * "AliceBlue"; invalid references in the array are passed over. Codes: names null 3; count
 * above 140: 8.
 */
PD_EXPORT PDResult PDColorGetNames(PDStringRef names[], size_t count);

/*
 * Each channel, alpha too, c1 * weight + c2 * (1 - weight), worked on the channels divided by
 * 255 in single precision and brought back truncated: at or below 0 gives 0, at or above 1 gives
 * 255, else the value times 255 toward zero (an even blend of 0 and 255 gives 127).
 * Codes: out null 3.
 */
PD_EXPORT PDResult PDColorBlend(PDColor c1, PDColor c2, double weight, PDColor* out);

#ifdef __cplusplus
}
#endif

#endif
