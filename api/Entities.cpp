// The entities container: the entities of one component listed and counted by kind, put into
// entity lists, erased, moved and cleared.
#include "ApiFrame.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "EntityLists.h"
#include "EntityRoutines.h"
#include "Face.h"
#include "LayerBase.h"
#include "Material.h"
#include "MaterialManager.h"
#include "EntitySet.h"
#include "EraseController.h"
#include "OperationScope.h"
#include "PlandrixModel.h"
#include "RenderingOptions.h"
#include "StateManager.h"
#include "ShadowInfo.h"
#include "TransformEntities.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Utm.h"
#include "ValueConversion.h"
#include "plandrix/PDEntities.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace plandrix::pdapi {

namespace entities_detail {

constexpr int32_t kTransformOperation = 86;
// The erasure's own operation, when the caller has none open.
constexpr int32_t kEraseOperation = 15;

// The container functions below begin here. The cast is a checked one, so an entity that is no
// component is refused with 2 before its entities are touched.
CComponent& ContainerOf(const PDEntitiesRef& entities) {
  CheckSubject(entities);
  auto* component = dynamic_cast<CComponent*>(EntityOf(entities));
  if (component == nullptr) Fail(PD_ERROR_INVALID_INPUT);
  return *component;
}

// The kinds the listings, counts and list fills filter by.
enum class Kind {
  kInstances,
  kGroups,
  kImages,
  kFaces,
  kEdges,
  kStandaloneEdges,
  kGuideLines,
  kGuidePoints,
  kDimensions,
  kPolylines,
  kSectionPlanes,
  kTexts,
  kDrawingElements,
  kEntities,
  // Curves are not looked up as entries of the container. Collect finds them through their loose
  // edges, and Count goes through Collect for these two kinds.
  kCurves,
  kArcCurves,
};

// An edge with no use is passed by no loop, so it bounds no face.
bool IsLooseEdge(const CEdge& edge) { return edge.GetFirstEdgeUse() == nullptr; }

// The class number is compared exactly, so related classes stay apart: a group or an image is not
// listed among the instances, although all three place a definition.
bool Passes(Kind kind, CDrawingElement& element) {
  const int32_t id = element.GetClassId();
  switch (kind) {
    case Kind::kInstances:
      return id == kClassComponentInstance;
    case Kind::kGroups:
      return id == kClassGroup;
    case Kind::kImages:
      return id == kClassImage;
    case Kind::kFaces:
      return id == kClassFace;
    case Kind::kEdges:
      return id == kClassEdge;
    case Kind::kStandaloneEdges: {
      const CEdge* edge = id == kClassEdge ? AsEdge(&element) : nullptr;
      // A loose edge that belongs to a curve is left out here, since the curve kinds already stand
      // for it.
      return edge != nullptr && IsLooseEdge(*edge) && edge->GetCurve() == nullptr;
    }
    case Kind::kGuideLines:
      return id == kClassConstructionLine;
    case Kind::kGuidePoints:
      return id == kClassConstructionPoint;
    case Kind::kDimensions:
      // Dimensions go by several class numbers, and the one kind takes them all.
      return id == kClassDimension || id == kClassDimensionLinear || id == kClassDimensionRadial;
    case Kind::kPolylines:
      return id == kClassPolyline3d;
    case Kind::kSectionPlanes:
      return id == kClassSectionPlane;
    case Kind::kTexts:
      return id == kClassText;
    case Kind::kDrawingElements:
      return element.IsDrawingElement();
    // The entities kind takes whatever the container holds. The two curve kinds do not get this
    // far from Collect or Count, which branch off before asking.
    case Kind::kEntities:
    case Kind::kCurves:
    case Kind::kArcCurves:
      return true;
  }
  return false;
}

// The curve of a loose edge that the kind lists; null otherwise.
CEntity* ListedCurve(Kind kind, CDrawingElement& element) {
  // This is the counterpart of the standalone test in Passes: there a loose edge must have no
  // curve, here it must have one. Edges that bound a face are ignored, so a curve is found only
  // through an edge without uses.
  if (element.GetClassId() != kClassEdge) return nullptr;
  const CEdge* edge = AsEdge(&element);
  if (edge == nullptr || !IsLooseEdge(*edge) || edge->GetCurve() == nullptr) return nullptr;
  CCurveBase* curve = edge->GetCurve();
  const int32_t id = curve->GetClassId();
  // An arc is listed under both curve kinds, a plain curve only under kCurves; a curve of another
  // class is listed under neither.
  if (id == kClassArcCurve || (kind == Kind::kCurves && id == kClassCurve)) return curve;
  return nullptr;
}

// The live entities in order, after the set is compacted; `visit` answers false to stop.
template <class Visit>
void Walk(CComponent& container, Visit&& visit) {
  // The set is compacted in place before it is read. The recursive callers below enter each
  // container once, so none is compacted while an outer walk over it is still running.
  OrderedSet<CDrawingElement*>& set = container.GetEntities();
  set.Compact();
  for (uint64_t slot = 0; slot < set.GetSlotCount(); ++slot) {
    CDrawingElement* element = set.GetSlot(slot);
    // A slot may hold the set's marker or null in place of an element; neither reaches the
    // visitor.
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    if (!visit(*element)) return;
  }
}

// At most `limit` entities of the kind, in order (curves in the order of their set).
std::vector<CEntity*> Collect(CComponent& container, Kind kind, size_t limit) {
  std::vector<CEntity*> out;
  // The visitors below test the limit only after taking an entity, so without this return a limit
  // of 0 would still yield one.
  if (limit == 0) return out;
  if (kind == Kind::kCurves || kind == Kind::kArcCurves) {
    // A curve is met once for each of its loose edges; the set keeps one entry for it. The limit
    // therefore counts distinct curves, not edges: with a limit of 2, an arc of 12 edges uses up
    // one place and the walk goes on.
    CEntitySet curves;
    Walk(container, [&](CDrawingElement& element) {
      if (CEntity* curve = ListedCurve(kind, element)) curves.Insert(curve);
      return curves.GetSize() < limit;
    });
    curves.ToVector(out);
    return out;
  }
  // The reservation is capped by what the container holds, because callers pass SIZE_MAX to mean
  // no limit: with 40 entities, 40 places are reserved. A negative count is taken as 0 before the
  // conversion to an unsigned size.
  out.reserve(std::min<size_t>(limit, static_cast<size_t>(std::max(container.GetCount(), 0))));
  Walk(container, [&](CDrawingElement& element) {
    if (Passes(kind, element)) out.push_back(&element);
    // Ends the walk as soon as the limit is reached, so a short request on a large container does
    // not visit the rest.
    return out.size() < limit;
  });
  return out;
}

size_t Count(CComponent& container, Kind kind) {
  // Counting edges would count a curve several times, so the distinct curves are collected and
  // their number taken.
  if (kind == Kind::kCurves || kind == Kind::kArcCurves) return Collect(container, kind, SIZE_MAX).size();
  size_t count = 0;
  Walk(container, [&](CDrawingElement& element) {
    if (Passes(kind, element)) ++count;
    return true;
  });
  return count;
}

template <class Ref>
PDResult List(PDEntitiesRef entities, Kind kind, size_t len, Ref items[], size_t* count) noexcept {
  return Run([&] {
    CComponent& container = ContainerOf(entities);
    CheckOutput(items);
    CheckOutput(count);
    // A length of 0 succeeds with a count of 0 whether or not the container holds such entities;
    // use the counting functions to find out.
    if (len == 0) {
      *count = 0;
      return PD_ERROR_NONE;
    }
    // The result is gathered before the caller's array is touched, so a failure in between leaves
    // the array as it was.
    const std::vector<CEntity*> found = Collect(container, kind, len);
    // The whole array is written: with `len` 5 and 3 entities found, items 3 and 4 become null
    // references and the count is 3.
    for (size_t i = 0; i < len; ++i) items[i] = Ref{i < found.size() ? found[i] : nullptr};
    *count = found.size();
    // Finding nothing is reported as no data, with the count at 0 and the array full of nulls, so
    // callers must read that result as an empty listing.
    return found.empty() ? PD_ERROR_NO_DATA : PD_ERROR_NONE;
  });
}

PDResult CountOf(PDEntitiesRef entities, Kind kind, size_t* count) noexcept {
  // Unlike List, a count of zero is an ordinary answer here and not a no-data result.
  return Run([&] {
    CComponent& container = ContainerOf(entities);
    CheckOutput(count);
    *count = Count(container, kind);
  });
}

// Every non-null entry must be an entity of the container or one of its vertices: 17 otherwise.
void CheckMember(CComponent& container, CEntity* entity) {
  if (container.Contains(entity)) return;
  // Vertices are not entries of the container's own set, so they are recognised by their parent.
  if (entity->GetClassId() == kClassVertex && entity->GetParent() == &container) return;
  Fail(PD_ERROR_UNSUPPORTED);
}

// Null entries are skipped and an entity given twice ends up in the set once. One foreign entry
// refuses the whole call, and since the callers gather before they change anything, a refusal has
// no side effects.
CEntitySet GatherMembers(CComponent& container, size_t len, const PDEntityRef entities[]) {
  CEntitySet set;
  for (size_t i = 0; i < len; ++i) {
    CEntity* entity = EntityOf(entities[i]);
    if (entity == nullptr) continue;
    CheckMember(container, entity);
    set.Insert(entity);
  }
  return set;
}

// Recording on for the call, put back as it was however it ends.
class RecordingOnScope {
 public:
  // The previous state goes into `m_saved` and is handed back by the destructor, so an exception
  // that leaves the block restores it too.
  RecordingOnScope() noexcept { SaveAndEnableUndoRecording(m_saved); }
  ~RecordingOnScope() { RestoreDisabledUndoRecording(m_saved); }
  // A copy would restore the same saved state a second time, possibly in the middle of another
  // scope.
  RecordingOnScope(const RecordingOnScope&) = delete;
  RecordingOnScope& operator=(const RecordingOnScope&) = delete;

