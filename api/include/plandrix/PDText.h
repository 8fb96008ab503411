#ifndef PLANDRIX_PDTEXT_H
#define PLANDRIX_PDTEXT_H
/*
 * Texts: a string shown either at a fixed place of the screen (leader type 0) or at a point of
 * the model with a leader (type 1: the leader keeps its direction in the view when the text is
 * transformed; type 2: the leader is transformed with the text). The point is free or attached,
 * through an instance path, to a vertex, edge, face, guide, image, arc or section plane, and then
 * follows that entity. A text made here belongs to the caller until an entities container adds
 * it to a model. Arrow types are 0 to 4, the numbers of the dimensions. The conversions
 * PDTextToEntity, PDTextFromEntity, PDTextToDrawingElement and PDTextFromDrawingElement are in
 * PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is changed when a call fails, and outputs are written
 * only on success unless a function says otherwise. Every function reports a failure inside the
 * library as 11. No function opens an undo operation of its own.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new screen text: empty string, no leader, screen position (0.5, 0.5), arrow type 0, leader
 * vector (0, 0, 0), no font of its own, no material.
 * Codes: text null 3; *text already valid 5.
 */
PD_EXPORT PDResult PDTextCreate(PDTextRef* text);

/*
 * Deletes the text (a component that holds it lets it go first) with a material of its own that
 * no material manager holds; *text becomes the invalid reference. With an undo operation of the
 * caller open the deletion is recorded in it.
 * Codes: text null 1; *text invalid 2.
 */
PD_EXPORT PDResult PDTextRelease(PDTextRef* text);

/* The string into the caller's string. Codes: text invalid 2; string null 3; *string invalid 4. */
PD_EXPORT PDResult PDTextGetString(PDTextRef text, PDStringRef* string);

/*
 * Sets the string from UTF-8 text (ill-formed text is the empty string); an unchanged string marks
 * nothing. Codes: string null 1; text invalid 2 (in this order).
 */
PD_EXPORT PDResult PDTextSetString(PDTextRef text, const char* string);

/* The text's own font; the invalid reference when it has none. Codes: text invalid 2; out null 3. */
PD_EXPORT PDResult PDTextGetFont(PDTextRef text, PDFontRef* font);

/*
 * Gives the text the font (a font of the model's fonts): the old font's use is released, the new
 * one's added. Codes: font invalid 2; text invalid 2 (in this order).
 */
PD_EXPORT PDResult PDTextSetFont(PDTextRef text, PDFontRef font);

/*
 * The colour of the text's material: a plain colour gives its colour, a textured material the
 * average colour of its texture; no material gives (0, 0, 0, 0).
 * Codes: text invalid 2; out null 3.
 */
PD_EXPORT PDResult PDTextGetColor(PDTextRef text, PDColor* color);

/*
 * Gives the text a material of the colour: the model's material of that colour inside a model
 * (the colour (0, 0, 0, 0) changes nothing there), a material of its own outside any model.
 * Codes: color null 1; text invalid 2 (in this order).
 */
PD_EXPORT PDResult PDTextSetColor(PDTextRef text, const PDColor* color);

/* The arrow type. Codes: text invalid 2; out null 3; a stored type outside 0 to 4 8. */
PD_EXPORT PDResult PDTextGetArrowType(PDTextRef text, int* arrow_type);

/* Sets the arrow type. Codes: text invalid 2; a type outside 0 to 4 8 (nothing set). */
PD_EXPORT PDResult PDTextSetArrowType(PDTextRef text, int arrow_type);

/* The leader type. Codes: text invalid 2; out null 3; a stored type outside 0 to 2 8. */
PD_EXPORT PDResult PDTextGetLeaderType(PDTextRef text, int* leader_type);

/*
 * Sets the leader type; the leader vector and the screen position keep their values.
 * Codes: text invalid 2; a type outside 0 to 2 8 (nothing set).
 */
PD_EXPORT PDResult PDTextSetLeaderType(PDTextRef text, int leader_type);

/*
 * The leader vector, the offset of the text from its point.
 * Codes: text invalid 2; out null 3; a text without leader 9, with (0, 0, 0) written.
 */
PD_EXPORT PDResult PDTextGetLeaderVector(PDTextRef text, PDVector3D* vector);

/*
 * Sets the leader vector of a text with a leader; a text without leader keeps its vector and the
 * call succeeds. Codes: vector null 1; text invalid 2 (in this order).
 */
PD_EXPORT PDResult PDTextSetLeaderVector(PDTextRef text, const PDVector3D* vector);

/*
 * The text's point in model coordinates, and into *path the instances it is reached through with
 * the entity it is attached to as the leaf (nothing for a free point). An invalid *path is first
 * filled with a new path, which the caller then owns and releases.
 * Codes: text invalid 2; point or path null 3.
 */
PD_EXPORT PDResult PDTextGetPoint(PDTextRef text, PDPoint3D* point, PDInstancePathRef* path);

/*
 * Sets the text's point. With a path, the text is attached to the path's leaf: a vertex, guide
 * point or arc curve (the point is ignored; an arc gives its centre), an edge (its midpoint
 * without a point), or, with a point given in the coordinates of the component that holds the
 * leaf, an edge, guide line, face, image or section plane. Without a path the point is a free
 * point of the model. The text stays in the component that holds it.
 * Codes: text invalid 2; no path and point null 1; the path is not valid 18; no point can be
 * attached to the leaf 6.
 */
PD_EXPORT PDResult PDTextSetPoint(PDTextRef text, const PDPoint3D* point, PDInstancePathRef path);

/*
 * The screen position of a text without leader, fractions 0 to 1 of the view's width and height.
 * Codes: text invalid 2; x or y null 3; a text with a leader 9.
 */
PD_EXPORT PDResult PDTextGetScreenPosition(PDTextRef text, double* x, double* y);

/*
 * Sets the screen position of a text without leader.
 * Codes: text invalid 2; a text with a leader 9; x or y outside 0 to 1 (or not a number) 8.
 */
PD_EXPORT PDResult PDTextSetScreenPosition(PDTextRef text, double x, double y);

#ifdef __cplusplus
}
#endif

#endif
