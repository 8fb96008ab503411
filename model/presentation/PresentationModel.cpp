#include "PresentationModel.h"

#include "ModelContext.h"

namespace {
PresentationModelResolver g_resolver = nullptr;
}  // namespace

void SetPresentationModelResolver(PresentationModelResolver resolver) noexcept { g_resolver = resolver; }

IPresentationModel* AsPresentationModel(CPlandrixModel* model) noexcept {
  return model != nullptr && g_resolver != nullptr ? g_resolver(model) : nullptr;
}

IPresentationModel* GetActivePresentationModel() noexcept {
  return dynamic_cast<IPresentationModel*>(GetActiveModel());
}
