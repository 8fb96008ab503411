#ifndef PLANDRIX_PDCLASSIFICATIONS_H
#define PLANDRIX_PDCLASSIFICATIONS_H
/*
 * Classifications: the schemas a model keeps (PDModelGetClassifications), loaded from ".xsd"
 * files or classification packages, their types found by name, and the classification
 * information of a component instance (PDComponentInstanceCreateClassificationInfo): one entry
 * per schema type applied to the instance's definition, each the root of a tree of attribute
 * records with values and path texts.
 *
 * Path texts: the names of a record's path, ":" after the first (the schema name) and "/" before
 * each later one ("schema:type/attribute/nested"). Inside a name "|" is written "||", and
 * "\", "/", ":", "(", ")", "<", ">", "," are written "|0" to "|7"; the controls U+0000 to U+001F,
 * U+007F and U+0080 to U+009F are written "|u" and four upper-case hexadecimal digits.
 *
 * The information is a copy: it stays as it was when the model changes, and belongs to the
 * caller until PDClassificationInfoRelease. Attribute references name records inside it and
 * are valid until it is released.
 *
 * Codes are listed in check order. Every function reports a failure inside the library as 11;
 * an index at or past the count gives 8. No function opens an undo operation.
 */

#include "PDTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Loads a schema from the file (".xsd" by its extension, anything else as a package) into the
 * model's schemas. Paths are UTF-8.
 * Codes: classifications invalid 2; path null 1; the file is missing, cannot be read or is no
 * schema, or a schema of that name is loaded already 6.
 */
PD_EXPORT PDResult PDClassificationsLoadSchema(PDClassificationsRef classifications, const char* path);

/*
 * The loaded schema of that name (case-sensitive).
 * Codes: classifications invalid 2; name null 1; schema null 3; *schema valid 5; no schema of
 * that name 2 (*schema untouched).
 */
PD_EXPORT PDResult PDClassificationsGetSchema(PDClassificationsRef classifications, const char* name,
                                              PDSchemaRef* schema);

/*
 * The type of that name in the schema, else in the schemas it imports. A valid *type is
 * overwritten.
 * Codes: schema invalid 2; name null 1; type null 3; no type of that name 2.
 */
PD_EXPORT PDResult PDSchemaGetSchemaType(PDSchemaRef schema, const char* name, PDSchemaTypeRef* type);

/* Frees the information with all its records. Codes: info null 1; *info invalid 2. */
PD_EXPORT PDResult PDClassificationInfoRelease(PDClassificationInfoRef* info);

/* The number of entries (applied schema types). Codes: info invalid 2; count null 3. */
PD_EXPORT PDResult PDClassificationInfoGetNumSchemas(PDClassificationInfoRef info, size_t* count);

/*
 * The schema name of the entry at the index.
 * Codes: info invalid 2; name null 3; *name invalid 4; index out of range 8.
 */
PD_EXPORT PDResult PDClassificationInfoGetSchemaName(PDClassificationInfoRef info, size_t index, PDStringRef* name);

/*
 * The schema type name of the entry at the index (without its namespace).
 * Codes: info invalid 2; type null 3; *type invalid 4; index out of range 8.
 */
PD_EXPORT PDResult PDClassificationInfoGetSchemaType(PDClassificationInfoRef info, size_t index, PDStringRef* type);

/*
 * The entry at the index as an attribute record: its path is the schema and type names, its
 * value empty, its children the type's attributes.
 * Codes: info invalid 2; attribute null 3; index out of range 8.
 */
PD_EXPORT PDResult PDClassificationInfoGetSchemaAttribute(PDClassificationInfoRef info, size_t index,
                                                          PDClassificationAttributeRef* attribute);

/*
 * The record a path text names: the first entry of that schema and type name, then its children
 * along the remaining names. A path of fewer than two names, or one that names nothing, gives
 * the invalid reference and 0.
 * Codes: info invalid or path null 2; attribute null 3.
 */
PD_EXPORT PDResult PDClassificationInfoGetSchemaAttributeByPath(PDClassificationInfoRef info, const char* path,
                                                                PDClassificationAttributeRef* attribute);

/* The record's value (empty for an entry) into the caller's typed value. Codes: attribute invalid 2; value null 3; *value invalid 4. */
PD_EXPORT PDResult PDClassificationAttributeGetValue(PDClassificationAttributeRef attribute, PDTypedValueRef* value);

/* The record's path as path text. Codes: attribute invalid 2; path null 3; *path invalid 4. */
PD_EXPORT PDResult PDClassificationAttributeGetPath(PDClassificationAttributeRef attribute, PDStringRef* path);

/* The number of child records. Codes: attribute invalid 2; count null 3. */
PD_EXPORT PDResult PDClassificationAttributeGetNumChildren(PDClassificationAttributeRef attribute, size_t* count);

/* The child record at the index. Codes: attribute invalid 2; child null 3; index out of range 8. */
PD_EXPORT PDResult PDClassificationAttributeGetChild(PDClassificationAttributeRef attribute, size_t index,
                                                     PDClassificationAttributeRef* child);

#ifdef __cplusplus
}
#endif

#endif
