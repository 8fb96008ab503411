#ifndef PLANDRIX_PDDRAWINGELEMENT_H
#define PLANDRIX_PDDRAWINGELEMENT_H
/*
 * What every drawn entity has: its bounding box, the hidden, casts-shadows and receives-shadows
 * flags, its layer and its own material. Edges, faces, instances, groups, images, guides,
 * dimensions, texts, polylines and section planes convert to PDDrawingElementRef
 * (PDEntityKinds.h, where PDDrawingElementFromEntity, PDDrawingElementToEntity and
 * PDDrawingElementGetType are declared).
 *
 * Codes are listed in check order; nothing is written when a call fails. Every function reports
 * a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The element's own bounds, min (xmin, ymin, zmin) and max (xmax, ymax, zmax). An element
 * without extent gives the empty box: every minimum 1e30 and every maximum -1e30.
 * Codes: element invalid 2; box null 3.
 */
PD_EXPORT PDResult PDDrawingElementGetBoundingBox(PDDrawingElementRef element, PDBoundingBox3D* box);

/* The flags. Codes: element invalid 2; out null 3. */
PD_EXPORT PDResult PDDrawingElementGetHidden(PDDrawingElementRef element, bool* hidden);
PD_EXPORT PDResult PDDrawingElementGetCastsShadows(PDDrawingElementRef element, bool* casts_shadows);
PD_EXPORT PDResult PDDrawingElementGetReceivesShadows(PDDrawingElementRef element, bool* receives_shadows);

/*
 * Set or clear one flag; the element counts as changed only when the flag really changes. No
 * undo operation is opened. Codes: element invalid 2.
 */
PD_EXPORT PDResult PDDrawingElementSetHidden(PDDrawingElementRef element, bool hidden);
PD_EXPORT PDResult PDDrawingElementSetCastsShadows(PDDrawingElementRef element, bool casts_shadows);
PD_EXPORT PDResult PDDrawingElementSetReceivesShadows(PDDrawingElementRef element, bool receives_shadows);

/*
 * The element's layer; an element on no layer of its own reports its model's default layer.
 * Codes: element invalid 2; layer null 3; no layer at all (an element outside any model with no
 * layer set) 9, *layer untouched.
 */
PD_EXPORT PDResult PDDrawingElementGetLayer(PDDrawingElementRef element, PDLayerRef* layer);

/*
 * Puts the element on the layer, as one undo step of the element's model (operation 45; calls in
 * a row merge). The layer is not added to the model's layers: pass a layer of the element's
 * model. The default layer is kept as "no layer of its own".
 * Codes: element invalid 2; layer invalid 2.
 */
PD_EXPORT PDResult PDDrawingElementSetLayer(PDDrawingElementRef element, PDLayerRef layer);

/*
 * The element's own material (a face's front material).
 * Codes: element invalid 2; material null 3; the element shows the default material 9,
 * *material untouched.
 */
PD_EXPORT PDResult PDDrawingElementGetMaterial(PDDrawingElementRef element, PDMaterialRef* material);

/*
 * Gives the element the material; the invalid reference gives it the default material. When the
 * element belongs to a model, a material that the model does not hold yet joins its materials,
 * renamed to a unique form of its name when the model already uses that name (case ignored) or
 * the name is empty; setting it again adds nothing. No undo operation is opened.
 * Codes: element invalid 2; the material of an image or the colour material of a layer 18; a
 * material held by another model while the element belongs to a model 18. Nothing changes on a
 * failure.
 */
PD_EXPORT PDResult PDDrawingElementSetMaterial(PDDrawingElementRef element, PDMaterialRef material);

#ifdef __cplusplus
}
#endif

#endif
