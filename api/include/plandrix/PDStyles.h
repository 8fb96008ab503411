#ifndef PLANDRIX_PDSTYLES_H
#define PLANDRIX_PDSTYLES_H
/*
 * The styles of a model (PDModelGetStyles): the set of styles, the selected style and the active
 * style, a working copy of the selected one that follows the model's rendering options. A style
 * the set takes belongs to the model. The order of the set is no order a caller may rely on.
 *
 * No function here takes a lock or opens an undo operation. Codes are listed in check order;
 * nothing changes or is written when a call fails unless the function says otherwise. Every
 * function gives 2 for invalid styles first and reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Reads a style file and adds the style, named "Style" made unique when it has no name; with
 * activate, selects it and applies it to the model. The added style is found with
 * PDStylesGetStyleByPath or PDStylesGetStyles. Codes: path null 1; the file not read 7; an equal
 * style in the set 15 (nothing added).
 */
PD_EXPORT PDResult PDStylesAddStyle(PDStylesRef styles, const char* path, bool activate);

/* Codes: count null 3. */
PD_EXPORT PDResult PDStylesGetNumStyles(PDStylesRef styles, size_t* count);

/*
 * At most len styles; the entries after the last one written up to len are set to the invalid
 * reference; *count the number written. Codes: styles or count null 3.
 */
PD_EXPORT PDResult PDStylesGetStyles(PDStylesRef styles, size_t len, PDStyleRef styles_out[], size_t* count);

/* The active style, the selected style (the invalid reference when none). Codes: style null 3. */
PD_EXPORT PDResult PDStylesGetActiveStyle(PDStylesRef styles, PDStyleRef* style);
PD_EXPORT PDResult PDStylesGetSelectedStyle(PDStylesRef styles, PDStyleRef* style);

/* Whether the active style was made from the model's rendering options. Codes: changed null 3. */
PD_EXPORT PDResult PDStylesGetActiveStyleChanged(PDStylesRef styles, bool* changed);

/*
 * The style with this GUID; the invalid reference and 0 when the text is no GUID or no style
 * has it. Codes: style null 3; guid null 1, with *style set to the invalid reference.
 */
PD_EXPORT PDResult PDStylesGetStyleByGuid(PDStylesRef styles, const char* guid, PDStyleRef* style);

/*
 * The style of the set equal to the one of the style file. Codes: style null 3; path null 1; no
 * equal style or the file not read 9, with *style set to the invalid reference.
 */
PD_EXPORT PDResult PDStylesGetStyleByPath(PDStylesRef styles, const char* path, PDStyleRef* style);

/*
 * Selects the style (adding it to the set when missing) and applies it to the model.
 * Codes: style invalid 2; a style of another model's set 18.
 */
PD_EXPORT PDResult PDStylesSetSelectedStyle(PDStylesRef styles, PDStyleRef style);

/*
 * Unless the style is the active one: selects it without applying it to the model, gives the
 * scene's own rendering options the style's properties and makes the scene record the style.
 * Codes: style or scene invalid 2; a style of another model's set 18.
 */
PD_EXPORT PDResult PDStylesApplyStyleToScene(PDStylesRef styles, PDStyleRef style, PDSceneRef scene);

/*
 * Removes the style and erases it, setting *style to the invalid reference. The scenes that
 * recorded it take the first other style, which is selected in its place when it was the
 * selected one. Codes: style null 1; a style the set does not hold 18; the last style 8.
 */
PD_EXPORT PDResult PDStylesRemoveStyle(PDStylesRef styles, PDStyleRef* style);

#ifdef __cplusplus
}
#endif

#endif
