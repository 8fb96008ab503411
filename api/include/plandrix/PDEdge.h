#ifndef PLANDRIX_PDEDGE_H
#define PLANDRIX_PDEDGE_H
/*
 * Edges: the straight segment between two vertices, with its curve, the faces that use it, its
 * soft and smooth flags, colour and length. A PDEdgeRef names the edge itself; the conversions to
 * and from entities and drawing elements are in PDEntityKinds.h.
 *
 * Undo operations: PDEdgeCreate runs inside operation 92 of the current undo manager,
 * PDEdgeRelease and PDEdgeSetColor inside operation 92 of the edge's model (the current undo
 * manager for a free edge). None takes a lock. Codes are listed in check order; nothing changes
 * or is written when a call fails unless the function says otherwise. Every function reports a
 * failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new edge between new vertices at the two points; it belongs to the caller until an entities
 * container takes it. Points 0.0001 apart make an edge.
 * Codes: start or end null 1; edge null 3; *edge not invalid 5; the same point twice 6.
 */
PD_EXPORT PDResult PDEdgeCreate(PDEdgeRef* edge, const PDPoint3D* start, const PDPoint3D* end);

/*
 * Erases a free edge with its vertices, and its own material when no material list holds it.
 * An edge that a container holds is refused and left as it is (its faces would lose it).
 * Codes: edge null 1; *edge invalid or held 2.
 */
PD_EXPORT PDResult PDEdgeRelease(PDEdgeRef* edge);

/* The vertices. Codes: edge invalid 2; vertex null 3. */
PD_EXPORT PDResult PDEdgeGetStartVertex(PDEdgeRef edge, PDVertexRef* vertex);
PD_EXPORT PDResult PDEdgeGetEndVertex(PDEdgeRef edge, PDVertexRef* vertex);

/*
 * The curve the edge belongs to, a plain or an arc curve (PDArcCurveFromCurve tells them apart).
 * Codes: edge invalid 2; curve null 3; no curve 9.
 */
PD_EXPORT PDResult PDEdgeGetCurve(PDEdgeRef edge, PDCurveRef* curve);

/* The flags as stored, whatever the display options show. Codes: edge invalid 2; out null 3. */
PD_EXPORT PDResult PDEdgeGetSoft(PDEdgeRef edge, bool* soft);
PD_EXPORT PDResult PDEdgeGetSmooth(PDEdgeRef edge, bool* smooth);

/* Codes: edge invalid 2. */
PD_EXPORT PDResult PDEdgeSetSoft(PDEdgeRef edge, bool soft);
PD_EXPORT PDResult PDEdgeSetSmooth(PDEdgeRef edge, bool smooth);

/*
 * The colour of the edge's own material. Without one *color becomes (0, 0, 0, 0) and the code
 * is 9. Codes: edge invalid 2; color null 3; no material 9.
 */
PD_EXPORT PDResult PDEdgeGetColor(PDEdgeRef edge, PDColor* color);

/*
 * Gives the edge a material of the colour: inside a model the model's material of that colour
 * (made when missing; the colour (0, 0, 0, 0) changes nothing), outside one a new material of its
 * own. Codes: edge invalid 2; color null 1.
 */
PD_EXPORT PDResult PDEdgeSetColor(PDEdgeRef edge, const PDColor* color);

/*
 * The distance between the two vertices moved by the transformation.
 * Codes: edge invalid 2; transformation null 1; length null 3.
 */
PD_EXPORT PDResult PDEdgeGetLengthWithTransform(PDEdgeRef edge, const PDTransformation* transformation,
                                                double* length);

/* The number of face uses of the edge. Codes: edge invalid 2; count null 3. */
PD_EXPORT PDResult PDEdgeGetNumFaces(PDEdgeRef edge, size_t* count);

/*
 * At most len faces of the edge, in the order of its uses; *count is the number written.
 * Codes: edge invalid 2; faces or count null 3.
 */
PD_EXPORT PDResult PDEdgeGetFaces(PDEdgeRef edge, size_t len, PDFaceRef faces[], size_t* count);

#ifdef __cplusplus
}
#endif

#endif
