#ifndef PLANDRIX_PDSCENE_H
#define PLANDRIX_PDSCENE_H
/*
 * Scenes: a saved view of a model. A scene has a name, a camera and a word of use-flags that
 * selects which of its parts activation applies to the model: 1 camera, 2 rendering options,
 * 4 shadow info, 8 drawing axes, 0x10 hidden elements, 0x20 hidden layers, 0x40 section planes.
 * Its own rendering options, shadow info and axes exist once the matching use-flag is set through
 * its setter. A scene made by PDSceneCreate belongs to the caller until a model takes it
 * (PDModelAddScene); the scenes a model holds are the model's. The conversions to and from
 * entities are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing changes or is written when a call fails unless the
 * function says otherwise. Every function gives 2 for an invalid scene (after the checks listed
 * before it) and reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new, empty scene: no name, no use-flags, the default camera, no own parts and no style;
 * included in the animation, its transition and delay times -1 (the options' times apply).
 * Runs inside undo operation 92 of the current undo manager. Codes: scene null 3; *scene not
 * invalid 5.
 */
PD_EXPORT PDResult PDSceneCreate(PDSceneRef* scene);

/*
 * Erases a scene that no model holds and sets *scene to the invalid reference; runs inside undo
 * operation 105 of the scene. A scene that a model's scene list holds is refused and left as it
 * is (PDModelRemoveScenes removes it). Codes: scene null 1; *scene invalid or held by a model 2.
 */
PD_EXPORT PDResult PDSceneRelease(PDSceneRef* scene);

/*
 * Gives the scene the source's name, use-flags, camera, own rendering options, shadow info and
 * axes (as copies), style, hidden elements, hidden layers, section planes, animation flag and
 * times; the source is left as it is. Nothing happens when both are the same scene.
 * Codes: source invalid 2; scene invalid 2.
 */
PD_EXPORT PDResult PDSceneCopy(PDSceneRef scene, PDSceneRef source);

/*
 * Makes the scene's model the active model and applies the parts the use-flags select to it;
 * the scene's own rendering options (use-flag 2 set) and its own shadow info (whatever its
 * use-flags) are then copied into the model. A scene of no model: 0, nothing done.
 */
PD_EXPORT PDResult PDSceneActivate(PDSceneRef scene);

/* Codes: scene invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDSceneGetName(PDSceneRef scene, PDStringRef* name);

/*
 * Sets the name. Codes: name null 1; scene invalid 2; another scene of the scene's model has
 * exactly this name 18 (the scene's own name succeeds).
 */
PD_EXPORT PDResult PDSceneSetName(PDSceneRef scene, const char* name);

/* The use-flags word. Codes: scene invalid 2; flags null 3. */
PD_EXPORT PDResult PDSceneGetFlags(PDSceneRef scene, uint32_t* flags);

/* Stores the word as it is: no part is made or emptied. Codes: scene invalid 2. */
PD_EXPORT PDResult PDSceneSetFlags(PDSceneRef scene, uint32_t flags);

