#ifndef PLANDRIX_PDENTITIES_H
#define PLANDRIX_PDENTITIES_H
/*
 * An entities container: the entities of one component (the model's root, a component
 * definition or the definition behind a group), listed and counted by kind, erased, moved and
 * cleared. Every list is in the container's order, except curves, which are listed each once.
 *
 * Kinds: instances are exactly component instances (groups and images are their own kinds);
 * standalone edges bound no face and belong to no curve; curves and arc curves are the curves of
 * edges that bound no face; dimensions are linear and radial dimensions.
 *
 * Codes are listed in check order; every function reports a failure inside the library as 11.
 * Listings: container invalid 2; array or count null 3; a len of 0 gives a count of 0 and 0
 * without looking further and leaves the array alone; otherwise at most len items from the start
 * of the array, the slots after the last one up to len set to null, and 9 when nothing was found.
 * Counts: container invalid 2; count null 3; 0 also for a count of 0.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- listings --------------------------------------------------------------------------------- */

PD_EXPORT PDResult PDEntitiesGetFaces(PDEntitiesRef entities, size_t len, PDFaceRef faces[], size_t* count);
/* Only the standalone edges when standalone_only is true. */
PD_EXPORT PDResult PDEntitiesGetEdges(PDEntitiesRef entities, bool standalone_only, size_t len, PDEdgeRef edges[],
                                      size_t* count);
PD_EXPORT PDResult PDEntitiesGetCurves(PDEntitiesRef entities, size_t len, PDCurveRef curves[], size_t* count);
PD_EXPORT PDResult PDEntitiesGetArcCurves(PDEntitiesRef entities, size_t len, PDArcCurveRef arcs[], size_t* count);
PD_EXPORT PDResult PDEntitiesGetGuideLines(PDEntitiesRef entities, size_t len, PDGuideLineRef lines[], size_t* count);
PD_EXPORT PDResult PDEntitiesGetGuidePoints(PDEntitiesRef entities, size_t len, PDGuidePointRef points[],
                                            size_t* count);
PD_EXPORT PDResult PDEntitiesGetInstances(PDEntitiesRef entities, size_t len, PDComponentInstanceRef instances[],
                                          size_t* count);
PD_EXPORT PDResult PDEntitiesGetGroups(PDEntitiesRef entities, size_t len, PDGroupRef groups[], size_t* count);
PD_EXPORT PDResult PDEntitiesGetImages(PDEntitiesRef entities, size_t len, PDImageRef images[], size_t* count);
PD_EXPORT PDResult PDEntitiesGetDimensions(PDEntitiesRef entities, size_t len, PDDimensionRef dimensions[],
                                           size_t* count);
PD_EXPORT PDResult PDEntitiesGetPolyline3ds(PDEntitiesRef entities, size_t len, PDPolyline3dRef polylines[],
                                            size_t* count);
PD_EXPORT PDResult PDEntitiesGetSectionPlanes(PDEntitiesRef entities, size_t len, PDSectionPlaneRef planes[],
                                              size_t* count);
PD_EXPORT PDResult PDEntitiesGetTexts(PDEntitiesRef entities, size_t len, PDTextRef texts[], size_t* count);

/* --- counts ----------------------------------------------------------------------------------- */

