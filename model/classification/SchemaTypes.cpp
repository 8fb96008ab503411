/*
 * Models the contents of a schema: types that own their attributes, attributes that lead to a
 * type, an enumeration or a default value, and enumerations with their texts. Names are stored
 * first and looked up later, so documents may refer to things defined further on. Resolving a type
 * resolves its base, copies the inherited attributes and then resolves each attribute, which may
 * look up types and global attributes in the schema. Resolved flags stop cycles, and a shared
 * depth count bounds the recursion.
 */
#include "SchemaTypes.h"

#include "Schema.h"
#include "SchemaFilter.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Hashes the text unit by unit, so names differing in case are different keys and equal names give
// equal hashes.
std::size_t kestor::utils::UStringHash::operator()(const kestor_ustring& text) const noexcept {
  return std::hash<std::u16string_view>{}(std::u16string_view(text));
}

namespace schema_types_detail {

// Base chains and global attributes that name one another are followed by recursion; a damaged
// or hostile document could chain them deeper than the stack holds. Beyond this depth a type or
// attribute is taken as it stands, as one reached again inside a cycle is.
constexpr uint32_t kMaxResolveDepth = 1000;
// One count for types and attributes together, since a chain can pass from one kind to the other.
// It is a plain global, so resolving belongs on one thread at a time.
uint32_t g_resolveDepth = 0;

// Counts one level for as long as it lives, so the count falls again on each return and on an
// exception. A copy would count down without having counted up, hence the deleted copying.
class ResolveDepthScope {
 public:
  ResolveDepthScope() noexcept { ++g_resolveDepth; }
  ~ResolveDepthScope() { --g_resolveDepth; }
  ResolveDepthScope(const ResolveDepthScope&) = delete;
  ResolveDepthScope& operator=(const ResolveDepthScope&) = delete;
  // Ask before creating a scope: with 1000 scopes open the next level is refused, so the count
  // never passes 1000 when this is observed.
  static bool TooDeep() noexcept { return g_resolveDepth >= kMaxResolveDepth; }
};

// Erases an object that a container refused.
template <class T>
void EraseRefused(T* object) {
  if (object != nullptr) EraseUnheld(object);
}

// Owned children are freed unless an undo operation holds them (erased, marked destroyed).
template <class T>
void DeleteOwned(std::vector<T*>& list) noexcept {
  for (T* item : list) {
    if (item != nullptr && !item->IsDestroyed()) delete item;
  }
  list.clear();
}

}  // namespace schema_types_detail

// --- CSchemaAttribute ----------------------------------------------------------------------------

CSchemaAttribute::CSchemaAttribute(const kestor_ustring& name) : m_name(name), m_localName(::GetLocalName(name)) {}

// Written out: a copy has its own name texts and shares the value payloads.
CSchemaAttribute::CSchemaAttribute(const CSchemaAttribute& other)
    : CEntity(other),
      m_name(other.m_name),
      m_localName(other.m_localName),
      m_typeName(other.m_typeName),
      m_minOccurs(other.m_minOccurs),
      m_maxOccurs(other.m_maxOccurs),
      m_hidden(other.m_hidden),
      m_resolved(false),
      m_defaultValue(other.m_defaultValue),
      m_enum(other.m_enum),
      m_resolvedType(other.m_resolvedType),
      m_values(other.m_values) {}

CSchemaAttribute::~CSchemaAttribute() = default;

bool CSchemaAttribute::Erase() {
  m_values.clear();
  return CEntity::Erase();
}

// The copy starts with m_resolved false. A copy placed in another type can therefore be resolved
// for its new owner, on which m_hidden depends.
CEntity* CSchemaAttribute::Clone() const { return new CSchemaAttribute(*this); }

void CSchemaAttribute::CopyFrom(CEntity& other) {
  auto* attribute = dynamic_cast<CSchemaAttribute*>(&other);
  if (attribute != nullptr && attribute != this) {
    // Copies one way, unlike the type's CopyFrom, which swaps the attribute lists. The target's
    // m_resolved is left as it is.
    m_name = attribute->m_name;
    m_localName = attribute->m_localName;
    m_typeName = attribute->m_typeName;
    m_minOccurs = attribute->m_minOccurs;
    m_maxOccurs = attribute->m_maxOccurs;
    m_hidden = attribute->m_hidden;
    m_defaultValue = attribute->m_defaultValue;
    m_enum = attribute->m_enum;
    m_resolvedType = attribute->m_resolvedType;
    m_values = attribute->m_values;
  }
  CEntity::CopyFrom(other);
}