 private:
  uint8_t m_saved = 0;
};

// The caller's 32 bits as they are: a C caller may pass any value, not only an enumerator.
bool KindOfType(uint32_t type, Kind& kind) {
  // `kind` is written only when the answer is true; on false the caller's value stays and must not
  // be used.
  switch (type) {
    case PDRefType_ComponentInstance:
      kind = Kind::kInstances;
      return true;
    case PDRefType_Curve:
      kind = Kind::kCurves;
      return true;
    case PDRefType_Edge:
      kind = Kind::kEdges;
      return true;
    case PDRefType_Face:
      kind = Kind::kFaces;
      return true;
    case PDRefType_Group:
      kind = Kind::kGroups;
      return true;
    case PDRefType_Image:
      kind = Kind::kImages;
      return true;
    case PDRefType_Polyline3d:
      kind = Kind::kPolylines;
      return true;
    case PDRefType_GuidePoint:
      kind = Kind::kGuidePoints;
      return true;
    case PDRefType_GuideLine:
      kind = Kind::kGuideLines;
      return true;
    case PDRefType_ArcCurve:
      kind = Kind::kArcCurves;
      return true;
    case PDRefType_SectionPlane:
      kind = Kind::kSectionPlanes;
      return true;
    case PDRefType_DrawingElement:
      kind = Kind::kDrawingElements;
      return true;
    case PDRefType_Entity:
      kind = Kind::kEntities;
      return true;
    // Any other number has no kind to filter by. PDEntitiesEntityListFill answers it with an
    // emptied list, not with an error.
    default:
      return false;
  }
}

// These classes have contents of their own, held in the definition they place; the recursive
// questions below descend only through them.
bool IsPlacement(const CDrawingElement& element) {
  const int32_t id = element.GetClassId();
  return id == kClassComponentInstance || id == kClassGroup || id == kClassImage;
}

// Null stands both for an element that places nothing and for a placement without a definition, so
// callers need just one test.
CComponent* DefinitionOf(CDrawingElement& element) {
  auto* placement = dynamic_cast<CComponentInstance*>(&element);
  return placement != nullptr ? placement->GetDefinition() : nullptr;
}

// Each definition is asked once (a damaged file that nests one in itself ends there).
bool HasSectionCuts(CComponent& container, std::unordered_set<const CComponent*>& asked) {
  // A container met again adds nothing: its first visit has found a cut, which ends the walk, or
  // is about to answer for it.
  if (!asked.insert(&container).second) return false;
  const CDrawingElement* plane = container.GetActiveSectionPlaneField();
  // The field alone is not enough; the plane must also have this container as its parent to count
  // as a cut here.
  if (plane != nullptr && plane->GetParent() == &container) return true;
  bool found = false;
  Walk(container, [&](CDrawingElement& element) {
    CComponent* definition = IsPlacement(element) ? DefinitionOf(element) : nullptr;
    // Overwriting `found` loses nothing, because the walk stops at the first element that makes it
    // true.
    found = definition != nullptr && HasSectionCuts(*definition, asked);
    return !found;
  });
  return found;
}

// A definition met again is empty already: a full one would have ended the walk.
bool IsRecursivelyEmpty(CComponent& container, std::unordered_set<const CComponent*>& asked) {
  if (!asked.insert(&container).second) return true;
  // Starts as empty and is disproved by the first element that is not a placement. A container
  // with only a group whose definition holds nothing is therefore empty, and a placement without a
  // definition leaves the answer unchanged.
  bool empty = true;
  Walk(container, [&](CDrawingElement& element) {
    if (!IsPlacement(element)) {
      empty = false;
    } else if (CComponent* definition = DefinitionOf(element)) {
      empty = IsRecursivelyEmpty(*definition, asked);
    }
    // The first sign of content ends this walk, and through the returned value the walks around
    // it.
    return empty;
  });
  return empty;
}

// The element, and for a face the edges it brings along: each may carry materials and a layer.
template <class Visit>
void ForEachCarrier(CDrawingElement& element, Visit&& visit) {
  // The element comes first, then the edges of a face, so one visitor can serve both.
  // CheckAdoptable and AdoptDrawingProperties use the same traversal, so what gets adopted is
  // exactly what was checked; a change to one traversal must hold for both.
  visit(element);
  if (const CFace* face = AsFace(&element)) {
    CEnumEdgeFace edges(*face);
    for (CEdge* edge = nullptr; edges.Next(edge);) {
      if (edge != nullptr) visit(*edge);
    }
  }
}

// What a manager other than `manager` holds stays there (a material or layer lives in one
// manager), so an element of this container would point into another model and dangle once that
// model goes: such an element is refused with 18 before anything changes.
void CheckAdoptable(CDrawingElement& element, CComponent& container) {
  CModelContext* model = container.GetModel();
  // Outside a model there is no manager to compare with, so nothing is refused here.
  if (model == nullptr) return;
  const CEntity* materials = ModelMaterialManager(model);
  const CEntity* layers = model->GetLayerManager();
  // A material or layer that is absent, or that no manager holds yet, passes, as does one already
  // held by this model. Only one whose parent is a different manager counts as elsewhere.
  const auto elsewhere = [](const CEntity* thing, const CEntity* manager) {
    return thing != nullptr && thing->GetParent() != nullptr && thing->GetParent() != manager;
  };
  ForEachCarrier(element, [&](CDrawingElement& carrier) {
    const CFace* face = AsFace(&carrier);
    // The back material exists on faces only, hence the null test on `face`; for edges and other
    // elements the front material and the layer are compared.
    if (elsewhere(carrier.GetMaterial(), materials) ||
        (face != nullptr && elsewhere(face->GetBackMaterial(), materials)) || elsewhere(carrier.GetLayer(), layers)) {
      Fail(PD_ERROR_INVALID_ARGUMENT);
    }
  });
}

// The materials of a new element (and of the edges a face brings) join the model's manager, its
// layer the model's (or, outside a model, the container's own) layer manager.
void AdoptDrawingProperties(CDrawingElement& element, CComponent& container) {
  CMaterialManager* materials = ModelMaterialManager(container.GetModel());
  ForEachCarrier(element, [&](CDrawingElement& carrier) {
    // Materials need the model's manager and are left as they are when there is none; the layer
    // step below runs in either case.
    if (materials != nullptr) {
      if (const CFace* face = AsFace(&carrier)) {
        AdoptMaterial(kestor::mfc::DynamicDowncast<CMaterial>(face->GetBackMaterial()), materials);
      }
      AdoptMaterial(kestor::mfc::DynamicDowncast<CMaterial>(carrier.GetMaterial()), materials);
    }
    AdoptLayer(carrier.GetLayer(), &container, true);
  });
}

// The non-null entries, each free and of the class: an entry that is not (it would end listed by
// two containers, or walked as what it is not) refuses the whole call with 2 before anything
// changes.
template <class Ref>
std::vector<CEntity*> FreeElements(size_t len, const Ref items[], int32_t classId) {
  // Gathers before anything is changed, and tests that each entry is a drawing element, on which
  // the static casts in AddElements rest. The class number must match exactly.
  std::vector<CEntity*> elements;
  for (size_t i = 0; i < len; ++i) {
    CEntity* entity = EntityOf(items[i]);
    if (entity == nullptr) continue;
    if (entity->GetClassId() != classId || !entity->IsDrawingElement() || entity->GetParent() != nullptr) {
      Fail(PD_ERROR_INVALID_INPUT);
    }
    elements.push_back(entity);
  }
  return elements;
}

template <class Ref>
PDResult AddElements(PDEntitiesRef entities, size_t len, const Ref items[], int32_t classId) noexcept {
  return Run([&] {
    CComponent& container = ContainerOf(entities);
    CheckInput(items);
    const std::vector<CEntity*> elements = FreeElements(len, items, classId);
    // A length of 0 or an array of nulls is a success that changes nothing.
    if (elements.empty()) return;
    // Checking and adopting are separate loops on purpose. The check can refuse any element; in a
    // single loop, a refusal of the third would come after the materials and layers of the first
    // two had already moved into the model.
    for (CEntity* element : elements) CheckAdoptable(*static_cast<CDrawingElement*>(element), container);
    for (CEntity* element : elements) AdoptDrawingProperties(*static_cast<CDrawingElement*>(element), container);
    // All elements go in with one call, after their materials and layers have been settled.
    container.AddEntities(elements);
  });
}

// Each curve's edges in chain order, one addition per curve (a curve given again is passed
// over); every edge must be free and carry nothing of another model.
template <class Ref>
PDResult AddCurveEdges(PDEntitiesRef entities, size_t len, const Ref items[], bool arcsOnly) noexcept {
  return Run([&] {
    CComponent& container = ContainerOf(entities);
    CheckInput(items);
    // The chains are collected in full before any is added, so a bad curve at the end of the array
    // refuses the call while the container is still unchanged.
    std::vector<std::vector<CEntity*>> chains;
    std::unordered_set<const CEntity*> seen;
    for (size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(items[i]);
      // The repeated curve must be caught here: nothing has been added yet, so its edges would
      // pass the free test again and be added twice.
      if (entity == nullptr || !seen.insert(entity).second) continue;
      const int32_t id = entity->GetClassId();
      // The conditional operator binds more loosely than the logical or, so the whole class test
      // chooses between cast and null. With `arcsOnly` set a plain curve gives null and is refused
      // below; otherwise both classes are accepted.
      auto* curve = id == kClassArcCurve || (!arcsOnly && id == kClassCurve) ? dynamic_cast<CCurveBase*>(entity) : nullptr;
      if (curve == nullptr) Fail(PD_ERROR_INVALID_INPUT);
      std::vector<CEdge*> edges;
      curve->GetEdges(edges);
      // This reference is used only within the current turn, because the next emplace_back may
      // move the outer vector's elements.
      std::vector<CEntity*>& chain = chains.emplace_back();
      for (CEdge* edge : edges) {
        // One edge that already has a parent refuses the whole call, not just its curve.
        if (edge == nullptr || edge->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
        CheckAdoptable(*edge, container);
        chain.push_back(edge);
      }
    }
    for (const std::vector<CEntity*>& chain : chains) container.AddEntities(chain);
  });
}

// Each kind of placement opens its operation under a number of its own, which the exported
// function passes to AddPlacement.
constexpr int32_t kAddGroupOperation = 3;
constexpr int32_t kAddInstanceOperation = 10;
constexpr int32_t kAddImageOperation = 27;

// A held placement, or one carrying another model's material or layer, is refused before its
// definition joins the list, so that a refusal changes nothing; then the definition is placed
// and the placement added.
CComponentInstance& AddPlacement(CComponent& container, CEntity* entity, int32_t operationNumber,
                                 kestor::utils::kestor_ustring* name) {
  // Accepts only a drawing element that really is a placement; the checked cast gives null for the
  // rest, and they are refused before an operation is opened.
  auto* placement = entity != nullptr && entity->IsDrawingElement() ? dynamic_cast<CComponentInstance*>(entity) : nullptr;
  if (placement == nullptr) Fail(PD_ERROR_INVALID_INPUT);
  // One scope spans the definition, the materials and layer, and the addition itself, so they
  // belong to the same change.
  ModifyScope scope(operationNumber, &container);
  // A placement that already has a parent would end up listed by two containers.
  if (placement->GetParent() != nullptr) Fail(PD_ERROR_GENERIC);
  CheckAdoptable(*placement, container);
  if (CComponentDefinition* definition = placement->GetDefinition()) {
    // The definition goes first, since it can still be refused; the placement itself is untouched
    // and unlisted at that point. `name` is handed on as given and is null for groups and images.
    if (!AdoptComponentDefinition(definition, &container, name)) Fail(PD_ERROR_GENERIC);
  }
  // Its own material would otherwise be in no manager: not saved with the model, never freed.
  AdoptDrawingProperties(*placement, container);
  // The placement is added last, when its definition, materials and layer already belong to the
  // place it joins.
  container.AddEntity(placement);
  return *placement;
}

// The picture's material joins the model the image now belongs to.
PDResult AdoptPictureMaterial(CComponent& container, CComponentInstance& image) {
  auto* model = dynamic_cast<CPlandrixModel*>(container.GetModel());
  CComponentDefinition* definition = image.GetDefinition();
  // An image without a definition or without a face has no picture to adopt. Inside a model that
  // is an error, outside one it is accepted.
  const PDResult shapeless = model != nullptr ? PD_ERROR_GENERIC : PD_ERROR_NONE;
  if (definition == nullptr) return shapeless;
  // One face is enough, because the picture's material is read from the first face of the
  // definition. The static cast to CFace further down relies on this kind passing nothing but
  // faces.
  const std::vector<CEntity*> faces = Collect(*definition, Kind::kFaces, 1);
  if (faces.empty()) return shapeless;
  auto* material = kestor::mfc::DynamicDowncast<CMaterial>(static_cast<CFace*>(faces.front())->GetMaterial());
  // A face without such a material leaves nothing to adopt, which is a success with or without a
  // model.
  if (material == nullptr) return PD_ERROR_NONE;
  if (model == nullptr) {
    // Outside a model the container's own manager holds it, so that it goes with the container.
    AdoptMaterial(material, container.GetMaterialManager());
    return PD_ERROR_NONE;
  }
  if (CRenderingOptions* options = model->GetModelRenderingOptions()) options->OnMaterialApplied(material);
  AdoptMaterial(material, ModelMaterialManager(model));
  return PD_ERROR_NONE;
}

}  // namespace entities_detail

}  // namespace plandrix::pdapi

