#pragma once
// CViewPage: a scene, a named snapshot of parts of a model's presentation. Each part takes part
// when its bit in the use flags is set: a camera (with a photo-match background image), rendering
// options with the style they came from, shadow settings, drawing axes, hidden drawing elements,
// layers that differ from their scene default, and active section planes. A scene also carries
// its animation timing and an optional image.
//
// Scenes sit below components and annotations: section planes are drawing elements of class id
// 31, and the style and the shadow settings are held as entities of classes this file does not
// name (shadow settings through ISceneShadowSettings).

#include "Camera.h"
#include "LazyMutex.h"
#include "PlandrixPage.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kestor::imageutils {
class ImageRep;
}

class CBackgroundImage;
class CDrawingElement;
class CLayer;
class CRenderingOptions;
class CSketchCS;
class CWatermark;

class CViewPage : public CPlandrixPage {
  PD_DECLARE_PERSISTENT_CLASS(CViewPage)

 public:
  enum UseFlag : uint32_t {
    kUseCamera = 0x01,
    kUseRenderingOptions = 0x02,
    kUseShadows = 0x04,
    kUseAxes = 0x08,
    kUseHiddenElements = 0x10,
    kUseHiddenLayers = 0x20,
    kUseSectionPlanes = 0x40,
  };

  using HiddenElements = std::unordered_set<CDrawingElement*>;

  CViewPage();
  CViewPage(const kestor::utils::kestor_ustring& name, const kestor::utils::kestor_ustring& description,
            uint32_t flags);
  // Undo's copy: copies of the own parts, no background image, no image, never listening.
  CViewPage(const CViewPage& other);
  CViewPage& operator=(const CViewPage&) = delete;
  // Under the scene's lock, frees the parts the scene made itself; the background image's use is
  // given back by Erase.
  ~CViewPage() override;

  // --- entity and page slots ----------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Marks changed, releases the parts, then the entity's erase.
  bool Erase() override;
  // Moves the camera when the scene uses one.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  // Undo's exchange; the collections only between two different scenes.
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  // Null without a transition; the caller releases the answer.
  CPageTransition* CreateTransition(ISceneView* view, CPlandrixPage* from) override;
  bool IncludeInAnimation() const override { return m_includeInAnimation; }
  bool ListensToModel() const override { return m_listensToModel; }
  // The name, in parentheses when the scene is left out of the animation.
  kestor::utils::kestor_ustring GetTabName() override;
  // Drops an erased hidden element, layer or section plane.
  void OnErased(CEntity* entity) override;
  // The model was reset: nothing it held is left to hide.
  void OnModelReset() override;

  // --- scene slots --------------------------------------------------------------------------------
  // Transitions are shown, the scene moves the camera, options, shadows or section planes, and
  // its own transition time is not about 0 (the default -1 counts as having one).
  virtual bool HasTransition() const;
  virtual bool AllowsScreenImageTransition() const { return !m_screenImageTransitionSuppressed; }

  // --- update and activation -----------------------------------------------------------------------
  // Copies the model's state into the parts selected by both the mask and the use flags. A null
  // camera or null options stand for the model's own.
  void UpdateFromModel(CModelContext* model, const CCamera* camera, const CRenderingOptions* options, uint32_t mask,
                       bool newSceneDefaults);
  // The same with the view's model, edit camera and rendering options.
  void UpdateFromView(ISceneView* view, uint32_t mask, bool newSceneDefaults);
  // Copies the used parts back into the model in a fixed order; the style manager hears "Page
  // Activation Notification" 0 and 1 around the rendering options; ends with "Activate Page".
  void Activate(ISceneView* view) override;
  // The scene's camera, placed for a photo-match background image in the view.
  CCamera GetViewCamera(ISceneView* view) const;
  // The model's layers take their scene defaults, the listed ones the opposite; true when a layer
  // was set back or the list is not empty.
  bool ApplyHiddenLayers();
  // The screen images of the scene's style, in order.
  void GetStyleScreenImages(std::vector<CWatermark*>& out) const;
  virtual void ApplyStyleScreenImages();
  // Each part whose bit both scenes set.
  void CopyUsedPartsFrom(const CViewPage& other);
  // Applies the scene's style (the active style when the scene's is the selected one) to the own
  // rendering options only.
  void ApplyStyleToOwnOptions();
  bool UsesModifiedActiveStyle() const;

  // --- use flags and parts ----------------------------------------------------------------------------
  uint32_t GetUseFlags() const noexcept { return m_flags; }
  // Stores the flags as they are (records and undo); parts are neither made nor emptied.
  void SetUseFlags(uint32_t flags);
  // The switches of single bits: setting makes the part from the model where it is missing,
  // clearing empties the collections; the camera and axes bits stay while a background image is
  // attached.
  void SetUseCamera(bool on);
  void SetUseRenderingOptions(bool on);
  void SetUseShadowInfo(bool on);
  void SetUseAxes(bool on);
  void SetUseHidden(bool on);
  void SetUseHiddenLayers(bool on);
  void SetUseSectionPlanes(bool on);
  // Sets or clears the bits of the mask; refused while a background image holds the camera bit
  // (or the axes bit, when the image has point entries) that would be cleared.
  void SetFlags(uint32_t mask, bool on);
  // Lists the layer exactly when the visibility differs from its scene default; false without the
  // hidden-layers bit or a layer.
  bool SetLayerVisibleInScene(CLayer* layer, bool visible);
  bool Uses(uint32_t flag) const noexcept { return (m_flags & flag) != 0; }

