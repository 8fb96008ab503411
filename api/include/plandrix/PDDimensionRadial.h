#ifndef PLANDRIX_PDDIMENSIONRADIAL_H
#define PLANDRIX_PDDIMENSIONRADIAL_H
/*
 * Radial dimensions: the radius or the diameter of an arc or circle (an arc curve reached through
 * an instance path), with a leader from a break point to the circle. The dimension lives in the
 * component the path leads to. The leader distance is the break point's distance from the centre
 * as a multiple of the radius, or, negative, minus its distance beyond the circle. What all
 * dimensions share is in PDDimension.h; PDDimensionRadialToDimension and
 * PDDimensionRadialFromDimension are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is changed when a call fails. Every function reports
 * a failure inside the library as 11. No function opens an undo operation.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new radial dimension on the arc curve at the path's leaf, with the leader distance 1.5: on a
 * full circle it shows the diameter, on a partial arc the radius with the leader halfway along the
 * arc. It joins the model of the arc; on a failure no dimension is left behind.
 * Codes: dimension null 3; *dimension already valid 5; path invalid 2; the path's leaf belongs to
 * another model 17; the path is not valid 18; the leaf is no arc curve 6.
 */
PD_EXPORT PDResult PDDimensionRadialCreate(PDDimensionRadialRef* dimension, PDInstancePathRef path);

/*
 * Deletes the dimension from the component that holds it (a free one is erased); *dimension
 * becomes the invalid reference. Codes: dimension null 1; *dimension invalid 2.
 */
PD_EXPORT PDResult PDDimensionRadialRelease(PDDimensionRadialRef* dimension);

/*
 * Into *path: the placement of the dimension's definition when it lives in one, then the arc
 * curve as the leaf. An invalid *path is first filled with a new path, which the caller then owns.
 * Codes: dimension invalid 2; path null 3.
 */
PD_EXPORT PDResult PDDimensionRadialGetCurveInstancePath(PDDimensionRadialRef dimension, PDInstancePathRef* path);

/*
 * Puts the dimension on the arc curve at the path's leaf, as PDDimensionRadialCreate does.
 * Codes: path invalid 2; dimension invalid 2; another model 17; the path is not valid 18; no arc
 * curve 6.
 */
PD_EXPORT PDResult PDDimensionRadialSetCurveInstancePath(PDDimensionRadialRef dimension, PDInstancePathRef path);

/* Whether the diameter is shown. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionRadialGetDiameter(PDDimensionRadialRef dimension, bool* is_diameter);
PD_EXPORT PDResult PDDimensionRadialSetDiameter(PDDimensionRadialRef dimension, bool is_diameter);

/*
 * The break point, the point where the leader meets the circle and the opposite point of the
 * circle, in the coordinates of the component that holds the arc.
 * Codes: dimension invalid 2; points null 3.
 */
PD_EXPORT PDResult PDDimensionRadialGetLeaderPoints(PDDimensionRadialRef dimension, PDPoint3D points[3]);

/* The break point. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionRadialGetLeaderBreakPoint(PDDimensionRadialRef dimension, PDPoint3D* point);

/*
 * Moves the break point: the leader turns to the point's angle on the circle, and the leader
 * distance becomes the point's distance from the centre divided by the radius, or, when that is 1
 * or more, minus its distance beyond the circle.
 * Codes: point null 1; dimension invalid 2 (in this order); an arc without extent (radius 0) 8.
 */
PD_EXPORT PDResult PDDimensionRadialSetLeaderBreakPoint(PDDimensionRadialRef dimension, const PDPoint3D* point);

#ifdef __cplusplus
}
#endif

#endif
