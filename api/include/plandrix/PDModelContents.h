#ifndef PLANDRIX_PDMODELCONTENTS_H
#define PLANDRIX_PDMODELCONTENTS_H
/*
 * The contents of a model: its parts (entities, axes, camera, classifications, styles, options,
 * location, rendering and shadow settings, default layer, scenes), its texts and GUID, the
 * counts and lists of its definitions, layers, materials, scenes, fonts and attribute
 * dictionaries, adding and removing definitions, layers, materials and scenes, and its units and
 * geographic reference.
 *
 * Every reference handed out names the model's own object, never a copy: it stays valid until
 * the item is removed or the model is released, and has no release function.
 *
 * Codes are listed in check order. Common to all: model invalid 2; a null output pointer 3; a
 * null text or array argument 1; a text output whose string is invalid 4; a failure inside the
 * library 11. Text arguments are UTF-8 (ill-formed text counts as empty). Array getters copy at
 * most `len` items (the container's first ones) into the caller's array and write the number
 * copied to *count; a getter says when it also writes the slots after the last item.
 *
 * Batches: add and remove functions change the entries before the one that ends the call and
 * leave the rest; only PDModelAddScenes checks the whole batch before changing anything.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The unit that PDModelGetUnits reports. */
typedef enum PDModelUnits {
  PDModelUnits_Inches = 0,
  PDModelUnits_Feet = 1,
  PDModelUnits_Millimeters = 2,
  PDModelUnits_Centimeters = 3,
  PDModelUnits_Meters = 4
} PDModelUnits;

/* --- parts ------------------------------------------------------------------------------------ */

/* The root component: the model's top-level entities. */
PD_EXPORT PDResult PDModelGetEntities(PDModelRef model, PDEntitiesRef* entities);
/* The model's drawing axes. */
PD_EXPORT PDResult PDModelGetAxes(PDModelRef model, PDAxesRef* axes);
/* The model's own camera (no copy). */
PD_EXPORT PDResult PDModelGetCamera(PDModelRef model, PDCameraRef* camera);
/*
 * Takes over a camera the caller made: its values are copied into the model's camera and the
 * caller's camera is destroyed. Given the model's own camera, nothing is copied. *camera becomes
 * invalid on every success.
 * Codes: model invalid 2; camera null 1; *camera invalid 2.
 */
PD_EXPORT PDResult PDModelSetCamera(PDModelRef model, PDCameraRef* camera);
/* The model's classification schemas. */
PD_EXPORT PDResult PDModelGetClassifications(PDModelRef model, PDClassificationsRef* classifications);
/* The model's dimension style. */
PD_EXPORT PDResult PDModelGetDimensionStyle(PDModelRef model, PDDimensionStyleRef* style);
/* The model's line styles. */
PD_EXPORT PDResult PDModelGetLineStyles(PDModelRef model, PDLineStylesRef* line_styles);
/* The model's options manager. Codes: model invalid 2; manager null 3; the model has none 6. */
PD_EXPORT PDResult PDModelGetOptionsManager(PDModelRef model, PDOptionsManagerRef* options_manager);
/* The model's rendering options. */
PD_EXPORT PDResult PDModelGetRenderingOptions(PDModelRef model, PDRenderingOptionsRef* rendering_options);
/* The model's shadow info. */
PD_EXPORT PDResult PDModelGetShadowInfo(PDModelRef model, PDShadowInfoRef* shadow_info);
/* The model's shadow info as its location. Codes: model invalid 2; location null 3; *location valid 5. */
PD_EXPORT PDResult PDModelGetLocation(PDModelRef model, PDLocationRef* location);
/* The model's styles. */
PD_EXPORT PDResult PDModelGetStyles(PDModelRef model, PDStylesRef* styles);
/* The default layer (the first). Codes: model invalid 2; layer null 3; no layer manager or no layer 6. */
PD_EXPORT PDResult PDModelGetDefaultLayer(PDModelRef model, PDLayerRef* layer);
/* The selected scene. Codes: model invalid 2; scene null 3; *scene valid 5; no selected scene 9. */
PD_EXPORT PDResult PDModelGetActiveScene(PDModelRef model, PDSceneRef* scene);
/*
 * The first scene whose name is exactly the text (UTF-16 units compared).
 * Codes: model invalid 2; scene null 3; name null 1 (*scene made invalid); none 9 (*scene made
 * invalid).
 */
