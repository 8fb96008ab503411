/*
 * Stores a drawing element's classification as named attributes: one dictionary per schema, found
 * under the schema's name, and one shared index dictionary that maps each applied schema's name to
 * its type's local name. Applying a type writes the index entry, then fills the schema's
 * dictionary from the type's attributes, going down into nested types. Removal takes off the
 * schema's dictionary, then its index entry, and the index itself once it is empty. The by-name
 * functions find the schema through the active model and hand over to the pointer versions. The
 * path functions turn a list of components into escaped text and back.
 */
#include "ClassificationValues.h"

#include "Attribute.h"
#include "Component.h"
#include "ComponentInstance.h"
#include "ComponentNotification.h"
#include "DrawingElement.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "SchemaTypes.h"

#include <cstdio>
#include <iterator>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace classification_values_detail {

const kestor_ustring& AppliedKey() {
  static const kestor_ustring kKey = kAppliedSchemaTypesName;
  return kKey;
}

// Null when no attribute has that name, and also when the one found is of another class.
CAttributeNamed* FindNamed(const CEntity* entity, const kestor_ustring& name) {
  return dynamic_cast<CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, name));
}

// `what` is 0 after a type was applied and 1 after one was removed. Receivers get the address of a
// local, so it must not be kept beyond the call.
void PostClassificationChange(int32_t what, CDrawingElement* element) {
  int32_t data = what;
  CNotificationCenter::Instance().PostNotification(kClassificationChangedNotification, &data);
  PostComponentNotification(kDefinitionRenamed, element, 0);
}

CTypedValue Text(const kestor_ustring& text) { return CTypedValue::FromString(text); }

struct EscapePair {
  char16_t unit;
  char16_t code;
};

// The bar is its own code, so "||" stands for one bar. No code is 'u', which stays free for the
// "|u" hex form; a new code must be neither 'u' nor a repeat, because Unescape searches by code.
constexpr EscapePair kEscapes[] = {{u'|', u'|'}, {u'\\', u'0'}, {u'/', u'1'}, {u':', u'2'}, {u'(', u'3'},
                                   {u')', u'4'}, {u'<', u'5'}, {u'>', u'6'}, {u',', u'7'}};

bool IsControlUnit(char16_t unit) { return unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F); }

// "a/b" becomes "a|1b" and a tab becomes "|u0009"; other units pass unchanged.
void AppendEscaped(kestor_ustring& out, const kestor_ustring& component) {
  for (char16_t unit : component) {
    bool paired = false;
    for (const EscapePair& pair : kEscapes) {
      if (pair.unit == unit) {
        out.push_back(u'|');
        out.push_back(pair.code);
        paired = true;
        break;
      }
    }
    if (paired) continue;
    if (IsControlUnit(unit)) {
      // Bar, 'u', four digits and the terminator take seven of the eight bytes.
      char hex[8];
      std::snprintf(hex, sizeof hex, "|u%04hX", static_cast<unsigned short>(unit));
      for (const char* c = hex; *c != '\0'; ++c) out.push_back(static_cast<char16_t>(*c));
      continue;
    }
    out.push_back(unit);
  }
}

// The four units after "|u" read as scanf reads a short in hex; 0 when they hold no number.
char16_t ReadHexUnits(const kestor_ustring& text, std::size_t first) {
  // The number ends at the first unit that is no hex digit: "12zz" reads as 0x12.
  const std::string utf8 = kestor_ustring(text.substr(first, 4)).ToUtf8();
  unsigned short value = 0;
  if (std::sscanf(utf8.c_str(), "%hx", &value) != 1) return 0;
  return static_cast<char16_t>(value);
}

// A code outside the table stands for itself, so "|x" gives "x".
char16_t Unescape(char16_t code) {
  for (const EscapePair& pair : kEscapes) {
    if (pair.code == code) return pair.unit;
  }
  return code;
}

}  // namespace classification_values_detail

