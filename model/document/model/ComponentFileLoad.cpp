#include "ComponentFileLoad.h"

#include "Attribute.h"
#include "Component.h"
#include "ComponentBase.h"
#include "ComponentBehavior.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "FileSystem.h"
#include "FixedKeyDictionaryRegistry.h"
#include "FontManager.h"
#include "Guid.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Localization.h"
#include "MaterialNotification.h"
#include "OrderedEntityList.h"
#include "PIDManager.h"
#include "Path.h"
#include "PdFont.h"
#include "PlandrixModel.h"
#include "PlmStyleManager.h"
#include "Relationship.h"
#include "SchemaManager.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "Text.h"
#include "Thumbnail.h"
#include "UndoManager.h"
#include "UndoOperation.h"
#include "UndoRecording.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <vector>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace component_file_load_detail {

// Destroys the temporary model on every way out, an exception's too.
struct LoadedModelDiscarder {
  void operator()(CPlandrixModel* model) const noexcept {
    try {
      DiscardLoadedModel(model);
    } catch (...) {
      // Nothing of the target is left in it: the definition took the content.
    }
  }
};
using LoadedModel = std::unique_ptr<CPlandrixModel, LoadedModelDiscarder>;

// The style manager's notifications stay off for the load, and come back as they were.
class StyleNotificationPause {
 public:
  StyleNotificationPause() noexcept : m_previous(CPlmStyleManager::SetSuppressNotifications(true)) {}
  ~StyleNotificationPause() { CPlmStyleManager::SetSuppressNotifications(m_previous); }
  StyleNotificationPause(const StyleNotificationPause&) = delete;
  StyleNotificationPause& operator=(const StyleNotificationPause&) = delete;

 private:
  bool m_previous;
};

// The routine's own operation: aborted (with its changes undone) unless committed.
class LoadOperation {
 public:
  LoadOperation() = default;
  ~LoadOperation() {
    if (m_manager == nullptr) return;
    try {
      m_manager->Abort(0, true);
    } catch (...) {
      // A listener's failure while undoing must not become a second exception.
    }
  }
  LoadOperation(const LoadOperation&) = delete;
  LoadOperation& operator=(const LoadOperation&) = delete;

  void Start(CUndoManager* manager) {
    if (manager->Start(kLoadComponentOperation, kestor::utils::GetLocalizedString("Load Component"), false, false) !=
        nullptr) {
      m_manager = manager;
    }
  }
  void Commit() {
    if (m_manager != nullptr) std::exchange(m_manager, nullptr)->Commit(0, false);
  }
  void Abort(bool undo) {
    if (m_manager != nullptr) std::exchange(m_manager, nullptr)->Abort(0, undo);
  }

 private:
  CUndoManager* m_manager = nullptr;
};

// The entities made while it is installed, less those destroyed again. The temporary model is
// read with recording suspended; what of it the target keeps must still be the operation's.
class MadeEntities final : public IEntityLifeListener {
 public:
  MadeEntities() : m_previous(SetEntityLifeListener(this)) {}
  ~MadeEntities() { Stop(); }
  MadeEntities(const MadeEntities&) = delete;
  MadeEntities& operator=(const MadeEntities&) = delete;

  void Stop() noexcept {
    if (!m_listening) return;
    SetEntityLifeListener(m_previous);
    m_listening = false;
  }
  void OnEntityMade(CEntity* entity) override {
    m_made.Insert(entity);
    if (m_previous != nullptr) m_previous->OnEntityMade(entity);
  }
  void OnEntityDestroyed(const CEntity* entity) noexcept override {
    m_made.Erase(entity);
    if (m_previous != nullptr) m_previous->OnEntityDestroyed(entity);
  }
  const OrderedEntityList& Left() const noexcept { return m_made; }

 private:
  IEntityLifeListener* m_previous;
  bool m_listening = true;
  OrderedEntityList m_made;
};

