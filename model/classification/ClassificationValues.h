#pragma once
// The classification of a drawing element as the model stores it: dictionaries of typed values
// built from a schema type, their removal, the value-kind names and the text form of an
// attribute path.

#include "UString.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class CAttributeNamed;
class CDrawingElement;
class CModelContext;
class CSchema;
class CSchemaAttribute;
class CSchemaType;

namespace apihelpers {

// The stored dictionaries do not have the shape applying a type gives them.
class CorruptClassificationAttribute : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request concerns a shape that is not served.
class ClassificationNotImplemented : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new value has the wrong kind of typed value.
class InvalidClassificationValueType : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new value is none of the allowed options.
class InvalidClassificationValueOption : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace apihelpers

// Resolved types nest this deep at most; deeper ones become a choice of their name.
inline constexpr int32_t kClassificationNestingLimit = 4;

inline constexpr char16_t kAppliedSchemaTypesName[] = u"AppliedSchemaTypes";

// Classifies the element by the type (null: the schema's default type), replacing an earlier
// type of the same schema. Posts "Classification Changed" and the component change when asked.
void ApplySchemaTypeToElement(CDrawingElement* element, CSchema* schema, CSchemaType* type, bool notify);
// Removes the schema's classification (only when `type` is the applied one, if given).
bool RemoveSchemaFromElement(CDrawingElement* element, CSchema* schema, CSchemaType* type);
// "AppliedSchemaTypes" of the element; null when it has none.
CAttributeNamed* GetAppliedSchemaTypes(const CDrawingElement* element);
// Builds the dictionary of one schema attribute (and of its nested types) inside the parent.
void AddClassificationAttributeDictionary(CAttributeNamed* parent, const CSchemaAttribute* attribute, int32_t depth);
// The typed-value kind an "attribute_type" text names; throws CorruptClassificationAttribute for
// any other text.
int32_t ClassificationKindFromName(const kestor::utils::kestor_ustring& text);

// "schema:type/attribute/nested" with the reserved characters escaped.
kestor::utils::kestor_ustring FormatClassificationAttributePath(const std::vector<kestor::utils::kestor_ustring>& components);
void ParseClassificationAttributePath(const kestor::utils::kestor_ustring& text,
                                      std::vector<kestor::utils::kestor_ustring>& components);

// These work on the active model's schema manager and do nothing without one.
void ApplyAllSchemasToElement(CDrawingElement* element);
void ApplySchemaTypeByName(CDrawingElement* element, const kestor::utils::kestor_ustring& schemaName,
                           const kestor::utils::kestor_ustring& typeName, bool notify);
bool RemoveSchemaFromElementByName(CDrawingElement* element, const kestor::utils::kestor_ustring& schemaName,
                                   const kestor::utils::kestor_ustring& typeName);
void RemoveAllClassifications(CDrawingElement* element);
// The schema's classification taken off the definition of every instance in the model's root.
void RemoveSchemaFromInstances(const kestor::utils::kestor_ustring& schemaName, CModelContext* model);
