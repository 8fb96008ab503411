#pragma once
// What the presentation classes need of the model document beyond CModelContext: the document
// lives above this layer and implements IPresentationModel beside CModelContext.

#include <cstdint>

class CLayer;
class CLineStyleManager;
class CModelContext;
class CWatermarkManager;

class IPresentationModel {
 public:
  virtual ~IPresentationModel() = default;
  virtual CLineStyleManager* GetLineStyleManager() const = 0;
  // Stores the mipmapping byte and announces a change.
  virtual void SetMipmapping(uint8_t mipmapping) = 0;
  // The selection drops the elements on the layer (it is being hidden).
  virtual void RemoveSelectedEntitiesOnLayer(CLayer* layer) = 0;

  // --- screen images ---------------------------------------------------------------------------
  // The model's screen-image manager; null while it has none.
  virtual CWatermarkManager* GetWatermarkManager() const = 0;

 protected:
  IPresentationModel() = default;
  IPresentationModel(const IPresentationModel&) = default;
  IPresentationModel& operator=(const IPresentationModel&) = default;
};

// The model's presentation side; null for null or a model without one.
IPresentationModel* AsPresentationModel(CModelContext* model) noexcept;
// The active model's; null without an active model.
IPresentationModel* GetActivePresentationModel() noexcept;
