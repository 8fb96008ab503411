#include "EntityRoutines.h"

#include "ApiFrame.h"
#include "Component.h"
#include "ComponentBase.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ComponentPlacementBase.h"
#include "DefinitionList.h"
#include "DrawingElement.h"
#include "EntityKinds.h"
#include "LayerBase.h"
#include "Material.h"
#include "MaterialBase.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "StateManager.h"
#include "UndoManager.h"
#include "plandrix/PDComponentInstance.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace plandrix::pdapi {

namespace entity_routines_detail {

// Puts the previous active model back however the work ends.
class ActiveModelScope {
 public:
  explicit ActiveModelScope(CModelContext* model) noexcept : m_previous(GetActiveModel()) { SetActiveModel(model); }
  ~ActiveModelScope() { SetActiveModel(m_previous); }
  ActiveModelScope(const ActiveModelScope&) = delete;
  ActiveModelScope& operator=(const ActiveModelScope&) = delete;

 private:
  CModelContext* m_previous;
};

// A material no manager holds and nothing uses any more has no owner left: it is erased.
void EraseIfOrphaned(CMaterialBase* material) {
  if (material == nullptr || material->GetParent() != nullptr || material->GetUseCount() > 0) return;
  // Only an operation the caller opened may keep it for undo; otherwise it is deleted.
  OperationScope scope = OperationScope::SuspendUndoOnly();
  material->Erase();
}

// Every entity of the definition, of the definitions it places, and the vertices and curves of
// their edges, that has no persistent id gets one of the model's.
void AssignMissingPersistentIds(CModelContext& model, CComponentDefinitionBase& definition) {
  std::vector<CComponentDefinitionBase*> pending{&definition};
  std::unordered_set<const CComponentDefinitionBase*> seen{&definition};
  while (!pending.empty()) {
    CComponentDefinitionBase* next = pending.back();
    pending.pop_back();
    ::AssignMissingPersistentIds(model, next);
    for (CDrawingElement* element : EntitySlots(next->GetEntities())) {
      if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
      ::AssignMissingPersistentIds(model, element);
      if (const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element)) {
        CComponentDefinitionBase* placed = placement->GetDefinition();
        if (placed != nullptr && seen.insert(placed).second) pending.push_back(placed);
      }
    }
  }
}

}  // namespace entity_routines_detail

bool AdoptComponentDefinition(CComponentDefinition* definition, CComponent* target,
                              kestor::utils::kestor_ustring* name) {
  if (static_cast<CEntity*>(definition) == static_cast<CEntity*>(target)) return false;
  CModelContext* model = target->GetModel();
  CComponent* owner = target;
  if (model != nullptr && IsComponentDefinition(model->GetRootComponent())) {
    owner = static_cast<CComponent*>(model->GetRootComponent());
  }
  CDefinitionList* list = owner->GetDefinitionList();
  if (list == nullptr) Fail(PD_ERROR_GENERIC);
  if (list->Contains(definition)) {
    if (name != nullptr) *name = definition->GetName();
    return true;
  }
  if (!list->IsNameUnique(definition->GetName(), definition)) {
    kestor::utils::kestor_ustring base = definition->GetName();
    base += kestor::utils::kestor_ustring::FromUtf8String(std::to_string(list->GetCount()));
    definition->SetName(list->MakeUniqueName(base, false, definition));
  }
  if (name != nullptr) *name = definition->GetName();
  // The layers, materials and nested definitions the definition uses join the owner's model
  // with it, and what it holds gets the persistent ids that a definition made apart had none of.
  entity_routines_detail::ActiveModelScope active(model);
  owner->MergeFrom(*definition);
  list->AddDefinition(definition, false);
  if (model != nullptr) entity_routines_detail::AssignMissingPersistentIds(*model, *definition);
  return true;
}

void AdoptMaterial(CMaterial* material, CMaterialManager* manager) {
  if (material == nullptr || manager == nullptr || manager->ContainsMaterial(material)) return;
  if (material->GetParent() != nullptr) return;
  const kestor::utils::kestor_ustring& name = material->GetName();
  if (name.empty() || manager->FindMaterialByName(name) != nullptr) material->SetName(manager->MakeUniqueName(name));
  manager->AddMaterial(material);
}

