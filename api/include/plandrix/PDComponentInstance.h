#ifndef PLANDRIX_PDCOMPONENTINSTANCE_H
#define PLANDRIX_PDCOMPONENTINSTANCE_H
/*
 * Component instances: placements of a component definition with a transformation, a name, a
 * GUID and a lock flag. Groups are instances too (PDGroup.h) and are released here. The
 * conversions PDComponentInstanceToEntity, PDComponentInstanceFromEntity (which accepts groups),
 * PDComponentInstanceToDrawingElement and PDComponentInstanceFromDrawingElement (which does not)
 * are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing changes or is written when a call fails unless the
 * function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The definition placed; the invalid reference for an image without one.
 * Codes: instance invalid 2; definition null 3.
 */
PD_EXPORT PDResult PDComponentInstanceGetDefinition(PDComponentInstanceRef instance,
                                                    PDComponentDefinitionRef* definition);

/* The name into the caller's string. Codes: instance invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDComponentInstanceGetName(PDComponentInstanceRef instance, PDStringRef* name);

/*
 * Sets the name without its leading and trailing blanks, as one undo step of the instance's
 * model (operation 49; calls in a row merge). An unchanged name marks nothing.
 * Codes: name null 1; instance invalid 2.
 */
PD_EXPORT PDResult PDComponentInstanceSetName(PDComponentInstanceRef instance, const char* name);

/* The GUID as 22 characters of the compact 64-letter form.
 * Codes: instance invalid 2; guid null 3; *guid invalid 4. */
PD_EXPORT PDResult PDComponentInstanceGetGuid(PDComponentInstanceRef instance, PDStringRef* guid);

/*
 * Sets the GUID from the whole text: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hexadecimal digits
 * (with or without braces) or one of the two compact forms of 22 and 20 characters. The instance
 * is not marked as changed and no undo operation is opened.
 * Codes: guid null 1; instance invalid 2; a text of any other form 2 (the GUID stays).
 */
PD_EXPORT PDResult PDComponentInstanceSetGuid(PDComponentInstanceRef instance, const char* guid);

/* The placement transformation. Codes: instance invalid 2; transform null 3. */
PD_EXPORT PDResult PDComponentInstanceGetTransform(PDComponentInstanceRef instance, PDTransformation* transform);

/*
 * Replaces the placement transformation, as one undo step of the instance's model (operation 35;
 * calls in a row merge). Codes: transform null 1; instance invalid 2.
 */
PD_EXPORT PDResult PDComponentInstanceSetTransform(PDComponentInstanceRef instance, const PDTransformation* transform);

/* The lock flag. Codes: instance invalid 2; out null 3. */
PD_EXPORT PDResult PDComponentInstanceIsLocked(PDComponentInstanceRef instance, bool* is_locked);

/* Sets or clears the lock flag; no undo operation is opened. Codes: instance invalid 2. */
PD_EXPORT PDResult PDComponentInstanceSetLocked(PDComponentInstanceRef instance, bool lock);

/*
 * The volume enclosed by the definition's closed solid as placed, then carried by transform
 * when one is given; always positive or 0.
 * Codes: instance invalid 2; volume null 3; the definition's content is no closed solid 9.
 */
PD_EXPORT PDResult PDComponentInstanceComputeVolume(PDComponentInstanceRef instance, const PDTransformation* transform,
                                                    double* volume);

/*
 * The entities attached to the instance (glued to it), and the ones it is attached to.
 * Codes: instance invalid 2; count null 3.
 */
PD_EXPORT PDResult PDComponentInstanceGetNumAttachedInstances(PDComponentInstanceRef instance, size_t* count);
PD_EXPORT PDResult PDComponentInstanceGetNumAttachedToDrawingElements(PDComponentInstanceRef instance, size_t* count);

/*
 * The first len of those lists, in the order of the enclosing components, innermost first;
 * *count the number written, entries after it left alone. In the attached-instances list an
 * entity that is no instance, group or image is written as the invalid reference.
 * Codes: instance invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDComponentInstanceGetAttachedInstances(PDComponentInstanceRef instance, size_t len,
                                                           PDComponentInstanceRef instances[], size_t* count);
PD_EXPORT PDResult PDComponentInstanceGetAttachedToDrawingElements(PDComponentInstanceRef instance, size_t len,
                                                                   PDDrawingElementRef elements[], size_t* count);

/*
 * Writes the instance's definition as a model file of its own, at the path (UTF-8), with ".plm"
 * added unless the file name already ends in ".plm" (any case). First the definition takes this
 * placement's coordinates: its entities move by the placement and every placement of it is
 * changed so that each placed copy stays where it was; this placement becomes the identity. That
 * change stays, also when the write fails. The file holds the content with the definitions,
 * materials and layers it uses from the active model, else from the definition's own model
 * (active for the call); a definition that came from a file gets a new GUID. The file is written
 * beside the target and renamed over it, missing folders are made. After a successful write the
 * definition's source path is the written path and its time stamp the file's. Undo recording is
 * off for the call; the active model is as before afterwards.
 * Codes: instance invalid 2; path null 1; empty path, no definition or no model for it, or the
 * file not written 7.
 */
PD_EXPORT PDResult PDComponentInstanceSaveAs(PDComponentInstanceRef instance, const char* path);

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
