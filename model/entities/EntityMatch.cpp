/*
 * Selects entities for passes that walk a model: each predicate answers for one entity, and the
 * filtered iterator pulls from its inner iterator until one is accepted. The face predicates also
 * read a material stack, which the visitor pushes and pops as a walk enters and leaves components
 * and placements.
 */
#include "EntityMatch.h"

#include "ComponentBase.h"
#include "EntitySet.h"
#include "Face.h"
#include "PlacementBase.h"

// A null set excludes nothing, so everything matches; InSetMatch answers the opposite.
bool CNotInSetMatch::Matches(CEntity* entity) { return m_set == nullptr || !m_set->Contains(entity); }

void CFilteredIterator::Reset() {
  if (m_inner != nullptr) m_inner->Reset();
}

bool CFilteredIterator::Next(CEntity*& entity) {
  CEntity* candidate = nullptr;
  while (m_inner != nullptr && m_inner->Next(candidate)) {
    if (m_match == nullptr || m_match->Matches(candidate)) {
      entity = candidate;
      return true;
    }
  }
  entity = nullptr;
  return false;
}

bool InSetMatch::Matches(CEntity* entity) { return m_set != nullptr && m_set->Contains(entity); }

bool LayerMatch::Matches(CEntity* entity) {
  if (entity == nullptr || !entity->IsDrawingElement()) return false;
  // The static cast relies on the IsDrawingElement test above.
  return static_cast<const CDrawingElement*>(entity)->GetLayer() == m_layer;
}

namespace {
bool FaceSideIs(CEntity* entity, const CMaterialBase* material, const MaterialStack* stack, bool back) {
  if (entity == nullptr || entity->GetClassId() != kClassFace) return false;
  const auto* face = dynamic_cast<const CFace*>(entity);
  if (face == nullptr) return false;
  const CMaterialBase* own = back ? face->GetBackMaterial() : face->GetMaterial();
  // An unpainted face takes the innermost entry, which may be null; a null material thus matches
  // faces that resolve to none.
  if (own == nullptr) own = stack != nullptr && !stack->empty() ? stack->back() : nullptr;
  return own == material;
}
}  // namespace

bool FaceBackMaterialMatch::Matches(CEntity* entity) { return FaceSideIs(entity, m_material, m_stack, true); }
bool FaceFrontMaterialMatch::Matches(CEntity* entity) { return FaceSideIs(entity, m_material, m_stack, false); }

bool ParentMatch::Matches(CEntity* entity) { return entity != nullptr && entity->GetParent() == m_parent; }

bool ExactTypeMatch::Matches(CEntity* entity) { return entity != nullptr && entity->GetRuntimeClass() == m_type; }

// Pushed even when null, so OnLeave can pop unconditionally: [red] becomes [red, null], and
// unpainted faces inside resolve to null, not red.
void MaterialStackVisitor::OnEnter(const CComponentBase& component) { m_stack->push_back(component.GetMaterial()); }

void MaterialStackVisitor::OnEnter(const CPlacementBase& placement) {
  if (CMaterialBase* material = placement.GetMaterial()) m_stack->push_back(material);
}

void MaterialStackVisitor::OnLeave(const CComponentBase&) {
  if (!m_stack->empty()) m_stack->pop_back();
}

void MaterialStackVisitor::OnLeave(const CPlacementBase& placement) {
  // Asks the placement again, so its material must not change between null and non-null during the
  // walk, or pushes and pops no longer pair.
  if (placement.GetMaterial() != nullptr && !m_stack->empty()) m_stack->pop_back();
}
