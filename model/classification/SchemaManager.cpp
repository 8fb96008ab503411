/*
 * Keeps a model's schemas in an unordered set of pointers and announces changes to it through the
 * notification center. Loading builds a schema from an XSD document or a package and passes it to
 * AddSchema, which settles name clashes, records the undo step and calls Add. Removal runs the
 * other way: classifications are stripped, the schema leaves the set, and then it goes to the open
 * undo operation or is erased. Destroying the manager frees no schema; that takes Erase or
 * RemoveAll.
 */
#include "SchemaManager.h"

#include "Attribute.h"
#include "ComponentNotification.h"
#include "NotificationCenter.h"
#include "Path.h"
#include "Schema.h"
#include "SchemaZipFile.h"
#include "UndoRecording.h"

#include <algorithm>
#include <utility>

using kestor::utils::kestor_ustring;

namespace schema_manager_detail {

constexpr char16_t kAppliedSchemaTypes[] = u"AppliedSchemaTypes";

void PostSchemaChange(int32_t code, CSchema* schema) {
  // The record lives on this stack frame, so a receiver must copy what it needs and not keep the
  // pointer.
  SchemaChangeRecord record{code, schema};
  CNotificationCenter::Instance().PostNotification(kSchemaChangedNotification, &record);
}

CAttributeNamed* FindDictionary(const CEntity& entity, const kestor_ustring& name) {
  // Null both when there is no attribute of that name and when the one found is of another class.
  return dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, name));
}

}  // namespace schema_manager_detail

CSchemaManager::CSchemaManager(ISchemaManagerModel* model) : m_model(model) {}

CSchemaManager::CSchemaManager(const CSchemaManager& other)
    : CEntity(other), IEntityContainer(), m_schemas(other.m_schemas), m_model(other.m_model) {}

CSchemaManager::~CSchemaManager() = default;

bool CSchemaManager::Erase() {
  RemoveAll();
  return CEntity::Erase();
}

CEntity* CSchemaManager::Clone() const { return new CSchemaManager(*this); }

void CSchemaManager::CopyFrom(CEntity& other) {
  auto* manager = dynamic_cast<CSchemaManager*>(&other);
  if (manager == nullptr || manager == this) return;
  // Only the sets change places. The model pointers stay, and so does the parent each schema
  // points to.
  std::swap(m_schemas, manager->m_schemas);
}

bool CSchemaManager::Contains(const CEntity* entity) const {
  // The set is keyed by non-const pointers, so the cast serves the lookup only; nothing is changed
  // through it.
  auto* schema = dynamic_cast<const CSchema*>(entity);
  return schema != nullptr && m_schemas.count(const_cast<CSchema*>(schema)) != 0;
}

void CSchemaManager::Add(CEntity* entity) {
  auto* schema = dynamic_cast<CSchema*>(entity);
  if (schema == nullptr) return;
  // Set before the duplicate test, so adding a held schema again renews its parent but posts
  // nothing.
  schema->SetParent(this);
  if (!m_schemas.insert(schema).second) return;
  if (!schema->IsInUse()) {
    schema->SetInUse(true);
    schema_manager_detail::PostSchemaChange(kSchemaPutInUse, schema);
  }
  schema_manager_detail::PostSchemaChange(kSchemaAddedToManager, schema);
}

bool CSchemaManager::Remove(CEntity* entity) {
  auto* schema = dynamic_cast<CSchema*>(entity);
  if (schema == nullptr || m_schemas.count(schema) == 0) return false;
  // Done while the schema is still in the set and has its parent. The schema object outlives this
  // call, and the caller decides what becomes of it.
  RemoveClassifications(schema);
  m_schemas.erase(schema);
  schema->SetParent(nullptr);
  schema_manager_detail::PostSchemaChange(kSchemaRemovedFromManager, schema);
  return true;
}

void CSchemaManager::RemoveAll() {
  SchemaSet taken;
  // The set is emptied first, so code reached while a schema is being erased meets an empty
  // manager and cannot disturb this loop.
  taken.swap(m_schemas);
  for (CSchema* schema : taken) EraseUnheld(schema);
}

CEntity* CSchemaManager::GetAt(uint32_t) const { return nullptr; }

IEntityIterator* CSchemaManager::NewIterator() { return new CSchemaIterator(*this); }

bool CSchemaIterator::Next(CEntity*& entity) {
  if (m_position == m_manager.end()) {
    entity = nullptr;
    return false;
  }
  // The order is that of the hash set, not of names or of adding. Adding a schema or removing the
  // one at this position can invalidate the iterator; call Reset after such a change.
  entity = *m_position;
  ++m_position;
  return true;
}

CUndoRecorder* CSchemaManager::RecordingOperation() const {
  // Null has three causes: recording is off, the model or its history is absent, or no operation
  // is open. Callers then treat the change as one that cannot be undone.
  if (!IsUndoRecordingOn()) return nullptr;
  CUndoHistory* history = m_model != nullptr ? m_model->GetUndoHistoryForSchemas() : nullptr;
  return history != nullptr ? history->GetOpenOperation() : nullptr;
}

CSchema* CSchemaManager::LoadSchema(const ustring& path, int32_t* result, ISchemaLoadProgress* progress) {
  // Stands as the answer when a package has no size and no loader gets to set a code.
  int32_t code = kSchemaLoadFailed;
  CSchema* schema = nullptr;
  // The extension test is case-sensitive: "XSD" takes the package road.
  if (kestor::utils::GetFileExtension(path) == u"xsd") {
    schema = LoadSchemaFromXsd(path, nullptr, progress, &code);
  } else {
    auto* package = new CSchemaZipFile(path);
    if (package->GetSize() <= 0) {
      EraseUnheld(package);
    } else {
      schema = LoadSchemaFromPackage(package, progress, &code);
      // A package that was not rebuilt comes back to its caller.
      if (schema == nullptr) EraseUnheld(package);
    }
  }
  // From here the code is AddSchema's, replacing the loader's. With a name clash the new schema
  // has already been erased, so the return below must give null and not the stale pointer.
  if (schema != nullptr) code = AddSchema(schema);
  if (result != nullptr) *result = code;
  return code == kSchemaLoaded ? schema : nullptr;
}

