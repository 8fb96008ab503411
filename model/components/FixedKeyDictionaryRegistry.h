#pragma once
// The fixed attribute dictionaries of definitions ("PD_DefinitionSet": "Price", "Size", "Url")
// and of placements ("PD_InstanceSet": "Status", "Owner"): one process-wide set of templates by
// entity class id, the copies handed to new entities, and the save hooks that keep them out of
// files older than 18000.

#include "Archive.h"
#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CAttribute;
class CAttributeNamed;
class CComponentDefinition;
class CComponentInstance;
class CEntity;

inline constexpr const char16_t* kDefinitionSetName = u"PD_DefinitionSet";
inline constexpr const char16_t* kInstanceSetName = u"PD_InstanceSet";

class FixedKeyDictionaryRegistry {
 public:
  using Values = std::map<kestor::utils::kestor_ustring, kestor::utils::CTypedValue>;

  // Built and filled on first use; lives until the library is unloaded.
  static FixedKeyDictionaryRegistry& Get();
  // Whether the first Get has happened.
  static bool Exists() noexcept;

  // Builds the templates with undo recording suspended.
  void Fill();
  // For every template of the class id in name order a new dictionary with copies of its keys
  // and values; null when the class id has none. The caller owns the list and the dictionaries
  // until it adds them to an entity.
  std::unique_ptr<std::vector<CAttributeNamed*>> CreateDictionaries(int32_t classId) const;

  // The value of the key in the first template named `name` (ignoring case); empty when none.
  kestor::utils::CTypedValue GetTemplateValue(const kestor::utils::kestor_ustring& name,
                                              const kestor::utils::kestor_ustring& key) const;
  kestor::utils::kestor_ustring GetLabel(const kestor::utils::kestor_ustring& key) const;
  bool IsTemplateName(const kestor::utils::kestor_ustring& name) const;
  // Whether the named template holds a non-empty typed value under the key.
  bool TemplateHasKey(const kestor::utils::kestor_ustring& name, const kestor::utils::kestor_ustring& key) const;
  static bool HasNonEmptyText(const Values& values);
  void RefreshLabels();

  FixedKeyDictionaryRegistry(const FixedKeyDictionaryRegistry&) = delete;
  FixedKeyDictionaryRegistry& operator=(const FixedKeyDictionaryRegistry&) = delete;
  ~FixedKeyDictionaryRegistry();

 private:
  FixedKeyDictionaryRegistry();

  std::map<int32_t, std::map<kestor::utils::kestor_ustring, CAttributeNamed*>> m_sets;
  std::map<kestor::utils::kestor_ustring, kestor::utils::kestor_ustring> m_labels;
};

// After reading a definition record older than class version 11. What is made belongs to the load
// until it ends (freed with the rest should a later record fail).
void AddDefaultDefinitionDictionaries(CComponentDefinition* definition, kestor::mfc::CArchive& load);
// The same outside a load (a definition made from a model file), undo recorded as any addition.
void AddDefaultDefinitionDictionaries(CComponentDefinition* definition);
// After reading a placement record older than class version 6.
void AddDefaultInstanceDictionaries(CComponentInstance* placement, kestor::mfc::CArchive& load);

// Save hooks around a definition's or placement's record: below 18000 the named dictionary is
// not written. Answers the dictionaries whose save flag was cleared.
std::vector<CAttribute*> ExcludeFixedDictionaryFromSave(CEntity* entity, const kestor::utils::kestor_ustring& name);
void RestoreFixedDictionarySave(CEntity* entity, const std::vector<CAttribute*>& dictionaries);

// Excludes in the constructor and restores in the destructor, also when the write throws.
class FixedDictionarySaveScope {
 public:
  FixedDictionarySaveScope(CEntity* entity, const char16_t* name)
      : m_entity(entity), m_changed(ExcludeFixedDictionaryFromSave(entity, kestor::utils::kestor_ustring(name))) {}
  ~FixedDictionarySaveScope() { RestoreFixedDictionarySave(m_entity, m_changed); }
  FixedDictionarySaveScope(const FixedDictionarySaveScope&) = delete;
  FixedDictionarySaveScope& operator=(const FixedDictionarySaveScope&) = delete;

 private:
  CEntity* m_entity;
  std::vector<CAttribute*> m_changed;
};
