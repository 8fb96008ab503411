// How a component takes part in picking, ray casting, the annotation pass and the visible bounds
// of a view.

#include "Component.h"

#include "ComponentDefinitionBase.h"
#include "ComponentInstance.h"
#include "ComponentPlacementBase.h"
#include "InstancePath.h"
#include "LayerBase.h"
#include "ModelContext.h"
#include "PlacementBase.h"
#include "Tolerance.h"
#include "ViewInterfaces.h"

#include <limits>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::LengthTolerance;

namespace {

using Entities = OrderedSet<CDrawingElement*>;

bool IsSectionPlaneElement(const CEntity* entity) { return entity->GetClassId() == kClassSectionPlane; }

// Guides and dimensions are hits of the annotation kind.
bool IsAnnotationHit(int32_t id) {
  return id == kClassConstructionLine || id == kClassConstructionPoint || id == kClassDimension ||
         id == kClassDimensionLinear || id == kClassDimensionRadial;
}

// Pushes the clipping plane on the collaborator for the scope, when there is one.
template <class Collaborator>
class ClippingScope {
 public:
  // A null plane makes both push and pop do nothing, so callers can open the scope without testing
  // for a plane first. The destructor does the pop, so leaving the scope by a break or an
  // exception still takes the plane off again.
  ClippingScope(Collaborator& collaborator, CDrawingElement* plane) : m_collaborator(collaborator), m_plane(plane) {
    if (m_plane != nullptr) m_collaborator.PushClippingSectionPlane(m_plane);
  }
  ~ClippingScope() {
    if (m_plane != nullptr) m_collaborator.PopClippingSectionPlane();
  }
  // A copy would pop the same plane a second time.
  ClippingScope(const ClippingScope&) = delete;
  ClippingScope& operator=(const ClippingScope&) = delete;

 private:
  Collaborator& m_collaborator;
  CDrawingElement* m_plane;
};

}  // namespace

// Null when there is no active section plane or when the settings turn section cuts off;
// ClippingScope takes that null as nothing to clip.
CDrawingElement* CComponent::ClippingSectionPlane(const IRenderingSettings& options) const {
  CDrawingElement* plane = GetActiveSectionPlane();
  return plane != nullptr && options.GetDisplaySectionCuts() ? plane : nullptr;
}

// In kPickWindow mode the answer is 0 as soon as something was missed or partly covered, otherwise
// 1 with a hit and 2 without one, as for a component with nothing to pick. In the other modes it
// is 1 for a hit and 0 for none. A containing component reads this answer through the kPickHit and
// kPickCovered bits.
int32_t CComponent::Pick(IPicker& picker) {
  const int32_t mode = picker.GetPickMode();
  const bool inDefinition = GetClassId() == kClassComponentDefinition && picker.IsInDefinitionContext();
  bool partial = false;
  bool hit = false;
  CDrawingElement* last = nullptr;
  {
    const ClippingScope<IPicker> clip(picker, ClippingSectionPlane(picker.GetRenderingOptions()));
    const IRegion* region = picker.GetRegion();
    auto keep = m_entities.Begin();
    for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_entities.GetSlot(slot);
      // A slot may hold the marker instead of an element, so it is tested before anything is
      // dereferenced. Section planes wait for the second loop, which runs after the clipping scope
      // has ended, so the active cut is not applied to them.
      if (element == Entities::Marker() || IsSectionPlaneElement(element)) continue;
      if (!picker.AcceptsElement(element)) continue;
      // An element outside the region is not asked at all but still makes the window pick partial.
      // In kPickWindowNoBoxTest mode this shortcut is left out and the element decides for itself.
      if (mode != kPickWindowNoBoxTest && !element->MeetsRegion(region)) {
        partial = true;
        continue;
      }
      const int32_t answer = element->Pick(picker);
      if ((answer & kPickHit) == 0) {
        if ((answer & kPickCovered) == 0) partial = true;
        continue;
      }
      hit = true;
      const int32_t id = element->GetClassId();
      // A placement counts towards the answer, but no hit is added for it here.
      if (IsPlacementClassId(id)) continue;
      const bool annotation = IsAnnotationHit(id);
      // Inside a definition the content is not reported element by element. kPickPointAlternate
      // reports the first hit and stops the walk, while kPickWindow just remembers the last hit
      // until it is known whether everything was covered.
      if (inDefinition) {
        if (mode == kPickPointAlternate) {
          picker.AddHit(element, annotation, false);
          break;
        }
        if (mode == kPickWindow) last = element;
        continue;
      }
      picker.AddHit(element, annotation, false);
    }
    // One element stands for the whole definition, and it is reported when none of the elements
    // walked above was missed.
    if (inDefinition && mode == kPickWindow && last != nullptr && !partial) picker.AddHit(last, false, false);
  }
  EnsureBounds();
  const IRegion* region = picker.GetRegion();
  // The loop walks a copy of the list, so a pick that changes m_sectionPlanes cannot invalidate
  // the iteration.
  for (CDrawingElement* plane : std::vector<CDrawingElement*>(m_sectionPlanes)) {
    if (!plane->MeetsRegion(region)) {
      partial = true;
      continue;
    }
    const int32_t answer = plane->Pick(picker);
    if ((answer & kPickHit) != 0) {
      picker.AddHit(plane, false, true);
      hit = true;
    } else if ((answer & kPickCovered) == 0) {
      partial = true;
    }
  }
  if (mode == kPickWindow) return partial ? 0 : (hit ? 1 : 2);
  return hit ? 1 : 0;
}

