#ifndef PLANDRIX_PDLINESTYLE_H
#define PLANDRIX_PDLINESTYLE_H
/*
 * Dash patterns (line styles) and the list of a model's dash patterns. A new model holds twelve
 * built-in patterns ("Solid Basic", "Short dash", "Dash", "Dot", "Dash dot", ...). Patterns and
 * the list belong to the model; none is created or released here.
 *
 * None of these functions takes a lock or opens an undo operation. Codes are listed in check
 * order; nothing changes or is written when a call fails. Every function reports a failure
 * inside the library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Codes: line_style invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDLineStyleGetName(PDLineStyleRef line_style, PDStringRef* name);

/* Codes: line_style invalid 2; multiplier null 3. */
PD_EXPORT PDResult PDLineStyleGetLengthMultiplier(PDLineStyleRef line_style, double* multiplier);

/* Codes: line_style invalid 2; a multiplier not above 0 (or NaN) 8. */
PD_EXPORT PDResult PDLineStyleSetLengthMultiplier(PDLineStyleRef line_style, double multiplier);

/* Codes: line_style invalid 2; width null 3. */
PD_EXPORT PDResult PDLineStyleGetWidthPixels(PDLineStyleRef line_style, double* width);

/* Codes: line_style invalid 2; a width below 1 (or NaN) 8. */
PD_EXPORT PDResult PDLineStyleSetWidthPixels(PDLineStyleRef line_style, double width);

/* The number of patterns. Codes: line_styles invalid 2; count null 3. */
PD_EXPORT PDResult PDLineStylesGetNumLineStyles(PDLineStylesRef line_styles, size_t* count);

/*
 * Writes the names of the first K = min(len, patterns) patterns, in the list's order, into
 * names[0] to names[K - 1] and K into *count; the strings from names[K] on are left as they
 * were. Each of the K strings must be valid; none is written otherwise.
 * Codes: line_styles invalid 2; names null 3; count null 3; an invalid string among the K 4.
 */
PD_EXPORT PDResult PDLineStylesGetLineStyleNames(PDLineStylesRef line_styles, size_t len, PDStringRef names[],
                                                 size_t* count);

/*
 * The pattern of exactly that name (case matters).
 * Codes: line_styles invalid 2; name null 1; line_style null 3; no pattern of that name 9.
 */
PD_EXPORT PDResult PDLineStylesGetLineStyleByName(PDLineStylesRef line_styles, const char* name,
                                                  PDLineStyleRef* line_style);

#ifdef __cplusplus
}
#endif

#endif
