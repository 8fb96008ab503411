// The collections of a model: counts and lists of its definitions, layers, materials, scenes,
// fonts and attribute dictionaries, and adding and removing definitions, layers, materials and
// scenes. Counts and lists read the managers only; nothing here walks the geometry but the one
// walk that moves the elements of removed layers.
#include "ApiFrame.h"
#include "Attribute.h"
#include "CollectionIterators.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "DefinitionList.h"
#include "EntityKinds.h"
#include "EntityRoutines.h"
#include "FontManager.h"
#include "InterfaceStrings.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "Models.h"
#include "OperationScope.h"
#include "PageList.h"
#include "PdFont.h"
#include "PlandrixModel.h"
#include "PresentationRefs.h"
#include "StateManager.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "ValueConversion.h"
#include "ViewPage.h"
#include "plandrix/PDModelContents.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace plandrix::pdapi::model_collections_detail {

using kestor::utils::kestor_ustring;

// The undo operations of the batches.
constexpr int32_t kAddMaterialsOperation = 6;
constexpr int32_t kAddDefinitionsOperation = 32;
constexpr int32_t kDictionaryOperation = 45;
constexpr int32_t kAddLayersOperation = 92;

struct TextHash {
  std::size_t operator()(const kestor_ustring& text) const noexcept { return std::hash<std::u16string>{}(text); }
};
using NameSet = std::unordered_set<kestor_ustring, TextHash>;

// The downcast is checked, so callers must allow for null. PDModelGetNumAllMaterials then counts
// no layers, the remove batch passes its entries over, and RequireLayers turns null into a
// failure.
CLayerManager* LayerManagerOf(const CPlandrixModel& model) noexcept {
  return kestor::mfc::DynamicDowncast<CLayerManager>(model.GetLayerManager());
}
// Null both for a model without a root and for a root without a list. CountDefinitions and
// FillDefinitions tell the two apart by calling RootOf first.
CDefinitionList* DefinitionsOf(const CPlandrixModel& model) noexcept {
  return model.GetRoot() != nullptr ? model.GetRoot()->GetDefinitionList() : nullptr;
}
// Fails with PD_ERROR_NO_DATA instead of returning null, so callers may use it purely as a check
// and drop the result.
CComponent* RootOf(const CPlandrixModel& model) {
  CComponent* root = model.GetRoot();
  if (root == nullptr) Fail(PD_ERROR_NO_DATA);
  return root;
}

// Entities erased inside this scope go to the model's open undo operation, which keeps them for
// undo; with none open they are deleted at once (recording is off for the scope), so that no
// erased entity waits for an undo record that nobody makes.
class ErasureScope {
 public:
  // There are three cases. An open operation makes this model's manager the current one; otherwise
  // recording that is on is switched off; and with recording already off nothing changes. The two
  // flags remember which case applied, so that the destructor undoes only what was done here.
  explicit ErasureScope(const CPlandrixModel& model) noexcept {
    CUndoManager* manager = model.GetUndoManager();
    if (manager != nullptr && manager->GetCurrentOperation() != nullptr) {
      m_previous = GetCurrentUndoManager();
      m_swapped = true;
      SetCurrentUndoManager(manager);
    } else if (IsUndoRecordingOn()) {
      DisableUndoRecording();
      m_switchedOff = true;
    }
  }
  // Must run after the last erasure of the batch, so the scope is declared before the loops that
  // erase and ends with the function body.
  ~ErasureScope() {
    if (m_switchedOff) EnableUndoRecording();
    if (m_swapped) SetCurrentUndoManager(m_previous);
  }
  // A copy would restore the manager or switch recording on a second time.
  ErasureScope(const ErasureScope&) = delete;
  ErasureScope& operator=(const ErasureScope&) = delete;

 private:
  CUndoHistory* m_previous = nullptr;
  // Kept apart from m_previous because the previous manager may itself be null and must still be
  // put back.
  bool m_swapped = false;
  bool m_switchedOff = false;
};

// model 2, count 3; then the count.
template <class Count>
PDResult GetCount(PDModelRef model, std::size_t* count, bool locked, Count&& counted) noexcept {
  return Run([&] {
    CheckSubject(model);
    CheckOutput(count);
    // Built after the argument checks and alive until the body ends, so the counting runs under
    // it. Without locked, -1 is passed in place of kWrite.
    StateManager lock(locked ? StateManager::kWrite : -1);
    *count = counted(*ModelOf(model));
  });
}

// model 2, items or count 3; then fill(model, store) where store(item) answers whether room is
// left. Slots past the count are not written.
template <class ItemRef, class Fill>
PDResult GetItems(PDModelRef model, std::size_t len, ItemRef items[], std::size_t* count, bool locked,
                  Fill&& fill) noexcept {
  return Run([&] {
    CheckSubject(model);
    CheckOutput(items);
    CheckOutput(count);
    StateManager lock(locked ? StateManager::kWrite : -1);
    // Reaches the caller's count only at the end. If fill fails halfway, the count is left as it
    // was, although some items may already be written.
    std::size_t stored = 0;
    // Answers false as soon as the last slot is taken, so that a fill can stop early. With len 2
    // the first item gives 1 < 2 and the walk goes on, while the second gives 2 < 2 and ends it.
    // The test at the top protects the array if a fill calls again after that.
    const auto store = [&](const CEntity* item) {
      if (stored >= len) return false;
      items[stored++] = EntityRef<ItemRef>(item);
      return stored < len;
    };
    // With len 0 the fill is not run at all, so such a call succeeds with count 0 even where the
    // fill would fail, as for definitions of a model without a root.
    if (len > 0) fill(*ModelOf(model), store);
    *count = stored;
  });
}

// Groups and images have counters on the list, while plain components are counted by a walk over
// all definitions. A type that is neither group nor image takes the plain component path, whatever
// its value.
std::size_t CountDefinitions(const CPlandrixModel& model, int32_t type) {
  // Called for its failure only: a missing root is an error, whereas a missing list counts as
  // zero.
  RootOf(model);
  const CDefinitionList* list = DefinitionsOf(model);
  if (list == nullptr) return 0;
  if (type == CComponentDefinitionBase::kGroupDefinition) return CountFromCore(list->CountGroups());
  if (type == CComponentDefinitionBase::kImageDefinition) return CountFromCore(list->CountImages());
  const auto& all = list->GetDefinitions();
  // Null entries in the list are tolerated and not counted, as in FillDefinitions.
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const CComponentDefinitionBase* d) {
    return d != nullptr && d->GetDefinitionType() == CComponentDefinitionBase::kPlainComponent;
  }));
}

// Store is the lambda of GetItems, taken by reference so that its running count carries on through
// the walk. The walk ends when store reports that the array is full.
template <class Store>
void FillDefinitions(const CPlandrixModel& model, int32_t type, Store& store) {
  RootOf(model);
  const CDefinitionList* list = DefinitionsOf(model);
  if (list == nullptr) return;
  for (const CComponentDefinitionBase* definition : list->GetDefinitions()) {
    // The type is compared exactly, so the list needs no separate path for groups and images as
    // the count does.
    if (definition == nullptr || definition->GetDefinitionType() != type) continue;
    if (!store(definition)) return;
  }
}

// The shared body of the three definition counts. The type is captured by value in the lambda that
// GetCount runs under its checks.
PDResult GetNumDefinitions(PDModelRef model, std::size_t* count, int32_t type, bool locked) noexcept {
  return GetCount(model, count, locked, [type](const CPlandrixModel& m) { return CountDefinitions(m, type); });
}

PDResult GetDefinitions(PDModelRef model, std::size_t len, PDComponentDefinitionRef definitions[], std::size_t* count,
                        int32_t type) noexcept {
  return GetItems(model, len, definitions, count, false,
                  [type](const CPlandrixModel& m, auto& store) { FillDefinitions(m, type, store); });
}

// For calls that can't go on without layers. The reference is never null, since a missing manager
// ends the call with PD_ERROR_GENERIC.
CLayerManager& RequireLayers(const CPlandrixModel& model) {
  CLayerManager* layers = LayerManagerOf(model);
  if (layers == nullptr) Fail(PD_ERROR_GENERIC);
  return *layers;
}

// A container of another model (or another container of this one) holds the item.
bool HeldElsewhere(const CEntity* item, const CEntity* container) noexcept {
  // An item without a parent is free and passes, and so does one already held by this very
  // container. Callers that want free items only must test the parent themselves, as
  // PDModelAddScenes does.
  return item->GetParent() != nullptr && item->GetParent() != container;
}

// The remove batches: model 2, array 1, count 0 8.
template <class Ref>
CPlandrixModel& CheckBatch(PDModelRef model, std::size_t len, const Ref items[]) {
  CheckSubject(model);
  CheckInput(items);
  // Tested after the model and the array, so an empty batch with a bad model reports the model
  // first.
  if (len == 0) Fail(PD_ERROR_OUT_OF_RANGE);
  return *ModelOf(model);
}

}  // namespace plandrix::pdapi::model_collections_detail

// Each entry point opens with this macro. The functions stand outside the namespaces because of
// their C linkage, and using directives inside the body keep the helper names out of the global
// scope. The last line has no semicolon; the place of use supplies it.
#define PD_MODEL_COLLECTIONS_USE_FRAME \
  using namespace plandrix::pdapi;     \
  using namespace plandrix::pdapi::model_collections_detail; \
  using plandrix::StateManager

extern "C" {

// --- definitions -----------------------------------------------------------------------------------

PDResult PDModelGetNumComponentDefinitions(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  // Counts under the lock, unlike the group and image counts below, which pass false.
  return GetNumDefinitions(model, count, CComponentDefinitionBase::kPlainComponent, true);
}

PDResult PDModelGetComponentDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                        size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetDefinitions(model, len, definitions, count, CComponentDefinitionBase::kPlainComponent);
}

PDResult PDModelGetNumGroupDefinitions(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetNumDefinitions(model, count, CComponentDefinitionBase::kGroupDefinition, false);
}

PDResult PDModelGetGroupDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                    size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetDefinitions(model, len, definitions, count, CComponentDefinitionBase::kGroupDefinition);
}

PDResult PDModelGetNumImageDefinitions(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetNumDefinitions(model, count, CComponentDefinitionBase::kImageDefinition, false);
}

PDResult PDModelGetImageDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[],
                                    size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetDefinitions(model, len, definitions, count, CComponentDefinitionBase::kImageDefinition);
}

// --- layers ----------------------------------------------------------------------------------------

PDResult PDModelGetNumLayers(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  // A model without a layer manager is an error here and not a count of zero, as it is for
  // materials, scenes and fonts.
  return GetCount(model, count, true, [](const CPlandrixModel& m) { return CountFromCore(RequireLayers(m).GetCount()); });
}

PDResult PDModelGetLayers(PDModelRef model, size_t len, PDLayerRef layers[], size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(layers);
    CheckOutput(count);
    StateManager lock(StateManager::kWrite);
    const CLayerManager& manager = RequireLayers(*ModelOf(model));
    // A short array is no error: with 5 layers and len 3 the first 3 are written and the count is
    // 3. With len 10 the count is 5 and the other slots stay untouched.
    const std::size_t stored = std::min(len, CountFromCore(manager.GetCount()));
    for (std::size_t i = 0; i < stored; ++i) layers[i] = EntityRef<PDLayerRef>(manager.GetLayer(static_cast<uint32_t>(i)));
    *count = stored;
  });
}

// --- materials -------------------------------------------------------------------------------------

PDResult PDModelGetNumMaterials(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetCount(model, count, true, [](const CPlandrixModel& m) {
    const CMaterialManager* materials = ModelMaterialManager(&m);
    // Passing false asks for the count in which PDModelGetMaterials has its counterpart;
    // PDModelGetNumAllMaterials takes the manager's full count instead.
    return materials != nullptr ? CountFromCore(materials->GetMaterialCount(false)) : 0;
  });
}

PDResult PDModelGetMaterials(PDModelRef model, size_t len, PDMaterialRef materials[], size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(materials);
    CheckOutput(count);
    StateManager lock(StateManager::kWrite);
    const CMaterialManager* manager = ModelMaterialManager(ModelOf(model));
    // Listing without a manager is an error, although counting without one gives zero.
    if (manager == nullptr) Fail(PD_ERROR_NO_DATA);
    std::size_t stored = 0;
    for (const CMaterial* material : manager->GetMaterials()) {
      // Tested before the slot is written, so len 0 leaves the loop at once and the call succeeds
      // with count 0.
      if (stored >= len) break;
      // A material that an entity keeps for itself is left out and uses up no slot, so the array
      // is filled without gaps. PDModelGetAllMaterials lists such materials too.
      if (material->IsEntityOwned()) continue;
      materials[stored++] = EntityRef<PDMaterialRef>(material);
    }
    *count = stored;
  });
}

PDResult PDModelGetNumAllMaterials(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetCount(model, count, true, [](const CPlandrixModel& m) {
    const CMaterialManager* materials = ModelMaterialManager(&m);
    const CLayerManager* layers = LayerManagerOf(m);
    // Adds one for each layer to the materials of the manager, since a layer carries its own
    // material. With 4 materials and 3 layers the answer is 7. Either manager may be missing and
    // then adds nothing.
    return (materials != nullptr ? CountFromCore(materials->GetCount()) : 0) +
           (layers != nullptr ? CountFromCore(layers->GetCount()) : 0);
  });
}

PDResult PDModelGetAllMaterials(PDModelRef model, size_t len, PDMaterialRef materials[], size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  // The manager's materials come first and the layers' materials after them, so a short array may
  // hold none of the layers' own. A full array ends the whole fill from either loop.
  return GetItems(model, len, materials, count, true, [](const CPlandrixModel& m, auto& store) {
    if (const CMaterialManager* manager = ModelMaterialManager(&m)) {
      for (const CMaterial* material : manager->GetMaterials()) {
        if (!store(material)) return;
      }
    }
    if (const CLayerManager* layers = LayerManagerOf(m)) {
      for (int32_t i = 0; i < layers->GetCount(); ++i) {
        const CLayer* layer = layers->GetLayer(static_cast<uint32_t>(i));
        // A missing layer or a layer without a material is passed over and takes no slot.
        const CMaterialBase* own = layer != nullptr ? layer->GetMaterial() : nullptr;
        if (own != nullptr && !store(own)) return;
      }
    }
  });
}

// --- scenes ----------------------------------------------------------------------------------------

PDResult PDModelGetNumScenes(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetCount(model, count, false, [](const CPlandrixModel& m) {
    // A model without a page list has zero scenes; it is not an error here, though it is when
    // scenes are listed.
    return m.GetPages() != nullptr ? CountFromCore(m.GetPages()->GetCount()) : 0;
  });
}

PDResult PDModelGetScenes(PDModelRef model, size_t len, PDSceneRef scenes[], size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(scenes);
    CheckOutput(count);
    // An empty request succeeds before the page list is looked at. It must come before the test of
    // filled, which would otherwise report it as PD_ERROR_NO_DATA.
    if (len == 0) {
      *count = 0;
      return;
    }
    const CPageList* pages = ModelOf(model)->GetPages();
    const std::size_t filled = std::min(len, pages != nullptr ? CountFromCore(pages->GetCount()) : 0);
    // As len is above zero here, zero can only mean that the model has no scenes.
    if (filled == 0) Fail(PD_ERROR_NO_DATA);
    for (std::size_t i = 0; i < filled; ++i) {
      // Each slot in use must hold a null reference on entry, so callers have to clear the array
      // first. The test runs slot by slot: if the third slot is taken, the first two are already
      // written and the count is not.
      if (scenes[i].ptr != nullptr) Fail(PD_ERROR_OVERWRITE_VALID);
      const CPlandrixPage* page = pages->GetPage(static_cast<int32_t>(i));
      if (page == nullptr) Fail(PD_ERROR_GENERIC);
      scenes[i] = EntityRef<PDSceneRef>(page);
    }
    *count = filled;
  });
}

// --- fonts and attribute dictionaries --------------------------------------------------------------

PDResult PDModelGetNumFonts(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetCount(model, count, false, [](const CPlandrixModel& m) {
    return m.GetFonts() != nullptr ? CountFromCore(m.GetFonts()->GetCount()) : 0;
  });
}

PDResult PDModelGetFonts(PDModelRef model, size_t len, PDFontRef fonts[], size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  // Unlike the other lists, this one goes through an iterator: the lambda makes it from the font
  // manager, and CopyCollectionOut does the checks and the copying.
  return CopyCollectionOut(model, len, fonts, count, [](PDModelRef m) { return NewFontIterator(ModelOf(m)->GetFonts()); });
}

PDResult PDModelGetNumAttributeDictionaries(PDModelRef model, size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return GetCount(model, count, false, [](const CPlandrixModel& m) -> std::size_t {
    // The dictionaries of a model hang on its root component, so a missing root or container
    // counts as zero.
    const CAttributeContainer* container = m.GetRoot() != nullptr ? m.GetRoot()->GetAttributeContainer() : nullptr;
    return container != nullptr ? container->GetCount() : 0;
  });
}

PDResult PDModelGetAttributeDictionaries(PDModelRef model, size_t len, PDAttributeDictionaryRef dictionaries[],
                                         size_t* count) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckOutput(dictionaries);
    CheckOutput(count);
    const CPlandrixModel& m = *ModelOf(model);
    const CAttributeContainer* container = m.GetRoot() != nullptr ? m.GetRoot()->GetAttributeContainer() : nullptr;
    const std::size_t entries = std::min<std::size_t>(len, container != nullptr ? container->GetCount() : 0);
    std::size_t stored = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      const CAttribute* entry = container->GetAt(static_cast<int32_t>(i));
      if (!IsAttributeDictionary(entry)) continue;
      dictionaries[i] = EntityRef<PDAttributeDictionaryRef>(entry);
      ++stored;
    }
    *count = stored;
  });
}

PDResult PDModelGetAttributeDictionary(PDModelRef model, const char* name, PDAttributeDictionaryRef* dictionary) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(name);
    CheckOutput(dictionary);
    CComponent* root = ModelOf(model)->GetRoot();
    if (root == nullptr) Fail(PD_ERROR_GENERIC);
    const kestor_ustring key = TextFromUtf8(name);
    // Found by class and name together. When there is no such dictionary, an empty one is made, so
    // asking for a name can change the model.
    CAttribute* found = root->FindAttribute(kClassAttributeNamed, key);
    if (found == nullptr) {
      // Opened only when something is added, so that a plain lookup leaves no undo step behind.
      OperationScope scope(kDictionaryOperation);
      // The local pointer owns the attribute until AddAttribute has returned, so that a failure
      // there doesn't leak it. Only then is it released to the root.
      auto made = std::make_unique<CAttributeNamed>(key);
      root->AddAttribute(made.get());
      found = made.release();
    }
    *dictionary = EntityRef<PDAttributeDictionaryRef>(found);
  });
}

// --- adding ----------------------------------------------------------------------------------------

PDResult PDModelAddComponentDefinitions(PDModelRef model, size_t len, const PDComponentDefinitionRef definitions[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(definitions);
    CPlandrixModel& m = *ModelOf(model);
    // These three objects end in reverse order: the undo operation closes while the model is still
    // the active one and the lock is still held. Keep the order when adding to them.
    StateManager lock(StateManager::kWrite);
    ActiveModelScope active(&m);
    OperationScope operation(kAddDefinitionsOperation);
    CComponent* root = m.GetRoot();
    if (root == nullptr) Fail(PD_ERROR_GENERIC);
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(definitions[i]);
      // Null entries and entities of another class are skipped without a word: the call still
      // reports success, unlike PDModelAddMaterials. The test must precede the cast below it.
      if (entity == nullptr || entity->GetClassId() != kClassComponentDefinition) continue;
      AdoptComponentDefinition(static_cast<CComponentDefinition*>(entity), root, nullptr);
    }
  });
}

PDResult PDModelAddLayers(PDModelRef model, size_t len, const PDLayerRef layers[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(layers);
    // Opened before the layer manager is fetched, so a missing manager ends the call inside the
    // scope.
    ModifyScope scope(kAddLayersOperation);
    CLayerManager& manager = RequireLayers(*ModelOf(model));
    // Checked and added in one pass, so the layers ahead of a bad entry have already gone to the
    // manager when the call fails. PDModelAddScenes checks the whole batch first.
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* layer = EntityOf(layers[i]);
      if (layer == nullptr) Fail(PD_ERROR_INVALID_INPUT);
      // Two managers listing one layer would both destroy it.
      if (HeldElsewhere(layer, &manager)) Fail(PD_ERROR_INVALID_ARGUMENT);
      manager.Add(layer);
    }
  });
}

PDResult PDModelAddMaterials(PDModelRef model, size_t len, const PDMaterialRef materials[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  // The body returns its own result because partial success is no failure: the materials that
  // could join stay added.
  return Run([&]() -> PDResult {
    CheckSubject(model);
    CheckInput(materials);
    ModifyScope scope(kAddMaterialsOperation);
    CMaterialManager* manager = ModelMaterialManager(ModelOf(model));
    bool passedOver = false;
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(materials[i]);
      // A null entry is skipped and does not make the result partial.
      if (entity == nullptr) continue;
      // Cast before the class is known, but not used until IsMaterial has agreed in the condition
      // below. That order of the terms must stay.
      auto* material = static_cast<CMaterial*>(entity);
      // Only a free material joins: one that has an owner, or that an image or layer keeps for
      // itself, stays where it is.
      if (manager == nullptr || !IsMaterial(entity) || entity->GetParent() != nullptr || material->IsEntityOwned()) {
        passedOver = true;
        continue;
      }
      AdoptMaterial(material, manager);
    }
    return passedOver ? PD_ERROR_PARTIAL_SUCCESS : PD_ERROR_NONE;
  });
}

PDResult PDModelAddScene(PDModelRef model, int index, PDSceneRef scene, int* added_index) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckSubject(scene);
    CPlandrixModel& m = *ModelOf(model);
    CPageList* pages = m.GetPages();
    if (pages == nullptr) Fail(PD_ERROR_GENERIC);
    auto* page = static_cast<CViewPage*>(EntityOf(scene));
    // The name has to be unused among the model's scenes. This also turns away a scene that is
    // already in the list, because the search finds it under its own name.
    if (HeldElsewhere(page, pages) || pages->FindPageByName(page->GetName()) != nullptr) Fail(PD_ERROR_INVALID_ARGUMENT);
    // Takes over the model's camera and rendering options before the scene joins the list. It
    // comes after the tests, so a refused scene is left unchanged.
    page->UpdateFromModel(&m, m.GetCamera(), m.GetModelRenderingOptions(), 0xFF, true);
    const int32_t used = pages->AddPage(page, index);
    // The index the list really used, which may differ from the one asked for. Callers may pass
    // null if they don't need it.
    if (added_index != nullptr) *added_index = used;
  });
}

PDResult PDModelAddScenes(PDModelRef model, size_t len, const PDSceneRef scenes[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(scenes);
    CPageList* pages = ModelOf(model)->GetPages();
    if (pages == nullptr) Fail(PD_ERROR_GENERIC);
    // Starts with the names in use and grows with each entry, so one test catches clashes with the
    // model and within the batch.
    NameSet names;
    for (const CPlandrixPage* page : pages->GetPages()) names.insert(page->GetName());
    for (std::size_t i = 0; i < len; ++i) {
      const CEntity* entity = EntityOf(scenes[i]);
      if (entity == nullptr) Fail(PD_ERROR_NULL_POINTER_INPUT);
      const auto* page = static_cast<const CPlandrixPage*>(entity);
      // Insert reports false for a name already present. With a scene A in the model, a batch of
      // B, C, B fails at its third entry. Only free scenes are taken: one that this model already
      // holds is refused too.
      if (entity->GetParent() != nullptr || !names.insert(page->GetName()).second) Fail(PD_ERROR_INVALID_ARGUMENT);
    }
    // Runs only when every entry has passed, so a bad entry means that no scene of the batch is
    // added. The casts need no null test here for the same reason.
    for (std::size_t i = 0; i < len; ++i) pages->AddPage(static_cast<CPlandrixPage*>(EntityOf(scenes[i])), -1);
  });
}

PDResult PDModelAddMatchPhotoScene(PDModelRef model, const char* image_file_path, PDCameraRef camera,
                                   const char* scene_name, PDSceneRef* scene) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(scene_name);
    CheckInput(image_file_path);
    CheckSubject(camera);
    CheckOutput(scene);
    // Both texts are converted from UTF-8 here, and the model makes the scene itself and adds it.
    // The output is written only if that gave a scene.
    CViewPage* made =
        ModelOf(model)->AddImageScene(TextFromUtf8(image_file_path), CameraOf(camera), TextFromUtf8(scene_name));
    if (made == nullptr) Fail(PD_ERROR_GENERIC);
    *scene = EntityRef<PDSceneRef>(made);
  });
}

// --- removing --------------------------------------------------------------------------------------

PDResult PDModelRemoveComponentDefinitions(PDModelRef model, size_t len, PDComponentDefinitionRef definitions[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&]() -> PDResult {
    CPlandrixModel& m = CheckBatch(model, len, definitions);
    StateManager lock(StateManager::kWrite);
    // Placed before the loop so that each definition taken out goes either to the open undo
    // operation or straight to deletion.
    ErasureScope erasure(m);
    CDefinitionList* list = DefinitionsOf(m);
    bool partial = false;
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(definitions[i]);
      // Without a definition list each entry counts as passed over, and the call ends in partial
      // success. An unsuitable entry does not stop the ones after it.
      if (list == nullptr || entity == nullptr || !list->Contains(entity)) {
        partial = true;
        continue;
      }
      list->RemoveDefinition(static_cast<CComponentDefinitionBase*>(entity));
    }
    return partial ? PD_ERROR_PARTIAL_SUCCESS : PD_ERROR_NONE;
  });
}

PDResult PDModelRemoveLayers(PDModelRef model, size_t len, PDLayerRef layers[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&]() -> PDResult {
    CPlandrixModel& m = CheckBatch(model, len, layers);
    CLayerManager* manager = LayerManagerOf(m);
    // The first layer takes over the elements of the removed ones, so it can never be removed
    // itself.
    CLayer* fallback = manager != nullptr ? manager->GetFirstLayer() : nullptr;
    bool partial = false;
    std::vector<CLayer*> removed;
    std::unordered_set<const CLayerBase*> moved;
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(layers[i]);
      // Refused entries only make the result partial. The manager is tested first because the
      // fallback is null without one.
      if (manager == nullptr || entity == nullptr || entity == fallback || !manager->Contains(entity)) {
        partial = true;
        continue;
      }
      auto* layer = static_cast<CLayer*>(entity);
      // The set serves the walk and the vector keeps the caller's order for the removal. A layer
      // named twice is taken once and does not make the result partial: for A, A, B both are
      // removed and the result is PD_ERROR_NONE.
      if (moved.insert(layer).second) removed.push_back(layer);
    }
    // Nothing qualified, so the model is not walked and the undo state is not touched.
    if (removed.empty()) return PD_ERROR_PARTIAL_SUCCESS;
    ErasureScope erasure(m);
    // One walk of the model moves the elements of every removed layer.
    if (CComponent* root = m.GetRoot()) root->ReplaceLayers(moved, fallback);
    // The elements must have moved before this loop, or they would still refer to layers that are
    // being taken out.
    for (CLayer* layer : removed) {
      // Membership and first place are asked again, since the walk and the earlier removals lie
      // between the first test and this one.
      if (!manager->Contains(layer) || layer == manager->GetFirstLayer() || !manager->RemoveLayer(layer)) partial = true;
    }
    return partial ? PD_ERROR_PARTIAL_SUCCESS : PD_ERROR_NONE;
  });
}

PDResult PDModelRemoveMaterials(PDModelRef model, size_t len, PDMaterialRef materials[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&]() -> PDResult {
    CPlandrixModel& m = CheckBatch(model, len, materials);
    CMaterialManager* manager = ModelMaterialManager(&m);
    CComponent* root = m.GetRoot();
    // The entries up to the one that ends the batch, taken off the elements in one walk of the
    // model; the first entry that is null (9) or not a material the model holds (16, a repeated
    // entry too) ends it.
    PDResult ending = PD_ERROR_NONE;
    std::vector<CMaterial*> removed;
    std::unordered_set<const CMaterialBase*> taken;
    // With A, B, null, C the loop takes A and B and stops at the null. Both are then removed, C is
    // never looked at, and the result is PD_ERROR_NO_DATA.
    for (std::size_t i = 0; i < len && ending == PD_ERROR_NONE; ++i) {
      CEntity* entity = EntityOf(materials[i]);
      if (entity == nullptr) {
        ending = PD_ERROR_NO_DATA;
      } else if (manager == nullptr || !IsMaterial(entity) || !manager->Holds(static_cast<CMaterial*>(entity)) ||
                 !taken.insert(static_cast<CMaterial*>(entity)).second) {
        ending = PD_ERROR_PARTIAL_SUCCESS;
      } else {
        removed.push_back(static_cast<CMaterial*>(entity));
      }
    }
    ErasureScope erasure(m);
    // The walk of the model is costly, so it is made only if at least one of the materials is in
    // use.
    const bool inUse = std::any_of(removed.begin(), removed.end(), [](const CMaterial* x) { return x->GetUseCount() > 0; });
    // Comes before the first removal, so if the elements can't be freed of the materials, all of
    // them stay in the manager. The null argument leaves the elements without a replacement
    // material.
    if (inUse && (root == nullptr || !root->ReplaceMaterials(taken, nullptr))) return PD_ERROR_PARTIAL_SUCCESS;
    for (CMaterial* material : removed) {
      // The manager can't be null here: without one the first loop takes no entries, so this loop
      // has nothing to do.
      if (!manager->RemoveMaterial(material)) return PD_ERROR_PARTIAL_SUCCESS;
      // Kept by an open undo operation, which may bring it back; deleted otherwise.
      material->Erase();
    }
    return ending;
  });
}

PDResult PDModelRemoveScenes(PDModelRef model, size_t len, PDSceneRef scenes[]) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&]() -> PDResult {
    CPlandrixModel& m = CheckBatch(model, len, scenes);
    CPageList* pages = m.GetPages();
    ErasureScope erasure(m);
    std::size_t removed = 0;
    // An entry repeated later in the batch names a destroyed scene: it is passed over untouched.
    std::unordered_set<const CEntity*> erased;
    for (std::size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(scenes[i]);
      // The set is asked by address alone, so a scene that is already erased is not touched again.
      if (pages == nullptr || entity == nullptr || erased.count(entity) != 0) continue;
      auto* page = static_cast<CPlandrixPage*>(entity);
      // Looked up first: a removal of a scene the list lacks would still post a selection change.
      if (pages->IndexOfPage(page) < 0 || pages->RemovePage(page) == nullptr) continue;
      ++removed;
      // Recorded before the erasure, while the address still belongs to the scene.
      erased.insert(entity);
      page->Erase();
    }
    if (removed == 0) return PD_ERROR_NO_DATA;
    // Every entry passed over counts against the batch. For S, S, T with both scenes in the list,
    // 2 of 3 are removed and the result is partial, although both scenes are gone.
    return removed < len ? PD_ERROR_PARTIAL_SUCCESS : PD_ERROR_NONE;
  });
}

PDResult PDModelGenerateUniqueMaterialName(PDModelRef model, const char* in_name, PDStringRef* out_name) {
  PD_MODEL_COLLECTIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(model);
    CheckInput(in_name);
    CheckInterfaceOutput(out_name);
    CMaterialManager* manager = ModelMaterialManager(ModelOf(model));
    // The name depends on the materials present, so without a manager there is nothing to compare
    // with and the call fails. The name is only handed out; no material is made or renamed.
    if (manager == nullptr) Fail(PD_ERROR_GENERIC);
    *ObjectOf<kestor_ustring>(*out_name) = manager->MakeUniqueName(TextFromUtf8(in_name));
  });
}

}  // extern "C"

#undef PD_MODEL_COLLECTIONS_USE_FRAME
