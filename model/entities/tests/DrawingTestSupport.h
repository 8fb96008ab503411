#pragma once
// Doubles of the collaborators of drawing elements: materials, layers and their managers
// (registered under the real class names, so that records and class tests find them), the
// rendering settings and a drawing context that records what it is told.

#include "ComponentBase.h"
#include "DrawingElement.h"
#include "Relationship.h"
#include "EntityTestSupport.h"
#include "LayerBase.h"
#include "MaterialBase.h"
#include "ViewInterfaces.h"

#include <algorithm>
#include <vector>

namespace entity_test {

using kestor::utils::CColor;

// Counts its users and the notifying calls.
class CMaterial : public CMaterialBase {
  PD_DECLARE_PERSISTENT_CLASS(CMaterial)

 public:
  CMaterial() = default;
  // With `plain` false the material counts as textured: GetDisplayColor then returns
  // `textureColor`, while GetColor still returns `c`.
  explicit CMaterial(CColor c, bool plain = true) : color(c), plainColor(plain) {}

  void AddUse(bool notify) override {
    // SetChanged runs while `uses` still has its old value; ReleaseUse keeps the same order.
    SetChanged();
    ++uses;
    if (notify) ++notified;
  }
  void ReleaseUse(bool notify) override {
    SetChanged();
    // The count stops at zero, so one release too many leaves 0 and not -1. The notification below
    // is counted all the same.
    if (uses > 0) --uses;
    if (notify) ++notified;
  }
  int32_t GetUseCount() const override { return uses; }
  CColor GetColor() const override { return color; }
  CColor GetDisplayColor() const override { return plainColor ? color : textureColor; }
  bool IsPlainColor() const override { return plainColor; }
  // The three transparency answers come from independent fields. Setting `transparency` to 0.5
  // does not make IsTransparent true, so a test has to set every field that the code under test
  // reads.
  bool IsTransparent() const override { return transparent; }
  double GetTransparency() const override { return transparency; }
  bool GetUseTransparency() const override { return useTransparency; }
  bool HasTexture() const override { return !plainColor; }

  CColor color;
  CColor textureColor = CColor::FromRGBA(9, 9, 9, 255);
  bool plainColor = true;
  bool transparent = false;
  double transparency = 0.0;
  bool useTransparency = false;
  int32_t uses = 0;
  // Grows on notifying adds and releases alike and does not go down: AddUse(true) followed by
  // ReleaseUse(true) leaves `uses` at 0 and `notified` at 2.
  int32_t notified = 0;
};

// A material of another class: what a damaged pointer looks like to the class test.
class CStrayMaterial : public CMaterial {
  PD_DECLARE_PERSISTENT_CLASS(CStrayMaterial)
};

// Holds materials; makes one per colour on request.
class CMaterialManager : public CMaterialManagerBase {
  PD_DECLARE_PERSISTENT_CLASS(CMaterialManager)

 public:
  // Deletes what GetMaterialForColor created, even if it was taken out of `held` in the meantime.
  // Nobody else may delete those materials, and entities that came in through Add are left alone.
  ~CMaterialManager() override {
    for (CEntity* e : made) delete e;
  }
  // Searches `held` from the front and returns the first plain material of that colour. A textured
  // material is passed over even when its colour is equal, so asking twice for one colour yields
  // the same pointer as long as that material stays held.
  CMaterialBase* GetMaterialForColor(CColor c) override {
    for (CEntity* e : held) {
      // The cast is unchecked, so everything put into `held` has to be a CMaterial or a class
      // derived from it.
      auto* m = static_cast<CMaterial*>(e);
      if (m->GetColor() == c && m->IsPlainColor()) return m;
    }
    // A new material goes into both lists: `held` lets the next request find it, and `made` gets
    // it deleted at the end.
    auto* m = new CMaterial(c);
    made.push_back(m);
    held.push_back(m);
    return m;
  }
  int32_t GetCount() const override { return static_cast<int32_t>(held.size()); }
  bool IsEmpty() const override { return held.empty(); }
  bool Contains(const CEntity* e) const override { return std::find(held.begin(), held.end(), e) != held.end(); }
  // Duplicates are accepted: adding one entity twice gives a count of 2, and Remove then takes out
  // the first entry and leaves the other.
  void Add(CEntity* e) override { held.push_back(e); }
  bool Remove(CEntity* e) override {
    auto found = std::find(held.begin(), held.end(), e);
    if (found == held.end()) return false;
    held.erase(found);
    return true;
  }
  // Materials made here stay alive in `made`, so pointers to them remain valid. A later request
  // for the same colour no longer finds the old one and makes another.
  void RemoveAll() override { held.clear(); }
  // An index at or past the end gives null. As the index is unsigned, a caller's -1 becomes a huge
  // number and ends up there too.
  CEntity* GetAt(uint32_t i) const override { return i < held.size() ? held[i] : nullptr; }
  IEntityIterator* NewIterator() override { return nullptr; }

