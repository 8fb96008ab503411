#ifndef PLANDRIX_PDSHADOWINFO_H
#define PLANDRIX_PDSHADOWINFO_H
/*
 * The location, time and shadow settings of a model or a scene, read and set by text key as
 * typed values. The 23 keys and their value types are fixed; PDShadowInfoGetKeys lists them in
 * ascending byte order of their UTF-8 text ("City", "Country", "Dark", "DayOfYear",
 * "DaylightSavings", ..., "UseSunForAllShading"). Keys match exactly: case matters and nothing is
 * trimmed.
 *
 * Types: Bool ("DaylightSavings", "DisplayShadows", "DisplayOnAllFaces", "DisplayOnGroundPlane",
 * "EdgesCastShadows", "UseSunForAllShading", "DisplayNorth"); Int32 ("Light", "Dark",
 * "ShadowTime_time_t", and the read-only "SunRise_time_t", "SunSet_time_t", "DayOfYear"); Double
 * ("Longitude", "Latitude", "TZOffset" in hours, "NorthAngle" in degrees); String ("City",
 * "Country", set from any value with a text form); Time ("ShadowTime", and the read-only
 * "SunRise" and "SunSet", set from a Time value only); Vector3D (the read-only "SunDirection").
 * The numeric conversions are those of PDRenderingOptionsSetValue. "ShadowTime_time_t" reads the
 * low 32 bits of the shadow time and sets it from the 32-bit number with its sign. "Light" and
 * "Dark" ignore values above 100 (taken unsigned, so negative ones too); a change of the place
 * or the time recomputes the sun.
 *
 * The references come from the model or scene families; they are never created or released.
 * None of these functions takes a lock or opens an undo operation; every change posts the shadow
 * settings' notification. Codes are listed in check order; nothing changes or is written when a
 * call fails unless the function says otherwise. Every function reports a failure inside the
 * library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of keys (23, whatever settings are passed). Codes: shadow_info invalid 2; count null 3. */
PD_EXPORT PDResult PDShadowInfoGetNumKeys(PDShadowInfoRef shadow_info, size_t* count);

/* As PDRenderingOptionsGetKeys, with the shadow settings' keys. */
PD_EXPORT PDResult PDShadowInfoGetKeys(PDShadowInfoRef shadow_info, size_t len, PDStringRef keys[], size_t* count);

/* As PDRenderingOptionsGetValue. */
PD_EXPORT PDResult PDShadowInfoGetValue(PDShadowInfoRef shadow_info, const char* key, PDTypedValueRef* value);

/* As PDRenderingOptionsSetValue; a read-only key gives 9 too. */
PD_EXPORT PDResult PDShadowInfoSetValue(PDShadowInfoRef shadow_info, const char* key, PDTypedValueRef value);

#ifdef __cplusplus
}
#endif

#endif
