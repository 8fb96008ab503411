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

/* --- information objects of an instance ------------------------------------------------------ */

/*
 * The classification information of the instance's definition (PDClassifications.h): one entry
 * per applied schema type. A valid *info is overwritten.
 * Codes in check order: instance invalid 2; info null 3; the definition carries no
 * "AppliedSchemaTypes" dictionary 9; failure 11.
 */
PD_EXPORT PDResult PDComponentInstanceCreateClassificationInfo(PDComponentInstanceRef instance,
                                                               PDClassificationInfoRef* info);

/*
 * The dynamic-component information of the instance (PDDynamicComponentInfo.h): its parameters
 * from the definition's "dynamic_attributes" dictionary, with the instance's own values first.
 * Codes in check order: instance invalid 2; info null 3; *info valid 5; the definition carries
 * no "dynamic_attributes" dictionary (one on the instance alone does not count) 9; failure 11.
 */
PD_EXPORT PDResult PDComponentInstanceCreateDCInfo(PDComponentInstanceRef instance, PDDynamicComponentInfoRef* info);

#ifdef __cplusplus
}
#endif

#endif
