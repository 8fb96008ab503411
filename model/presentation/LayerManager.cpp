/*
 * Holds a model's layers in an ordered list, a set of their addresses and an index of their names,
 * which must change together. Append, TakeOut and ClearLayers do so, and the bulk removals swap
 * the list into a local and empty the other two before they erase. Adding makes the name unique,
 * sets the parent, stores the layer and posts the change; removing first moves the current layer
 * elsewhere. Undo is recorded by the calls around Add and Remove, not inside them. Loading
 * rebuilds the list through Add and then settles which layer is current.
 */
#include "LayerManager.h"

#include "Archive.h"
#include "ComponentBase.h"
#include "EntityInterfaces.h"
#include "ModelContext.h"
#include "Material.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <algorithm>
#include <memory>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CLayerManager, CEntity, kestor::mfc::VersionableSchema(4))

namespace {

// Every slot holds 4, so storing has a single layout; the tests for lower versions in Serialize
// serve reading alone.
const kestor::mfc::ClassVersionRegistrar s_layerManagerVersions{&CLayerManager::s_runtimeClass,
                                                     {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}};

// AddLayer hands these out in order, so moving an entry changes the colours of new layers. Entry 0
// is also what ResetDefaultLayerMaterial uses.
constexpr uint8_t kPalette[CLayerManager::kPaletteSize][3] = {
    {255, 84, 84},   {0, 102, 153},   {102, 68, 0},    {0, 153, 135},   {119, 119, 153}, {153, 0, 255},
    {204, 68, 0},    {170, 68, 0},    {204, 102, 0},   {204, 84, 0},    {153, 153, 204}, {255, 135, 170},
    {128, 128, 20},  {0, 0, 204},     {102, 102, 102}, {119, 0, 119},   {170, 102, 0},   {255, 204, 0},
    {255, 170, 0},   {0, 170, 186},   {102, 221, 0},   {153, 153, 153}, {170, 168, 0},   {204, 135, 204},
    {237, 255, 0},   {186, 68, 0},    {237, 153, 0},   {186, 51, 0},    {255, 119, 102}, {0, 0, 102},
    {0, 0, 204},     {135, 119, 0},   {255, 102, 0},   {255, 68, 0},    {255, 186, 0},   {255, 0, 204},
    {255, 153, 102}, {204, 186, 237}, {17, 102, 0},    {255, 153, 186}, {204, 17, 204},  {204, 84, 204},
    {153, 102, 17},  {119, 68, 0},    {221, 17, 204},  {255, 153, 153}, {186, 237, 204}, {119, 68, 0},
    {119, 119, 119}, {135, 204, 255}, {186, 255, 186}, {135, 135, 204}, {177, 154, 120}, {255, 135, 221},
    {68, 84, 204},   {186, 0, 204},   {186, 0, 255},   {255, 0, 119},
};

// The fixed name, as opposed to DefaultLayerName, which may be a display name. Built on first use
// and then shared.
const kestor_ustring& Layer0() {
  static const kestor_ustring name("Layer0");
  return name;
}

// Walks by position, so layers appended during a walk are reached as well, while removing the
// layer just returned shifts the rest and skips one. The manager must outlive the iterator.
class CLayerIterator final : public IEntityIterator {
 public:
  explicit CLayerIterator(const CLayerManager& manager) noexcept : m_manager(manager) {}
  void Reset() override { m_position = 0; }
  bool Next(CEntity*& entity) override {
    entity = m_manager.GetLayer(m_position);
    if (entity == nullptr) return false;
    ++m_position;
    return true;
  }

 private:
  const CLayerManager& m_manager;
  uint32_t m_position = 0;
};

void RecordAdd(CEntity* entity, IEntityContainer* container) {
  // Does nothing when no operation is recording, so callers need not test first.
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordAdd(entity, container);
}

void RecordRemove(CEntity* entity, IEntityContainer* container) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordRemove(entity, container);
}

[[noreturn]] void ThrowGeneric(CArchive& ar) {
  kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, ar.GetFilePath().c_str());
}

}  // namespace

CColor CLayerManager::GetPaletteColor(int32_t index) {
  // An index out of range falls back to the first entry instead of reading past the table.
  const uint8_t* c = kPalette[index < 0 || index >= kPaletteSize ? 0 : index];
  return CColor::FromRGBA(c[0], c[1], c[2], 255);
}

CLayerManager::CLayerManager() = default;

