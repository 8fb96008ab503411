#ifndef PLANDRIX_PDFACE_H
#define PLANDRIX_PDFACE_H
/*
 * Faces: a planar face of the boundary representation, its plane, its loops (the outer loop
 * first, then the holes), front and back materials, the openings and components glued to it.
 * A face made here is free-standing: it belongs to the caller, in no container and no model,
 * until PDEntitiesAddFaces takes it or PDFaceRelease erases it. A PDFaceRef names the face
 * itself; the conversions to and from entities and drawing elements are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is written when a call fails unless said. Every
 * function reports a failure inside the library as 11.
 *
 * The face lists (inner loops, edges, edge uses, vertices) write at most len items from the
 * start of the array, set *count to their number and set the slots after them up to len to
 * null; an empty list gives 0 with count 0. Codes: face invalid 2; array or count null 3.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A free-standing face through the caller's points that the loop input's vertex indices name,
 * in loop order: one new vertex per index, the loop's edges with their properties and curves,
 * and the plane fitted to the points. On success the loop input is released and *outer_loop set
 * to null; on failure everything made is erased and the loop input stays with the caller.
 * Codes: vertices or outer_loop null 1; *outer_loop invalid 2; face null 3; *face not invalid
 * 5; the loop input unusable (fewer than three indices, edge properties or curves that do not
 * match them) 2; no plane fits, or the loop's area is below 1e-6 square inches 6.
 */
PD_EXPORT PDResult PDFaceCreate(PDFaceRef* face, const PDPoint3D vertices[], PDLoopInputRef* outer_loop);

/*
 * The same through the first len points in order.
 * Codes: vertices null 1; face null 3; *face not invalid 5; len below 3 2; no plane or no area 6.
 */
PD_EXPORT PDResult PDFaceCreateSimple(PDFaceRef* face, const PDPoint3D vertices[], size_t len);

/*
 * Cuts a hole made from the loop input over the caller's points, clockwise about the face's
 * normal; it is not tested against the outer loop. New edges join the face's container. On
 * success the loop input is released and *loop set to null; on failure the face is unchanged.
 * Codes: face invalid 2; vertices or loop null 1; *loop invalid or unusable 2; no area 6.
 */
PD_EXPORT PDResult PDFaceAddInnerLoop(PDFaceRef face, const PDPoint3D vertices[], PDLoopInputRef* loop);

/*
 * Square inches: the outer loop less the holes and the openings, about the plane's normal.
 * Codes: face invalid 2; area null 3; with a transformation, t null 1 (the area is set to 0).
 */
PD_EXPORT PDResult PDFaceGetArea(PDFaceRef face, double* area);
PD_EXPORT PDResult PDFaceGetAreaWithTransform(PDFaceRef face, const PDTransformation* t, double* area);

/* The stored plane and its normal (a, b, c). Codes: face invalid 2; out null 3. */
PD_EXPORT PDResult PDFaceGetPlane(PDFaceRef face, PDPlane3D* plane);
PD_EXPORT PDResult PDFaceGetNormal(PDFaceRef face, PDVector3D* normal);

/* The first loop; invalid when the face has none. Codes: face invalid 2; loop null 3; *loop not invalid 5. */
PD_EXPORT PDResult PDFaceGetOuterLoop(PDFaceRef face, PDLoopRef* loop);

/* The loops after the first (a face list), and their number. */
PD_EXPORT PDResult PDFaceGetInnerLoops(PDFaceRef face, size_t len, PDLoopRef loops[], size_t* count);
PD_EXPORT PDResult PDFaceGetNumInnerLoops(PDFaceRef face, size_t* count);

/*
 * Face lists loop by loop, the outer loop first, each in ring order from its first use: the
 * edge of each use, the uses, and the start vertex of each use. An edge the face bounds twice
 * is listed twice.
 */
PD_EXPORT PDResult PDFaceGetEdges(PDFaceRef face, size_t len, PDEdgeRef edges[], size_t* count);
PD_EXPORT PDResult PDFaceGetEdgeUses(PDFaceRef face, size_t len, PDEdgeUseRef uses[], size_t* count);
PD_EXPORT PDResult PDFaceGetVertices(PDFaceRef face, size_t len, PDVertexRef vertices[], size_t* count);