PD_EXPORT PDResult PDModelGetSceneWithName(PDModelRef model, const char* name, PDSceneRef* scene);
/* Selects the scene. Codes: model invalid 2; scene invalid 2; the model does not hold the scene 6. */
PD_EXPORT PDResult PDModelSetActiveScene(PDModelRef model, PDSceneRef scene);
/* The address as a model reference; nothing is checked. */
PD_EXPORT PDModelRef PDModelFromExisting(void* model);

/* --- texts and identity ----------------------------------------------------------------------- */

/* The "Name" of the model's properties. */
PD_EXPORT PDResult PDModelGetName(PDModelRef model, PDStringRef* name);
/* Codes: model invalid 2; name null 1. */
PD_EXPORT PDResult PDModelSetName(PDModelRef model, const char* name);
/* The "Description" of the model's properties. */
PD_EXPORT PDResult PDModelGetDescription(PDModelRef model, PDStringRef* description);
/* Codes: description null 1; model invalid 2 (the text is checked first). */
PD_EXPORT PDResult PDModelSetDescription(PDModelRef model, const char* description);
/* The file name of the model's path without its extension. */
PD_EXPORT PDResult PDModelGetTitle(PDModelRef model, PDStringRef* title);
/* The model's file path; empty for a model never loaded from or saved to a file. */
PD_EXPORT PDResult PDModelGetPath(PDModelRef model, PDStringRef* path);
/*
 * The GUID as lower-case text (8-4-4-4-12 hexadecimal digits). A model without one first gets a
 * new one that it keeps, so the text stays the same until the next save.
 */
PD_EXPORT PDResult PDModelGetGuid(PDModelRef model, PDStringRef* guid);

/* --- counts and lists ------------------------------------------------------------------------- */

/* Definitions of components (not groups, not images). Codes: model invalid 2; count null 3; no root component 9. */
PD_EXPORT PDResult PDModelGetNumComponentDefinitions(PDModelRef model, size_t* count);
/* Codes: model invalid 2; definitions or count null 3; no root component 9. Slots past the count are not written. */
PD_EXPORT PDResult PDModelGetComponentDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                                  size_t* count);
/* The definitions of groups; as the component definitions. */
PD_EXPORT PDResult PDModelGetNumGroupDefinitions(PDModelRef model, size_t* count);
PD_EXPORT PDResult PDModelGetGroupDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                              size_t* count);
/* The definitions of images; as the component definitions. */
PD_EXPORT PDResult PDModelGetNumImageDefinitions(PDModelRef model, size_t* count);
PD_EXPORT PDResult PDModelGetImageDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                              size_t* count);
/* Codes: model invalid 2; count null 3; no layer manager 6. */
PD_EXPORT PDResult PDModelGetNumLayers(PDModelRef model, size_t* count);
/* The layers by index. Codes: model invalid 2; layers or count null 3; no layer manager 6. */
PD_EXPORT PDResult PDModelGetLayers(PDModelRef model, size_t len, PDLayerRef layers[], size_t* count);
/* The materials, without those that images and layers keep for themselves; 0 without a material manager. */
PD_EXPORT PDResult PDModelGetNumMaterials(PDModelRef model, size_t* count);
/* Codes: model invalid 2; materials or count null 3; no material manager 9. */
PD_EXPORT PDResult PDModelGetMaterials(PDModelRef model, size_t len, PDMaterialRef materials[], size_t* count);
/* Every material of the material manager, those of images included, plus one per layer. */
PD_EXPORT PDResult PDModelGetNumAllMaterials(PDModelRef model, size_t* count);
/* First every material of the manager, then the colour material of each layer in layer order. */
PD_EXPORT PDResult PDModelGetAllMaterials(PDModelRef model, size_t len, PDMaterialRef materials[], size_t* count);
PD_EXPORT PDResult PDModelGetNumScenes(PDModelRef model, size_t* count);
/*
 * The first min(len, scenes) scenes. Every slot to be filled must hold the invalid reference.
 * Codes: model invalid 2; scenes or count null 3; len 0 gives 0 with *count 0; no scene 9; a
 * slot already valid 5. After a failure *count is not written and the slots filled before the
 * failing one keep their scenes.
 */
