#ifndef PLANDRIX_PDLENGTHFORMATTER_H
#define PLANDRIX_PDLENGTHFORMATTER_H
/*
 * Length formatters: lengths, areas and volumes (inches, square inches, cubic inches) as display
 * texts, and length texts back to inches. A formatter made by PDLengthFormatterCreate belongs to
 * the caller until PDLengthFormatterRelease.
 *
 * Settings and their defaults:
 *   precision       4      decimal places, or for the fractional formats the exponent of the
 *                          denominator (precision 3: eighths)
 *   format          1      0 decimal in the length unit; 1 feet and inches; 2 feet; 3 inches
 *   units           0      0 inches, 1 feet, 2 millimetres, 3 centimetres, 4 metres (format 0)
 *   area units      0      the same numbers, squared (format 0)
 *   volume units    0      the same numbers, cubed (format 0)
 *   suppress units  false  leave the unit mark off length texts
 *   force inch      false  a feet-and-inches text of whole feet keeps its 0"
 *
 * Texts always use "." as the decimal separator and are read with it, whatever the locale of the
 * process or of its environment. Area and volume texts end in a unit name and a superscript two
 * or three: "Inches", "Feet", "Millimeters", "Centimeters", "Meters" until PDInitialize, then
 * "in", "ft", "mm", "cm", "m".
 *
 * Codes, in check order: formatter invalid 2, output null 3, as each comment lists.
 */

#include "PDTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new formatter with the defaults. Codes: formatter null 3; *formatter valid 5; out of memory 11. */
PD_EXPORT PDResult PDLengthFormatterCreate(PDLengthFormatterRef* formatter);

/* Deletes the formatter and makes *formatter invalid. Codes: formatter null 1; *formatter invalid 2. */
PD_EXPORT PDResult PDLengthFormatterRelease(PDLengthFormatterRef* formatter);

/* The precision; a negative stored precision reads as 0. Codes: 2, 3. */
PD_EXPORT PDResult PDLengthFormatterGetPrecision(PDLengthFormatterRef formatter, size_t* precision);

/* Stores the low 32 bits as a signed number (so SIZE_MAX stores -1, which reads as 0). Codes: 2. */
PD_EXPORT PDResult PDLengthFormatterSetPrecision(PDLengthFormatterRef formatter, size_t precision);

/* The format; a stored format other than 1, 2 or 3 reads as 0. Codes: 2, 3. */
PD_EXPORT PDResult PDLengthFormatterGetFormat(PDLengthFormatterRef formatter, int* format);

/* Codes: 2; a format outside 0 to 3: 8, the setting unchanged. */
PD_EXPORT PDResult PDLengthFormatterSetFormat(PDLengthFormatterRef formatter, int format);

/*
 * The unit. A stored unit outside 0 to 4 (only a model's formatter can hold one) writes 0 and
 * returns 8: the one case in which an output is written on failure. Codes: 2, 3, 8.
 */
PD_EXPORT PDResult PDLengthFormatterGetUnits(PDLengthFormatterRef formatter, int* unit);
PD_EXPORT PDResult PDLengthFormatterGetAreaUnits(PDLengthFormatterRef formatter, int* unit);
PD_EXPORT PDResult PDLengthFormatterGetVolumeUnits(PDLengthFormatterRef formatter, int* unit);

/* Codes: 2; a unit outside 0 to 4: 8, the setting unchanged. */
PD_EXPORT PDResult PDLengthFormatterSetUnits(PDLengthFormatterRef formatter, int unit);
PD_EXPORT PDResult PDLengthFormatterSetAreaUnits(PDLengthFormatterRef formatter, int unit);
PD_EXPORT PDResult PDLengthFormatterSetVolumeUnits(PDLengthFormatterRef formatter, int unit);

/* Codes: 2, 3. */
PD_EXPORT PDResult PDLengthFormatterGetSuppressUnits(PDLengthFormatterRef formatter, bool* suppress);
PD_EXPORT PDResult PDLengthFormatterGetForceInchDisplay(PDLengthFormatterRef formatter, bool* force);

/* Codes: 2. */
PD_EXPORT PDResult PDLengthFormatterSetSuppressUnits(PDLengthFormatterRef formatter, bool suppress);
PD_EXPORT PDResult PDLengthFormatterSetForceInchDisplay(PDLengthFormatterRef formatter, bool force);

/*
 * Replaces the content of the caller's string *text by the length text ("~ " in front when the
 * shown value is rounded). With strip the "~" is left off and so are trailing zeros after the
 * decimal separator; the unit mark stays. Codes: formatter invalid 2; text null 3; *text invalid 4.
 */
PD_EXPORT PDResult PDLengthFormatterGetLengthString(PDLengthFormatterRef formatter, double length, bool strip,
                                                    PDStringRef* text);

/* The area text with its unit name and a superscript two. Codes: 2, text null 3, *text invalid 4. */
PD_EXPORT PDResult PDLengthFormatterGetAreaString(PDLengthFormatterRef formatter, double area, PDStringRef* text);

/* The volume text with its unit name and a superscript three. Codes: 2, text null 3, *text invalid 4. */
PD_EXPORT PDResult PDLengthFormatterGetVolumeString(PDLengthFormatterRef formatter, double volume,
                                                    PDStringRef* text);

/*
 * The length text read in inches ("5' 6 1/2\"", "12.5 cm", "~ 3'"; a number without a unit
 * mark is in the unit of the format). Codes: formatter or text invalid 2; length null 3; not a
 * length 18.
 */
PD_EXPORT PDResult PDLengthFormatterParseString(PDLengthFormatterRef formatter, PDStringRef text, double* length);

#ifdef __cplusplus
}
#endif

#endif
