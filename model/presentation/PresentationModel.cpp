/*
 * Reaches a model's presentation interface through a run-time cast, null when it has none.
 */
#include "PresentationModel.h"

#include "ModelContext.h"

IPresentationModel* AsPresentationModel(CModelContext* model) noexcept {
  return dynamic_cast<IPresentationModel*>(model);
}

IPresentationModel* GetActivePresentationModel() noexcept { return AsPresentationModel(GetActiveModel()); }
