#ifndef PLANDRIX_PDLAYER_H
#define PLANDRIX_PDLAYER_H
/*
 * Layers: a name, a visibility, a colour material of the layer's own and an optional dash
 * pattern (none draws solid). A layer made by PDLayerCreate belongs to the caller until a model
 * takes it; the layers a model holds are the model's and are never released here. A new layer
 * has the empty name, is visible, has no dash pattern and a colour material named "Layer". The
 * conversions to and from entities are in PDEntityKinds.h.
 *
 * PDLayerCreate and PDLayerRelease run inside undo operation 29 of the current undo manager; the
 * setters inside operation 29 of the layer's model (the current undo manager for a free layer),
 * so that consecutive changes form one undo step. None of these functions takes a lock. Codes
 * are listed in check order; nothing changes or is written when a call fails unless the function
 * says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new layer. Codes: layer null 3; *layer not invalid 5. */
PD_EXPORT PDResult PDLayerCreate(PDLayerRef* layer);

/*
 * Erases a free layer with its colour material and sets *layer to the invalid reference. A layer
 * that a model's layer list holds is refused and left as it is.
 * Codes: layer null 1; *layer invalid or held by a model 2.
 */
PD_EXPORT PDResult PDLayerRelease(PDLayerRef* layer);

/* Codes: layer invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDLayerGetName(PDLayerRef layer, PDStringRef* name);

/*
 * Sets the name; inside a model it is first made unique among the model's layers, so read the
 * name back to learn what was stored. Codes: layer invalid 2; name null 1.
 */
PD_EXPORT PDResult PDLayerSetName(PDLayerRef layer, const char* name);

/* Codes: layer invalid 2; visible null 3. */
PD_EXPORT PDResult PDLayerGetVisibility(PDLayerRef layer, bool* visible);

/*
 * Shows or hides the layer; inside a model through its layer list, which never hides the
 * current layer. Codes: layer invalid 2.
 */
PD_EXPORT PDResult PDLayerSetVisibility(PDLayerRef layer, bool visible);

/*
 * The layer's own colour material; it belongs to the layer and is not to be released.
 * Codes: layer invalid 2; material null 3.
 */
PD_EXPORT PDResult PDLayerGetMaterial(PDLayerRef layer, PDMaterialRef* material);

/*
 * The layer's dash pattern. Codes: layer invalid 2; line_style null 3; no dash pattern 9, with
 * the invalid reference written.
 */
PD_EXPORT PDResult PDLayerGetLineStyle(PDLayerRef layer, PDLineStyleRef* line_style);

/* Gives the layer a dash pattern of its model. Codes: layer invalid 2; line_style invalid 2. */
PD_EXPORT PDResult PDLayerSetLineStyle(PDLayerRef layer, PDLineStyleRef line_style);

/* The layer draws solid again. Codes: layer invalid 2. */
PD_EXPORT PDResult PDLayerClearLineStyle(PDLayerRef layer);

#ifdef __cplusplus
}
#endif

#endif
