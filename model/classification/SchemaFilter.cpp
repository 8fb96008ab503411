#include "SchemaFilter.h"

#include "SchemaTypes.h"

#include <utility>

CSchemaFilter::CSchemaFilter(const CSchemaFilter& other)
    : CEntity(other), m_types(other.m_types), m_global(other.m_global) {}

CSchemaFilter::~CSchemaFilter() = default;

void CSchemaFilter::Clear() {
  m_types.clear();
  m_global.clear();
}

bool CSchemaFilter::Erase() {
  Clear();
  return CEntity::Erase();
}

CEntity* CSchemaFilter::Clone() const { return new CSchemaFilter(*this); }

void CSchemaFilter::CopyFrom(CEntity& other) {
  auto* filter = dynamic_cast<CSchemaFilter*>(&other);
  if (filter == nullptr || filter == this) return;
  std::swap(m_types, filter->m_types);
  std::swap(m_global, filter->m_global);
}

const CSchemaFilter::NameSet* CSchemaFilter::FindEntry(const CSchemaType& type) const {
  auto found = m_types.find(type.GetLocalName());
  if (found == m_types.end()) found = m_types.find(type.GetName());
  return found != m_types.end() ? &found->second : nullptr;
}

bool CSchemaFilter::IsTypeFiltered(const CSchemaType* type) const {
  return type != nullptr && FindEntry(*type) == nullptr;
}

bool CSchemaFilter::IsAttributeHidden(const CSchemaType* type, const CSchemaAttribute& attribute) const {
  if (type == nullptr) return false;
  const NameSet* members = FindEntry(*type);
  if (members != nullptr && !members->empty()) return members->count(attribute.GetLocalName()) == 0;
  return m_global.count(attribute.GetLocalName()) != 0;
}
