#ifndef PLANDRIX_PDDIMENSIONLINEAR_H
#define PLANDRIX_PDDIMENSIONLINEAR_H
/*
 * Linear dimensions: the distance between two ends along the X axis of the dimension's plane
 * (given by its normal), drawn as a line at an offset. Each end is a free point or a point of an
 * entity reached through an instance path, as a text's point is (PDTextSetPoint). A dimension
 * whose two ends are reached through the same placements lives in the definition they lead to,
 * its ends local to it; any other dimension with an end in a model lives in that model's root
 * component. Setting an end may move the dimension there. What all dimensions share is in
 * PDDimension.h; PDDimensionLinearToDimension and PDDimensionLinearFromDimension are in
 * PDEntityKinds.h.
 *
 * Position: x is the horizontal place of the text (negative: at the start, 0: in the middle,
 * positive: at the end), y the offset of the dimension line from the measured points.
 * Alignment (read only): 0 along the two ends, 1 along the Y axis, 2 along the X axis.
 * Horizontal alignment: 0 centred, 1 left (position x -1), 2 right (position x 1).
 * Vertical alignment of the text to the dimension line: 0, 1 or 2.
 *
 * Codes are listed in check order; nothing is changed when a call fails. Every function reports
 * a failure inside the library as 11. No function opens an undo operation.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new linear dimension from its start and then its end, each a point, a path or both (as
 * PDDimensionLinearSetStartPoint). It may join the model of a path's leaf; it belongs to the
 * caller until then. On a failure no dimension is left behind.
 * Codes: dimension null 3; *dimension already valid 5; then those of the two ends.
 */
PD_EXPORT PDResult PDDimensionLinearCreate(PDDimensionLinearRef* dimension, const PDPoint3D* start_point,
                                           PDInstancePathRef start_path, const PDPoint3D* end_point,
                                           PDInstancePathRef end_path);

/*
 * Deletes the dimension from the component that holds it (a free one is erased); *dimension
 * becomes the invalid reference. With an undo operation of the caller open it is recorded there.
 * Codes: dimension null 1; *dimension invalid 2.
 */
PD_EXPORT PDResult PDDimensionLinearRelease(PDDimensionLinearRef* dimension);

/*
 * An end: its point, and into *path the placements it is reached through (those of the
 * dimension's definition for a local end) with the entity it is attached to. An invalid *path is
 * first filled with a new path, which the caller then owns and releases.
 * Codes: dimension invalid 2; point or path null 3.
 */
PD_EXPORT PDResult PDDimensionLinearGetStartPoint(PDDimensionLinearRef dimension, PDPoint3D* point,
                                                  PDInstancePathRef* path);
PD_EXPORT PDResult PDDimensionLinearGetEndPoint(PDDimensionLinearRef dimension, PDPoint3D* point,
                                                PDInstancePathRef* path);

/*
 * Sets an end: with a path, on the path's leaf as PDTextSetPoint attaches a text; without one, a
 * free point.
 * Codes: dimension invalid 2; no path and point null 1; the path is not valid 18; no point can be
 * attached to the leaf 6; the leaf belongs to another model than the dimension 17.
 */
PD_EXPORT PDResult PDDimensionLinearSetStartPoint(PDDimensionLinearRef dimension, const PDPoint3D* point,
                                                  PDInstancePathRef path);
PD_EXPORT PDResult PDDimensionLinearSetEndPoint(PDDimensionLinearRef dimension, const PDPoint3D* point,
                                                PDInstancePathRef path);

/* The normal and the X axis. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionLinearGetNormal(PDDimensionLinearRef dimension, PDVector3D* normal);
PD_EXPORT PDResult PDDimensionLinearGetXAxis(PDDimensionLinearRef dimension, PDVector3D* x_axis);

/*
 * Set as unit vectors; one within 0.001 of the current one changes nothing.
 * Codes: vector null 1; dimension invalid 2 (in this order).
 */
PD_EXPORT PDResult PDDimensionLinearSetNormal(PDDimensionLinearRef dimension, const PDVector3D* normal);
PD_EXPORT PDResult PDDimensionLinearSetXAxis(PDDimensionLinearRef dimension, const PDVector3D* x_axis);

/* The position. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionLinearGetPosition(PDDimensionLinearRef dimension, PDPoint2D* position);

/* Sets the position. Codes: position null 1; dimension invalid 2 (in this order). */
PD_EXPORT PDResult PDDimensionLinearSetPosition(PDDimensionLinearRef dimension, const PDPoint2D* position);

/* The alignment. Codes: dimension invalid 2; out null 3; a stored value of no alignment 8. */
PD_EXPORT PDResult PDDimensionLinearGetAlignment(PDDimensionLinearRef dimension, int* alignment);

/* The horizontal alignment, from the sign of position x. Codes: dimension invalid 2; out null 3. */
PD_EXPORT PDResult PDDimensionLinearGetHorizontalAlignment(PDDimensionLinearRef dimension, int* alignment);

/* Sets position x to 0, -1 or 1. Codes: dimension invalid 2; another value 8 (nothing set). */
PD_EXPORT PDResult PDDimensionLinearSetHorizontalAlignment(PDDimensionLinearRef dimension, int alignment);

/* The vertical alignment. Codes: dimension invalid 2; out null 3; a stored value of none 8. */
PD_EXPORT PDResult PDDimensionLinearGetVerticalAlignment(PDDimensionLinearRef dimension, int* alignment);

/* Sets the vertical alignment. Codes: dimension invalid 2; another value 8 (nothing set). */
PD_EXPORT PDResult PDDimensionLinearSetVerticalAlignment(PDDimensionLinearRef dimension, int alignment);

/*
 * Where the text stands: from the start S, the offset direction P (the normal crossed with the
 * frame's X axis X) times position y, plus X times the measured length (E - S) . X times 0.5 for
 * position x 0, 1 for a positive and 0 for a negative one.
 * Codes: dimension invalid 2; out null 3.
 */
PD_EXPORT PDResult PDDimensionLinearGetTextPosition(PDDimensionLinearRef dimension, PDPoint3D* position);

#ifdef __cplusplus
}
#endif

#endif
