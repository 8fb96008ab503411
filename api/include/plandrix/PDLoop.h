#ifndef PLANDRIX_PDLOOP_H
#define PLANDRIX_PDLOOP_H
/*
 * Loops: one closed boundary of a face, a ring of edge uses from the loop's first use; the outer
 * loop winds counter-clockwise about the face's normal, holes clockwise. Openings: the points of
 * one opening that a placed component cuts into a face, copied out by the face family; an
 * opening belongs to the caller and stays readable after its face changes or goes.
 * A PDLoopRef names the loop itself; the conversions to and from entities are in PDEntityKinds.h.
 *
 * Nothing here changes the model; no function takes a lock or opens an undo operation. Codes are
 * listed in check order; nothing is written when a call fails. Every function reports a failure
 * inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PDLoopWinding { PDLoopWinding_CCW = 0, PDLoopWinding_CW = 1 } PDLoopWinding;

/*
 * At most len edge uses, edges or start vertices of the uses, in ring order from the loop's
 * first use; *count is the number written and the slots after them are left as they were.
 * Codes: loop invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDLoopGetEdgeUses(PDLoopRef loop, size_t len, PDEdgeUseRef uses[], size_t* count);
PD_EXPORT PDResult PDLoopGetEdges(PDLoopRef loop, size_t len, PDEdgeRef edges[], size_t* count);
PD_EXPORT PDResult PDLoopGetVertices(PDLoopRef loop, size_t len, PDVertexRef vertices[], size_t* count);

/* The number of edge uses of the ring. Codes: loop invalid 2; count null 3. */
PD_EXPORT PDResult PDLoopGetNumVertices(PDLoopRef loop, size_t* count);

/* The loop's face. Codes: loop invalid 2; face null 3; *face not invalid 5. */
PD_EXPORT PDResult PDLoopGetFace(PDLoopRef loop, PDFaceRef* face);

/* The flags the loop keeps. Codes: loop invalid 2; out null 3. */
PD_EXPORT PDResult PDLoopIsOuterLoop(PDLoopRef loop, bool* outer);
PD_EXPORT PDResult PDLoopIsConvex(PDLoopRef loop, bool* convex);

/*
 * Counter-clockwise when the loop's signed area about the vector is above 0, else clockwise.
 * Codes: loop invalid 2; vector null 1; winding null 3.
 */
PD_EXPORT PDResult PDLoopGetWinding(PDLoopRef loop, const PDVector3D* vector, PDLoopWinding* winding);

/*
 * Whether the loop's use of the edge runs against the edge (not turned by a reversed face).
 * Codes: loop or edge invalid 2; reversed null 3; the edge has no use in the loop 6.
 */
PD_EXPORT PDResult PDLoopIsEdgeReversed(PDLoopRef loop, PDEdgeRef edge, bool* reversed);

/* Codes: opening invalid 2; count null 3. */
PD_EXPORT PDResult PDOpeningGetNumPoints(PDOpeningRef opening, size_t* count);

/*
 * The first min(len, number of points) points; *count is that number.
 * Codes: opening invalid 2; points or count null 3.
 */
PD_EXPORT PDResult PDOpeningGetPoints(PDOpeningRef opening, size_t len, PDPoint3D points[], size_t* count);

/* Frees the opening. Codes: opening null 1; *opening invalid 2. */
PD_EXPORT PDResult PDOpeningRelease(PDOpeningRef* opening);

#ifdef __cplusplus
}
#endif

#endif
