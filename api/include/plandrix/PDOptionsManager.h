#ifndef PLANDRIX_PDOPTIONSMANAGER_H
#define PLANDRIX_PDOPTIONSMANAGER_H
/*
 * The options of a model: its options manager lists named providers ("NamedOptions",
 * "PageOptions", "SlideshowOptions", "UnitsOptions", in that order), and each provider reads and
 * writes its options by key as typed values. "NamedOptions" keeps any key; the others have fixed
 * keys, listed by PDOptionsProviderGetKeys.
 *
 * None of these functions takes a lock or opens an undo operation. Codes are listed in check
 * order; nothing is written when a call fails unless the function says otherwise. Every function
 * reports a failure inside the library as 11.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number of providers. Codes: manager invalid 2; count null 3. */
PD_EXPORT PDResult PDOptionsManagerGetNumOptionsProviders(PDOptionsManagerRef manager, size_t* count);

/*
 * Writes the names of the first K = min(len, providers) providers, in the manager's order, into
 * names[0] to names[K - 1] and K into *count; the strings from names[K] on are left as they were.
 * Every one of the first len strings must be valid; none is written otherwise.
 * Codes: manager invalid 2; names null 3; count null 3; an invalid string among the first len 4.
 */
PD_EXPORT PDResult PDOptionsManagerGetOptionsProviderNames(PDOptionsManagerRef manager, size_t len,
                                                           PDStringRef names[], size_t* count);

/*
 * The provider of exactly that name (case matters).
 * Codes: manager invalid 2; name null 1; provider null 3; no provider of that name 9.
 */
PD_EXPORT PDResult PDOptionsManagerGetOptionsProviderByName(PDOptionsManagerRef manager, const char* name,
                                                            PDOptionsProviderRef* provider);

/* The provider's name. Codes: provider invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDOptionsProviderGetName(PDOptionsProviderRef provider, PDStringRef* name);

/* The number of keys. Codes: provider invalid 2; count null 3. */
PD_EXPORT PDResult PDOptionsProviderGetNumKeys(PDOptionsProviderRef provider, size_t* count);

/*
 * As PDOptionsManagerGetOptionsProviderNames, with the provider's keys in the provider's order
 * ("NamedOptions": the keys' UTF-8 byte order).
 * Codes: provider invalid 2; keys null 3; count null 3; an invalid string among the first len 4.
 */
PD_EXPORT PDResult PDOptionsProviderGetKeys(PDOptionsProviderRef provider, size_t len, PDStringRef keys[],
                                            size_t* count);

/*
 * Empties the caller's typed value, then gives it the provider's value for the key. A key the
 * provider does not have leaves it empty and gives 9.
 * Codes: provider invalid 2; key null 1; value null 3; *value invalid 4; no value 9.
 */
PD_EXPORT PDResult PDOptionsProviderGetValue(PDOptionsProviderRef provider, const char* key, PDTypedValueRef* value);

/*
 * Sets the option; the provider posts its change notification. "NamedOptions" stores any key
 * and removes a key given an empty value; the other providers convert the value to the key's
 * type.
 * Codes: provider invalid 2; key null 1; value invalid 2; refused (a key the provider does not
 * have, or a value that does not convert to the key's type) 9, nothing changed.
 */
PD_EXPORT PDResult PDOptionsProviderSetValue(PDOptionsProviderRef provider, const char* key, PDTypedValueRef value);

#ifdef __cplusplus
}
#endif

#endif
