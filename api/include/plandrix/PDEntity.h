#ifndef PLANDRIX_PDENTITY_H
#define PLANDRIX_PDENTITY_H
/*
 * Entity lists: a list of entity references the caller makes and releases (the entities are not
 * owned), filled by PDEntitiesEntityListFill, and a forward iterator over one list. An iterator
 * points into its list: it stays valid while that list is neither filled again nor released, and
 * must be attached again with PDEntityListBegin after a fill.
 *
 * Codes are listed in check order; every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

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
