// A component definition written as a model file of its own. The temporary model's root shares
// the definition's content and owned parts; the definitions, materials, layers and fonts of the
// source model that the content uses are lent to it for the write and go back afterwards, so the
// source keeps the same objects with the same owners. Nothing of the content is copied.
#include "DefinitionSaveAs.h"

#include "Component.h"
#include "ComponentDefinition.h"
#include "ContributorManager.h"
#include "CustomLineStyle.h"
#include "DefinitionList.h"
#include "FontManager.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PIDManager.h"
#include "PdFont.h"
#include "PlandrixModel.h"
#include "RenderingOptions.h"
#include "ShadowInfo.h"
#include "UndoRecording.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

using kestor::utils::kestor_ustring;

// What a model over a definition shares and borrows, so that all of it can go back.
struct CPlandrixModel::BorrowedParts {
  struct Holder {
    CEntity* entity;
    CEntity* parent;
  };
  struct LentLayer {
    CLayer* layer;
    kestor_ustring name;
    CCustomLineStyle* lineStyle;
  };

  CComponentDefinition* definition = nullptr;
  CPlandrixModel* source = nullptr;
  CComponentBehavior* behavior = nullptr;
  // The definition's owned parts, which the root shares, with the parents they had.
  std::vector<Holder> sharedParts;
  // Every lent object with the parent it had, in the order lent.
  std::vector<Holder> lentParents;
  std::vector<CComponentDefinitionBase*> definitions;
  std::vector<CComponentDefinitionBase*> addedDefinitions;
  std::vector<CMaterial*> materials;
  std::vector<LentLayer> layers;
  std::vector<CPdFont*> fonts;
  bool rootShared = false;
  bool definitionsWereEmpty = false;
  bool materialsWereEmpty = false;
  // The default layer's material before it took the source's, when it was changed.
  CMaterial* savedDefaultMaterial = nullptr;
};

void CPlandrixModel::BorrowedPartsDeleter::operator()(BorrowedParts* parts) const noexcept {
  if (parts == nullptr) return;
  if (parts->savedDefaultMaterial != nullptr) {
    const UndoRecordingSuspendScope quiet;
    parts->savedDefaultMaterial->Erase();
  }
  delete parts;
}

namespace definition_save_as_detail {

CLayerManager* LayersOf(const CComponent* component) {
  return component != nullptr ? dynamic_cast<CLayerManager*>(component->GetLayerManager()) : nullptr;
}

CLayer* DefaultLayerOf(const CComponent* component) {
  const CLayerManager* layers = LayersOf(component);
  return layers != nullptr ? dynamic_cast<CLayer*>(layers->GetDefaultLayer()) : nullptr;
}

// The definition list's order where the list holds them, then the rest in the set's order, so
// that the written file does not depend on addresses.
std::vector<CComponentDefinitionBase*> InListOrder(const CEntitySet& collected, const CDefinitionList* list,
                                                   const CComponentDefinition& self) {
  std::vector<CComponentDefinitionBase*> ordered;
  ordered.reserve(collected.GetSize());
  std::unordered_set<const CEntity*> placed;
  const auto take = [&](CEntity* entity) {
    auto* definition = dynamic_cast<CComponentDefinitionBase*>(entity);
    if (definition == nullptr || definition == &self || !collected.Contains(entity)) return;
    if (placed.insert(entity).second) ordered.push_back(definition);
  };
  if (list != nullptr) {
    for (CComponentDefinitionBase* definition : list->GetDefinitions()) take(definition);
  }
  for (CEntity* entity : collected) take(entity);
  return ordered;
}

int64_t FileTime(const kestor_ustring& path) {
  struct stat info {};
  if (::stat(path.ToUtf8().c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtime);
}

}  // namespace definition_save_as_detail

namespace dsad = definition_save_as_detail;

// --- the model over a definition -----------------------------------------------------------------

// A throw from here on runs the destructor, which ends the sharing before freeing anything.
CPlandrixModel::CPlandrixModel(CComponentDefinition& definition) : CPlandrixModel(BareTag{}) {
  const UndoRecordingSuspendScope quiet;
  m_borrowed.reset(new BorrowedParts);
  m_borrowed->definition = &definition;
  m_pidManager = std::make_unique<CPIDManager>(this);
  m_lineStyleManager = new CLineStyleManager;
  m_lineStyleManager->CreateDefaultLineStyles();
  // The shared root makes itself the parent of the definition's owned parts: note theirs.
  for (CEntity* part : {static_cast<CEntity*>(definition.GetDefinitionList()),
                        static_cast<CEntity*>(definition.GetMaterialManager()),
                        dynamic_cast<CEntity*>(definition.GetLayerManager())}) {
    if (part != nullptr) m_borrowed->sharedParts.push_back({part, part->GetParent()});
  }
  m_rootComponent = new CComponent(definition, false);
  m_borrowed->rootShared = true;
  m_rootComponent->SetModel(this);
  m_behavior = definition.GetBehavior();
  m_borrowed->behavior = m_behavior;
  m_guid = definition.GetGuid();
  SetName(definition.GetName());
  SetDescription(definition.GetDescription());
  m_rootComponent->CopyAttributesFrom(definition, false);
  EnsureParts();
  m_contributors->SyncModelProperties();
  SetDefaultCamera();
}

void CPlandrixModel::UpdateTextFonts(const CComponent& component) {
  if (m_fontManager == nullptr || !m_borrowed) return;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    const int32_t id = element->GetClassId();
    if (id != kClassText && id != kClassDimensionLinear && id != kClassDimensionRadial) continue;
    const auto* holder = dynamic_cast<const IFontHolder*>(element);
    CPdFont* font = holder != nullptr ? holder->GetOwnFont() : nullptr;
    if (font == nullptr || m_fontManager->Contains(font)) continue;
    m_borrowed->lentParents.push_back({font, font->GetParent()});
    m_borrowed->fonts.push_back(font);
    m_fontManager->AddFont(font);
  }
}