// Gives the operation what the load made with recording suspended and left inside what undoing
// the operation takes away (what it created, what it added to a container): undone, the step
// then frees the definition's content and the layers, materials and definitions that joined the
// target, as it frees what any step created. What lies elsewhere stays the model's.
void GiveLeftEntitiesToOperation(const OrderedEntityList& left, CUndoOperation& operation) {
  // What undoing takes away, and the answer for every holder on the way up already walked.
  std::unordered_map<const CEntity*, bool> taken;
  operation.GetAddedPairs().ForEach([&](CEntity* entity, IEntityContainer*) { taken[entity] = true; });
  const OrderedEntityList& created = operation.GetCreated();
  const std::size_t longestChain = left.GetSize() + 1;
  std::vector<const CEntity*> chain;
  std::vector<CEntity*> adopted;
  left.ForEach([&](CEntity* entity) {
    chain.clear();
    bool inside = false;
    for (const CEntity* up = entity; up != nullptr; up = up->GetParent()) {
      if (up != entity && created.Contains(up)) {
        inside = true;
        break;
      }
      if (const auto known = taken.find(up); known != taken.end()) {
        inside = known->second;
        break;
      }
      // A cycle of parents holds nothing that undoing takes away.
      if (chain.size() > longestChain) break;
      chain.push_back(up);
    }
    for (const CEntity* link : chain) taken.emplace(link, inside);
    if (!inside) return;
    adopted.push_back(entity);
    // A component's relationship map names no parent: it goes with its component.
    if (auto* component = dynamic_cast<CComponentBase*>(entity)) {
      CRelationshipMap* map = component->GetRelationshipMap();
      if (map != nullptr && map->GetParent() == nullptr && left.Contains(map)) adopted.push_back(map);
    }
  });
  for (CEntity* entity : adopted) operation.AdoptCreated(entity);
}

CLayer* DefaultLayerOf(const CComponent& component) {
  const auto* layers = dynamic_cast<const CLayerManager*>(component.GetLayerManager());
  return layers != nullptr ? dynamic_cast<CLayer*>(layers->GetDefaultLayer()) : nullptr;
}

kestor_ustring SystemTempFolder() {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  return failed ? kestor_ustring() : kestor::utils::NormalizePath(kestor_ustring::FromUtf8String(folder.string()));
}

int64_t LaterOfNowAndFile(const kestor_ustring& path) {
  return std::max(static_cast<int64_t>(std::time(nullptr)), kestor::utils::GetFileModifiedTime(path));
}

// A definition that came from the file before: by its GUID, else (outside the temporary folder)
// by the source text as name when the file changed since and its axes did not.
CComponentDefinition* FindLoadedBefore(const CDefinitionList& list, const kestor::utils::GUID& guid,
                                       const kestor_ustring& source, const kestor_ustring& path, bool& newer) {
  if (!kestor::utils::IsNullGuid(guid)) {
    if (auto* found = dynamic_cast<CComponentDefinition*>(list.FindByGuid(guid))) return found;
  }
  const kestor_ustring folder = kestor::utils::NormalizePath(kestor::utils::GetPathFolder(path));
  if (folder == SystemTempFolder()) return nullptr;
  auto* named = dynamic_cast<CComponentDefinition*>(list.FindByName(source));
  if (named == nullptr || named->GetAxesModified()) return nullptr;
  if (kestor::utils::GetFileModifiedTime(path) <= named->GetCreationTime()) return nullptr;
  newer = true;
  return named;
}

}  // namespace component_file_load_detail

namespace cfld = component_file_load_detail;

// --- the pieces ----------------------------------------------------------------------------------

