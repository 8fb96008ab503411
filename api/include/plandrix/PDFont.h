#ifndef PLANDRIX_PDFONT_H
#define PLANDRIX_PDFONT_H
/*
 * Fonts: the fonts a model holds for its texts and dimensions, reached through the model's fonts
 * (PDModelGetFonts) or a text's font. They are only read here: the model makes and shares them.
 * The conversions PDFontToEntity and PDFontFromEntity are in PDEntityKinds.h.
 *
 * Codes: font invalid 2; out null 3; nothing is written when a call fails.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The face name into the caller's string. Codes: font invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDFontGetFaceName(PDFontRef font, PDStringRef* face_name);

/* The size in points; a negative stored size reads 0. */
PD_EXPORT PDResult PDFontGetPointSize(PDFontRef font, size_t* point_size);

PD_EXPORT PDResult PDFontGetBold(PDFontRef font, bool* is_bold);
PD_EXPORT PDResult PDFontGetItalic(PDFontRef font, bool* is_italic);

/* Whether the text is sized in model units (the world size) rather than in points. */
PD_EXPORT PDResult PDFontGetUseWorldSize(PDFontRef font, bool* use_world_size);

/* The size in model units (inches). */
PD_EXPORT PDResult PDFontGetWorldSize(PDFontRef font, double* world_size);

#ifdef __cplusplus
}
#endif

#endif
