#ifndef PLANDRIX_PDVERTEX_H
#define PLANDRIX_PDVERTEX_H
/*
 * Vertices: a point of the boundary representation, its position and the edges, faces and loops
 * that meet at it. A vertex has no container of its own: it belongs to the edges that use it. A
 * PDVertexRef names the vertex itself; the conversions to and from entities are in
 * PDEntityKinds.h.
 *
 * No function opens an undo operation or takes a lock. Codes are listed in check order; nothing
 * is written when a call fails. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes: vertex invalid 2; position null 3. */
PD_EXPORT PDResult PDVertexGetPosition(PDVertexRef vertex, PDPoint3D* position);

/*
 * Moves the vertex; its edges and faces follow without any check of planarity.
 * Codes: vertex invalid 2; position null 1.
 */
PD_EXPORT PDResult PDVertexSetPosition(PDVertexRef vertex, const PDPoint3D* position);

/* The numbers of edges, faces and loops at the vertex. Codes: vertex invalid 2; count null 3. */
PD_EXPORT PDResult PDVertexGetNumEdges(PDVertexRef vertex, size_t* count);
PD_EXPORT PDResult PDVertexGetNumFaces(PDVertexRef vertex, size_t* count);
PD_EXPORT PDResult PDVertexGetNumLoops(PDVertexRef vertex, size_t* count);

/*
 * At most len edges, faces or loops of the vertex; *count is the number written and the slots
 * after them are left as they were. Codes: vertex invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDVertexGetEdges(PDVertexRef vertex, size_t len, PDEdgeRef edges[], size_t* count);
PD_EXPORT PDResult PDVertexGetFaces(PDVertexRef vertex, size_t len, PDFaceRef faces[], size_t* count);
PD_EXPORT PDResult PDVertexGetLoops(PDVertexRef vertex, size_t len, PDLoopRef loops[], size_t* count);

#ifdef __cplusplus
}
#endif

#endif