  std::vector<CEntity*> held;
  // The owning list; `held` is the visible content and owns nothing.
  std::vector<CEntity*> made;
};

// A layer whose visibility, default flag and material are plain fields. It has no line style: the
// setter drops its argument, so the getter keeps returning null.
class CLayer : public CLayerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayer)

 public:
  CLayer() = default;
  explicit CLayer(bool isDefault) : isDefaultLayer(isDefault) {}
  bool IsHidden() const override { return hidden; }
  bool IsDefaultLayer() const override { return isDefaultLayer; }
  CMaterialBase* GetMaterial() const override { return material; }
  CCustomLineStyle* GetLineStyle() const override { return nullptr; }
  void SetLineStyle(CCustomLineStyle*) override {}

  bool hidden = false;
  bool isDefaultLayer = false;
  // Not owned; the material has to outlive its use through this layer.
  CMaterialBase* material = nullptr;
};

// The first layer is the default layer.
class CLayerManager : public CLayerManagerBase {
  PD_DECLARE_PERSISTENT_CLASS(CLayerManager)

 public:
  // Independent of `held`: it is null until a test sets it, and neither Add nor RemoveAll touches
  // it.
  CLayerBase* GetCurrentLayer() const override { return current; }
  // Goes by position and does not ask the layer's own IsDefaultLayer, so a test that needs both
  // answers to agree must add the layer built with `true` first. An empty manager gives null.
  CLayerBase* GetDefaultLayer() const override { return held.empty() ? nullptr : static_cast<CLayerBase*>(held[0]); }
  void CreateDefaultLayer() override {}
  CLayerBase* FindOrAddLayer(CLayerBase*) override { return nullptr; }
  void RemoveAllButDefault() override {}
  void CollectLayersUsedIn(CComponentBase*, std::unordered_set<const CLayerBase*>&) const override {}
  int32_t GetCount() const override { return static_cast<int32_t>(held.size()); }
  bool IsEmpty() const override { return held.empty(); }
  bool Contains(const CEntity* e) const override { return std::find(held.begin(), held.end(), e) != held.end(); }
  void Add(CEntity* e) override { held.push_back(e); }
  // Refuses every removal and leaves `held` as it is, unlike the material manager. RemoveAll does
  // empty the list.
  bool Remove(CEntity*) override { return false; }
  void RemoveAll() override { held.clear(); }
  CEntity* GetAt(uint32_t i) const override { return i < held.size() ? held[i] : nullptr; }
  IEntityIterator* NewIterator() override { return nullptr; }

  // Layers are not owned; the test keeps them alive. The entries must really be CLayerBase
  // objects, since GetDefaultLayer casts the first one without a check.
  std::vector<CEntity*> held;
  CLayerBase* current = nullptr;
};

// Rendering settings backed by one public field per getter, so a test can change a value between
// two calls. The default colours all differ from one another, which lets a test tell from a
// recorded colour which setting it came from.
class TestSettings final : public IRenderingSettings {
 public:
  bool GetDrawHidden() const override { return drawHidden; }
  bool GetDisplayColorByLayer() const override { return byLayer; }
  CColor GetForegroundColor() const override { return foreground; }
  CColor GetBackgroundColor() const override { return background; }
  CColor GetHighlightColor() const override { return highlight; }
  CColor GetLockedColor() const override { return locked; }
  double GetInactiveFade() const override { return inactiveFade; }
  double GetInstanceFade() const override { return instanceFade; }
  int32_t GetRenderMode() const override { return renderMode; }
  int32_t GetEdgeDisplayMode() const override { return edgeDisplayMode; }
  int32_t GetEdgeColorMode() const override { return edgeColorMode; }
  bool GetDrawSilhouettes() const override { return drawSilhouettes; }
  bool GetDrawBackEdges() const override { return drawBackEdges; }
  bool GetHonourSoftEdges() const override { return honourSoft; }
  bool GetHonourSmoothEdges() const override { return honourSmooth; }
  CColor GetFaceFrontColor() const override { return faceFront; }
  CColor GetFaceBackColor() const override { return faceBack; }
  bool GetModelTransparency() const override { return modelTransparency; }
  bool GetMaterialTransparency() const override { return materialTransparency; }
  double GetTransparencyOpacity() const override { return transparencyOpacity; }
  bool GetDisplaySectionCuts() const override { return displaySectionCuts; }
  bool GetDisplayText() const override { return displayText; }
  bool GetDisplayDims() const override { return displayDims; }