void CSchemaAttribute::SetTypeName(const kestor_ustring& name) {
  m_typeName = name;
  // An attribute created without a name goes by the name of what it refers to; a name already
  // given is kept.
  if (m_name.empty()) {
    m_name = name;
    m_localName = ::GetLocalName(name);
  }
}

void CSchemaAttribute::SetType(const kestor_ustring& qualifiedName) {
  m_defaultValue = DefaultValueForXsdType(qualifiedName);
  // An empty default value means the name is no built-in type, so it is kept for Resolve to look
  // up. For a built-in type the default value alone carries the type.
  if (m_defaultValue.GetType() == CTypedValue::kEmpty) SetTypeName(qualifiedName);
}

void CSchemaAttribute::AddValue(const kestor_ustring& text) { m_values.push_back(CTypedValue::FromString(text)); }

bool CSchemaAttribute::IsUntyped() const noexcept {
  return m_typeName.empty() && m_defaultValue.GetType() == CTypedValue::kEmpty && m_enum == nullptr &&
         m_resolvedType == nullptr && m_values.empty();
}

const kestor_ustring& SchemaValueTypeName(int32_t typedValueType) {
  // Static strings, because the function returns references that must outlive the call.
  static const kestor_ustring kByte = u"byte";
  static const kestor_ustring kShort = u"short";
  static const kestor_ustring kLong = u"long";
  static const kestor_ustring kFloat = u"float";
  static const kestor_ustring kDouble = u"double";
  static const kestor_ustring kBoolean = u"boolean";
  static const kestor_ustring kDateTime = u"dateTime";
  static const kestor_ustring kString = u"string";
  static const kestor_ustring kUnknown = u"unknownType";
  switch (typedValueType) {
    case CTypedValue::kByte: return kByte;
    case CTypedValue::kShort: return kShort;
    // The 32-bit kind goes by "long" here; there is no separate "int" name.
    case CTypedValue::kInt: return kLong;
    case CTypedValue::kFloat: return kFloat;
    case CTypedValue::kDouble: return kDouble;
    case CTypedValue::kBool: return kBoolean;
    case CTypedValue::kTime: return kDateTime;
    case CTypedValue::kString: return kString;
    default: return kUnknown;
  }
}

const kestor_ustring& CSchemaAttribute::GetValueTypeName() const {
  return SchemaValueTypeName(m_defaultValue.GetType());
}

void CSchemaAttribute::Resolve(CSchema& schema, CSchemaType* owner) {
  // When too deep, the flag is not set, so a later call from a shallower level can still resolve
  // this attribute.
  if (m_resolved || schema_types_detail::ResolveDepthScope::TooDeep()) return;
  schema_types_detail::ResolveDepthScope depth;
  // Set before any lookup: a global attribute that leads back here returns at once instead of
  // recursing without end.
  m_resolved = true;
  if (!m_typeName.empty()) {
    if (CSchemaType* type = schema.GetSchemaType(m_typeName)) {
      // A repeatable complex element is offered as a choice of its type.
      if (m_maxOccurs == 1) {
        m_resolvedType = type;
      } else {
        m_values.push_back(CTypedValue::FromString(type->GetName()));
      }
      // The empty name marks the reference as settled and skips the global attribute lookup below.
      // If neither lookup succeeds, the name stays.
      m_typeName.clear();
    }
  }
  if (!m_typeName.empty()) {
    if (CSchemaAttribute* global = schema.FindAttribute(m_typeName)) {
      // The global attribute is resolved first so that the fields copied below are its final ones.
      // With a null owner the filter never hides it; hiding is decided for the attribute that
      // refers to it.
      global->Resolve(schema, nullptr);
      m_defaultValue = global->m_defaultValue;
      m_enum = global->m_enum;
      m_resolvedType = global->m_resolvedType;
      m_values = global->m_values;
      m_typeName.clear();
    }
  }
  // Comes last and applies whether or not the reference was found. The same attribute can be
  // hidden in one type and shown in another, because the owner's filter entry decides.
  if (const CSchemaFilter* filter = schema.GetFilter()) m_hidden = filter->IsAttributeHidden(owner, *this);
}

// --- CSchemaType ---------------------------------------------------------------------------------

