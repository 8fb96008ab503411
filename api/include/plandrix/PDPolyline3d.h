#ifndef PLANDRIX_PDPOLYLINE3D_H
#define PLANDRIX_PDPOLYLINE3D_H
/*
 * 3D polylines: open chains of points drawn as connected segments, apart from the edges and
 * faces. Points are kept in the order added, never merged or checked. A polyline made here
 * belongs to the caller until an entities container adds it to a model. The conversions
 * PDPolyline3dToEntity, PDPolyline3dFromEntity, PDPolyline3dToDrawingElement and
 * PDPolyline3dFromDrawingElement are in PDEntityKinds.h.
 *
 * Codes are listed in check order. None opens an undo operation or takes the lock. Every
 * function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new polyline without points into *polyline. Unlike the other creating functions this one
 * does not refuse a valid *polyline: it is overwritten, and the object it named is not released.
 * Codes: polyline null 3.
 */
PD_EXPORT PDResult PDPolyline3dCreate(PDPolyline3dRef* polyline);

/*
 * Destroys a polyline that no container holds; *polyline becomes the invalid reference. Nothing
 * is recorded for undo.
 * Codes: polyline null 1; *polyline invalid 2; the polyline belongs to a container 2 (it stays
 * there).
 */
PD_EXPORT PDResult PDPolyline3dRelease(PDPolyline3dRef* polyline);

/*
 * Appends points[0] to points[count - 1] in order. A failure part way (11) keeps the points
 * appended before it.
 * Codes: polyline invalid 2; points null 1.
 */
PD_EXPORT PDResult PDPolyline3dAddPoints(PDPolyline3dRef polyline, size_t count, const PDPoint3D points[]);

/* The number of points. Codes: polyline invalid 2; count null 3. */
PD_EXPORT PDResult PDPolyline3dGetNumPoints(PDPolyline3dRef polyline, size_t* count);

/*
 * Copies the first min(len, number of points) points in order into points[] and that number
 * into *count; a len of 0 writes no point and a count of 0.
 * Codes: polyline invalid 2; points null 3; count null 3.
 */
PD_EXPORT PDResult PDPolyline3dGetPoints(PDPolyline3dRef polyline, size_t len, PDPoint3D points[], size_t* count);

#ifdef __cplusplus
}
#endif

#endif