  CCamera& GetCamera() noexcept { return m_camera; }
  const CCamera& GetCamera() const noexcept { return m_camera; }
  bool IsCamera2D() const noexcept { return m_camera.Is2D(); }

  CRenderingOptions* GetRenderingOptions() const noexcept { return m_options; }
  // Takes the options; erases the previous ones.
  void SetRenderingOptions(CRenderingOptions* options);
  // The style the rendering options came from (not owned).
  CEntity* GetStyle() const noexcept { return m_style; }
  void SetStyle(CEntity* style);
  CEntity* GetShadowInfo() const noexcept { return m_shadow; }
  // Takes the shadow settings; erases the previous ones.
  void SetShadowInfo(CEntity* shadow);
  CSketchCS* GetAxes() const noexcept { return m_axes; }
  // Takes the axes (the scene becomes their parent); erases the previous ones.
  void SetAxes(CSketchCS* axes);

  const HiddenElements& GetHiddenElements() const noexcept { return m_hidden; }
  void SetHiddenElements(HiddenElements elements);
  bool HideElement(CDrawingElement* element);
  bool IsElementHidden(const CDrawingElement* element) const;
  const std::vector<CLayer*>& GetHiddenLayers() const noexcept { return m_hiddenLayers; }
  void SetHiddenLayers(std::vector<CLayer*> layers);
  const std::vector<CDrawingElement*>& GetSectionPlanes() const noexcept { return m_sectionPlanes; }
  void SetSectionPlanes(std::vector<CDrawingElement*> planes);

  // --- animation ------------------------------------------------------------------------------------
  void SetIncludeInAnimation(bool include);
  // The own time when it is 0 or more, else the current page options' "TransitionTime".
  double GetTransitionTime() const;
  // The own time when it is 0 or more, else the current slide-show options' "SlideTime".
  double GetDelayTime() const;
  double GetStoredTransitionTime() const noexcept { return m_transitionTime; }
  double GetStoredDelayTime() const noexcept { return m_delayTime; }
  // Negative: the options' time applies.
  void SetTransitionTime(double seconds);
  void SetDelayTime(double seconds);
  // Each only while the scene uses rendering options.
  void SuppressScreenImageTransition();
  void ReleaseScreenImageTransition();

  // --- images ---------------------------------------------------------------------------------------
  CBackgroundImage* GetBackgroundImage() const noexcept { return m_background; }
  // The scene takes a use of the new image and gives back its use of the old one.
  void SetBackgroundImage(CBackgroundImage* image);
  bool IsBackgroundImageShown() const noexcept { return m_backgroundShown; }
  void SetBackgroundImageShown(bool shown);
  kestor::imageutils::ImageRep* GetImage() const noexcept { return m_image.get(); }
  // Takes the image (null drops it).
  void SetImage(kestor::imageutils::ImageRep* image);

  // --- lock -----------------------------------------------------------------------------------------
  bool Lock() { return m_lock.Lock(); }
  bool Unlock() { return m_lock.Unlock(); }

 private:
  // Erases the own options, shadow settings and axes, drops the style, gives back the background
  // image's use and deletes the image.
  void ReleaseParts();
  void StoreRecord(kestor::mfc::CArchive& ar);
  void LoadRecord(kestor::mfc::CArchive& ar);
  // The hidden elements in ascending persistent id (ties by entity id).
  std::vector<CDrawingElement*> SortedHiddenElements() const;
  int32_t CheckOwnParts(int32_t mode, ValidityCache* cache);
  // The address range of the hidden elements (never narrowed by removals): most erasures of a large
  // model are of elements no scene hides, and they are turned away without a hash lookup.
  void WidenHiddenRange(const CDrawingElement* element) noexcept;
  void ResetHiddenRange() noexcept;
  // False for a refused request or one that matches the bit; otherwise marks changed and stores.
  bool SwitchBit(uint32_t bit, bool on);
  // The parts made from the model when a switch or an update needs them.
  void EnsureOwnOptions();
  void EnsureOwnShadowInfo();
  void EnsureOwnAxes();

  uint32_t m_flags = 0;
  CCamera m_camera;
  HiddenElements m_hidden;
  std::uintptr_t m_hiddenLow = UINTPTR_MAX;
  std::uintptr_t m_hiddenHigh = 0;
  CEntity* m_style = nullptr;
  CRenderingOptions* m_options = nullptr;
  CEntity* m_shadow = nullptr;
  CSketchCS* m_axes = nullptr;
  std::vector<CLayer*> m_hiddenLayers;
  std::vector<CDrawingElement*> m_sectionPlanes;
  bool m_includeInAnimation = true;
  kestor::utils::kestor_ustring m_tabName;
  double m_transitionTime = -1.0;
  double m_delayTime = -1.0;
  CBackgroundImage* m_background = nullptr;
  bool m_backgroundShown = true;
  std::unique_ptr<kestor::imageutils::ImageRep> m_image;
  bool m_listensToModel = true;
  CLazyMutex m_lock;
  bool m_screenImageTransitionSuppressed = false;
};
