#ifndef PLANDRIX_PDDIMENSION_H
#define PLANDRIX_PDDIMENSION_H
/*
 * Dimensions and the dimension style: what linear dimensions (PDDimensionLinear.h) and radial
 * dimensions (PDDimensionRadial.h) share, their kind, text, 3D text, arrow, font and plane, and
 * the model's dimension style, read only (PDModelGetDimensionStyle). Arrow types are 0 to 4, as
 * for texts. The conversions PDDimensionToEntity, PDDimensionFromEntity,
 * PDDimensionToDrawingElement and PDDimensionFromDrawingElement are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is changed when a call fails, and outputs are written
 * only on success unless a function says otherwise. Every function reports a failure inside the
 * library as 11. No function opens an undo operation.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * 1 for a linear dimension, 2 for a radial one.
 * Codes: dimension invalid 2; out null 3; a dimension of neither kind 18, with 0 written.
 */
PD_EXPORT PDResult PDDimensionGetType(PDDimensionRef dimension, int* type);

/*
 * The text set on the dimension (not the measured value it shows in its place) into the caller's
 * string. Codes: dimension invalid 2; text null 3; *text invalid 4.
 */
PD_EXPORT PDResult PDDimensionGetText(PDDimensionRef dimension, PDStringRef* text);

/*
 * Sets the text from UTF-8 text (ill-formed text is the empty text); a changed text is announced
 * as "Dimension Text Changed". Codes: text null 1; dimension invalid 2 (in this order).
 */
PD_EXPORT PDResult PDDimensionSetText(PDDimensionRef dimension, const char* text);

/* Whether the text lies in the dimension's plane. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionGetText3D(PDDimensionRef dimension, bool* is_text_3d);
PD_EXPORT PDResult PDDimensionSetText3D(PDDimensionRef dimension, bool is_text_3d);

/* The arrow type. Codes: dimension invalid 2; out null 3; a stored type outside 0 to 4 8, with 3 written. */
PD_EXPORT PDResult PDDimensionGetArrowType(PDDimensionRef dimension, int* arrow_type);

/* Sets the arrow type. Codes: dimension invalid 2; a type outside 0 to 4 8 (nothing set). */
PD_EXPORT PDResult PDDimensionSetArrowType(PDDimensionRef dimension, int arrow_type);

/*
 * The dimension's own font, else the font of its model's dimension style (made on first use):
 * then the same reference PDDimensionStyleGetFont gives. Codes: dimension invalid 2; out null 3.
 */
PD_EXPORT PDResult PDDimensionGetFont(PDDimensionRef dimension, PDFontRef* font);

/*
 * Gives the dimension the font: the old font's use is released, the new one's added.
 * Codes: font invalid 2; dimension invalid 2 (in this order).
 */
PD_EXPORT PDResult PDDimensionSetFont(PDDimensionRef dimension, PDFontRef font);

/* The plane the dimension lies in. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionGetPlane(PDDimensionRef dimension, PDPlane3D* plane);

/*
 * The dimension style. Sizes are reported as counts (a negative stored value as 0); an arrow type
 * outside 0 to 4 gives 8 with 3 written. A new style: no 3D text, arrow type 3 of size 10,
 * extension lines offset 5 and overshooting 10, line weight 1, not hiding dimensions out of plane
 * (value 0.6) or small ones (value 10.0), not highlighting dimensions attached to nothing (red),
 * showing the radial prefix, grey (64, 64, 64) lines; the font "Arial", made on first use.
 * Codes: style invalid 2; out null 3.
 */
PD_EXPORT PDResult PDDimensionStyleGet3D(PDDimensionStyleRef style, bool* is_3d);
PD_EXPORT PDResult PDDimensionStyleGetArrowType(PDDimensionStyleRef style, int* arrow_type);
PD_EXPORT PDResult PDDimensionStyleGetArrowSize(PDDimensionStyleRef style, size_t* size);
PD_EXPORT PDResult PDDimensionStyleGetColor(PDDimensionStyleRef style, PDColor* color);
PD_EXPORT PDResult PDDimensionStyleGetTextColor(PDDimensionStyleRef style, PDColor* color);
PD_EXPORT PDResult PDDimensionStyleGetExtensionLineOffset(PDDimensionStyleRef style, size_t* offset);
PD_EXPORT PDResult PDDimensionStyleGetExtensionLineOvershoot(PDDimensionStyleRef style, size_t* overshoot);
PD_EXPORT PDResult PDDimensionStyleGetLineWeight(PDDimensionStyleRef style, size_t* weight);
PD_EXPORT PDResult PDDimensionStyleGetFont(PDDimensionStyleRef style, PDFontRef* font);
PD_EXPORT PDResult PDDimensionStyleGetHideOutOfPlane(PDDimensionStyleRef style, bool* hide);
PD_EXPORT PDResult PDDimensionStyleGetHideOutOfPlaneValue(PDDimensionStyleRef style, double* value);
PD_EXPORT PDResult PDDimensionStyleGetHideSmall(PDDimensionStyleRef style, bool* hide);
PD_EXPORT PDResult PDDimensionStyleGetHideSmallValue(PDDimensionStyleRef style, double* value);
PD_EXPORT PDResult PDDimensionStyleGetHighlightNonAssociativeDimensions(PDDimensionStyleRef style, bool* highlight);
PD_EXPORT PDResult PDDimensionStyleGetHighlightNonAssociativeDimensionsColor(PDDimensionStyleRef style,
                                                                             PDColor* color);
PD_EXPORT PDResult PDDimensionStyleGetShowRadialPrefix(PDDimensionStyleRef style, bool* show);

#ifdef __cplusplus
}
#endif

#endif
