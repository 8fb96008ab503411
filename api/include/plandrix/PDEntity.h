#ifndef PLANDRIX_PDENTITY_H
#define PLANDRIX_PDENTITY_H
/*
 * What every entity answers: its ids, its model and container, its attribute dictionaries (the
 * type is PDEntityGetType of PDEntityKinds.h). And entity lists: a list of entity references the caller makes and releases (the entities are not
 * owned), filled by PDEntitiesEntityListFill, and a forward iterator over one list. An iterator
 * points into its list: it stays valid while that list is neither filled again nor released, and
 * must be attached again with PDEntityListBegin after a fill.
 *
 * Codes are listed in check order; every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The entity id (process-wide, never stored). Codes: entity invalid 2; id null 3. */
PD_EXPORT PDResult PDEntityGetID(PDEntityRef entity, int32_t* id);
/* The persistent id as stored; 0 for none. Codes: entity invalid 2; pid null 3. */
PD_EXPORT PDResult PDEntityGetPersistentID(PDEntityRef entity, int64_t* pid);
/* The model that owns the entity. Codes: entity invalid 2; model null 3; in no model 9. */
PD_EXPORT PDResult PDEntityGetModel(PDEntityRef entity, PDModelRef* model);
/* The container of the nearest enclosing component. Codes: entity invalid 2; null 3; none 9. */
PD_EXPORT PDResult PDEntityGetParentEntities(PDEntityRef entity, PDEntitiesRef* entities);
/*
 * The number of attributes the entity carries, of every kind (a face's texture coordinates count).
 * Codes: entity invalid 2; count null 3.
 */
PD_EXPORT PDResult PDEntityGetNumAttributeDictionaries(PDEntityRef entity, size_t* count);
/*
 * The entity's attribute dictionaries in their order, at most len of them from the start of the
 * array; other kinds of attribute are passed over. 0 also for none.
 * Codes: entity invalid 2; array or count null 3.
 */
PD_EXPORT PDResult PDEntityGetAttributeDictionaries(PDEntityRef entity, size_t len,
                                                    PDAttributeDictionaryRef dictionaries[], size_t* count);
/*
 * The dictionary of that name (UTF-8), made and added, inside an undo operation, when the entity
 * has none. Codes: entity invalid 2; name null 1; dictionary null 3.
 */
PD_EXPORT PDResult PDEntityGetAttributeDictionary(PDEntityRef entity, const char* name,
                                                  PDAttributeDictionaryRef* dictionary);
/*
 * Adds an existing dictionary to the entity. Codes: entity or dictionary invalid 2; a dictionary
 * with an empty name 18; the entity holds a dictionary of that name already 15.
 */
PD_EXPORT PDResult PDEntityAddAttributeDictionary(PDEntityRef entity, PDAttributeDictionaryRef dictionary);

/* An empty list into *list. Codes: list null 3; *list already valid 5. */
PD_EXPORT PDResult PDEntityListCreate(PDEntityListRef* list);
/* Frees the list; *list becomes invalid. Codes: list null 1; *list invalid 2. */
PD_EXPORT PDResult PDEntityListRelease(PDEntityListRef* list);
/* The number of entries. Codes: list invalid 2; size null 3. */
PD_EXPORT PDResult PDEntityListSize(PDEntityListRef list, size_t* size);
/*
 * Attaches an existing iterator to the list's first entry; it is in range when the list is not
 * empty. Codes: list invalid 2; iterator null 3; *iterator invalid 4.
 */
PD_EXPORT PDResult PDEntityListBegin(PDEntityListRef list, PDEntityListIteratorRef* iterator);

/* A new iterator attached to no list (out of range) into *iterator. Codes: null 3; valid 5. */
PD_EXPORT PDResult PDEntityListIteratorCreate(PDEntityListIteratorRef* iterator);
/* Frees the iterator; *iterator becomes invalid. Codes: null 1; *iterator invalid 2. */
PD_EXPORT PDResult PDEntityListIteratorRelease(PDEntityListIteratorRef* iterator);
/* The entity at the position. Codes: iterator invalid 2; entity null 3; out of range 9 with *entity null. */
PD_EXPORT PDResult PDEntityListIteratorGetEntity(PDEntityListIteratorRef iterator, PDEntityRef* entity);
/* Whether the position holds an entity. Codes: iterator invalid 2; in_range null 3. */
PD_EXPORT PDResult PDEntityListIteratorIsInRange(PDEntityListIteratorRef iterator, bool* in_range);
/*
 * Advances by one entry; running off the end puts the iterator out of range for good.
 * Codes: iterator invalid 2; out of range afterwards 8.
 */
PD_EXPORT PDResult PDEntityListIteratorNext(PDEntityListIteratorRef iterator);

#ifdef __cplusplus
}
#endif

#endif
