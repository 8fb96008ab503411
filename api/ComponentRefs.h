#pragma once
// The references of the component families: definitions, instances and groups name the entity
// itself, as every entity reference does.

#include "ApiFrame.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "EntityKinds.h"
#include "plandrix/PDTypes.h"

namespace plandrix::pdapi {

// A definition reference may name a model's root component (the checked casts accept it).
inline CComponent* ComponentOf(PDComponentDefinitionRef definition) noexcept {
  return static_cast<CComponent*>(EntityOf(definition));
}
// 2 for the invalid reference and for a root component, which has no definition's fields.
inline CComponentDefinition& CheckedDefinition(PDComponentDefinitionRef definition) {
  CheckSubject(definition);
  CEntity* entity = EntityOf(definition);
  if (entity->GetClassId() != kClassComponentDefinition) Fail(PD_ERROR_INVALID_INPUT);
  return *static_cast<CComponentDefinition*>(entity);
}
inline PDComponentDefinitionRef DefinitionRef(const CComponentDefinition* definition) noexcept {
  return EntityRef<PDComponentDefinitionRef>(definition);
}

// Instances, groups and images are all CComponentInstance.
template <class Ref>
CComponentInstance* PlacementOf(Ref placement) noexcept {
  return static_cast<CComponentInstance*>(EntityOf(placement));
}
inline PDComponentInstanceRef InstanceRef(const CComponentInstance* instance) noexcept {
  return EntityRef<PDComponentInstanceRef>(instance);
}

// The caller's interface string.
inline kestor::utils::kestor_ustring* ComponentStringAt(PDStringRef string) noexcept {
  return ObjectOf<kestor::utils::kestor_ustring>(string);
}

}  // namespace plandrix::pdapi