CSchemaType::CSchemaType(const kestor_ustring& name) : m_name(name), m_localName(::GetLocalName(name)) {}

CSchemaType::CSchemaType(const CSchemaType& other)
    : CEntity(other),
      m_name(other.m_name),
      m_localName(other.m_localName),
      m_baseTypeName(other.m_baseTypeName),
      m_nested(other.m_nested),
      m_filtered(other.m_filtered),
      m_resolved(other.m_resolved),
      m_abstract(other.m_abstract) {
  // Each type owns its attributes, so they are copied one by one. The index is rebuilt along the
  // way, as the other type's index points at the other type's attributes.
  m_attributes.reserve(other.m_attributes.size());
  for (const CSchemaAttribute* attribute : other.m_attributes) {
    m_attributes.push_back(new CSchemaAttribute(*attribute));
    IndexAttribute(m_attributes.back());
  }
}

CSchemaType::~CSchemaType() { schema_types_detail::DeleteOwned(m_attributes); }

bool CSchemaType::Erase() {
  EraseAttributes();
  return CEntity::Erase();
}

CEntity* CSchemaType::Clone() const { return new CSchemaType(*this); }

void CSchemaType::CopyFrom(CEntity& other) {
  auto* type = dynamic_cast<CSchemaType*>(&other);
  if (type != nullptr && type != this) {
    // List and index must be swapped together, since the index holds pointers into the list's
    // objects. The names and flags below are copied one way only.
    std::swap(m_attributes, type->m_attributes);
    std::swap(m_index, type->m_index);
    m_name = type->m_name;
    m_localName = type->m_localName;
    m_baseTypeName = type->m_baseTypeName;
    m_nested = type->m_nested;
    m_filtered = type->m_filtered;
    m_resolved = type->m_resolved;
  }
  CEntity::CopyFrom(other);
}

void CSchemaType::IndexAttribute(CSchemaAttribute* attribute) {
  // Short lists are searched directly. Once the list reaches kIndexFrom, all listed attributes are
  // entered, including the new one, which the callers have already appended. try_emplace keeps the
  // first of two equal names, just as the linear search finds the first.
  if (m_index == nullptr) {
    if (m_attributes.size() < kIndexFrom) return;
    m_index = std::make_unique<Index>();
    m_index->reserve(m_attributes.size() * 2);
    for (CSchemaAttribute* listed : m_attributes) m_index->try_emplace(listed->GetName(), listed);
    return;
  }
  m_index->try_emplace(attribute->GetName(), attribute);
}

CSchemaAttribute* CSchemaType::FindAttribute(const kestor_ustring& name) const {
  if (m_index != nullptr) {
    auto found = m_index->find(name);
    // The index keeps the names the attributes had when they were added.
    if (found != m_index->end() && found->second->GetName() == name) return found->second;
  }
  // Serves short lists and also attributes renamed since they were indexed. A name that is not
  // there costs a full pass even with an index.
  for (CSchemaAttribute* attribute : m_attributes) {
    if (attribute->GetName() == name) return attribute;
  }
  return nullptr;
}

bool CSchemaType::AddAttribute(CSchemaAttribute* attribute) {
  if (attribute == nullptr) return false;
  if (m_index != nullptr) {
    // Goes by the names recorded at adding time and spares the linear pass that FindAttribute
    // makes on a miss.
    if (m_index->count(attribute->GetName()) != 0) return false;
  } else if (FindAttribute(attribute->GetName()) != nullptr) {
    // A refused attribute still belongs to the caller, which has to dispose of it.
    return false;
  }
  m_attributes.push_back(attribute);
  IndexAttribute(attribute);
  return true;
}

// The range must come from another list: adding can reallocate this type's own list and invalidate
// the iterators.
void CSchemaType::CopyAttributesFrom(AttributeList::const_iterator first, AttributeList::const_iterator last) {
  for (; first != last; ++first) {
    auto* copy = new CSchemaAttribute(**first);
    if (!AddAttribute(copy)) schema_types_detail::EraseRefused(copy);
  }
}

void CSchemaType::EraseAttributes() {
  AttributeList attributes;
  // List and index are emptied before the first Erase, so a lookup made meanwhile cannot return an
  // attribute that is going away.
  attributes.swap(m_attributes);
  m_index.reset();
  for (CSchemaAttribute* attribute : attributes) attribute->Erase();
}