void CPlandrixModel::BorrowPartsFrom(CPlandrixModel& source) {
  if (!m_borrowed || m_rootComponent == nullptr) return;
  const UndoRecordingSuspendScope quiet;
  BorrowedParts& lent = *m_borrowed;
  lent.source = &source;
  const CComponentDefinition& self = *lent.definition;
  CComponent& root = *m_rootComponent;
  const CComponent* sourceRoot = source.GetRoot();

  // 1. The definitions the content places, nested ones too.
  CEntitySet collected;
  root.CollectDefinitions(collected, true);
  lent.definitions =
      dsad::InListOrder(collected, sourceRoot != nullptr ? sourceRoot->GetDefinitionList() : nullptr, self);
  if (CDefinitionList* list = root.GetDefinitionList()) {
    lent.definitionsWereEmpty = list->IsEmpty();
    const std::unordered_set<const CComponentDefinitionBase*> present(list->GetDefinitions().begin(),
                                                                      list->GetDefinitions().end());
    for (CComponentDefinitionBase* definition : lent.definitions) {
      if (present.count(definition) != 0) continue;
      lent.lentParents.push_back({definition, definition->GetParent()});
      lent.addedDefinitions.push_back(definition);
      list->AddDefinition(definition, false);
    }
  }

  // 2. The materials the content uses.
  if (CMaterialManager* materials = root.GetMaterialManager()) {
    lent.materialsWereEmpty = materials->GetCount() == 0;
    std::vector<CMaterialBase*> used;
    root.CollectUsedMaterials(used);
    for (CMaterialBase* base : used) {
      auto* material = dynamic_cast<CMaterial*>(base);
      if (material == nullptr || materials->Contains(material)) continue;
      lent.lentParents.push_back({material, material->GetParent()});
      lent.materials.push_back(material);
      static_cast<IEntityContainer*>(materials)->Add(material);
    }
  }

  // 3. The default layer, and the source's other layers the content is on (one walk for all).
  CLayerManager* layers = dsad::LayersOf(&root);
  const CLayerManager* sourceLayers = dsad::LayersOf(sourceRoot);
  if (layers != nullptr) {
    layers->EnsureDefaultLayer();
    if (sourceLayers != nullptr) {
      std::unordered_set<const CLayerBase*> used;
      sourceLayers->CollectLayersUsedIn(&root, used);
      const CLayerBase* sourceDefault = sourceLayers->GetDefaultLayer();
      std::vector<CLayer*> chosen;
      for (int32_t i = 0; i < sourceLayers->GetCount(); ++i) {
        auto* layer = dynamic_cast<CLayer*>(sourceLayers->GetAt(static_cast<uint32_t>(i)));
        if (layer != nullptr && layer != sourceDefault && used.count(layer) != 0 && !layers->Contains(layer)) {
          chosen.push_back(layer);
        }
      }
      for (CLayer* layer : chosen) {
        lent.lentParents.push_back({layer, layer->GetParent()});
        lent.layers.push_back({layer, layer->GetName(), layer->GetLineStyle()});
        if (m_lineStyleManager != nullptr) root.CopyLayerLineStyleTo(*m_lineStyleManager, layer);
        static_cast<IEntityContainer*>(layers)->Add(layer);
      }
    }
  }

  // 4. The default layer looks like the source's.
  CLayer* ownDefault = dsad::DefaultLayerOf(&root);
  CLayer* sourceDefault = dsad::DefaultLayerOf(sourceRoot);
  CMaterial* ownMaterial = ownDefault != nullptr ? ownDefault->GetColorMaterial() : nullptr;
  CMaterial* sourceMaterial = sourceDefault != nullptr ? sourceDefault->GetColorMaterial() : nullptr;
  if (ownMaterial != nullptr && sourceMaterial != nullptr && ownMaterial != sourceMaterial) {
    if (lent.savedDefaultMaterial == nullptr) lent.savedDefaultMaterial = new CMaterial(*ownMaterial);
    *ownMaterial = *sourceMaterial;
  }

  // 5. The fonts of the texts and dimensions.
  UpdateTextFonts(root);
  for (CComponentDefinitionBase* definition : lent.definitions) {
    if (const auto* component = dynamic_cast<const CComponent*>(definition)) UpdateTextFonts(*component);
  }
}

