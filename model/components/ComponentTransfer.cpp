// Moving content between models: finding or making the layers, materials, fonts and line styles
// that moving entities refer to, re-pointing the entities, and the queries on a few well-known
// dictionaries of a component.

#include "AttachedAnnotation.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ComponentQueries.h"
#include "CustomLineStyle.h"
#include "DefinitionList.h"
#include "EntitySet.h"
#include "Face.h"
#include "LayerBase.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "RenderingOptions.h"
#include "UndoRecording.h"

#include <algorithm>
#include <unordered_set>

using kestor::utils::kestor_ustring;

namespace {
using component_queries::FindDictionary;
using component_queries::IsPlacement;

using Entities = OrderedSet<CDrawingElement*>;

// Visits the elements of one component and does not descend into what its instances place. A slot
// can hold the set's marker or null instead of an element, so both are skipped before visit
// dereferences anything. The remap and replace passes below reach nested content through
// GetListedDefinitions() instead.
template <class Visit>
void ForEachLiveElement(const CComponent& component, Visit visit) {
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == Entities::Marker() || element == nullptr) continue;
    visit(element);
  }
}

// The map's value; a missing key maps to none from now on.
template <class Map>
typename Map::mapped_type Mapped(Map& map, typename Map::key_type key) {
  // try_emplace leaves an existing entry alone and inserts null for a missing key, which is why
  // the maps travel by non-const reference. An entity whose layer, material or font has no entry
  // therefore ends up with none.
  return map.try_emplace(key, nullptr).first->second;
}

const kestor_ustring& DepotName() {
  static const kestor_ustring name(u"ModelDepot");
  return name;
}
const kestor_ustring& ModelIdKey() {
  static const kestor_ustring key(u"ModelID");
  return key;
}

}  // namespace

// --- merging another component's content ----------------------------------------------------------

void CComponent::MergeFrom(CComponent& source) {
  // Replacements are settled first, then the definitions move, then the source is re-pointed, and
  // its own layers and materials go last. Emptying the managers earlier would drop objects that
  // entities still refer to.
  LayerMap layers;
  CLayerManagerBase* sourceLayers = source.GetLayerManager();
  if (sourceLayers != nullptr && m_layers != nullptr) {
    // One walk finds every layer in use; asking for each layer would walk the source once per layer.
    std::unordered_set<const CLayerBase*> used;
    sourceLayers->CollectLayersUsedIn(&source, used);
    for (int32_t i = 0; i < sourceLayers->GetCount(); ++i) {
      auto* layer = dynamic_cast<CLayerBase*>(sourceLayers->GetAt(static_cast<uint32_t>(i)));
      if (layer == nullptr || used.count(layer) == 0) continue;
      layers[layer] = m_layers->FindOrAddLayer(layer);
    }
  }

  MaterialMap materials;
  std::vector<CMaterial*> copied;
  CMaterialManager* sourceMaterials = source.GetMaterialManager();
  if (sourceMaterials != nullptr && m_materials != nullptr) {
    CModelContext* model = GetModel();
    // The model hands its options out read-only; the first-use switches are theirs to flip.
    auto* options = model != nullptr
                        ? const_cast<CRenderingOptions*>(dynamic_cast<const CRenderingOptions*>(model->GetRenderingOptions()))
                        : nullptr;
    // This copy of the list outlives Clear() below and is needed to erase the materials at the
    // end.
    copied = sourceMaterials->GetMaterials();
    for (CMaterial* material : copied) {
      if (material == nullptr) continue;
      materials[material] = m_materials->FindOrAddCopy(*material);
      if (options != nullptr) {
        options->OnMaterialApplied(material);
        options->OnTextureApplied(material, false);
      }
    }
  }

  if (m_definitions != nullptr) m_definitions->MergeDefinitionsFrom(source, true);

  // With an empty map each lookup would yield null and strip the references, so the pass is
  // skipped when there was nothing to map.
  if (!layers.empty()) source.RemapLayers(layers);
  if (!materials.empty()) source.RemapMaterials(materials);

  if (sourceLayers != nullptr) sourceLayers->RemoveAllButDefault();
  if (sourceMaterials != nullptr) sourceMaterials->Clear();
  // The source's own materials were copied and nothing of the source names them any more.
  for (CMaterial* material : copied) {
    // A material that maps to itself is the very object this model goes on using, so it must not
    // be erased.
    if (material != nullptr && materials[material] != material) EraseUnheld(material);
  }
}

