// What a model read from a file gets after its parts were read: dimension styles applied, linked
// scene images reloaded, persistent ids made unique, pending section planes numbered, equal
// images shared, broken style thumbnails dropped, bounds refreshed and geo-location completed.
// Every pass is linear in what it visits.
#include "PlandrixModel.h"

#include "Attribute.h"
#include "BackgroundImage.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "Dib.h"
#include "Dimension.h"
#include "DimensionStyle.h"
#include "FontManager.h"
#include "ImageRep.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PIDManager.h"
#include "PageList.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "ShadowInfo.h"
#include "UndoRecording.h"
#include "VersionMap.h"
#include "ViewPage.h"
#include "Watermark.h"

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace load_passes_detail {

// Files before these class versions of the model lack what the pass supplies.
constexpr int32_t kFirstVersionWithPersistentIds = 26;
constexpr int32_t kFirstVersionWithNumberedPlanes = 28;

constexpr double kDefaultLongitude = -105.283;
constexpr double kDefaultLatitude = 40.017;

// The class-id range, both ends included, weeds out most other entities before the cast. The cast
// still decides, so an id in the range on another type is skipped.
void ApplyStyleToDimensions(const CComponent& component, CDimensionStyle* style) {
  std::vector<CEntity*> entities;
  component.SnapshotEntities(entities);
  for (CEntity* entity : entities) {
    const int32_t id = entity->GetClassId();
    if (id < kClassDimension || id > kClassDimensionRadial) continue;
    if (auto* dimension = dynamic_cast<CDimension*>(entity)) dimension->ApplyStyle(style);
  }
}

// Null is accepted because the active style passed by FixStyles may be null. A style without a
// thumbnail is left alone.
void DropInvalidThumbnail(CPlmStyle* style) {
  if (style == nullptr) return;
  kestor::Style& content = style->GetContent();
  const kestor::imageutils::ImageRep* thumbnail = content.GetThumbnail(false);
  if (thumbnail != nullptr && !thumbnail->IsValid()) content.ClearThumbnail();
}

// Asks for the key itself, so an entry that holds false or 0 counts as present and is kept.
bool IsMissing(const CAttributeNamed& dictionary, const char16_t* key) {
  return dictionary.GetDictionary().find(kestor_ustring(key)) == dictionary.GetDictionary().end();
}

}  // namespace load_passes_detail

namespace lpd = load_passes_detail;

void CPlandrixModel::RunPassesAfterReading(int32_t fileClassVersion, bool pidManagerWasFresh) {
  // The exchange empties the member before the delete, so the model never points at a freed image.
  if (m_secondaryImage != nullptr && !m_secondaryImage->HasData()) delete std::exchange(m_secondaryImage, nullptr);
  if (m_reloadLinkedImagesOnLoad) ReloadLinkedPageImages();
  // Ids from the file can clash when the manager had already moved past its first id before the
  // load, so the pass then runs for new files too. A version 26 file read with a fresh manager
  // skips it, a version 25 file never does.
  if (fileClassVersion < lpd::kFirstVersionWithPersistentIds || !pidManagerWasFresh) MakeEntityPersistentIdsUnique();
  if (fileClassVersion < lpd::kFirstVersionWithNumberedPlanes) {
    // An imported model is copied into another one, which recounts its planes itself.
    if (m_imported) {
      m_sectionPlaneCounterStale = true;
    } else if (m_rootComponent != nullptr) {
      // From version 28 on, ReadParts has taken the counter from the file and no count is needed
      // here.
      m_sectionPlaneCounter = CountSectionPlanes(*m_rootComponent, m_sectionPlaneCounter);
    }
  }
  ShareDuplicateImages();
  FixStyles();
  // The reading is over, so the bounds and geo-location steps run with no class versions of the
  // file in force. CurrentMapEnd clears the map again later, which also covers the ways out that
  // never get here.
  kestor::mfc::SetCurrentVersionMap(nullptr);
  UpdateBoundsAndAxes();
  ApplyGeoLocationDefaults();
}

// ReadParts calls this for files whose dimensions have class version 0, after the style itself was
// read. It visits the root's own entities and those of each listed definition, without descending
// into instances.
void CPlandrixModel::UpdateDimensionStyles() {
  if (m_rootComponent == nullptr || m_dimensionStyle == nullptr) return;
  lpd::ApplyStyleToDimensions(*m_rootComponent, m_dimensionStyle);
  for (CComponentDefinitionBase* base : m_rootComponent->GetListedDefinitions()) {
    if (const auto* definition = dynamic_cast<const CComponent*>(base)) {
      lpd::ApplyStyleToDimensions(*definition, m_dimensionStyle);
    }
  }
}

