#ifndef PLANDRIX_PDATTRIBUTEDICTIONARY_H
#define PLANDRIX_PDATTRIBUTEDICTIONARY_H
/*
 * Attribute dictionaries: a named map from text keys to typed values that any entity can carry.
 * Keys are case-sensitive and kept in the order of their UTF-16 code units ("A" < "B" < "a").
 * A dictionary made here belongs to the caller until the entity family attaches it to an entity;
 * a dictionary obtained from an entity or a model is the attached one itself.
 * PDAttributeDictionaryToEntity and PDAttributeDictionaryFromEntity are in PDEntityKinds.h.
 *
 * Codes are listed in check order; nothing is written when a call fails unless the function
 * says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new free dictionary of that name, without keys, into *dictionary.
 * Codes: dictionary null 3; *dictionary already valid 5; name null 1.
 */
PD_EXPORT PDResult PDAttributeDictionaryCreate(PDAttributeDictionaryRef* dictionary, const char* name);

/*
 * Lets go of the dictionary. An attached dictionary leaves its entity (an entity left with no
 * dictionary keeps no attribute container) and is erased unless something else still holds it;
 * a free one is erased at once. *dictionary becomes the invalid reference.
 * Codes: dictionary null 1; *dictionary invalid 2.
 */
PD_EXPORT PDResult PDAttributeDictionaryRelease(PDAttributeDictionaryRef* dictionary);

/* The dictionary's name into the caller's string. Codes: dictionary invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDAttributeDictionaryGetName(PDAttributeDictionaryRef dictionary, PDStringRef* name);

/* The number of keys. Codes: dictionary invalid 2; count null 3. */
PD_EXPORT PDResult PDAttributeDictionaryGetNumKeys(PDAttributeDictionaryRef dictionary, size_t* count);

/*
 * Writes the first K = min(len, keys held) keys, in key order, into keys[0] to keys[K - 1] and K
 * into *count; the strings from keys[K] on are left as they were. Every one of the first len
 * strings must be valid; none is written otherwise.
 * Codes: dictionary invalid 2; keys null 3; count null 3; an invalid string among the first len
 * 4; len at least 1 and the dictionary has no key 9, with *count set to 0.
 */
PD_EXPORT PDResult PDAttributeDictionaryGetKeys(PDAttributeDictionaryRef dictionary, size_t len, PDStringRef keys[],
                                                size_t* count);

/*
 * Empties the caller's typed value, then gives it the value stored under the key (its content
 * shared, not copied). A key that is absent, or holds an empty value, leaves it empty and gives 9.
 * Codes: dictionary invalid 2; key null 1; value null 3; *value invalid 4; nothing stored 9.
 */
PD_EXPORT PDResult PDAttributeDictionaryGetValue(PDAttributeDictionaryRef dictionary, const char* key,
                                                 PDTypedValueRef* value);

/*
 * Stores a copy of the value under the key, adding the key when new, as one undo step of the
 * dictionary's model (operation 45; calls in a row merge). An empty value is stored as such and
 * then reads as absent; no key is ever removed. Later changes of the caller's value do not reach
 * the stored copy.
 * Codes: dictionary invalid 2; key null 1; value invalid 2.
 */
PD_EXPORT PDResult PDAttributeDictionarySetValue(PDAttributeDictionaryRef dictionary, const char* key,
                                                 PDTypedValueRef value);

#ifdef __cplusplus
}
#endif

#endif