// --- re-pointing --------------------------------------------------------------------------------

bool CComponent::RemapLayers(LayerMap& map) {
  if (CLayerBase* own = GetLayerField()) SetLayer(Mapped(map, own));
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    CLayerBase* layer = element->GetLayer();
    // Elements on the default layer, or on none, stay as they are, so the map needs no entry for
    // them.
    if (layer == nullptr || layer->IsDefaultLayer()) return;
    element->SetLayer(Mapped(map, layer));
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->RemapLayers(map);
  return true;
}

bool CComponent::RemapMaterials(MaterialMap& map) {
  if (CMaterialBase* own = GetMaterial()) SetMaterial(Mapped(map, own));
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    if (CMaterialBase* material = element->GetMaterial()) element->SetMaterial(Mapped(map, material));
    // A face carries a second material on its back, mapped separately from the front one. A null
    // side is not looked up.
    if (CFace* face = AsFace(element)) {
      if (CMaterialBase* back = face->GetBackMaterial()) face->SetBackMaterial(Mapped(map, back));
    }
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->RemapMaterials(map);
  return true;
}

// Looks at the content alone. Elements are asked for IFontedAnnotation by dynamic_cast, and those
// without the interface, or with no font to transfer, are passed over.
bool CComponent::RemapFonts(FontMap& map) {
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    auto* annotation = dynamic_cast<IFontedAnnotation*>(element);
    if (annotation == nullptr) return;
    if (CEntity* font = annotation->GetTransferFont()) annotation->SetFont(Mapped(map, font), true);
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->RemapFonts(map);
  return true;
}

// The comparison is by pointer, so a null old would match the elements that have no layer and give
// them the replacement. ReplaceLayers, by contrast, leaves such elements alone.
bool CComponent::ReplaceLayer(CLayerBase* old, CLayerBase* replacement) {
  if (GetLayer() == old) SetLayer(replacement);
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    if (element->GetLayer() == old) element->SetLayer(replacement);
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->ReplaceLayer(old, replacement);
  return true;
}

// Swaps a whole set of layers in one walk of the content, where calling ReplaceLayer for each
// would take a walk per layer.
bool CComponent::ReplaceLayers(const std::unordered_set<const CLayerBase*>& old, CLayerBase* replacement) {
  if (old.empty()) return true;
  const auto replaced = [&](const CLayerBase* layer) { return layer != nullptr && old.count(layer) != 0; };
  if (replaced(GetLayer())) SetLayer(replacement);
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    if (replaced(element->GetLayer())) element->SetLayer(replacement);
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->ReplaceLayers(old, replacement);
  return true;
}

bool CComponent::ReplaceMaterial(CMaterialBase* old, CMaterialBase* replacement) {
  if (GetMaterial() == old) SetMaterial(replacement);
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    if (element->GetMaterial() == old) element->SetMaterial(replacement);
    if (CFace* face = AsFace(element)) {
      if (face->GetBackMaterial() == old) face->SetBackMaterial(replacement);
    }
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) {
    definition->ReplaceMaterial(old, replacement);
  }
  return true;
}

bool CComponent::ReplaceMaterials(const std::unordered_set<const CMaterialBase*>& old, CMaterialBase* replacement) {
  if (old.empty()) return true;
  const auto replaced = [&](const CMaterialBase* material) { return material != nullptr && old.count(material) != 0; };
  if (replaced(GetMaterial())) SetMaterial(replacement);
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    if (replaced(element->GetMaterial())) element->SetMaterial(replacement);
    if (CFace* face = AsFace(element)) {
      if (replaced(face->GetBackMaterial())) face->SetBackMaterial(replacement);
    }
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->ReplaceMaterials(old, replacement);
  return true;
}

// --- collecting ---------------------------------------------------------------------------------

void CComponent::CollectUsedMaterials(std::vector<CMaterialBase*>& materials) const {
  // Seeded with what the caller has collected so far, so materials found in the content are not
  // appended again across the recursive calls, each of which builds its set afresh from the
  // vector.
  std::unordered_set<const CMaterialBase*> present(materials.begin(), materials.end());
  const auto add = [&](CMaterialBase* material) {
    if (material != nullptr && present.insert(material).second) materials.push_back(material);
  };
  if (CMaterialBase* own = GetMaterial()) {
    materials.push_back(own);
    present.insert(own);
  }
  ForEachLiveElement(*this, [&](CDrawingElement* element) {
    add(element->GetMaterial());
    if (CFace* face = AsFace(element)) add(face->GetBackMaterial());
  });
  for (CComponentDefinitionBase* definition : GetListedDefinitions()) definition->CollectUsedMaterials(materials);
}