bool CSchemaType::IsListed(bool respectFilter) const noexcept {
  // Abstract and nested types are left out whatever the filter says.
  if (m_abstract || m_nested) return false;
  return !(respectFilter && m_filtered);
}

bool CSchemaType::LessByLocalName(const CSchemaType& other) const noexcept {
  // Ignores case and looks at local names only, so types of different namespaces sort among each
  // other.
  return m_localName.CompareNoCase(other.m_localName) < 0;
}

void CSchemaType::ResolveAttributes(CSchema& schema) {
  // By index: resolving may reach this type again and append to its list.
  for (std::size_t i = 0; i < m_attributes.size(); ++i) m_attributes[i]->Resolve(schema, this);
}

void CSchemaType::Resolve(CSchema& schema) {
  if (m_resolved || schema_types_detail::ResolveDepthScope::TooDeep()) return;
  schema_types_detail::ResolveDepthScope depth;
  // Set before the base is followed, so base types that name one another end here instead of
  // recursing.
  m_resolved = true;
  if (m_baseTypeName.empty()) {
    ResolveAttributes(schema);
    return;
  }
  const kestor_ustring base = m_baseTypeName;
  CTypedValue builtIn = DefaultValueForXsdType(base);
  if (builtIn.GetType() != CTypedValue::kEmpty) {
    // A simple content extension of a built-in type: the value itself is an attribute.
    auto* attribute = new CSchemaAttribute(::GetLocalName(base));
    attribute->SetDefaultValue(builtIn);
    // Refused when the type already has an attribute of that name; its own one then stays.
    if (!AddAttribute(attribute)) schema_types_detail::EraseRefused(attribute);
    ResolveAttributes(schema);
    return;
  }
  // The base may belong to another schema, so its namespace picks the schema to search.
  CSchema* owner = schema.FindSchemaByNamespace(GetNamespacePart(base));
  if (owner == nullptr) return;
  CSchemaType* baseType = owner->GetSchemaType(base);
  // A type naming itself as base is not followed; the name is then tried as a global attribute.
  if (baseType != nullptr && baseType != this) {
    // The base must be complete before its list is copied. If C extends B and B extends A, with
    // attributes c, b and a, B first becomes b, a and C then becomes c, b, a.
    baseType->Resolve(schema);
    // Inherited attributes follow the type's own; a name the type has keeps its own attribute.
    const AttributeList inherited = baseType->m_attributes;
    CopyAttributesFrom(inherited.begin(), inherited.end());
    // The inherited copies start unresolved, so this pass decides anew whether each is hidden,
    // with this type as owner. References the base has settled have empty names and are not looked
    // up again.
    ResolveAttributes(schema);
    return;
  }
  if (CSchemaAttribute* global = owner->FindAttribute(base)) {
    auto* copy = new CSchemaAttribute(*global);
    if (!AddAttribute(copy)) schema_types_detail::EraseRefused(copy);
    ResolveAttributes(schema);
  }
}

// --- CSchemaEnum ---------------------------------------------------------------------------------

CSchemaEnum::CSchemaEnum(const kestor_ustring& name) : m_name(name) {}

CSchemaEnum::CSchemaEnum(const CSchemaEnum& other)
    : CEntity(other), m_name(other.m_name), m_value(other.m_value), m_values(other.m_values) {}

CSchemaEnum::~CSchemaEnum() = default;

bool CSchemaEnum::Erase() {
  m_values.clear();
  return CEntity::Erase();
}

CEntity* CSchemaEnum::Clone() const { return new CSchemaEnum(*this); }

void CSchemaEnum::CopyFrom(CEntity& other) {
  auto* enumeration = dynamic_cast<CSchemaEnum*>(&other);
  if (enumeration != nullptr && enumeration != this) {
    // Copies one way; the other enumeration keeps its contents.
    m_name = enumeration->m_name;
    m_value = enumeration->m_value;
    m_values = enumeration->m_values;
  }
  CEntity::CopyFrom(other);
}

void CSchemaEnum::AddValue(const kestor_ustring& text) {
  // The first text added also becomes the current value; later ones only extend the list.
  if (m_values.empty()) m_value = text;
  m_values.push_back(CTypedValue::FromString(text));
}

kestor_ustring CSchemaEnum::GetValueText(std::size_t index) const {
  // An index past the end gives an empty text, so an empty answer alone does not prove that the
  // entry exists.
  return index < m_values.size() ? m_values[index].ToText() : kestor_ustring();
}
