/*
 * Answers questions about how a model's entities are classified and prepares the folder that holds
 * classification files. Two sources are joined by schema name: the schema manager knows the loaded
 * schemas and whether they are in use, while each component definition stores the types applied to
 * it. A definition can therefore carry a schema that is not loaded or not in use, and the queries
 * treat that case on purpose. Models without a schema manager are accepted and behave as if no
 * schema were loaded.
 */
#include "ClassificationQueries.h"

#include "Attribute.h"
#include "ClassificationValues.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "DrawingElement.h"
#include "DynamicLibrary.h"
#include "EntitySet.h"
#include "FileSystem.h"
#include "KnownFolders.h"
#include "Localization.h"
#include "ModelContext.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "SchemaTypes.h"
#include "SystemInfo.h"

#include <map>
#include <string>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace classification_queries_detail {

// A null model passes through the cast as null, so callers need to test only the result.
CSchemaManager* ManagerOf(const CModelContext* model) {
  const auto* owner = dynamic_cast<const ISchemaManagerModel*>(model);
  return owner != nullptr ? owner->GetSchemaManager() : nullptr;
}

// Instances, groups and images.
const CComponentInstance* AsInstance(const CEntity* entity) { return dynamic_cast<const CComponentInstance*>(entity); }

const kestor_ustring* StringOf(const CTypedValue& value) {
  return value.GetType() == CTypedValue::kString ? value.GetStringPayload() : nullptr;
}

// The separator depends on text already being there, so {A, B} gives "A, B" and an empty first
// entry adds no leading comma.
kestor_ustring Joined(const std::vector<kestor_ustring>& entries, bool onePerLine) {
  kestor_ustring text;
  for (const kestor_ustring& entry : entries) {
    if (!text.empty()) text += onePerLine ? u",\n" : u", ";
    text += entry;
  }
  return text;
}

}  // namespace classification_queries_detail

// The class id is tested rather than the C++ type, because other instance kinds such as images
// would pass a cast. Locked elements are refused.
bool IsClassifiableEntity(const CEntity* entity) {
  if (entity == nullptr) return false;
  const int32_t id = entity->GetClassId();
  if (id != kClassComponentInstance && id != kClassGroup) return false;
  const auto* element = dynamic_cast<const CDrawingElement*>(entity);
  return element != nullptr && !element->IsLocked();
}

bool AnyClassifiable(const CEntitySet* set) {
  if (set == nullptr) return false;
  for (CEntity* entity : *set) {
    if (IsClassifiableEntity(entity)) return true;
  }
  return false;
}

// An empty set is false here, not true for lack of a counterexample, so a command that depends on
// it stays off without a selection.
bool AllClassifiable(const CEntitySet* set) {
  if (set == nullptr || set->GetSize() == 0) return false;
  for (CEntity* entity : *set) {
    if (!IsClassifiableEntity(entity)) return false;
  }
  return true;
}

// The text is looked up once, at the first call, and kept for the rest of the run. Localization
// must be ready by then, and a later change of language does not reach it.
const kestor_ustring& GetUndefinedTypeText() {
  static const kestor_ustring kText = kestor::utils::GetLocalizedString("Type: <undefined>");
  return kText;
}

// Lists the default type of each schema in use, not what any entity carries. With schema names the
// result reads like "S: Wall, T: Door"; schemas without a default type are left out.
kestor_ustring GetClassificationTypesText(const CModelContext* model, bool withSchemaNames, bool onePerLine) {
  std::vector<kestor_ustring> entries;
  if (CSchemaManager* manager = classification_queries_detail::ManagerOf(model)) {
    std::vector<CSchema*> schemas;
    manager->GetSchemas(schemas);
    for (const CSchema* schema : schemas) {
      const CSchemaType* type = schema->IsInUse() ? schema->GetDefaultType() : nullptr;
      if (type == nullptr) continue;
      entries.push_back(withSchemaNames ? schema->GetDisplayName() + u": " + type->GetLocalName() : type->GetLocalName());
    }
  }
  kestor_ustring text = classification_queries_detail::Joined(entries, onePerLine);
  return text.empty() ? GetUndefinedTypeText() : text;
}