CAttributeNamed* GetAppliedSchemaTypes(const CDrawingElement* element) {
  if (element == nullptr) return nullptr;
  return classification_values_detail::FindNamed(element, classification_values_detail::AppliedKey());
}

void ApplySchemaTypeToElement(CDrawingElement* element, CSchema* schema, CSchemaType* type, bool notify) {
  using namespace classification_values_detail;
  if (element == nullptr || schema == nullptr) return;
  if (type == nullptr) type = schema->GetDefaultType();
  const kestor_ustring& schemaName = schema->GetName();
  // This removal posts its own change notification, whatever `notify` says.
  if (FindNamed(element, schemaName) != nullptr) RemoveSchemaFromElement(element, schema, nullptr);
  // With neither a given nor a default type the call ends here, after the removal: the element is
  // then left without this schema.
  if (type == nullptr) return;

  CAttributeNamed* applied = GetAppliedSchemaTypes(element);
  if (applied == nullptr) {
    applied = new CAttributeNamed(AppliedKey());
    element->AddAttribute(applied);
  }
  // The index keeps the local name, while "SchemaType" in the schema's own dictionary keeps the
  // full one. RemoveSchemaFromElement compares against the index entry.
  applied->SetValue(schemaName, Text(type->GetLocalName()));

  auto* dictionary = new CAttributeNamed(schemaName);
  element->AddAttribute(dictionary);
  dictionary->SetValue(u"SchemaType", Text(type->GetName()));
  for (CSchemaAttribute* attribute : type->GetAttributes()) {
    AddClassificationAttributeDictionary(dictionary, attribute, 0);
  }
  if (notify) PostClassificationChange(0, element);
}

void AddClassificationAttributeDictionary(CAttributeNamed* parent, const CSchemaAttribute* attribute, int32_t depth) {
  using classification_values_detail::Text;
  if (parent == nullptr || attribute == nullptr) return;
  auto* dictionary = new CAttributeNamed(attribute->GetLocalName());
  // The parent holds it first, so a failure below leaves no dictionary without an owner.
  parent->AddAttribute(dictionary);
  const bool hidden = attribute->IsHidden();
  // The first match decides the form: an enumeration, then a resolved type, then a list of allowed
  // values, and last a plain value with its default.
  if (const CSchemaEnum* enumeration = attribute->GetEnum()) {
    dictionary->SetValue(u"options", CTypedValue::FromArray(enumeration->GetValues()));
    dictionary->SetValue(u"value", Text(enumeration->GetValue()));
    dictionary->SetValue(u"attribute_type", Text(u"enumeration"));
  } else if (const CSchemaType* nested = attribute->GetResolvedType()) {
    // Callers start at depth 0, so types at depths 0 to 3 are expanded and one met at depth 4 is
    // written as a choice. This bound also ends the recursion for a type that contains itself.
    if (depth < kClassificationNestingLimit) {
      for (CSchemaAttribute* inner : nested->GetAttributes()) {
        AddClassificationAttributeDictionary(dictionary, inner, depth + 1);
      }
    } else {
      dictionary->SetValue(u"options", CTypedValue::FromArray(std::vector<CTypedValue>{Text(nested->GetLocalName())}));
      dictionary->SetValue(u"value", Text(kestor_ustring()));
      dictionary->SetValue(u"attribute_type", Text(u"choice"));
    }
  } else if (attribute->HasValues()) {
    dictionary->SetValue(u"options", CTypedValue::FromArray(attribute->GetValues()));
    dictionary->SetValue(u"value", Text(kestor_ustring()));
    dictionary->SetValue(u"attribute_type", Text(u"choice"));
  } else {
    dictionary->SetValue(u"value", attribute->GetDefaultValue());
    dictionary->SetValue(u"attribute_type", Text(attribute->GetValueTypeName()));
  }
  // An expanded nested type has just this flag beside its inner dictionaries; it gets no "value"
  // or "attribute_type" of its own.
  dictionary->SetValue(u"is_hidden", CTypedValue(hidden));
}

