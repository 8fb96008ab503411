#pragma once
// CMaterialManager: the materials of one component in insertion order, with names unique without
// regard to case through an index of upper-cased keys, a current material with its texture
// placement, and the entity-container interface for generic code.

#include "Color.h"
#include "Entity.h"
#include "EntityInterfaces.h"
#include "Material.h"
#include "MaterialBase.h"
#include "UString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CDib;
class CMaterial;
struct TextureProjection;

struct MaterialNameHash {
  std::size_t operator()(const kestor::utils::kestor_ustring& key) const noexcept {
    return std::hash<std::u16string>{}(key);
  }
};

class CMaterialIterator : public IEntityIterator {
 public:
  // Without `all` the materials of image entities and layers (entity-owned) are skipped.
  CMaterialIterator(const std::vector<CMaterial*>& materials, bool all) : m_materials(materials), m_all(all) {}
  void Reset() override { m_next = 0; }
  bool Next(CEntity*& entity) override;

 private:
  const std::vector<CMaterial*>& m_materials;
  bool m_all;
  std::size_t m_next = 0;
};

class CMaterialManager : public CMaterialManagerBase {
  PD_DECLARE_PERSISTENT_CLASS(CMaterialManager)

 public:
  CMaterialManager();
  CMaterialManager(const CMaterialManager&) = delete;
  CMaterialManager& operator=(const CMaterialManager&) = delete;
  ~CMaterialManager() override;

  // --- entity ----------------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  virtual void EraseAll();

  // --- container -------------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_materials.size()); }
  bool IsEmpty() const override { return m_materials.empty(); }
  bool Contains(const CEntity* entity) const override;
  void Add(CEntity* entity) override;
  bool Remove(CEntity* entity) override;
  // Erases every held material.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override { return new CMaterialIterator(m_materials, false); }

  // --- materials -------------------------------------------------------------------------------
  void AddMaterial(CMaterial* material);
  bool RemoveMaterial(CMaterial* material);
  // Forgets every material without erasing any.
  void Clear();
  int32_t GetMaterialCount(bool all) const;
  int32_t GetUsedMaterialCount() const;
  IEntityIterator* CreateIterator() { return new CMaterialIterator(m_materials, true); }
  // Its parent is this manager.
  bool ContainsMaterial(const CMaterial* material) const;
  // In the manager's list.
  bool Holds(const CMaterial* material) const { return material != nullptr && m_held.count(material) != 0; }
  const std::vector<CMaterial*>& GetMaterials() const noexcept { return m_materials; }
  CMaterial* FindMaterialByName(const kestor::utils::kestor_ustring& name) const;
  kestor::utils::kestor_ustring MakeUniqueName(const kestor::utils::kestor_ustring& name);
  CMaterial* FindEquivalent(const CMaterial& material) const;
  CMaterial* FindOrAddCopy(const CMaterial& material);
  CMaterial* AddCopy(CMaterial* material, bool reuseEquivalent);
  CMaterial* GetMaterialForColor(kestor::utils::CColor color) override;
  void ResetUseCounts();
  bool HasUnusedMaterials() const;
  void PurgeUnused();
  void PurgeUnusedEntityOwned();
  void AdoptMaterials();
  // Shares the other manager's materials and current material; each addition is recorded.
  void CopyMaterialsFrom(const CMaterialManager& other);
  // The first material whose texture shows that image object or an equal one.
  CMaterial* FindMaterialByImage(CDib* image) const;
  // The first material whose entity display text ("CMaterial (7)") is the text.
  CMaterial* FindMaterialByEntityText(const kestor::utils::kestor_ustring& text) const;
  // The first textured material with pixels whose texture file name is the name, case ignored.
  CMaterial* FindMaterialByTextureFile(const kestor::utils::kestor_ustring& fileName) const;

  // --- current material ------------------------------------------------------------------------
  bool SetCurrentMaterial(CMaterial* material, const TextureProjection* placement);
  CMaterial* GetCurrentMaterial(bool ensureHeld);
  CMaterial* GetHeldCurrentMaterial() const;
  const TextureProjection* GetCurrentPlacement() const noexcept { return m_currentPlacement.get(); }

  // --- name index (CMaterial::Rename) --------------------------------------------------------
  bool IsNameTaken(const kestor::utils::kestor_ustring& name) const;
  void IndexMaterial(CMaterial* material);
  void UnindexMaterial(CMaterial* material);

 private:
  void DropCurrentMaterial();
  void Purge(bool entityOwnedOnly);
  bool KeyTaken(const kestor::utils::kestor_ustring& key) const { return m_nameIndex.count(key) != 0; }
  void ForgetKey(const kestor::utils::kestor_ustring& key, const CMaterial* material);
  void ClearIndex();

  std::vector<CMaterial*> m_materials;
  CMaterial* m_currentMaterial = nullptr;
  std::unique_ptr<TextureProjection> m_currentPlacement;
  std::unordered_map<kestor::utils::kestor_ustring, CMaterial*, MaterialNameHash> m_nameIndex;
  std::unordered_set<const CMaterial*> m_held;
  // The lowest suffix per upper-cased base that may still be free: every lower one is taken.
  std::unordered_map<kestor::utils::kestor_ustring, int64_t, MaterialNameHash> m_suffixHints;
  // Current materials of a file that no list holds: kept out of the model until the manager
  // goes, since later records may still refer to them.
  std::vector<CMaterial*> m_orphans;
};

// The upper-cased key of a material name.
kestor::utils::kestor_ustring MaterialNameKey(const kestor::utils::kestor_ustring& name);
