#include "ModelContext.h"

#include "BackReferenceTable.h"

namespace {
CModelContext* g_activeModel = nullptr;
}  // namespace

CModelContext::CModelContext() noexcept = default;

CModelContext::~CModelContext() {
  if (g_activeModel == this) g_activeModel = nullptr;
}

CBackReferenceTable& CModelContext::GetBackReferenceTable() {
  if (!m_backReferences) m_backReferences = std::make_unique<CBackReferenceTable>();
  return *m_backReferences;
}

void CModelContext::ResetBackReferenceTable() noexcept { m_backReferences.reset(); }

CModelContext* GetActiveModel() noexcept { return g_activeModel; }
void SetActiveModel(CModelContext* model) noexcept { g_activeModel = model; }