PD_EXPORT PDResult PDModelGetScenes(PDModelRef model, size_t len, PDSceneRef scenes[], size_t* count);
PD_EXPORT PDResult PDModelGetNumFonts(PDModelRef model, size_t* count);
/* The fonts; the slots after the last font up to len are made invalid. */
PD_EXPORT PDResult PDModelGetFonts(PDModelRef model, size_t len, PDFontRef fonts[], size_t* count);
/* The entries of the root component's attributes; 0 without any. */
PD_EXPORT PDResult PDModelGetNumAttributeDictionaries(PDModelRef model, size_t* count);
/*
 * Each attribute dictionary among the first len entries of the root component's attributes, at
 * its entry's index (other slots are not written); *count is the number of dictionaries stored.
 */
PD_EXPORT PDResult PDModelGetAttributeDictionaries(PDModelRef model, size_t len, PDAttributeDictionaryRef dictionaries[],
                                                   size_t* count);
/*
 * The root component's dictionary of that name, made and attached when missing.
 * Codes: model invalid 2; name null 1; dictionary null 3.
 */
PD_EXPORT PDResult PDModelGetAttributeDictionary(PDModelRef model, const char* name, PDAttributeDictionaryRef* dictionary);

/* --- adding and removing ---------------------------------------------------------------------- */

/*
 * Each valid definition joins the model's definitions; one whose name the model uses is renamed.
 * Invalid entries are passed over. Codes: model invalid 2; definitions null 1; no root component 6.
 */
PD_EXPORT PDResult PDModelAddComponentDefinitions(PDModelRef model, size_t len, const PDComponentDefinitionRef definitions[]);
/*
 * Each layer joins the model's layers in order (a taken name is made unique).
 * Codes: model invalid 2; layers null 1; no layer manager 6; an invalid entry 2 and a layer that
 * another model holds 18, both at once.
 */
PD_EXPORT PDResult PDModelAddLayers(PDModelRef model, size_t len, const PDLayerRef layers[]);
/*
 * Each free material joins the model's materials (an empty or taken name is made unique).
 * Invalid entries are ignored. Codes: model invalid 2; materials null 1; some material passed
 * over (held elsewhere, or kept by an image or layer) 16.
 */
PD_EXPORT PDResult PDModelAddMaterials(PDModelRef model, size_t len, const PDMaterialRef materials[]);
/*
 * Fills the scene from the model's current state and inserts it before index (a negative index
 * or one past the end appends); the index used goes to *added_index when it is not null.
 * Codes: model invalid 2; scene invalid 2; a scene of that name in the model, or a scene of
 * another model, 18.
 */
PD_EXPORT PDResult PDModelAddScene(PDModelRef model, int index, PDSceneRef scene, int* added_index);
/*
 * Appends the scenes as they are. The whole batch is checked first; on a failure nothing is added.
 * Codes: model invalid 2; scenes null 1; an invalid entry 1; two entries of one name, a name the
 * model uses or a scene of a model 18.
 */
