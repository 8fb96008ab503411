#ifndef PLANDRIX_PDTYPEDVALUE_H
#define PLANDRIX_PDTYPEDVALUE_H
/*
 * Typed values: one value of one of twelve kinds, the currency of attribute dictionaries,
 * options and keyed settings. A typed value belongs to the caller from PDTypedValueCreate until
 * PDTypedValueRelease.
 *
 * Nothing is converted between kinds: each getter answers only for its own kind and gives 9
 * (PD_ERROR_NO_DATA) for every other, the output untouched; a Byte is not an Int32 and an Int16
 * is not an Int32. Getters check the value (2), then the output (3), then the kind (9), and never
 * change the value. Each setter replaces the kind and the content; a setter that fails leaves the
 * value as it was.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kind PDTypedValueGetType reports. */
typedef enum PDTypedValueType {
  PDTypedValueType_Empty = 0,
  PDTypedValueType_Byte = 1,
  PDTypedValueType_Int16 = 2,
  PDTypedValueType_Int32 = 3,
  PDTypedValueType_Float = 4,
  PDTypedValueType_Double = 5,
  PDTypedValueType_Bool = 6,
  PDTypedValueType_Color = 7,
  PDTypedValueType_Time = 8,
  PDTypedValueType_String = 9,
  PDTypedValueType_Vector3D = 10, /* a point, a vector or a unit vector */
  PDTypedValueType_Array = 11
} PDTypedValueType;

/* --- creation and release ---------------------------------------------------------------------- */

/* A new empty value. Codes: value null 3; *value valid 5; out of memory 11. */
PD_EXPORT PDResult PDTypedValueCreate(PDTypedValueRef* value);

/* Releases the content, deletes the value and makes *value invalid. Codes: value null 1; *value invalid 2. */
PD_EXPORT PDResult PDTypedValueRelease(PDTypedValueRef* value);

/* --- getters ---------------------------------------------------------------------------------- */

/*
 * The kind; values the library reads from files and does not offer here (transformations, kinds
 * it does not know) report Empty. Codes: value invalid 2; type null 3. Never 9.
 */
PD_EXPORT PDResult PDTypedValueGetType(PDTypedValueRef value, PDTypedValueType* type);

/* Codes of each: value invalid 2; output null 3; another kind 9. */
PD_EXPORT PDResult PDTypedValueGetBool(PDTypedValueRef value, bool* out);
PD_EXPORT PDResult PDTypedValueGetByte(PDTypedValueRef value, char* out);
PD_EXPORT PDResult PDTypedValueGetInt16(PDTypedValueRef value, int16_t* out);
PD_EXPORT PDResult PDTypedValueGetInt32(PDTypedValueRef value, int32_t* out);
PD_EXPORT PDResult PDTypedValueGetFloat(PDTypedValueRef value, float* out);
PD_EXPORT PDResult PDTypedValueGetDouble(PDTypedValueRef value, double* out);
PD_EXPORT PDResult PDTypedValueGetColor(PDTypedValueRef value, PDColor* out);
/* Seconds since 1970. */
PD_EXPORT PDResult PDTypedValueGetTime(PDTypedValueRef value, int64_t* out);
/*
 * The three stored coordinates of a point, a vector or a unit vector. A value read from a file
 * whose coordinates are missing gives 9.
 */
PD_EXPORT PDResult PDTypedValueGetVector3d(PDTypedValueRef value, PDVector3D* out);

/*
 * Replaces the content of the caller's string *out by the text ("NULL" for a string value read
 * from a file without its text). Codes: value invalid 2; out null 3; *out invalid 4; another kind 9.
 */
PD_EXPORT PDResult PDTypedValueGetString(PDTypedValueRef value, PDStringRef* out);

/* The number of items of an array. Codes: value invalid 2; count null 3; another kind 9. */
PD_EXPORT PDResult PDTypedValueGetNumArrayItems(PDTypedValueRef value, size_t* count);

/*
 * Writes references to the first K = min(capacity, items) items into items and sets *count to K.
 * The references name the items inside the array: they belong to the array, stay valid only while
 * the array value is neither changed nor released, and must be treated as read-only: never pass
 * them to PDTypedValueRelease or to a setter.
 * Codes: value invalid 2; items null 3; count null 3; another kind 9.
 */
PD_EXPORT PDResult PDTypedValueGetArrayItems(PDTypedValueRef value, size_t capacity, PDTypedValueRef items[],
                                             size_t* count);

/* --- setters ---------------------------------------------------------------------------------- */

/* Codes of each: value invalid 2; for a pointer argument, null 1; out of memory 11. */
PD_EXPORT PDResult PDTypedValueSetBool(PDTypedValueRef value, bool in);
PD_EXPORT PDResult PDTypedValueSetByte(PDTypedValueRef value, char in);
PD_EXPORT PDResult PDTypedValueSetInt16(PDTypedValueRef value, int16_t in);
PD_EXPORT PDResult PDTypedValueSetInt32(PDTypedValueRef value, int32_t in);
PD_EXPORT PDResult PDTypedValueSetFloat(PDTypedValueRef value, float in);
PD_EXPORT PDResult PDTypedValueSetDouble(PDTypedValueRef value, double in);
PD_EXPORT PDResult PDTypedValueSetTime(PDTypedValueRef value, int64_t in);
PD_EXPORT PDResult PDTypedValueSetColor(PDTypedValueRef value, const PDColor* in);
/* The UTF-8 text; ill-formed UTF-8 stores the empty text. */
PD_EXPORT PDResult PDTypedValueSetString(PDTypedValueRef value, const char* in);
/* A vector, the coordinates as passed. */
PD_EXPORT PDResult PDTypedValueSetVector3d(PDTypedValueRef value, const PDVector3D* in);
/* A unit vector: divided by its length; one shorter than 1e-10 stores (0, 0, 0). */
PD_EXPORT PDResult PDTypedValueSetUnitVector3d(PDTypedValueRef value, const PDVector3D* in);

/*
 * An array of copies of the valid entries of values[0 .. count), in order; invalid entries are
 * skipped. The copies share what the entries hold but not the entries themselves: the caller's
 * values stay the caller's, and setting one of them later does not change the array. values may
 * include the value itself. Codes: value invalid 2; values null 1; out of memory 11.
 */
PD_EXPORT PDResult PDTypedValueSetArrayItems(PDTypedValueRef value, size_t count, const PDTypedValueRef values[]);

#ifdef __cplusplus
}
#endif

#endif
