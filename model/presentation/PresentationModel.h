#pragma once
// What the presentation classes need of the model document beyond CModelContext: the document
// lives above this layer and implements IPresentationModel beside CModelContext.

#include "UndoRecording.h"

#include <cstdint>
#include <vector>

class CBackgroundImage;
class CCamera;
class CDrawingElement;
class CLayer;
class CLineStyleManager;
class CModelContext;
class COptionsManager;
class CPageList;
class CPlmStyleManager;
class CRenderingOptions;
class CShadowInfo;
class CSketchCS;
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

  // --- styles and scene activation -------------------------------------------------------------
  // The model's style manager; null while it has none.
  virtual CPlmStyleManager* GetStyleManager() const = 0;
  // The model's camera, axes and background image; null while it has none.
  virtual CCamera* GetCamera() const = 0;
  virtual CSketchCS* GetAxes() const = 0;
  virtual CBackgroundImage* GetBackgroundImage() const = 0;
  // Copies every camera field into the model's camera.
  virtual void SetCamera(const CCamera& camera) = 0;
  // Copies origin and axes into the model's axes.
  virtual void SetAxes(const CSketchCS& axes) = 0;
  // Adds a use to the new image (null allowed), drops the model's use of the old one.
  virtual void SetBackground(CBackgroundImage* image) = 0;
  // Assigns the options into the model's own, posting per changed setting.
  virtual void SetRenderingOptions(const CRenderingOptions& options) = 0;
  // Copies the state into the model's shadow settings, then "ShadowNotification" code 6.
  virtual void SetShadowInfo(const CShadowInfo& settings) = 0;
  // Asks the host-side view object attached to the model, if any, to refresh.
  virtual void RequestViewRefresh() = 0;

 protected:
  IPresentationModel() = default;
  IPresentationModel(const IPresentationModel&) = default;
  IPresentationModel& operator=(const IPresentationModel&) = default;
};

// The model's presentation side; null for null or a model without one.
IPresentationModel* AsPresentationModel(CModelContext* model) noexcept;
// The active model's; null without an active model.
IPresentationModel* GetActivePresentationModel() noexcept;
