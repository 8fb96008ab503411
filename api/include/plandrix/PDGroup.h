#ifndef PLANDRIX_PDGROUP_H
#define PLANDRIX_PDGROUP_H
/*
 * Groups: instances whose definition is their own (a definition of type 1). They behave as the
 * component instances of PDComponentInstance.h, with the same codes; a group is released with
 * PDComponentInstanceRelease after PDGroupToComponentInstance. The conversions PDGroupToEntity,
 * PDGroupFromEntity, PDGroupToDrawingElement, PDGroupFromDrawingElement,
 * PDGroupToComponentInstance and PDGroupFromComponentInstance are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing changes or is written when a call fails. Every
 * function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new group with a new definition of its own named "Group" with the description "Group"
 * (neither translated nor made unique). Neither belongs to a model or a container yet. Runs
 * inside undo operation 32 of the current undo manager.
 * Codes: group null 3; *group not invalid 5.
 */
PD_EXPORT PDResult PDGroupCreate(PDGroupRef* group);

/*
 * The group's definition, and the same address as the group's entities container.
 * Codes: group invalid 2; out null 3.
 */
PD_EXPORT PDResult PDGroupGetDefinition(PDGroupRef group, PDComponentDefinitionRef* definition);
PD_EXPORT PDResult PDGroupGetEntities(PDGroupRef group, PDEntitiesRef* entities);

/* As PDComponentInstanceGetName and PDComponentInstanceSetName (operation 49). */
PD_EXPORT PDResult PDGroupGetName(PDGroupRef group, PDStringRef* name);
PD_EXPORT PDResult PDGroupSetName(PDGroupRef group, const char* name);

/* As PDComponentInstanceGetGuid and PDComponentInstanceSetGuid. */
PD_EXPORT PDResult PDGroupGetGuid(PDGroupRef group, PDStringRef* guid);
PD_EXPORT PDResult PDGroupSetGuid(PDGroupRef group, const char* guid);

/* As PDComponentInstanceGetTransform and PDComponentInstanceSetTransform (operation 35). */
PD_EXPORT PDResult PDGroupGetTransform(PDGroupRef group, PDTransformation* transform);
PD_EXPORT PDResult PDGroupSetTransform(PDGroupRef group, const PDTransformation* transform);

#ifdef __cplusplus
}
#endif

#endif
