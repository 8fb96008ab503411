#pragma once
// Queries over classified entities for the shell around the classification commands, and the
// folder of the user's classification packages.

#include "Entity.h"
#include "UString.h"

#include <utility>
#include <vector>

class CComponentDefinition;
class CEntitySet;
class CModelContext;
class CSchema;
class CSchemaType;

// An unlocked component instance or group (images are not).
bool IsClassifiableEntity(const CEntity* entity);
bool AnyClassifiable(const CEntitySet* set);
bool AllClassifiable(const CEntitySet* set);

// Drops every entity that cannot be classified from the selection, clearing its selected flag.
// A template: the selection belongs to the model document, above this layer.
template <typename Selection>
void RemoveUnclassifiableFromSelection(Selection* selection) {
  if (selection == nullptr) return;
  std::vector<CEntity*> refused;
  for (CEntity* entity : selection->GetEntities()) {
    if (!IsClassifiableEntity(entity)) refused.push_back(entity);
  }
  for (CEntity* entity : refused) selection->Remove(entity, true);
}

// The default type of every listed schema, "schema: type" when names are asked for, joined by
// ",\n" or ", "; the undefined text when there is none.
kestor::utils::kestor_ustring GetClassificationTypesText(const CModelContext* model, bool withSchemaNames,
                                                         bool onePerLine);
// The schema types every instance of the set carries; empty when the set holds anything else.
kestor::utils::kestor_ustring GetSelectionClassificationText(const CModelContext* model, const CEntitySet* set,
                                                             bool withSchemaNames, bool onePerLine);
bool SelectionHasSchemaType(const CSchema* schema, const CSchemaType* type, const CEntitySet* set);

using ClassifiedDefinition = std::pair<CComponentDefinition*, std::vector<kestor::utils::kestor_ustring>>;
// Definitions of the model's list with the schema names they carry (case-free, without repeats);
// with `onlyMissingOrUnused`, only names of schemas the model lacks or does not use.
std::vector<ClassifiedDefinition> GetClassifiedDefinitions(const CModelContext* model, bool onlyMissingOrUnused);
bool IsSchemaApplied(const kestor::utils::kestor_ustring& schemaName, const CModelContext* model);
int32_t GetSchemaCount(const CModelContext* model);
bool IsSchemaInUseByName(const CModelContext* model, const kestor::utils::kestor_ustring& displayName);
const kestor::utils::kestor_ustring& GetUndefinedTypeText();

// The user's classification packages, created when missing.
kestor::utils::kestor_ustring GetClassificationsFolder();
// Copies the packages shipped beside the program into the user's folder.
void InstallShippedClassifications();