using plandrix::pdapi::entities_detail::Kind;
using plandrix::pdapi::entities_detail::List;
using plandrix::pdapi::entities_detail::CountOf;

extern "C" {

PDResult PDEntitiesGetFaces(PDEntitiesRef entities, size_t len, PDFaceRef faces[], size_t* count) {
  return List(entities, Kind::kFaces, len, faces, count);
}
// `standalone_only` leaves out edges that bound a face and edges that belong to a curve. In a
// container with 4 face edges, one loose straight edge and a loose arc of 12 edges, it lists 1
// edge, without it 17, and the arc appears once among the curves.
PDResult PDEntitiesGetEdges(PDEntitiesRef entities, bool standalone_only, size_t len, PDEdgeRef edges[], size_t* count) {
  return List(entities, standalone_only ? Kind::kStandaloneEdges : Kind::kEdges, len, edges, count);
}
// Arcs are included here as well as in PDEntitiesGetArcCurves, so joining both results would list
// them twice.
PDResult PDEntitiesGetCurves(PDEntitiesRef entities, size_t len, PDCurveRef curves[], size_t* count) {
  return List(entities, Kind::kCurves, len, curves, count);
}
PDResult PDEntitiesGetArcCurves(PDEntitiesRef entities, size_t len, PDArcCurveRef arcs[], size_t* count) {
  return List(entities, Kind::kArcCurves, len, arcs, count);
}
PDResult PDEntitiesGetGuideLines(PDEntitiesRef entities, size_t len, PDGuideLineRef lines[], size_t* count) {
  return List(entities, Kind::kGuideLines, len, lines, count);
}
PDResult PDEntitiesGetGuidePoints(PDEntitiesRef entities, size_t len, PDGuidePointRef points[], size_t* count) {
  return List(entities, Kind::kGuidePoints, len, points, count);
}
PDResult PDEntitiesGetInstances(PDEntitiesRef entities, size_t len, PDComponentInstanceRef instances[], size_t* count) {
  return List(entities, Kind::kInstances, len, instances, count);
}
PDResult PDEntitiesGetGroups(PDEntitiesRef entities, size_t len, PDGroupRef groups[], size_t* count) {
  return List(entities, Kind::kGroups, len, groups, count);
}
PDResult PDEntitiesGetImages(PDEntitiesRef entities, size_t len, PDImageRef images[], size_t* count) {
  return List(entities, Kind::kImages, len, images, count);
}
PDResult PDEntitiesGetDimensions(PDEntitiesRef entities, size_t len, PDDimensionRef dimensions[], size_t* count) {
  return List(entities, Kind::kDimensions, len, dimensions, count);
}
PDResult PDEntitiesGetPolyline3ds(PDEntitiesRef entities, size_t len, PDPolyline3dRef polylines[], size_t* count) {
  return List(entities, Kind::kPolylines, len, polylines, count);
}
PDResult PDEntitiesGetSectionPlanes(PDEntitiesRef entities, size_t len, PDSectionPlaneRef planes[], size_t* count) {
  return List(entities, Kind::kSectionPlanes, len, planes, count);
}
PDResult PDEntitiesGetTexts(PDEntitiesRef entities, size_t len, PDTextRef texts[], size_t* count) {
  return List(entities, Kind::kTexts, len, texts, count);
}

PDResult PDEntitiesGetNumFaces(PDEntitiesRef entities, size_t* count) { return CountOf(entities, Kind::kFaces, count); }
PDResult PDEntitiesGetNumEdges(PDEntitiesRef entities, bool standalone_only, size_t* count) {
  return CountOf(entities, standalone_only ? Kind::kStandaloneEdges : Kind::kEdges, count);
}
// The number includes the arcs: with 2 plain loose curves and 3 loose arcs this gives 5 and
// PDEntitiesGetNumArcCurves gives 3, so the two must not be added up.
PDResult PDEntitiesGetNumCurves(PDEntitiesRef entities, size_t* count) { return CountOf(entities, Kind::kCurves, count); }
PDResult PDEntitiesGetNumArcCurves(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kArcCurves, count);
}
PDResult PDEntitiesGetNumGuideLines(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kGuideLines, count);
}
PDResult PDEntitiesGetNumGuidePoints(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kGuidePoints, count);
}
PDResult PDEntitiesGetNumInstances(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kInstances, count);
}
PDResult PDEntitiesGetNumGroups(PDEntitiesRef entities, size_t* count) { return CountOf(entities, Kind::kGroups, count); }
PDResult PDEntitiesGetNumImages(PDEntitiesRef entities, size_t* count) { return CountOf(entities, Kind::kImages, count); }
PDResult PDEntitiesGetNumDimensions(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kDimensions, count);
}
PDResult PDEntitiesGetNumPolyline3ds(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kPolylines, count);
}
PDResult PDEntitiesGetNumSectionPlanes(PDEntitiesRef entities, size_t* count) {
  return CountOf(entities, Kind::kSectionPlanes, count);
}
PDResult PDEntitiesGetNumTexts(PDEntitiesRef entities, size_t* count) { return CountOf(entities, Kind::kTexts, count); }