PD_EXPORT PDResult PDModelAddScenes(PDModelRef model, size_t len, const PDSceneRef scenes[]);
/*
 * A new selected scene named scene_name, seen through the camera, whose background is the image
 * file. Codes: model invalid 2; scene_name null 1; image_file_path null 1; camera invalid 2;
 * scene null 3; the file is missing or not an image 6.
 */
PD_EXPORT PDResult PDModelAddMatchPhotoScene(PDModelRef model, const char* image_file_path, PDCameraRef camera,
                                             const char* scene_name, PDSceneRef* scene);
/*
 * Removes each definition of the model with its placements.
 * Codes: model invalid 2; definitions null 1; len 0 8; some entry not a definition of the model 16.
 */
PD_EXPORT PDResult PDModelRemoveComponentDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[]);
/*
 * Removes each layer of the model but the default layer; what was on a removed layer moves to
 * the default layer, inside definitions too.
 * Codes: model invalid 2; layers null 1; len 0 8; some entry not removed (the default layer, a
 * layer of no or another model, an invalid entry) 16.
 */
PD_EXPORT PDResult PDModelRemoveLayers(PDModelRef model, size_t len, PDLayerRef layers[]);
/*
 * In order, each material is taken off every element that uses it, removed and destroyed (kept
 * for undo while an undo operation is open).
 * Codes: model invalid 2; materials null 1; len 0 8; an invalid entry 9 and a material the model
 * does not hold 16, both at once (later entries untouched).
 */
PD_EXPORT PDResult PDModelRemoveMaterials(PDModelRef model, size_t len, PDMaterialRef materials[]);
/*
 * Removes and destroys each scene of the model (kept for undo while an undo operation is open).
 * Codes: model invalid 2; scenes null 1; len 0 8; none removed 9; some but not all removed 16.
 */
PD_EXPORT PDResult PDModelRemoveScenes(PDModelRef model, size_t len, PDSceneRef scenes[]);
/* A material name the model does not use yet. Codes: model invalid 2; in_name null 1; out_name null 3, invalid 4. */
PD_EXPORT PDResult PDModelGenerateUniqueMaterialName(PDModelRef model, const char* in_name, PDStringRef* out_name);

/* --- units and geographic reference ----------------------------------------------------------- */

/*
 * The length unit of the model's units options; fractional and architectural formats report
 * inches, engineering feet. Codes: model invalid 2; units null 3; no options manager, no units
 * options or a missing value 6.
 */
PD_EXPORT PDResult PDModelGetUnits(PDModelRef model, PDModelUnits* units);
/* Fills the caller's formatter from the model's units options. */
PD_EXPORT PDResult PDModelGetLengthFormatter(PDModelRef model, PDLengthFormatterRef* formatter);
PD_EXPORT PDResult PDModelIsGeoReferenced(PDModelRef model, bool* is_geo_ref);
/*
 * Places the model on the globe: latitude and longitude in degrees, the height of the origin in
 * inches. Codes: model invalid 2; latitude outside -90..90 or longitude outside -180..180 (NaN
 * included) 2.
 */
PD_EXPORT PDResult PDModelSetGeoReference(PDModelRef model, double latitude, double longitude, double z_value,
                                          bool is_z_value_centered, bool is_on_ocean_floor);
/* The shadow info's north angle negated, plus 360 when negative (degrees). Codes: model invalid 2; north_correction null 3; no shadow info 6. */
PD_EXPORT PDResult PDModelGetNorthCorrection(PDModelRef model, double* north_correction);
/*
 * Resolves persistent ids joined by "." into the caller's instance path.
 * Codes: model invalid 2; pid_path invalid 2; instance_path null 3, invalid 4; no persistent ids,
 * or characters other than digits and "." 9; the path broke off after two ids or more 16 (the
 * part resolved stays in the path); nothing resolved 6.
 */
PD_EXPORT PDResult PDModelGetInstancePathByPid(PDModelRef model, PDStringRef pid_path, PDInstancePathRef* instance_path);

#ifdef __cplusplus
}
#endif

#endif