// For callers that do not restore the context: after an answer of -1 partial visibility stays on
// and its earlier value is dropped.
int32_t CComponent::TestBoundsInView(IDrawingContext& context) {
  bool previous = false;
  return TestBoundsInView(context, previous);
}

// Answers 0 for outside, 1 for inside and -1 for a box that crosses the view volume.
// previousPartial is written in the -1 case alone, so a caller may restore from it only then.
int32_t CComponent::TestBoundsInView(IDrawingContext& context, bool& previousPartial) {
  // Without a view volume, or with content that changes with the view, the box decides nothing and
  // the component counts as visible.
  if (!context.HasViewVolume() || HasViewDependentContent()) return 1;
  EnsureBounds();
  switch (context.TestViewVolume(m_bounds)) {
    case kViewVolumeOutside:
      return 0;
    case kViewVolumeInside:
      return 1;
    default:
      previousPartial = context.SetPartialVisibility(true);
      return -1;
  }
}

void CComponent::DrawAnnotations(IDrawingContext& context) {
  if (m_annotations.IsEmpty()) return;
  const IRenderingSettings& options = context.GetRenderingOptions();
  if (!options.GetDisplayText() && !options.GetDisplayDims()) return;
  if ((context.GetPassFlags() & kAnnotationPass) == 0) return;
  bool previousPartial = false;
  const int32_t inView = TestBoundsInView(context, previousPartial);
  if (inView == 0) return;
  {
    const ClippingScope<IDrawingContext> clip(context, ClippingSectionPlane(options));
    const IRegion* region = context.GetRegion();
    auto keep = m_annotations.Begin();
    for (uint64_t slot = 0; slot < m_annotations.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_annotations.GetSlot(slot);
      if (element == Entities::Marker()) continue;
      const int32_t id = element->GetClassId();
      if (id == kClassComponentInstance || id == kClassGroup) {
        // A placement is drawn in this pass only if its definition has annotations of its own,
        // which spares the walk into definitions without any.
        auto* placement = dynamic_cast<CComponentInstance*>(element);
        CComponentDefinition* definition = placement != nullptr ? placement->GetDefinition() : nullptr;
        if (definition != nullptr && element->MeetsRegion(region) && !definition->GetAnnotationSet().IsEmpty()) {
          placement->Draw(context);
        }
      } else if (id == kClassDimensionLinear || id == kClassDimensionRadial || id == kClassText) {
        if (element->MeetsRegion(region)) element->Draw(context);
      }
    }
  }
  // Partial visibility was changed only for -1, so there is nothing to put back for 1.
  if (inView == -1) context.SetPartialVisibility(previousPartial);
}