PDResult PDEntitiesEntityListFill(PDEntitiesRef entities, PDRefType type, PDEntityListRef list) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    EntityList* target = EntityListOf(list);
    if (target == nullptr) Fail(PD_ERROR_INVALID_OUTPUT);
    uint32_t number = 0;
    static_assert(sizeof number == sizeof type);
    // The bits are copied so that a value outside the enumeration is never handled as an
    // enumerator; the assertion above keeps the copy from reading or leaving out bytes should the
    // type change size.
    std::memcpy(&number, &type, sizeof number);
    Kind kind = Kind::kEntities;
    if (!entities_detail::KindOfType(number, kind)) {
      // An unknown type is not an error: the list is emptied, so no entries of an earlier fill
      // remain.
      target->entries.clear();
      return;
    }
    std::vector<CEntity*> found = entities_detail::Collect(container, kind, SIZE_MAX);
    // The new entries replace the old ones and are not appended. Since they are collected first, a
    // failure while collecting leaves the list as it was.
    target->entries.swap(found);
  });
}

// The reference type and the class number must go together: FreeElements compares the number, so
// an edge passed in a face reference is refused with 2.
PDResult PDEntitiesAddFaces(PDEntitiesRef entities, size_t len, const PDFaceRef faces[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, faces, kClassFace);
}
PDResult PDEntitiesAddEdges(PDEntitiesRef entities, size_t len, const PDEdgeRef edges[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, edges, kClassEdge);
}
PDResult PDEntitiesAddGuideLines(PDEntitiesRef entities, size_t len, const PDGuideLineRef lines[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, lines, kClassConstructionLine);
}
PDResult PDEntitiesAddGuidePoints(PDEntitiesRef entities, size_t len, const PDGuidePointRef points[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, points, kClassConstructionPoint);
}
PDResult PDEntitiesAddSectionPlanes(PDEntitiesRef entities, size_t len, const PDSectionPlaneRef planes[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, planes, kClassSectionPlane);
}
PDResult PDEntitiesAddTexts(PDEntitiesRef entities, size_t len, const PDTextRef texts[]) {
  return plandrix::pdapi::entities_detail::AddElements(entities, len, texts, kClassText);
}
// Accepts arcs too, whereas PDEntitiesAddArcCurves refuses a plain curve. What enters the
// container are the curve's edges.
PDResult PDEntitiesAddCurves(PDEntitiesRef entities, size_t len, const PDCurveRef curves[]) {
  return plandrix::pdapi::entities_detail::AddCurveEdges(entities, len, curves, false);
}
PDResult PDEntitiesAddArcCurves(PDEntitiesRef entities, size_t len, const PDArcCurveRef arcs[]) {
  return plandrix::pdapi::entities_detail::AddCurveEdges(entities, len, arcs, true);
}

