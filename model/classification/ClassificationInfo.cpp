/*
 * Serves classifications in two ways: it copies a definition's nested attribute dictionaries into
 * a tree of records, and it reads or sets single values in the live dictionaries. Both sides use
 * the same path, made of schema name, local type name and then one attribute name per level, so a
 * path taken from a record also leads to the live dictionary. The tree leaves out choice
 * attributes, while the live lookup can reach them. Setting a value passes all its checks before
 * anything is written, so a refused value leaves the dictionary unchanged.
 */
#include "ClassificationInfo.h"

#include "Attribute.h"
#include "ClassificationValues.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Schema.h"

using kestor::utils::CConversionError;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace classification_info_detail {

// Null when there is no such attribute or it is of another class. The result can be modified
// although the entity is const, which is how the setter gets a writable dictionary from a
// read-only lookup.
CAttributeNamed* NamedIn(const CEntity& entity, const kestor_ustring& name) {
  return dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, name));
}

bool IsStringEqual(const CTypedValue& value, const char16_t* text) {
  const kestor_ustring* payload = value.GetStringPayload();
  return value.GetType() == CTypedValue::kString && payload != nullptr && *payload == text;
}

// The pointer belongs to the value passed in, so callers keep that value alive while they use the
// text.
const kestor_ustring* StringOf(const CTypedValue& value) {
  return value.GetType() == CTypedValue::kString ? value.GetStringPayload() : nullptr;
}

bool IsEnumerationAttribute(const CAttributeNamed& dictionary) {
  return IsStringEqual(dictionary.GetValue(u"attribute_type"), u"enumeration");
}

}  // namespace classification_info_detail

// Works depth first, extending the parent's path by one name per level: under a record with path
// {S, T}, a dictionary A that contains B yields {S, T, A} and {S, T, A, B}. Attributes that are
// not dictionaries are passed over.
void CollectClassificationAttributes(ClassificationAttribute& record, const CAttributeNamed& dictionary) {
  const CAttributeContainer* container = dictionary.GetAttributeContainer();
  if (container == nullptr) return;
  for (CAttribute* attribute : *container) {
    const auto* nested = dynamic_cast<const CAttributeNamed*>(attribute);
    if (nested == nullptr) continue;
    if (IsChoiceAttribute(*nested)) continue;
    auto child = std::make_unique<ClassificationAttribute>();
    child->path = record.path;
    child->path.push_back(nested->GetName());
    child->name = nested->GetName();
    child->value = nested->GetValue(u"value");
    bool hidden = false;
    // The right side is read only after GetBool has succeeded and filled the flag, so an attribute
    // without a usable "is_hidden" counts as visible.
    child->isHidden = nested->GetValue(u"is_hidden").GetBool(hidden) && hidden;
    CollectClassificationAttributes(*child, *nested);
    // The subtree is complete before this move, which leaves child null.
    record.children.push_back(std::move(child));
  }
}

// The keys of the applied types name the schemas, and each key must also name a dictionary on the
// definition itself. A key without one, or whose "SchemaType" is not a string, is skipped without
// an error, so the info can hold fewer schemas than were applied.
void BuildClassificationInfo(const CComponentInstance* instance, ClassificationInfo& info) {
  using namespace classification_info_detail;
  const CComponentDefinition* definition = instance != nullptr ? instance->GetDefinition() : nullptr;
  const CAttributeNamed* applied = GetAppliedSchemaTypes(definition);
  // Also covers a missing instance or definition; the loop below dereferences the definition
  // without another check.
  if (applied == nullptr) return;
  for (const auto& entry : applied->GetDictionary()) {
    const CAttributeNamed* dictionary = NamedIn(*definition, entry.first);
    if (dictionary == nullptr) continue;
    // Held in a local because typeName points to text owned by this value.
    const CTypedValue schemaType = dictionary->GetValue(u"SchemaType");
    const kestor_ustring* typeName = StringOf(schemaType);
    if (typeName == nullptr) continue;
    auto record = std::make_unique<ClassificationSchemaAttribute>();
    record->schemaName = dictionary->GetName();
    record->schemaType = GetLocalName(*typeName);
    record->path = {record->schemaName, record->schemaType};
    record->name = record->schemaType;
    CollectClassificationAttributes(*record, *dictionary);
    info.schemas.push_back(std::move(record));
  }
}