int32_t CSchemaManager::AddSchema(CSchema* schema) {
  if (schema == nullptr) return kSchemaLoadFailed;
  if (CSchema* held = FindSchemaByName(schema->GetName())) {
    // Sets the flag directly, so unlike ActivateSchema it posts no notification.
    held->SetInUse(true);
    // Offering the held schema itself also ends here, and erasing it would leave a dangling
    // pointer in the set.
    if (held != schema) EraseUnheld(schema);
    return kSchemaNameHeld;
  }
  if (CUndoRecorder* operation = RecordingOperation()) operation->RecordAdd(schema, this);
  Add(schema);
  return kSchemaLoaded;
}

CSchema* CSchemaManager::FindSchemaByName(const ustring& name) const {
  for (CSchema* schema : m_schemas) {
    if (schema->GetName() == name) return schema;
  }
  return nullptr;
}

void CSchemaManager::GetSchemas(std::vector<CSchema*>& schemas) const {
  schemas.clear();
  for (CSchema* schema : m_schemas) {
    // Both conditions count: a schema that is in use but disabled is left out.
    if (schema->IsInUse() && schema->IsEnabled()) schemas.push_back(schema);
  }
  std::sort(schemas.begin(), schemas.end(),
            [](const CSchema* a, const CSchema* b) { return a->GetName() < b->GetName(); });
}

bool CSchemaManager::ImportSchemasFrom(ISchemaManagerModel* model) {
  if (model == nullptr || model == m_model) return false;
  const CSchemaManager* other = model->GetSchemaManager();
  // A model without a manager has nothing to import, which counts as success. False is kept for a
  // null model or this manager's own.
  if (other == nullptr || other == this) return true;
  // Walk a copy: adding never touches the other set, but stay independent of it.
  const std::vector<CSchema*> schemas(other->begin(), other->end());
  for (const CSchema* schema : schemas) {
    // The copy is rebuilt from the package, so a schema without one cannot be imported.
    if (!schema->IsEnabled() || schema->GetPackage() == nullptr) continue;
    auto* package = new CSchemaZipFile(*schema->GetPackage());
    int32_t code = kSchemaLoadFailed;
    CSchema* copy = LoadSchemaFromPackage(package, nullptr, &code);
    if (copy == nullptr) {
      EraseUnheld(package);
      continue;
    }
    // The code is ignored: if the name is held here, the copy is erased and the held schema put in
    // use. One schema that fails does not stop the others.
    AddSchema(copy);
  }
  return true;
}

void CSchemaManager::RemoveClassifications(CSchema* schema) {
  if (schema == nullptr || m_model == nullptr) return;
  using schema_manager_detail::FindDictionary;
  // Classifications are stored under the display name, while FindSchemaByName goes by GetName.
  const kestor_ustring& name = schema->GetDisplayName();
  std::vector<CEntity*> definitions;
  m_model->GetDefinitionsForSchemas(definitions);
  for (CEntity* definition : definitions) {
    if (definition == nullptr) continue;
    CAttributeNamed* dictionary = FindDictionary(*definition, name);
    if (dictionary == nullptr) continue;
    CAttributeNamed* applied = FindDictionary(*definition, kestor_ustring(schema_manager_detail::kAppliedSchemaTypes));
    // A schema named like the applied-types dictionary itself is no classification of it.
    if (applied == nullptr || applied == dictionary) continue;
    // A dictionary that merely shares the schema's name is left alone; only one also listed as a
    // key among the applied types counts as a classification.
    if (applied->GetDictionary().count(name) == 0) continue;
    definition->RemoveAttribute(dictionary);
    applied->RemoveValue(name);
    // The applied-types dictionary goes with its last key. With keys "A" and "B", removing "A"
    // keeps it and removing "B" afterwards drops it too.
    if (applied->GetKeyCount() == 0) definition->RemoveAttribute(applied);
    int32_t removed = 1;
    CNotificationCenter::Instance().PostNotification(kClassificationChangedNotification, &removed);
    PostComponentNotification(kDefinitionRenamed, definition, 0);
  }
}

bool CSchemaManager::RemoveSchema(const ustring& name) {
  CSchema* schema = FindSchemaByName(name);
  // Remove detaches the schema but leaves it alive, so the pointer is still good for the recorder
  // or for erasing below.
  if (schema == nullptr || !Remove(schema)) return false;
  // The undo operation keeps a removed schema; without one nothing would.
  if (CUndoRecorder* operation = RecordingOperation()) {
    operation->RecordRemove(schema, this);
  } else {
    EraseUnheld(schema);
  }
  return true;
}

void CSchemaManager::ActivateSchema(CSchema* schema) {
  // A schema already in use returns here, so the notification is posted only on a real change.
  if (schema == nullptr || schema->IsInUse()) return;
  schema->SetInUse(true);
  schema_manager_detail::PostSchemaChange(kSchemaPutInUse, schema);
}

void CSchemaManager::DeactivateSchema(CSchema* schema) {
  if (schema == nullptr || !schema->IsInUse()) return;
  schema->SetInUse(false);
  schema_manager_detail::PostSchemaChange(kSchemaTakenOutOfUse, schema);
}