CPlandrixModel* LoadModelForDefinition(const kestor_ustring& path, int32_t& status, const kestor_ustring& name,
                                       const kestor_ustring& description) {
  status = kComponentFileLoaded;
  CPlandrixModel* active = GetActivePlandrixModel();
  // The temporary model's making and reading belong in no operation of the target.
  const UndoRecordingSuspendScope quiet;
  auto model = std::make_unique<CPlandrixModel>(true);
  if (active != nullptr) {
    if (active->GetPIDManager() != nullptr && model->GetPIDManager() != nullptr) {
      model->GetPIDManager()->SetNextId(active->GetPIDManager()->GetNextId());
    }
    model->SetSectionPlaneCounter(active->GetSectionPlaneCounter());
  }
  bool loaded = false;
  {
    // Reading may make the new model active; the target stays the active one.
    const ActiveModelScope keep(active);
    try {
      loaded = model->LoadFromPath(path);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (kestor::mfc::CException* exception) {
      exception->Delete();
    } catch (const std::exception&) {
    }
  }
  if (loaded && model->GetLoadStatus() == CPlandrixModel::kNewerFile) {
    status = kComponentFileNewer;
    loaded = false;
  } else if (!loaded || model->GetLoadStatus() != CPlandrixModel::kLoaded) {
    status = kComponentFileUnreadable;
    loaded = false;
  }
  if (!loaded) {
    model.reset();
    return nullptr;
  }
  if (active != nullptr) {
    if (active->GetPIDManager() != nullptr && model->GetPIDManager() != nullptr) {
      active->GetPIDManager()->SetNextId(std::max(active->GetPIDManager()->GetNextId(), model->GetPIDManager()->GetNextId()));
    }
    active->SetSectionPlaneCounter(model->GetSectionPlaneCounter());
  }
  if (model->GetName().empty() && !name.empty()) model->SetName(name);
  if (model->GetDescription().empty() && !description.empty()) model->SetDescription(description);
  return model.release();
}

bool DropUnplaceableTexts(CPlandrixModel& loaded, bool& removed) {
  removed = false;
  CComponent* root = loaded.GetRoot();
  if (root == nullptr) return false;
  std::vector<CDrawingElement*> texts;
  for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
    if (element == nullptr || element == OrderedSet<CDrawingElement*>::Marker()) continue;
    if (element->GetClassId() == kClassText && static_cast<CText*>(element)->GetLeaderType() == CText::kScreenText) {
      texts.push_back(element);
    }
  }
  if (!texts.empty()) {
    // The texts are the temporary model's: nothing of them belongs in the target's operation.
    const UndoRecordingSuspendScope quiet;
    for (CDrawingElement* text : texts) root->RemoveAndEraseEntity(text);
    removed = true;
  }
  return !root->IsEmpty();
}

void DiscardLoadedModel(CPlandrixModel* loaded) {
  if (loaded == nullptr) return;
  const UndoRecordingSuspendScope quiet;
  // A definition made from the root took its content and owned parts already; a root that gave
  // nothing away goes with the model.
  loaded->Release();
}

bool IsFontUsedOnlyByStyles(CPlandrixModel& model, CPdFont& font) {
  int32_t uses = 0;
  for (CPdFont* styleFont : {model.GetDimensionStyleFont(), model.GetTextStyleFont(), model.GetTextStyleSecondFont()}) {
    if (styleFont == &font) ++uses;
  }
  return font.GetRefCount() == uses;
}

bool ImportSchemasIntoActiveModel(CPlandrixModel& loaded) {
  CPlandrixModel* active = GetActivePlandrixModel();
  CSchemaManager* schemas = active != nullptr ? active->GetSchemaManager() : nullptr;
  return schemas != nullptr && schemas->ImportSchemasFrom(&loaded);
}

void SetDefinitionTimeFromFile(CComponentDefinition& definition, const kestor_ustring& path) {
  definition.SetCreationTime(cfld::LaterOfNowAndFile(path));
}

void RecomputeSectionPlaneCounterOf(CPlandrixModel& model) { model.RecomputeSectionPlaneCounter(); }

void MergeLoadedModelIntoDefinition(CPlandrixModel& loaded, CComponentDefinition& definition, CComponent& targetRoot) {
  CPlandrixModel* active = GetActivePlandrixModel();
  // 1. Fonts that texts or dimensions use find their equal in the active model.
  FontMap fonts;
  CFontManager* loadedFonts = loaded.GetFonts();
  CFontManager* activeFonts = active != nullptr ? active->GetFonts() : nullptr;
  if (loadedFonts != nullptr && activeFonts != nullptr) {
    for (CPdFont* font : std::vector<CPdFont*>(loadedFonts->GetFonts())) {
      if (font == nullptr || IsFontUsedOnlyByStyles(loaded, *font)) continue;
      if (CPdFont* equal = activeFonts->FindOrCreateFont(*font)) fonts[font] = equal;
    }
  }
  // 2. Layers, materials and nested definitions.
  targetRoot.MergeFrom(definition);
  // 3. and 4. Dash patterns, and the default layer's pattern from the target's.
  if (active != nullptr && active->GetLineStyleManager() != nullptr) definition.CopyLineStylesTo(*active->GetLineStyleManager());
  CLayer* ownDefault = cfld::DefaultLayerOf(definition);
  const CLayer* targetDefault = cfld::DefaultLayerOf(targetRoot);
  if (ownDefault != nullptr && targetDefault != nullptr) ownDefault->SetLineStyle(targetDefault->GetLineStyle());
  // 5. Texts and dimensions take the found fonts.
  if (!fonts.empty()) definition.RemapFonts(fonts);
  // 6. The nested definitions moved to the target's list.
  if (CDefinitionList* own = definition.GetDefinitionList()) own->RemoveAll();
  PostLayerChange(kDefinitionLoaded, nullptr);
}

