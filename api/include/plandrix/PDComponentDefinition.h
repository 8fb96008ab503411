#ifndef PLANDRIX_PDCOMPONENTDEFINITION_H
#define PLANDRIX_PDCOMPONENTDEFINITION_H
/*
 * Component definitions: named containers of entities that instances place in a model, with a
 * GUID, a description, a source path (empty for a definition made in the model), a time stamp,
 * an insertion point, a behaviour and the list of their placements. A definition made by
 * PDComponentDefinitionCreate belongs to the caller until a model takes it
 * (PDModelAddComponentDefinitions); the definitions a model holds are the model's. The
 * definition's entities are reached through PDComponentDefinitionGetEntities. The conversions
 * PDComponentDefinitionToEntity, PDComponentDefinitionFromEntity,
 * PDComponentDefinitionToDrawingElement and PDComponentDefinitionFromDrawingElement are in
 * PDEntityKinds.h; the From functions accept a model's root component too.
 *
 * A reference that names a model's root component rather than a definition is taken by
 * PDComponentDefinitionGetEntities, PDComponentDefinitionOrientFacesConsistently and
 * PDComponentDefinitionApplySchemaType; every other function refuses it with 2.
 *
 * Codes are listed in check order; nothing changes or is written when a call fails unless the
 * function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * How the placements of a definition behave.
 * snap: 0 the placements do not glue to faces; 1 to 4 they glue, with the snap types 0 to 3.
 * no_scale_mask: the scale directions not offered, a 32-bit mask (read sign-extended, stored as
 * its low 32 bits).
 */
typedef struct PDComponentBehavior {
  int32_t snap;
  bool cuts_opening;
  bool faces_camera;
  bool shadows_face_sun;
  size_t no_scale_mask;
} PDComponentBehavior;

/*
 * A new definition of components, named "Component" made unique against the definitions of the
 * active model in the form "Component#1", "Component#2" ... (names taken in any letter case are
 * skipped); without an active model the name stays "Component". It has a new GUID, the current
 * time and an empty thumbnail, and belongs to no model. Runs inside undo operation 92 of the
 * current undo manager. Codes: definition null 3; *definition not invalid 5.
 */
PD_EXPORT PDResult PDComponentDefinitionCreate(PDComponentDefinitionRef* definition);

/*
 * Erases the definition; *definition becomes the invalid reference. A definition that a
 * model's definition list holds leaves the list, and every placement of it in a component is
 * erased with it. A definition of no list is erased with its placements in components; a
 * placement that lies in no component is kept and no longer places a definition. Runs inside
 * undo operation 92 of the definition's model (of the current undo manager for a definition of
 * no model).
 * Codes: definition null 1; *definition invalid 2.
 */
PD_EXPORT PDResult PDComponentDefinitionRelease(PDComponentDefinitionRef* definition);

/*
 * A new placement of the definition (an image for an image definition) with the identity
 * transformation, in the definition's list of placements but in no entities container: add it
 * to one or release it with PDComponentInstanceRelease. An *instance that already holds a
 * reference is overwritten. Runs inside undo operation 10 of the current undo manager.
 * Codes: definition invalid 2; instance null 3; a group definition 6 (nothing is made).
 */
PD_EXPORT PDResult PDComponentDefinitionCreateInstance(PDComponentDefinitionRef definition,
                                                       PDComponentInstanceRef* instance);

/* The name, the description or the source path into the caller's string.
 * Codes: definition invalid 2; string null 3; *string invalid 4. */
PD_EXPORT PDResult PDComponentDefinitionGetName(PDComponentDefinitionRef definition, PDStringRef* name);
PD_EXPORT PDResult PDComponentDefinitionGetDescription(PDComponentDefinitionRef definition, PDStringRef* description);
PD_EXPORT PDResult PDComponentDefinitionGetPath(PDComponentDefinitionRef definition, PDStringRef* path);

/*
 * Sets the name as given (no uniqueness check) or the description, as one undo step of the
 * definition's model (operation 45; calls in a row merge). An unchanged text marks nothing.
 * Codes: definition invalid 2; text null 1.
 */
PD_EXPORT PDResult PDComponentDefinitionSetName(PDComponentDefinitionRef definition, const char* name);
PD_EXPORT PDResult PDComponentDefinitionSetDescription(PDComponentDefinitionRef definition, const char* description);

/* The GUID as 22 characters of the compact 64-letter form.
 * Codes: definition invalid 2; guid null 3; *guid invalid 4. */
PD_EXPORT PDResult PDComponentDefinitionGetGuid(PDComponentDefinitionRef definition, PDStringRef* guid);

