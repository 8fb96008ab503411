#pragma once
// CSchemaFilter: which types of a schema are offered and which of their attributes are shown.
// Type names may be local or qualified; attribute names are local. The ".filter" text reader
// fills it through the adders.

#include "Entity.h"
#include "UString.h"

#include <map>
#include <set>
#include <string_view>

class CSchemaAttribute;
class CSchemaType;

class CSchemaFilter : public CEntity {
 public:
  using ustring = kestor::utils::kestor_ustring;
  // Keys compared unit by unit.
  using NameSet = std::set<ustring>;
  using TypeTable = std::map<ustring, NameSet>;

  CSchemaFilter() = default;
  CSchemaFilter(const CSchemaFilter& other);
  CSchemaFilter& operator=(const CSchemaFilter&) = delete;
  ~CSchemaFilter() override;

  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges both tables with another filter.
  void CopyFrom(CEntity& other) override;

  // False without a type and for a type listed by local or qualified name; true otherwise, so an
  // empty filter filters every type.
  bool IsTypeFiltered(const CSchemaType* type) const;
  // False without a type. A type with a member list shows exactly its members; any other type
  // hides the names of the global set.
  bool IsAttributeHidden(const CSchemaType* type, const CSchemaAttribute& attribute) const;

  // The entry of a type, made empty when missing.
  NameSet& AddType(const ustring& typeName) { return m_types[typeName]; }
  void AddMember(const ustring& typeName, const ustring& attributeName) { m_types[typeName].insert(attributeName); }
  void AddGlobal(const ustring& attributeName) { m_global.insert(attributeName); }
  void Clear();

  const TypeTable& GetTypes() const noexcept { return m_types; }
  const NameSet& GetGlobal() const noexcept { return m_global; }

 private:
  const NameSet* FindEntry(const CSchemaType& type) const;

  TypeTable m_types;
  NameSet m_global;
};

// Fills the filter from a ".filter" text: type names, each optionally followed by a block of the
// attributes it shows, and one block of attributes hidden elsewhere. Any brace out of place
// voids the whole text (both tables emptied, false). Files larger than the XML reader reads are
// refused.
bool ReadSchemaFilterFile(CSchemaFilter& filter, const kestor::utils::kestor_ustring& path);
bool ReadSchemaFilterText(CSchemaFilter& filter, std::string_view utf8);
// A new filter read from the file, or null when it cannot be read or is malformed.
CSchemaFilter* CreateSchemaFilterFromFile(const kestor::utils::kestor_ustring& path);
