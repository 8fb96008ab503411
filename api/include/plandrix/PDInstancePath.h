#ifndef PLANDRIX_PDINSTANCEPATH_H
#define PLANDRIX_PDINSTANCEPATH_H
/*
 * Instance paths: one entity inside nested components, named by the chain of component instances
 * (or groups) from the model's root down to the component that holds it, outermost first, and
 * the entity itself as the leaf. A path belongs to the caller from PDInstancePathCreate or
 * PDInstancePathCreateCopy until PDInstancePathRelease. It names its entities without owning
 * them: an entity that is erased, or destroyed with its model, leaves the path invalid for good
 * (PDInstancePathIsValid answers false, the persistent-id functions 6), and an entity the path
 * named that is destroyed reads as null from it.
 *
 * The path depth is the number of instances; the full depth adds one for a leaf. Depths count
 * from 0 at the outermost instance.
 *
 * A path is valid when, without instances, it has a leaf that lies in no component definition;
 * otherwise when its first instance lies in a component, every further instance lies in the
 * definition of the one before it and the leaf, if any, lies in no component or in the last
 * instance's definition. An empty path is not valid.
 *
 * Codes are listed in check order; nothing is written or changed when a call fails. Every
 * function reports a failure inside the library as 11. The functions that change a path take
 * the current undo operation 117 (calls in a row merge); the path itself records nothing.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new empty path (no instance, no leaf). Codes: path null 3; *path already valid 5. */
PD_EXPORT PDResult PDInstancePathCreate(PDInstancePathRef* path);

/*
 * A new path with the source's instances and leaf.
 * Codes: path null 3; *path already valid 5; source invalid 2.
 */
PD_EXPORT PDResult PDInstancePathCreateCopy(PDInstancePathRef* path, PDInstancePathRef source);

/* Deletes the path; *path becomes the invalid reference. Codes: path null 1; *path invalid 2. */
PD_EXPORT PDResult PDInstancePathRelease(PDInstancePathRef* path);

/*
 * Appends the instance to the instances as it is passed (no kind check); the leaf stays.
 * Codes: path or instance invalid 2.
 */
PD_EXPORT PDResult PDInstancePathPushInstance(PDInstancePathRef path, PDComponentInstanceRef instance);

/* Drops the last instance when there is one; the leaf stays. Codes: path invalid 2. */
PD_EXPORT PDResult PDInstancePathPopInstance(PDInstancePathRef path);

/*
 * A component instance or a group is appended to the instances; any other entity, an image
 * included, becomes the leaf in place of the old one.
 * Codes: path or entity invalid 2.
 */
PD_EXPORT PDResult PDInstancePathSetLeaf(PDInstancePathRef path, PDEntityRef entity);

/* No instance and no leaf. Codes: path invalid 2; out null 3. */
PD_EXPORT PDResult PDInstancePathIsEmpty(PDInstancePathRef path, bool* is_empty);

/* The validity rule above. Codes: path invalid 2; out null 3. */
PD_EXPORT PDResult PDInstancePathIsValid(PDInstancePathRef path, bool* is_valid);

/* The path depth and the full depth. Codes: path invalid 2; out null 3. */
PD_EXPORT PDResult PDInstancePathGetPathDepth(PDInstancePathRef path, size_t* depth);
PD_EXPORT PDResult PDInstancePathGetFullDepth(PDInstancePathRef path, size_t* depth);

/*
 * Whether the entity is the leaf, or a component instance (a group, an image) among the
 * instances. Codes: path or entity invalid 2; out null 3.
 */
PD_EXPORT PDResult PDInstancePathContains(PDInstancePathRef path, PDEntityRef entity, bool* contains);

/*
 * The instance at a depth when it is a component instance, group or image, else the invalid
 * reference; the depth equal to the path depth gives the invalid reference too.
 * Codes: path invalid 2; out null 3; depth above the path depth 8.
 */
PD_EXPORT PDResult PDInstancePathGetInstanceAtDepth(PDInstancePathRef path, size_t depth,
                                                    PDComponentInstanceRef* instance);

/*
 * The leaf when it is a drawing element (another leaf gives the invalid reference); without a
 * leaf the last instance, or the invalid reference for an empty path.
 * Codes: path invalid 2; out null 3.
 */
PD_EXPORT PDResult PDInstancePathGetLeaf(PDInstancePathRef path, PDDrawingElementRef* leaf);

/* The leaf as stored (the invalid reference without one). Codes: path invalid 2; out null 3. */
PD_EXPORT PDResult PDInstancePathGetLeafAsEntity(PDInstancePathRef path, PDEntityRef* leaf);

/*
 * The product of the placements of the instances, outermost first (T0 * T1 * ..., so a point of
 * the innermost definition maps to the model), up to the first entry that is no component
 * instance, group or image; the identity without instances. The leaf adds nothing.
 * Codes: path invalid 2; out null 3.
 */
PD_EXPORT PDResult PDInstancePathGetTransform(PDInstancePathRef path, PDTransformation* transform);

/*
 * The same product over the instances 0 to depth; the depth equal to the path depth gives the
 * whole product.
 * Codes: path invalid 2; out null 3; depth above the path depth 8.
 */
PD_EXPORT PDResult PDInstancePathGetTransformAtDepth(PDInstancePathRef path, size_t depth,
                                                     PDTransformation* transform);

/*
 * The persistent ids of the instances in order and then of the leaf, in decimal, joined by "."
 * ("12.40.7"), into the caller's string.
 * Codes: path invalid 2; id null 3; *id invalid 4; the path is not valid 6; the text is empty or
 * not made of digits and "." 17.
 */
PD_EXPORT PDResult PDInstancePathGetPersistentID(PDInstancePathRef path, PDStringRef* persistent_id);

/*
 * The persistent-id text of the path cut to a full depth of depth + 1: the leaf goes first, then
 * the last instances. With 12.40.7, depth 1 gives 12.40.
 * Codes: path invalid 2; id null 3; *id invalid 4; the path is not valid 6; depth + 1 above the
 * full depth 8; the text is empty or not made of digits and "." 17.
 */
PD_EXPORT PDResult PDInstancePathGetPersistentIDAtDepth(PDInstancePathRef path, size_t depth,
                                                        PDStringRef* persistent_id);

#ifdef __cplusplus
}
#endif

#endif