// Copies which layer is current but not the list: a clone saves the manager's state, not its
// membership, which undo follows through RecordAdd and RecordRemove. CopyFrom accordingly
// exchanges m_current alone.
CLayerManager::CLayerManager(const CLayerManager& other)
    : CLayerManagerBase(other), m_current(other.m_current), m_notify(other.m_notify) {}

CLayerManager::~CLayerManager() = default;

CEntity* CLayerManager::Clone() const { return new CLayerManager(*this); }

int32_t CLayerManager::GetClassId() const { return kClassLayerManager; }

void CLayerManager::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* manager = kestor::mfc::DynamicDowncast<CLayerManager>(&other)) std::swap(m_current, manager->m_current);
}

void CLayerManager::Post(int32_t code, CLayer* layer) {
  if (m_notify) PostLayerChange(code, layer);
}

// --- the vector and the name index ----------------------------------------------------------------------

void CLayerManager::Append(CLayer* layer) {
  // The layer must already bear its final name, because that name goes into the index here.
  m_layers.push_back(layer);
  m_held.insert(layer);
  m_names.Add(layer->GetName());
}

void CLayerManager::TakeOut(std::size_t index) {
  CLayer* layer = m_layers[index];
  m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(index));
  m_held.erase(layer);
  // Removes by the name the layer has now, which matches the index only because each rename of a
  // held layer is reported to OnLayerRenamed.
  m_names.Remove(layer->GetName());
}

void CLayerManager::ClearLayers() {
  m_layers.clear();
  m_held.clear();
  m_names.Clear();
}

void CLayerManager::OnLayerRenamed(CLayer* layer, const kestor_ustring& from, const kestor_ustring& to) {
  // A layer can still have this manager as its parent after TakeOut; its renames must not touch
  // names that belong to held layers.
  if (m_held.count(layer) == 0) return;
  m_names.Remove(from);
  m_names.Add(to);
}

// --- container ------------------------------------------------------------------------------------------

bool CLayerManager::Contains(const CEntity* entity) const {
  // Looks at the address alone and never follows the pointer.
  return entity != nullptr && m_held.count(entity) != 0;
}

void CLayerManager::Add(CEntity* entity) {
  auto* layer = kestor::mfc::DynamicDowncast<CLayer>(entity);
  if (layer == nullptr) return;
  // A layer already held keeps its name: renaming it against itself would only add a number.
  if (Contains(layer)) {
    layer->SetParent(this);
    return;
  }
  // The name is settled before the layer joins, or it would collide with itself. Adding "Walls"
  // while "walls" is held gives "Walls0".
  layer->AssignName(MakeUniqueName(layer->GetName()));
  layer->SetParent(this);
  Append(layer);
  Post(kLayerAdded, layer);
}

bool CLayerManager::Remove(CEntity* entity) {
  if (!Contains(entity)) return false;
  auto* layer = static_cast<CLayer*>(entity);
  // The current layer moves to the first one, or to none if the first is the layer that leaves.
  // This happens before TakeOut, so m_current is never left on a layer outside the list.
  if (layer == m_current) {
    CLayer* first = GetFirstLayer();
    m_current = first != layer ? first : nullptr;
    Post(kCurrentLayerChanged, m_current);
  }
  TakeOut(static_cast<std::size_t>(std::find(m_layers.begin(), m_layers.end(), layer) - m_layers.begin()));
  // Posted while the parent is still set, so listeners can reach the manager from the layer. The
  // layer itself is not freed: the caller decides whether to erase it.
  Post(kLayerRemoved, layer);
  layer->SetParent(nullptr);
  return true;
}

void CLayerManager::RemoveAll() {
  std::vector<CLayer*> layers;
  // The list is emptied before the first post, so a listener that asks the manager finds no layer
  // that is about to be erased. Each layer is announced before its erase, while its data is whole.
  layers.swap(m_layers);
  m_held.clear();
  m_names.Clear();
  for (CLayer* layer : layers) {
    Post(kLayerRemoved, layer);
    layer->Erase();
  }
  m_current = nullptr;
  Post(kCurrentLayerChanged, nullptr);
}

IEntityIterator* CLayerManager::NewIterator() { return new CLayerIterator(*this); }

// Erases the layers without posting anything, unlike RemoveAll and EraseAllLayers.
bool CLayerManager::Erase() {
  SetChanged();
  std::vector<CLayer*> layers;
  layers.swap(m_layers);
  m_held.clear();
  m_names.Clear();
  m_current = nullptr;
  for (CLayer* layer : layers) layer->Erase();
  return CEntity::Erase();
}

// --- names ----------------------------------------------------------------------------------------------

CLayer* CLayerManager::FindLayerByName(const kestor_ustring& name) const {
  // The index answers for absent names without a scan; only a taken name costs a walk, which
  // returns the first match in list order.
  if (m_names.Contains(name)) {
    for (CLayer* layer : m_layers) {
      if (layer->GetName().CompareNoCase(name) == 0) return layer;
    }
  }
  return nullptr;
}

// Keeps a free name as it is: "Wall" stays "Wall", or becomes "Wall0" when taken. MakeNumberedName
// never returns the plain name and starts at "Wall1".
kestor_ustring CLayerManager::MakeUniqueName(const kestor_ustring& name) { return m_names.MakeUnique(name, 0); }

kestor_ustring CLayerManager::MakeNumberedName(const kestor_ustring& name) { return m_names.MakeNumbered(name, 1); }

// --- layers ---------------------------------------------------------------------------------------------

CLayerBase* CLayerManager::FindOrAddLayerNamed(const kestor_ustring& name) {
  CLayer* layer = FindLayerByName(name);
  return layer != nullptr ? layer : AddLayer(name);
}

CLayer* CLayerManager::AddLayer(const kestor_ustring& name) {
  // Returns null for a taken name instead of numbering it. Past this test the name is free, so Add
  // keeps it unchanged.
  if (!IsNameFree(name)) return nullptr;
  auto* layer = new CLayer;
  layer->AssignName(name);
  // Coloured before Add, while it has no manager, so listeners hear of the new layer once and get
  // no separate colour change.
  layer->SetColor(GetPaletteColor(m_paletteIndex));
  if (++m_paletteIndex >= kPaletteSize) m_paletteIndex = 0;
  RecordAdd(layer, this);
  Add(layer);
  return layer;
}

void CLayerManager::CreateDefaultLayer() {
  // On an empty list, the case EnsureDefaultLayer calls it for, the name is free and the new layer
  // becomes current.
  m_current = IsNameFree(Layer0()) ? AddLayer(Layer0()) : nullptr;
}

void CLayerManager::EnsureDefaultLayer() {
  if (m_layers.empty()) CreateDefaultLayer();
}

kestor_ustring CLayerManager::GetCurrentLayerName() const {
  return m_current != nullptr ? m_current->GetName() : DefaultLayerName();
}

bool CLayerManager::SetCurrentLayer(CLayer* layer) {
  // Choosing the current layer again succeeds without a post. Null is not held, so it is refused
  // below and the current layer stays.
  if (layer == m_current && layer != nullptr) return true;
  if (!Contains(layer)) return false;
  m_current = layer;
  Post(kCurrentLayerChanged, layer);
  return true;
}

CLayer* CLayerManager::FindVisibleLayer() const {
  for (CLayer* layer : m_layers) {
    // The current layer counts as visible whatever its flag says, so the result is the first layer
    // in list order that is current or shown.
    if (layer == m_current || !layer->IsHidden()) return layer;
  }
  return nullptr;
}

bool CLayerManager::SetLayerHidden(CLayer* layer, bool hidden) {
  if (layer == nullptr) return false;
  // Hiding the current layer needs another one to take over. With B shown and listed before the
  // current A, B becomes current and A is hidden; with A listed first, the search returns A itself
  // and the call is refused below.
  if (hidden && layer == m_current) {
    CLayer* visible = FindVisibleLayer();
    if (visible != nullptr && visible != layer && Contains(visible)) {
      m_current = visible;
      Post(kCurrentLayerChanged, visible);
    }
  }
  if (hidden && layer == m_current) return false;
  layer->SetHiddenFlag(hidden);
  if (hidden) {
    // Entities on a hidden layer must not stay selected.
    if (IPresentationModel* model = AsPresentationModel(GetModel())) model->RemoveSelectedEntitiesOnLayer(layer);
  }
  Post(kLayerShownOrHidden, layer);
  return true;
}

bool CLayerManager::RenameLayer(CLayer* layer, const kestor_ustring& name) {
  if (layer == nullptr || layer->IsDefaultLayer() || !Contains(layer)) return false;
  // A change of case only, such as "walls" to "Walls", skips the test for a free name, which the
  // layer's own entry in the index would fail.
  if (layer->GetName().CompareNoCase(name) != 0 && !IsNameFree(name)) return false;
  layer->AssignName(name);
  Post(kLayerRenamed, layer);
  if (layer == m_current) Post(kCurrentLayerChanged, layer);
  return true;
}

CLayer* CLayerManager::FindOrAddLayer(CLayerBase* other) {
  auto* layer = dynamic_cast<CLayer*>(other);
  // Null here means that the element should carry no layer, which is how the default layer is
  // stored.
  if (layer == nullptr || layer->IsDefaultLayer()) return nullptr;
  // A layer with the same name, ignoring case, is used as it stands; the other layer's colour and
  // pattern are not carried over.
  if (CLayer* held = FindLayerByName(layer->GetName())) return held;
  auto* copy = new CLayer(*layer, CLayer::OwnMaterial{});
  // A new layer of this manager, not a saved state of the other: it takes an id of its own, and
  // an operation that undoes its adding frees it.
  if (IsEntityIdAssignmentEnabled()) copy->AssignNewId();
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordCreate(copy);
  RecordAdd(copy, this);
  Add(copy);
  return copy;
}

bool CLayerManager::RemoveLayer(CLayer* layer) {
  if (layer == nullptr || layer->IsDefaultLayer()) return false;
  // Recorded while the layer is still in the manager, before Remove clears its parent.
  if (IsUndoRecordingOn()) RecordRemove(layer, this);
  if (!Remove(layer)) return false;
  layer->Erase();
  return true;
}

void CLayerManager::AddRecorded(CLayer* layer) {
  RecordAdd(layer, this);
  Add(layer);
}

// Leaves the layer alive, whereas RemoveLayer erases it after taking it out.
bool CLayerManager::RemoveRecorded(CLayer* layer) {
  RecordRemove(layer, this);
  return Remove(layer);
}

namespace {
// Visits the component, then its entities, the definitions its instances and groups place and the
// definitions of its list, each component once (a damaged file's cycle ends), without recursion.
// `visit` answers true to stop the walk, which then answers true.
template <class Visit>
bool WalkComponentContent(CComponentBase* root, Visit visit) {
  std::unordered_set<const CComponentBase*> seen;
  std::vector<CComponentBase*> pending{root};
  std::vector<CComponentBase*> definitions;
  while (!pending.empty()) {
    CComponentBase* component = pending.back();
    pending.pop_back();
    // The insert fails for a component met before, which is what ends a cycle and keeps a
    // definition placed many times to one visit.
    if (component == nullptr || !seen.insert(component).second) continue;
    if (visit(static_cast<const CDrawingElement*>(component))) return true;
    std::unique_ptr<IEntityIterator> entities(component->NewIterator());
    for (CEntity* entity = nullptr; entities != nullptr && entities->Next(entity);) {
      if (entity == nullptr || !entity->IsDrawingElement()) continue;
      const auto* element = static_cast<const CDrawingElement*>(entity);
      if (visit(element)) return true;
      if (CComponentBase* placed = component->GetPlacedDefinition(element)) pending.push_back(placed);
    }
    definitions.clear();
    // Definitions in the list are walked even if nothing places them, so a layer used only inside
    // such a definition counts as used and is not purged.
    component->GetComponentDefinitions(definitions);
    pending.insert(pending.end(), definitions.begin(), definitions.end());
  }
  return false;
}

// The layer an element is on; none for the default layer, which elements store as none anyway.
const CLayerBase* CountedLayer(const CDrawingElement* element) {
  const CLayerBase* layer = element->GetLayer();
  return layer != nullptr && !layer->IsDefaultLayer() ? layer : nullptr;
}
}  // namespace

bool CLayerManager::IsLayerUsedIn(const CLayerBase* layer, CComponentBase* component) {
  // The default layer always gives false here, even if elements are on it, because CountedLayer
  // reports it as none.
  if (layer == nullptr || component == nullptr || layer->IsDefaultLayer()) return false;
  return WalkComponentContent(component, [&](const CDrawingElement* element) { return CountedLayer(element) == layer; });
}

// Adds to the set without clearing it, so a caller can gather the layers of several components in
// one set.
void CLayerManager::CollectLayersUsedIn(CComponentBase* component, std::unordered_set<const CLayerBase*>& used) const {
  if (component == nullptr) return;
  WalkComponentContent(component, [&](const CDrawingElement* element) {
    if (const CLayerBase* layer = CountedLayer(element)) used.insert(layer);
    return false;
  });
}

int32_t CLayerManager::PurgeUnusedLayers(CModelContext* model) {
  // Without a root component no layer counts as used, and every one but the default is removed.
  CComponentBase* root = model != nullptr ? model->GetRootComponent() : nullptr;
  // One walk gathers every layer in use: asking each layer in turn would walk the model once per layer.
  std::unordered_set<const CLayerBase*> used;
  if (root != nullptr) {
    WalkComponentContent(root, [&](const CDrawingElement* element) {
      if (const CLayerBase* layer = CountedLayer(element)) used.insert(layer);
      return false;
    });
  }
  // Collected first, because Remove changes m_layers and would upset a loop over it.
  std::vector<CLayer*> unused;
  for (CLayer* layer : m_layers) {
    if (!layer->IsDefaultLayer() && used.count(layer) == 0) unused.push_back(layer);
  }
  int32_t removed = 0;
  for (CLayer* layer : unused) {
    if (IsUndoRecordingOn()) RecordRemove(layer, this);
    if (!Remove(layer)) continue;
    EraseUnheld(layer);
    ++removed;
  }
  return removed;
}

bool CLayerManager::HasLayerWithMaterialName(const kestor_ustring& name) const {
  return std::any_of(m_layers.begin(), m_layers.end(), [&](const CLayer* layer) {
    const CMaterial* material = layer->GetColorMaterial();
    // An erased layer has no material and so matches no name.
    return material != nullptr && material->GetName().CompareNoCase(name) == 0;
  });
}

void CLayerManager::EraseAllLayers() {
  SetChanged();
  std::vector<CLayer*> layers;
  layers.swap(m_layers);
  m_held.clear();
  m_names.Clear();
  for (CLayer* layer : layers) layer->Erase();
  m_current = nullptr;
  // One notice stands for the whole removal; the layers are not announced one by one.
  Post(kAllLayersErased, nullptr);
}

void CLayerManager::RemoveAllButDefault() {
  // Works from the back, so the layer at position 0 remains, whatever its name.
  while (m_layers.size() > 1) {
    CLayer* layer = m_layers.back();
    TakeOut(m_layers.size() - 1);
    Post(kLayerRemoved, layer);
    layer->Erase();
  }
  // Set without a post; Serialize, which calls this for an empty record, posts the current layer
  // at its end.
  m_current = GetFirstLayer();
}

// Goes back to a single layer with the default colour and no dash pattern. The other layers only
// leave the list and are not erased here, as they are in RemoveAllButDefault.
void CLayerManager::ResetLayers() {
  if (m_layers.empty()) return;
  while (m_layers.size() > 1) TakeOut(m_layers.size() - 1);
  CLayer* first = m_layers.front();
  first->SetLineStyle(nullptr);
  m_current = first;
  ResetDefaultLayerMaterial();
  Post(kCurrentLayerChanged, first);
}

void CLayerManager::ResetDefaultLayerMaterial() {
  CLayer* first = GetFirstLayer();
  if (first == nullptr || first->GetColorMaterial() == nullptr) return;
  // A scratch layer gives the material of a new default layer; undo never sees it.
  UndoRecordingSuspendScope suspend;
  auto* scratch = new CLayer;
  scratch->AssignName(Layer0());
  // The scratch layer has no manager, so this posts nothing.
  scratch->SetColor(GetPaletteColor(0));
  *first->GetColorMaterial() = *scratch->GetColorMaterial();
  // Takes the scratch layer's own material along; the first layer keeps its material object, which
  // only received the values.
  scratch->Erase();
}

void CLayerManager::AdoptLayers() {
  // Sets parent pointers only, as the list, the set and the index already hold these layers.
  for (CLayer* layer : m_layers) layer->SetParent(this);
}

// --- archive --------------------------------------------------------------------------------------------

