#ifndef PLANDRIX_PDARCCURVE_H
#define PLANDRIX_PDARCCURVE_H
/*
 * Arc curves: a curve whose edges follow a circular arc or a full circle, with the arc's centre,
 * axes, radius and angles. A PDArcCurveRef names the arc curve itself; it is also a curve
 * (PDArcCurveToCurve, PDCurve.h). The conversions are in PDEntityKinds.h. An arc curve made here
 * belongs to no container until one takes its edges.
 *
 * No function opens an undo operation or takes a lock. Codes are listed in check order; nothing
 * changes or is written when a call fails. Every function reports a failure inside the library
 * as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An arc about the centre from the start point counter-clockwise about the normal to the
 * direction of the end point (a full circle when start and end coincide), made of num_edges
 * new edges between num_edges + 1 new vertices. The last vertex lies on the circle at the arc's
 * end angle: it is not moved onto the end point, and a full circle's last vertex is not its
 * first.
 * Codes: arc null 3; *arc not invalid 5; centre, start, end or normal null 1; the centre on the
 * start or end point, a zero normal, a normal along the start direction or an end direction out
 * of the arc's plane 18; fewer than one edge 8.
 */
PD_EXPORT PDResult PDArcCurveCreate(PDArcCurveRef* arc, const PDPoint3D* center, const PDPoint3D* start,
                                    const PDPoint3D* end, const PDVector3D* normal, int32_t num_edges);

/* The centre and the points at the start and end angles. Codes: arc invalid 2; point null 3. */
PD_EXPORT PDResult PDArcCurveGetCenter(PDArcCurveRef arc, PDPoint3D* point);
PD_EXPORT PDResult PDArcCurveGetStartPoint(PDArcCurveRef arc, PDPoint3D* point);
PD_EXPORT PDResult PDArcCurveGetEndPoint(PDArcCurveRef arc, PDPoint3D* point);

/* The axes, each as long as the radius, and the unit normal. Codes: arc invalid 2; vector null 3. */
PD_EXPORT PDResult PDArcCurveGetXAxis(PDArcCurveRef arc, PDVector3D* axis);
PD_EXPORT PDResult PDArcCurveGetYAxis(PDArcCurveRef arc, PDVector3D* axis);
PD_EXPORT PDResult PDArcCurveGetNormal(PDArcCurveRef arc, PDVector3D* normal);

/* The radius (inches) and the angles (radians). Codes: arc invalid 2; out null 3. */
PD_EXPORT PDResult PDArcCurveGetRadius(PDArcCurveRef arc, double* radius);
PD_EXPORT PDResult PDArcCurveGetStartAngle(PDArcCurveRef arc, double* angle);
PD_EXPORT PDResult PDArcCurveGetEndAngle(PDArcCurveRef arc, double* angle);

/*
 * True when both angles lie within 1e-6 of 0 or the arc spans a whole turn within 1e-6.
 * Codes: arc invalid 2; full null 3.
 */
PD_EXPORT PDResult PDArcCurveGetIsFullCircle(PDArcCurveRef arc, bool* full);

/* As PDCurveRelease. Codes: arc null 1; *arc invalid or held 2. */
PD_EXPORT PDResult PDArcCurveRelease(PDArcCurveRef* arc);

#ifdef __cplusplus
}
#endif

#endif