void CPlandrixModel::MakeEntityPersistentIdsUnique() {
  if (m_rootComponent == nullptr || !m_pidManager) return;
  for (CComponentDefinitionBase* base : m_rootComponent->GetListedDefinitions()) {
    const auto* definition = dynamic_cast<const CComponentDefinition*>(base);
    // Only definitions without instances are walked on their own here; the last call starts from
    // the root's entities. A change to this test changes which entities are visited.
    if (definition == nullptr || definition->GetInstanceCount() != 0) continue;
    std::vector<CEntity*> entities;
    definition->SnapshotEntities(entities);
    MakePersistentIdsUnique(std::move(entities), m_pidManager.get(), false);
  }
  std::vector<CEntity*> entities;
  m_rootComponent->SnapshotEntities(entities);
  MakePersistentIdsUnique(std::move(entities), m_pidManager.get(), false);
}

void CPlandrixModel::FixStyles() {
  if (m_styleManager == nullptr) return;
  for (CPlmStyle* style : m_styleManager->GetStyles()) lpd::DropInvalidThumbnail(style);
  // The active style is checked on its own, in case the list does not hold it. If it does, the
  // second check merely repeats the first.
  lpd::DropInvalidThumbnail(m_styleManager->GetActiveStyle());
}

// Fills gaps only: each key is tested by itself, so a file with a longitude but no latitude keeps
// the first and gains the second. A model without a geo-reference gets none made here.
void CPlandrixModel::ApplyGeoLocationDefaults() {
  CAttributeNamed* geoReference = GetGeoReference();
  if (geoReference == nullptr) return;
  // Bookkeeping of the model, not an edit of the user's.
  UndoRecordingSuspendScope quiet;
  if (lpd::IsMissing(*geoReference, u"UsesGeoReferencing")) {
    geoReference->SetValue(kestor_ustring(u"UsesGeoReferencing"), CTypedValue(true));
  }
  if (lpd::IsMissing(*geoReference, u"LocationSource")) {
    geoReference->SetValue(kestor_ustring(u"LocationSource"), CTypedValue::FromString(kestor_ustring(u"Globexa")));
  }
  // The shadow settings supply the position when the model has them, the constants otherwise. Both
  // values are worked out even if neither is needed.
  const double longitude = m_shadowInfo != nullptr ? m_shadowInfo->GetLongitude() : lpd::kDefaultLongitude;
  const double latitude = m_shadowInfo != nullptr ? m_shadowInfo->GetLatitude() : lpd::kDefaultLatitude;
  if (lpd::IsMissing(*geoReference, u"Longitude")) {
    geoReference->SetValue(kestor_ustring(u"Longitude"), CTypedValue(longitude));
  }
  if (lpd::IsMissing(*geoReference, u"Latitude")) {
    geoReference->SetValue(kestor_ustring(u"Latitude"), CTypedValue(latitude));
  }
}

void CPlandrixModel::UpdateBoundsAndAxes() {
  if (m_rootComponent == nullptr) return;
  // Invalidating first makes the following call work the bounds out again instead of returning a
  // stored value; its result is not needed here. The loop below does the same for each definition.
  m_rootComponent->InvalidateBounds();
  m_rootComponent->GetBounds();
  for (CComponentDefinitionBase* base : m_rootComponent->GetListedDefinitions()) {
    auto* definition = dynamic_cast<CComponentDefinition*>(base);
    if (definition == nullptr) continue;
    definition->InvalidateBounds();
    definition->GetBounds();
  }
}

// Covers the things beside the entities: definitions, materials, layers, the managers' contents
// and scene backgrounds. Without an id manager nothing happens, and an absent part is passed over.
void CPlandrixModel::AssignPersistentIds() {
  if (!m_pidManager) return;
  CPIDManager& pids = *m_pidManager;
  if (m_rootComponent != nullptr) {
    for (CComponentDefinitionBase* definition : m_rootComponent->GetListedDefinitions()) pids.AssignPid(definition);
    if (CMaterialManager* materials = m_rootComponent->GetMaterialManager()) {
      for (CMaterial* material : materials->GetMaterials()) pids.AssignPid(material);
    }
    if (auto* layers = dynamic_cast<CLayerManager*>(m_rootComponent->GetLayerManager())) {
      for (int32_t i = 0; i < layers->GetCount(); ++i) pids.AssignPid(layers->GetLayer(static_cast<uint32_t>(i)));
    }
  }
  if (m_lineStyleManager != nullptr) m_lineStyleManager->AssignPersistentIds(pids);
  if (m_fontManager != nullptr) m_fontManager->AssignPersistentIds(pids);
  if (m_watermarkManager != nullptr) m_watermarkManager->AssignPersistentIds(pids);
  if (m_styleManager != nullptr) m_styleManager->AssignPersistentIds(pids);
  if (m_pages != nullptr) {
    for (CPlandrixPage* page : m_pages->GetPages()) {
      // Pages of another type and scenes without a background image have nothing to number.
      auto* scene = dynamic_cast<CViewPage*>(page);
      if (scene != nullptr && scene->GetBackgroundImage() != nullptr) pids.AssignPid(scene->GetBackgroundImage());
    }
  }
}
