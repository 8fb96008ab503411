#ifndef PLANDRIX_PDEDGEUSE_H
#define PLANDRIX_PDEDGEUSE_H
/*
 * Edge uses: one pass of a face's loop over an edge. From a use one reaches its edge, loop, face
 * and neighbouring uses in the loop, the partner uses of the same edge by other loops, its
 * direction and the smoothed vertex normals at its two ends. A PDEdgeUseRef names the use itself;
 * the conversions to and from entities are in PDEntityKinds.h.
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

/* The use's edge, loop, and next and previous use in the loop. Codes: use invalid 2; out null 3. */
PD_EXPORT PDResult PDEdgeUseGetEdge(PDEdgeUseRef edgeuse, PDEdgeRef* edge);
PD_EXPORT PDResult PDEdgeUseGetLoop(PDEdgeUseRef edgeuse, PDLoopRef* loop);
PD_EXPORT PDResult PDEdgeUseGetNext(PDEdgeUseRef edgeuse, PDEdgeUseRef* next_edgeuse);
PD_EXPORT PDResult PDEdgeUseGetPrevious(PDEdgeUseRef edgeuse, PDEdgeUseRef* prev_edgeuse);

/*
 * The vertices the use starts and ends at: the edge's, swapped when the use runs against it.
 * Codes: use invalid 2; vertex null 3.
 */
PD_EXPORT PDResult PDEdgeUseGetStartVertex(PDEdgeUseRef edgeuse, PDVertexRef* vertex);
PD_EXPORT PDResult PDEdgeUseGetEndVertex(PDEdgeUseRef edgeuse, PDVertexRef* vertex);

/* The face of the use's loop. Codes: use invalid 2; face null 3. */
PD_EXPORT PDResult PDEdgeUseGetFace(PDEdgeUseRef edgeuse, PDFaceRef* face);

/*
 * Whether the use runs against its edge (the use's own flag, not turned by a reversed face).
 * Codes: use invalid 2; reversed null 3.
 */
PD_EXPORT PDResult PDEdgeUseIsReversed(PDEdgeUseRef edgeuse, bool* reversed);

/* The number of other uses of the same edge. Codes: use invalid 2; count null 3. */
PD_EXPORT PDResult PDEdgeUseGetNumPartners(PDEdgeUseRef edgeuse, size_t* count);

/*
 * At most len other uses of the same edge, in the edge's order; *count is the number written.
 * Codes: use invalid 2; partners or count null 3.
 */
PD_EXPORT PDResult PDEdgeUseGetPartners(PDEdgeUseRef edgeuse, size_t len, PDEdgeUseRef partners[], size_t* count);

/*
 * The unit normal at the use's start (end) vertex, averaged over the faces around the vertex
 * joined across soft edges, as shading uses it. Codes: use invalid 2; normal null 3; a use whose
 * face belongs to no entities container 2.
 */
PD_EXPORT PDResult PDEdgeUseGetStartVertexNormal(PDEdgeUseRef edgeuse, PDVector3D* normal);
PD_EXPORT PDResult PDEdgeUseGetEndVertexNormal(PDEdgeUseRef edgeuse, PDVector3D* normal);

#ifdef __cplusplus
}
#endif

#endif