void AdoptElementMaterial(const CDrawingElement* element, CMaterialBase* material) {
  if (element == nullptr) return;
  AdoptMaterial(kestor::mfc::DynamicDowncast<CMaterial>(material), ModelMaterialManager(element->GetModel()));
}

bool IsEntityOwnedMaterial(const CMaterialBase* material) noexcept {
  const auto* plain = kestor::mfc::DynamicDowncast<CMaterial>(material);
  return plain != nullptr && plain->IsEntityOwned();
}

void AdoptLayer(CLayerBase* layer, CComponent* container, bool ownWithoutModel) {
  if (layer == nullptr || container == nullptr) return;
  CLayerManagerBase* manager = nullptr;
  if (const CModelContext* model = container->GetModel()) {
    manager = model->GetLayerManager();
  } else if (ownWithoutModel) {
    manager = container->GetLayerManager();
  }
  if (manager == nullptr || manager->Contains(layer) || layer->GetParent() != nullptr) return;
  manager->Add(layer);
}

CMaterialManager* ModelMaterialManager(const CModelContext* model) noexcept {
  if (model == nullptr) return nullptr;
  return kestor::mfc::DynamicDowncast<CMaterialManager>(model->GetMaterialManager());
}

PDResult GetInstanceDefinition(const CComponentInstance* instance, CComponentDefinition** definition) noexcept {
  *definition = instance->GetDefinition();
  return PD_ERROR_NONE;
}

PDResult ReleaseEntityRef(PDComponentInstanceRef* reference) {
  CheckRelease(reference);
  auto* instance = static_cast<CComponentInstance*>(EntityOf(*reference));
  {
    ModifyScope scope(kSilentOperation, instance);
    // Erasing with what depends on the instance waits for the editing operations; until then an
    // instance inside a model leaves it as one outside does.
    CEntity* parent = instance->GetParentComponent();
    if (IsComponentDefinition(parent)) static_cast<CComponent*>(parent)->RemoveEntity(instance);
    CComponentDefinition* definition = instance->GetDefinition();
    if (definition != nullptr) definition->RemoveInstance(instance);
    instance->Erase();
    // A group's own definition that no list holds has nobody left to release it.
    if (definition != nullptr && definition->GetType() == CComponentDefinitionBase::kGroupDefinition &&
        definition->GetInstanceCount() == 0 && definition->GetParent() == nullptr) {
      definition->Erase();
    }
  }
  reference->ptr = nullptr;
  return PD_ERROR_NONE;
}

void DeleteElement(CDrawingElement& element) {
  entity_routines_detail::ActiveModelScope active(element.GetModel());
  CEntity* parent = element.GetParent();
  CComponentBase* component = parent != nullptr ? parent->AsComponentBase() : nullptr;
  if (component != nullptr) {
    element.RemoveFromComponent(component);
  } else {
    element.Erase();
  }
}

void ReleaseElementWithMaterial(CDrawingElement* element) {
  CMaterialBase* material = element->GetMaterial();
  DeleteElement(*element);
  entity_routines_detail::EraseIfOrphaned(material);
}

void SetElementColor(CDrawingElement* element, kestor::utils::CColor color) {
  entity_routines_detail::ActiveModelScope active(element->GetModel());
  CMaterialBase* old = element->GetMaterial();
  if (GetActiveMaterialManager() != nullptr) {
    element->SetMaterialColor(color, true);
  } else {
    // Without a material the element would not hold the new one.
    if (!element->CanHaveMaterial()) return;
    auto material = std::make_unique<CMaterial>();
    material->SetColor(color);
    element->SetMaterial(material.release());
  }
  if (element->GetMaterial() != old) entity_routines_detail::EraseIfOrphaned(old);
}

}  // namespace plandrix::pdapi

extern "C" {

PDResult PDComponentInstanceRelease(PDComponentInstanceRef* instance) {
  return plandrix::pdapi::Run([&] { return plandrix::pdapi::ReleaseEntityRef(instance); });
}

}  // extern "C"
