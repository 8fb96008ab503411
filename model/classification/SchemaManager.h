#pragma once
// CSchemaManager: the classification schemas of one model. Schemas enter from XSD documents or
// packages, from the packages a model file stores, or copied from another model; names are unique
// within a manager. Taking a schema out strips its classification from the model's definitions.
// The manager is an entity container so that undo can record additions and removals.

#include "Entity.h"
#include "EntityInterfaces.h"
#include "UString.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class CSchema;
class CSchemaManager;
class CUndoHistory;
class CUndoRecorder;
class ISchemaLoadProgress;

// What the manager needs of its model; the model document implements it.
class ISchemaManagerModel {
 public:
  // The model's component definitions in list order (groups and images included).
  virtual void GetDefinitionsForSchemas(std::vector<CEntity*>& definitions) const = 0;
  // The model's undo manager; null for a model without one (an imported model).
  virtual CUndoHistory* GetUndoHistoryForSchemas() const = 0;
  // The model's schema manager; null when it has none yet.
  virtual CSchemaManager* GetSchemaManager() const = 0;

 protected:
  ~ISchemaManagerModel() = default;
};

// "Classification Changed" carries a pointer to a 32-bit value: 0 applied, 1 removed.
inline constexpr const char* kClassificationChangedNotification = "Classification Changed";

enum SchemaManagerCode : int32_t {
  kSchemaPutInUse = 0,
  kSchemaTakenOutOfUse = 1,
  kSchemaAddedToManager = 2,
  kSchemaRemovedFromManager = 3,
  // LoadSchema and AddSchema: a schema of that name is held.
  kSchemaNameHeld = 5,
};

class CSchemaManager : public CEntity, public IEntityContainer {
 public:
  using ustring = kestor::utils::kestor_ustring;
  using SchemaSet = std::unordered_set<CSchema*>;

  explicit CSchemaManager(ISchemaManagerModel* model);
  // The same schemas and model (an undo snapshot).
  CSchemaManager(const CSchemaManager& other);
  CSchemaManager& operator=(const CSchemaManager&) = delete;
  // Frees only the set: a snapshot never erases the schemas it shares.
  ~CSchemaManager() override;

  // --- entity ------------------------------------------------------------------------------------
  // Erases every schema, then itself.
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges the sets with another manager.
  void CopyFrom(CEntity& other) override;

  // --- container ---------------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_schemas.size()); }
  bool IsEmpty() const override { return m_schemas.empty(); }
  bool Contains(const CEntity* entity) const override;
  // Makes the manager the schema's parent and puts it in use (posting 0 the first time), posting 2.
  void Add(CEntity* entity) override;
  // Strips the schema's classifications, takes it out (not erased) and posts 3.
  bool Remove(CEntity* entity) override;
  // Erases every schema; nothing is posted or stripped.
  void RemoveAll() override;
  // No indexed access: always null.
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;
  SchemaSet::const_iterator begin() const noexcept { return m_schemas.begin(); }
  SchemaSet::const_iterator end() const noexcept { return m_schemas.end(); }

  // --- schemas -----------------------------------------------------------------------------------
  // From an XSD document (extension exactly "xsd") or a package; the schema added, or null with
  // the loader's code or 5 in `result`.
  CSchema* LoadSchema(const ustring& path, int32_t* result, ISchemaLoadProgress* progress);
  // 0 added (recorded in the model's open undo operation); 5 when the name is held: the held
  // schema is put in use and the newcomer erased.
  int32_t AddSchema(CSchema* schema);
  // Case-sensitive.
  CSchema* FindSchemaByName(const ustring& name) const;
  // The schemas in use and enabled, by name (ordinal).
  void GetSchemas(std::vector<CSchema*>& schemas) const;
  // Rebuilds every enabled schema of another model from a copy of its package.
  bool ImportSchemasFrom(ISchemaManagerModel* model);
  // Removes the schema of that name; the undo operation keeps it, else it is erased.
  bool RemoveSchema(const ustring& name);
  void RemoveClassifications(CSchema* schema);
  void ActivateSchema(CSchema* schema);
  void DeactivateSchema(CSchema* schema);

  ISchemaManagerModel* GetSchemaModel() const noexcept { return m_model; }

 private:
  // The open operation of the model's undo manager while recording is on; null otherwise.
  CUndoRecorder* RecordingOperation() const;

  SchemaSet m_schemas;
  ISchemaManagerModel* m_model;
};

class CSchemaIterator final : public IEntityIterator {
 public:
  explicit CSchemaIterator(const CSchemaManager& manager) : m_manager(manager), m_position(manager.begin()) {}
  void Reset() override { m_position = m_manager.begin(); }
  bool Next(CEntity*& entity) override;

 private:
  const CSchemaManager& m_manager;
  CSchemaManager::SchemaSet::const_iterator m_position;
};
