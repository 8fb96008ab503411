#pragma once
// What the presentation classes need of the model document, which lives above this layer: the
// model implements IPresentationModel, and registers how its own pointer type reaches it.

#include <cstdint>

class CLayer;
class CLayerManager;
class CLineStyleManager;
class CModelContext;
class CPlandrixModel;

class IPresentationModel {
 public:
  virtual ~IPresentationModel() = default;
  // The layer manager of the model's root component.
  virtual CLayerManager* GetLayerManager() = 0;
  virtual CLineStyleManager* GetLineStyleManager() = 0;
  // Stores the mipmapping byte and announces a change.
  virtual void SetMipmapping(uint8_t mipmapping) = 0;
  // The selection drops the elements on the layer (it is being hidden).
  virtual void RemoveSelectedEntitiesOnLayer(CLayer* layer) = 0;

 protected:
  IPresentationModel() = default;
  IPresentationModel(const IPresentationModel&) = default;
  IPresentationModel& operator=(const IPresentationModel&) = default;
};

// The model document's own conversion; null until the document layer registers it.
using PresentationModelResolver = IPresentationModel* (*)(CPlandrixModel* model);
void SetPresentationModelResolver(PresentationModelResolver resolver) noexcept;

// Null for a null model or while no resolver is registered.
IPresentationModel* AsPresentationModel(CPlandrixModel* model) noexcept;
// The active model as IPresentationModel; null without an active model or when it is none.
IPresentationModel* GetActivePresentationModel() noexcept;
