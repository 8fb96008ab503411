#ifndef PLANDRIX_PDPREFERENCES_H
#define PLANDRIX_PDPREFERENCES_H
/*
 * Application preferences: booleans, integers, doubles and texts, each addressed by a section
 * and a key (NUL-terminated UTF-8; ill-formed UTF-8 becomes the empty text). Sections and keys
 * compare without regard to ASCII case. None of these touches a model or takes a lock.
 *
 * The store is the file $PLANDRIX_PREFERENCES_FILE, else $XDG_CONFIG_HOME/plandrix/preferences.ini
 * (XDG_CONFIG_HOME defaulting to ~/.config). A read of a missing file, section or key, or of a
 * value that does not parse as the kind asked for (integers decimal, doubles with a "." whatever
 * the locale, bools "true"/"false" or 1/0), gives the default and 0. A write rewrites the file at
 * once, so that a process started afterwards reads the value; texts come back exactly as written,
 * line breaks and edge blanks included.
 */

#include "PDTypes.h"

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* *value = the stored bool, or defaultValue. Codes: section or key null 1; value null 3; failure 11. */
PD_EXPORT PDResult PDPreferencesReadBool(const char* section, const char* key, bool defaultValue, bool* value);

/* *value = the stored integer, or defaultValue. Codes as PDPreferencesReadBool. */
PD_EXPORT PDResult PDPreferencesReadInteger(const char* section, const char* key, int defaultValue, int* value);

/* *value = the stored double, or defaultValue. Codes as PDPreferencesReadBool. */
PD_EXPORT PDResult PDPreferencesReadDouble(const char* section, const char* key, double defaultValue,
                                           double* value);

/*
 * The string's content becomes the stored text, or defaultValue.
 * Codes: section, key or defaultValue null 1; value null 3; *value invalid 4; failure 11.
 */
PD_EXPORT PDResult PDPreferencesReadString(const char* section, const char* key, const char* defaultValue,
                                           PDStringRef* value);

/*
 * Stores the value and rewrites the file. Codes: section or key null 1; the file could not be
 * written (the value stored before stays) 2; failure 11.
 */
PD_EXPORT PDResult PDPreferencesWriteBool(const char* section, const char* key, bool value);

/* As PDPreferencesWriteBool. */
PD_EXPORT PDResult PDPreferencesWriteInteger(const char* section, const char* key, int value);

/* As PDPreferencesWriteBool; the double is kept in the shortest form that reads back exactly. */
PD_EXPORT PDResult PDPreferencesWriteDouble(const char* section, const char* key, double value);

/* As PDPreferencesWriteBool. Codes: section, key or value null 1; not written 2; failure 11. */
PD_EXPORT PDResult PDPreferencesWriteString(const char* section, const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif
