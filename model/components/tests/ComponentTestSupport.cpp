#include "ComponentTestSupport.h"

namespace component_test {

PD_IMPLEMENT_PERSISTENT_CLASS(CLayerManager, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CLayer, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CSectionPlane, CDrawingElement, kestor::mfc::VersionableSchema(0))

CComponentDefinition* MakeDefinition(const char* name, int32_t type) {
  UndoRecordingSuspendScope suspend;
  auto* definition = new CComponentDefinition;
  definition->SetName(kestor::utils::kestor_ustring::FromUtf8(name));
  definition->SetType(static_cast<uint32_t>(type));
  return definition;
}

CComponentInstance* Place(CComponentDefinition* definition, CComponent& holder) {
  UndoRecordingSuspendScope suspend;
  CComponentInstance* instance =
      definition->GetType() == CComponentDefinitionBase::kGroupDefinition ? new CGroup : new CComponentInstance;
  definition->AddInstance(instance);
  holder.Add(instance);
  return instance;
}

void Unplace(CComponentInstance* instance) {
  UndoRecordingSuspendScope suspend;
  // Only the link to the definition goes: the instance stays in its holder, and one without a
  // definition is left alone.
  if (CComponentDefinition* definition = instance->GetDefinition()) definition->RemoveInstance(instance);
}

}  // namespace component_test
