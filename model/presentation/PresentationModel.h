#pragma once
// What the presentation classes need of the model document beyond CModelContext: the document
// lives above this layer and implements IPresentationModel beside CModelContext.

#include "UndoRecording.h"

#include <cstdint>
#include <vector>

class CDrawingElement;
class CLayer;
class CLineStyleManager;
class CModelContext;
class COptionsManager;
class CPageList;
class CRenderingOptions;
class CShadowInfo;
class CUnitsOptions;
class CWatermarkManager;

// Hears, through the model's undo manager, every entity it erases and the model's reset.
class IModelChangeListener : public IErasureListener {
 public:
  virtual void OnModelReset() = 0;

 protected:
  ~IModelChangeListener() = default;
};

class IPresentationModel {
 public:
  virtual ~IPresentationModel() = default;
  virtual CLineStyleManager* GetLineStyleManager() const = 0;
  // Stores the mipmapping byte and announces a change.
  virtual void SetMipmapping(uint8_t mipmapping) = 0;
  // The selection drops the elements on the layer (it is being hidden).
  virtual void RemoveSelectedEntitiesOnLayer(CLayer* layer) = 0;

  // --- options, shadow settings and rendering options ------------------------------------------
  // The model's options manager; null before it is made.
  virtual COptionsManager* GetOptionsManager() const = 0;
  // Its "UnitsOptions" provider (GetModelUnitsInfo reads it); null when there is none.
  virtual CUnitsOptions* GetUnitsOptions() const = 0;
  virtual CShadowInfo* GetShadowInfo() const = 0;
  // The model's own rendering options as the object (the model context gives only the settings).
  virtual CRenderingOptions* GetModelRenderingOptions() const = 0;

  // --- screen images ---------------------------------------------------------------------------
  // The model's screen-image manager; null while it has none.
  virtual CWatermarkManager* GetWatermarkManager() const = 0;

  // --- scenes ----------------------------------------------------------------------------------
  // The model's scene list (the one IPageListModel answers); null while it has none.
  virtual CPageList* GetSceneList() const = 0;
  // Registers the listener with the model's undo manager; false (nothing registered) when the
  // model keeps none.
  virtual bool AddModelChangeListener(IModelChangeListener* listener) = 0;
  virtual void RemoveModelChangeListener(IModelChangeListener* listener) = 0;
  // The active section planes of the root component and of every definition.
  virtual void GetActiveSectionPlanes(std::vector<CDrawingElement*>& planes) const = 0;
  virtual void SetActiveSectionPlanes(const std::vector<CDrawingElement*>& planes) = 0;

 protected:
  IPresentationModel() = default;
  IPresentationModel(const IPresentationModel&) = default;
  IPresentationModel& operator=(const IPresentationModel&) = default;
};

// The model's presentation side; null for null or a model without one.
IPresentationModel* AsPresentationModel(CModelContext* model) noexcept;
// The active model's; null without an active model.
IPresentationModel* GetActivePresentationModel() noexcept;