/* True when the definition has no source path. Codes: definition invalid 2; out null 3. */
PD_EXPORT PDResult PDComponentDefinitionIsInternal(PDComponentDefinitionRef definition, bool* is_internal);

/*
 * The time stamp in local time, in the nine int members of the caller's structure (tm_sec to
 * tm_isdst); other members are left alone. Codes: definition invalid 2; time null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetLoadTime(PDComponentDefinitionRef definition, struct tm* time);

/*
 * 0 for a definition of components, 1 for a group's definition. For an image's definition the
 * value is left as it was and the result is 0. Codes: definition invalid 2; type null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetType(PDComponentDefinitionRef definition, int* type);

/* The definition's entities container: the same address. Codes: definition invalid 2; out null 3. */
PD_EXPORT PDResult PDComponentDefinitionGetEntities(PDComponentDefinitionRef definition, PDEntitiesRef* entities);

/* The insertion point. Codes: definition invalid 2; point null 3. */
PD_EXPORT PDResult PDComponentDefinitionGetInsertPoint(PDComponentDefinitionRef definition, PDPoint3D* point);

/*
 * Sets the insertion point; z becomes 0 when the placements glue to faces. A point within 0.001
 * of the current one changes nothing. No undo operation is opened.
 * Codes: definition invalid 2; point null 1.
 */
PD_EXPORT PDResult PDComponentDefinitionSetInsertPoint(PDComponentDefinitionRef definition, const PDPoint3D* point);

/*
 * Makes the axes the definition's own coordinate system: its entities are carried from the
 * axes' frame into the definition's coordinates, and every placement's transformation is
 * changed so that each placed copy stays where it was in its model. The insertion point becomes
 * the origin and the definition is marked as having changed axes. No undo operation is opened.
 * Codes: definition invalid 2; axes invalid 2.
 */
PD_EXPORT PDResult PDComponentDefinitionSetAxes(PDComponentDefinitionRef definition, PDAxesRef axes);

/*
 * The behaviour. snap is left as it was for a gluing snap type outside 0 to 3.
 * Codes: definition invalid 2; behavior null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetBehavior(PDComponentDefinitionRef definition, PDComponentBehavior* behavior);

/*
 * Sets the behaviour: snap 0 stops gluing, 1 to 4 glue with snap type 0 to 3, and any other
 * value makes the placements glue with the snap type they had. No undo operation is opened.
 * Codes: definition invalid 2; behavior null 1.
 */
PD_EXPORT PDResult PDComponentDefinitionSetBehavior(PDComponentDefinitionRef definition,
                                                    const PDComponentBehavior* behavior);

/* The number of placements in the definition's list. Codes: definition invalid 2; count null 3. */
PD_EXPORT PDResult PDComponentDefinitionGetNumInstances(PDComponentDefinitionRef definition, size_t* count);

/*
 * How often the definition appears in its model: a placement in the model's root counts 1, a
 * placement inside another definition counts as often as that definition appears, a placement in
 * no component 0. Codes: definition invalid 2; count null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetNumUsedInstances(PDComponentDefinitionRef definition, size_t* count);

/*
 * Up to len placements in list order; the entries after the last one written up to len are set
 * to the invalid reference; *count the number written.
 * Codes: definition invalid 2; instances or count null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetInstances(PDComponentDefinitionRef definition, size_t len,
                                                     PDComponentInstanceRef instances[], size_t* count);

/*
 * The number of opening faces of a definition whose placements cut openings; 0 for any other.
 * Codes: definition invalid 2; count null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetNumOpenings(PDComponentDefinitionRef definition, size_t* count);

/*
 * One new opening (PDLoop.h) per opening face, up to len, each with the positions of that
 * face's vertices in its vertex order; *count the number made. The caller releases each with
 * PDOpeningRelease. Entries after the last one written are left alone.
 * Codes: definition invalid 2; openings or count null 3.
 */
PD_EXPORT PDResult PDComponentDefinitionGetOpenings(PDComponentDefinitionRef definition, size_t len,
                                                    PDOpeningRef openings[], size_t* count);

/*
 * Turns the faces of the definition, and of the definitions placed in it, so that each connected
 * group of faces agrees with its first face. Codes: definition invalid 2.
 */
PD_EXPORT PDResult PDComponentDefinitionOrientFacesConsistently(PDComponentDefinitionRef definition);

/*
 * Classifies the definition by a type of a schema, replacing a type of the same schema applied
 * before. Codes: definition, schema or type invalid 2.
 */
PD_EXPORT PDResult PDComponentDefinitionApplySchemaType(PDComponentDefinitionRef definition, PDSchemaRef schema,
                                                        PDSchemaTypeRef schema_type);

#ifdef __cplusplus
}
#endif

#endif