bool RemoveSchemaFromElement(CDrawingElement* element, CSchema* schema, CSchemaType* type) {
  using namespace classification_values_detail;
  if (element == nullptr || schema == nullptr) return false;
  const kestor_ustring& schemaName = schema->GetName();
  CAttributeNamed* dictionary = FindNamed(element, schemaName);
  CAttributeNamed* applied = GetAppliedSchemaTypes(element);
  if (dictionary == nullptr || applied == nullptr) return false;
  const auto& keys = applied->GetDictionary();
  auto found = keys.find(schemaName);
  if (found == keys.end()) return false;
  if (type != nullptr) {
    // A stored value that is not text counts as an empty name. Both sides are reduced to local
    // names, so a stored "urn:plan:Wall" matches a type whose local name is "Wall".
    const kestor_ustring* stored = found->second.GetStringPayload();
    const kestor_ustring storedLocal = GetLocalName(stored != nullptr ? *stored : kestor_ustring());
    if (storedLocal != type->GetLocalName()) return false;
  }
  // A schema named like the applied-types dictionary would be that dictionary itself.
  if (dictionary != applied) element->RemoveAttribute(dictionary);
  applied->RemoveValue(schemaName);
  // An empty index is taken off, so an element that lost its last schema here answers null from
  // GetAppliedSchemaTypes again.
  if (applied->GetKeyCount() == 0) element->RemoveAttribute(applied);
  PostClassificationChange(1, element);
  return true;
}

int32_t ClassificationKindFromName(const kestor_ustring& text) {
  struct Kind {
    const char16_t* name;
    int32_t type;
  };
  // "unknownType" is an accepted name with kind 0, so it returns instead of throwing.
  static constexpr Kind kKinds[] = {{u"string", CTypedValue::kString}, {u"double", CTypedValue::kDouble},
                                    {u"long", CTypedValue::kInt},      {u"float", CTypedValue::kFloat},
                                    {u"boolean", CTypedValue::kBool},  {u"byte", CTypedValue::kByte},
                                    {u"short", CTypedValue::kShort},   {u"dateTime", CTypedValue::kTime},
                                    {u"unknownType", 0}};
  for (const Kind& kind : kKinds) {
    if (text == kind.name) return kind.type;
  }
  throw apihelpers::CorruptClassificationAttribute("Unexpected attribute type");
}

// The separator depends on the position: {"S", "Wall", "Size"} gives "S:Wall/Size", and a single
// component gives "S" without a colon.
kestor_ustring FormatClassificationAttributePath(const std::vector<kestor_ustring>& components) {
  kestor_ustring out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i == 1) {
      out.push_back(u':');
    } else if (i >= 2) {
      out.push_back(u'/');
    }
    classification_values_detail::AppendEscaped(out, components[i]);
  }
  return out;
}

void ParseClassificationAttributePath(const kestor_ustring& text, std::vector<kestor_ustring>& components) {
  using namespace classification_values_detail;
  components.clear();
  kestor_ustring buffer;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t unit = text[i];
    // A bar that is the last unit has nothing to escape and is kept as text.
    if (unit == u'|' && i + 1 < size) {
      const char16_t code = text[i + 1];
      char16_t result = 0;
      // The subtraction cannot wrap, since i + 1 < size holds here. With fewer than four units
      // left, "|u" goes through Unescape and yields a plain "u".
      if (code == u'u' && size - (i + 2) >= 4) {
        result = ReadHexUnits(text, i + 2);
        // Five here and one from the loop step over all six units of an escape such as "|u0009".
        i += 5;
      } else {
        result = Unescape(code);
        i += 1;
      }
      // Zero marks an unreadable number, so nothing is added for it; "|u0000" disappears the same
      // way.
      if (result != 0) buffer.push_back(result);
    } else if (unit == u':' && components.empty()) {
      // Only the first bare colon separates. Later ones are text, as is a slash that comes before
      // the colon.
      components.push_back(buffer);
      buffer.clear();
    } else if (unit == u'/' && !components.empty()) {
      components.push_back(buffer);
      buffer.clear();
    } else {
      buffer.push_back(unit);
    }
  }
  // The last component has no separator after it. An empty one is not added, so "S:" gives just
  // {"S"}.
  if (!buffer.empty()) components.push_back(buffer);
}