CBoundingBox3d CComponent::GetVisibleBounds(const CTransformation3d& transformation, const IRenderingSettings* options) {
  CBoundingBox3d box;
  // A definition that is reached again through its own content adds an empty box instead of
  // recursing without end. The flag is cleared at the bottom, so a new early return between the
  // two places would have to clear it too.
  if (m_walkingVisibleBounds) return box;
  m_walkingVisibleBounds = true;
  const bool drawHidden = options != nullptr && options->GetDrawHidden();
  CModelContext* model = GetModel();
  CComponentBase* root = model != nullptr ? model->GetRootComponent() : nullptr;
  CLayerManagerBase* layers = model != nullptr ? model->GetLayerManager() : nullptr;
  const CLayerBase* rootDefault = layers != nullptr ? layers->GetDefaultLayer() : nullptr;
  std::vector<CDrawingElement*> planes;
  {
    auto keep = m_entities.Begin();
    for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_entities.GetSlot(slot);
      if (element == Entities::Marker()) continue;
      if (element->IsHidden() && !drawHidden) continue;
      if (const CLayerBase* layer = element->GetLayerField()) {
        // A hidden layer excludes the element even when hidden elements are drawn. An element
        // without a layer follows the default layer, but just when it stands directly in the root
        // component.
        if (layer->IsHidden()) continue;
      } else if (root != nullptr && element->GetParent() == root && rootDefault != nullptr && rootDefault->IsHidden()) {
        continue;
      }
      if (IsSectionPlaneElement(element)) {
        planes.push_back(element);
        continue;
      }
      if (IsPlacementClassId(element->GetClassId())) {
        const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element);
        CComponentDefinitionBase* definition = placement != nullptr ? placement->GetDefinition() : nullptr;
        // The placement's transformation goes on the right, so it applies first and the outer one
        // after it, at whatever depth.
        if (definition != nullptr) box.AddBox(definition->GetVisibleBounds(transformation * placement->GetTransform(), options));
        continue;
      }
      element->AccumulateBoundsTransformed(transformation, box);
    }
  }
  for (CDrawingElement* plane : planes) plane->AccumulateBoundsTransformed(transformation, box);
  m_walkingVisibleBounds = false;
  return box;
}

// --- rays --------------------------------------------------------------------------------------------

bool CComponent::IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                              CInstancePath& path, bool skipHidden) {
  // The box grows by the tolerance so that flat content can be met: a face at z = 0 gets a box
  // from -tolerance to +tolerance. An axis with min above max is empty and stays as it is.
  CBoundingBox3d box = GetBounds();
  if (box.xmin <= box.xmax) {
    box.xmin -= LengthTolerance;
    box.xmax += LengthTolerance;
  }
  if (box.ymin <= box.ymax) {
    box.ymin -= LengthTolerance;
    box.ymax += LengthTolerance;
  }
  if (box.zmin <= box.zmax) {
    box.zmin -= LengthTolerance;
    box.zmax += LengthTolerance;
  }
  if (!ray.IntersectsBox(box)) return false;
  const bool unboundedStart = ray.tmin <= -kestor::geometry::FarBound;
  bool found = false;
  double best = std::numeric_limits<double>::infinity();
  kestor::geometry::CPoint3d bestPoint;
  CInstancePath chosen;
  auto keep = m_entities.Begin();
  for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
    CDrawingElement* element = m_entities.GetSlot(slot);
    if (element == Entities::Marker()) continue;
    kestor::geometry::CPoint3d hit;
    CInstancePath scratch;
    if (!element->IntersectRay(ray, scale, hit, scratch, skipHidden)) continue;
    const double distance = ray.Parameter(hit) * scale;
    // A ray with a start ignores hits behind it or within the tolerance of it, so a ray that
    // begins on a face does not report that face. With an unbounded start negative distances count
    // as well.
    if (!unboundedStart && distance < LengthTolerance) continue;
    // Written as a negation so that a NaN distance is refused too; of two equal distances the
    // earlier element wins.
    if (!(distance < best)) continue;
    best = distance;
    bestPoint = hit;
    // An empty path means the element itself was hit, so it becomes the whole path; otherwise the
    // path filled in by the element is kept.
    if (scratch.IsEmpty()) {
      chosen.SetTo(element);
    } else {
      chosen = scratch;
    }
    found = true;
  }
  if (!found) return false;
  // point and path are written only on success, so the caller's values survive a miss.
  point = bestPoint;
  path = chosen;
  return true;
}

bool CComponent::IntersectRay(const kestor::geometry::CLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                              CInstancePath& path, bool skipHidden) {
  return IntersectRay(kestor::geometry::CBoundedLine3d::FromLine(ray, true, true), scale, point, path, skipHidden);
}
