#pragma once
// A self-contained copy of the classifications of an instance's definition, for callers that
// must not hold the model's dictionaries, and reading or setting one classification value by
// its attribute path.

#include "TypedValue.h"
#include "UString.h"

#include <memory>
#include <vector>

class CAttributeNamed;
class CComponentInstance;
class CDrawingElement;

struct ClassificationAttribute {
  ClassificationAttribute() = default;
  ClassificationAttribute(const ClassificationAttribute&) = delete;
  ClassificationAttribute& operator=(const ClassificationAttribute&) = delete;
  virtual ~ClassificationAttribute() = default;

  std::vector<kestor::utils::kestor_ustring> path;
  kestor::utils::kestor_ustring name;
  kestor::utils::CTypedValue value;
  bool isHidden = false;
  std::vector<std::unique_ptr<ClassificationAttribute>> children;
};

// The record of one applied schema: path (schema name, local type name), no value.
struct ClassificationSchemaAttribute : ClassificationAttribute {
  kestor::utils::kestor_ustring schemaName;
  kestor::utils::kestor_ustring schemaType;
};

// Copies only: stays valid when the model changes or goes.
struct ClassificationInfo {
  std::vector<std::unique_ptr<ClassificationSchemaAttribute>> schemas;
};

// Fills an empty info from the instance's definition (nothing without one or unclassified).
void BuildClassificationInfo(const CComponentInstance* instance, ClassificationInfo& info);
// Appends a record for each nested dictionary except choices (and what lies below them).
void CollectClassificationAttributes(ClassificationAttribute& record, const CAttributeNamed& dictionary);
ClassificationAttribute* FindClassificationAttributeByPath(const ClassificationInfo& info,
                                                           const std::vector<kestor::utils::kestor_ustring>& components);
ClassificationAttribute* ResolveClassificationAttributePath(ClassificationAttribute& record,
                                                            const std::vector<kestor::utils::kestor_ustring>& components,
                                                            std::size_t index);
// Frees the info and every record it holds.
void ReleaseClassificationInfo(ClassificationInfo* info);

// The dictionary an attribute path (schema, local type, at least one attribute) names; null
// when any part is missing.
CAttributeNamed* FindClassificationDictionary(const CDrawingElement* element,
                                              const std::vector<kestor::utils::kestor_ustring>& components);
// The applied schema's dictionary when its "SchemaType" holds a string.
CAttributeNamed* FindSchemaDictionary(const CDrawingElement* element, const kestor::utils::kestor_ustring& schemaName);
bool IsChoiceAttribute(const CAttributeNamed& dictionary);
// Whether the value has the kind the dictionary's "attribute_type" names; an enumeration takes a
// string. Throws CorruptClassificationAttribute on a damaged "attribute_type".
bool CheckClassificationValueType(const CAttributeNamed& dictionary, const kestor::utils::CTypedValue& value);
// Whether a choice or enumeration value is one of the "options"; true for other attributes.
bool CheckClassificationValueOption(const CAttributeNamed& dictionary, const kestor::utils::CTypedValue& value);

// True when the stored value is not empty.
bool GetClassificationValue(const CDrawingElement* element, const std::vector<kestor::utils::kestor_ustring>& components,
                            kestor::utils::CTypedValue& value);
bool GetInstanceClassificationValue(const CComponentInstance* instance,
                                    const std::vector<kestor::utils::kestor_ustring>& components,
                                    kestor::utils::CTypedValue& value);
// False for a missing dictionary or one without a value; throws the apihelpers exceptions for a
// choice, a value of the wrong kind or one outside the options.
bool SetClassificationValue(CDrawingElement* element, const std::vector<kestor::utils::kestor_ustring>& components,
                            const kestor::utils::CTypedValue& value);
bool SetInstanceClassificationValue(const CComponentInstance* instance,
                                    const std::vector<kestor::utils::kestor_ustring>& components,
                                    const kestor::utils::CTypedValue& value);
