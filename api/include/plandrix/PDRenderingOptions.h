#ifndef PLANDRIX_PDRENDERINGOPTIONS_H
#define PLANDRIX_PDRENDERINGOPTIONS_H
/*
 * The display settings of a model or a scene, read and set by text key as typed values. The 61
 * keys and their value types (Int32, Double, Bool or Color) are fixed; PDRenderingOptionsGetKeys
 * lists them in ascending byte order of their UTF-8 text ("BackgroundColor", "BandColor", ...,
 * "TransparencySort"). Keys match exactly: case matters and nothing is trimmed.
 *
 * A set converts the value to the key's type: to Int32 from Byte, Int16, Int32, Color (packed),
 * Float and Double (truncated) and Bool (0 or 1); to Double from Byte, Int16, Int32, Float,
 * Double and Bool; to Bool from Bool, the numbers (non-zero, NaN true) and any String (true); to
 * Color from Int32 or Color (packed, red in the lowest byte), a colour name (any case) or
 * hexadecimal text, and an Array of 3 or 4 channel items (Byte as is, Int16 and Int32 clamped to
 * 0..255, Float and Double from 0..1; alpha 255 for 3 items). A setting may then apply its own
 * rule ("SectionCutWidth" is kept within 1..20, small changes of a distance are ignored). A
 * stored 0 in "BackgroundColor" or "ForegroundColor" reads as the system's window colour or
 * window-text colour; in "FogColor" as the background colour.
 *
 * The references come from the model or scene families; they are never created or released.
 * None of these functions takes a lock or opens an undo operation; a change to a model's own
 * settings posts its change notification. Codes are listed in check order; nothing changes or is
 * written when a call fails unless the function says otherwise. Every function reports a failure
 * inside the library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of keys (61, whatever options are passed). Codes: options invalid 2; count null 3. */
PD_EXPORT PDResult PDRenderingOptionsGetNumKeys(PDRenderingOptionsRef options, size_t* count);

/*
 * Writes the first K = min(len, keys) keys, in ascending byte order, into keys[0] to
 * keys[K - 1] and K into *count; the strings from keys[K] on are left as they were. Every one of
 * the first len strings must be valid; none is written otherwise.
 * Codes: options invalid 2; keys null 3; count null 3; an invalid string among the first len 4.
 */
PD_EXPORT PDResult PDRenderingOptionsGetKeys(PDRenderingOptionsRef options, size_t len, PDStringRef keys[],
                                             size_t* count);

/*
 * Empties the caller's typed value, then gives it the setting of that key in the key's type. An
 * unknown key leaves it empty and gives 9.
 * Codes: options invalid 2; key null 1; value null 3; *value invalid 4; unknown key 9.
 */
PD_EXPORT PDResult PDRenderingOptionsGetValue(PDRenderingOptionsRef options, const char* key,
                                              PDTypedValueRef* value);

/*
 * Sets the setting of that key from a copy of the value; the caller's value is not changed.
 * The result is 0 also when the setting's own rule leaves it as it was.
 * Codes: options invalid 2; key null 1; value invalid 2; unknown key, or a value that does not
 * convert to the key's type, 9 (nothing changes).
 */
PD_EXPORT PDResult PDRenderingOptionsSetValue(PDRenderingOptionsRef options, const char* key,
                                              PDTypedValueRef value);

#ifdef __cplusplus
}
#endif

#endif