/* One use-flag each (1, 2, 4, 8, 0x10, 0x20, 0x40). Codes: scene invalid 2; use null 3. */
PD_EXPORT PDResult PDSceneGetUseCamera(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseRenderingOptions(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseShadowInfo(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseAxes(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseHidden(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseHiddenLayers(PDSceneRef scene, bool* use);
PD_EXPORT PDResult PDSceneGetUseSectionPlanes(PDSceneRef scene, bool* use);

/*
 * One use-flag each, with the scene's side effects: setting 2, 4 or 8 makes the scene's own
 * rendering options, shadow info or axes when missing, from the model's (from the defaults for a
 * scene of no model); clearing 0x10, 0x20 or 0x40 empties the hidden elements, hidden layers or
 * section planes; the camera and axes flags stay set while the scene has a photo-match image.
 * Codes: scene invalid 2.
 */
PD_EXPORT PDResult PDSceneSetUseCamera(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseRenderingOptions(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseShadowInfo(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseAxes(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseHidden(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseHiddenLayers(PDSceneRef scene, bool use);
PD_EXPORT PDResult PDSceneSetUseSectionPlanes(PDSceneRef scene, bool use);

/*
 * The scene's own camera, valid as long as the scene (never released by the caller).
 * Codes: scene invalid 2; camera null 3.
 */
PD_EXPORT PDResult PDSceneGetCamera(PDSceneRef scene, PDCameraRef* camera);

/* Copies the camera into the scene's. Codes: camera invalid 2; scene invalid 2. */
PD_EXPORT PDResult PDSceneSetCamera(PDSceneRef scene, PDCameraRef camera);

/*
 * The scene's own part, valid as long as the scene. Codes: scene invalid 2; output null 3; the
 * use-flag (2, 4, 8) clear or no such part 9, with the invalid reference written.
 */
PD_EXPORT PDResult PDSceneGetRenderingOptions(PDSceneRef scene, PDRenderingOptionsRef* options);
PD_EXPORT PDResult PDSceneGetShadowInfo(PDSceneRef scene, PDShadowInfoRef* shadow_info);
PD_EXPORT PDResult PDSceneGetAxes(PDSceneRef scene, PDAxesRef* axes);

/* The style the scene uses. Codes: scene invalid 2; style null 3; none 9, with null written. */
PD_EXPORT PDResult PDSceneGetStyle(PDSceneRef scene, PDStyleRef* style);

/*
 * The "DisplaySketchAxes" setting of the scene's own rendering options. Codes: scene invalid 2;
 * displayed null 3 (get); no own rendering options 9.
 */
PD_EXPORT PDResult PDSceneGetSketchAxesDisplayed(PDSceneRef scene, bool* displayed);
PD_EXPORT PDResult PDSceneSetSketchAxesDisplayed(PDSceneRef scene, bool displayed);

/* Whether the animation shows the scene. Codes: scene invalid 2; include null 3 (get). */
PD_EXPORT PDResult PDSceneGetIncludeInAnimation(PDSceneRef scene, bool* include);
PD_EXPORT PDResult PDSceneSetIncludeInAnimation(PDSceneRef scene, bool include);

/* Whether the scene has a photo-match image. Codes: scene invalid 2; displayed null 3. */
PD_EXPORT PDResult PDSceneGetPhotoMatchImageDisplayed(PDSceneRef scene, bool* displayed);

/* Removes the scene's photo-match image. Codes: scene invalid 2. */
PD_EXPORT PDResult PDSceneClearPhotoMatchImage(PDSceneRef scene);

/* The number of hidden elements. Codes: scene invalid 2; count null 3. */
PD_EXPORT PDResult PDSceneGetNumHiddenEntities(PDSceneRef scene, size_t* count);

/*
 * At most len hidden elements, in no order the caller may rely on; the entries after the last
 * one written up to len are set to the invalid reference; *count the number written.
 * Codes: scene invalid 2; entities or count null 3.
 */
PD_EXPORT PDResult PDSceneGetHiddenEntities(PDSceneRef scene, size_t len, PDEntityRef entities[], size_t* count);

/* The number of entries of the hidden-layer list. Codes: scene invalid 2; count null 3. */
PD_EXPORT PDResult PDSceneGetNumLayers(PDSceneRef scene, size_t* count);

/* As PDSceneGetHiddenEntities, over the hidden-layer list in its order. */
PD_EXPORT PDResult PDSceneGetLayers(PDSceneRef scene, size_t len, PDLayerRef layers[], size_t* count);

/*
 * Appends a layer of the scene's model to the hidden-layer list, also when it is listed already.
 * Codes: layer invalid 2; scene invalid 2; a scene of no model 9; a layer the model's layer list
 * does not hold 6.
 */
PD_EXPORT PDResult PDSceneAddLayer(PDSceneRef scene, PDLayerRef layer);

/* Removes the first entry of the layer, if any. Codes: layer invalid 2; scene invalid 2. */
PD_EXPORT PDResult PDSceneRemoveLayer(PDSceneRef scene, PDLayerRef layer);

/* Empties the hidden-layer list. Codes: scene invalid 2. */
PD_EXPORT PDResult PDSceneClearLayers(PDSceneRef scene);

#ifdef __cplusplus
}
#endif

#endif