/* All three: the number of edge uses of the face's loops. Codes: face invalid 2; count null 3. */
PD_EXPORT PDResult PDFaceGetNumEdges(PDFaceRef face, size_t* count);
PD_EXPORT PDResult PDFaceGetNumEdgeUses(PDFaceRef face, size_t* count);
PD_EXPORT PDResult PDFaceGetNumVertices(PDFaceRef face, size_t* count);

/*
 * The openings that glued cutting components make in the face (holes are no openings). Each
 * of the first min(len, number) gets a new opening (PDLoop.h) that the caller releases; the
 * slots after them are left as they were.
 * Codes: face invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDFaceGetNumOpenings(PDFaceRef face, size_t* count);
PD_EXPORT PDResult PDFaceGetOpenings(PDFaceRef face, size_t len, PDOpeningRef openings[], size_t* count);

/* True unless the face has exactly one loop and no opening. Codes: face invalid 2; out null 3. */
PD_EXPORT PDResult PDFaceIsComplex(PDFaceRef face, bool* complex);

/*
 * The front material is the drawing element's (PDDrawingElementGetMaterial and
 * PDDrawingElementSetMaterial, after face invalid 2). The back material: codes face invalid 2;
 * material null 3; none 9. Setting it: a material that is an image's or a layer's own 18; null
 * clears the side; a material is adopted by the face's model. No undo operation is opened.
 */
PD_EXPORT PDResult PDFaceGetFrontMaterial(PDFaceRef face, PDMaterialRef* material);
PD_EXPORT PDResult PDFaceGetBackMaterial(PDFaceRef face, PDMaterialRef* material);
PD_EXPORT PDResult PDFaceSetFrontMaterial(PDFaceRef face, PDMaterialRef material);
PD_EXPORT PDResult PDFaceSetBackMaterial(PDFaceRef face, PDMaterialRef material);

/*
 * Whether the side's texture mapping is affine (a side without texture coordinates is).
 * Codes: face invalid 2; affine null 3; the side has no material 9, with *affine set to false.
 */
PD_EXPORT PDResult PDFaceIsFrontMaterialAffine(PDFaceRef face, bool* affine);
PD_EXPORT PDResult PDFaceIsBackMaterialAffine(PDFaceRef face, bool* affine);

/*
 * The component instances, groups and images glued to the face, at most len; the slots after
 * them are left as they were. Codes: face invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDFaceGetAttachedDrawingElements(PDFaceRef face, size_t len, PDDrawingElementRef elements[],
                                                    size_t* count);
PD_EXPORT PDResult PDFaceGetNumAttachedDrawingElements(PDFaceRef face, size_t* count);

/*
 * A new UV helper (PDUVHelper.h) for the asked sides, from the writer's entries for the face
 * (writer may be invalid) or the texture handle's. Callers rely on this: *helper is overwritten
 * even when it holds a helper, which is not released and not refused with 5.
 * Codes: face invalid 2; helper null 3.
 */
PD_EXPORT PDResult PDFaceGetUVHelper(PDFaceRef face, bool front, bool back, PDTextureWriterRef writer,
                                     PDUVHelperRef* helper);
PD_EXPORT PDResult PDFaceGetUVHelperWithTextureHandle(PDFaceRef face, bool front, bool back, PDTextureWriterRef writer,
                                                      int texture_handle, PDUVHelperRef* helper);

/* Negates the plane, toggles the reversed state and reverses every loop. Codes: face invalid 2. */
PD_EXPORT PDResult PDFaceReverse(PDFaceRef face);

/*
 * Erases the face with its loops, and, for a free-standing face, its edges too; *face is set to
 * null. Codes: face null 1; *face invalid 2.
 */
PD_EXPORT PDResult PDFaceRelease(PDFaceRef* face);

#ifdef __cplusplus
}
#endif

#endif