void CLayerManager::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    CEntity::Serialize(ar);
    ar.WriteInt32(static_cast<uint32_t>(m_layers.size()));
    for (const CLayer* layer : m_layers) ar.WriteObject(layer);
    // Left out for an empty list, and the version 4 reader relies on that by testing the count
    // before it reads a current layer.
    if (!m_layers.empty()) ar.WriteObject(m_current);
    return;
  }
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // Version 0 records have no entity part and begin with the count.
  if (v != 0) CEntity::Serialize(ar);
  int32_t count = 0;
  ar.ReadInt32(count);
  // A negative count can only come from a damaged record, so the load stops before any layer is
  // erased.
  if (count < 0) ThrowGeneric(ar);
  // The layers erased here (the default one a component made) leave the load first.
  for (std::size_t i = count == 0 ? 1 : 0; i < m_layers.size(); ++i) {
    // With a count of 0 the loop starts at 1, since RemoveAllButDefault keeps the first layer;
    // otherwise RemoveAll erases every one. The material is named too, because the layer's erase
    // takes it along.
    ar.ForgetObject(m_layers[i]->GetColorMaterial());
    ar.ForgetObject(m_layers[i]);
  }
  if (count == 0) {
    RemoveAllButDefault();
  } else {
    RemoveAll();
    for (int32_t i = 0; i < count; ++i) {
      CLayer* layer = CLayer::ReadRef(ar);
      if (layer == nullptr) ThrowGeneric(ar);
      // Renamed before Add, so the uniqueness test and the index see "Layer0" from the start.
      if (v < 2 && layer->GetName().EqualsUtf8("Default")) layer->AssignName(Layer0());
      // Add settles duplicate names from the file: a second "Walls" becomes "Walls0".
      Add(layer);
    }
  }

  kestor_ustring currentName;
  // The current layer is a name below version 3 and an object from 3 on. Version 3 has that object
  // even for an empty list, so it must be read with a count of 0 as well; version 4 has it only
  // with layers.
  if (v < 3) {
    ar.ReadString(currentName);
    if (v < 2 && currentName.EqualsUtf8("Default")) currentName = Layer0();
  } else if (v == 3 || count > 0) {
    const uint64_t before = ar.GetMapCount();
    CLayer* read = CLayer::ReadRef(ar);
    m_current = read;
    // A current layer that is not in the list cannot stay current: the held layer of the same name
    // takes its place, or else the first one.
    if (read != nullptr && !Contains(read)) {
      CLayer* same = FindLayerByName(read->GetName());
      m_current = same != nullptr ? same : GetFirstLayer();
      // Later records may still refer to the discarded layer: the archive keeps it, with its
      // colour material, until it closes.
      if (ar.GetMapCount() > before && read->GetParent() == nullptr) {
        if (CMaterial* material = read->GetColorMaterial()) ar.AdoptObject(material);
        ar.AdoptObject(read);
      }
    }
  }
  // Guarantees a layer named "Layer0" in a list that is not empty, by renaming the first.
  if (!m_layers.empty() && IsNameFree(Layer0())) m_layers.front()->AssignName(Layer0());
  if (v < 3) {
    if (currentName == Layer0()) currentName = DefaultLayerName();
    m_current = FindLayerByName(currentName);
  }
  // The current layer is never hidden, so a file that says otherwise is corrected. The plain flag
  // setter is used because SetLayerHidden would post a notice of its own.
  if (m_current != nullptr && m_current->IsHidden()) m_current->SetHiddenFlag(false);
  Post(kCurrentLayerChanged, m_current);
}

// --- validity -------------------------------------------------------------------------------------------

int32_t CLayerManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CLayerManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        const kestor_ustring name = GetDisplayName();
        int32_t result = kValid;
        // Runs from the last layer to the first; testing before the decrement keeps the unsigned
        // index from wrapping and copes with an empty list.
        for (std::size_t i = m_layers.size(); i-- > 0;) {
          CLayer* layer = m_layers[i];
          if (layer == nullptr || !layer->IsKindOf(&CLayer::s_runtimeClass)) {
            AppendValidityProblem("Layer %d for %s is not valid\n", static_cast<int32_t>(i), name.c_str());
            if (layer != nullptr) SetValidityResult(layer, kSeverelyBroken, cache);
            return kSeverelyBroken;
          }
          if (cache != nullptr && MergeChildValidity(layer->CheckValidity(mode, cache), result)) return result;
        }
        // Having no current layer is severely broken and is only reported, not repaired.
        if (m_current == nullptr || !m_current->IsKindOf(&CLayer::s_runtimeClass)) {
          AppendValidityProblem("The current layer for %s is not valid\n", name.c_str());
          return kSeverelyBroken;
        }
        // Also covers a current layer that is not in the list, which the loop above would miss.
        if (cache != nullptr && MergeChildValidity(m_current->CheckValidity(mode, cache), result)) return result;
        return result;
      });
}
