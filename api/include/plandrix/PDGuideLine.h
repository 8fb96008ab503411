#ifndef PLANDRIX_PDGUIDELINE_H
#define PLANDRIX_PDGUIDELINE_H
/*
 * Guide lines: construction lines that a model keeps beside its geometry, finite (from one point
 * to another) or infinite (through a point in a direction, unbounded both ways). A guide line
 * made here belongs to the caller until an entities container adds it to a model. The
 * conversions PDGuideLineToEntity, PDGuideLineFromEntity, PDGuideLineToDrawingElement and
 * PDGuideLineFromDrawingElement are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is written when a call fails. None opens an undo
 * operation or takes the lock. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new finite guide line, the segment from start to end (equal points give a guide of length
 * 0), into *guide.
 * Codes: guide null 3; *guide already valid 5; start null 1; end null 1.
 */
PD_EXPORT PDResult PDGuideLineCreateFinite(PDGuideLineRef* guide, const PDPoint3D* start, const PDPoint3D* end);

/*
 * A new infinite guide line through the point, along the unit direction from the point to
 * point + direction (a direction shorter than 1e-10 gives (0, 0, 0)), into *guide.
 * Codes: guide null 3; *guide already valid 5; point null 1; direction null 1.
 */
PD_EXPORT PDResult PDGuideLineCreateInfinite(PDGuideLineRef* guide, const PDPoint3D* point,
                                             const PDVector3D* direction);

/*
 * The line's origin; for a line unbounded at both ends its unit direction and infinite true,
 * else the vector from the origin to the end point (for a finite guide: end minus start, as long
 * as the guide) and infinite false.
 * Codes: guide invalid 2; point null 3; direction null 3; infinite null 3.
 */
PD_EXPORT PDResult PDGuideLineGetData(PDGuideLineRef guide, PDPoint3D* point, PDVector3D* direction, bool* infinite);

/*
 * Erases a guide line that no container holds; *guide becomes the invalid reference. With an
 * undo operation of the caller open the erase is recorded in it.
 * Codes: guide null 1; *guide invalid 2; the guide belongs to a container 2 (it stays there).
 */
PD_EXPORT PDResult PDGuideLineRelease(PDGuideLineRef* guide);

#ifdef __cplusplus
}
#endif

#endif
