#ifndef PLANDRIX_PDSECTIONPLANE_H
#define PLANDRIX_PDSECTIONPLANE_H
/*
 * Section planes: planes that cut the view of the component holding them; a component has at
 * most one active section plane. A section plane has a plane (unit normal a, b, c and offset d
 * of a*x + b*y + c*z + d = 0), a name and a symbol of at most three UTF-16 units. A section plane
 * made here belongs to the caller until an entities container adds it to a model. The
 * conversions PDSectionPlaneToEntity, PDSectionPlaneFromEntity, PDSectionPlaneToDrawingElement
 * and PDSectionPlaneFromDrawingElement are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is written or changed when a call fails. Every
 * function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new section plane into *plane: the plane z = 0 (normal (0, 0, 1), offset 0), empty name and
 * symbol.
 * Codes: plane null 3; *plane already valid 5.
 */
PD_EXPORT PDResult PDSectionPlaneCreate(PDSectionPlaneRef* plane);

/*
 * Erases a section plane that no container holds; *plane becomes the invalid reference. With an
 * undo operation of the caller open the erase is recorded in it.
 * Codes: plane null 1; *plane invalid 2; the section plane belongs to a container 2 (it stays
 * there).
 */
PD_EXPORT PDResult PDSectionPlaneRelease(PDSectionPlaneRef* plane);

/* The plane. Codes: section plane invalid 2; out null 3. */
PD_EXPORT PDResult PDSectionPlaneGetPlane(PDSectionPlaneRef plane, PDPlane3D* value);

/*
 * Sets the plane, normalised as PDPlane3DSetWithCoefficients does. A plane equal to the current
 * one within 0.001 (the same orientation) changes nothing; any other marks the section plane
 * changed and drops its cached cut. No undo operation is opened.
 * Codes: value null 1; section plane invalid 2 (in this order).
 */
PD_EXPORT PDResult PDSectionPlaneSetPlane(PDSectionPlaneRef plane, const PDPlane3D* value);

/* The name or the symbol into the caller's string.
 * Codes: section plane invalid 2; string null 3; *string invalid 4. */
PD_EXPORT PDResult PDSectionPlaneGetName(PDSectionPlaneRef plane, PDStringRef* name);
PD_EXPORT PDResult PDSectionPlaneGetSymbol(PDSectionPlaneRef plane, PDStringRef* symbol);

/*
 * Sets the name from UTF-8 text (ill-formed text is the empty name), as one undo step of the
 * section plane's model (operation 45; calls in a row merge); an unchanged name marks nothing.
 * Codes: section plane invalid 2; name null 1.
 */
PD_EXPORT PDResult PDSectionPlaneSetName(PDSectionPlaneRef plane, const char* name);

/*
 * Sets the symbol from UTF-8 text, as PDSectionPlaneSetName does. A symbol of four UTF-16 units or
 * more is refused and the previous symbol stays.
 * Codes: section plane invalid 2; symbol null 1; symbol longer than three units 2.
 */
PD_EXPORT PDResult PDSectionPlaneSetSymbol(PDSectionPlaneRef plane, const char* symbol);

/*
 * True when the section plane's parent is a component whose active section plane it is; false
 * for a section plane outside any component.
 * Codes: section plane invalid 2; out null 3.
 */
PD_EXPORT PDResult PDSectionPlaneIsActive(PDSectionPlaneRef plane, bool* active);

#ifdef __cplusplus
}
#endif

#endif
