#ifndef PLANDRIX_PDGUIDEPOINT_H
#define PLANDRIX_PDGUIDEPOINT_H
/*
 * Guide points: construction points that a model keeps beside its geometry, each at a position
 * and optionally drawn as a line from a second position. A guide point made here belongs to the
 * caller until an entities container adds it to a model. The conversions PDGuidePointToEntity,
 * PDGuidePointFromEntity, PDGuidePointToDrawingElement and PDGuidePointFromDrawingElement are in
 * PDEntityKinds.h.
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
 * A new guide point at the position, with from-position (0, 0, 0) and not drawn as a line, into
 * *guide.
 * Codes: guide null 3; *guide already valid 5; position null 1.
 */
PD_EXPORT PDResult PDGuidePointCreate(PDGuidePointRef* guide, const PDPoint3D* position);

/* The position, the from-position, and whether the point is drawn as a line from the
 * from-position. Codes: guide invalid 2; out null 3. */
PD_EXPORT PDResult PDGuidePointGetPosition(PDGuidePointRef guide, PDPoint3D* position);
PD_EXPORT PDResult PDGuidePointGetFromPosition(PDGuidePointRef guide, PDPoint3D* from_position);
PD_EXPORT PDResult PDGuidePointGetDisplayAsLine(PDGuidePointRef guide, bool* display_as_line);

/*
 * Erases a guide point that no container holds; *guide becomes the invalid reference. With an
 * undo operation of the caller open the erase is recorded in it.
 * Codes: guide null 1; *guide invalid 2; the guide belongs to a container 2 (it stays there).
 */
PD_EXPORT PDResult PDGuidePointRelease(PDGuidePointRef* guide);

#ifdef __cplusplus
}
#endif

#endif
