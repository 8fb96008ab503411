#ifndef PLANDRIX_PDCOMPONENTINSTANCE_H
#define PLANDRIX_PDCOMPONENTINSTANCE_H
/* Component instances. */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Erases the instance: it leaves its parent's entities and its definition's placements, as one
 * undo step of its model. *instance becomes the invalid reference.
 * Codes in check order: instance null 1; *instance invalid 2; failure 11.
 */
PD_EXPORT PDResult PDComponentInstanceRelease(PDComponentInstanceRef* instance);

#ifdef __cplusplus
}
#endif

#endif