CComponentDefinition* CreateDefinitionFromModel(CDefinitionList& list, CPlandrixModel& loaded, const kestor_ustring& source,
                                                const kestor_ustring& path, bool addToList) {
  CComponent* root = loaded.GetRoot();
  if (root == nullptr) return nullptr;
  auto* definition = new CComponentDefinition(*root);
  std::unique_ptr<CComponentDefinition> pending(definition);
  CDib* picture = loaded.TakeThumbnail();
  definition->SetThumbnail(picture != nullptr ? new CThumbnail(*loaded.GetCamera(), picture) : new CThumbnail);
  CPlandrixModel* active = GetActivePlandrixModel();
  if (active != nullptr && active->GetRoot() != nullptr) MergeLoadedModelIntoDefinition(loaded, *definition, *active->GetRoot());
  definition->SetGuid(loaded.GetGuid());
  definition->SetCreationTime(cfld::LaterOfNowAndFile(path));
  definition->SetPath(source);
  kestor_ustring name = loaded.GetName();
  if (name.empty()) name = kestor::utils::GetPathFileName(source, false);
  definition->SetName(list.MakeUniqueName(name, false, definition));
  definition->SetDescription(loaded.GetDescription());
  if (definition->GetBehavior() != nullptr && loaded.GetBehavior() != nullptr) {
    definition->GetBehavior()->CopyFrom(*loaded.GetBehavior());
  }
  if (loaded.GetVersion().GetVersionNumber() < 1154) {
    definition->SetInsertPointToBoundsCenter();
  } else if (!definition->UsesGeoReferencing()) {
    if (const CSketchCS* axes = loaded.GetAxes()) {
      const kestor::geometry::CTransformation3d placement = axes->GetTransformation();
      if (!placement.IsIdentity()) definition->Transform(placement);
    }
    definition->ClearInsertPoint();
  }
  pending.release();
  if (addToList) list.AddDefinition(definition, true);
  return definition;
}

void WriteTempShadowInfo(CComponentDefinition& definition, const CShadowInfo& shadows) {
  enum Kind { kReal, kText, kFlag, kWhole };
  struct Key {
    const char* name;
    Kind kind;
  };
  static constexpr Key kKeys[] = {
      {"Latitude", kReal},          {"Longitude", kReal},        {"NorthAngle", kReal},
      {"TZOffset", kReal},          {"City", kText},             {"Country", kText},
      {"DaylightSavings", kFlag},   {"DisplayNorth", kFlag},     {"DisplayOnAllFaces", kFlag},
      {"DisplayOnGroundPlane", kFlag}, {"DisplayShadows", kFlag}, {"EdgesCastShadows", kFlag},
      {"UseSunForAllShading", kFlag}, {"Dark", kWhole},           {"Light", kWhole},
  };
  const kestor_ustring dictionaryName(u"TempShadowInfo");
  auto* dictionary = dynamic_cast<CAttributeNamed*>(definition.FindAttribute(kClassAttributeNamed, dictionaryName));
  if (dictionary == nullptr) {
    dictionary = new CAttributeNamed(dictionaryName);
    definition.AddAttribute(dictionary);
  }
  for (const Key& key : kKeys) {
    const CTypedValue value = CShadowInfo::GetValueByKey(shadows, key.name);
    CTypedValue typed;
    switch (key.kind) {
      case kReal: {
        double number = 0.0;
        value.GetDouble(number);
        typed = CTypedValue(number);
        break;
      }
      case kText: {
        kestor_ustring text;
        if (!value.GetText(text)) text.clear();
        typed = CTypedValue::FromString(text);
        break;
      }
      case kFlag: {
        bool flag = false;
        value.GetBool(flag);
        typed = CTypedValue(flag);
        break;
      }
      case kWhole: {
        int32_t number = 0;
        value.GetInt(number);
        typed = CTypedValue(number);
        break;
      }
    }
    dictionary->SetValue(kestor_ustring(key.name), typed);
  }
}

