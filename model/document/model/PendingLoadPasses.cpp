// Stands in for the passes after reading and the validity driver until they land.
#include "PlandrixModel.h"

#include "Component.h"
#include "VersionMap.h"

void CPlandrixModel::RunPassesAfterReading(int32_t, bool) {
  kestor::mfc::SetCurrentVersionMap(nullptr);
  if (m_rootComponent != nullptr) {
    m_rootComponent->InvalidateBounds();
    m_rootComponent->GetBounds();
  }
}

void CPlandrixModel::UpdateDimensionStyles() {}

bool CPlandrixModel::CheckValidityOnLoad(bool) {
  m_isValid = false;
  return false;
}

bool CPlandrixModel::CheckValidityOnSave(bool) {
  m_isValid = false;
  return false;
}