PDResult PDEntitiesAddGroup(PDEntitiesRef entities, PDGroupRef group) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckSubject(group);
    entities_detail::AddPlacement(container, EntityOf(group), entities_detail::kAddGroupOperation, nullptr);
  });
}

PDResult PDEntitiesAddInstance(PDEntitiesRef entities, PDComponentInstanceRef instance, PDStringRef* name) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckSubject(instance);
    // The name is optional, but a caller that passes a pointer must pass an existing string
    // object. This is tested before the instance is placed, so the refusal changes nothing.
    if (name != nullptr && name->ptr == nullptr) Fail(PD_ERROR_INVALID_OUTPUT);
    kestor::utils::kestor_ustring* text = name != nullptr ? ObjectOf<kestor::utils::kestor_ustring>(*name) : nullptr;
    entities_detail::AddPlacement(container, EntityOf(instance), entities_detail::kAddInstanceOperation, text);
  });
}

PDResult PDEntitiesAddImage(PDEntitiesRef entities, PDImageRef image) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckSubject(image);
    CComponentInstance& added =
        entities_detail::AddPlacement(container, EntityOf(image), entities_detail::kAddImageOperation, nullptr);
    // The image is already in the container here, so an error from this step concerns its picture
    // and does not take the image out again.
    return entities_detail::AdoptPictureMaterial(container, added);
  });
}