void CComponent::CollectDefinitions(CEntitySet& set, bool recursive) const {
  // A damaged file's placement cycle ends at definitions already collected.
  std::vector<const CComponent*> pending{this};
  std::unordered_set<const CComponent*> walked;
  while (!pending.empty()) {
    const CComponent* component = pending.back();
    pending.pop_back();
    // A definition placed twice is pushed twice, and the second pop ends here without walking its
    // content again.
    if (!walked.insert(component).second) continue;
    ForEachLiveElement(*component, [&](CDrawingElement* element) {
      if (!IsPlacement(element)) return;
      CComponentDefinition* definition = static_cast<CComponentInstance*>(element)->GetDefinition();
      if (definition == nullptr) return;
      set.Insert(definition);
      if (recursive) pending.push_back(definition);
    });
  }
}

// --- line styles --------------------------------------------------------------------------------

void CComponent::CopyLineStylesTo(CLineStyleManager& manager) {
  if (m_layers == nullptr) return;
  for (int32_t i = 0; i < m_layers->GetCount(); ++i) {
    CopyLayerLineStyleTo(manager, dynamic_cast<CLayerBase*>(m_layers->GetAt(static_cast<uint32_t>(i))));
  }
}

// Gives the layer a style that the manager holds. The search goes from the style itself to one of
// the same name and then to one with the same stipple bits, so a name match wins even if its
// pattern differs. A copy is made when none of these exists.
void CComponent::CopyLayerLineStyleTo(CLineStyleManager& manager, CLayerBase* layer) {
  if (layer == nullptr || layer->IsDefaultLayer()) return;
  CCustomLineStyle* style = layer->GetLineStyle();
  if (style == nullptr || manager.Contains(style)) return;
  CCustomLineStyle* taken = manager.GetLineStyleByName(style->GetName());
  if (taken == nullptr) taken = manager.FindLineStyleByBits(style->GetStipple().GetBits());
  // Skipped when a match was found. AddLineStyle returning 0 means the copy was refused, and one
  // more fresh copy is tried.
  for (int attempt = 0; taken == nullptr && attempt < 2; ++attempt) {
    auto* copy = new CCustomLineStyle(*style);
    if (manager.AddLineStyle(copy) != 0) {
      taken = copy;
    } else if (!copy->Erase()) {
      // Not handed to an undo operation: nothing else knows the refused copy.
      delete copy;
    }
  }
  // If both attempts were refused, taken is still null and the layer is left with no custom style.
  layer->SetLineStyle(taken);
}

// --- well-known dictionaries --------------------------------------------------------------------

bool CComponent::IsClassified() const { return FindDictionary(this, kestor_ustring(u"AppliedSchemaTypes")) != nullptr; }

bool CComponent::IsDynamic() const {
  const CAttributeNamed* dynamic = FindDictionary(this, kestor_ustring(u"dynamic_attributes"));
  bool has = false;
  // GetBool fills has and reports whether the value could be read as a bool, so the test of has
  // must come last. A missing dictionary, an unreadable value and a stored false all give false.
  return dynamic != nullptr && dynamic->GetValue(kestor_ustring(u"_hasbehaviors")).GetBool(has) && has;
}

// An empty result covers a missing dictionary as well as a value that is absent or not text.
kestor_ustring CComponent::GetDepotModelId() const {
  const CAttributeNamed* depot = FindDictionary(this, DepotName());
  kestor_ustring id;
  if (depot == nullptr || !depot->GetValue(ModelIdKey()).GetText(id)) return {};
  return id;
}

void CComponent::SetDepotModelId(const kestor_ustring& id) {
  // The scope object lives until the function returns, so creating the dictionary is covered as
  // well as writing the value.
  UndoRecordingSuspendScope suspended;
  CAttributeNamed* depot = FindDictionary(this, DepotName());
  if (depot == nullptr) {
    depot = new CAttributeNamed(DepotName());
    AddAttribute(depot);
  }
  depot->SetValue(ModelIdKey(), kestor::utils::CTypedValue::FromString(id));
}

void CComponent::RemoveDepotModelId() {
  UndoRecordingSuspendScope suspended;
  // The key goes but the dictionary stays, with whatever else it holds.
  if (CAttributeNamed* depot = FindDictionary(this, DepotName())) depot->RemoveValue(ModelIdKey());
}