// Shows only the types that all selected instances share. The results differ in meaning: the
// undefined text says that no schema type was found on the selection, or that there is no
// selection, while an empty text says that it contains something other than instances or that no
// shared type can be shown.
kestor_ustring GetSelectionClassificationText(const CModelContext* model, const CEntitySet* set, bool withSchemaNames,
                                              bool onePerLine) {
  using namespace classification_queries_detail;
  if (set == nullptr) return GetUndefinedTypeText();
  // This pass comes first so that the counting loop can use AsInstance without a null test.
  for (CEntity* entity : *set) {
    if (AsInstance(entity) == nullptr) return {};
  }
  // Pair texts in ordinal order, counted once per instance.
  std::map<kestor_ustring, std::size_t> counts;
  for (CEntity* entity : *set) {
    const CComponentDefinition* definition = AsInstance(entity)->GetDefinition();
    const CAttributeNamed* applied = GetAppliedSchemaTypes(definition);
    if (applied == nullptr) continue;
    for (const auto& entry : applied->GetDictionary()) {
      const auto* dictionary =
          dynamic_cast<const CAttributeNamed*>(definition->FindAttribute(kClassAttributeNamed, entry.first));
      if (dictionary == nullptr) continue;
      // Keys are unique within one dictionary, so each pair counts once for this instance.
      kestor_ustring typeText;
      dictionary->GetValue(u"SchemaType").GetText(typeText);
      // Counts instances, not definitions: two selected instances of one definition add 2, in step
      // with the set size compared below.
      ++counts[entry.first + u":" + typeText];
    }
  }
  CSchemaManager* manager = ManagerOf(model);
  std::vector<kestor_ustring> entries;
  for (const auto& [pair, count] : counts) {
    // With three instances selected, a pair counted 3 times stays and one counted twice is
    // dropped.
    if (count != set->GetSize()) continue;
    // Splitting at the first colon keeps colons in the type text: "S:a:b" gives "S" and "a:b".
    const std::size_t colon = pair.find(u':');
    const kestor_ustring schemaName = pair.substr(0, colon);
    const kestor_ustring typeName = pair.substr(colon + 1);
    const CSchema* schema = manager != nullptr && IsSchemaInUseByName(model, schemaName)
                                ? manager->FindSchemaByName(schemaName)
                                : nullptr;
    const CSchemaType* type = schema != nullptr ? schema->GetSchemaType(typeName) : nullptr;
    if (type != nullptr) {
      entries.push_back(withSchemaNames ? schema->GetDisplayName() + u": " + type->GetLocalName() : type->GetLocalName());
    } else if (schema != nullptr && withSchemaNames) {
      // The schema is in use but does not know the type, so the stored pair is shown as it is.
      // Without schema names such an entry is left out.
      entries.push_back(pair);
    }
  }
  kestor_ustring text = Joined(entries, onePerLine);
  if (text.empty() && counts.empty()) return GetUndefinedTypeText();
  return text;
}

// True only when every entity is an instance whose definition has this type applied; the first
// exception ends the search. An empty set is false.
bool SelectionHasSchemaType(const CSchema* schema, const CSchemaType* type, const CEntitySet* set) {
  using namespace classification_queries_detail;
  if (schema == nullptr || type == nullptr || set == nullptr || set->GetSize() == 0) return false;
  for (CEntity* entity : *set) {
    const CComponentInstance* instance = AsInstance(entity);
    const CAttributeNamed* applied = instance != nullptr ? GetAppliedSchemaTypes(instance->GetDefinition()) : nullptr;
    if (applied == nullptr) return false;
    // Reads the type from the applied types entry itself, not from the "SchemaType" of the
    // schema's own dictionary as the selection text does.
    const auto found = applied->GetDictionary().find(schema->GetName());
    if (found == applied->GetDictionary().end()) return false;
    const kestor_ustring* stored = StringOf(found->second);
    // Local names are compared on both sides, so a stored name matches however the rest of it is
    // written.
    if (stored == nullptr || GetLocalName(*stored) != type->GetLocalName()) return false;
  }
  return true;
}