  bool drawHidden = false;
  bool byLayer = false;
  CColor foreground = CColor::FromRGBA(1, 1, 1, 255);
  CColor background = CColor::FromRGBA(255, 255, 255, 255);
  CColor highlight = CColor::FromRGBA(0, 0, 255, 255);
  CColor locked = CColor::FromRGBA(255, 0, 0, 255);
  double inactiveFade = 0.5;
  double instanceFade = 1.0;
  int32_t renderMode = 2;
  int32_t edgeDisplayMode = 1;
  int32_t edgeColorMode = 0;
  bool drawSilhouettes = false;
  bool drawBackEdges = false;
  bool honourSoft = true;
  bool honourSmooth = true;
  CColor faceFront = CColor::FromRGBA(250, 250, 250, 255);
  CColor faceBack = CColor::FromRGBA(160, 160, 200, 255);
  bool modelTransparency = false;
  bool materialTransparency = false;
  double transparencyOpacity = 0.5;
  bool displaySectionCuts = true;
  bool displayText = true;
  bool displayDims = true;
};

// A drawing context that answers every question with nothing: a parallel view without a path,
// helper or section planes. Test doubles derive from it and override what they observe.
class QuietDrawingContext : public IDrawingContext {
 public:
  kestor::geometry::CLine3d GetEyeLine() const override { return {}; }
  int32_t GetInstancePathLength() const override { return 0; }
  CDrawingElement* GetInstancePathAt(int32_t) const override { return nullptr; }
  kestor::geometry::CTransformation3d GetInstancePathTransform() const override { return {}; }
  // Pushing is ignored, so the path length stays 0 even between a push and its pop.
  void PushInstance(CDrawingElement*) override {}
  void PopInstance() override {}
  const IRenderingSettings& GetRenderingOptions() const override { return options; }
  bool IsPerspective() const override { return false; }
  kestor::geometry::CPoint3d GetEyePoint() const override { return {}; }
  // The view looks straight down the negative z axis, as RecordingContext does by default.
  kestor::geometry::CVector3d GetViewDirection() const override { return {0, 0, -1}; }
  const kestor::geometry::CTransformation3d* GetViewTransformation() const override { return nullptr; }
  double GetViewportWidth() const override { return 0; }
  double GetViewportHeight() const override { return 0; }
  // The output point is left unwritten, so callers have to heed the false result.
  bool ProjectToScreen(const kestor::geometry::CPoint3d&, kestor::geometry::CPoint3d&) const override { return false; }
  // A default CColor, not `options.background`; RecordingContext takes it from its options.
  CColor GetBackgroundColor() const override { return {}; }
  // One pixel equals one model unit at every point: a tolerance of 10 pixels becomes a length of
  // 10.
  double GetModelLengthOfPixels(const kestor::geometry::CPoint3d&, double pixels) const override { return pixels; }
  bool GetViewRectangle(kestor::geometry::CLine3d (&)[4], kestor::geometry::CPoint3d&,
                        kestor::geometry::CVector3d&) const override {
    return false;
  }
  kestor::geometry::CLine3d GetPickLine() const override { return {}; }
  bool SkipsElement(const CDrawingElement*) const override { return false; }
  uint32_t GetPassFlags() const override { return 0; }
  bool HasViewVolume() const override { return false; }
  // Every box counts as inside, so no element is culled by the view.
  ViewVolumeTest TestViewVolume(const kestor::geometry::CBoundingBox3d&) const override { return kViewVolumeInside; }
  const IRegion* GetRegion() const override { return nullptr; }
  bool SetPartialVisibility(bool) override { return false; }
  CLayerBase* GetOverrideLayer() const override { return nullptr; }
  CLayerManagerBase* GetLayerManager() const override { return nullptr; }
  void PushLayer(CLayerBase*) override {}
  void PopLayer() override {}
  CMaterialBase* GetDefaultMaterial() const override { return nullptr; }
  void PushMaterial(CMaterialBase*) override {}
  void PopMaterial() override {}
  void PushTransformation(const kestor::geometry::CTransformation3d&, bool) override {}
  void PopTransformation() override {}
  int32_t GetFadeMode() const override { return 0; }
  void SetColor(CColor) override {}
  void SetLineWidth(double) override {}
  void SetLineStipple(uint32_t) override {}
  CColor GetAxisColor(const kestor::geometry::CVector3d&) const override { return {}; }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return nullptr; }
  const ISectionCuts* GetSectionCutPlanes() const override { return nullptr; }
  void PushClippingSectionPlane(CEntity*) override {}
  void PopClippingSectionPlane() override {}

  TestSettings options;
};

// A context over a path of placements; it records the colours set on it.
class RecordingContext final : public IDrawingContext {
 public:
  kestor::geometry::CLine3d GetEyeLine() const override { return {}; }
  int32_t GetInstancePathLength() const override { return static_cast<int32_t>(path.size()); }
  CDrawingElement* GetInstancePathAt(int32_t i) const override {
    // The sign is tested before the cast to size_t. For a path of two placements, indexes 0 and 1
    // give elements while -1 and 2 give null.
    return i >= 0 && i < GetInstancePathLength() ? path[static_cast<size_t>(i)] : nullptr;
  }
  void PushInstance(CDrawingElement* placement) override { path.push_back(placement); }
  // Requires a non-empty path, so a pop has to follow a push or an entry that the test placed in
  // `path` itself.
  void PopInstance() override { path.pop_back(); }
  const IRenderingSettings& GetRenderingOptions() const override { return options; }
  bool IsPerspective() const override { return perspective; }
  kestor::geometry::CPoint3d GetEyePoint() const override { return eye; }
  kestor::geometry::CVector3d GetViewDirection() const override { return viewDirection; }
  const kestor::geometry::CTransformation3d* GetViewTransformation() const override { return nullptr; }
  double GetViewportWidth() const override { return viewportWidth; }
  double GetViewportHeight() const override { return viewportHeight; }
  // With `projects`, a point's pixels are its x and y.
  bool ProjectToScreen(const kestor::geometry::CPoint3d& point, kestor::geometry::CPoint3d& window) const override {
    // Written whatever the result: the point (3, 4, 5) arrives as (3, 4, 5) even when `projects`
    // is false and the caller is told that the projection failed.
    window = point;
    return projects;
  }
  CColor GetBackgroundColor() const override { return options.background; }
  // Matches by identity, so one element at a time can be skipped. With the default null no real
  // element is.
  bool SkipsElement(const CDrawingElement* e) const override { return e == skipped; }
  uint32_t GetPassFlags() const override { return 0; }
  kestor::geometry::CTransformation3d GetInstancePathTransform() const override { return {}; }
  double GetModelLengthOfPixels(const kestor::geometry::CPoint3d&, double pixels) const override { return pixels; }
  kestor::geometry::CLine3d GetPickLine() const override { return {}; }
  // A rectangle of half size `viewHalf` about the view origin, seen along the view direction.
  bool GetViewRectangle(kestor::geometry::CLine3d (&corners)[4], kestor::geometry::CPoint3d& origin,
                        kestor::geometry::CVector3d& direction) const override {
    // The default half size of 0 means that there is no rectangle; the outputs then stay
    // untouched.
    if (viewHalf <= 0) return false;
    // The signs walk round the corners in order. With the origin at (0, 0, 0) and a half size of 2
    // they are (-2, -2), (2, -2), (2, 2) and (-2, 2). All share the origin's z, so the rectangle
    // stays parallel to the xy plane whatever the view direction.
    const double sx[4] = {-1, 1, 1, -1};
    const double sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      const kestor::geometry::CPoint3d at(viewOrigin.x + sx[i] * viewHalf, viewOrigin.y + sy[i] * viewHalf, viewOrigin.z);
      // In perspective the four lines fan out from the eye through the corners; in a parallel view
      // they start at the corners and run along the view direction.
      corners[i] = perspective ? kestor::geometry::CLine3d::FromPoints(eye, at)
                               : kestor::geometry::CLine3d(at, kestor::geometry::CUnitVector3d(viewDirection));
    }
    origin = perspective ? eye : viewOrigin;
    direction = viewDirection;
    return true;
  }
  bool HasViewVolume() const override { return false; }
  ViewVolumeTest TestViewVolume(const kestor::geometry::CBoundingBox3d&) const override { return kViewVolumeInside; }
  const IRegion* GetRegion() const override { return nullptr; }
  bool SetPartialVisibility(bool) override { return false; }
  CLayerBase* GetOverrideLayer() const override { return overrideLayer; }
  CLayerManagerBase* GetLayerManager() const override { return layerManager; }
  void PushLayer(CLayerBase*) override {}
  void PopLayer() override {}
  CMaterialBase* GetDefaultMaterial() const override { return defaultMaterial; }
  void PushMaterial(CMaterialBase*) override {}
  void PopMaterial() override {}
  void PushTransformation(const kestor::geometry::CTransformation3d&, bool) override {}
  void PopTransformation() override {}
  int32_t GetFadeMode() const override { return fadeMode; }
  // Appends in call order and keeps repeats, so a test can check how often and in which sequence
  // colours were set. Line widths and stipples are not recorded.
  void SetColor(CColor c) override { colors.push_back(c); }
  void SetLineWidth(double) override {}
  void SetLineStipple(uint32_t) override {}
  CColor GetAxisColor(const kestor::geometry::CVector3d& d) const override {
    // Notes every direction asked for and returns one fixed colour. The getter is const, which is
    // why the list is mutable.
    axisDirections.push_back(d);
    return axisColor;
  }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return nullptr; }
  const ISectionCuts* GetSectionCutPlanes() const override { return nullptr; }
  void PushClippingSectionPlane(CEntity*) override {}
  void PopClippingSectionPlane() override {}

  TestSettings options;
  std::vector<CDrawingElement*> path;
  const CDrawingElement* skipped = nullptr;
  CLayerBase* overrideLayer = nullptr;
  CMaterialBase* defaultMaterial = nullptr;
  int32_t fadeMode = 0;
  std::vector<CColor> colors;
  double viewportWidth = 0;
  double viewportHeight = 0;
  bool projects = false;
  bool perspective = false;
  kestor::geometry::CPoint3d eye;
  kestor::geometry::CVector3d viewDirection{0, 0, -1};
  CLayerManagerBase* layerManager = nullptr;
  kestor::geometry::CPoint3d viewOrigin;
  double viewHalf = 0;
  CColor axisColor = CColor::FromRGBA(0, 200, 0, 255);
  mutable std::vector<kestor::geometry::CVector3d> axisDirections;
};