void CPlandrixModel::ReturnBorrowedParts(CPlandrixModel& source, CComponentDefinition& definition) {
  if (!m_borrowed) return;
  const UndoRecordingSuspendScope quiet;
  const std::unique_ptr<BorrowedParts, BorrowedPartsDeleter> lent(m_borrowed.release());
  // The root stops sharing before anything else, so that nothing of the definition can go with
  // this model whatever happens below.
  CDefinitionList* list = nullptr;
  CMaterialManager* materials = nullptr;
  CLayerManager* layers = nullptr;
  if (lent->rootShared && m_rootComponent != nullptr) {
    list = m_rootComponent->GetDefinitionList();
    materials = m_rootComponent->GetMaterialManager();
    layers = dsad::LayersOf(m_rootComponent);
    m_rootComponent->Clear(false);
  }
  if (lent->behavior != nullptr && m_behavior == lent->behavior) m_behavior = nullptr;

  // Out of the parts again exactly what was lent, so that what the definition's own parts held
  // before stays.
  if (m_fontManager != nullptr && !lent->fonts.empty()) {
    const std::unordered_set<const CPdFont*> borrowed(lent->fonts.begin(), lent->fonts.end());
    std::vector<CPdFont*> kept;
    for (CPdFont* font : m_fontManager->GetFonts()) {
      if (borrowed.count(font) == 0) kept.push_back(font);
    }
    m_fontManager->SetFonts(kept);
  }
  if (layers != nullptr) {
    for (auto it = lent->layers.rbegin(); it != lent->layers.rend(); ++it) {
      static_cast<IEntityContainer*>(layers)->Remove(it->layer);
    }
    CLayer* ownDefault = dynamic_cast<CLayer*>(layers->GetDefaultLayer());
    if (ownDefault != nullptr && lent->savedDefaultMaterial != nullptr) {
      if (CMaterial* material = ownDefault->GetColorMaterial()) *material = *lent->savedDefaultMaterial;
    }
  }
  if (materials != nullptr) {
    if (lent->materialsWereEmpty) {
      materials->Clear();
    } else {
      for (CMaterial* material : lent->materials) static_cast<IEntityContainer*>(materials)->Remove(material);
    }
  }
  if (list != nullptr) {
    if (lent->definitionsWereEmpty) {
      static_cast<IEntityContainer*>(list)->RemoveAll();
    } else {
      for (CComponentDefinitionBase* added : lent->addedDefinitions) list->Remove(added);
    }
  }

  // The definition's own dictionaries never moved: the root's copies go with the root.
  (void)definition;

  // The source's managers own their items again; each lent object gets back its parent, name and
  // line style, and the definition its owned parts.
  if (CComponent* sourceRoot = source.GetRoot()) {
    if (CLayerManager* sourceLayers = dsad::LayersOf(sourceRoot)) sourceLayers->AdoptLayers();
    if (CMaterialManager* sourceMaterials = sourceRoot->GetMaterialManager()) sourceMaterials->AdoptMaterials();
    if (CDefinitionList* sourceList = sourceRoot->GetDefinitionList()) sourceList->SetParentsToSelf();
  }
  // The source's line styles were never lent (the layers took copies here): their owners stay.
  if (CFontManager* fonts = source.GetFonts()) fonts->AdoptFonts();
  for (const BorrowedParts::LentLayer& layer : lent->layers) {
    if (layer.layer->GetName() != layer.name) layer.layer->AssignName(layer.name);
    layer.layer->SetLineStyle(layer.lineStyle);
  }
  for (auto it = lent->lentParents.rbegin(); it != lent->lentParents.rend(); ++it) it->entity->SetParent(it->parent);
  for (const BorrowedParts::Holder& part : lent->sharedParts) part.entity->SetParent(part.parent);
}