// The index is the component to match among the children of the current record. For {S, T, A, B}
// from a record {S, T} with index 2, it steps to A, then to B, where the whole path matches. Among
// children of equal name the first is followed.
ClassificationAttribute* ResolveClassificationAttributePath(ClassificationAttribute& record,
                                                            const std::vector<kestor_ustring>& components,
                                                            std::size_t index) {
  ClassificationAttribute* current = &record;
  // A loop, not recursion: each step goes one level down.
  while (current != nullptr) {
    if (current->path == components) return current;
    // Guards the read of components[index] below when the path is used up without a full match.
    if (index >= components.size()) return nullptr;
    ClassificationAttribute* next = nullptr;
    for (const auto& child : current->children) {
      if (child->name == components[index]) {
        next = child.get();
        break;
      }
    }
    current = next;
    ++index;
  }
  return nullptr;
}

// A path of just schema and type returns the schema record itself. The result is owned by the info
// and must not be used after its release.
ClassificationAttribute* FindClassificationAttributeByPath(const ClassificationInfo& info,
                                                           const std::vector<kestor_ustring>& components) {
  if (components.size() < 2) return nullptr;
  for (const auto& schema : info.schemas) {
    if (schema->schemaName == components[0] && schema->schemaType == components[1]) {
      return ResolveClassificationAttributePath(*schema, components, 2);
    }
  }
  return nullptr;
}

// The info must come from new; null is allowed.
void ReleaseClassificationInfo(ClassificationInfo* info) { delete info; }

// Both marks are required: the name among the applied types and the dictionary on the element. A
// dictionary left without its applied entry is not found.
CAttributeNamed* FindSchemaDictionary(const CDrawingElement* element, const kestor_ustring& schemaName) {
  using namespace classification_info_detail;
  const CAttributeNamed* applied = GetAppliedSchemaTypes(element);
  if (applied == nullptr || applied->GetDictionary().count(schemaName) == 0) return nullptr;
  CAttributeNamed* dictionary = NamedIn(*element, schemaName);
  if (dictionary == nullptr || StringOf(dictionary->GetValue(u"SchemaType")) == nullptr) return nullptr;
  return dictionary;
}

// Unlike the lookup in the copied tree, this needs at least one attribute name after schema and
// type, since those two alone name no value.
CAttributeNamed* FindClassificationDictionary(const CDrawingElement* element,
                                              const std::vector<kestor_ustring>& components) {
  using namespace classification_info_detail;
  if (element == nullptr || components.size() < 3) return nullptr;
  CAttributeNamed* current = FindSchemaDictionary(element, components[0]);
  if (current == nullptr) return nullptr;
  // The dereference relies on FindSchemaDictionary having accepted only a string "SchemaType".
  if (GetLocalName(*StringOf(current->GetValue(u"SchemaType"))) != components[1]) return nullptr;
  for (std::size_t i = 2; i < components.size() && current != nullptr; ++i) current = NamedIn(*current, components[i]);
  return current;
}

// An attribute without a string "attribute_type" is not a choice; no error is raised here.
bool IsChoiceAttribute(const CAttributeNamed& dictionary) {
  return classification_info_detail::IsStringEqual(dictionary.GetValue(u"attribute_type"), u"choice");
}

