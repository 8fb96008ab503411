#pragma once
// CLayerManager: the layers of a component in order, the default layer "Layer0" first, with the
// current layer, the palette colour of the next new layer and layer names unique ignoring case.
// Changes are announced with "Layer Changed" while the notify flag is on.

#include "CaseFoldedNameIndex.h"
#include "Color.h"
#include "Layer.h"
#include "LayerBase.h"
#include "UString.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class CComponentBase;
class CModelContext;

class CLayerManager : public CLayerManagerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayerManager)

 public:
  static constexpr int32_t kPaletteSize = 58;
  // The colour a new layer takes at a palette index (0 to 57).
  static kestor::utils::CColor GetPaletteColor(int32_t index);

  CLayerManager();
  // The entity part, the current-layer reference and the notify flag; no layers.
  CLayerManager(const CLayerManager& other);
  CLayerManager& operator=(const CLayerManager&) = delete;
  // Frees the vector only: the layers end with the manager's erase.
  ~CLayerManager() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges the current-layer references (undo).
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- IEntityContainer -------------------------------------------------------------------------
  int32_t GetCount() const override { return static_cast<int32_t>(m_layers.size()); }
  bool IsEmpty() const override { return m_layers.empty(); }
  bool Contains(const CEntity* entity) const override;
  // A layer gets a unique name and the manager as parent, and is appended unless held.
  void Add(CEntity* entity) override;
  // Not erased; the parent is cleared.
  bool Remove(CEntity* entity) override;
  // Erases every layer.
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override { return GetLayer(index); }
  IEntityIterator* NewIterator() override;

  // --- CLayerManagerBase ------------------------------------------------------------------------
  CLayerBase* GetCurrentLayer() const override { return m_current; }
  CLayerBase* GetDefaultLayer() const override { return m_layers.empty() ? nullptr : m_layers.front(); }

  CLayer* GetLayer(uint32_t index) const { return index < m_layers.size() ? m_layers[index] : nullptr; }
  CLayer* GetCurrent() const noexcept { return m_current; }
  CLayer* GetFirstLayer() const { return m_layers.empty() ? nullptr : m_layers.front(); }

  // --- names ------------------------------------------------------------------------------------
  CLayer* FindLayerByName(const kestor::utils::kestor_ustring& name) const;
  bool IsNameFree(const kestor::utils::kestor_ustring& name) const { return !m_names.Contains(name); }
  kestor::utils::kestor_ustring MakeUniqueName(const kestor::utils::kestor_ustring& name);
  kestor::utils::kestor_ustring MakeNumberedName(const kestor::utils::kestor_ustring& name);
  // A held layer's name changes (the name index follows it).
  void OnLayerRenamed(CLayer* layer, const kestor::utils::kestor_ustring& from, const kestor::utils::kestor_ustring& to);

  // --- layers -----------------------------------------------------------------------------------
  // Null for a taken name; else a new layer in the next palette colour.
  CLayer* AddLayer(const kestor::utils::kestor_ustring& name);
  CLayerBase* FindOrAddLayerNamed(const kestor::utils::kestor_ustring& name) override;
  void CreateDefaultLayer() override;
  void EnsureDefaultLayer();
  kestor::utils::kestor_ustring GetCurrentLayerName() const;
  bool IsCurrentLayer(const CLayer* layer) const noexcept { return layer != nullptr && layer == m_current; }
  bool SetCurrentLayer(CLayer* layer);
  // The current layer is never hidden: hiding it makes the first visible layer current, and is
  // refused when that is the layer itself.
  bool SetLayerHidden(CLayer* layer, bool hidden);
  CLayer* FindVisibleLayer() const;
  bool RenameLayer(CLayer* layer, const kestor::utils::kestor_ustring& name);
  // The held layer of the other layer's name, or a copy of it with a material of its own.
  CLayer* FindOrAddLayer(CLayerBase* layer) override;
  bool RemoveLayer(CLayer* layer);
  void AddRecorded(CLayer* layer);
  bool RemoveRecorded(CLayer* layer);
  bool HasLayerWithMaterialName(const kestor::utils::kestor_ustring& name) const;
  // Removes and erases every layer but the default one that nothing in the model's root component
  // uses (its content, the definitions it places, its definition list); answers how many.
  int32_t PurgeUnusedLayers(CModelContext* model);
  // The component, an element among its entities, or (recursively) the definition an instance or
  // group among them places or a definition of its list is on the layer. The default layer never
  // counts.
  static bool IsLayerUsedIn(const CLayerBase* layer, CComponentBase* component);
  void CollectLayersUsedIn(CComponentBase* component, std::unordered_set<const CLayerBase*>& used) const override;
  void EraseAllLayers();
  void RemoveAllButDefault() override;
  void ResetLayers();
  void ResetDefaultLayerMaterial();
  void AdoptLayers();

  bool GetNotify() const noexcept { return m_notify; }
  void SetNotify(bool on) noexcept { m_notify = on; }
  int32_t GetPaletteIndex() const noexcept { return m_paletteIndex; }

 private:
  void Post(int32_t code, CLayer* layer);
  void Append(CLayer* layer);
  void TakeOut(std::size_t index);
  void ClearLayers();

  std::vector<CLayer*> m_layers;
  CLayer* m_current = nullptr;
  int32_t m_paletteIndex = 0;
  bool m_notify = false;
  std::unordered_set<const CEntity*> m_held;
  CCaseFoldedNameIndex m_names;
};