PDResult PDEntitiesGetBoundingBox(PDEntitiesRef entities, PDBoundingBox3D* box) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckOutput(box);
    *box = FromCore(container.GetBounds());
  });
}

PDResult PDEntitiesGetBoundingBoxLLA(PDEntitiesRef entities, PDBoundingBox3D* box) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckOutput(box);
    auto* model = dynamic_cast<CPlandrixModel*>(container.GetModel());
    // The place on earth comes from the model, so a container outside one has no answer; the box
    // is left unwritten.
    if (model == nullptr) return PD_ERROR_NO_DATA;
    const kestor::geometry::CBoundingBox3d bounds = container.GetBounds();
    // The empty box's far corners name no place.
    if (bounds.Min().x > bounds.Max().x || bounds.Min().y > bounds.Max().y || bounds.Min().z > bounds.Max().z) {
      *box = FromCore(bounds);
      return PD_ERROR_NONE;
    }
    // Without shadow information the latitude and longitude are both taken as 0.
    const CShadowInfo* shadow = model->GetShadowInfo();
    const kestor::geoutils::UTMReference place(shadow != nullptr ? shadow->GetLatitude() : 0.0,
                                               shadow != nullptr ? shadow->GetLongitude() : 0.0, true);
    kestor::geometry::CPoint3d low;
    kestor::geometry::CPoint3d high;
    place.ModelToLatLong(bounds.Min(), low);
    place.ModelToLatLong(bounds.Max(), high);
    // The box is built anew by adding the converted corners, because the conversion need not keep
    // their order. If the low corner came out at 12.5 and the high one at 12.4 on one axis, the
    // box would still run from 12.4 to 12.5.
    kestor::geometry::CBoundingBox3d geo;
    geo.Add(low);
    geo.Add(high);
    *box = FromCore(geo);
    return PD_ERROR_NONE;
  });
}

