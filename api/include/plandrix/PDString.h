#ifndef PLANDRIX_PDSTRING_H
#define PLANDRIX_PDSTRING_H
/*
 * Interface strings: text leaves the library only through them. A string holds UTF-16 units;
 * it belongs to the caller from PDStringCreate... until PDStringRelease.
 *
 * UTF-8 input (here and in every function that takes a const char* text) ends at its first zero
 * byte and is validated whole: ill-formed or truncated UTF-8 becomes the empty text, and the
 * call still succeeds (compare the lengths to detect it). Encoded surrogates (ED A0 80 ...) are
 * accepted as lone units. UTF-8 output encodes a surrogate pair as one 4-byte sequence and every
 * other unit, a lone surrogate too, by its value.
 */

#include "PDTypes.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new empty string. Codes: string null 3; *string valid 5; out of memory 11. */
PD_EXPORT PDResult PDStringCreate(PDStringRef* string);

/* A new string from UTF-8. Codes: text null 1; string null 3; *string valid 5; failure 11. */
PD_EXPORT PDResult PDStringCreateFromUTF8(PDStringRef* string, const char* text);

/*
 * A new string holding the units up to the first zero unit, as they are.
 * Codes: text null 1; string null 3; *string valid 5; failure 11.
 */
PD_EXPORT PDResult PDStringCreateFromUTF16(PDStringRef* string, const uint16_t* text);

/* Deletes the string and makes *string invalid. Codes: string null 1; *string invalid 2. */
PD_EXPORT PDResult PDStringRelease(PDStringRef* string);

/* The bytes of the UTF-8 form, without a terminator. Codes: string invalid 2; length null 3. */
PD_EXPORT PDResult PDStringGetUTF8Length(PDStringRef string, size_t* length);

/* The UTF-16 units, without a terminator. Codes: string invalid 2; length null 3. */
PD_EXPORT PDResult PDStringGetUTF16Length(PDStringRef string, size_t* length);

/*
 * Copies the first K = min(capacity, length) bytes of the UTF-8 form into buffer and sets
 * *count to K. When K < capacity the rest of the buffer is zero-filled, so the text is
 * terminated; a buffer exactly as long as the text gets it unterminated, a shorter one its first
 * bytes (possibly cut inside a sequence). Pass PDStringGetUTF8Length + 1 for a terminated text.
 * Codes: string invalid 2; buffer null 3; count null 3; failure 11.
 */
PD_EXPORT PDResult PDStringGetUTF8(PDStringRef string, size_t capacity, char* buffer, size_t* count);

/* As PDStringGetUTF8, in UTF-16 units. */
PD_EXPORT PDResult PDStringGetUTF16(PDStringRef string, size_t capacity, uint16_t* buffer, size_t* count);

/* Replaces the content by the UTF-8 text. Codes: string invalid 2; text null 1; failure 11. */
PD_EXPORT PDResult PDStringSetUTF8(PDStringRef string, const char* text);

/* Replaces the content by the units up to the first zero unit. Codes as PDStringSetUTF8. */
PD_EXPORT PDResult PDStringSetUTF16(PDStringRef string, const uint16_t* text);

/*
 * *result = -1, 0 or 1: unit by unit as unsigned 16-bit numbers, a proper prefix before the
 * longer string; no case folding, no locale. Codes: a or b invalid 2; result null 3.
 */
PD_EXPORT PDResult PDStringCompare(PDStringRef a, PDStringRef b, int* result);

/*
 * Remove leading or trailing white space: U+0009 to U+000D, U+0020, U+1680, U+2000 to U+2006,
 * U+2008 to U+200A, U+2028, U+2029, U+205F and U+3000, whatever the process locale.
 * Codes: string invalid 2; failure 11.
 */
PD_EXPORT PDResult PDStringTrimLeft(PDStringRef string);
PD_EXPORT PDResult PDStringTrimRight(PDStringRef string);

#ifdef __cplusplus
}
#endif

#endif
