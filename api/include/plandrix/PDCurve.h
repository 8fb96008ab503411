#ifndef PLANDRIX_PDCURVE_H
#define PLANDRIX_PDCURVE_H
/*
 * Curves: a chain of edges the model treats as one line (a polyline drawn in one go); an arc
 * curve (PDArcCurve.h) is a curve that also carries the circular arc its edges follow. A
 * PDCurveRef names the curve itself and may name an arc curve; the conversions to and from
 * entities are in PDEntityKinds.h. A curve made here belongs to no container until one takes its
 * edges.
 *
 * No function opens an undo operation or takes a lock. The vertices a join leaves without edges
 * and the edges of a release go at once, or into the undo operation the caller has open. Codes are listed in check order; nothing changes or is written when
 * a call fails unless the function says otherwise. Every function reports a failure inside the
 * library as 11.
 */

#include "PDTypes.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum PDCurveType { PDCurveType_Plain = 0, PDCurveType_Arc = 1 } PDCurveType;

/*
 * A curve over free edges that run head to tail in the order and direction given: each edge
 * must start where the one before ends (within 0.001). Ends that only coincide are joined onto
 * one vertex, and a chain whose last edge ends where the first starts is closed.
 * Codes: curve null 3; *curve not invalid 5; edges null 1; the first edge invalid 2; count 0 8;
 * a later edge invalid 2; an edge of a face, one that does not continue the chain, or one given
 * twice 6.
 */
PD_EXPORT PDResult PDCurveCreateWithEdges(PDCurveRef* curve, const PDEdgeRef edges[], size_t count);

/* Codes: curve invalid 2; type null 3. */
PD_EXPORT PDResult PDCurveGetType(PDCurveRef curve, PDCurveType* type);

/* The number of edges that belong to the curve. Codes: curve invalid 2; count null 3. */
PD_EXPORT PDResult PDCurveGetNumEdges(PDCurveRef curve, size_t* count);

/*
 * At most len edges in chain order; the slots after them up to len are set to the invalid
 * reference. *count is the number written. Codes: curve invalid 2; edges or count null 3.
 */
PD_EXPORT PDResult PDCurveGetEdges(PDCurveRef curve, size_t len, PDEdgeRef edges[], size_t* count);

/*
 * Erases the curve's edges with it (their vertices go with them) and sets *curve to the invalid
 * reference. A curve whose edges a container holds is refused and left as it is.
 * Codes: curve null 1; *curve invalid or held 2.
 */
PD_EXPORT PDResult PDCurveRelease(PDCurveRef* curve);

#ifdef __cplusplus
}
#endif

#endif