PDResult PDEntitiesHasSectionCuts(PDEntitiesRef entities, bool* has) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckOutput(has);
    // The set starts empty for each call, so definitions edited since the last question are looked
    // at again.
    std::unordered_set<const CComponent*> asked;
    *has = entities_detail::HasSectionCuts(container, asked);
  });
}

PDResult PDEntitiesIsRecursivelyEmpty(PDEntitiesRef entities, bool* empty) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckOutput(empty);
    std::unordered_set<const CComponent*> asked;
    *empty = entities_detail::IsRecursivelyEmpty(container, asked);
  });
}

PDResult PDEntitiesErase(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[]) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckInput(entities_array);
    // The members are checked before the model, the recording state and the operation are touched,
    // so a foreign entry stops the call with nothing erased.
    CEntitySet set = entities_detail::GatherMembers(container, len, entities_array);
    // The erasure listens to the model's undo manager; a container outside any model has none.
    auto* model = dynamic_cast<CPlandrixModel*>(container.GetModel());
    if (model == nullptr) Fail(PD_ERROR_UNSUPPORTED);
    {
      // The order of declaration matters: locals are destroyed in reverse, so the controller goes
      // first, then the operation closes, and only then does recording return to its former state.
      entities_detail::RecordingOnScope recording;
      // With recording on, an erasure outside an operation would be neither recorded nor freed.
      OperationScope operation(model->GetUndoManager(), entities_detail::kEraseOperation);
      CEraseController controller;
      EraseEntities(&controller, set, model);
    }
    // The erased entities must no longer be reached through the caller's array, so all its entries
    // are set to null. A call that failed earlier leaves them as they were.
    for (size_t i = 0; i < len; ++i) entities_array[i] = PDEntityRef{nullptr};
  });
}

