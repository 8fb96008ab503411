/*
 * Replaces the definition of one placement with a fresh copy. Run first checks that it has a
 * placement, a copier, a definition and a list, then tells the copier what to share, copies the
 * definition, gives the copy its own name and GUID, and moves the placement over. MoveAnnotations
 * finishes by redirecting annotations that pointed into the placement. It relies on the copier's
 * lookup from original to copy, so it must run while the copier that made the copy is still alive.
 */
#include "ComponentController.h"

#include "AttachedAnnotation.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DefinitionList.h"
#include "EntityMatch.h"
#include "EntitySet.h"
#include "InstancePath.h"
#include "LayerBase.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "PIDManager.h"
#include "PidInterfaces.h"

#include <atomic>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

std::atomic<EntityCopierFactory> g_copierFactory{nullptr};

// The definitions of the list except one, owning what it filters with: the copier takes it over.
class OtherDefinitionsIterator final : public IEntityIterator {
 public:
  // The initializers follow the declaration order of the members: m_match takes the address of
  // m_except, and m_filter uses both m_definitions and m_match, so the filter must stay declared
  // last and be destroyed first.
  OtherDefinitionsIterator(IEntityIterator* definitions, CEntity* except)
      : m_definitions(definitions), m_match(&m_except), m_filter(m_definitions.get(), &m_match) {
    m_except.Insert(except);
  }
  void Reset() override { m_filter.Reset(); }
  bool Next(CEntity*& entity) override { return m_filter.Next(entity); }

 private:
  std::unique_ptr<IEntityIterator> m_definitions;
  CEntitySet m_except;
  CNotInSetMatch m_match;
  CFilteredIterator m_filter;
};

CComponent* RootOf(const CModelContext* model) {
  return model != nullptr ? dynamic_cast<CComponent*>(model->GetRootComponent()) : nullptr;
}

void AddShared(IEntityCopier& copier, IEntityIterator* iterator) {
  if (iterator != nullptr) copier.AddSharedIterator(iterator);
}

}  // namespace

void SetEntityCopierFactory(EntityCopierFactory factory) noexcept { g_copierFactory.store(factory); }
EntityCopierFactory GetEntityCopierFactory() noexcept { return g_copierFactory.load(); }

CComponentController::CComponentController(CModelContext* model, CComponentInstance* placement)
    : m_model(model), m_placement(placement) {
  if (EntityCopierFactory factory = GetEntityCopierFactory()) m_copier = factory();
}

CComponentController::~CComponentController() = default;

bool CComponentController::MakeUnique(CModelContext* model, CComponentInstance* placement) {
  if (model == nullptr) return false;
  CComponentController controller(model, placement);
  return controller.Run();
}

bool CComponentController::MakeUniqueIfShared(CModelContext* model, CComponentInstance* placement) {
  if (model == nullptr) return false;
  // A null placement passes this test and is turned down in Run, so the result is false either
  // way.
  if (placement != nullptr && placement->IsDefinitionUnique()) return false;
  return MakeUnique(model, placement);
}

CEntity* CComponentController::GetCopyOf(const CEntity* entity) const {
  return m_copier != nullptr && entity != nullptr ? m_copier->GetCopyOf(entity) : nullptr;
}

bool CComponentController::Run() {
  if (m_model == nullptr || m_placement == nullptr || m_copier == nullptr) return false;
  CComponentDefinition* definition = m_placement->GetDefinition();
  CComponent* root = RootOf(m_model);
  CDefinitionList* list = root != nullptr ? root->GetDefinitionList() : nullptr;
  if (definition == nullptr || list == nullptr) return false;

  // Only the definition itself (and what it owns) is copied; everything else it uses is shared.
  if (auto* materials = dynamic_cast<CMaterialManager*>(m_model->GetMaterialManager())) {
    AddShared(*m_copier, materials->CreateIterator());
  }
  if (CLayerManagerBase* layers = m_model->GetLayerManager()) AddShared(*m_copier, layers->NewIterator());
  const auto* documentModel = dynamic_cast<const IComponentControllerModel*>(m_model);
  if (documentModel != nullptr) AddShared(*m_copier, documentModel->NewFontIterator());
  // The definition itself must stay out of the shared entities, or the copier would reference it
  // instead of copying it.
  m_copier->AddSharedIterator(new OtherDefinitionsIterator(list->NewIterator(), definition));

  auto* copy = dynamic_cast<CComponentDefinition*>(m_copier->CopyInstance(definition));
  if (copy == nullptr) return false;
  // The name is derived from the original's while the copy is not in the list yet. The GUID is
  // renewed so that the copy and the original can be told apart by it.
  copy->SetName(list->MakeUniqueName(definition->GetName(), true, nullptr));
  copy->RegenerateGuid();
  if (auto* depot =
          dynamic_cast<CAttributeNamed*>(copy->FindAttribute(kClassAttributeNamed, kestor::utils::kestor_ustring(u"ModelDepot")))) {
    depot->RemoveValue(kestor::utils::kestor_ustring(u"ModelID"));
  }
  list->AddDefinition(copy, false);

  if (const auto* pidModel = dynamic_cast<const IPidManagerModel*>(m_model)) {
    std::vector<CEntity*> snapshot;
    copy->SnapshotEntities(snapshot);
    MakePersistentIdsUnique(std::move(snapshot), pidModel->GetPIDManager(), true);
  }

  // RemoveInstance clears the placement's definition and AddInstance sets it, so this order is
  // required: the other way round the placement would end without a definition.
  definition->RemoveInstance(m_placement);
  copy->AddInstance(m_placement);
  MoveAnnotations();
  return true;
}

void CComponentController::MoveAnnotations() {
  CComponent* root = RootOf(m_model);
  // Annotations are looked for in the root and in the definitions open for editing, not in the
  // whole model. A null root is skipped by the loop below.
  std::vector<CComponent*> components{root};
  if (const auto* documentModel = dynamic_cast<const IComponentControllerModel*>(m_model)) {
    const CInstancePath& path = documentModel->GetActiveEditPath();
    for (int32_t i = 0; i < path.GetInstanceCount(); ++i) {
      if (auto* placement = dynamic_cast<CComponentInstance*>(path.GetInstanceAt(i))) {
        if (CComponentDefinition* placed = placement->GetDefinition()) components.push_back(placed);
      }
    }
  }

  std::vector<CEntity*> referrers;
  std::unordered_set<const CEntity*> seen;
  for (CComponent* component : components) {
    if (component == nullptr) continue;
    std::vector<CEntity*> entities;
    component->SnapshotEntities(entities);
    for (CEntity* entity : entities) {
      const auto* referrer = dynamic_cast<const IAttachedAnnotation*>(entity);
      // The same definition can occur more than once among the components, so seen keeps an
      // annotation from being listed twice.
      if (referrer != nullptr && referrer->RefersIntoPlacement(m_placement) && seen.insert(entity).second) {
        referrers.push_back(entity);
      }
    }
  }

  for (CEntity* entity : referrers) {
    auto* referrer = dynamic_cast<IAttachedAnnotation*>(entity);
    CEntitySet referenced;
    referrer->GatherReferencedEntities(referenced, true);
    for (CEntity* target : referenced) {
      // A referenced entity without a copy keeps its reference. For the others, the references are
      // detached before the replacement and attached again after it, once for each replaced
      // entity.
      CEntity* copy = m_copier->GetCopyOf(target);
      if (copy == nullptr) continue;
      entity->DetachReferences();
      entity->SetChanged();
      referrer->ReplaceReferencedEntity(target, copy);
      entity->AttachReferences();
    }
  }
}