namespace classification_values_detail {

// Null when there is no active model or when it does not offer the schema manager interface.
CSchemaManager* ActiveSchemaManager() {
  auto* model = dynamic_cast<ISchemaManagerModel*>(GetActiveModel());
  return model != nullptr ? model->GetSchemaManager() : nullptr;
}

CSchema* ActiveSchema(const kestor_ustring& name) {
  CSchemaManager* manager = ActiveSchemaManager();
  return manager != nullptr ? manager->FindSchemaByName(name) : nullptr;
}

}  // namespace classification_values_detail

void ApplyAllSchemasToElement(CDrawingElement* element) {
  CSchemaManager* manager = classification_values_detail::ActiveSchemaManager();
  if (manager == nullptr || element == nullptr) return;
  std::vector<CSchema*> schemas;
  manager->GetSchemas(schemas);
  // Each schema contributes its default type and posts its own notification.
  for (CSchema* schema : schemas) ApplySchemaTypeToElement(element, schema, nullptr, true);
}

void ApplySchemaTypeByName(CDrawingElement* element, const kestor_ustring& schemaName, const kestor_ustring& typeName,
                           bool notify) {
  CSchema* schema = classification_values_detail::ActiveSchema(schemaName);
  if (schema == nullptr) return;
  if (typeName.empty()) {
    ApplySchemaTypeToElement(element, schema, nullptr, notify);
    return;
  }
  // An unknown type name changes nothing and leaves an earlier classification in place, unlike an
  // empty name, which selects the default type.
  if (CSchemaType* type = schema->GetSchemaType(typeName)) ApplySchemaTypeToElement(element, schema, type, notify);
}

bool RemoveSchemaFromElementByName(CDrawingElement* element, const kestor_ustring& schemaName,
                                   const kestor_ustring& typeName) {
  CSchema* schema = classification_values_detail::ActiveSchema(schemaName);
  if (schema == nullptr) return false;
  if (typeName.empty()) return RemoveSchemaFromElement(element, schema, nullptr);
  CSchemaType* type = schema->GetSchemaType(typeName);
  return type != nullptr && RemoveSchemaFromElement(element, schema, type);
}

void RemoveAllClassifications(CDrawingElement* element) {
  using namespace classification_values_detail;
  CAttributeNamed* applied = GetAppliedSchemaTypes(element);
  if (applied == nullptr) return;
  // The names come from the element's own index, so schemas the model does not have are covered
  // too. They are copied first, so that the loop does not depend on the dictionary while
  // attributes are removed.
  std::vector<kestor_ustring> names;
  names.reserve(applied->GetKeyCount());
  for (const auto& entry : applied->GetDictionary()) names.push_back(entry.first);
  for (const kestor_ustring& name : names) {
    CAttributeNamed* dictionary = FindNamed(element, name);
    // An indexed name without a dictionary is passed over without a notification.
    if (dictionary == nullptr || dictionary == applied) continue;
    element->RemoveAttribute(dictionary);
    PostClassificationChange(1, element);
  }
  element->RemoveAttribute(applied);
}

void RemoveSchemaFromInstances(const kestor_ustring& schemaName, CModelContext* model) {
  if (model == nullptr) return;
  auto* root = dynamic_cast<CComponent*>(model->GetRootComponent());
  if (root == nullptr) return;
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    auto* instance = dynamic_cast<CComponentInstance*>(element);
    // Instances may share a definition: the first one removes the classification, and for the
    // others the removal finds nothing and returns false. Only entities directly in the root are
    // visited.
    if (instance == nullptr || instance->GetDefinition() == nullptr) continue;
    RemoveSchemaFromElementByName(instance->GetDefinition(), schemaName, kestor_ustring());
  }
}
