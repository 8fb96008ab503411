#pragma once
// The contents of a classification schema: CSchemaType (a type components can be classified as,
// or a nested type that structures another's attributes), CSchemaAttribute (an attribute of a
// type, or a global attribute others take their typing from) and CSchemaEnum (a named list of
// allowed texts). Names are qualified: namespace URI, ":" and local name. None of them is
// written to the model archive: a schema is always rebuilt from its package.

#include "Entity.h"
#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CSchema;
class CSchemaEnum;
class CSchemaType;

namespace kestor::utils {
// Hash of the library's text, for the name indexes of schemas and types.
struct UStringHash {
  std::size_t operator()(const kestor_ustring& text) const noexcept;
};
}  // namespace kestor::utils

class CSchemaAttribute : public CEntity {
 public:
  using ustring = kestor::utils::kestor_ustring;
  using CTypedValue = kestor::utils::CTypedValue;

  // Occurrences 1 and 1, no type name, default value, enumeration, resolved type or values.
  explicit CSchemaAttribute(const ustring& name = {});
  // Every field but the resolved flag: a copy is resolved again in its new place.
  CSchemaAttribute(const CSchemaAttribute& other);
  CSchemaAttribute& operator=(const CSchemaAttribute&) = delete;
  ~CSchemaAttribute() override;

  bool Erase() override;
  CEntity* Clone() const override;
  // Copies every field of another attribute except the resolved flag.
  void CopyFrom(CEntity& other) override;

  // An unnamed attribute also takes the type name as its name.
  void SetTypeName(const ustring& name);
  // A built-in XSD type gives the default value; any other name becomes the type name.
  void SetType(const ustring& qualifiedName);
  void SetDefaultValue(const CTypedValue& value) { m_defaultValue = value; }
  void SetMinOccurs(int32_t count) noexcept { m_minOccurs = count; }
  // -1: unbounded.
  void SetMaxOccurs(int32_t count) noexcept { m_maxOccurs = count; }
  void SetEnum(CSchemaEnum* enumeration) noexcept { m_enum = enumeration; }
  void SetResolvedType(CSchemaType* type) noexcept { m_resolvedType = type; }
  void SetHidden(bool hidden) noexcept { m_hidden = hidden; }
  void AddValue(const ustring& text);

  const ustring& GetName() const noexcept { return m_name; }
  const ustring& GetLocalName() const noexcept { return m_localName; }
  // CEntity::GetTypeName names the entity class; this is the name still to be resolved.
  const ustring& GetSchemaTypeName() const noexcept { return m_typeName; }
  const CTypedValue& GetDefaultValue() const noexcept { return m_defaultValue; }
  int32_t GetMinOccurs() const noexcept { return m_minOccurs; }
  int32_t GetMaxOccurs() const noexcept { return m_maxOccurs; }
  bool IsHidden() const noexcept { return m_hidden; }
  bool IsResolved() const noexcept { return m_resolved; }
  CSchemaEnum* GetEnum() const noexcept { return m_enum; }
  CSchemaType* GetResolvedType() const noexcept { return m_resolvedType; }
  const std::vector<CTypedValue>& GetValues() const noexcept { return m_values; }
  bool HasEnum() const noexcept { return m_enum != nullptr; }
  bool HasResolvedType() const noexcept { return m_resolvedType != nullptr; }
  bool HasValues() const noexcept { return !m_values.empty(); }
  bool IsUntyped() const noexcept;
  // "byte", "short", "long", "float", "double", "boolean", "dateTime", "string" or
  // "unknownType" for the default value's type.
  const ustring& GetValueTypeName() const;

  // Connects the attribute to the type or global attribute its type name names (once); with a
  // filter in the schema, the hidden flag follows it for the owning type.
  void Resolve(CSchema& schema, CSchemaType* owner);

 private:
  ustring m_name;
  ustring m_localName;
  ustring m_typeName;
  int32_t m_minOccurs = 1;
  int32_t m_maxOccurs = 1;
  bool m_hidden = false;
  bool m_resolved = false;
  CTypedValue m_defaultValue;
  CSchemaEnum* m_enum = nullptr;           // owned by the schema
  CSchemaType* m_resolvedType = nullptr;   // owned by the schema
  std::vector<CTypedValue> m_values;
};

// The texts of the default-value types, made once and shared with the classification values.
const kestor::utils::kestor_ustring& SchemaValueTypeName(int32_t typedValueType);

