#pragma once
// CDefinitionList: the component definitions of a component in list order. Names stay unique
// without regard to case; stores write each definition before the definitions that place it.

#include "Entity.h"
#include "EntityInterfaces.h"
#include "UString.h"

#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

class CComponent;
class CComponentDefinitionBase;
class CInstancePath;
namespace kestor::utils {
struct GUID;
}

class CDefinitionList : public CEntity, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CDefinitionList)

 public:
  CDefinitionList() = default;
  // Frees the vector and the index; the definitions are not touched.
  ~CDefinitionList() override = default;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- container --------------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_definitions.size()); }
  bool IsEmpty() const override { return m_definitions.empty(); }
  bool Contains(const CEntity* entity) const override;
  void Add(CEntity* entity) override;
  bool Remove(CEntity* entity) override;
  void RemoveAll() override {
    m_definitions.clear();
    m_members.clear();
  }
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;

  // --- list operations --------------------------------------------------------------------------
  void AddDefinition(CComponentDefinitionBase* definition, bool reattach);
  bool RemoveEntity(CEntity* entity);
  // Removes and erases every placement (last first), then removes and erases the definition.
  void RemoveDefinition(CComponentDefinitionBase* definition);
  void PurgeUnused(bool keepComponents);
  bool HasUnused() const;
  void EraseAllDefinitions(bool emptyContainer);
  CComponentDefinitionBase* FindByPath(const kestor::utils::kestor_ustring& path) const;
  CComponentDefinitionBase* FindByName(const kestor::utils::kestor_ustring& name) const;
  CComponentDefinitionBase* FindByGuid(const kestor::utils::GUID& guid) const;
  // From the last definition to the first: one that holds no entity and that no placement of the
  // path (nor its leaf) places is removed with RemoveDefinition.
  void RemoveEmptyDefinitionsOffPath(const CInstancePath& path);
  int32_t CountGroups() const;
  int32_t CountImages() const;
  void SetParentsToSelf();
  bool IsNameUnique(const kestor::utils::kestor_ustring& name, const CComponentDefinitionBase* except) const;
  kestor::utils::kestor_ustring MakeUniqueName(const kestor::utils::kestor_ustring& name, bool force,
                                               const CComponentDefinitionBase* except) const;
  void InsertBefore(CComponentDefinitionBase* definition, CComponentDefinitionBase* other);
  bool HasPathDefinitions() const;
  void InvalidateAllBounds();
  const std::vector<CComponentDefinitionBase*>& GetDefinitions() const noexcept { return m_definitions; }
  // Brings the source's definitions into this list: one with a GUID already here hands its
  // placements to the definition here and is erased (the annotations attached to its entities
  // follow to the kept definition's equivalent entities); the others are added, renamed to be
  // unique when asked. The added ones stay in the source's list; the caller empties it.
  void MergeDefinitionsFrom(CComponent& source, bool uniqueNames);

  // Reorders the definitions so that each comes before the definitions that place it; within a
  // level the given order holds. Definitions that no level can be given (placed from outside the
  // list or in a cycle) come first, in the given order. Linear in definitions plus placements.
  // Answers how many had no level.
  static uint32_t OrderByDependency(const CComponent* parent, std::vector<CComponentDefinitionBase*>& definitions);
  void SortByDependency();
  // Whether some definition places itself, directly or through others.
  static bool HasPlacementCycle(const std::vector<CComponentDefinitionBase*>& definitions);

  int32_t GetSortOnSave() const noexcept { return m_sortOnSave; }
  void SetSortOnSave(int32_t sort) noexcept { m_sortOnSave = sort; }

 private:
  std::vector<CComponentDefinitionBase*> m_definitions;
  // The same definitions, hashed: a definition save-as adds every nested definition, and asking
  // the list whether it holds each would cost its length every time.
  std::unordered_set<const CComponentDefinitionBase*> m_members;
  int32_t m_sortOnSave = 1;
  // Filled only while the duplicate-name check runs.
  std::set<kestor::utils::kestor_ustring> m_nameIndex;
};

class CDefinitionIterator final : public IEntityIterator {
 public:
  explicit CDefinitionIterator(const CDefinitionList& list) : m_list(&list) {}
  void Reset() override { m_index = 0; }
  bool Next(CEntity*& entity) override;

 private:
  const CDefinitionList* m_list;
  uint32_t m_index = 0;
};

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CDefinitionList*& list);