PDResult PDEntitiesTransform(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[],
                             const PDTransformation* transformation) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckInput(entities_array);
    CheckInput(transformation);
    // An entity given twice is one member of the set and so is moved once.
    const CEntitySet set = entities_detail::GatherMembers(container, len, entities_array);
    // Declared before the operation and thus destroyed after it, so recording is still on when the
    // operation closes.
    entities_detail::RecordingOnScope recording;
    OperationScope operation = OperationScope::ForEntity(entities_detail::kTransformOperation, &container);
    // The result is worked out while both scopes are still open; a false answer from the
    // transformation becomes the generic error.
    return TransformEntities(&container, set, ToCore(*transformation), nullptr) ? PD_ERROR_NONE : PD_ERROR_GENERIC;
  });
}

PDResult PDEntitiesTransformMultiple(PDEntitiesRef entities, size_t len, PDEntityRef entities_array[],
                                     const PDTransformation transformations[]) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    CheckInput(entities_array);
    CheckInput(transformations);
    // Entity i takes transformation i; a null entity is skipped with its transformation.
    std::vector<CEntity*> moving;
    // The two vectors are filled in step and must stay equally long, since entry k of one belongs
    // to entry k of the other. Entities a, null, b with transformations t0, t1, t2 give a, b and
    // t0, t2.
    std::vector<kestor::geometry::CTransformation3d> moves;
    for (size_t i = 0; i < len; ++i) {
      CEntity* entity = EntityOf(entities_array[i]);
      if (entity == nullptr) continue;
      // Members are checked one by one here instead of through GatherMembers, because a set would
      // lose the pairing with the transformations. A foreign entity still refuses the call before
      // anything moves.
      entities_detail::CheckMember(container, entity);
      moving.push_back(entity);
      moves.push_back(ToCore(transformations[i]));
    }
    entities_detail::RecordingOnScope recording;
    OperationScope operation = OperationScope::ForEntity(entities_detail::kTransformOperation, &container);
    return TransformEntitiesEach(&container, moving, moves, nullptr) ? PD_ERROR_NONE : PD_ERROR_GENERIC;
  });
}

PDResult PDEntitiesClear(PDEntitiesRef entities) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CComponent& container = entities_detail::ContainerOf(entities);
    // Recorded in an operation of the model that is open; without one, recording would neither
    // record nor free what goes, so it is off for the call.
    const CUndoManager* undo = GetModelUndoManager(container.GetModel());
    // Both tests are needed: a container may have no undo manager at all, or have one with no
    // operation open. Either way the entities go with recording suspended.
    if (undo != nullptr && undo->GetCurrentOperation() != nullptr) {
      container.EraseAllEntities();
      return;
    }
    // The suspension lasts until the end of the call, so it covers the whole erasure below.
    UndoRecordingSuspendScope quiet;
    container.EraseAllEntities();
  });
}

}  // extern "C"
