#ifndef PLANDRIX_PDMATERIAL_H
#define PLANDRIX_PDMATERIAL_H
/*
 * Materials: a name, a colour, an opacity, a type (0 solid colour, 1 textured, 2 colorized
 * texture), a colorize type (0 shift the texture's hue, 1 replace it) and an optional texture the
 * material owns. A material made by PDMaterialCreate belongs to the caller until a model takes it
 * (PDModelAddMaterials). A new material is named "<auto>", has colour 0 (read as "no data"),
 * opacity 1 with a stored transparency of 0.5 not in use, type 0, colorize type 0 and no texture.
 * The conversions to and from entities are in PDEntityKinds.h.
 *
 * Undo operations: PDMaterialCreate and PDMaterialSetTexture run inside operation 92 of the
 * current undo manager; PDMaterialRelease inside operation 15 and every other setter inside
 * operation 45 of the material's model (the current undo manager for a free material). None
 * takes a lock. Codes are listed in check order; nothing changes or is written when a call fails
 * unless the function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new material. Codes: material null 3; *material not invalid 5. */
PD_EXPORT PDResult PDMaterialCreate(PDMaterialRef* material);

/*
 * Erases a free material with its texture and sets *material to the invalid reference. A
 * material that a model, a layer or an image holds is refused and left as it is.
 * Codes: material null 1; *material invalid or held 2.
 */
PD_EXPORT PDResult PDMaterialRelease(PDMaterialRef* material);

/*
 * Renames the material. Inside a model the name must not be another material's, letter case
 * ignored; giving the material its own name again succeeds without change.
 * Codes: name null 1 (checked first); material invalid 2; name taken 18.
 */
PD_EXPORT PDResult PDMaterialSetName(PDMaterialRef material, const char* name);

/*
 * The name as displayed. Codes: material invalid 2; name null 3; *name invalid 4.
 */
PD_EXPORT PDResult PDMaterialGetName(PDMaterialRef material, PDStringRef* name);

/*
 * As PDMaterialGetName, but a name that begins with "[" and ends with "]" comes without the two
 * brackets ("[]" gives the empty string, "[" stays).
 */
PD_EXPORT PDResult PDMaterialGetNameLegacyBehavior(PDMaterialRef material, PDStringRef* name);

/*
 * Sets the colour. An alpha below 255 turns the opacity on at alpha / 255; 255 turns it off and
 * keeps the stored opacity. A textured material (type 1) becomes type 2 with colorize type 1.
 * Codes: material invalid 2; color null 1.
 */
PD_EXPORT PDResult PDMaterialSetColor(PDMaterialRef material, const PDColor* color);

/*
 * The colour; with the opacity in use, alpha is the opacity scaled to 0..255 and rounded.
 * Codes: material invalid 2; color null 3; colour 0 (as in a new material) 9.
 */
PD_EXPORT PDResult PDMaterialGetColor(PDMaterialRef material, PDColor* color);

/*
 * Gives the material a texture: the colour becomes the texture's average colour and the type 1.
 * The material owns the texture from then on (do not release it); the previous one is erased.
 * Codes: material or texture invalid 2; a texture that a material already holds 18; a texture
 * without image data 6.
 */
PD_EXPORT PDResult PDMaterialSetTexture(PDMaterialRef material, PDTextureRef texture);

/*
 * The material's own texture (not a copy; do not release it).
 * Codes: material invalid 2; texture null 3; no texture 9.
 */
PD_EXPORT PDResult PDMaterialGetTexture(PDMaterialRef material, PDTextureRef* texture);

/* 1 - transparency with the opacity in use, else 1.0. Codes: material invalid 2; alpha null 3. */
PD_EXPORT PDResult PDMaterialGetOpacity(PDMaterialRef material, double* alpha);

/*
 * Stores the opacity and uses it when below 1. Codes: material invalid 2; alpha below 0, above
 * 1 or not a number 8.
 */
PD_EXPORT PDResult PDMaterialSetOpacity(PDMaterialRef material, double alpha);

/* Codes: material invalid 2; use null 3. */
PD_EXPORT PDResult PDMaterialGetUseOpacity(PDMaterialRef material, bool* use);

/* Codes: material invalid 2. */
PD_EXPORT PDResult PDMaterialSetUseOpacity(PDMaterialRef material, bool use);

/*
 * Writes the type when it is 0, 1 or 2, else leaves *type as it was (0 in both cases).
 * Codes: material invalid 2; type null 3.
 */
PD_EXPORT PDResult PDMaterialGetType(PDMaterialRef material, int32_t* type);

/*
 * Sets the type; 0 erases the texture. Any value other than 0, 1 and 2 is ignored and still
 * gives 0, as callers of earlier versions rely on. Codes: material invalid 2.
 */
PD_EXPORT PDResult PDMaterialSetType(PDMaterialRef material, int32_t type);

/*
 * Writes the colorize type when it is 0 or 1, else leaves *type as it was.
 * Codes: material invalid 2; type null 3.
 */
PD_EXPORT PDResult PDMaterialGetColorizeType(PDMaterialRef material, int32_t* type);

/* Codes: material invalid 2; type other than 0 and 1: 18. */
PD_EXPORT PDResult PDMaterialSetColorizeType(PDMaterialRef material, int32_t type);

/*
 * For a colorized material (type 2) with a texture: the hue (degrees), saturation and lightness
 * that turn the texture's average colour into the material colour. Any other material writes
 * nothing and gives 0. Codes: material invalid 2; any output null 3.
 */
PD_EXPORT PDResult PDMaterialGetColorizeDeltas(PDMaterialRef material, double* hue, double* saturation,
                                               double* lightness);

/*
 * True when the texture's image has transparent pixels or the opacity in use is at most 0.999.
 * Codes: material invalid 2; transparent null 3.
 */
PD_EXPORT PDResult PDMaterialIsDrawnTransparent(PDMaterialRef material, bool* transparent);

/*
 * 0 no owner; 1 held by an entity, such as a model's material list; 2 the own material of a
 * layer or an image (marked so) that a material list holds; 3 such a marked material that no
 * material list holds, as a layer's colour material.
 * Codes: material invalid 2; owner_type null 3.
 */
PD_EXPORT PDResult PDMaterialGetOwnerType(PDMaterialRef material, int32_t* owner_type);

#ifdef __cplusplus
}
#endif

#endif