// Types must match exactly, with no conversion between numeric kinds. A type name that
// ClassificationKindFromName answers with 0 falls back to the type of the value now stored.
bool CheckClassificationValueType(const CAttributeNamed& dictionary, const CTypedValue& value) {
  using namespace classification_info_detail;
  const CTypedValue kindValue = dictionary.GetValue(u"attribute_type");
  if (kindValue.GetType() == 0) {
    throw apihelpers::CorruptClassificationAttribute("Expected 'attribute_type' missing");
  }
  const kestor_ustring* kindName = StringOf(kindValue);
  if (kindName == nullptr) {
    throw apihelpers::CorruptClassificationAttribute("Expected 'attribute_type' to be a string");
  }
  // An enumeration takes one of its option texts; the option check follows.
  if (*kindName == u"enumeration") return value.GetType() == CTypedValue::kString;
  const int32_t kind = ClassificationKindFromName(*kindName);
  if (kind != 0) return value.GetType() == kind;
  return value.GetType() == dictionary.GetValue(u"value").GetType();
}

// Only a string can match an option, and an empty options array accepts nothing. The search stops
// at the first match, so a damaged entry behind it raises no exception.
bool CheckClassificationValueOption(const CAttributeNamed& dictionary, const CTypedValue& value) {
  using namespace classification_info_detail;
  if (!IsChoiceAttribute(dictionary) && !IsEnumerationAttribute(dictionary)) return true;
  const kestor_ustring* text = StringOf(value);
  if (text == nullptr) return false;
  // Kept in a local for the whole loop, since elements points into it.
  const CTypedValue options = dictionary.GetValue(u"options");
  const std::vector<CTypedValue>* elements = options.GetArrayElements();
  if (options.GetType() != CTypedValue::kArray || elements == nullptr) {
    throw apihelpers::CorruptClassificationAttribute("Expected 'options' missing");
  }
  for (const CTypedValue& option : *elements) {
    kestor_ustring optionText;
    try {
      optionText = option.ToText();
    } catch (const CConversionError&) {
      throw apihelpers::CorruptClassificationAttribute("Expected 'options' array to contain only strings");
    }
    if (optionText == *text) return true;
  }
  return false;
}

// The output is left alone when no dictionary is found, but is overwritten, with an empty value,
// when the dictionary has none.
bool GetClassificationValue(const CDrawingElement* element, const std::vector<kestor_ustring>& components,
                            CTypedValue& value) {
  const CAttributeNamed* dictionary = FindClassificationDictionary(element, components);
  if (dictionary == nullptr) return false;
  value = dictionary->GetValue(u"value");
  return value.GetType() != 0;
}

bool GetInstanceClassificationValue(const CComponentInstance* instance, const std::vector<kestor_ustring>& components,
                                    CTypedValue& value) {
  return instance != nullptr && GetClassificationValue(instance->GetDefinition(), components, value);
}

// Replaces an existing value and never adds one. The order of the checks decides the outcome: a
// choice without a stored value returns false, while a choice with one throws whatever value is
// offered.
bool SetClassificationValue(CDrawingElement* element, const std::vector<kestor_ustring>& components,
                            const CTypedValue& value) {
  CAttributeNamed* dictionary = FindClassificationDictionary(element, components);
  if (dictionary == nullptr || dictionary->GetValue(u"value").GetType() == 0) return false;
  if (IsChoiceAttribute(*dictionary)) {
    throw apihelpers::ClassificationNotImplemented("Setting the value of 'choice' type attributes isn't supported yet.");
  }
  if (!CheckClassificationValueType(*dictionary, value)) throw apihelpers::InvalidClassificationValueType("");
  if (!CheckClassificationValueOption(*dictionary, value)) throw apihelpers::InvalidClassificationValueOption("");
  dictionary->SetValue(u"value", value);
  return true;
}

// Writes to the definition, so the new value is also what other instances of the same definition
// read.
bool SetInstanceClassificationValue(const CComponentInstance* instance, const std::vector<kestor_ustring>& components,
                                    const CTypedValue& value) {
  return instance != nullptr && SetClassificationValue(instance->GetDefinition(), components, value);
}