void CPlandrixModel::ReturnEverythingBorrowed() noexcept {
  if (!m_borrowed) return;
  CPlandrixModel* source = m_borrowed->source;
  CComponentDefinition* definition = m_borrowed->definition;
  try {
    if (source != nullptr) {
      ReturnBorrowedParts(*source, *definition);
      return;
    }
    // Built but never lent anything: only the sharing ends.
    const UndoRecordingSuspendScope quiet;
    const std::unique_ptr<BorrowedParts, BorrowedPartsDeleter> lent(m_borrowed.release());
    if (lent->rootShared && m_rootComponent != nullptr) m_rootComponent->Clear(false);
    if (lent->behavior != nullptr && m_behavior == lent->behavior) m_behavior = nullptr;
    for (const BorrowedParts::Holder& part : lent->sharedParts) part.entity->SetParent(part.parent);
  } catch (...) {
    // Nothing is left to hand back that could be erased with this model: the sharing root is
    // detached before anything that can throw.
  }
}

// --- the save-as routine -------------------------------------------------------------------------

namespace definition_save_as_detail {

// Hands the borrowed parts back on every way out of the write.
class ReturnOnExit {
 public:
  ReturnOnExit(CPlandrixModel& model, CPlandrixModel& source, CComponentDefinition& definition) noexcept
      : m_model(model), m_source(source), m_definition(definition) {}
  ~ReturnOnExit() {
    try {
      m_model.ReturnBorrowedParts(m_source, m_definition);
    } catch (...) {
      // The temporary model's destructor hands back whatever is left.
    }
  }
  ReturnOnExit(const ReturnOnExit&) = delete;
  ReturnOnExit& operator=(const ReturnOnExit&) = delete;

 private:
  CPlandrixModel& m_model;
  CPlandrixModel& m_source;
  CComponentDefinition& m_definition;
};

// The definition's GUID and axes flag as they were, unless the write succeeded.
class DefinitionStateOnFailure {
 public:
  explicit DefinitionStateOnFailure(CComponentDefinition& definition)
      : m_definition(definition), m_guid(definition.GetGuid()), m_axesModified(definition.GetAxesModified()) {}
  ~DefinitionStateOnFailure() {
    if (m_kept) return;
    if (std::memcmp(&m_definition.GetGuid(), &m_guid, sizeof m_guid) != 0) m_definition.SetGuid(m_guid);
    m_definition.SetAxesModified(m_axesModified);
  }
  DefinitionStateOnFailure(const DefinitionStateOnFailure&) = delete;
  DefinitionStateOnFailure& operator=(const DefinitionStateOnFailure&) = delete;
  void Keep() noexcept { m_kept = true; }

 private:
  CComponentDefinition& m_definition;
  kestor::utils::GUID m_guid;
  bool m_axesModified;
  bool m_kept = false;
};

}  // namespace definition_save_as_detail

bool SaveDefinitionAsModelFile(CComponentDefinition* definition, const kestor_ustring& path) {
  if (definition == nullptr) return false;
  const UndoRecordingSuspendScope quiet;
  CPlandrixModel* source = GetActivePlandrixModel();
  std::optional<ActiveModelScope> activation;
  if (source == nullptr) {
    source = dynamic_cast<CPlandrixModel*>(definition->GetModel());
    if (source == nullptr) return false;
    activation.emplace(source);
  }
  dsad::DefinitionStateOnFailure restore(*definition);
  if (!definition->GetPath().empty()) definition->RegenerateGuid();
  bool written = false;
  {
    CPlandrixModel model(*definition);
    model.SetDefaultCamera();
    if (const CRenderingOptions* options = source->GetModelRenderingOptions()) model.SetRenderingOptions(*options);
    if (const CShadowInfo* shadows = source->GetShadowInfo()) model.SetShadowInfo(*shadows);
    // The content is the definition's own: the save's check reports, it never repairs it here.
    model.SetValiditySaveOption(1);
    definition->SetAxesModified(false);
    const dsad::ReturnOnExit giveBack(model, *source, *definition);
    model.BorrowPartsFrom(*source);
    CDefinitionList* list = model.GetRoot()->GetDefinitionList();
    const int32_t sort = list != nullptr ? list->GetSortOnSave() : 0;
    if (list != nullptr) list->SetSortOnSave(0);
    written = model.SaveToPath(path);
    if (list != nullptr) list->SetSortOnSave(sort);
  }
  if (!written) return false;
  restore.Keep();
  definition->SetPath(path);
  definition->SetCreationTime(std::max(static_cast<int64_t>(std::time(nullptr)), dsad::FileTime(path)));
  return true;
}

kestor_ustring WithModelFileExtension(const kestor_ustring& path) {
  const std::size_t slash = path.find_last_of(u'/');
  const std::size_t dot = path.find_last_of(u'.');
  const bool hasDot = dot != kestor_ustring::npos && (slash == kestor_ustring::npos || dot > slash);
  if (hasDot && path.Substring(dot + 1).CompareNoCase(kestor_ustring(u"plm")) == 0) return path;
  kestor_ustring extended = path;
  extended += u".plm";
  return extended;
}