class CSchemaType : public CEntity {
 public:
  using ustring = kestor::utils::kestor_ustring;
  using AttributeList = std::vector<CSchemaAttribute*>;

  explicit CSchemaType(const ustring& name = {});
  // Copies of the attributes (each unresolved), the names, the base type name and the flags.
  CSchemaType(const CSchemaType& other);
  CSchemaType& operator=(const CSchemaType&) = delete;
  // Frees the attributes it still owns; an erased one belongs to the undo operation holding it.
  ~CSchemaType() override;

  // Erases the attributes, then the type.
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges the attribute lists with another type and copies its names, base type name and the
  // nested, filtered and resolved flags.
  void CopyFrom(CEntity& other) override;

  // False, and nothing added, when an attribute of that name is in the list; the caller erases a
  // refused attribute.
  bool AddAttribute(CSchemaAttribute* attribute);
  // Appends a copy of each attribute whose name is not yet in the list.
  void CopyAttributesFrom(AttributeList::const_iterator first, AttributeList::const_iterator last);
  void EraseAttributes();
  CSchemaAttribute* FindAttribute(const ustring& name) const;

  const ustring& GetName() const noexcept { return m_name; }
  // The local name stays that of the name given at construction.
  void SetName(const ustring& name) { m_name = name; }
  const ustring& GetLocalName() const noexcept { return m_localName; }
  const ustring& GetBaseTypeName() const noexcept { return m_baseTypeName; }
  void SetBaseTypeName(const ustring& name) { m_baseTypeName = name; }
  void SetAbstract(bool value) noexcept { m_abstract = value; }
  void SetFiltered(bool value) noexcept { m_filtered = value; }
  void SetNested(bool value) noexcept { m_nested = value; }
  bool IsAbstract() const noexcept { return m_abstract; }
  bool IsFiltered() const noexcept { return m_filtered; }
  bool IsNested() const noexcept { return m_nested; }
  bool IsResolved() const noexcept { return m_resolved; }
  AttributeList::const_iterator AttributesBegin() const noexcept { return m_attributes.begin(); }
  AttributeList::const_iterator AttributesEnd() const noexcept { return m_attributes.end(); }
  const AttributeList& GetAttributes() const noexcept { return m_attributes; }

  // Whether components can be classified as this type.
  bool IsListed(bool respectFilter) const noexcept;
  // Local names compared without case.
  bool LessByLocalName(const CSchemaType& other) const noexcept;

  // Connects the type to its base (once): a built-in base becomes an attribute of that name,
  // a base type's attributes follow the type's own, a global attribute is copied in; then the
  // attributes are resolved.
  void Resolve(CSchema& schema);
  void ResolveAttributes(CSchema& schema);

 private:
  using Index = std::unordered_map<ustring, CSchemaAttribute*, kestor::utils::UStringHash>;
  // Small lists are searched; from this many attributes on, an index keyed by name is kept.
  static constexpr std::size_t kIndexFrom = 8;
  void IndexAttribute(CSchemaAttribute* attribute);

  AttributeList m_attributes;
  ustring m_name;
  ustring m_localName;
  ustring m_baseTypeName;
  bool m_nested = false;
  bool m_filtered = false;
  bool m_resolved = false;
  bool m_abstract = false;
  std::unique_ptr<Index> m_index;
};

class CSchemaEnum : public CEntity {
 public:
  using ustring = kestor::utils::kestor_ustring;
  using CTypedValue = kestor::utils::CTypedValue;

  explicit CSchemaEnum(const ustring& name = {});
  CSchemaEnum(const CSchemaEnum& other);
  CSchemaEnum& operator=(const CSchemaEnum&) = delete;
  ~CSchemaEnum() override;

  bool Erase() override;
  CEntity* Clone() const override;
  // Copies name, value and values.
  void CopyFrom(CEntity& other) override;

  // The first value added becomes the enumeration's value (its default).
  void AddValue(const ustring& text);
  const ustring& GetName() const noexcept { return m_name; }
  const ustring& GetValue() const noexcept { return m_value; }
  void SetValue(const ustring& text) { m_value = text; }
  const std::vector<CTypedValue>& GetValues() const noexcept { return m_values; }
  // Empty for an index at or beyond the end.
  ustring GetValueText(std::size_t index) const;

 private:
  ustring m_name;
  ustring m_value;
  std::vector<CTypedValue> m_values;
};
