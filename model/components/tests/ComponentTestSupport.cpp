#include "ComponentTestSupport.h"

namespace component_test {

PD_IMPLEMENT_PERSISTENT_CLASS(CLayerManager, CEntity, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CComponentInstance, CDrawingElement, kestor::mfc::VersionableSchema(0))
PD_IMPLEMENT_PERSISTENT_CLASS(CComponentDefinition, CComponent, kestor::mfc::VersionableSchema(0))

CComponentInstance::CComponentInstance(CComponentDefinition* d) : definition(d) {
  if (d != nullptr) d->placements.push_back(this);
}

CComponentInstance::~CComponentInstance() {
  if (definition == nullptr) return;
  auto& list = definition->placements;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void CComponentInstance::Serialize(kestor::mfc::CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(definition);
    return;
  }
  definition = static_cast<CComponentDefinition*>(archive.ReadObject(&CComponentDefinition::s_runtimeClass));
  if (definition != nullptr) definition->placements.push_back(this);
}

void CComponentInstance::AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const {
  if (definition != nullptr) box.AddBox(definition->GetBounds());
}

CComponentDefinitionBase* CComponentInstance::GetDefinition() const { return definition; }

CComponentInstance* Place(CComponentDefinition* definition, CComponent& holder) {
  UndoRecordingSuspendScope suspend;
  auto* instance = new CComponentInstance(definition);
  holder.Add(instance);
  return instance;
}

}  // namespace component_test