// A component with its own relationship map; removes and erases what it is asked to.
class TestComponent final : public CComponentBase {
 public:
  // Notes the request first, then erases and passes on EraseNow's result. `added` and `entities`
  // keep their entries, so a test can still compare the pointers there.
  bool RemoveAndEraseEntity(CDrawingElement* element) override {
    removed.push_back(element);
    // Relationships are cut while the element still exists, so the map holds none of its entries
    // once it is erased.
    element->RemoveRelationships();
    return EraseNow(element);
  }
  CRelationshipMap* GetRelationshipMap() const override { return &map; }
  void AddEntity(CDrawingElement* element) override {
    // The parent is set before the element is listed, so anything found in `added` or `entities`
    // through this call already points back here.
    element->SetParent(this);
    added.push_back(element);
    entities.push_back(element);
  }
  // A value chosen by the test and not a count of `entities`: after two calls of AddEntity it is
  // still 0 unless it was set.
  int64_t GetEntityCount() const override { return entityCount; }
  int32_t GetClassId() const override { return kClassComponent; }
  CModelContext* GetModel() const override { return model; }
  // Returns a heap object to which the component keeps no pointer, so freeing it falls to the
  // caller.
  IEntityIterator* NewIterator() override { return new Iterator(entities); }
  void GetComponentDefinitions(std::vector<CComponentBase*>& out) const override {
    // Appends without clearing `out`, so a caller can gather definitions from several components
    // in one list.
    out.insert(out.end(), definitions.begin(), definitions.end());
  }
  CComponentBase* GetPlacedDefinition(const CDrawingElement*) const override { return nullptr; }

  std::vector<CDrawingElement*> added;
  int64_t entityCount = 0;
  CModelContext* model = nullptr;
  // Mutable because the const getter hands out a pointer through which the map may be changed.
  mutable CRelationshipMap map;
  std::vector<CDrawingElement*> removed;
  std::vector<CEntity*> entities;
  std::vector<CComponentBase*> definitions;

 private:
  class Iterator final : public IEntityIterator {
   public:
    // Copies the list, so entities added to or removed from the component during a walk do not
    // disturb it. Reset starts over on that same copy.
    explicit Iterator(const std::vector<CEntity*>& entities) : m_entities(entities) {}
    void Reset() override { m_next = 0; }
    bool Next(CEntity*& entity) override {
      // At the end `entity` keeps its last value; only the false result marks the end.
      if (m_next >= m_entities.size()) return false;
      entity = m_entities[m_next++];
      return true;
    }

   private:
    std::vector<CEntity*> m_entities;
    size_t m_next = 0;
  };
};

}  // namespace entity_test