// Pairs each definition with its schema names. With the filter on, only schemas that are not
// loaded or not in use remain, and without a manager that means all of them. Definitions left with
// no name are omitted.
std::vector<ClassifiedDefinition> GetClassifiedDefinitions(const CModelContext* model, bool onlyMissingOrUnused) {
  std::vector<ClassifiedDefinition> result;
  const auto* root = model != nullptr ? dynamic_cast<const CComponent*>(model->GetRootComponent()) : nullptr;
  const CDefinitionList* list = root != nullptr ? root->GetDefinitionList() : nullptr;
  if (list == nullptr) return result;
  CSchemaManager* manager = classification_queries_detail::ManagerOf(model);
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    auto* definition = dynamic_cast<CComponentDefinition*>(list->GetAt(static_cast<uint32_t>(i)));
    const CAttributeNamed* applied = GetAppliedSchemaTypes(definition);
    if (applied == nullptr) continue;
    std::vector<kestor_ustring> names;
    for (const auto& entry : applied->GetDictionary()) {
      const kestor_ustring& name = entry.first;
      if (onlyMissingOrUnused) {
        const CSchema* schema = manager != nullptr ? manager->FindSchemaByName(name) : nullptr;
        if (schema != nullptr && schema->IsInUse()) continue;
      }
      // A definition carries a handful of schemas: a linear look for a repeat is enough.
      bool repeated = false;
      // Case is ignored, so "Abc" and "ABC" are listed once, in the spelling met first.
      for (const kestor_ustring& held : names) repeated = repeated || held.CompareNoCase(name) == 0;
      if (!repeated) names.push_back(name);
    }
    if (!names.empty()) result.emplace_back(definition, std::move(names));
  }
  return result;
}

// Asks for the unfiltered list, so schemas that are no longer loaded count as well. The list for
// the whole model is built before the search, which makes repeated calls costly on large models.
bool IsSchemaApplied(const kestor_ustring& schemaName, const CModelContext* model) {
  for (const ClassifiedDefinition& entry : GetClassifiedDefinitions(model, false)) {
    for (const kestor_ustring& name : entry.second) {
      if (name.CompareNoCase(schemaName) == 0) return true;
    }
  }
  return false;
}

// Counts loaded schemas whether or not they are in use.
int32_t GetSchemaCount(const CModelContext* model) {
  CSchemaManager* manager = classification_queries_detail::ManagerOf(model);
  if (manager == nullptr) return 0;
  std::vector<CSchema*> schemas;
  manager->GetSchemas(schemas);
  return static_cast<int32_t>(schemas.size());
}

// False both for an unknown schema and for a known one that is switched off; callers cannot tell
// the two apart.
bool IsSchemaInUseByName(const CModelContext* model, const kestor_ustring& displayName) {
  CSchemaManager* manager = classification_queries_detail::ManagerOf(model);
  const CSchema* schema = manager != nullptr ? manager->FindSchemaByName(displayName) : nullptr;
  return schema != nullptr && schema->IsInUse();
}

// Creates the folder if needed, so asking for the path can change the disk. The product version is
// part of the path, which keeps the files of different versions apart. The result is empty when
// the system gives no local data folder.
kestor_ustring GetClassificationsFolder() {
  const std::string data = kestor::host::GetSpecialFolderPath(kestor::host::SpecialFolder::LocalAppData);
  if (data.empty()) return {};
  const kestor_ustring folder = kestor_ustring::FromUtf8String(
      data + "/plandrix/" + std::to_string(kestor::utils::kProductVersion) + "/Classifications");
  if (!kestor::utils::FolderExists(folder)) kestor::utils::CreateFolder(folder);
  return folder;
}

// Does nothing, and reports nothing, when the program has no shipped folder beside it.
void InstallShippedClassifications() {
  kestor_ustring shipped;
  if (!OSUtils::ProcessSubfolderExists(kestor_ustring(u"ShippedClassifications"), shipped)) return;
  const kestor_ustring target = GetClassificationsFolder();
  // Without this, the copy would be given an empty target path.
  if (target.empty()) return;
  kestor::utils::CopyFolderFiles(shipped, target, false, true);
}
