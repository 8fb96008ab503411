#pragma once
// CLayer: a named visibility and colour group of a model. Every drawing element refers to one;
// the default layer ("Layer0", the manager's first) is stored in an element as no layer. A layer
// owns the material of its colour and may refer to a dash pattern of the line-style manager.

#include "Color.h"
#include "LayerBase.h"
#include "UString.h"

#include <cstdint>

namespace kestor::mfc {
class CArchive;
}

class CCustomLineStyle;
class CLayerManager;
class CLayer;
class CMaterial;

inline constexpr const char* kLayerChangedNotification = "Layer Changed";

// The data of "Layer Changed".
struct LayerChange {
  int32_t code;
  CLayer* layer;
};

enum LayerChangeCode : int32_t {
  kLayerAdded = 0,
  kLayerRemoved = 1,
  kCurrentLayerChanged = 2,
  kAllLayersErased = 3,
  kLayerRenamed = 8,
  kLayerColorChanged = 9,
  kDefinitionLoaded = 10,
  kLayerShownOrHidden = 11,
  kLayerLineStyleChanged = 12,
};

// Posts "Layer Changed".
void PostLayerChange(int32_t code, CLayer* layer);

// Scene behaviour bits.
inline constexpr uint32_t LAYER_HIDDEN_BY_DEFAULT_IN_SCENES = 0x01;
inline constexpr uint32_t LAYER_VISIBLE_IN_NEW_SCENES = 0x10;
inline constexpr uint32_t LAYER_HIDDEN_IN_NEW_SCENES = 0x20;
inline constexpr uint32_t kLayerBehaviorMask = 0x31;

// "Layer0", or the display name once one other than "Layer0" is set.
const kestor::utils::kestor_ustring& DefaultLayerName();
void SetDefaultLayerDisplayName(const kestor::utils::kestor_ustring& name);

class CLayer : public CLayerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayer)

 public:
  struct OwnMaterial {};

  // Empty name, visible, behaviour 0, no dash pattern, a colour material named "Layer".
  CLayer();
  // Shares the other layer's material (undo copies).
  CLayer(const CLayer& other);
  // A material of its own with the other's properties (a layer taken from another model).
  CLayer(const CLayer& other, OwnMaterial);
  CLayer& operator=(const CLayer&) = delete;
  // Frees the name only: the material ends with the layer's erase.
  ~CLayer() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- CLayerBase -------------------------------------------------------------------------------
  bool IsHidden() const override { return m_hidden; }
  bool IsDefaultLayer() const override;
  CMaterialBase* GetMaterial() const override;

  CMaterial* GetColorMaterial() const noexcept { return m_material; }
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  // Marks changed and names the material "Layer_<name>"; does not make the name unique.
  void AssignName(const kestor::utils::kestor_ustring& name);
  // Unique within the manager that holds the layer.
  void SetName(const kestor::utils::kestor_ustring& name);
  // Through the manager when one holds the layer (the current layer is never hidden).
  void SetHidden(bool hidden);
  void SetHiddenFlag(bool hidden);
  // A packed 0 is ignored.
  void SetColor(kestor::utils::CColor color);
  CCustomLineStyle* GetLineStyle() const noexcept override { return m_lineStyle; }
  void SetLineStyle(CCustomLineStyle* style) override;
  uint32_t GetBehavior() const noexcept { return m_behavior; }
  void SetBehavior(uint32_t bits);
  void ResetToSceneDefault();
  // False when the layer departs from its scene default.
  bool HasDefaultSceneVisibility(bool forNewScene) const;
  // Hidden flag, behaviour, dash pattern and the material's properties of the other layer.
  void CopyPropertiesFrom(const CLayer& other);
  CLayerManager* GetLayerManager() const;

  static CLayer* ReadRef(kestor::mfc::CArchive& archive);

 private:
  void StoreName(const kestor::utils::kestor_ustring& name);
  void StoreLineStyle(CCustomLineStyle* style, const kestor::utils::kestor_ustring& name);

  kestor::utils::kestor_ustring m_name;
  bool m_hidden = false;
  CMaterial* m_material = nullptr;
  uint32_t m_behavior = 0;
  CCustomLineStyle* m_lineStyle = nullptr;
  // The dash pattern's name as it was when the layer last saw the pattern alive: a pattern the
  // model's manager no longer holds may be freed, and is then found again by this name.
  kestor::utils::kestor_ustring m_lineStyleName;
};