// --- the routine ---------------------------------------------------------------------------------

ComponentFileResult LoadComponentFile(const ComponentFileRequest& request) {
  ComponentFileResult result;
  const kestor_ustring& path = request.path.empty() ? request.source : request.path;
  // 1. The head.
  kestor::utils::GUID guid{};
  if (CPlandrixModel::ReadHeadOnly(path, guid) != 0) {
    result.status = kComponentFileUnreadable;
    return result;
  }
  // 2. Not the target itself.
  CPlandrixModel* target = request.target != nullptr ? request.target : GetActivePlandrixModel();
  CComponent* root = target != nullptr ? target->GetRoot() : nullptr;
  CDefinitionList* list = root != nullptr ? root->GetDefinitionList() : nullptr;
  if (target == nullptr || list == nullptr) {
    result.status = kComponentFileRefused;
    return result;
  }
  if ((!target->GetPath().empty() && target->GetPath().CompareNoCase(request.source) == 0) ||
      (!kestor::utils::IsNullGuid(guid) && kestor::utils::GuidEquals(target->GetGuid(), guid))) {
    result.status = kComponentFileRefused;
    return result;
  }
  // 3. and 4. A definition from the same file.
  if (CComponentDefinition* found = cfld::FindLoadedBefore(*list, guid, request.source, path, result.newerFile)) {
    const CComponentBase* active = target->GetActiveComponent();
    const auto* container = dynamic_cast<const CComponent*>(active);
    if (container != nullptr && !container->CanContainInstanceOf(found)) {
      result.status = kComponentFileRefused;
      return result;
    }
    result.definition = found;
    return result;
  }
  // 5. One undo step, or a part of the caller's.
  cfld::LoadOperation operation;
  CUndoManager* undo = target->GetUndoManager();
  if (undo != nullptr && undo->GetCurrentOperation() != nullptr) {
    if (!request.joinAllowed) {
      result.status = kComponentFileOperationOpen;
      return result;
    }
  } else if (undo != nullptr && request.startUndo) {
    operation.Start(undo);
  }
  CUndoOperation* recording = IsUndoRecordingOn() && undo != nullptr ? undo->GetCurrentOperation() : nullptr;
  std::optional<cfld::MadeEntities> made;
  if (recording != nullptr) made.emplace();
  // 6.
  const cfld::StyleNotificationPause quietStyles;
  // 7.
  int32_t status = kComponentFileLoaded;
  cfld::LoadedModel loaded(LoadModelForDefinition(path, status, request.name, request.description));
  if (!loaded) {
    operation.Abort(false);
    result.status = status;
    return result;
  }
  // 8.
  bool removed = false;
  if (!DropUnplaceableTexts(*loaded, removed)) {
    loaded.reset();
    operation.Abort(true);
    result.status = removed ? kComponentFileOnlyScreenTexts : kComponentFileEmpty;
    return result;
  }
  result.removedTexts = removed;
  // 9. to 13.
  CComponentDefinition* definition = CreateDefinitionFromModel(*list, *loaded, request.source, path, true);
  if (definition == nullptr) {
    result.status = kComponentFileEmpty;
    return result;
  }
  if (const CShadowInfo* shadows = loaded->GetShadowInfo()) WriteTempShadowInfo(*definition, *shadows);
  AddDefaultDefinitionDictionaries(definition);
  ImportSchemasIntoActiveModel(*loaded);
  if (loaded->IsSectionPlaneCounterStale()) target->RecomputeSectionPlaneCounter();
  // 14. and 15.
  loaded.reset();
  if (made) {
    made->Stop();
    cfld::GiveLeftEntitiesToOperation(made->Left(), *recording);
  }
  operation.Commit();
  PostMaterialNotification(kMaterialsLoadedFromComponent, nullptr);
  result.definition = definition;
  return result;
}