PD_EXPORT PDResult PDEntitiesGetNumFaces(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumEdges(PDEntitiesRef entities, bool standalone_only, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumCurves(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumArcCurves(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumGuideLines(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumGuidePoints(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumInstances(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumGroups(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumImages(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumDimensions(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumPolyline3ds(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumSectionPlanes(PDEntitiesRef entities, size_t* count);
PD_EXPORT PDResult PDEntitiesGetNumTexts(PDEntitiesRef entities, size_t* count);

/*
 * Empties the list and fills it with the container's entities of the reference type: instances,
 * curves, edges (all), faces, groups, images, 3D polylines, guide points, guide lines, arc curves,
 * section planes, drawing elements or entities. Any other type leaves the list empty and gives 0.
 * Codes: container invalid 2; list invalid 4.
 */
PD_EXPORT PDResult PDEntitiesEntityListFill(PDEntitiesRef entities, PDRefType type, PDEntityListRef list);

/* --- batch adds ------------------------------------------------------------------------------ */

/*
 * Adds the first len elements of the array (nulls skipped) to the container, the elements' own
 * materials (a face's back material first) and layers, and those of the edges a face brings,
 * joining the model (outside a model only the layers join, the container's own). Every non-null
 * element must be free (in no container yet) and of the function's kind: otherwise nothing is
 * added. None opens an undo operation or takes the lock.
 * Codes: container invalid 2; array null 1; an element of another kind or already held 2; inside
 * a model, an element (or an edge of a face) whose material or layer another model holds 18.
 * Nothing is added when any element is refused.
 */
PD_EXPORT PDResult PDEntitiesAddFaces(PDEntitiesRef entities, size_t len, const PDFaceRef faces[]);
PD_EXPORT PDResult PDEntitiesAddEdges(PDEntitiesRef entities, size_t len, const PDEdgeRef edges[]);
PD_EXPORT PDResult PDEntitiesAddGuideLines(PDEntitiesRef entities, size_t len, const PDGuideLineRef lines[]);
PD_EXPORT PDResult PDEntitiesAddGuidePoints(PDEntitiesRef entities, size_t len, const PDGuidePointRef points[]);
PD_EXPORT PDResult PDEntitiesAddSectionPlanes(PDEntitiesRef entities, size_t len, const PDSectionPlaneRef planes[]);
PD_EXPORT PDResult PDEntitiesAddTexts(PDEntitiesRef entities, size_t len, const PDTextRef texts[]);
/*
 * Adds the edges of each curve in chain order, a curve given twice once; the curves' edges must
 * all be free. Their materials and layers do not join the model. Codes as for the adds above.
 */
PD_EXPORT PDResult PDEntitiesAddCurves(PDEntitiesRef entities, size_t len, const PDCurveRef curves[]);
PD_EXPORT PDResult PDEntitiesAddArcCurves(PDEntitiesRef entities, size_t len, const PDArcCurveRef arcs[]);

/* --- placements ------------------------------------------------------------------------------ */

/*
 * Adds a free placement to the container, inside an undo operation and the write lock; its
 * definition first joins the model's definitions (renamed when its name is taken: the name then
 * ends with the list's count, made unique), and its own material and layer join the model as for
 * the batch adds.
 * Codes: container or placement invalid 2; the placement is held already, or places the
 * container's own definition, 6, with nothing changed; inside a model, a placement whose own
 * material or layer another model holds 18, with nothing changed.
 */
PD_EXPORT PDResult PDEntitiesAddGroup(PDEntitiesRef entities, PDGroupRef group);
/* As PDEntitiesAddGroup; name (may be null) receives the definition's name. Codes also: name given but invalid 4. */
PD_EXPORT PDResult PDEntitiesAddInstance(PDEntitiesRef entities, PDComponentInstanceRef instance, PDStringRef* name);
/*
 * As PDEntitiesAddGroup; inside a model the material of the image's picture then joins the model.
 * Codes also: inside a model, an image without a definition or a picture face 6 (the image stays
 * added).
 */
PD_EXPORT PDResult PDEntitiesAddImage(PDEntitiesRef entities, PDImageRef image);

/* --- bounds and summaries -------------------------------------------------------------------- */

/* The container's bounding box; an empty container gives the empty box. Codes: container invalid 2; box null 3. */
PD_EXPORT PDResult PDEntitiesGetBoundingBox(PDEntitiesRef entities, PDBoundingBox3D* box);
/*
 * The bounding box with its corners as (longitude, latitude in degrees, altitude in metres) about
 * the model's location; an empty container gives the empty box.
 * Codes: container invalid 2; box null 3; the container belongs to no model 9.
 */
PD_EXPORT PDResult PDEntitiesGetBoundingBoxLLA(PDEntitiesRef entities, PDBoundingBox3D* box);
/*
 * Whether the container, or a definition placed in it at any depth, has an active section plane
 * of its own. Codes: container invalid 2; has null 3.
 */
PD_EXPORT PDResult PDEntitiesHasSectionCuts(PDEntitiesRef entities, bool* has);
/*
 * Whether the container holds nothing but placements whose definitions are themselves
 * recursively empty. Codes: container invalid 2; empty null 3.
 */
PD_EXPORT PDResult PDEntitiesIsRecursivelyEmpty(PDEntitiesRef entities, bool* empty);

/* --- changes ---------------------------------------------------------------------------------- */

/*
 * Erases the first len entities of the array with their dependents: soft edges all of whose faces
 * go, and soft edges beside them left with no face. Locked elements stay. Every entry becomes
 * null, also those of locked elements. Each non-null entry must be an entity of the container or
 * one of its vertices. Recording is on for the call, inside an undo operation of the model (one
 * the caller opened, else one of its own).
 * Codes: container invalid 2; array null 1; an entry of another container, or a container that
 * belongs to no model, 17 with nothing erased.
 */
PD_EXPORT PDResult PDEntitiesErase(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[]);
/*
 * Moves the first len entities of the array (nulls skipped) by one transformation, with what
 * follows them; the faces around them stay planar, folded where they have to. One undo operation.
 * Codes: container invalid 2; array or transformation null 1; an entry of another container 17;
 * nothing to move 6.
 */
PD_EXPORT PDResult PDEntitiesTransform(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[],
                                       const PDTransformation* transformation);
/*
 * Entity i of the array moves by transformation i; a null entity is skipped with its
 * transformation. Otherwise as PDEntitiesTransform.
 * Codes: container invalid 2; either array null 1; an entry of another container 17; nothing to
 * move 6.
 */
PD_EXPORT PDResult PDEntitiesTransformMultiple(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[],
                                               const PDTransformation transformations[]);
/* Erases every entity of the container. Codes: container invalid 2. */
PD_EXPORT PDResult PDEntitiesClear(PDEntitiesRef entities);

#ifdef __cplusplus
}
#endif

#endif
